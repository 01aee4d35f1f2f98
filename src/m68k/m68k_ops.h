// The 68000's operation semantics, in one place: the conditions, the status
// register's packing, and the data operations whose flag results are more
// than "N and Z of the result" (add and subtract with their extended forms,
// the packed-BCD operations, the divisions, the shifts and rotates).
//
// Shared by the interpreter (m68k.cpp), the runtime header of the
// translated code (machine/pv_runtime.h) and, through it, every generated
// unit; so the results, including the flags the 68000 leaves undefined, are
// the same wherever an instruction runs.
//
// The routines are templates on the flag type (the interpreter keeps 32-bit
// flags, the translated code bytes) and, where it matters for speed, on the
// operand size SZ (1, 2 or 4 bytes). Flag outputs are references; every
// result is computed before the first output is written and no output is
// read back, so several outputs may name one variable (a sink for flags that
// nobody reads).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------- flags

// The condition-code flags as bits of a mask (flags read or written).
enum {
    M68K_FLAG_X = 1,
    M68K_FLAG_N = 2,
    M68K_FLAG_Z = 4,
    M68K_FLAG_V = 8,
    M68K_FLAG_C = 16,
    M68K_FLAG_NZVC = 30,
    M68K_FLAG_ALL = 31
};

// ---------------------------------------------------------------- conditions

// The 16 conditions of Bcc, DBcc and Scc: X(id, name, flags read, C
// expression over the flags n, z, v and c).
#define M68K_CONDITIONS(X)                                                     \
    X(T, "t", 0, 1)                                                            \
    X(F, "f", 0, 0)                                                            \
    X(HI, "hi", M68K_FLAG_C | M68K_FLAG_Z, !c && !z)                           \
    X(LS, "ls", M68K_FLAG_C | M68K_FLAG_Z, c || z)                             \
    X(CC, "cc", M68K_FLAG_C, !c)                                               \
    X(CS, "cs", M68K_FLAG_C, c)                                                \
    X(NE, "ne", M68K_FLAG_Z, !z)                                               \
    X(EQ, "eq", M68K_FLAG_Z, z)                                                \
    X(VC, "vc", M68K_FLAG_V, !v)                                               \
    X(VS, "vs", M68K_FLAG_V, v)                                                \
    X(PL, "pl", M68K_FLAG_N, !n)                                               \
    X(MI, "mi", M68K_FLAG_N, n)                                                \
    X(GE, "ge", M68K_FLAG_N | M68K_FLAG_V, n == v)                             \
    X(LT, "lt", M68K_FLAG_N | M68K_FLAG_V, n != v)                             \
    X(GT, "gt", M68K_FLAG_N | M68K_FLAG_V | M68K_FLAG_Z, !z && n == v)         \
    X(LE, "le", M68K_FLAG_N | M68K_FLAG_V | M68K_FLAG_Z, z || n != v)

#define M68K_CC_ENUM_(id, name, reads, expr) M68K_CC_##id,
enum m68k_cc : uint8_t { M68K_CONDITIONS(M68K_CC_ENUM_) };
#undef M68K_CC_ENUM_

struct m68k_cond_info {
    const char *name;  // as in the mnemonics ("hi", "eq")
    unsigned reads;    // M68K_FLAG_* the condition tests
    const char *expr;  // C expression over the flags n, z, v, c
};

#define M68K_CC_INFO_(id, name, reads, expr) {name, reads, #expr},
inline constexpr m68k_cond_info m68k_cond_table[16] = {M68K_CONDITIONS(M68K_CC_INFO_)};
#undef M68K_CC_INFO_

// Whether condition cc (0-15) holds. Always inlined, with the flags as
// references, so that a caller's test loads only the flags it reads.
template <class F>
[[gnu::always_inline]] inline bool m68k_cond_holds(unsigned cc, const F &n, const F &z, const F &v,
                                                   const F &c)
{
    switch (cc & 15) {
#define M68K_CC_CASE_(id, name, reads, expr)                                   \
    case M68K_CC_##id:                                                         \
        return expr;
        M68K_CONDITIONS(M68K_CC_CASE_)
#undef M68K_CC_CASE_
    }
    return false;
}

// ---------------------------------------------------------------- status register

// T, S, the interrupt mask and X N Z V C in their places; the values are
// used as they are (each flag 0 or 1, the mask 0-7).
inline uint16_t m68k_sr_pack(unsigned t, unsigned s, unsigned imask, unsigned x, unsigned n,
                             unsigned z, unsigned v, unsigned c)
{
    return (uint16_t)(t << 15 | s << 13 | imask << 8 | x << 4 | n << 3 | z << 2 | v << 1 | c);
}

