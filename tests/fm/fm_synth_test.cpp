// FM section: pitch, release rate, algorithm routing, absent channel slots.
#include <gtest/gtest.h>

#include <cmath>

#include "fm_test_util.h"

namespace {

// The existing FM channels of this chip are slots 1, 2, 4 and 5.
constexpr int k_channels[4] = {1, 2, 4, 5};

struct pitch_case {
    uint32_t fnum, block;
    uint8_t mul;
};

TEST(FmSynth, SilentAfterReset)
{
    test_rom rom;
    fm::ym2610 chip(rom, 0x36);
    EXPECT_TRUE(all_zero(render(chip, 2000)));

    // a sounding chip is silent again after reset
    sine_voice(chip, 1, 0x26A, 4, 1);
    key(chip, 1, 0xF);
    reg(chip, 0, 0x07, 0x3E);
    reg(chip, 0, 0x08, 0x0F);
    EXPECT_FALSE(all_zero(render(chip, 500)));
    chip.reset();
    EXPECT_TRUE(all_zero(render(chip, 2000)));
}

TEST(FmSynth, SinePitchFollowsFnumBlockAndMultiple)
{
    const pitch_case cases[] = {
        {0x26A, 4, 1}, {0x400, 3, 1}, {0x3D4, 6, 1}, {0x7FE, 0, 1},
        {0x26A, 4, 3}, {0x26A, 4, 0}, {0x200, 2, 15}, {0x26A, 7, 1},
    };
    for (const pitch_case &pc : cases) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        sine_voice(chip, 2, pc.fnum, pc.block, pc.mul);
        key(chip, 2, 0xF);
        std::vector<fm::output> o = render(chip, 55556);
        double mul = pc.mul ? pc.mul : 0.5;
        double want = pc.fnum * std::ldexp(1.0, (int)pc.block) * k_frame_rate / 2097152.0 * mul;
        double got = measure_freq(channel(o, 0));
        EXPECT_NEAR(std::log2(got / want) * 1200.0, 0.0, 0.5)
            << "fnum " << pc.fnum << " block " << pc.block << " mul " << (int)pc.mul;
        // one operator at full level peaks near 4095 on both sides
        EXPECT_NEAR(peak(channel(o, 0), 1000, 5000), 4090, 10);
        EXPECT_NEAR(peak(channel(o, 1), 1000, 5000), 4090, 10);
    }
}

TEST(FmSynth, DetuneShiftsPitchBothWays)
{
    double base = 0;
    for (uint8_t dt : {0, 3, 7}) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        sine_voice(chip, 1, 0x400, 4, (uint8_t)(dt << 4 | 1));
        key(chip, 1, 0xF);
        double f = measure_freq(channel(render(chip, 30000), 0));
        if (dt == 0)
            base = f;
        else if (dt == 3)
            EXPECT_GT(f, base * 1.001);
        else
            EXPECT_LT(f, base / 1.001);
    }
}

struct release_case {
    uint8_t rr, ks;
    uint32_t fnum, block;
    int rate; // effective envelope rate
};

// 96 dB of release take 384 samples at rates 60-63 and twice as long for
// every four rates below.
TEST(FmSynth, ReleaseFollowsRateAndKeyScaling)
{
    const release_case cases[] = {
        {9, 0, 0x26A, 4, 40},  // 4*9 + 2 + (kc 16 >> 3)
        {7, 0, 0x26A, 4, 32},
        {8, 3, 0x420, 4, 52},  // key code 18 counts in full
        {15, 0, 0x26A, 4, 63},
    };
    for (const release_case &rc : cases) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        sine_voice(chip, 1, rc.fnum, rc.block, 1, rc.rr, rc.ks);
        key(chip, 1, 0xF);
        render(chip, 2000);
        key(chip, 1, 0x0);
        double frames96 = 384.0 * std::exp2((60 - std::min(rc.rate, 60)) / 4.0);
        std::vector<double> x = channel(render(chip, (size_t)(frames96 * 1.3) + 2000), 0);
        // time from -10 dB to -40 dB below the held level
        const size_t win = 400;
        double top = 4090;
        double t10 = -1, t40 = -1;
        for (size_t i = 0; i + win < x.size(); i += 5) {
            double db = 20 * std::log10(std::fmax(peak(x, i, win), 1e-9) / top);
            if (t10 < 0 && db < -10)
                t10 = (double)i;
            if (t40 < 0 && db < -40)
                t40 = (double)i;
        }
        if (rc.rate < 60) {
            ASSERT_GT(t10, 0) << "rr " << (int)rc.rr;
            ASSERT_GT(t40, 0) << "rr " << (int)rc.rr;
            EXPECT_NEAR((t40 - t10) / (frames96 * 30.0 / 96.0), 1.0, 0.1) << "rr " << (int)rc.rr;
        }
        // fully silent once the whole range has been covered
        size_t done = (size_t)(frames96 * 1.05) + 30;
        EXPECT_EQ(peak(x, done, x.size() - done), 0.0) << "rr " << (int)rc.rr;
    }
}

