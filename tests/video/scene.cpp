/*
 * Packs pixels into sprite and fix tiles in ROM layout, stores sprites, tile entries and fix cells
 * straight into kavo_vram, and reads a rendered line back as pen numbers. scene_load() comes
 * first: it resets the machine and fills the palette that lets render_pens() turn colours back
 * into pens. The put functions then set up the picture. put_sprite() and put_fix() do not mask
 * their arguments, so a value too large for its field spills into the next one.
 */
#include "scene.h"

#include <cstring>
#include <gtest/gtest.h>

#include "fakes.h"
#include "machine/kavo.h"
#include "machine/video.h"

void add_sprite_tile(std::vector<uint8_t> &image, const sprite_pixels &px)
{
    uint8_t t[128] = {};
    for (unsigned r = 0; r < 16; r++) {
        for (unsigned c = 0; c < 16; c++) {
            unsigned p = px[16 * r + c];
            // Left half at tile bytes 64 + 4r.., right half at 4r..; the
            // four bytes carry planes 0, 2, 1, 3.
            uint8_t *b = t + (c < 8 ? 64 : 0) + 4 * r;
            // Bit 0 is the leftmost column of a half. Value 9 at row 2, column 3 sets bit 3 of
            // tile bytes 72 and 75.
            unsigned bit = 1u << (c & 7);
            if (p & 1) b[0] |= bit;
            if (p & 2) b[2] |= bit;
            if (p & 4) b[1] |= bit;
            if (p & 8) b[3] |= bit;
        }
    }
    image.insert(image.end(), t, t + 128);
}

void add_fix_tile(std::vector<uint8_t> &rom, const fix_pixels &px)
{
    // The even column of a pair is the low nibble: row 3, column 5 is the high nibble of byte 3.
    static const unsigned k_strip_base[4] = {16, 24, 0, 8};  // columns 0-1, 2-3, 4-5, 6-7
    uint8_t t[32] = {};
    for (unsigned i = 0; i < 8; i++)
        for (unsigned c = 0; c < 8; c++)
            t[k_strip_base[c / 2] + i] |= (uint8_t)(px[8 * i + c] << (c & 1 ? 4 : 0));
    rom.insert(rom.end(), t, t + 32);
}

std::vector<uint8_t> identity_zoom(void)
{
    std::vector<uint8_t> z(0x10000);
    // Each 256-byte table row maps sprite line i to byte i, with the tile entry in the high nibble
    // and the tile row in the low one, so nothing is shrunk.
    for (size_t i = 0; i < z.size(); i++)
        z[i] = (uint8_t)i;
    return z;
}

int scene_load(const std::vector<uint8_t> &spr, const std::vector<uint8_t> &fix,
               const std::vector<uint8_t> &fixb, const std::vector<uint8_t> &zoom)
{
    std::vector<uint8_t> bios(fixb);
    bios.resize(0x20000);
    std::vector<uint8_t> z(zoom);
    z.resize(0x10000);
    int rc = video_load(spr.empty() ? nullptr : spr.data(), spr.size(),
                        fix.empty() ? nullptr : fix.data(), fix.size(), bios.data(), z.data());
    kavo_reset();
    pal_select_bank(0);
    // Must follow video_load(), which sets the pens back to the colour of word 0.
    fill_identity_palette();
    video_set_fix_bios(1);
    return rc;
}

void put_sprite(unsigned j, unsigned y, unsigned height, unsigned x, unsigned hs, unsigned f, bool sticky)
{
    kavo_vram[0x8000 + j] = (uint16_t)(hs << 8 | f);
    kavo_vram[0x8200 + j] = (uint16_t)(y << 7 | (sticky ? 0x40u : 0u) | height);
    kavo_vram[0x8400 + j] = (uint16_t)(x << 7);
    kavo_sprite_ctrl_gen++;  // stored past the controller
}

void put_tile(unsigned j, unsigned v, uint32_t tile, unsigned palette, unsigned flags)
{
    kavo_vram[64 * j + 2 * v] = (uint16_t)tile;
    // Tile 0x10025 with palette 2 and flags 8 is stored as 0x0025, 0x0218.
    kavo_vram[64 * j + 2 * v + 1] = (uint16_t)(palette << 8 | ((tile >> 16) & 15u) << 4 | flags);
}

void put_tiles(unsigned j, uint32_t tile, unsigned palette, unsigned flags)
{
    for (unsigned v = 0; v < 32; v++)
        put_tile(j, v, tile, palette, flags);
}

void put_fix(unsigned c, unsigned r, unsigned tile, unsigned palette)
{
    // The map runs down the columns, 32 words each: column 39, row 2 is word 0x74E2.
    kavo_vram[0x7000 + 32 * c + r] = (uint16_t)(palette << 12 | tile);
    kavo_fix_map_gen++;  // stored past the controller
}

std::array<int, 320> render_pens(int k)
{
    uint32_t row[320];
    // Cleared so that a pixel the renderer skips cannot pass on leftover stack contents.
    memset(row, 0, sizeof row);
    video_render_line(k, row);
    std::array<int, 320> out;
    for (int x = 0; x < 320; x++) {
        out[x] = pen_index(row[x]);
        EXPECT_GE(out[x], 0) << "pixel " << x << " is not a pen";
    }
    return out;
}
