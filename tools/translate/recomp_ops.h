// Helpers of the translated routines: flag and data operations that the
// generated units call on their local register and flag copies. The
// translator writes this file beside the units it generates (recomp_ops.h);
// every helper is static inline, so each unit carries its own copies.
#pragma once

#include <cstdint>

#include "machine/pv_runtime.h"

// The window tag of the bank the banked window shows now (the runtime's
// dispatcher).
uint32_t pv_window_tag(void);

// Whether the banked window no longer shows the bank of `tag`, which it
// showed when the routine began with `page` at 0x200000: window code asks
// after a write that may have reached the bank register. The page map
// answers at once unless the access log has emptied it (page is then null).
static inline bool tr_bank_moved(const uint8_t *page, uint32_t tag)
{
    return (!page || pv_rmap[0x20] != page) && pv_window_tag() != tag;
}

#define TR_MASK(w) ((w) == 1 ? 0xFFu : (w) == 2 ? 0xFFFFu : 0xFFFFFFFFu)
#define TR_MSB(w) ((w) == 1 ? 0x80u : (w) == 2 ? 0x8000u : 0x80000000u)

static inline uint32_t tr_sext8(uint32_t v) { return (uint32_t)(int32_t)(int8_t)(uint8_t)v; }
static inline uint32_t tr_sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(uint16_t)v; }

// Replaces the low byte/word of a data register, or all of it.
static inline uint32_t tr_merge(uint32_t reg, uint32_t v, int w)
{
    uint32_t m = TR_MASK(w);
    return (reg & ~m) | (v & m);
}

static inline void tr_nz(uint32_t r, int w, uint8_t &n, uint8_t &z)
{
    r &= TR_MASK(w);
    n = (r & TR_MSB(w)) != 0;
    z = r == 0;
}

static inline void tr_logic(uint32_t r, int w, uint8_t &n, uint8_t &z, uint8_t &v, uint8_t &c)
{
    tr_nz(r, w, n, z);
    v = 0;
    c = 0;
}

// Addition and subtraction with a carry or borrow in. The extended forms
// (ADDX, SUBX, NEGX) only ever clear Z; the plain ones set it.
// The flag outputs may all name one sink variable, so every result is
// computed before any output is written, and no output is read back.
static inline uint32_t tr_addsub(bool sub, uint32_t s, uint32_t d, uint32_t in, bool extended,
                                 int w, uint8_t &x, uint8_t &n, uint8_t &z, uint8_t &v, uint8_t &c)
{
    uint32_t m = TR_MASK(w);
    s &= m;
    d &= m;
    uint32_t r;
    uint8_t carry, over;
    if (sub) {
        r = (d - s - in) & m;
        carry = (uint64_t)s + in > d;
        over = (((s ^ d) & (r ^ d)) & TR_MSB(w)) != 0;
    } else {
        uint64_t full = (uint64_t)s + d + in;
        r = (uint32_t)full & m;
        carry = full > m;
        over = (((s ^ r) & (d ^ r)) & TR_MSB(w)) != 0;
    }
    if (!extended)
        z = r == 0;
    else if (r)
        z = 0;
    n = (r & TR_MSB(w)) != 0;
    v = over;
    c = carry;
    x = carry;
    return r;
}

static inline uint32_t tr_add(uint32_t s, uint32_t d, int w, uint8_t &x, uint8_t &n, uint8_t &z,
                              uint8_t &v, uint8_t &c)
{
    return tr_addsub(false, s, d, 0, false, w, x, n, z, v, c);
}

static inline uint32_t tr_sub(uint32_t s, uint32_t d, int w, uint8_t &x, uint8_t &n, uint8_t &z,
                              uint8_t &v, uint8_t &c)
{
    return tr_addsub(true, s, d, 0, false, w, x, n, z, v, c);
}

static inline void tr_cmp(uint32_t s, uint32_t d, int w, uint8_t &n, uint8_t &z, uint8_t &v,
                          uint8_t &c)
{
    uint8_t x = 0;
    tr_addsub(true, s, d, 0, false, w, x, n, z, v, c);
}

