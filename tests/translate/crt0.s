| Start-up code of the compiled test programs, at the start of the ROM they
| are placed in: the vector table, then initialised data into work RAM, then
| main. Assembled in two forms:
| - as it is, for the program of the compiled-program tests (in the program
|   ROM): its vector table names handlers that only the vector scan can
|   find, and main is called again whenever it returns;
| - with REACH defined (--defsym REACH=1), for the reach corpus programs (in
|   the program ROM at 0, or the system ROM at 0xC00000): every vector
|   returns at once, and main's result is stored at 0x10F000 before an
|   endless branch onto itself.
        .section .vectors,"ax"
        .long   0x10F300
        .long   start
.ifdef REACH
        .rept   62
        .long   ignore
        .endr
.else
        .rept   23
        .long   fault
        .endr
        .rept   39
        .long   handler
        .endr
.endif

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
.ifdef REACH
        move.l  %d0,0x10F000
halt:   bra.s   halt
ignore:
        rte
.else
        bra.s   4b

| Exceptions the program never raises.
fault:
        addq.w  #1,0x10F002
        rte
handler:
        addq.w  #1,0x10F000
        rte
.endif
