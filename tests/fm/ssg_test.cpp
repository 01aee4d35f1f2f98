// SSG section: tone periods, noise, mixer, fixed volumes and envelopes.
#include <gtest/gtest.h>

#include "fm_test_util.h"

namespace {

void ssg(fm::ym2610 &chip, uint8_t r, uint8_t v) { reg(chip, 0, r, v); }

TEST(Ssg, TonePeriodGivesFrequency)
{
    const uint32_t periods[] = {95, 190, 284, 1000, 4095};
    for (int c = 0; c < 3; c++) {
        for (uint32_t tp : periods) {
            test_rom rom;
            fm::ym2610 chip(rom, 0x36);
            ssg(chip, (uint8_t)(2 * c), (uint8_t)tp);
            ssg(chip, (uint8_t)(2 * c + 1), (uint8_t)(tp >> 8));
            ssg(chip, 0x07, (uint8_t)(0x3F & ~(1u << c)));
            ssg(chip, (uint8_t)(0x08 + c), 0x0F);
            std::vector<fm::output> o = render(chip, 55556);
            double want = 125000.0 / tp;
            EXPECT_NEAR(measure_freq(channel(o, 2)) / want, 1.0, 0.001) << "ch " << c << " tp " << tp;
            // the SSG belongs to output 2 only, unipolar: 0 .. level
            EXPECT_TRUE(channel(o, 0) == std::vector<double>(o.size(), 0.0));
            double lo = 1e9, hi = -1e9;
            for (double v : channel(o, 2)) {
                lo = std::fmin(lo, v);
                hi = std::fmax(hi, v);
            }
            EXPECT_EQ(lo, 0.0);
            EXPECT_NEAR(hi, 10922, 2);
        }
    }
}

TEST(Ssg, FixedVolumesAndMixer)
{
    struct vol_case {
        uint8_t vol;
        double level;
    };
    // about 1.5 dB a half step (3 dB a volume step), full level a third of
    // the 16-bit range
    const vol_case cases[] = {{15, 10922}, {12, 4004}, {8, 1063}, {0, 0}};
    for (const vol_case &vc : cases) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        ssg(chip, 0x07, 0x3F); // tone and noise off: the gate stays open
        ssg(chip, 0x09, vc.vol);
        std::vector<fm::output> o = render(chip, 100);
        EXPECT_NEAR(o[50].data[2], vc.level, vc.level * 0.06) << "vol " << (int)vc.vol;
    }
    test_rom rom;
    fm::ym2610 chip(rom, 0x36);
    ssg(chip, 0x07, 0x3F);
    for (uint8_t c = 0; c < 3; c++)
        ssg(chip, (uint8_t)(0x08 + c), 0x0F);
    EXPECT_NEAR(render(chip, 10)[5].data[2], 32766, 3);
}

TEST(Ssg, NoiseRateFollowsItsPeriod)
{
    double rate[2];
    const uint8_t np[2] = {8, 31};
    for (int k = 0; k < 2; k++) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        ssg(chip, 0x06, np[k]);
        ssg(chip, 0x07, 0x37); // noise on channel A only
        ssg(chip, 0x08, 0x0F);
        std::vector<double> x = channel(render(chip, 55556), 2);
        int changes = 0;
        double ones = 0;
        for (size_t i = 1; i < x.size(); i++) {
            if ((x[i] > 5461) != (x[i - 1] > 5461))
                changes++;
            ones += x[i] / 10922;
        }
        rate[k] = changes;
        // a random bit: about as often on as off
        EXPECT_NEAR(ones / (double)x.size(), 0.5, 0.05);
        // the generator steps at 125 kHz / period; the bit changes on about
        // half of the steps
        EXPECT_NEAR(changes / (62500.0 / np[k]), 1.0, 0.2) << "np " << (int)np[k];
    }
    EXPECT_GT(rate[0], rate[1] * 3);
}

TEST(Ssg, EnvelopeShapes)
{
    struct env_case {
        uint8_t shape;
        int first_rising;     // 1 = the first cycle rises
        int end_level;        // after the first cycle: 0 low, 1 high, -1 keeps moving
    };
    const env_case cases[] = {
        {0x00, 0, 0}, {0x04, 1, 0}, {0x08, 0, -1}, {0x09, 0, 0}, {0x0A, 0, -1},
        {0x0B, 0, 1}, {0x0C, 1, -1}, {0x0D, 1, 1}, {0x0E, 1, -1}, {0x0F, 1, 0},
    };
    const uint32_t ep = 100; // one cycle: 32 steps of 100 ticks at 250 kHz
    const size_t cycle = (size_t)(32 * ep / 250000.0 * k_frame_rate);
    for (const env_case &ec : cases) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        ssg(chip, 0x07, 0x3F);
        ssg(chip, 0x0B, (uint8_t)ep);
        ssg(chip, 0x0C, 0);
        ssg(chip, 0x08, 0x10);
        ssg(chip, 0x0D, ec.shape);
        std::vector<double> x = channel(render(chip, cycle * 4), 2);
        double early = x[cycle / 8], late = x[cycle * 7 / 8];
        if (ec.first_rising)
            EXPECT_LT(early, late) << "shape " << (int)ec.shape;
        else
            EXPECT_GT(early, late) << "shape " << (int)ec.shape;
        double after1 = x[cycle * 2 + cycle / 8], after2 = x[cycle * 3 + cycle / 2];
        if (ec.end_level == 0) {
            EXPECT_EQ(after1, 0.0) << "shape " << (int)ec.shape;
            EXPECT_EQ(after2, 0.0) << "shape " << (int)ec.shape;
        } else if (ec.end_level == 1) {
            EXPECT_NEAR(after1, 10922, 2) << "shape " << (int)ec.shape;
            EXPECT_NEAR(after2, 10922, 2) << "shape " << (int)ec.shape;
        } else {
            EXPECT_NE(after1, after2) << "shape " << (int)ec.shape;
        }
    }
}

} // namespace
