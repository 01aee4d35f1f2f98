| Start-up code of the reach corpus programs, at the start of the ROM they
| are placed in (the program ROM at 0, or the system ROM at 0xC00000): the
| vector table, then initialised data into work RAM, main, and an endless
| branch onto itself.
        .section .vectors,"ax"
        .long   0x10F300
        .long   start
        .rept   62
        .long   ignore
        .endr

        .text
        .globl  start
start:
        move.w  #0x2700,%sr
        lea     0x10F300,%sp
        lea     _data_load,%a0
        lea     _data_start,%a1
        lea     _data_end,%a2
1:      cmp.l   %a2,%a1
        bcc.s   2f
        move.w  (%a0)+,(%a1)+
        bra.s   1b
2:      lea     _bss_start,%a1
        lea     _bss_end,%a2
3:      cmp.l   %a2,%a1
        bcc.s   4f
        clr.w   (%a1)+
        bra.s   3b
4:      jsr     main
        move.l  %d0,0x10F000
halt:   bra.s   halt
ignore:
        rte
