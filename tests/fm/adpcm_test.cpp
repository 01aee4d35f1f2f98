// ADPCM-A and ADPCM-B: samples from a test encoder decode back to the
// waveform they were made from; end flags, masks, dump and repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fm_test_util.h"

namespace {

struct codec {
    bool wrap12;   // ADPCM-A: 12-bit wrapping accumulator; else ADPCM-B
    int acc = 0, idx = 0, step = 127;

    // the decoding rules of the two formats over the chip's tables
    int decode(int n)
    {
        int s = wrap12 ? fm::k_adpcm_a_steps[idx] : step;
        int diff = (2 * (n & 7) + 1) * s / 8;
        int v = (n & 8) ? acc - diff : acc + diff;
        if (wrap12) {
            v &= 0xFFF;
            acc = v >= 0x800 ? v - 0x1000 : v;
            idx = std::clamp(idx + fm::k_adpcm_a_adjust[n & 7], 0, 48);
        } else {
            acc = std::clamp(v, -32768, 32767);
            step = std::clamp(step * fm::k_adpcm_b_scale[n & 7] / 64, 127, 24576);
        }
        return acc;
    }
};

// Greedy encoder: picks for every sample the nibble whose decoded value
// lands closest. Returns the nibbles; `decoded` gets what they decode to.
std::vector<int> encode(const std::vector<int> &target, bool wrap12, std::vector<int> &decoded)
{
    codec c{wrap12};
    std::vector<int> out;
    for (int t : target) {
        int best = 0;
        long best_err = -1;
        for (int n = 0; n < 16; n++) {
            codec trial = c;
            long err = std::labs((long)trial.decode(n) - t);
            if (best_err < 0 || err < best_err) {
                best_err = err;
                best = n;
            }
        }
        decoded.push_back(c.decode(best));
        out.push_back(best);
    }
    return out;
}

std::vector<int> sine(size_t n, double freq, double rate, double amp)
{
    std::vector<int> v;
    for (size_t i = 0; i < n; i++)
        v.push_back((int)std::lround(amp * std::sin(2 * M_PI * freq * (double)i / rate)));
    return v;
}

// Stores nibbles from byte `at`, high nibble first; pads to whole blocks.
void store(test_rom &rom, uint32_t at, const std::vector<int> &nib)
{
    uint32_t end = at + (uint32_t)(nib.size() + 1) / 2;
    end = (end + 255) & ~255u;
    if (rom.data.size() < end)
        rom.data.resize(end, 0x08); // "-0" nibbles: the smallest change
    for (size_t i = 0; i < nib.size(); i++) {
        uint8_t &b = rom.data[at + i / 2];
        if (i & 1)
            b = (uint8_t)((b & 0xF0) | nib[i]);
        else
            b = (uint8_t)((b & 0x0F) | (nib[i] << 4));
    }
}

double correlation(const std::vector<double> &a, const std::vector<double> &b)
{
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        sab += a[i] * b[i];
        saa += a[i] * a[i];
        sbb += b[i] * b[i];
    }
    return sab / std::sqrt(saa * sbb);
}

// Best match of the chip's output against `want` over a small delay range:
// returns {correlation, rms ratio}.
std::pair<double, double> match(const std::vector<double> &got, const std::vector<double> &want, size_t from,
                                size_t len)
{
    std::pair<double, double> best{-2, 0};
    for (size_t d = 0; d < 8; d++) {
        std::vector<double> g(got.begin() + (long)(from + d), got.begin() + (long)(from + d + len));
        std::vector<double> w(want.begin() + (long)from, want.begin() + (long)(from + len));
        double c = correlation(g, w);
        if (c > best.first) {
            double eg = 0, ew = 0;
            for (size_t i = 0; i < g.size(); i++) {
                eg += g[i] * g[i];
                ew += w[i] * w[i];
            }
            best = {c, std::sqrt(eg / ew)};
        }
    }
    return best;
}

