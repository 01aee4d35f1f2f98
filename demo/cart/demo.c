/* Kestrum demo cartridge: the fixed part. Start-up, the frame loop, the
 * interrupt handlers, palettes and the sprite, text and sound services the
 * two screens use. The fight runs from bank 1 of the banked window; the
 * title reads its tables from bank 2. */
#include "hw.h"
#include "tiles.h"

volatile u16 g_frames;
u16 g_raster_on;
u16 g_state;
static u16 s_band;

/* Pens 1-15 of palettes 0-2 (fix layer text) and 16-22 (sprites). */
static const u16 k_palettes[][15] = {
    /* 0: white text, black shadow, green bar */
    {0x7FFF, 0x8000, 0x02C2},
    /* 1: yellow text, red bar */
    {0x0FE0, 0x8000, 0x0E20},
    /* 2: cyan text */
    {0x08EF, 0x8000, 0x0E20},
};
static const u16 k_sprite_palettes[][15] = {
    /* 16: player 1 - red jacket */
    {0x8000, 0x0EB8, 0x0D22, 0x0222, 0x0335, 0x0420, 0x0FFF},
    /* 17: player 2 - blue jacket */
    {0x8000, 0x0DA7, 0x024E, 0x0111, 0x0555, 0x0EC2, 0x0E00},
    /* 18: moon */
    {0x0444, 0x0BBA, 0x0DDC, 0x0FFE, 0x0887},
    /* 19: torch */
    {0x0400, 0x0E10, 0x0F80, 0x0FE0, 0x0FFF, 0x0520, 0x0888, 0x0840},
    /* 20: stars */
    {0x0000, 0x0AAF, 0x0FFF},
    /* 21: ground */
    {0x0222, 0x0765, 0x0987},
    /* 22: logo */
    {0x8000, 0x0FF8, 0x0FE6, 0x0FD4, 0x0FC2, 0x0EA1, 0x0D80, 0x0B60},
};

/* Sky colours, one a band of 16 lines, switched by the raster timer. */
static const u16 k_sky[15] = {0x0013, 0x0014, 0x0025, 0x0126, 0x0137, 0x0248, 0x0349, 0x045A,
                              0x056A, 0x067A, 0x0879, 0x0A88, 0x0B87, 0x0C86, 0x0C75};

static void load_bank(u16 invert)
{
    u16 i, p;
    for (p = 0; p < 3; p++)
        for (i = 0; i < 15; i++) PALETTE[16 * p + 1 + i] = k_palettes[p][i];
    for (p = 0; p < 7; p++)
        for (i = 0; i < 15; i++) {
            u16 c = k_sprite_palettes[p][i];
            if (invert && c != 0x8000) c = (u16)(0x0FFF - (c & 0x0FFF));
            PALETTE[16 * (16 + p) + 1 + i] = c;
        }
    PALETTE[4095] = k_sky[0];
}

/* ---- services */

void spr_column(u16 j, u16 tile, u16 ntiles, u16 attr)
{
    u16 v;
    VID_MOD = 1;
    VID_ADDR = 64 * j;
    for (v = 0; v < 16; v++) {
        VID_DATA = v < ntiles ? tile + v : 0;
        VID_DATA = attr;
    }
}

/* top = picture line of the sprite's first row, x = picture column. */
void spr_ctrl(u16 j, u16 shrink, s16 top, u16 height, u16 sticky, s16 x)
{
    VID_MOD = 0x200;
    VID_ADDR = 0x8000 + j;
    VID_DATA = shrink;
    VID_DATA = (u16)((((u16)(496 - top) & 0x1FF) << 7) | (sticky ? 0x40 : 0) | height);
    VID_DATA = (u16)(((u16)x & 0x1FF) << 7);
}

void spr_hide(u16 first, u16 count)
{
    VID_MOD = 1;
    VID_ADDR = 0x8200 + first;
    while (count--) VID_DATA = 0;
}

void fix_print(u16 col, u16 row, u16 pal, const char *s)
{
    VID_MOD = 32;
    VID_ADDR = FIX(col, row);
    while (*s) VID_DATA = (u16)(pal << 12 | (u8)*s++);
}

void fix_number(u16 col, u16 row, u16 pal, u16 value, u16 digits)
{
    char buf[6];
    buf[digits] = 0;
    while (digits--) {
        buf[digits] = (char)('0' + value % 10);
        value /= 10;
    }
    fix_print(col, row, pal, buf);
}

void fix_clear_rows(u16 first, u16 last)
{
    u16 c, r;
    VID_MOD = 1;
    for (c = 0; c < 40; c++) {
        VID_ADDR = FIX(c, first);
        for (r = first; r <= last; r++) VID_DATA = 0x20;
    }
}

void sound(u8 cmd)
{
    SOUND_CMD = cmd;
}

u16 credits(void)
{
    return BK_CREDITS;
}

