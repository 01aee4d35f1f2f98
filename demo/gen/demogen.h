// Shared declarations of the demo ROM-set generator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// A picture of 4-bit pixel values (0 = transparent), row-major.
struct pixmap {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    pixmap(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_), 0) {}
    uint8_t get(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : px[size_t(y) * w + x]; }
    void set(int x, int y, int v) { if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = uint8_t(v); }
};

// Tile encoders (tiles.cpp).
void gen_fix_tile(const pixmap &pm, int ox, int oy, uint8_t out[32]);
void gen_sprite_tile(const pixmap &pm, int ox, int oy, uint8_t out[128]);
void gen_split_pairs(const bytes &image, size_t file_size, std::vector<bytes> &files);

// Font (font.cpp): the 5x7 glyph of a character, rows top first, bit 4 leftmost; null when none.
const uint8_t *gen_glyph(int ch);
bytes gen_fix_rom(bool shadow);

// Shrink table (shrink.cpp).
bytes gen_shrink_table();

// Sprite graphics (sprites.cpp): the sprite image and a C header of tile numbers.
bytes gen_sprite_image(std::string &header);

// Samples and music (sound.cpp): the two sample ROMs and assembler includes.
void gen_sound(bytes &vrom_a, bytes &vrom_b, std::string &samples_inc, std::string &music_inc);

// Packing (main.cpp helpers).
bool gen_write(const std::string &path, const bytes &data);
bool gen_write_text(const std::string &path, const std::string &text);
