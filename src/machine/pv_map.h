// The console's memory map as the 68000 sees it, the program-ROM banking
// and the interrupt requests: the one place these facts are spelled out.
// The bus, the execution core and the translator all read them from here.
#pragma once

#include <cstdint>

// The program ROM's first megabyte, always at 0x000000.
constexpr uint32_t pv_fixed_end = 0x100000;

// The banked window, 0x200000-0x2FFFFF: one megabyte of the program ROM
// beyond the fixed area, chosen by the bank register.
constexpr uint32_t pv_window_base = 0x200000;
constexpr uint32_t pv_window_end = 0x300000;
constexpr uint32_t pv_window_first_page = pv_window_base >> 16;   // 64 KB pages
constexpr uint32_t pv_window_pages = (pv_window_end - pv_window_base) >> 16;

// The bank register, at the window's last 16 bytes; only a program ROM
// larger than the fixed area has one.
constexpr uint32_t pv_bank_reg_first = 0x2FFFF0;
constexpr uint32_t pv_bank_reg_last = 0x2FFFFF;

// The system ROM, 0xC00000-0xC1FFFF, repeated up to 0xCFFFFF.
constexpr uint32_t pv_bios_base = 0xC00000;
constexpr uint32_t pv_bios_end = 0xC20000;
constexpr uint32_t pv_bios_mirror_end = 0xD00000;

// The vector area: exception vectors 0-31, which the vector-page switch
// takes from the system ROM or the program ROM.
constexpr uint32_t pv_vector_area_end = 0x80;

// The bank a value written to the bank register selects: its low three bits
// count megabytes beyond the fixed area.
static inline uint32_t pv_bank_of(uint32_t value)
{
    return (value << 20) & 0x700000;
}

static inline bool pv_has_bank_register(uint64_t prom_size)
{
    return prom_size > pv_fixed_end;
}

// The program-ROM offset that the banked window shows at window offset
// `off` while `bank` is selected. Banks count from the end of the fixed
// area and wrap over the rest of the ROM; a ROM without the bank register
// repeats itself through the window.
static inline uint64_t pv_window_rom_offset(uint64_t prom_size, uint32_t bank, uint32_t off)
{
    if (pv_has_bank_register(prom_size))
        return pv_fixed_end + (uint64_t)(uint32_t)(bank + off) % (prom_size - pv_fixed_end);
    return off % prom_size;
}

// The window tag: the program-ROM offset of the window's first byte in
// 64 KB units. Translated window code is keyed by it.
static inline uint32_t pv_window_tag_of(uint64_t window_offset)
{
    return (uint32_t)(window_offset >> 16);
}

// The interrupt requests pending (pv_irq_pending), by bit: the vertical
// blank (level 1), the raster timer (level 2) and the request set at
// power-on (level 3).
constexpr uint8_t pv_irq_vblank = 1;
constexpr uint8_t pv_irq_timer = 2;
constexpr uint8_t pv_irq_power_on = 4;

// The interrupt level the 68000 is offered: that of the highest request.
static inline unsigned pv_irq_level(uint8_t pending)
{
    if (pending & pv_irq_power_on)
        return 3;
    if (pending & pv_irq_timer)
        return 2;
    return (pending & pv_irq_vblank) ? 1 : 0;
}