void use_credit(void)
{
    BACKUP_UNLOCK();
    if (BK_CREDITS) BK_CREDITS = BK_CREDITS - 1;
    BACKUP_LOCK();
}

/* Four twinkling stars: 4-tile auto-animation. */
#define STAR_SPRITE 5
static const s16 k_stars[4][2] = {{40, 30}, {120, 50}, {250, 40}, {290, 84}};

void stars_show(void)
{
    u16 i;
    for (i = 0; i < 4; i++) {
        spr_column(STAR_SPRITE + i, TILE_STAR, 1, 20 << 8 | 0x4);
        spr_ctrl(STAR_SPRITE + i, 0x0FFF, k_stars[i][1], 1, 0, k_stars[i][0]);
    }
}

/* ---- header hooks, called by the system ROM with backup RAM open */

static int backup_valid(void)
{
    return BACKUP[0] == 'K' && BACKUP[1] == 'D' && BACKUP[2] == 'M' && BACKUP[3] == 'O';
}

void game_init(void)
{
    if (!backup_valid()) {
        BACKUP[0] = 'K';
        BACKUP[1] = 'D';
        BACKUP[2] = 'M';
        BACKUP[3] = 'O';
        BK_CREDITS = 0;
    }
}

void game_coin(u32 slot)
{
    (void)slot;
    if (BK_CREDITS < 99) BK_CREDITS = BK_CREDITS + 1;
}

void game_service(void)
{
    game_coin(0);
}

/* ---- interrupts */

void vblank_isr(void)
{
    g_frames++;
    s_band = 0;
    PALETTE[4095] = g_raster_on ? k_sky[0] : 0x0001;
}

/* Band b's interrupt comes 574 cycles into raster line 16b - 24 (the timer
 * restarts at the vertical blank, 574 cycles into line 240). The handler
 * waits for the following line and then about 100 cycles more, so the colour
 * changes inside that line, clear of the moment a line is drawn, and the band
 * edge stays on the same line however late the handler was entered. */
void raster_isr(void)
{
    if (s_band < 14) s_band++;
    if (!g_raster_on) return;
    if (s_band >= 2) {
        u16 target = (u16)(16 * s_band - 23 + 0x100); /* line counter value */
        while ((u16)(VID_MODE >> 7) < target) {
        }
        __asm__ volatile("moveq #7,%%d0\n1: dbra %%d0,1b" : : : "d0");
    }
    PALETTE[4095] = k_sky[s_band];
}

/* ---- HUD shared by both screens: credits and the calendar clock */

static void put_bcd(u16 col, u16 row, u8 v)
{
    char s[3];
    s[0] = (char)('0' + (v >> 4));
    s[1] = (char)('0' + (v & 15));
    s[2] = 0;
    fix_print(col, row, 0, s);
}

static void hud_common(void)
{
    fix_print(1, 28, 0, "CREDITS");
    fix_number(9, 28, 1, credits(), 2);
    fix_print(20, 28, 0, "20");
    put_bcd(22, 28, BIOS_CAL[0]);
    fix_print(24, 28, 0, "-");
    fix_number(25, 28, 0, BIOS_CAL[1], 2);
    fix_print(27, 28, 0, "-");
    put_bcd(28, 28, BIOS_CAL[2]);
    put_bcd(31, 28, BIOS_CAL[4]);
    fix_print(33, 28, 0, ":");
    put_bcd(34, 28, BIOS_CAL[5]);
    fix_print(36, 28, 0, ":");
    put_bcd(37, 28, BIOS_CAL[6]);
}

int main(void)
{
    u16 last;

    BACKUP_LOCK();
    PALETTE_BANK1();
    load_bank(1);
    PALETTE_BANK0();
    load_bank(0);
    fix_clear_rows(0, 31);
    spr_hide(0, 381);
    /* Raster timer: a period of 16 lines (reload + 1) * 2 = 12288 cycles,
     * restarted by every vertical blank, repeating, raising level 2. */
    VID_RELOAD_HI = 0;
    VID_RELOAD_LO = 6143;
    VID_MODE = 0x05D0;  /* auto-animation every 6 frames, timer bits */
    g_state = STATE_TITLE;
    BANK_SELECT(2);
    title_enter();
    __asm__ volatile("move.w #0x2000,%sr");

    last = g_frames;
    for (;;) {
        while (g_frames == last) {
        }
        last = g_frames;
        WATCHDOG_KICK();
        if (g_state == STATE_TITLE) {
            BANK_SELECT(2);
            title_frame();
            if (g_state == STATE_FIGHT) {
                BANK_SELECT(1);
                fight_enter();
            }
        } else {
            BANK_SELECT(1);
            fight_frame();
            if (g_state == STATE_TITLE) {
                BANK_SELECT(2);
                title_enter();
            }
        }
        hud_common();
    }
}
