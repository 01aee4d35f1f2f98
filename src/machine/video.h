// Palette RAM, graphics pre-decoding and the line renderer.
#pragma once

#include <cstdint>

uint16_t pal_read(uint32_t addr);
void pal_write(uint32_t addr, uint16_t value);
void pal_select_bank(int value);

// The most of each ROM image that the video can use: fix tile numbers have
// 12 bits (4096 tiles of 32 bytes), the system fix ROM holds 4096 tiles and
// the shrink table 64 KB. Bytes beyond are never decoded.
constexpr uint64_t VIDEO_FIX_ROM_USED = 0x20000;
constexpr uint64_t VIDEO_FIX_BIOS_USED = 0x20000;
constexpr uint64_t VIDEO_SHRINK_USED = 0x10000;

int video_load(const uint8_t *spr, uint64_t spr_size, const uint8_t *fix, uint64_t fix_size,
               const uint8_t *fix_bios, const uint8_t *shrink);
void video_set_fix_bios(int value);
void video_shutdown(void);
void video_render_line(int line, uint32_t *row);

// Other ways of drawing a line that give the same picture, kept for tests
// and benchmarks: resolving every sprite chain and reading every fix map
// cell on every line instead of keeping the sprite and fix lists between
// lines, and plain loops instead of vector instructions. Flags of
// video_set_render_variant; 0 is the default.
enum {
    VIDEO_FULL_SCAN = 1,
    VIDEO_PLAIN_LOOPS = 2,
};
void video_set_render_variant(unsigned flags);
