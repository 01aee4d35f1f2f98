/* The fight (bank 1): two fighters of chained sprites moved by the two
 * players, a zooming moon, torches and stars that animate by themselves, a
 * sky gradient made with the raster timer and a palette-bank flash on hits. */
#include "hw.h"
#include "tiles.h"

/* Sprite numbers must not overlap: moon 1-4, the stars of stars_show 5-8, torches 9-10, fighters
   12-15, ground 20-39. */
#define MOON_SPRITE 1
#define TORCH_SPRITE 9
#define FIGHTER_SPRITE 12
#define GROUND_SPRITE 20
#define GROUND_TOP 192
#define FLOOR (GROUND_TOP - 64)

/* x is the picture column of the left edge; y is relative to FLOOR, 0 on the ground and negative
   in the air. attack and hit count down the frames left in those states. */
struct fighter {
    s16 x, y, vy;
    u16 hp, attack, attack_pose, hit, face_left, pose;
};

static struct fighter s_f[2];
static u16 s_t, s_clock, s_flash, s_over, s_music;

/* Writes the tile and attribute pairs itself, because spr_column would give flame and post the
   same attribute. */
static void torch(u16 j, s16 x)
{
    VID_MOD = 1;
    VID_ADDR = 64 * j;
    VID_DATA = TILE_FLAME; /* the flame animates over 8 tiles */
    VID_DATA = 19 << 8 | 0x8;
    VID_DATA = TILE_POST;
    VID_DATA = 19 << 8;
    spr_ctrl(j, 0x0FFF, GROUND_TOP - 32, 2, 0, x);
}

void fight_enter(void)
{
    u16 i;
    g_raster_on = 1;
    s_t = 0;
    s_clock = 99;
    s_flash = 0;
    s_over = 0;
    /* title_enter has already started the music, so the first press of D turns it off. */
    s_music = 1;
    fix_clear_rows(2, 27);
    /* Hides the title's logo, sprites 40-47. */
    spr_hide(40, 8);
    for (i = 0; i < 4; i++) spr_column(MOON_SPRITE + i, TILE_MOON + 4 * i, 4, 18 << 8);
    stars_show();
    torch(TORCH_SPRITE, 8);
    torch(TORCH_SPRITE + 1, 296);
    for (i = 0; i < 20; i++) {
        spr_column(GROUND_SPRITE + i, TILE_GROUND, 1, 21 << 8);
        spr_ctrl(GROUND_SPRITE + i, 0x0FFF, GROUND_TOP, 1, i != 0, 0);
    }
    for (i = 0; i < 2; i++) {
        s_f[i].x = i ? 224 : 64;
        s_f[i].y = 0;
        s_f[i].vy = 0;
        s_f[i].hp = 96;
        s_f[i].attack = 0;
        s_f[i].hit = 0;
    }
    fix_print(1, 3, 0, "P1");
    fix_print(37, 3, 0, "P2");
    fix_print(17, 6, 1, "FIGHT!");
    sound(SND_VOICE);
}

static void moon(void)
{
    u16 phase = s_t & 255, z, hs, h, w, i;
    z = phase < 128 ? 128 + phase : 383 - phase; /* 128..255 and back */
    hs = z >> 4;
    w = 4 * (hs + 1);
    h = (z + 1) >> 2; /* shown height of the 64-line moon */
    for (i = 0; i < 4; i++)
        spr_ctrl(MOON_SPRITE + i, (u16)(hs << 8 | z), (s16)(72 - (h >> 1)), 4, i != 0, (s16)(160 - (w >> 1)));
}

static void attack(u16 p, u16 pose, u16 frames, u8 snd, s16 reach, u16 damage)
{
    struct fighter *f = &s_f[p], *o = &s_f[p ^ 1];
    s16 d = f->x - o->x;
    if (d < 0) d = -d;
    f->attack = frames;
    f->attack_pose = pose;
    sound(snd);
    /* The hit is decided once, on the frame of the press; the remaining frames only hold the pose.
       A target 24 or more lines up is out of reach. */
    if (d <= reach && o->y > -24 && !s_over) {
        /* hp is unsigned, so a kick of 12 at 8 points must stop at 0 and not wrap. */
        o->hp = o->hp > damage ? o->hp - damage : 0;
        o->hit = 10;
        s_flash = 4;
    }
}