// The parts of a status-register value.
inline unsigned m68k_sr_t(uint32_t sr) { return (sr >> 15) & 1; }
inline unsigned m68k_sr_s(uint32_t sr) { return (sr >> 13) & 1; }
inline unsigned m68k_sr_imask(uint32_t sr) { return (sr >> 8) & 7; }

// The flags of a status-register (or condition-code) value.
template <class F> inline void m68k_ccr_unpack(uint32_t sr, F &x, F &n, F &z, F &v, F &c)
{
    x = (F)((sr >> 4) & 1);
    n = (F)((sr >> 3) & 1);
    z = (F)((sr >> 2) & 1);
    v = (F)((sr >> 1) & 1);
    c = (F)(sr & 1);
}

// ---------------------------------------------------------------- sizes

template <int SZ> constexpr uint32_t m68k_mask() { return SZ == 1 ? 0xFFu : SZ == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
template <int SZ> constexpr unsigned m68k_bits() { return (unsigned)SZ * 8; }
template <int SZ> constexpr uint32_t m68k_msb(uint32_t v) { return (v >> (m68k_bits<SZ>() - 1)) & 1; }

// N and Z of a result; with V and C cleared, the flags of the logic
// operations, moves, tests and multiplications.
template <int SZ, class F> inline void m68k_logic(uint32_t r, F &n, F &z, F &v, F &c)
{
    const F nv = (F)m68k_msb<SZ>(r), zv = (F)((r & m68k_mask<SZ>()) == 0);
    n = nv;
    z = zv;
    v = 0;
    c = 0;
}

// ---------------------------------------------------------------- add and subtract

// A sum or difference at SZ bytes with its carry (borrow) and overflow.
struct m68k_sum {
    uint32_t r;
    uint32_t c, v;
};

// d + s + in.
template <int SZ> inline m68k_sum m68k_add_carry(uint32_t s, uint32_t d, uint32_t in)
{
    const uint32_t m = m68k_mask<SZ>();
    s &= m;
    d &= m;
    if constexpr (SZ == 4) {
        // The sum wrapped when it came out below s (or equal to it with a
        // carry in: d was 0xFFFFFFFF).
        const uint32_t r = s + d + in;
        return {r, r < s || (in && r == s) ? 1u : 0u, m68k_msb<SZ>((s ^ r) & (d ^ r))};
    } else {
        const uint32_t full = s + d + in;
        const uint32_t r = full & m;
        return {r, (full >> m68k_bits<SZ>()) & 1, m68k_msb<SZ>((s ^ r) & (d ^ r))};
    }
}

// d - s - in.
template <int SZ> inline m68k_sum m68k_sub_borrow(uint32_t s, uint32_t d, uint32_t in)
{
    const uint32_t m = m68k_mask<SZ>();
    s &= m;
    d &= m;
    const uint32_t r = (d - s - in) & m;
    return {r, (uint64_t)s + in > d ? 1u : 0u, m68k_msb<SZ>((s ^ d) & (r ^ d))};
}

// The flags of ADD and SUB from their sum; X follows C.
template <int SZ, class F> inline uint32_t m68k_sum_result(const m68k_sum &a, F &x, F &n, F &z, F &v, F &c)
{
    n = (F)m68k_msb<SZ>(a.r);
    z = (F)(a.r == 0);
    v = (F)a.v;
    c = (F)a.c;
    x = (F)a.c;
    return a.r;
}

// ADD, ADDI, ADDQ: d + s.
template <int SZ, class F> inline uint32_t m68k_add(uint32_t s, uint32_t d, F &x, F &n, F &z, F &v, F &c)
{
    return m68k_sum_result<SZ>(m68k_add_carry<SZ>(s, d, 0), x, n, z, v, c);
}

// SUB, SUBI, SUBQ, NEG (d = 0): d - s.
template <int SZ, class F> inline uint32_t m68k_sub(uint32_t s, uint32_t d, F &x, F &n, F &z, F &v, F &c)
{
    return m68k_sum_result<SZ>(m68k_sub_borrow<SZ>(s, d, 0), x, n, z, v, c);
}

// CMP, CMPI, CMPA, CMPM: the flags of d - s, X kept.
template <int SZ, class F> inline void m68k_cmp(uint32_t s, uint32_t d, F &n, F &z, F &v, F &c)
{
    const m68k_sum a = m68k_sub_borrow<SZ>(s, d, 0);
    n = (F)m68k_msb<SZ>(a.r);
    z = (F)(a.r == 0);
    v = (F)a.v;
    c = (F)a.c;
}

// The flags of ADDX, SUBX and NEGX from their sum: Z is only ever cleared,
// so that a chain over a multi-precision number leaves it set only when
// every part is zero.
template <int SZ, class F> inline uint32_t m68k_x_result(const m68k_sum &a, F &x, F &n, F &z, F &v, F &c)
{
    n = (F)m68k_msb<SZ>(a.r);
    if (a.r)
        z = 0;
    v = (F)a.v;
    c = (F)a.c;
    x = (F)a.c;
    return a.r;
}

// ADDX: d + s + X.
template <int SZ, class F> inline uint32_t m68k_addx(uint32_t s, uint32_t d, F &x, F &n, F &z, F &v, F &c)
{
    return m68k_x_result<SZ>(m68k_add_carry<SZ>(s, d, x), x, n, z, v, c);
}

// SUBX, NEGX (d = 0): d - s - X.
template <int SZ, class F> inline uint32_t m68k_subx(uint32_t s, uint32_t d, F &x, F &n, F &z, F &v, F &c)
{
    return m68k_x_result<SZ>(m68k_sub_borrow<SZ>(s, d, x), x, n, z, v, c);
}

// ---------------------------------------------------------------- packed BCD

// ABCD: dst + src + X. V compares bit 7 before and after the decimal
// correction; Z is only ever cleared.
template <class F> inline uint32_t m68k_abcd(uint32_t src, uint32_t dst, F &x, F &n, F &z, F &v, F &c)
{
    const int32_t lo = (int32_t)(src & 0x0F) + (int32_t)(dst & 0x0F) + (int32_t)x;
    const int32_t adj = lo > 9 ? lo + 6 : lo;
    int32_t r = (int32_t)(src & 0xF0) + (int32_t)(dst & 0xF0) + adj;
    const F carry = (F)(r > 0x99);
    if (carry)
        r -= 0xA0;
    const uint32_t b = (uint32_t)r & 0xFF;
    c = carry;
    x = carry;
    v = (F)((((uint32_t)~lo & (uint32_t)r) >> 7) & 1);
    n = (F)(((uint32_t)r >> 7) & 1);
    if (b)
        z = 0;
    return b;
}

// SBCD: dst - src - X; flags as for ABCD. The digit and byte borrows are
// found by comparing as unsigned, which catches both a result above 9
// (0x99) and a negative one.
template <class F> inline uint32_t m68k_sbcd(uint32_t src, uint32_t dst, F &x, F &n, F &z, F &v, F &c)
{
    const int32_t lo = (int32_t)(dst & 0x0F) - (int32_t)(src & 0x0F) - (int32_t)x;
    const int32_t adj = (uint32_t)lo > 9u ? lo - 6 : lo;
    int32_t r = (int32_t)(dst & 0xF0) - (int32_t)(src & 0xF0) + adj;
    const F borrow = (F)((uint32_t)r > 0x99u);
    if (borrow)
        r += 0xA0;
    const uint32_t b = (uint32_t)r & 0xFF;
    c = borrow;
    x = borrow;
    v = (F)((((uint32_t)~lo & b) >> 7) & 1);
    n = (F)((b >> 7) & 1);
    if (b)
        z = 0;
    return b;
}

// NBCD: 0 - dst - X. Returns false when nothing is written (the result
// would be 0x9A: only the flags change), else true with the byte in out.
template <class F> inline bool m68k_nbcd(uint32_t dst, uint32_t &out, F &x, F &n, F &z, F &v, F &c)
{
    const uint32_t r = (0x9Au - (dst & 0xFF) - (uint32_t)x) & 0xFF;
    if (r == 0x9A) {
        v = 0;
        c = 0;
        x = 0;
        n = 1;
        return false;
    }
    const uint32_t r2 = (r & 0x0F) == 0x0A ? ((r & 0xF0) + 0x10) & 0xFF : r;
    v = (F)(((~r & r2) >> 7) & 1);
    if (r2)
        z = 0;
    x = 1;
    c = 1;
    n = (F)((r2 >> 7) & 1);
    out = r2;
    return true;
}

// ---------------------------------------------------------------- divide

// DIVU: the 32-bit register by a 16-bit divisor, remainder in the high
// word and quotient in the low word. False for a zero divisor (nothing
// changed; the caller raises the zero-divide exception). On overflow only
// V is set and the register is kept.
template <class F> inline bool m68k_divu(uint32_t &dreg, uint32_t divisor, F &n, F &z, F &v, F &c)
{
    divisor &= 0xFFFF;
    if (!divisor)
        return false;
    const uint32_t q = dreg / divisor, rem = dreg % divisor;
    if (q > 0xFFFF) {
        v = 1;
        return true;
    }
    dreg = rem << 16 | q;
    z = (F)(q == 0);
    n = (F)((q >> 15) & 1);
    v = 0;
    c = 0;
    return true;
}

// DIVS: as DIVU with a signed dividend and the divisor sign-extended.
template <class F> inline bool m68k_divs(uint32_t &dreg, uint32_t divisor, F &n, F &z, F &v, F &c)
{
    const int32_t src = (int16_t)(uint16_t)divisor;
    if (!src)
        return false;
    if (dreg == 0x80000000u && src == -1) {
        dreg = 0;
        n = 0;
        z = 1;
        v = 0;
        c = 0;
        return true;
    }
    const int32_t q = (int32_t)dreg / src, rem = (int32_t)dreg % src;
    if (q < -32768 || q > 32767) {
        v = 1;
        return true;
    }
    dreg = ((uint32_t)rem & 0xFFFF) << 16 | ((uint32_t)q & 0xFFFF);
    z = (F)(q == 0);
    n = (F)(((uint32_t)q >> 15) & 1);
    v = 0;
    c = 0;
    return true;
}

// ---------------------------------------------------------------- shifts and rotates

// The shift and rotate kinds, in the order of the operations ASL ASR LSL
// LSR ROXL ROXR ROL ROR (m68k_op M68K_OP_ASL + kind).
enum {
    M68K_SHIFT_ASL, M68K_SHIFT_ASR, M68K_SHIFT_LSL, M68K_SHIFT_LSR,
    M68K_SHIFT_ROXL, M68K_SHIFT_ROXR, M68K_SHIFT_ROL, M68K_SHIFT_ROR
};

// A shift or rotate of kind K (M68K_SHIFT_*) of an SZ-byte value by n
// (0-63). A count of 0 clears C (ROXL/ROXR: C = X) and V and keeps X.
// Shifts: C and X are the last bit shifted out; ASL sets V when the sign
// changed at any step. Rotates: ROL/ROR set C to the last bit rotated and
// keep X; ROXL/ROXR rotate X along above the operand, C = the new X.
template <int K, int SZ, class F>
inline uint32_t m68k_shift(uint32_t d, unsigned n, F &x, F &nf, F &z, F &v, F &c)
{
    constexpr unsigned w = m68k_bits<SZ>();
    constexpr uint32_t m = m68k_mask<SZ>();
    constexpr bool left = (K & 1) == 0;
    d &= m;
    uint32_t r = d, cv = 0, vv = 0, xv = (uint32_t)x;
    if (n == 0) {
        cv = K == M68K_SHIFT_ROXL || K == M68K_SHIFT_ROXR ? xv : 0;
    } else if constexpr (K == M68K_SHIFT_ASL || K == M68K_SHIFT_LSL) {
        cv = n > w ? 0 : (d >> (w - n)) & 1;
        r = n >= w ? 0 : (d << n) & m;
        if (K == M68K_SHIFT_ASL) {
            // The top n+1 bits must all be equal for the sign to stay.
            if (n >= w) {
                vv = d != 0;
            } else {
                const uint32_t top = d >> (w - 1 - n);
                const uint32_t all = (uint32_t)((1ull << (n + 1)) - 1);
                vv = top != 0 && top != all;
            }
        }
        xv = cv;
    } else if constexpr (K == M68K_SHIFT_LSR) {
        cv = n > w ? 0 : (d >> (n - 1)) & 1;
        r = n >= w ? 0 : d >> n;
        xv = cv;
    } else if constexpr (K == M68K_SHIFT_ASR) {
        const uint32_t sign = m68k_msb<SZ>(d);
        if (n >= w) {
            r = sign ? m : 0;
            cv = sign;
        } else {
            cv = (d >> (n - 1)) & 1;
            r = d >> n;
            if (sign)
                r |= (m << (w - n)) & m;
        }
        xv = cv;
    } else if constexpr (K == M68K_SHIFT_ROL || K == M68K_SHIFT_ROR) {
        const unsigned k = n & (w - 1);
        if (k)
            r = left ? ((d << k) | (d >> (w - k))) & m : ((d >> k) | (d << (w - k))) & m;
        cv = left ? (r & 1) : m68k_msb<SZ>(r);
    } else {
        const unsigned k = n % (w + 1);
        uint64_t val = (uint64_t)d | (uint64_t)xv << w;   // X above the operand
        const uint64_t full = ((uint64_t)1 << (w + 1)) - 1;
        if (k) {
            if (left)
                val = ((val << k) | (val >> (w + 1 - k))) & full;
            else
                val = ((val >> k) | (val << (w + 1 - k))) & full;
        }
        r = (uint32_t)val & m;
        xv = (uint32_t)(val >> w) & 1;
        cv = xv;
    }
    x = (F)xv;
    nf = (F)m68k_msb<SZ>(r);
    z = (F)(r == 0);
    v = (F)vv;
    c = (F)cv;
    return r;
}
