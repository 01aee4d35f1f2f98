| Kestrum demo cartridge: vectors, header and the assembly glue.
        .section .vectors,"ax"
        .long   0x10FD00                | 0 (the system ROM's vectors serve resets)
        .long   cart_start              | 1
        .rept   23
        .long   cart_crash              | 2-24
        .endr
        .long   irq_vblank              | 25 level 1: vertical blank
        .long   irq_raster              | 26 level 2: raster timer
        .long   irq_level3              | 27 level 3
        .rept   36
        .long   cart_crash              | 28-63
        .endr

| ---- header read by the system ROM
        .org    0x100
        .ascii  "KESTRUM-DEMO"          | 0x100 magic
        .word   0x0100                  | 0x10C header version
        .word   0
        .ascii  "DUEL DEMO\0\0\0\0\0\0\0\0\0" | 0x110 name, 18 bytes
        jmp     cart_start              | 0x122 entered once set up
        jmp     cart_init               | 0x128 called before the start
        jmp     cart_coin               | 0x12E called on a coin, d0.b = slot
        jmp     cart_service            | 0x134 called on the service button

        .text
        .globl  cart_start
cart_start:
        move.w  #0x2700,%sr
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

cart_init:
        jmp     game_init

cart_coin:
        moveq   #0,%d1
        move.b  %d0,%d1
        move.l  %d1,-(%sp)
        jsr     game_coin
        addq.l  #4,%sp
        rts

cart_service:
        jmp     game_service

| Any unexpected exception: stop feeding the watchdog and let it restart.
cart_crash:
        move.w  #0x2700,%sr
5:      bra.s   5b

irq_vblank:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        move.w  #4,0x3C000C
        jsr     0xC00408                | system vertical-blank service
        jsr     vblank_isr
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rte

irq_raster:
        movem.l %d0-%d1/%a0-%a1,-(%sp)
        move.w  #2,0x3C000C
        jsr     raster_isr
        movem.l (%sp)+,%d0-%d1/%a0-%a1
        rte

irq_level3:
        move.w  #1,0x3C000C
        rte

        .section .note.GNU-stack,"",%progbits