static void control(u16 p)
{
    struct fighter *f = &s_f[p];
    u8 in = p ? BIOS_P2 : BIOS_P1, edge = p ? BIOS_P2_EDGE : BIOS_P1_EDGE;

    f->face_left = f->x > s_f[p ^ 1].x;
    if (edge & IN_C) sound(SND_VOICE);
    /* Being hit comes before a running attack, whose countdown waits until the hit is over. */
    if (f->hit) {
        f->hit--;
        f->pose = POSE_HIT;
    } else if (f->attack) {
        f->attack--;
        f->pose = f->attack_pose;
    } else if ((edge & IN_A) && !s_over) {
        attack(p, POSE_PUNCH, 12, SND_PUNCH, 44, 8);
        f->pose = POSE_PUNCH;
    } else if ((edge & IN_B) && !s_over) {
        attack(p, POSE_KICK, 14, SND_KICK, 48, 12);
        f->pose = POSE_KICK;
    } else {
        f->pose = (s_t >> 4) & 1 ? POSE_IDLE1 : POSE_IDLE0;
        if (!s_over) {
            /* Steps of 2 from an even start keep x within 0-288, where the 32-pixel fighter still
               fits the 320-pixel picture. */
            if ((in & IN_LEFT) && f->x > 0) f->x -= 2;
            if ((in & IN_RIGHT) && f->x < 288) f->x += 2;
            if (in & (IN_LEFT | IN_RIGHT)) f->pose = (s_t >> 3) & 1 ? POSE_WALK1 : POSE_WALK0;
            if ((in & IN_UP) && f->y == 0) f->vy = -8;
        }
    }
    /* Testing vy as well lets the jump start while y is still 0. From vy -8 it peaks at y -36 and
       lands on the 17th frame, even during an attack or hit. */
    if (f->y < 0 || f->vy) {
        f->y += f->vy;
        f->vy++;
        if (f->y >= 0) f->y = 0, f->vy = 0;
        if (!f->attack && !f->hit) f->pose = POSE_JUMP;
    }
}

static void draw_fighter(u16 p)
{
    struct fighter *f = &s_f[p];
    u16 j = FIGHTER_SPRITE + 2 * p, c, attr = (u16)((16 + p) << 8);
    for (c = 0; c < 2; c++) {
        /* Facing left also swaps the two columns, each 4 tiles of the pose's 8. */
        u16 art = f->face_left ? 1 - c : c;
        spr_column(j + c, TILE_FIGHTER + 8 * f->pose + 4 * art, 4, attr | f->face_left);
        spr_ctrl(j + c, 0x0FFF, FLOOR + f->y, 4, c, f->x);
    }
}

static void health_bar(u16 col, u16 hp)
{
    /* Twelve cells of 8 points: hp 92 draws 11 full cells, then 0x84 for the remaining 4. */
    u16 i, full = hp >> 3;
    VID_MOD = 32;
    VID_ADDR = FIX(col, 3);
    for (i = 0; i < 12; i++) VID_DATA = i < full ? 0x7F : i == full ? 0x80 + (hp & 7) : 0x80;
}

void fight_frame(void)
{
    u16 p;
    s_t++;
    if (BIOS_P1_EDGE & IN_D) {
        s_music ^= 1;
        sound(s_music ? SND_MUSIC_ON : SND_MUSIC_OFF);
    }
    for (p = 0; p < 2; p++) control(p);
    for (p = 0; p < 2; p++) draw_fighter(p);
    moon();

    if (s_flash) {
        s_flash--;
        PALETTE_BANK1();
    } else {
        PALETTE_BANK0();
    }

    if (s_t == 60 && !s_over) fix_print(17, 6, 1, "      ");
    if (!s_over && s_t % 60 == 0 && s_clock) s_clock--;
    health_bar(4, s_f[0].hp);
    health_bar(24, s_f[1].hp);
    fix_number(19, 3, 1, s_clock, 2);
    if (!s_over && (!s_clock || !s_f[0].hp || !s_f[1].hp)) {
        s_over = 1;
        /* Restarts the count so that the result stays for 180 frames; s_over keeps the frame 60
           erase above from wiping it. */
        s_t = 1;
        if (s_f[0].hp == s_f[1].hp)
            fix_print(17, 6, 1, " DRAW ");
        else
            fix_print(16, 6, 1, s_f[0].hp > s_f[1].hp ? "P1 WINS" : "P2 WINS");
    }
    if (s_over && s_t > 180) {
        PALETTE_BANK0();
        g_state = STATE_TITLE;
    }
}
