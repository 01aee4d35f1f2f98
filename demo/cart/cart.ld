/* Program ROM layout: the fixed first megabyte at 0x000000, and code seen
 * through the banked window at 0x200000: bank 1 (ROM offset 0x200000) holds
 * the fight's code, bank 2 (ROM offset 0x300000) the title's tables. */
ENTRY(cart_start)
SECTIONS
{
    .text 0x000000 : {
        KEEP(*(.vectors))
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
    .bank1 0x200000 : AT(0x200000) { KEEP(*(.bank1)) }
    .bank2 0x200000 : AT(0x300000) { KEEP(*(.bank2)) }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