// Carriers of each algorithm, and which operator feeds S4 directly.
struct algo_case {
    int alg;
    uint8_t carriers;   // bit i: S(i+1) is heard
    uint8_t feeds_s4;   // bit i: S(i+1) modulates S4
};

TEST(FmSynth, AlgorithmRouting)
{
    const algo_case cases[] = {
        {0, 0x8, 0x4}, {1, 0x8, 0x4}, {2, 0x8, 0x5}, {3, 0x8, 0x6},
        {4, 0xA, 0x4}, {5, 0xE, 0x1}, {6, 0xE, 0x0}, {7, 0xF, 0x0},
    };
    // renders the channel with only the operators in `on` at full level
    auto play = [](int alg, uint8_t on) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        set_channel(chip, 1, (uint8_t)alg, 0xC0);
        for (int op = 0; op < 4; op++) {
            uint8_t mul = (uint8_t)(op == 3 ? 1 : op + 2);
            set_op(chip, 1, op, (on >> op) & 1 ? op_patch{mul, 0, 0x1F, 0, 0, 0x0F} : k_silent);
        }
        set_pitch(chip, 1, 0x26A, 4);
        key(chip, 1, 0xF);
        return channel(render(chip, 4000), 0);
    };
    for (const algo_case &ac : cases) {
        std::vector<double> s4 = play(ac.alg, 0x8);
        for (int op = 0; op < 3; op++) {
            std::vector<double> alone = play(ac.alg, (uint8_t)(1 << op));
            bool heard = peak(alone, 0, alone.size()) > 1000;
            EXPECT_EQ(heard, ((ac.carriers >> op) & 1) != 0) << "alg " << ac.alg << " S" << op + 1;
            // with S4: an independent operator just adds, a modulator bends S4
            std::vector<double> both = play(ac.alg, (uint8_t)(0x8 | (1 << op)));
            double err = 0;
            for (size_t i = 0; i < both.size(); i++)
                err = std::fmax(err, std::fabs(both[i] - (s4[i] + alone[i])));
            bool modulates = err > 100;
            EXPECT_EQ(modulates, ((ac.feeds_s4 >> op) & 1) != 0) << "alg " << ac.alg << " S" << op + 1;
        }
    }
}

TEST(FmSynth, AbsentChannelSlotsStaySilent)
{
    for (int c : {0, 3}) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        set_channel(chip, c, 0x07, 0xC0);
        for (int op = 0; op < 4; op++)
            set_op(chip, c, op, op_patch{1, 0, 0x1F, 0, 0, 0x0F});
        set_pitch(chip, c, 0x26A, 4);
        key(chip, c, 0xF);
        EXPECT_TRUE(all_zero(render(chip, 3000))) << "slot " << c;
        // the same writes to the neighbouring slot do sound
        set_channel(chip, c + 1, 0x07, 0xC0);
        for (int op = 0; op < 4; op++)
            set_op(chip, c + 1, op, op_patch{1, 0, 0x1F, 0, 0, 0x0F});
        set_pitch(chip, c + 1, 0x26A, 4);
        key(chip, c + 1, 0xF);
        EXPECT_FALSE(all_zero(render(chip, 3000))) << "slot " << c + 1;
    }
}

