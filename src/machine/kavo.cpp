// Video controller. Placeholder: no timer, no registers.
#include "kavo.h"

uint16_t kavo_vram[65536];
uint8_t kavo_anim_counter;

void kavo_reset(void) {}
uint16_t kavo_read(uint32_t addr) { (void)addr; return 0xFFFF; }
void kavo_write(uint32_t addr, uint16_t value) { (void)addr; (void)value; }
int64_t kavo_timer_deadline(void) { return INT64_MAX; }
void kavo_timer_fire(void) {}
void kavo_vblank(void) {}
