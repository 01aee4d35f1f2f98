| Kestrum demo system ROM: 128 KB at 0xC00000.
| Sets up the machine, shows a start-up screen, checks the sound CPU and
| the calendar, then hands over to the cartridge through its header.
| The protocol is described in demo/README.md.

        .equ    WRAM_BIOS,   0x10FE00   | system ROM variables (0x10FE00-0x10FEFF)
        .equ    STACK_TOP,   0x10FD00
        .equ    B_P1,        0x10FE00   | player 1 stick/buttons, 1 = held
        .equ    B_P1_EDGE,   0x10FE01   | newly pressed this frame
        .equ    B_P2,        0x10FE02
        .equ    B_P2_EDGE,   0x10FE03
        .equ    B_SYS,       0x10FE04   | start1 start2 select1 select2 coin1 coin2 service test
        .equ    B_SYS_EDGE,  0x10FE05
        .equ    B_FRAME,     0x10FE08   | long: vertical blanks since start-up
        .equ    B_SOUND_OK,  0x10FE0C   | 1 when the sound CPU answered at start-up
        .equ    B_CART_RUN,  0x10FE0D   | 1 once the cartridge has been entered
        .equ    B_CAL,       0x10FE10   | year month day weekday hour minute second
        .equ    B_CAL_RAW,   0x10FE18   | the calendar's 6 bytes as shifted out

        .equ    VID_ADDR,    0x3C0000
        .equ    VID_DATA,    0x3C0002
        .equ    VID_MOD,     0x3C0004
        .equ    VID_MODE,    0x3C0006
        .equ    VID_ACK,     0x3C000C
        .equ    PAL,         0x400000
        .equ    IN_P1,       0x300000
        .equ    WATCHDOG,    0x300001
        .equ    IN_TEST,     0x300081
        .equ    SOUND,       0x320000
        .equ    IN_COIN,     0x320001
        .equ    IN_P2,       0x340000
        .equ    IN_START,    0x380000
        .equ    RTC,         0x380051
        .equ    FIXMAP,      0x7000

        .equ    CART_MAGIC,  0x000100
        .equ    CART_START,  0x000122
        .equ    CART_INIT,   0x000128
        .equ    CART_COIN,   0x00012E
        .equ    CART_SERVICE,0x000134

        .text
        .globl  _start