TEST(FmSynth, ChannelsAddWithoutIntermediateClipping)
{
    test_rom rom;
    fm::ym2610 chip(rom, 0x36);
    for (int c : k_channels) {
        set_channel(chip, c, 0x07, 0x80); // left only
        for (int op = 0; op < 4; op++)
            set_op(chip, c, op, op_patch{1, 0, 0x1F, 0, 0, 0x0F});
        set_pitch(chip, c, 0x26A, 4);
    }
    for (int c : k_channels)
        key(chip, c, 0xF);
    std::vector<fm::output> o = render(chip, 3000);
    // sixteen carriers in phase: sixteen times one operator, nothing on the right
    EXPECT_NEAR(peak(channel(o, 0), 0, o.size()), 16 * 4090, 16 * 10);
    EXPECT_EQ(peak(channel(o, 1), 0, o.size()), 0.0);
}

TEST(FmSynth, ChannelThreeModeGivesOperatorsTheirOwnPitch)
{
    test_rom rom;
    fm::ym2610 chip(rom, 0x36);
    set_channel(chip, 2, 0x07, 0xC0);
    // S1 alone at full level; its pitch comes from A9/AD in the special mode
    set_op(chip, 2, 0, op_patch{1, 0, 0x1F, 0, 0, 0x0F});
    for (int op = 1; op < 4; op++)
        set_op(chip, 2, op, k_silent);
    set_pitch(chip, 2, 0x26A, 4);
    reg(chip, 0, 0xAD, (uint8_t)((5 << 3) | 0x2));
    reg(chip, 0, 0xA9, 0x6A);
    key(chip, 2, 0xF);
    double normal = measure_freq(channel(render(chip, 20000), 0));
    reg(chip, 0, 0x27, 0x40);
    double special = measure_freq(channel(render(chip, 20000), 0));
    EXPECT_NEAR(special / normal, 2.0, 0.002);
}

} // namespace

namespace {

TEST(FmSynth, SsgEnvelopeShapes)
{
    struct ssg_case {
        uint8_t shape;
        bool first_rising; // the first cycle gets louder
        int end_level;     // after the first cycle: 0 silent, 1 full, -1 keeps moving
    };
    const ssg_case cases[] = {
        {0x8, false, -1}, {0x9, false, 0}, {0xA, false, -1}, {0xB, false, 1},
        {0xC, true, -1},  {0xD, true, 1},  {0xE, true, -1},  {0xF, true, 0},
    };
    const size_t win = 60;
    for (const ssg_case &sc : cases) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        sine_voice(chip, 1, 0x26A, 6, 1);
        // decay 1 rate 22 down to the end of the SSG range (a cycle of about
        // 440 frames), then the shape; the fastest release
        reg(chip, 0, 0x6D, 0x16);
        reg(chip, 0, 0x8D, 0xFF);
        reg(chip, 0, 0x9D, sc.shape);
        key(chip, 1, 0xF);
        std::vector<double> x = channel(render(chip, 6000), 0);
        double early = peak(x, 20, win), late = peak(x, 300, win);
        if (sc.first_rising)
            EXPECT_LT(early, late) << "shape " << (int)sc.shape;
        else
            EXPECT_GT(early, late) << "shape " << (int)sc.shape;
        double lo = 1e9, hi = 0;
        for (size_t at = 1500; at < 4500; at += win) {
            lo = std::fmin(lo, peak(x, at, win));
            hi = std::fmax(hi, peak(x, at, win));
        }
        if (sc.end_level == 0) {
            EXPECT_EQ(hi, 0.0) << "shape " << (int)sc.shape;
        } else if (sc.end_level == 1) {
            EXPECT_NEAR(lo, 4090, 10) << "shape " << (int)sc.shape;
        } else {
            EXPECT_GT(hi, 4 * lo + 100) << "shape " << (int)sc.shape;
        }
        // key-off ends every shape in silence
        key(chip, 1, 0x0);
        std::vector<double> rel = channel(render(chip, 3000), 0);
        EXPECT_EQ(peak(rel, 2000, 1000), 0.0) << "shape " << (int)sc.shape;
    }
}

} // namespace

