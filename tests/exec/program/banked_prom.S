| Program-ROM image of the banked-window test (8 MB, linked at 0): the
| cartridge-header entries return at once, and the banked window at
| 0x200000 holds different code in banks 0, 1 and 2 (program-ROM offsets
| 0x100000, 0x200000 and 0x300000).

    .text
    .org    0x122
    rts
    .org    0x128
    rts
    .org    0x12E
    rts
    .org    0x134
    rts

| Bank 0.
    .org    0x100000
    moveq   #0x11, %d0
    rts

| Bank 1: the code the translator reads.
    .org    0x200000
    .word   0x203C, 0x0000, 0x0022  | move.l #0x22,%d0 (the assembler would make it a moveq)
    rts
    .org    0x200100
    move.b  #2, 0x2FFFF1        | selects bank 2: the next instruction is bank 2's
    moveq   #0x44, %d0
    rts
    .org    0x200200
    move.b  %d1, (%a2)          | the same through a register
    moveq   #0x46, %d0
    rts
| Bank switches whose flags the other bank reads: each switching
| instruction is followed here by one that sets the flags again, and in
| bank 2 by one that reads them.
    .org    0x200300
    move.b  %d0, 0x2FFFF1       | Z from the move
    moveq   #0, %d5
    rts
    .org    0x200400
    move.b  %d1, (%a2)          | Z from the move, through a register
    moveq   #0, %d5
    rts
    .org    0x200500
    add.b   %d2, %d3            | X from the add, kept by the move
    move.b  %d1, (%a2)
    add.b   %d5, %d5
    rts
    .org    0x200600
    tst.b   %d4                 | Z from the test, kept by MOVEM
    movem.w %d1, 0x2FFFF0
    moveq   #1, %d5
    rts

| Bank 2.
    .org    0x300000
    moveq   #0x33, %d0
    add.l   %d0, %d0
    rts
    .org    0x300100
    move.b  #2, 0x2FFFF1
    moveq   #0x55, %d0
    rts
    .org    0x300200
    move.b  %d1, (%a2)
    moveq   #0x57, %d0
    rts
    .org    0x300306
    seq     %d6
    rts
    .org    0x300402
    seq     %d6
    rts
    .org    0x300504
    moveq   #0, %d6
    addx.b  %d6, %d6            | D6 = X
    rts
    .org    0x30060A
    seq     %d6
    rts
