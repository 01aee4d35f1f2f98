| System ROM of the compiled translator test program: resets into the
| program ROM's start-up code.
        .include "vectors.inc"
        .text
        vector_table reset, ignore
reset:
        jmp     0x000100
ignore:
        rte
