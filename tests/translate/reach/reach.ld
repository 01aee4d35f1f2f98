/* A reach corpus program: vectors at ROM_BASE, code from ROM_BASE + 0x100,
 * data in work RAM. ROM_BASE is given on the command line. */
SECTIONS
{
    .text ROM_BASE : {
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
