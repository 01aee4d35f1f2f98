| Hand-written resumption cases for the reach corpus, in the program ROM:
| the instructions after TRAP, DIVU, CHK and TRAPV (where their handlers
| return), after ILLEGAL, line A, line F and a privileged instruction run in
| user state (their handler skips them), the targets of an address pushed
| before RTE or RTS, the instruction after STOP, and code that runs from the
| vector area into 0x80.
        .text
        .long   0x10F300, start
        .long   ignore, ignore          | bus and address error
        .long   skip                    | 4: ILLEGAL
        .long   ignore, ignore, ignore  | 5 zero divide, 6 CHK, 7 TRAPV
        .long   skip                    | 8: privilege violation
        .long   ignore                  | 9: trace
        .long   skip, skip              | 10: line A, 11: line F
        .rept   13
        .long   ignore                  | 12-24
        .endr
        .long   tick                    | 25: level 1
        .rept   5
        .long   ignore                  | 26-30
        .endr
| 0x7C: code in the last vector, running on into 0x80.
        addq.l  #1,%d4
        addq.l  #1,%d4
        bra.w   back
        .org    0xB8
        .long   ignore, super           | TRAP #14, TRAP #15

        .org    0x100
start:
        move.w  #0x2700,%sr
        lea     0x10F300,%sp
        jmp     0x00007C
back:   moveq   #0,%d0
        moveq   #1,%d1
        trap    #14                     | returns after itself
        divu.w  %d0,%d1                 | zero divide: returns after itself
        moveq   #-1,%d2
        chk.w   #5,%d2                  | out of bounds: returns after itself
        ori.b   #2,%ccr
        trapv                           | overflow set: returns after itself
        illegal                         | skipped by its handler
        addq.l  #1,%d3
        bra.w   1f
1:      .word   0xA000                  | line A, skipped
        addq.l  #1,%d3
        bra.w   2f
2:      .word   0xF000                  | line F, skipped
        addq.l  #1,%d3
        pea     3f
        move.w  %sr,-(%sp)
        rte                             | to 3f
3:      move.l  #4f,-(%sp)
        rts                             | to 4f
4:      move.w  #0x0700,%sr             | user state
        move.l  %usp,%a0                | privileged: skipped by its handler
        addq.l  #1,%d3
        trap    #15                     | back to supervisor state
        move.w  #0x2000,%sr
        stop    #0x2000                 | a level 1 interrupt wakes it
        move.l  %d3,0x10F000
        bra.w   halt
halt:   bra.s   halt

| Handlers: return; skip the two-byte instruction that raised the exception;
| return in supervisor state; a tick.
ignore: rte
skip:   addq.l  #2,2(%sp)
        rte
super:  ori.w   #0x2000,(%sp)
        rte
tick:   addq.l  #1,%d5
        rte
