// A small scene for the renderer tests: ROM images built from pixel
// arrays, sprite and fix-map set-up in video RAM, and lines rendered into
// pen indices under the identity palette (see fakes.h).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

typedef std::array<uint8_t, 256> sprite_pixels;  // row-major 16 x 16, values 0-15
typedef std::array<uint8_t, 64> fix_pixels;      // row-major 8 x 8

// Encodes one tile into the console's ROM layout and appends it.
void add_sprite_tile(std::vector<uint8_t> &image, const sprite_pixels &px);
void add_fix_tile(std::vector<uint8_t> &rom, const fix_pixels &px);

// Shrink table whose every row is the identity: byte i = i (tile i >> 4,
// tile row i & 15).
std::vector<uint8_t> identity_zoom(void);

// Loads the graphics (a null/empty system fix ROM means all blank), resets
// the controller, fills the identity palette in bank 0, selects the system
// fix tiles. Returns video_load's result.
int scene_load(const std::vector<uint8_t> &spr, const std::vector<uint8_t> &fix,
               const std::vector<uint8_t> &fixb, const std::vector<uint8_t> &zoom);

// Control words of sprite j.
void put_sprite(unsigned j, unsigned y, unsigned height, unsigned x, unsigned hs = 15, unsigned f = 255,
                bool sticky = false);
// Tile map entry v of sprite j; flags are attribute bits 3-0.
void put_tile(unsigned j, unsigned v, uint32_t tile, unsigned palette, unsigned flags = 0);
// The same tile in all 32 entries of sprite j.
void put_tiles(unsigned j, uint32_t tile, unsigned palette, unsigned flags = 0);
// Fix map cell at column c, map row r.
void put_fix(unsigned c, unsigned r, unsigned tile, unsigned palette);

const int kBackground = 4095;  // pen index of the background under the identity palette

// Renders picture line k and returns the pen index of every pixel.
std::array<int, 320> render_pens(int k);