static inline uint32_t tr_addx(uint32_t s, uint32_t d, int w, uint8_t &x, uint8_t &n, uint8_t &z,
                               uint8_t &v, uint8_t &c)
{
    return tr_addsub(false, s, d, x, true, w, x, n, z, v, c);
}

static inline uint32_t tr_subx(uint32_t s, uint32_t d, int w, uint8_t &x, uint8_t &n, uint8_t &z,
                               uint8_t &v, uint8_t &c)
{
    return tr_addsub(true, s, d, x, true, w, x, n, z, v, c);
}

static inline uint8_t tr_abcd(uint8_t src, uint8_t dst, uint8_t &x, uint8_t &n, uint8_t &z,
                              uint8_t &v, uint8_t &c)
{
    int32_t lo = (src & 0x0F) + (dst & 0x0F) + x;
    int32_t adj = lo > 9 ? lo + 6 : lo;
    int32_t r = (src & 0xF0) + (dst & 0xF0) + adj;
    int carry = r > 0x99;
    c = x = (uint8_t)carry;
    if (carry)
        r -= 0xA0;
    v = ((~lo & r) & 0x80) != 0;
    n = (r & 0x80) != 0;
    if (r & 0xFF)
        z = 0;
    return (uint8_t)r;
}

static inline uint8_t tr_sbcd(uint8_t src, uint8_t dst, uint8_t &x, uint8_t &n, uint8_t &z,
                              uint8_t &v, uint8_t &c)
{
    int32_t lo = (dst & 0x0F) - (src & 0x0F) - x;
    int32_t adj = (uint32_t)lo > 9 ? lo - 6 : lo;
    int32_t r = (dst & 0xF0) - (src & 0xF0) + adj;
    int borrow = (uint32_t)r > 0x99;
    c = x = (uint8_t)borrow;
    if (borrow)
        r += 0xA0;
    uint32_t b = (uint32_t)r & 0xFF;
    v = ((~lo & b) & 0x80) != 0;
    n = (b & 0x80) != 0;
    if (b)
        z = 0;
    return (uint8_t)b;
}

// NBCD: returns 1 with the byte to write, 0 when nothing is written.
static inline int tr_nbcd(uint8_t dst, uint8_t *out, uint8_t &x, uint8_t &n, uint8_t &z,
                          uint8_t &v, uint8_t &c)
{
    uint32_t r = (0x9Au - dst - x) & 0xFF;
    if (r == 0x9A) {
        v = 0;
        c = 0;
        x = 0;
        n = 1;
        return 0;
    }
    uint32_t r2 = (r & 0x0F) == 0x0A ? ((r & 0xF0) + 0x10) & 0xFF : r;
    v = ((~r & r2) & 0x80) != 0;
    if (r2)
        z = 0;
    x = c = 1;
    n = (r2 & 0x80) != 0;
    *out = (uint8_t)r2;
    return 1;
}

// DIVU with a non-zero divisor.
static inline uint32_t tr_divu(uint32_t dreg, uint32_t divisor, uint8_t &n, uint8_t &z,
                               uint8_t &v, uint8_t &c)
{
    uint32_t q = dreg / divisor;
    uint32_t rem = dreg % divisor;
    if (q > 0xFFFF) {
        v = 1;
        return dreg;
    }
    z = q == 0;
    n = (q & 0x8000) != 0;
    v = 0;
    c = 0;
    return (rem << 16) | q;
}

// DIVS with a non-zero divisor (the 16-bit source, sign-extended).
static inline uint32_t tr_divs(uint32_t dreg, uint32_t divisor16, uint8_t &n, uint8_t &z,
                               uint8_t &v, uint8_t &c)
{
    int32_t src = (int16_t)(uint16_t)divisor16;
    if (dreg == 0x80000000u && src == -1) {
        n = 0;
        z = 1;
        v = 0;
        c = 0;
        return 0;
    }
    int32_t dd = (int32_t)dreg;
    int32_t q = dd / src;
    int32_t rem = dd % src;
    if (q < -32768 || q > 32767) {
        v = 1;
        return dreg;
    }
    z = q == 0;
    n = (q & 0x8000) != 0;
    v = 0;
    c = 0;
    return ((uint32_t)rem & 0xFFFF) << 16 | ((uint32_t)q & 0xFFFF);
}

