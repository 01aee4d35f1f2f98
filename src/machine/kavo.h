// Video controller: VRAM port, mode register, auto-animation, raster timer,
// vertical blank, interrupt acknowledge and line counter.
#pragma once

#include <cstdint>

// Video RAM, in 16-bit words. Its regions:
// - the sprites' tile maps, 64 words per sprite from word 0 (a tile word
//   and an attribute word for each of 32 rows);
// - the fix map, 32 words per column from 0x7000 to 0x74FF;
// - the upper area of 2048 words at 0x8000, which every address with bit 15
//   set reaches; it begins with the sprites' shrink words (0x8000), y words
//   (0x8200) and x words (0x8400), one per sprite.
extern uint16_t kavo_vram[65536];
constexpr uint32_t kavo_sprite_map_words = 64;
constexpr uint32_t kavo_fix_map = 0x7000;
constexpr uint32_t kavo_fix_map_end = 0x7500;
constexpr uint32_t kavo_upper = 0x8000;
constexpr uint32_t kavo_upper_words = 0x800;
constexpr uint32_t kavo_sprite_shrink = 0x8000;
constexpr uint32_t kavo_sprite_y = 0x8200;
constexpr uint32_t kavo_sprite_x = 0x8400;
constexpr uint32_t kavo_sprite_ctrl_end = 0x8600;
// The sprites the hardware has: control words of higher numbers are unused.
constexpr uint32_t kavo_sprites = 381;
extern uint8_t kavo_anim_counter;
// Changes whenever a sprite control word (shrink, y or x word of sprites
// 0-380) may have changed: the renderer keeps what it worked out from them
// while it stays the same. Code that stores into kavo_vram other than
// through kavo_write must change it too.
extern uint32_t kavo_sprite_ctrl_gen;
// The same for the fix map.
extern uint32_t kavo_fix_map_gen;

void kavo_reset(void);
uint16_t kavo_read(uint32_t addr);
void kavo_write(uint32_t addr, uint16_t value);
int64_t kavo_timer_deadline(void);
void kavo_timer_fire(void);
void kavo_vblank(void);
