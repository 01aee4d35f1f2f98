// The code ranges that the dispatcher indexes and that missed entries are
// recorded for: one slot per even address of the fixed program ROM, the
// banked window and the system ROM. The dispatch tables and the miss bitmap
// share this numbering (fixed, then bank, then system ROM).
#pragma once

#include <cstdint>

#include "machine/pv_map.h"

enum : uint32_t {
    k_slots_fixed = pv_fixed_end / 2,
    k_slots_bank = (pv_window_end - pv_window_base) / 2,
    k_slots_bios = (pv_bios_end - pv_bios_base) / 2,
    k_slots_total = k_slots_fixed + k_slots_bank + k_slots_bios,
};

// The exception vectors at 0x000000-0x00007F may show the system ROM's bytes
// or the program ROM's, whichever the vector-page switch selects: code there
// always runs in the interpreter and is never recorded as missed.
static inline bool slot_in_vector_area(uint32_t m)
{
    return m < pv_vector_area_end;
}

static inline bool slot_in_window(uint32_t m)
{
    return m >= pv_window_base && m < pv_window_end;
}

// Slot of the even 24-bit address m over all three ranges, or -1 when m
// lies outside them.
static inline int64_t slot_of(uint32_t m)
{
    if (slot_in_vector_area(m))
        return -1;
    if (m < pv_fixed_end)
        return m >> 1;
    if (slot_in_window(m))
        return k_slots_fixed + ((m - pv_window_base) >> 1);
    if (m >= pv_bios_base && m < pv_bios_mirror_end)
        return k_slots_fixed + k_slots_bank + (((m - pv_bios_base) % (pv_bios_end - pv_bios_base)) >> 1);
    return -1;
}