// Shifts and rotates of a w-byte operand by n (0-63).
static inline uint32_t tr_shift(int kind, uint32_t val, unsigned n, int w, uint8_t &x, uint8_t &nf,
                                uint8_t &z, uint8_t &v, uint8_t &c)
{
    const unsigned bits = (unsigned)w * 8;
    const uint32_t m = TR_MASK(w);
    const uint32_t msb = TR_MSB(w);
    uint32_t d = val & m;
    uint32_t r = d;
    switch (kind) {
    case 0: // ASL
    case 2: // LSL
        if (n == 0) {
            c = 0;
            v = 0;
        } else {
            if (n < bits) {
                c = (d >> (bits - n)) & 1;
                r = (uint32_t)((uint64_t)d << n) & m;
            } else {
                c = n == bits ? d & 1 : 0;
                r = 0;
            }
            x = c;
            if (kind == 0) {
                // V: the sign changes at any point of the shift.
                if (n >= bits) {
                    v = d != 0;
                } else {
                    uint32_t hi = m & ~(uint32_t)((1ull << (bits - n - 1)) - 1);
                    uint32_t top = d & hi;
                    v = top != 0 && top != hi;
                }
            } else {
                v = 0;
            }
        }
        break;
    case 1: // ASR
    case 3: // LSR
        if (n == 0) {
            c = 0;
        } else {
            bool neg = kind == 1 && (d & msb);
            if (n < bits) {
                c = (d >> (n - 1)) & 1;
                r = d >> n;
                if (neg)
                    r |= m & ~(m >> n);
            } else if (kind == 1) {
                c = neg;
                r = neg ? m : 0;
            } else {
                c = n == bits ? (d >> (bits - 1)) & 1 : 0;
                r = 0;
            }
            x = c;
        }
        v = 0;
        break;
    case 4: // ROXL
    case 5: // ROXR
        if (n == 0) {
            c = x;
        } else {
            unsigned k = n % (bits + 1);
            if (k == 0) {
                c = x;
            } else {
                // Rotate the (bits+1)-bit value X:operand.
                uint64_t full = ((uint64_t)x << bits) | d;
                uint64_t fm = (1ull << (bits + 1)) - 1;
                uint64_t rot;
                if (kind == 4)
                    rot = ((full << k) | (full >> (bits + 1 - k))) & fm;
                else
                    rot = ((full >> k) | (full << (bits + 1 - k))) & fm;
                r = (uint32_t)(rot & m);
                x = (uint8_t)((rot >> bits) & 1);
                c = x;
            }
        }
        v = 0;
        break;
    case 6: // ROL
    case 7: // ROR
        if (n == 0) {
            c = 0;
        } else {
            unsigned k = n % bits;
            if (k)
                r = kind == 6 ? ((d << k) | (d >> (bits - k))) & m
                              : ((d >> k) | (d << (bits - k))) & m;
            c = kind == 6 ? r & 1 : (r & msb) != 0;
        }
        v = 0;
        break;
    }
    nf = (r & msb) != 0;
    z = r == 0;
    return r;
}

static inline uint16_t tr_sr(uint8_t t, uint8_t s, uint8_t imask, uint8_t x, uint8_t n, uint8_t z,
                             uint8_t v, uint8_t c)
{
    return (uint16_t)((unsigned)t << 15 | (unsigned)s << 13 | (unsigned)imask << 8 |
                      (unsigned)x << 4 | (unsigned)n << 3 | (unsigned)z << 2 | (unsigned)v << 1 |
                      (unsigned)c);
}
