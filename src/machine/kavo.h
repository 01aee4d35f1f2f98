// Video controller: VRAM port, mode register, auto-animation, raster timer,
// vertical blank, interrupt acknowledge and line counter.
#pragma once

#include <cstdint>

extern uint16_t kavo_vram[65536];
extern uint8_t kavo_anim_counter;

void kavo_reset(void);
uint16_t kavo_read(uint32_t addr);
void kavo_write(uint32_t addr, uint16_t value);
int64_t kavo_timer_deadline(void);
void kavo_timer_fire(void);
void kavo_vblank(void);
