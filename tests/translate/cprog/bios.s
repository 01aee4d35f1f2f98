| System ROM of the compiled translator test program: resets into the
| program ROM's start-up code.
        .text
        .long   0x10F300
        .long   reset
        .rept   62
        .long   ignore
        .endr
        .org    0x400
reset:
        jmp     0x000100
ignore:
        rte
