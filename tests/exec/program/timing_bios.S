| System-ROM image of the device-time test, linked at 0xC00000. It measures
| the 68000 clock that devices see, first in system-ROM code and then in a
| copy in work RAM (which always runs in the interpreter), and stores each
| result in work RAM from 0x100000 on, ending with a marker:
|  - the raster timer, restarted on reload (period 2000 cycles) by a word
|    write, a long write and a MOVEM, counts DBRA turns of 10 cycles until
|    its interrupt: 200 when the write saw its own instruction done;
|  - the sum of 1000 reads of the line counter in a plain loop.

    .equ    RESULTS, 0x100000
    .equ    RAMCODE, 0x100800
    .equ    MODE, 0x3C0006
    .equ    LINE, 0x3C0006
    .equ    RELOAD_HI, 0x3C0008
    .equ    RELOAD_LO, 0x3C000A
    .equ    IRQ_ACK, 0x3C000C
    .equ    PERIOD, 999         | (999 + 1) * 2 = 2000 cycles
    .equ    TURNS, 0x7FFF
    .equ    DONE, 0x600DF00D

    .text
vectors:
    .long   0x10F300            | supervisor stack
    .long   start
    .rept   24
    .long   fault               | vectors 2-25
    .endr
    .long   timer               | level 2: the raster timer
    .rept   37
    .long   fault               | vectors 27-63
    .endr

    .org    0x400
start:
    lea     RESULTS, %a0
    move.w  #7, IRQ_ACK         | drop the power-on request
    move.w  #0x0030, MODE       | timer: level 2, restart on a reload write
    move.w  #0x2100, %sr        | level 2 may enter, vertical blank may not
    jsr     by_word
    jsr     by_long
    jsr     by_movem
    jsr     lines
    | The same from work RAM.
    lea     ram_begin(%pc), %a1
    lea     RAMCODE, %a2
    move.w  #(ram_end - ram_begin) / 2 - 1, %d0
1:  move.w  (%a1)+, (%a2)+
    dbra    %d0, 1b
    jsr     RAMCODE
    jsr     RAMCODE + (ram_lines - ram_begin)
    move.l  #DONE, (%a0)+
idle:
    bra.s   idle

| The timer's interrupt: stores the turns counted in D0 and goes on at A5.
timer:
    move.w  #2, IRQ_ACK
    move.w  #TURNS, %d1
    sub.w   %d0, %d1
    and.l   #0xFFFF, %d1
    move.l  %d1, (%a0)+
    move.l  %a5, 2(%a7)
    rte

fault:
    move.l  #0xBAD0BAD0, (%a0)+
    bra.s   idle

| One timer measurement: A5 is where the interrupt goes on, D0 the turns
| left; the given write (op src, dst) restarts the timer, then DBRA turns until the
| interrupt (10 cycles each).
    .macro  measure op, src, dst
    lea     1f(%pc), %a5
    move.w  #TURNS, %d0
    \op    \src, \dst
0:  dbra    %d0, 0b
1:  rts
    .endm

| The sum of 1000 reads of the line counter, stored at A0.
    .macro  sum_lines
    lea     LINE, %a1
    move.w  #999, %d0
    moveq   #0, %d2
    moveq   #0, %d3
0:  move.w  (%a1), %d3
    add.l   %d3, %d2
    dbra    %d0, 0b
    move.l  %d2, (%a0)+
    rts
    .endm

by_word:
    measure move.w, #PERIOD, RELOAD_LO

by_long:
    measure move.l, #PERIOD, RELOAD_HI  | high word, then the low word restarts

by_movem:
    move.l  #PERIOD, %d6
    moveq   #0, %d7
    | Four word writes: reload high, reload low (the restart), then an
    | acknowledge of nothing and the ignored register.
    measure movem.l, %d6-%d7, RELOAD_HI

lines:
    sum_lines

| Position-independent copies for work RAM.
    .even
ram_begin:
    measure move.w, #PERIOD, RELOAD_LO
ram_lines:
    sum_lines
ram_end:
