// The code ranges that the dispatcher indexes and that missed entries are
// recorded for: one slot per even address of the fixed program ROM, the
// banked window and the system ROM. The dispatch tables and the miss bitmap
// share this numbering (fixed, then bank, then system ROM).
#pragma once

#include <cstdint>

enum : uint32_t {
    k_slots_fixed = 0x80000,
    k_slots_bank = 0x80000,
    k_slots_bios = 0x10000,
    k_slots_total = k_slots_fixed + k_slots_bank + k_slots_bios,
};

// The exception vectors at 0x000000-0x00007F may show the system ROM's bytes
// or the program ROM's, whichever the vector-page switch selects: code there
// always runs in the interpreter and is never recorded as missed.
static inline bool slot_in_vector_area(uint32_t m)
{
    return m < 0x80;
}

static inline bool slot_in_window(uint32_t m)
{
    return m >= 0x200000 && m < 0x300000;
}

// Slot of the even 24-bit address m over all three ranges, or -1 when m
// lies outside them.
static inline int64_t slot_of(uint32_t m)
{
    if (slot_in_vector_area(m))
        return -1;
    if (m < 0x100000)
        return m >> 1;
    if (slot_in_window(m))
        return k_slots_fixed + ((m - 0x200000) >> 1);
    if (m >= 0xC00000 && m < 0xD00000)
        return k_slots_fixed + k_slots_bank + ((m >> 1) & 0xFFFF);
    return -1;
}

// The window tag: the program-ROM offset that the banked window shows, in
// 64 KB units (0 when the program ROM is too small to have banks). Window
// entries of the routine table and window misses carry the tag of their
// bank in bits 24-31; translated window code tests it after its writes.
uint32_t pv_window_tag(void);