constexpr double k_a_rate = 8000000.0 / 432.0;

void adpcm_a_setup(fm::ym2610 &chip, int c, uint16_t start, uint16_t end, uint8_t ctl)
{
    reg(chip, 1, 0x01, 0x3F);
    reg(chip, 1, (uint8_t)(0x08 + c), ctl);
    reg(chip, 1, (uint8_t)(0x10 + c), (uint8_t)start);
    reg(chip, 1, (uint8_t)(0x18 + c), (uint8_t)(start >> 8));
    reg(chip, 1, (uint8_t)(0x20 + c), (uint8_t)end);
    reg(chip, 1, (uint8_t)(0x28 + c), (uint8_t)(end >> 8));
}

TEST(AdpcmA, DecodesEncodedSineOnEveryChannel)
{
    std::vector<int> wave = sine(12288, 440, k_a_rate, 1500), decoded;
    test_rom rom;
    store(rom, 0x100, encode(wave, true, decoded));
    for (int c = 0; c < 6; c++) {
        fm::ym2610 chip(rom, 0x36);
        adpcm_a_setup(chip, c, 1, 24, c & 1 ? 0xDF : 0x9F); // odd: both sides, even: left
        reg(chip, 1, 0x00, (uint8_t)(1 << c));
        std::vector<fm::output> o = render(chip, 36000);
        // each sample lasts three frames, at 7.5 times the decoder value
        std::vector<double> want;
        for (size_t i = 0; i < o.size(); i++)
            want.push_back(7.5 * wave[std::min(i / 3, wave.size() - 1)]);
        auto [corr, ratio] = match(channel(o, 0), want, 300, 30000);
        EXPECT_GT(corr, 0.995) << "ch " << c;
        EXPECT_NEAR(ratio, 1.0, 0.03) << "ch " << c;
        EXPECT_EQ(peak(channel(o, 1), 0, o.size()) > 0, (c & 1) != 0) << "ch " << c;
        EXPECT_EQ(peak(channel(o, 2), 0, o.size()), 0.0);
    }
}

// Levels of a channel's output in the order it takes them, with repeats and
// silence dropped.
std::vector<double> levels(const std::vector<double> &x)
{
    std::vector<double> out;
    for (double v : x)
        if (v != 0 && (out.empty() || out.back() != v))
            out.push_back(v);
    return out;
}

// Runs of the largest step up or down drive the decoders past their range.
const std::vector<int> k_overrun_up(24, 0x7), k_overrun_down(24, 0xF);

TEST(AdpcmA, AccumulatorWrapsAt12Bits)
{
    for (const std::vector<int> *nib : {&k_overrun_up, &k_overrun_down}) {
        SCOPED_TRACE(nib == &k_overrun_up ? "up" : "down");
        test_rom rom;
        store(rom, 0, *nib);
        fm::ym2610 chip(rom, 0x36);
        adpcm_a_setup(chip, 0, 0, 0, 0xDF);
        reg(chip, 1, 0x00, 0x01);
        std::vector<double> got = levels(channel(render(chip, 3 * 24 + 3), 0));
        // every decoded value at 7.5 times, rounded down
        codec c{true};
        std::vector<double> want;
        bool wrapped = false;
        for (int n : *nib) {
            int prev = c.acc, v = c.decode(n);
            wrapped |= (n & 8) ? v > prev : v < prev;
            want.push_back(std::floor(7.5 * v));
        }
        EXPECT_TRUE(wrapped) << "the run stays inside 12 bits";
        ASSERT_GE(got.size(), want.size());
        got.resize(want.size()); // the block goes on with small steps
        EXPECT_EQ(got, want);
    }
}

