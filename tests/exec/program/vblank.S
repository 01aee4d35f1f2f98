| System-ROM image for the program test, linked at 0xC00000. The reset code
| counts resets in work RAM, acknowledges the pending requests and opens the
| interrupt mask; the main loop kicks the watchdog (left out with NOKICK).
| The vertical-blank handler counts frames and paints the background red
| while no watchdog reset has happened, dark blue after one.

    .equ    VBLANKS, 0x100000
    .equ    RESETS, 0x100004
    .equ    IRQ_ACK, 0x3C000C
    .equ    WATCHDOG, 0x300001
    .equ    BACKGROUND, 0x401FFE

    .text
vectors:
    .long   0x10F300            | supervisor stack
    .long   reset
    .rept   22
    .long   ignore              | exceptions 2-23
    .endr
    .long   ignore              | spurious interrupt
    .long   vblank              | level 1
    .long   ignore              | level 2
    .long   ignore              | level 3

    .org    0x400
reset:
    addq.w  #1, RESETS
    move.w  #7, IRQ_ACK
    move.w  #0x2000, %sr
loop:
.ifndef NOKICK
    move.b  %d0, WATCHDOG
.endif
    bra.s   loop

vblank:
    addq.w  #1, VBLANKS
    move.w  #0x4F00, %d0
    cmpi.w  #1, RESETS
    beq.s   1f
    move.w  #0x1000, %d0
1:  move.w  %d0, BACKGROUND
    move.w  #4, IRQ_ACK
    rte

ignore:
    rte
