// Helpers of the translated routines: the data operations that the
// generated units call on their local register copies. The 68000's flag
// semantics come from the runtime header's shared set (m68k/m68k_ops.h),
// which the units call on their local flag copies. The translator writes
// this file beside the units it generates (recomp_ops.h); every helper is
// static inline, so each unit carries its own copies.
#pragma once

#include <cstdint>

#include "machine/pv_runtime.h"

// Whether the banked window no longer shows the bank of `tag`, which it
// showed when the routine began with `page` at its first byte: window code asks
// after a write that may have reached the bank register. The page map
// answers at once unless the access log has emptied it (page is then null).
static inline bool tr_bank_moved(const uint8_t *page, uint32_t tag)
{
    return (!page || pv_rmap[pv_window_first_page] != page) && pv_window_tag() != tag;
}

#define TR_MASK(w) ((w) == 1 ? 0xFFu : (w) == 2 ? 0xFFFFu : 0xFFFFFFFFu)

static inline uint32_t tr_sext8(uint32_t v) { return (uint32_t)(int32_t)(int8_t)(uint8_t)v; }
static inline uint32_t tr_sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(uint16_t)v; }

// Replaces the low byte/word of a data register, or all of it.
static inline uint32_t tr_merge(uint32_t reg, uint32_t v, int w)
{
    uint32_t m = TR_MASK(w);
    return (reg & ~m) | (v & m);
}
