| System-ROM image for the picture test, linked at 0xC00000. At reset it
| selects the cartridge fix tiles, sets the background and two palettes,
| fills the fix map with a tile number beyond the cartridge's tiles, then
| places one fix cell over sprite 0 and one on its own, and shows sprite 0
| (one 16 x 16 tile at X = 16, picture lines 0-15). Then it only kicks the
| watchdog; interrupts stay masked.

    .equ    VRAM_ADDR, 0x3C0000
    .equ    VRAM_DATA, 0x3C0002
    .equ    VRAM_MOD, 0x3C0004
    .equ    IRQ_ACK, 0x3C000C
    .equ    WATCHDOG, 0x300001
    .equ    FIX_CART, 0x3A001B
    .equ    PALETTE, 0x400000
    .equ    SPRITE_TILE, 0x0403

    .include "vectors.inc"
    .text
vectors:
    vector_table reset, ignore
reset:
    move.w  #7, IRQ_ACK
    move.b  %d0, FIX_CART
    lea     PALETTE, %a0
    move.w  #0x0F00, 0x1FFE(%a0)    | pen 4095: background
    lea     32(%a0), %a1            | pens 16-31: palette 1, p * 0x0111
    lea     64(%a0), %a2            | pens 32-47: palette 2, p * 0x0210
    moveq   #0, %d1
    moveq   #0, %d3
    moveq   #15, %d2
1:  move.w  %d1, (%a1)+
    move.w  %d3, (%a2)+
    add.w   #0x0111, %d1
    add.w   #0x0210, %d3
    dbra    %d2, 1b

    move.w  #1, VRAM_MOD
    move.w  #0x7000, VRAM_ADDR
    move.w  #40 * 32 - 1, %d2
2:  move.w  #0x0FFF, VRAM_DATA
    dbra    %d2, 2b
    move.w  #0x7000 + 32 * 2 + 2, VRAM_ADDR     | column 2, map row 2
    move.w  #0x2000, VRAM_DATA                  | tile 0, palette 2
    move.w  #0x7000 + 32 * 10 + 4, VRAM_ADDR    | column 10, map row 4
    move.w  #0x2001, VRAM_DATA                  | tile 1, palette 2

    move.w  #0, VRAM_ADDR               | sprite 0, tile map entry 0
    move.w  #SPRITE_TILE, VRAM_DATA
    move.w  #0x0100, VRAM_DATA          | palette 1
    move.w  #0x8000, VRAM_ADDR
    move.w  #0x0FFF, VRAM_DATA          | full width, full height
    move.w  #0x8200, VRAM_ADDR
    move.w  #0xF801, VRAM_DATA          | Y = 496, one tile high
    move.w  #0x8400, VRAM_ADDR
    move.w  #0x0800, VRAM_DATA          | X = 16
loop:
    move.b  %d0, WATCHDOG
    bra.s   loop

ignore:
    rte
