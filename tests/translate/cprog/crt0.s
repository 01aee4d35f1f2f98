| Start-up code of the compiled translator test program, at the start of
| the program ROM. The program's own vector table names handlers that only
| the vector scan can find.
        .section .vectors,"ax"
        .long   0x10F300
        .long   start
        .rept   23
        .long   fault
        .endr
        .rept   39
        .long   handler
        .endr

        .text
        .globl  start
start:
        move.w  #0x2700,%sr
        lea     0x10F300,%sp
        lea     _data_load,%a0          | initialised data into work RAM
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
        bra.s   4b

| Exceptions the program never raises.
fault:
        addq.w  #1,0x10F002
        rte
handler:
        addq.w  #1,0x10F000
        rte
