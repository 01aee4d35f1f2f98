// Video controller: VRAM port, mode register, auto-animation, raster timer,
// vertical blank, interrupt acknowledge and line counter.
#pragma once

#include <cstdint>

extern uint16_t kavo_vram[65536];
extern uint8_t kavo_anim_counter;
// Changes whenever a sprite control word (shrink, y or x word of sprites
// 0-380, words 0x8000, 0x8200 and 0x8400 on) may have changed: the renderer
// keeps what it worked out from them while it stays the same. Code that
// stores into kavo_vram other than through kavo_write must change it too.
extern uint32_t kavo_sprite_ctrl_gen;
// The same for the fix map (words 0x7000-0x74FF).
extern uint32_t kavo_fix_map_gen;

void kavo_reset(void);
uint16_t kavo_read(uint32_t addr);
void kavo_write(uint32_t addr, uint16_t value);
int64_t kavo_timer_deadline(void);
void kavo_timer_fire(void);
void kavo_vblank(void);
