// Properties: neither how the owner splits its requests for output frames nor
// the skipping of silent FM channels and quiet SSG counters changes the
// output. Random register programs (notes keyed on and off with fast and slow
// envelopes, SSG tones, noise and envelopes switched in and out, ADPCM voices
// started and stopped) are rendered by one chip in whole stretches, with
// skipping, and by another one frame per call rendering every step; frames
// and status reads must match, so a write after a skipped stretch must find
// the chip where step-by-step rendering would have left it. A second program
// writes any register and renders in runs of random length.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "fm_test_util.h"

namespace {

struct write_op {
    int bank;
    uint8_t reg, data;
};

write_op random_write(std::mt19937 &rng)
{
    auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    const int fm_ch[4] = {1, 2, 4, 5};
    int c = fm_ch[pick(4)];
    int bank = c / 3;
    uint8_t off = (uint8_t)(c % 3);
    uint8_t slot = (uint8_t)(pick(4) * 4);
    switch (pick(12)) {
    case 0: return {0, 0x28, (uint8_t)((pick(2) ? 0xF0 : 0x00) | (bank * 4 + off))};
    case 1: return {bank, (uint8_t)(0x80 + off + slot), (uint8_t)rng()};  // sustain, release
    case 2: return {bank, (uint8_t)(0x50 + off + slot), (uint8_t)rng()};  // key scale, attack
    case 3: return {bank, (uint8_t)(0x40 + off + slot), (uint8_t)(rng() & 0x7F)};
    case 4: return {bank, (uint8_t)(0x90 + off + slot), (uint8_t)(pick(2) ? 0 : 8 | pick(8))};
    case 5: return {bank, (uint8_t)(0xB0 + off), (uint8_t)rng()};
    case 6: return {0, 0x22, (uint8_t)rng()};
    case 7: return {0, 0x07, (uint8_t)rng()};                                // SSG mixer
    case 8: return {0, (uint8_t)(8 + pick(3)), (uint8_t)(rng() & 0x1F)};    // SSG volumes
    case 9: return {0, (uint8_t)pick(14), (uint8_t)(pick(4) ? rng() & 0x0F : rng())};
    case 10: return {1, 0x00, (uint8_t)(rng() & 0xBF)};                     // ADPCM-A keys
    default: return {0, 0x10, (uint8_t)(pick(2) ? 0x80 : 0x01)};            // ADPCM-B
    }
}

void setup(fm::ym2610 &chip)
{
    for (int c : {1, 2, 4, 5}) {
        int b = c / 3;
        uint8_t off = (uint8_t)(c % 3);
        reg(chip, b, (uint8_t)(0xB4 + off), 0xC0 | (uint8_t)c);
        for (uint8_t o : {0x0, 0x4, 0x8, 0xC}) {
            reg(chip, b, (uint8_t)(0x30 + off + o), 0x21);
            reg(chip, b, (uint8_t)(0x60 + off + o), 0x88);
            reg(chip, b, (uint8_t)(0x70 + off + o), 0x04);
        }
        reg(chip, b, (uint8_t)(0xA4 + off), 0x1A);
        reg(chip, b, (uint8_t)(0xA0 + off), (uint8_t)(0x30 * c));
    }
    reg(chip, 1, 0x01, 0x3F);
    for (uint8_t c = 0; c < 6; c++) {
        reg(chip, 1, (uint8_t)(0x10 + c), c);
        reg(chip, 1, (uint8_t)(0x20 + c), c);
    }
    const uint8_t b[][2] = {{0x11, 0xC0}, {0x14, 0x03}, {0x19, 0x00}, {0x1A, 0x30}, {0x1B, 0x80}};
    for (const auto &r : b)
        reg(chip, 0, r[0], r[1]);
}

void random_samples(test_rom &rom, size_t size, unsigned seed)
{
    rom.data.resize(size);
    std::mt19937 fill(seed);
    for (uint8_t &x : rom.data)
        x = (uint8_t)fill();
}

// Renders `single` one frame per call without skipping, the reference, and
// compares `whole`'s frames and status with it: the first difference, or ""
// when there is none.
std::string compare_with_every_step(const std::vector<fm::output> &a, fm::ym2610 &whole,
                                    fm::ym2610 &single)
{
    std::vector<fm::output> b(a.size());
    fm::fm_set_skipping(false);
    for (fm::output &o : b)
        single.generate(&o, 1);
    fm::fm_set_skipping(true);
    for (size_t i = 0; i < a.size(); i++) {
        for (int k = 0; k < 3; k++) {
            if (a[i].data[k] != b[i].data[k])
                return "frame " + std::to_string(i) + " output " + std::to_string(k) + ": " +
                       std::to_string(a[i].data[k]) + " != " + std::to_string(b[i].data[k]);
        }
    }
    if (whole.read(2) != single.read(2))
        return "status " + std::to_string(whole.read(2)) + " != " + std::to_string(single.read(2));
    return "";
}

TEST(FmRenderSplit, SkippingWholeStretchesMatchesEveryStepFrameByFrame)
{
    test_rom rom;
    random_samples(rom, 0x1000, 5);
    for (unsigned seed = 1; seed <= 12; seed++) {
        std::mt19937 rng(seed);
        fm::ym2610 whole(rom, 0x36), single(rom, 0x36);
        setup(whole);
        setup(single);
        for (int step = 0; step < 150; step++) {
            write_op w = random_write(rng);
            reg(whole, w.bank, w.reg, w.data);
            reg(single, w.bank, w.reg, w.data);
            // mostly short stretches, some long enough for releases to end
            uint32_t n = rng() % 8 == 0 ? 2000 + rng() % 6000 : 1 + rng() % 200;
            std::vector<fm::output> a(n);
            whole.generate(a.data(), n);
            ASSERT_EQ(compare_with_every_step(a, whole, single), "") << "seed " << seed << " step " << step;
        }
    }
}

// Any register of the chip with any value (within the ranges that address
// something): operator parameters, pitches and the channel-3 mode, keys,
// the LFO, the SSG and both ADPCM units.
write_op any_write(std::mt19937 &rng)
{
    auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    uint8_t data = (uint8_t)rng();
    uint32_t r = pick(100);
    if (r < 45)
        return {(int)pick(2), (uint8_t)(0x30 + pick(0x70)), data};
    if (r < 60)
        return {(int)pick(2), (uint8_t)(0xA0 + pick(0x17)), data};
    if (r < 72)
        return {0, 0x28, (uint8_t)((data & 0xF0) | (pick(2) ? 4 : 0) | pick(3))};
    if (r < 76)
        return {0, (uint8_t)(pick(2) ? 0x22 : 0x27), data};
    if (r < 88)
        return {0, (uint8_t)pick(14), data};
    if (r < 95) {
        uint8_t a = (uint8_t)pick(0x30); // ADPCM-A: keys, levels, addresses
        return {1, a, a >= 0x18 && a < 0x20 ? (uint8_t)(data & 3) : a >= 0x28 ? (uint8_t)(data & 3) : data};
    }
    const uint8_t b[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x19, 0x1A, 0x1B};
    uint8_t a = b[pick(9)];
    return {0, a, a == 0x13 || a == 0x15 ? (uint8_t)(data & 3) : data};
}

// The same with writes of every kind, rendered in runs of random length (so
// that the chip's internal stretches start and end everywhere).
TEST(FmRenderSplit, AnyRegisterProgramInRandomRunsMatchesEveryStep)
{
    test_rom rom;
    random_samples(rom, 0x4000, 7);
    for (unsigned seed = 1; seed <= 8; seed++) {
        std::mt19937 rng(seed * 7919);
        fm::ym2610 whole(rom, 0x36), single(rom, 0x36);
        for (int step = 0; step < 200; step++) {
            for (uint32_t k = 1 + rng() % 12; k > 0; k--) {
                write_op w = any_write(rng);
                reg(whole, w.bank, w.reg, w.data);
                reg(single, w.bank, w.reg, w.data);
            }
            uint32_t n = rng() % 6 == 0 ? 1000 + rng() % 9000 : 1 + rng() % 300;
            std::vector<fm::output> a(n);
            for (uint32_t done = 0; done < n;) {
                uint32_t run = std::min<uint32_t>(n - done, 1 + rng() % (rng() % 2 ? 7 : 700));
                whole.generate(&a[done], run);
                done += run;
            }
            ASSERT_EQ(compare_with_every_step(a, whole, single), "") << "seed " << seed << " step " << step;
        }
    }
}

} // namespace
