/* Title screen (bank 2): the logo zooms in, stars twinkle, the music plays;
 * a credit and start begin the fight. */
#include "hw.h"
#include "tiles.h"

#define LOGO_SPRITE 40

static u16 s_t;

void title_enter(void)
{
    u16 i;
    g_raster_on = 0;
    s_t = 0;
    fix_clear_rows(2, 27);
    spr_hide(0, 40);
    for (i = 0; i < 8; i++) spr_column(LOGO_SPRITE + i, TILE_LOGO + 2 * i, 2, 22 << 8);
    stars_show();
    fix_print(13, 24, 2, "A KESTRUM DEMO");
    sound(SND_MUSIC_ON);
}

void title_frame(void)
{
    u16 z, hs, h, i;

    if (s_t < 1000) s_t++;
    /* Zoom: both shrinks grow from nothing to full size over 64 frames. */
    z = s_t >= 64 ? 255 : (u16)(s_t * 4);
    hs = z >> 4;
    h = (u16)((z + 1) >> 3); /* shown height of the 32-line logo */
    for (i = 0; i < 8; i++)
        spr_ctrl(LOGO_SPRITE + i, (u16)(hs << 8 | z), (s16)(80 - (h >> 1)), 2, i != 0,
                 (s16)(160 - 4 * (hs + 1)));

    if (credits())
        fix_print(14, 20, 1, (s_t & 32) ? "           " : "PRESS START");
    else
        fix_print(14, 20, 1, (s_t & 32) ? "           " : "INSERT COIN");

    if ((BIOS_SYS_EDGE & SYS_START1) && credits()) {
        use_credit();
        g_state = STATE_FIGHT;
    }
}
