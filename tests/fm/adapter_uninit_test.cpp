// The adapter before ym2610_init: reads answer 0, output is silence, writes
// are dropped. Its own program, so no other test has created the chip.
#include <gtest/gtest.h>

#include "machine/ym2610.h"

TEST(Ym2610AdapterUninit, SilentAndZeroBeforeInit)
{
    ym2610_write(0, 0x07);
    ym2610_write(1, 0x00);
    ym2610_reset();
    for (int port = 0; port < 4; port++)
        EXPECT_EQ(ym2610_read(port), 0);
    stereo_sample s[64];
    for (stereo_sample &x : s)
        x = stereo_sample{123, -456};
    ym2610_generate(s, 64);
    for (const stereo_sample &x : s) {
        EXPECT_EQ(x.left, 0);
        EXPECT_EQ(x.right, 0);
    }
}
