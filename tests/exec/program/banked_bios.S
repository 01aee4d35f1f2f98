| System-ROM image of the banked-window test, linked at 0xC00000. With the
| interrupt mask left at 7 it calls window code of an 8 MB program ROM
| (banked_prom.S) under several banks through one call site, then two
| routines that switch banks themselves, and stores each result in work RAM
| from 0x100000 on, ending with a marker.

    .equ    RESULTS, 0x100000
    .equ    BANK, 0x2FFFF1
    .equ    DONE, 0x600DF00D

| Calls window code at target under bank 1 with D6 = 0 and the flags that
| op src, dst leaves, then stores D6.
    .macro  window_call target, op, src, dst
    move.b  #1, BANK
    moveq   #0, %d6
    \op    \src, \dst
    jsr     \target
    move.l  %d6, (%a0)+
    .endm

    .include "vectors.inc"
    .text
vectors:
    vector_table start, fault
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
    moveq   #2, %d0
    window_call 0x200300, cmp.w, %d0, %d0   | Z = 1; the move clears it; stores 0
    window_call 0x200400, cmp.w, %d1, %d1   | Z = 1; the move clears it; stores 0
    moveq   #-128, %d2
    moveq   #-128, %d3
    window_call 0x200500, add.l, %d6, %d6   | X = 0; the add sets it; stores 1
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
