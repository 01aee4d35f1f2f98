// Palette RAM: colour conversion, address mirrors and the two banks. Pens
// are observed through the background of a rendered line (the last pen).
#include <gtest/gtest.h>

#include "fakes.h"
#include "machine/video.h"

namespace {

// The last of a bank's 4096 words, at address 0x401FFE.
const uint32_t kLastPen = 0x400000 + 2 * 4095;

uint32_t background(void)
{
    uint32_t row[320];
    video_render_line(0, row);
    // Nothing is set up to cover the background, so the line must be one colour; a mismatch is
    // reported, but row[0] is still returned.
    for (int x = 1; x < 320; x++)
        EXPECT_EQ(row[x], row[0]);
    return row[0];
}

class Palette : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes_reset();
        uint8_t fixb[0x20000] = {};
        uint8_t zoom[0x10000] = {};
        ASSERT_EQ(video_load(nullptr, 0, nullptr, 0, fixb, zoom), 0);
        pal_select_bank(0);
    }
    void TearDown() override { video_shutdown(); }
};

TEST_F(Palette, ColourWordsConvertToPens)
{
    // Each channel is its nibble times 4, plus 2 for its own extra bit (14 red, 13 green, 12
    // blue), plus 1 when bit 15 is clear, scaled by 255/63 and rounded down. 0x4F00 gives red 60 +
    // 2 + 1 = 63, so FF; 0x0F00 gives 61, so F6.
    struct {
        uint16_t word;
        uint32_t pen;
    } const cases[] = {
        {0x0000, 0xFF040404}, {0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0xFFFF, 0xFFFAFAFA},
        {0x0F00, 0xFFF60404}, {0x4F00, 0xFFFF0404}, {0x1000, 0xFF04040C}, {0x5555, 0xFF5D555D},
        {0x2000, 0xFF040C04}, {0x00F0, 0xFF04F604},
    };
    for (const auto &c : cases) {
        pal_write(kLastPen, c.word);
        EXPECT_EQ(background(), c.pen) << std::hex << "word " << c.word;
    }
}

TEST_F(Palette, LoadSetsEveryPenToTheZeroWordColour)
{
    pal_write(kLastPen, 0x7FFF);
    pal_select_bank(1);
    pal_write(kLastPen, 0x8000);
    uint8_t fixb[0x20000] = {};
    uint8_t zoom[0x10000] = {};
    // Loads again over the two changed banks without a shutdown in between; word 0 has 1 of 63 in
    // each channel, hence 04.
    ASSERT_EQ(video_load(nullptr, 0, nullptr, 0, fixb, zoom), 0);
    for (int bank : {0, 1}) {
        pal_select_bank(bank);
        EXPECT_EQ(background(), 0xFF040404u);
    }
}

TEST_F(Palette, AddressBits12To1SelectTheWord)
{
    struct {
        uint32_t write, read;
    } const cases[] = {
        {0x400000, 0x402000}, {0x400002, 0x7FE002}, {0x401FFE, 0x5FFFFE}, {0x400101, 0x700100},
    };
    uint16_t v = 0x1000;
    for (const auto &c : cases) {
        // Each pair gets its own value, so a word left by an earlier pair cannot pass. In the last
        // pair bit 0 differs too: 0x400101 and 0x700100 both mean word 0x80.
        pal_write(c.write, ++v);
        EXPECT_EQ(pal_read(c.read), v) << std::hex << c.write << " / " << c.read;
    }
    pal_write(0x7FFFFE, 0x0ABC);
    EXPECT_EQ(background(), 0xFFA5B6C6u);
}

TEST_F(Palette, BanksAreSeparateAndSelectedByBit0)
{
    pal_select_bank(0);
    pal_write(kLastPen, 0x0F00);
    pal_write(0x400010, 0x1111);
    pal_select_bank(1);
    EXPECT_EQ(pal_read(0x400010), 0x0000);
    pal_write(kLastPen, 0x00F0);
    pal_write(0x400010, 0x2222);
    EXPECT_EQ(background(), 0xFF04F604u);

    struct {
        int select;
        uint16_t word;
        uint32_t pen;
    } const cases[] = {
        {0, 0x1111, 0xFFF60404}, {1, 0x2222, 0xFF04F604}, {2, 0x1111, 0xFFF60404}, {3, 0x2222, 0xFF04F604},
    };
    // Going back to bank 0 must find its word and pen as they were before bank 1 was written, and
    // selects 2 and 3 must act as 0 and 1.
    for (const auto &c : cases) {
        pal_select_bank(c.select);
        EXPECT_EQ(pal_read(0x400010), c.word) << "select " << c.select;
        EXPECT_EQ(background(), c.pen) << "select " << c.select;
    }
}

TEST_F(Palette, SameWordGivesSamePenInBothBanks)
{
    for (int bank : {0, 1}) {
        pal_select_bank(bank);
        pal_write(kLastPen, 0x5555);
    }
    for (int bank : {0, 1}) {
        pal_select_bank(bank);
        EXPECT_EQ(background(), 0xFF5D555Du);
    }
}

}  // namespace
