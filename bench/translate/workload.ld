/* The workload as one block of program ROM from 0x1000. */
ENTRY(_start)
SECTIONS
{
    . = 0x1000;
    .text : {
        *(.text.start)
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        *(.bss .bss.*)
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
