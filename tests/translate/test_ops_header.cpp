// The helper header of the generated units (tools/translate/recomp_ops.h),
// compiled here on its own: it comes first, before anything that could
// supply what it leaves out, and it brings the 68000's operations that
// the units call, which give the 68000's results.
#include "translate/recomp_ops.h"

#include <gtest/gtest.h>

namespace {

struct flags {
    uint8_t x = 9, n = 9, z = 9, v = 9, c = 9;
};

TEST(OpsHeader, StandsAloneAndComputes)
{
    flags f;
    EXPECT_EQ(m68k_add<1>(1, 0xFF, f.x, f.n, f.z, f.v, f.c), 0u);   // byte carry out
    EXPECT_EQ((f.x << 4) | (f.n << 3) | (f.z << 2) | (f.v << 1) | f.c, 0x15);
    EXPECT_EQ(m68k_sub<2>(1, 0x8000, f.x, f.n, f.z, f.v, f.c), 0x7FFFu);   // word overflow
    EXPECT_EQ((f.x << 4) | (f.n << 3) | (f.z << 2) | (f.v << 1) | f.c, 0x02);
    EXPECT_EQ(tr_merge(0x12345678, 0xAB, 1), 0x123456ABu);
    EXPECT_EQ(tr_merge(0x12345678, 0xABCD, 2), 0x1234ABCDu);
    EXPECT_EQ(tr_sext8(0x80), 0xFFFFFF80u);
    EXPECT_EQ(tr_sext16(0x7FFF), 0x7FFFu);
    EXPECT_EQ(m68k_sr_pack(1, 1, 7, 1, 0, 1, 0, 1), 0xA715u);
}

} // namespace
