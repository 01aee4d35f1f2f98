/* Title screen: the logo zooms in, stars twinkle, the music plays; a credit
 * and start begin the fight. The code lives in the fixed area; its tables
 * lie in bank 2 of the banked window, which the frame loop selects before
 * calling it. (Only bank 1 holds code: the window has one translation per
 * address, so code of two banks must not share addresses.) */
#include "hw.h"
#include "tiles.h"

#define LOGO_SPRITE 40

#define BANK2 __attribute__((section(".bank2")))

static u16 s_t;

/* Zoom of the logo over its first 64 frames: an ease-out curve. */
static const u8 k_zoom[64] BANK2 = {
    8,   16,  23,  31,  38,  46,  53,  60,  67,  73,  80,  87,  93,  99,  106, 112, 117, 123, 129, 134, 140, 145,
    150, 155, 160, 165, 170, 174, 179, 183, 187, 191, 195, 199, 203, 206, 210, 213, 216, 219, 222, 225, 228, 230,
    233, 235, 237, 239, 241, 243, 244, 246, 247, 249, 250, 251, 252, 253, 253, 254, 254, 255, 255, 255,
};
static const char k_press[] BANK2 = "PRESS START";
static const char k_insert[] BANK2 = "INSERT COIN";
static const char k_blank[] BANK2 = "           ";
static const char k_demo[] BANK2 = "A KESTRUM DEMO";

void title_enter(void)
{
    u16 i;
    g_raster_on = 0;
    s_t = 0;
    fix_clear_rows(2, 27);
    spr_hide(0, 40);
    for (i = 0; i < 8; i++) spr_column(LOGO_SPRITE + i, TILE_LOGO + 2 * i, 2, 22 << 8);
    stars_show();
    fix_print(13, 24, 2, k_demo);
    sound(SND_MUSIC_ON);
}

void title_frame(void)
{
    u16 z, hs, h, i;

    if (s_t < 1000) s_t++;
    /* Zoom: both shrinks grow from nothing to full size over 64 frames. */
    z = s_t > 64 ? 255 : k_zoom[s_t - 1];
    hs = z >> 4;
    h = (u16)((z + 1) >> 3); /* shown height of the 32-line logo */
    for (i = 0; i < 8; i++)
        spr_ctrl(LOGO_SPRITE + i, (u16)(hs << 8 | z), (s16)(80 - (h >> 1)), 2, i != 0,
                 (s16)(160 - 4 * (hs + 1)));

    fix_print(14, 20, 1, (s_t & 32) ? k_blank : credits() ? k_press : k_insert);

    if ((BIOS_SYS_EDGE & SYS_START1) && credits()) {
        use_credit();
        g_state = STATE_FIGHT;
    }
}
