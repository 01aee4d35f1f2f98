| System-ROM image of the banked-window test, linked at 0xC00000. With the
| interrupt mask left at 7 it calls window code of an 8 MB program ROM
| (banked_prom.S) under several banks through one call site, then two
| routines that switch banks themselves, and stores each result in work RAM
| from 0x100000 on, ending with a marker.

    .equ    RESULTS, 0x100000
    .equ    BANK, 0x2FFFF1
    .equ    DONE, 0x600DF00D

    .text
vectors:
    .long   0x10F300            | supervisor stack
    .long   start
    .rept   62
    .long   fault               | every other vector
    .endr

    .org    0x400
start:
    lea     RESULTS, %a0
    lea     banks(%pc), %a1
next:
    move.b  (%a1)+, %d1
    bmi.s   switching
    move.b  %d1, BANK
    moveq   #0, %d0
    jsr     0x200000            | the one call site, under each bank
    move.l  %d0, (%a0)+
    bra.s   next

switching:
    move.b  #1, BANK
    jsr     0x200100            | bank 1 selects bank 2 at a constant address
    move.l  %d0, (%a0)+
    move.b  #1, BANK
    lea     BANK, %a2
    moveq   #2, %d1
    jsr     0x200200            | and through a register
    move.l  %d0, (%a0)+

| Window code of bank 1 switches to bank 2, whose next instruction reads
| the flags the switching instruction left (or kept). The flags set here
| before each call are the opposite of those.
    move.b  #1, BANK
    moveq   #0, %d6
    moveq   #2, %d0
    cmp.w   %d0, %d0            | Z = 1; the move clears it
    jsr     0x200300
    move.l  %d6, (%a0)+         | 0
    move.b  #1, BANK
    moveq   #0, %d6
    cmp.w   %d1, %d1            | Z = 1; the move clears it
    jsr     0x200400
    move.l  %d6, (%a0)+         | 0
    move.b  #1, BANK
    moveq   #-128, %d2
    moveq   #-128, %d3
    moveq   #0, %d6
    add.l   %d6, %d6            | X = 0; the add sets it
    jsr     0x200500
    move.l  %d6, (%a0)+         | 1
    move.b  #1, BANK
    moveq   #0, %d4
    moveq   #1, %d6             | Z = 0; the test sets it
    jsr     0x200600
    move.l  %d6, (%a0)+         | 0xFF
    move.l  #DONE, (%a0)+
idle:
    bra.s   idle

fault:
    move.l  #0xBAD0BAD0, (%a0)+
    bra.s   idle

| Bank 7 shows the same bytes as bank 0 in an 8 MB program ROM.
banks:
    .byte   0, 1, 2, 1, 0, 2, 2, 0, 1, 7, -1
