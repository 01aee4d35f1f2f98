/* The test program: vectors at 0, code from 0x100, data in work RAM. */
SECTIONS
{
    .text 0x000000 : {
        KEEP(*(.vectors))
        . = 0x100;
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(2);
    }
    .data 0x100000 : AT(LOADADDR(.text) + SIZEOF(.text)) {
        _data_start = .;
        *(.data .data.*)
        . = ALIGN(2);
        _data_end = .;
    }
    _data_load = LOADADDR(.data);
    .bss ADDR(.data) + SIZEOF(.data) (NOLOAD) : {
        _bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(2);
        _bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
