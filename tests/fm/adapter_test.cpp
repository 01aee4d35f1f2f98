// The ym2610_* adapter: sample ROM images laid end to end, the count limit,
// both ADPCM units reading the same space, and the final mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fm_test_util.h"
#include "machine/ym2610.h"
#include "replay.h"

namespace {

void write_reg(int bank, uint8_t addr, uint8_t data)
{
    ym2610_write(bank * 2, addr);
    ym2610_write(bank * 2 + 1, data);
}

std::vector<int16_t> render_left(size_t frames)
{
    std::vector<stereo_sample> s(frames);
    ym2610_generate(s.data(), frames);
    std::vector<int16_t> left;
    for (const stereo_sample &x : s)
        left.push_back(x.left);
    return left;
}

// Plays blocks first..last on ADPCM-A channel 0 at full level and returns
// the left output.
std::vector<int16_t> play_a(uint16_t first, uint16_t last, size_t frames)
{
    ym2610_reset();
    write_reg(1, 0x01, 0x3F);
    write_reg(1, 0x08, 0xDF);
    write_reg(1, 0x10, (uint8_t)first);
    write_reg(1, 0x18, (uint8_t)(first >> 8));
    write_reg(1, 0x20, (uint8_t)last);
    write_reg(1, 0x28, (uint8_t)(last >> 8));
    write_reg(1, 0x00, 0x01);
    return render_left(frames);
}

// The same blocks on ADPCM-B at one sample every three frames, level 255.
std::vector<int16_t> play_b(uint16_t first, uint16_t last, size_t frames)
{
    ym2610_reset();
    const uint8_t writes[][2] = {{0x11, 0xC0}, {0x12, (uint8_t)first}, {0x13, (uint8_t)(first >> 8)},
                                 {0x14, (uint8_t)last}, {0x15, (uint8_t)(last >> 8)}, {0x19, 0x55},
                                 {0x1A, 0x55}, {0x1B, 0xFF}, {0x10, 0x80}};
    for (const auto &w : writes)
        write_reg(0, w[0], w[1]);
    return render_left(frames);
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 16);
    }
    return v;
}

struct image_list {
    std::vector<std::vector<uint8_t>> images;
    void init() const { fm_init_with_images(images); }
};

TEST(Ym2610Adapter, ImagesAreLaidEndToEnd)
{
    // 0x180 + 0 + 0x100 bytes: block 1 spans the first and third image,
    // block 2 runs past the last image (reads 0)
    std::vector<uint8_t> flat = random_bytes(0x280, 7);
    flat.resize(0x400, 0);
    image_list split{{std::vector<uint8_t>(flat.begin(), flat.begin() + 0x180), {},
                      std::vector<uint8_t>(flat.begin() + 0x180, flat.begin() + 0x280)}};
    image_list whole{{flat}};

    for (auto play : {play_a, play_b}) {
        split.init();
        std::vector<int16_t> a = play(0, 3, 3000);
        whole.init();
        std::vector<int16_t> b = play(0, 3, 3000);
        EXPECT_EQ(a, b);
        EXPECT_NE(std::vector<int16_t>(3000, 0), a);
    }
    // the space past the images reads 0: the same as explicit zero bytes
    image_list zeros{{std::vector<uint8_t>(0x100, 0)}};
    zeros.init();
    std::vector<int16_t> z = play_a(0, 0, 1600);
    image_list none{{std::vector<uint8_t>(0x10, 0x77)}};
    none.init();
    EXPECT_EQ(play_a(4, 4, 1600), z);
}

TEST(Ym2610Adapter, KeepsTheFirstEightImages)
{
    image_list ten;
    for (unsigned i = 0; i < 10; i++)
        ten.images.push_back(random_bytes(0x100, 100 + i));
    image_list eight{std::vector<std::vector<uint8_t>>(ten.images.begin(), ten.images.begin() + 8)};
    ten.init();
    std::vector<int16_t> a = play_a(7, 9, 5000);
    eight.init();
    EXPECT_EQ(play_a(7, 9, 5000), a);
    // block 7 is the eighth image and sounds; blocks 8 and 9 are silent
    EXPECT_NE(std::vector<int16_t>(1600, 0), std::vector<int16_t>(a.begin(), a.begin() + 1600));
}

void full_fm_left(void)
{
    // four channels, algorithm 7, every operator at full level, left only
    for (int c : {1, 2, 4, 5}) {
        int b = c / 3;
        uint8_t off = (uint8_t)(c % 3);
        write_reg(b, (uint8_t)(0xB0 + off), 0x07);
        write_reg(b, (uint8_t)(0xB4 + off), 0x80);
        for (uint8_t o : {0x0, 0x4, 0x8, 0xC}) {
            const uint8_t regs[][2] = {{0x30, 0x01}, {0x40, 0x00}, {0x50, 0x1F}, {0x60, 0x00},
                                       {0x70, 0x00}, {0x80, 0x0F}, {0x90, 0x00}};
            for (const auto &r : regs)
                write_reg(b, (uint8_t)(r[0] + off + o), r[1]);
        }
        write_reg(b, (uint8_t)(0xA4 + off), 0x22);
        write_reg(b, (uint8_t)(0xA0 + off), 0x6A);
    }
    for (uint8_t k : {0xF1, 0xF2, 0xF5, 0xF6})
        write_reg(0, 0x28, k);
}

TEST(Ym2610Adapter, MixAddsSsgToBothSidesAndClamps)
{
    image_list none;
    none.init();
    // FM alone: sixteen carriers swing far beyond 16 bits and clamp
    full_fm_left();
    std::vector<stereo_sample> fm(4000);
    ym2610_generate(fm.data(), fm.size());
    int16_t lo = 0, hi = 0;
    for (const stereo_sample &s : fm) {
        lo = std::min(lo, s.left);
        hi = std::max(hi, s.left);
        EXPECT_EQ(s.right, 0);
    }
    EXPECT_EQ(lo, -32768);
    EXPECT_EQ(hi, 32767);

    // the SSG (three channels held at full level) goes to both sides
    ym2610_reset();
    write_reg(0, 0x07, 0x3F);
    for (uint8_t r : {0x08, 0x09, 0x0A})
        write_reg(0, r, 0x0F);
    std::vector<stereo_sample> ssg(100);
    ym2610_generate(ssg.data(), ssg.size());
    int16_t level = ssg[50].right;
    EXPECT_NEAR(level, 32766, 3);
    EXPECT_EQ(ssg[50].left, level);

    // both: right is the SSG alone, left is clamp(FM + SSG) frame by frame
    ym2610_reset();
    write_reg(0, 0x07, 0x3F);
    for (uint8_t r : {0x08, 0x09, 0x0A})
        write_reg(0, r, 0x0F);
    full_fm_left();
    std::vector<stereo_sample> both(4000);
    ym2610_generate(both.data(), both.size());
    int checked = 0;
    for (size_t i = 100; i < both.size(); i++) {
        EXPECT_EQ(both[i].right, level);
        // where FM alone stayed inside 16 bits the sum is known exactly
        if (fm[i].left > -32768 && fm[i].left < 32767) {
            int want = std::clamp(fm[i].left + level, -32768, 32767);
            EXPECT_EQ(both[i].left, want) << "frame " << i;
            checked++;
        }
    }
    EXPECT_GT(checked, 100);
}

} // namespace
