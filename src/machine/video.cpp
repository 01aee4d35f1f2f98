// Palette and line renderer. Placeholder: black lines.
#include "video.h"

uint16_t pal_read(uint32_t addr) { (void)addr; return 0; }
void pal_write(uint32_t addr, uint16_t value) { (void)addr; (void)value; }
void pal_select_bank(int value) { (void)value; }

int video_load(const uint8_t *spr, uint64_t spr_size, const uint8_t *fix, uint64_t fix_size,
               const uint8_t *fix_bios, const uint8_t *shrink)
{
    (void)spr; (void)spr_size; (void)fix; (void)fix_size; (void)fix_bios; (void)shrink;
    return 0;
}
void video_set_fix_bios(int value) { (void)value; }
void video_shutdown(void) {}
void video_render_line(int line, uint32_t *row)
{
    (void)line;
    for (int i = 0; i < 320; i++)
        row[i] = 0xFF000000u;
}
