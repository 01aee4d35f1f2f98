// Video controller: VRAM port with modulo, mode register, auto-animation,
// raster timer, vertical blank, interrupt acknowledge and line counter.
#include "machine/kavo.h"

#include <cstring>

#include "machine/events.h"
#include "machine/pv_map.h"
#include "machine/pv_runtime.h"
#include "machine/pv_timing.h"

uint16_t kavo_vram[65536];
uint8_t kavo_anim_counter;
uint32_t kavo_sprite_ctrl_gen;
uint32_t kavo_fix_map_gen;

enum {
    kLineCycles = (int)pv_line_cycles,

    // Timer control bits, kept in place from the mode register.
    kTimerIrq = 0x10,          // an expiry raises level 2
    kTimerRestartOnLoad = 0x20, // writing the reload low word restarts
    kTimerRestartOnVblank = 0x40,
    kTimerRepeat = 0x80,
};

static const uint32_t k_timer_off_reload = 0xFFFFFFFFu;

static uint16_t s_addr;
static uint16_t s_mod = 1;
static uint8_t s_anim_speed;
static uint8_t s_anim_frames;
static uint8_t s_anim_disabled;
static uint8_t s_timer_ctrl;
static uint32_t s_timer_reload;
static int64_t s_timer_deadline = INT64_MAX;

// The VRAM word the address register points at: the main area directly,
// the 2048-word upper area repeated over every address with bit 15 set.
static inline uint32_t vram_index(uint16_t addr)
{
    if (addr & kavo_upper)
        return kavo_upper | (addr & (kavo_upper_words - 1));
    return addr;
}

// Shrink, y and x words of sprites 0-380.
static inline bool is_sprite_ctrl(uint32_t i)
{
    return i >= kavo_sprite_shrink && i < kavo_sprite_ctrl_end && (i & 0x1FFu) < kavo_sprites;
}

static inline int64_t timer_period(void)
{
    return ((int64_t)s_timer_reload + 1) * 2;
}

// Restart counted from the current cycle; an all-ones reload stops the timer.
static void timer_restart(void)
{
    if (s_timer_reload == k_timer_off_reload) {
        s_timer_deadline = INT64_MAX;
        return;
    }
    s_timer_deadline = pv_cycles + timer_period();
    exec_event_changed(s_timer_deadline);
}

static uint16_t line_counter(void)
{
    int64_t line = (pv_cycles - pv_frame_start) / kLineCycles;
    int64_t c = line + 0x100 <= 0x1FF ? line + 0x100 : line - 8;
    uint32_t shown = (uint32_t)((uint64_t)c & 0x1FFu);
    return (uint16_t)(shown << 7 | (kavo_anim_counter & 7u));
}

void kavo_reset(void)
{
    memset(kavo_vram, 0, sizeof kavo_vram);
    kavo_sprite_ctrl_gen++;
    kavo_fix_map_gen++;
    s_addr = 0;
    s_mod = 1;
    s_anim_speed = 0;
    s_anim_frames = 0;
    s_anim_disabled = 0;
    kavo_anim_counter = 0;
    s_timer_ctrl = 0;
    s_timer_reload = 0;
    s_timer_deadline = INT64_MAX;
}

uint16_t kavo_read(uint32_t addr)
{
    switch ((addr >> 1) & 3) {
    case 0:
    case 1:
        return kavo_vram[vram_index(s_addr)];
    case 2:
        return s_mod;
    default:
        return line_counter();
    }
}

void kavo_write(uint32_t addr, uint16_t value)
{
    switch ((addr >> 1) & 7) {
    case 0:
        s_addr = value;
        break;
    case 1: {
        uint32_t i = vram_index(s_addr);
        if (kavo_vram[i] != value) {
            if (is_sprite_ctrl(i))
                kavo_sprite_ctrl_gen++;
            else if (i >= kavo_fix_map && i < kavo_fix_map_end)
                kavo_fix_map_gen++;
        }
        kavo_vram[i] = value;
        s_addr = (uint16_t)((s_addr & kavo_upper) | ((uint32_t)(s_addr + s_mod) & (kavo_upper - 1)));
        break;
    }
    case 2:
        s_mod = value;
        break;
    case 3:
        s_anim_speed = (uint8_t)(value >> 8);
        s_timer_ctrl = (uint8_t)(value & 0xF0u);
        s_anim_disabled = (value >> 3) & 1u;
        break;
    case 4:
        s_timer_reload = (s_timer_reload & 0x0000FFFFu) | (uint32_t)value << 16;
        break;
    case 5:
        s_timer_reload = (s_timer_reload & 0xFFFF0000u) | value;
        if (s_timer_ctrl & kTimerRestartOnLoad)
            timer_restart();
        break;
    case 6:
        if (value & 1u)
            pv_irq_pending &= (uint8_t)~pv_irq_power_on;
        if (value & 2u)
            pv_irq_pending &= (uint8_t)~pv_irq_timer;
        if (value & 4u)
            pv_irq_pending &= (uint8_t)~pv_irq_vblank;
        exec_irq_changed();
        break;
    default:
        break;
    }
}

int64_t kavo_timer_deadline(void)
{
    return s_timer_deadline;
}

void kavo_timer_fire(void)
{
    int64_t expired = s_timer_deadline;
    // Nothing is armed: there is no expiry to serve and no deadline to
    // count a repeat from.
    if (expired == INT64_MAX)
        return;
    s_timer_deadline = INT64_MAX;
    if (s_timer_ctrl & kTimerIrq)
        pv_irq_pending |= pv_irq_timer;
    if ((s_timer_ctrl & kTimerRepeat) && s_timer_reload != k_timer_off_reload) {
        s_timer_deadline = expired + timer_period();
        exec_event_changed(s_timer_deadline);
    }
}

void kavo_vblank(void)
{
    pv_irq_pending |= pv_irq_vblank;
    if (!s_anim_disabled) {
        if (s_anim_frames != 0) {
            s_anim_frames--;
        } else {
            kavo_anim_counter++;
            s_anim_frames = s_anim_speed;
        }
    }
    if (s_timer_ctrl & kTimerRestartOnVblank)
        timer_restart();
}