namespace {

// Level of the partial at `freq` (DFT over whole cycles), relative to full scale.
double partial_db(const std::vector<double> &x, size_t from, size_t len, double freq)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < len; i++) {
        double ph = 2 * M_PI * freq * (double)i / k_frame_rate;
        re += x[from + i] * std::cos(ph);
        im += x[from + i] * std::sin(ph);
    }
    return 20 * std::log10(2 * std::hypot(re, im) / (double)len / 4096 + 1e-12);
}

TEST(FmSynth, FeedbackAddsHarmonics)
{
    const double f = 0x400 * 16 * k_frame_rate / 2097152.0;
    double second[2];
    for (int k = 0; k < 2; k++) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        sine_voice(chip, 1, 0x400, 4, 1);
        // S1 alone sounding, feedback 0 or 6
        set_op(chip, 1, 0, op_patch{1, 0, 0x1F, 0, 0, 0x0F});
        set_op(chip, 1, 3, k_silent);
        set_channel(chip, 1, (uint8_t)((k ? 6 : 0) << 3 | 7), 0xC0);
        key(chip, 1, 0xF);
        std::vector<double> x = channel(render(chip, 20000), 0);
        second[k] = partial_db(x, 2000, 16384, 2 * f);
        EXPECT_GT(partial_db(x, 2000, 16384, f), -10.0);
    }
    EXPECT_LT(second[0], -40.0);
    EXPECT_GT(second[1], -20.0);
}

TEST(FmSynth, LfoTremoloDepthFollowsAms)
{
    struct am_case {
        uint8_t lfo;  // register 0x22
        uint8_t ams;
        double swing_db;  // loudest against quietest
        double top_db;    // loudest against full level
    };
    const am_case cases[] = {
        {0x08, 0, 0.0, 0.0}, {0x08, 1, 1.4, 0.0}, {0x08, 2, 5.9, 0.0}, {0x08, 3, 11.8, 0.0},
        // LFO off: held at the deepest point
        {0x00, 3, 0.0, -11.8},
    };
    for (const am_case &ac : cases) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        reg(chip, 0, 0x22, ac.lfo);
        sine_voice(chip, 1, 0x26A, 6, 1);
        reg(chip, 0, 0x6D, 0x80); // AM on for S4
        set_channel(chip, 1, 0x07, (uint8_t)(0xC0 | ac.ams << 4));
        key(chip, 1, 0xF);
        std::vector<double> x = channel(render(chip, 30000), 0);
        double lo = 1e9, hi = 0;
        for (size_t at = 1000; at + 106 < x.size(); at += 106) {
            lo = std::fmin(lo, peak(x, at, 106));
            hi = std::fmax(hi, peak(x, at, 106));
        }
        EXPECT_NEAR(20 * std::log10(hi / lo), ac.swing_db, 0.5) << "ams " << (int)ac.ams;
        EXPECT_NEAR(20 * std::log10(hi / 4090), ac.top_db, 0.5) << "ams " << (int)ac.ams;
    }
}

TEST(FmSynth, LfoVibratoDepthFollowsPms)
{
    struct pm_case {
        uint8_t pms;
        double cents;  // peak deviation either way
    };
    const pm_case cases[] = {{0, 0}, {4, 14}, {6, 40}, {7, 80}};
    for (const pm_case &pc : cases) {
        test_rom rom;
        fm::ym2610 chip(rom, 0x36);
        reg(chip, 0, 0x22, 0x08); // 3.98 Hz
        sine_voice(chip, 1, 0x7F0, 6, 1);
        set_channel(chip, 1, 0x07, (uint8_t)(0xC0 | pc.pms));
        key(chip, 1, 0xF);
        std::vector<double> x = channel(render(chip, 30000), 0);
        double lo = 1e9, hi = 0;
        for (size_t at = 0; at + 300 < x.size(); at += 150) {
            double f = measure_freq(std::vector<double>(x.begin() + (long)at, x.begin() + (long)at + 300));
            lo = std::fmin(lo, f);
            hi = std::fmax(hi, f);
        }
        EXPECT_NEAR(1200 * std::log2(hi / lo) / 2, pc.cents, 0.15 * pc.cents + 1.5) << "pms " << (int)pc.pms;
    }
}

} // namespace