_start:
| ---- exception vectors 0-31 (seen at address 0 while the vector page is on)
        .long   STACK_TOP               | 0 reset stack pointer
        .long   0xC00402                | 1 reset program counter
        .rept   22
        .long   bios_crash              | 2-23 errors and exceptions
        .endr
        .long   bios_crash              | 24 spurious
        .long   0xC00438                | 25 level 1: vertical blank
        .long   bios_irq2               | 26 level 2: raster timer
        .long   bios_irq3               | 27 level 3: power-on
        .rept   4
        .long   bios_crash              | 28-31
        .endr
        .rept   32
        .long   bios_crash              | 32-63 (never seen: the cartridge's)
        .endr

| ---- fixed entry points
        .org    0x400
        .word   0
        jmp     (bios_reset).l              | 0xC00402 reset
        jmp     (bios_service).l            | 0xC00408 vertical-blank service
        jmp     (bios_read_calendar).l      | 0xC0040E calendar read
        jmp     (bios_print).l              | 0xC00414 print a string on the fix layer
        .org    0x438
        jmp     (bios_vblank).l             | 0xC00438 vertical-blank interrupt

        .org    0x440
bios_reset:
        move.w  #0x2700,%sr
        lea     STACK_TOP,%sp
        move.b  %d0,WATCHDOG
        move.w  #7,VID_ACK              | drop every pending request
        move.b  %d0,0x3A0003            | system vectors
        move.b  %d0,0x3A000B            | system fix tiles and sound program
        move.b  %d0,0x3A001F            | palette bank 0
        move.b  %d0,0x3A000D            | backup RAM locked
        move.w  #0,VID_MODE

        lea     WRAM_BIOS,%a0           | clear the system variables
        move.w  #63,%d0
1:      clr.l   (%a0)+
        dbra    %d0,1b

        bsr     clear_video
        bsr     load_palette
        move.b  %d0,WATCHDOG

        lea     s_title(%pc),%a0
        move.w  #FIXMAP+32*4+4,%d0
        moveq   #0,%d1
        bsr     bios_print

| Sound CPU handshake: the system sound program echoes every command.
        move.b  #0x5A,SOUND
        move.w  #1999,%d2
2:      cmp.b   #0x5A,SOUND
        beq.s   3f
        dbra    %d2,2b
        lea     s_sound_ng(%pc),%a0
        bra.s   4f
3:      move.b  #1,B_SOUND_OK
        lea     s_sound_ok(%pc),%a0
4:      move.w  #FIXMAP+32*4+8,%d0
        moveq   #0,%d1
        bsr     bios_print

        bsr     bios_read_calendar
        bsr     show_calendar

        move.w  #0x2000,%sr             | vertical-blank interrupts on
        move.l  B_FRAME,%d2
        add.l   #40,%d2
5:      cmp.l   B_FRAME,%d2             | hold the screen for 40 frames
        bhi.s   5b

        lea     CART_MAGIC,%a0
        lea     s_magic(%pc),%a1
        moveq   #11,%d0
6:      cmpm.b  (%a0)+,(%a1)+
        dbne    %d0,6b
        bne.s   no_cart

        move.w  #0x2700,%sr
        move.b  %d0,0x3A0013            | cartridge vectors
        move.b  %d0,0x3A001B            | cartridge fix tiles and sound program
        move.b  %d0,0x3A001D            | backup RAM open for the init hook
        jsr     CART_INIT
        move.b  %d0,0x3A000D
        move.b  #1,B_CART_RUN
        lea     STACK_TOP,%sp
        jmp     CART_START

no_cart:
        lea     s_no_cart(%pc),%a0
        move.w  #FIXMAP+32*4+14,%d0
        moveq   #0,%d1
        bsr     bios_print
7:      stop    #0x2000                 | the interrupt keeps the watchdog fed
        bra.s   7b

| ---- crash screen: any unexpected exception; the watchdog restarts the machine
bios_crash:
        move.w  #0x2700,%sr
        move.b  %d0,0x3A000B
        lea     s_crash(%pc),%a0
        move.w  #FIXMAP+32*4+16,%d0
        moveq   #0,%d1
        bsr     bios_print
8:      bra.s   8b

bios_irq2:
        move.w  #2,VID_ACK
        rte
bios_irq3:
        move.w  #1,VID_ACK
        rte

bios_vblank:
        move.w  #4,VID_ACK
        bsr     bios_service
        rte

| ---- vertical-blank service: watchdog, inputs, frame count, calendar,
| coin and service hooks. Keeps every register.
bios_service:
        movem.l %d0-%d2/%a0-%a1,-(%sp)
        move.b  %d0,WATCHDOG
        addq.l  #1,B_FRAME
        lea     WRAM_BIOS,%a0
        move.b  IN_P1,%d0
        bsr     store_input             | B_P1, B_P1_EDGE
        move.b  IN_P2,%d0
        bsr     store_input             | B_P2, B_P2_EDGE
        | system byte, 1 = held: start1 start2 select1 select2 coin1 coin2 service test
        move.b  IN_START,%d1
        not.b   %d1
        moveq   #0,%d0
        btst    #0,%d1
        beq.s   1f
        bset    #0,%d0
1:      btst    #2,%d1
        beq.s   2f
        bset    #1,%d0
2:      btst    #1,%d1
        beq.s   3f
        bset    #2,%d0
3:      btst    #3,%d1
        beq.s   4f
        bset    #3,%d0
4:      move.b  IN_COIN,%d1
        not.b   %d1
        and.b   #7,%d1                  | coin1 coin2 service
        lsl.b   #4,%d1
        or.b    %d1,%d0
        move.b  IN_TEST,%d1
        bmi.s   5f
        bset    #7,%d0
5:      not.b   %d0                     | back to active low for store_input
        bsr     store_input             | B_SYS, B_SYS_EDGE

        move.b  B_FRAME+3,%d0
        and.b   #31,%d0
        bne.s   6f
        bsr     bios_read_calendar
6:      tst.b   B_CART_RUN
        beq.s   9f
        move.b  B_SYS_EDGE,%d2
        btst    #4,%d2
        beq.s   7f
        moveq   #1,%d0
        bsr     call_coin
7:      btst    #5,%d2
        beq.s   8f
        moveq   #2,%d0
        bsr     call_coin
8:      btst    #6,%d2
        beq.s   9f
        move.b  %d0,0x3A001D
        jsr     CART_SERVICE
        move.b  %d0,0x3A000D
9:      movem.l (%sp)+,%d0-%d2/%a0-%a1
        rts

call_coin:
        move.b  %d0,0x3A001D            | backup RAM open while the hook runs
        jsr     CART_COIN
        move.b  %d0,0x3A000D
        rts

| d0.b = port byte (active low); a0 -> current byte, followed by its edge
| byte. a0 advances by 2.
store_input:
        not.b   %d0
        move.b  (%a0),%d1
        not.b   %d1
        and.b   %d0,%d1
        move.b  %d0,(%a0)+
        move.b  %d1,(%a0)+
        rts

| ---- calendar: command 3 (load the time), command 1 (shift), 48 bits out.
bios_read_calendar:
        movem.l %d0-%d3/%a0-%a1,-(%sp)
        moveq   #3,%d0
        bsr     rtc_command
        moveq   #1,%d0
        bsr     rtc_command
        lea     B_CAL_RAW,%a0
        moveq   #5,%d2
1:      moveq   #7,%d3
2:      move.b  IN_COIN,%d0
        add.b   %d0,%d0                 | data out (bit 7) -> X
        roxr.b  #1,%d1
        move.b  #2,RTC                  | clock up: next bit
        move.b  #0,RTC
        dbra    %d3,2b
        move.b  %d1,(%a0)+
        dbra    %d2,1b
        lea     B_CAL_RAW,%a0
        lea     B_CAL,%a1
        move.b  5(%a0),(%a1)+           | year
        move.b  4(%a0),%d0
        lsr.b   #4,%d0
        move.b  %d0,(%a1)+              | month 1-12
        move.b  3(%a0),(%a1)+           | day
        move.b  4(%a0),%d0
        and.b   #15,%d0
        move.b  %d0,(%a1)+              | weekday
        move.b  2(%a0),(%a1)+           | hour
        move.b  1(%a0),(%a1)+           | minute
        move.b  0(%a0),(%a1)+           | second
        movem.l (%sp)+,%d0-%d3/%a0-%a1
        rts

| d0 = 4-bit command, clocked in low bit first, then strobed.
rtc_command:
        moveq   #3,%d1
1:      move.b  %d0,%d3
        and.b   #1,%d3
        move.b  %d3,RTC
        or.b    #2,%d3
        move.b  %d3,RTC
        and.b   #1,%d3
        move.b  %d3,RTC
        lsr.b   #1,%d0
        dbra    %d1,1b
        move.b  #4,RTC
        move.b  #0,RTC
        rts

| ---- print: a0 = zero-terminated text, d0.w = fix-map word address of the
| first cell, d1.w = palette << 12. Writes along the row. Keeps d2-d7/a1-a6.
bios_print:
        move.w  %d0,VID_ADDR
        move.w  #32,VID_MOD
1:      moveq   #0,%d0
        move.b  (%a0)+,%d0
        beq.s   2f
        or.w    %d1,%d0
        move.w  %d0,VID_DATA
        bra.s   1b
2:      rts

| d0.b = BCD byte -> two digits at the next cells (VRAM address already set)
put_bcd:
        move.w  %d0,-(%sp)
        lsr.b   #4,%d0
        bsr.s   put_digit
        move.w  (%sp)+,%d0
put_digit:
        and.w   #15,%d0
        add.w   #0x30,%d0
        move.w  %d0,VID_DATA
        rts

show_calendar:
        lea     B_CAL,%a1
        move.w  #FIXMAP+32*4+10,VID_ADDR
        move.w  #32,VID_MOD
        move.w  #0x32,VID_DATA          | "20"
        move.w  #0x30,VID_DATA
        move.b  (%a1)+,%d0
        bsr     put_bcd
        move.w  #0x2D,VID_DATA
        moveq   #0,%d0
        move.b  (%a1)+,%d0
        divu    #10,%d0                 | binary month -> two digits
        move.l  %d0,%d1
        bsr     put_digit
        swap    %d1
        move.w  %d1,%d0
        bsr     put_digit
        move.w  #0x2D,VID_DATA
        move.b  (%a1)+,%d0
        bsr     put_bcd
        addq.l  #1,%a1                  | weekday not shown
        move.w  #0x20,VID_DATA
        move.b  (%a1)+,%d0
        bsr     put_bcd
        move.w  #0x3A,VID_DATA
        move.b  (%a1)+,%d0
        bsr     put_bcd
        move.w  #0x3A,VID_DATA
        move.b  (%a1)+,%d0
        bra     put_bcd

| VRAM: all words 0, fix map cleared to spaces, no sprite visible.
clear_video:
        move.w  #1,VID_MOD
        move.w  #0,VID_ADDR
        move.w  #0x7FFF,%d0
1:      move.w  #0,VID_DATA
        dbra    %d0,1b
        move.w  #0x8000,VID_ADDR
        move.w  #0x7FF,%d0
2:      move.w  #0,VID_DATA
        dbra    %d0,2b
        move.w  #FIXMAP,VID_ADDR
        move.w  #0x4FF,%d0
3:      move.w  #0x20,VID_DATA
        dbra    %d0,3b
        rts

| Palette bank 0: all black but the text pens and a blue background.
load_palette:
        lea     PAL,%a0
        move.w  #4095,%d0
1:      move.w  #0x8000,(%a0)+
        dbra    %d0,1b
        move.w  #0x7FFF,PAL+2           | pen 1 white
        move.w  #0x8444,PAL+4           | pen 2 grey shadow
        move.w  #0x0FC0,PAL+6           | pen 3 amber
        move.w  #0x0126,PAL+0x1FFE      | pen 4095 background
        rts

s_title:    .asciz  "KESTRUM SYSTEM ROM"
s_sound_ok: .asciz  "SOUND OK"
s_sound_ng: .asciz  "SOUND --"
s_no_cart:  .asciz  "NO CARTRIDGE"
s_crash:    .asciz  "EXCEPTION - RESTARTING"
s_magic:    .ascii  "KESTRUM-DEMO"
        .even