TEST(AdpcmA, LevelsAttenuateInThreeQuarterDecibelSteps)
{
    std::vector<int> wave = sine(6000, 440, k_a_rate, 1500), decoded;
    test_rom rom;
    store(rom, 0, encode(wave, true, decoded));
    struct level_case {
        uint8_t total, chan;
        double db;
    };
    const level_case cases[] = {{0x3F, 31, 0}, {0x3F, 23, -6}, {0x37, 31, -6}, {0x37, 23, -12}, {0x1F, 31, -24}};
    for (const level_case &lc : cases) {
        fm::ym2610 chip(rom, 0x36);
        adpcm_a_setup(chip, 0, 0, 10, (uint8_t)(0xC0 | lc.chan));
        reg(chip, 1, 0x01, lc.total);
        reg(chip, 1, 0x00, 0x01);
        double p = peak(channel(render(chip, 15000), 0), 0, 15000);
        EXPECT_NEAR(20 * std::log10(p / (1500 * 7.5)), lc.db, 0.5)
            << "total " << (int)lc.total << " chan " << (int)lc.chan;
    }
}

TEST(AdpcmA, EndFlagsMasksAndDump)
{
    test_rom rom;
    std::vector<int> decoded;
    store(rom, 0, encode(sine(1024, 440, k_a_rate, 1000), true, decoded)); // two blocks
    fm::ym2610 chip(rom, 0x36);
    adpcm_a_setup(chip, 2, 0, 1, 0xDF);
    adpcm_a_setup(chip, 4, 0, 1, 0xDF);
    reg(chip, 1, 0x00, 0x14);
    // 1024 samples of three frames each: the flags rise when both are done
    for (int f = 0; f < 3072 - 4; f++) {
        render(chip, 1);
        ASSERT_EQ(chip.read(2), 0) << "frame " << f;
    }
    render(chip, 12);
    EXPECT_EQ(chip.read(2), 0x14);
    // clearing: the written bits go down and stay masked
    reg(chip, 0, 0x1C, 0x04);
    EXPECT_EQ(chip.read(2), 0x10);
    reg(chip, 1, 0x00, 0x14);
    render(chip, 3100);
    EXPECT_EQ(chip.read(2), 0x10);
    reg(chip, 0, 0x1C, 0x00);
    reg(chip, 1, 0x00, 0x04);
    render(chip, 3100);
    EXPECT_EQ(chip.read(2), 0x14);
    // a dump stops the channel without a flag
    reg(chip, 0, 0x1C, 0x3F);
    reg(chip, 0, 0x1C, 0x00);
    reg(chip, 1, 0x00, 0x04);
    render(chip, 1000);
    reg(chip, 1, 0x00, 0x84);
    EXPECT_TRUE(all_zero(render(chip, 3000)));
    EXPECT_EQ(chip.read(2), 0x00);
}

void adpcm_b_setup(fm::ym2610 &chip, uint16_t start, uint16_t end, uint16_t delta, uint8_t level)
{
    reg(chip, 0, 0x10, 0x01);
    reg(chip, 0, 0x10, 0x00);
    reg(chip, 0, 0x11, 0xC0);
    reg(chip, 0, 0x12, (uint8_t)start);
    reg(chip, 0, 0x13, (uint8_t)(start >> 8));
    reg(chip, 0, 0x14, (uint8_t)end);
    reg(chip, 0, 0x15, (uint8_t)(end >> 8));
    reg(chip, 0, 0x19, (uint8_t)delta);
    reg(chip, 0, 0x1A, (uint8_t)(delta >> 8));
    reg(chip, 0, 0x1B, level);
}

