// The shared 68000 semantics (m68k/m68k_ops.h): the condition table's
// columns agree with each other, the flag outputs may all name one sink,
// and the status register packs and unpacks its parts.
#include "m68k/m68k_ops.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Whether condition cc holds with the flags of mask bits (M68K_FLAG_*).
bool holds(unsigned cc, unsigned f)
{
    return m68k_cond_holds<unsigned>(cc, (f & M68K_FLAG_N) != 0, (f & M68K_FLAG_Z) != 0,
                                     (f & M68K_FLAG_V) != 0, (f & M68K_FLAG_C) != 0);
}

// A flag is among the flags a condition reads exactly when changing it
// alone changes the outcome for some setting of the others.
TEST(M68kOps, ConditionsReadTheFlagsTheTableNames)
{
    for (unsigned cc = 0; cc < 16; cc++) {
        unsigned matters = 0;
        for (unsigned f = 0; f < 32; f++)
            for (unsigned bit = 1; bit < 32; bit <<= 1)
                if (holds(cc, f) != holds(cc, f ^ bit))
                    matters |= bit;
        EXPECT_EQ(matters, m68k_cond_table[cc].reads) << m68k_cond_table[cc].name;
    }
}

TEST(M68kOps, ConditionNamesAndOutcomes)
{
    static const char *names[16] = {"t", "f", "hi", "ls", "cc", "cs", "ne", "eq",
                                    "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
    for (unsigned cc = 0; cc < 16; cc++)
        EXPECT_STREQ(m68k_cond_table[cc].name, names[cc]);
    // N = 1, V = 0: less than, not greater; Z = 1 with C = 0: lower or same.
    EXPECT_TRUE(holds(M68K_CC_LT, M68K_FLAG_N));
    EXPECT_FALSE(holds(M68K_CC_GT, M68K_FLAG_N));
    EXPECT_TRUE(holds(M68K_CC_LS, M68K_FLAG_Z));
    EXPECT_FALSE(holds(M68K_CC_HI, M68K_FLAG_Z));
    EXPECT_TRUE(holds(M68K_CC_GE, M68K_FLAG_N | M68K_FLAG_V));
    EXPECT_STREQ(m68k_cond_table[M68K_CC_GT].expr, "!z && n == v");
}

// Every flag output but an X that feeds the operation a sink: the results
// stay right, whatever order the outputs are written in.
TEST(M68kOps, OutputsMayShareOneSink)
{
    uint8_t sink = 0, x = 1;
    EXPECT_EQ((m68k_shift<M68K_SHIFT_ASL, 1>(0x81, 1, sink, sink, sink, sink, sink)), 0x02u);
    EXPECT_EQ((m68k_shift<M68K_SHIFT_ROXL, 1>(0x80, 1, x, sink, sink, sink, sink)), 0x01u);
    EXPECT_EQ(x, 1);   // the old X came in at the bottom, bit 7 went out to X
    EXPECT_EQ((m68k_addx<2>(0xFFFF, 0, x, sink, sink, sink, sink)), 0x0000u);
    EXPECT_EQ(x, 1);
    x = 0;
    EXPECT_EQ(m68k_abcd(0x45, 0x38, x, sink, sink, sink, sink), 0x83u);
    EXPECT_EQ(x, 0);
}

TEST(M68kOps, StatusRegisterPacksAndUnpacks)
{
    EXPECT_EQ(m68k_sr_pack(1, 1, 7, 1, 0, 1, 0, 1), 0xA715u);
    EXPECT_EQ(m68k_sr_pack(0, 1, 7, 0, 0, 0, 0, 0), 0x2700u);
    uint32_t x = 9, n = 9, z = 9, v = 9, c = 9;
    m68k_ccr_unpack(0xA715u, x, n, z, v, c);
    EXPECT_EQ(m68k_sr_pack(m68k_sr_t(0xA715u), m68k_sr_s(0xA715u), m68k_sr_imask(0xA715u), x, n, z,
                           v, c),
              0xA715u);
    EXPECT_EQ(x * 16 + n * 8 + z * 4 + v * 2 + c, 0x15u);
}

// The divisions leave the register alone on a zero divisor and on overflow.
TEST(M68kOps, DivisionsKeepTheRegisterWhenTheyCannotDivide)
{
    struct {
        bool sign;
        uint32_t reg, divisor, after;
        bool done;
        unsigned v;
    } cases[] = {
        {false, 100, 7, 0x2000E, true, 0},
        {false, 0x20000, 1, 0x20000, true, 1},
        {false, 1234, 0, 1234, false, 0},
        {true, (uint32_t)-100, 7, 0xFFFEFFF2u, true, 0},
        {true, 0x80000000u, 0xFFFF, 0, true, 0},
        {true, 0x7FFFFFFF, 1, 0x7FFFFFFF, true, 1},
        {true, 5, 0, 5, false, 0},
    };
    for (const auto &t : cases) {
        uint32_t reg = t.reg;
        uint8_t n = 0, z = 0, v = 0, c = 0;
        bool done = t.sign ? m68k_divs(reg, t.divisor, n, z, v, c) : m68k_divu(reg, t.divisor, n, z, v, c);
        EXPECT_EQ(done, t.done) << t.reg << "/" << t.divisor;
        EXPECT_EQ(reg, t.after) << t.reg << "/" << t.divisor;
        EXPECT_EQ(v, t.v) << t.reg << "/" << t.divisor;
    }
}

} // namespace