TEST(AdpcmB, DecodesEncodedSineAtItsRate)
{
    const double rate = k_frame_rate * 0x5555 / 65536.0;
    std::vector<int> wave = sine(12288, 440, rate, 20000), decoded;
    test_rom rom;
    store(rom, 0x200, encode(wave, false, decoded));
    for (uint16_t delta : {0x5555, 0x2AAB, 0xC000}) {
        fm::ym2610 chip(rom, 0x36);
        adpcm_b_setup(chip, 2, 25, delta, 0xFF);
        reg(chip, 0, 0x10, 0x80);
        std::vector<fm::output> o = render(chip, 30000);
        double step = delta / 65536.0;
        // decoder value x level / 512, between samples interpolated
        std::vector<double> want;
        for (size_t i = 0; i < o.size(); i++) {
            double pos = (double)i * step;
            size_t k = std::min((size_t)pos, wave.size() - 2);
            double fr = pos - (double)k;
            want.push_back((wave[k] * (1 - fr) + wave[k + 1] * fr) * 255.0 / 512.0);
        }
        size_t usable = std::min<size_t>((size_t)((double)wave.size() / step), o.size()) - 100;
        auto [corr, ratio] = match(channel(o, 1), want, 300, usable - 400);
        EXPECT_GT(corr, 0.995) << "delta " << delta;
        EXPECT_NEAR(ratio, 1.0, 0.03) << "delta " << delta;
        std::vector<double> left = channel(o, 0);
        double f = measure_freq(std::vector<double>(left.begin() + 100, left.begin() + (long)usable));
        EXPECT_NEAR(f / (440 * delta / (double)0x5555), 1.0, 0.002) << "delta " << delta;
    }
}

TEST(AdpcmB, OutputSaturatesAt16Bits)
{
    struct run_case {
        const std::vector<int> *nibbles;
        double end;   // the level the run ends on: full scale times 255 / 512
    } const cases[] = {
        {&k_overrun_up, std::floor(32767 * 255 / 512.0)},
        {&k_overrun_down, std::floor(-32768 * 255 / 512.0)},
    };
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.end);
        test_rom rom;
        store(rom, 0, *c.nibbles);
        fm::ym2610 chip(rom, 0x36);
        adpcm_b_setup(chip, 0, 0, 0x8000, 0xFF); // one sample every two frames
        reg(chip, 0, 0x10, 0x80);
        std::vector<double> got = channel(render(chip, 2 * 24), 0);
        // The decoder climbs (or falls) to full scale and holds there: never
        // a step back, and the last third of the run at the end level.
        for (size_t i = 1; i < got.size(); i++)
            EXPECT_GE(c.end > 0 ? got[i] - got[i - 1] : got[i - 1] - got[i], 0) << "frame " << i;
        for (size_t i = 2 * 16; i < got.size(); i++)
            EXPECT_EQ(got[i], c.end) << "frame " << i;
    }
}

TEST(AdpcmB, EndFlagRepeatAndReset)
{
    test_rom rom;
    std::vector<int> decoded;
    store(rom, 0, encode(sine(512, 440, 18518.5, 8000), false, decoded)); // one block
    fm::ym2610 chip(rom, 0x36);
    adpcm_b_setup(chip, 0, 0, 0x8000, 0xFF); // one sample every two frames
    reg(chip, 0, 0x10, 0x80);
    render(chip, 1024 - 6);
    EXPECT_EQ(chip.read(2), 0x00);
    render(chip, 12);
    EXPECT_EQ(chip.read(2), 0x80);
    EXPECT_TRUE(all_zero(render(chip, 100)));
    // a restart drops the flag; in repeat mode the sample loops without one
    reg(chip, 0, 0x10, 0x90);
    EXPECT_EQ(chip.read(2), 0x00);
    std::vector<fm::output> o = render(chip, 5000);
    EXPECT_EQ(chip.read(2), 0x00);
    EXPECT_GT(peak(channel(o, 0), 4000, 1000), 2000);
    // reset stops it
    reg(chip, 0, 0x10, 0x01);
    EXPECT_TRUE(all_zero(render(chip, 100)));
    EXPECT_EQ(chip.read(2), 0x00);
    // the mask holds the flag down
    reg(chip, 0, 0x1C, 0x80);
    reg(chip, 0, 0x10, 0x00);
    reg(chip, 0, 0x10, 0x80);
    render(chip, 2200);
    EXPECT_EQ(chip.read(2), 0x00);
}

} // namespace
