// Line renderer: sprite placement, chaining, vertical and horizontal
// shrink, the per-line limit, animation, flips, priority and the fix layer.
#include <map>

#include <gtest/gtest.h>

#include "fakes.h"
#include "machine/kavo.h"
#include "machine/video.h"
#include "scene.h"

namespace {

// Tile numbers, which must match the order in which load() appends tiles to the sprite image. The
// low four bits of a pen then tell which row, column or tile it came from.
enum : uint32_t {
    kBlank = 0,
    kRowCode = 1,  // left half 1 + row / 4, right half 1 + row % 4
    kRamp = 2,     // pixel = column (column 0 transparent)
    kSolid = 3,    // all 7
    kColumn0 = 16, // tile 16 + c: value 9 in column c only
    kCounted = 32, // tile 32 + n: all 1 + n % 15
};

// Every case runs under each way of drawing: kept sprite lists or a full
// scan per line, vector or plain loops.
class Render : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override
    {
        fakes_reset();
        video_set_render_variant(GetParam());
        ASSERT_EQ(load(identity_zoom()), 0);
    }
    void TearDown() override
    {
        video_shutdown();
        video_set_render_variant(0);
    }

    // Builds 48 sprite tiles, numbered by their position in the image, and passes the same fix
    // tiles as cartridge and BIOS ROM. Without a fix argument the fix layer stays clear.
    static int load(const std::vector<uint8_t> &zoom, const std::vector<uint8_t> &fix = {})
    {
        std::vector<uint8_t> spr;
        sprite_pixels blank{}, rowcode, ramp, solid;
        for (unsigned i = 0; i < 256; i++) {
            unsigned r = i / 16, c = i % 16;
            rowcode[i] = (uint8_t)(c < 8 ? 1 + r / 4 : 1 + r % 4);
            ramp[i] = (uint8_t)c;
            solid[i] = 7;
        }
        add_sprite_tile(spr, blank);
        add_sprite_tile(spr, rowcode);
        add_sprite_tile(spr, ramp);
        add_sprite_tile(spr, solid);
        while (spr.size() < 128 * kColumn0)
            add_sprite_tile(spr, blank);
        for (unsigned c = 0; c < 16; c++) {
            sprite_pixels col{};
            for (unsigned r = 0; r < 16; r++)
                col[16 * r + c] = 9;
            add_sprite_tile(spr, col);
        }
        for (unsigned n = 0; n < 16; n++) {
            sprite_pixels p;
            // n = 15 wraps to value 1 so that no counted tile is transparent; tile 47 therefore
            // looks like tile 32.
            p.fill((uint8_t)(1 + n % 15));
            add_sprite_tile(spr, p);
        }
        return scene_load(spr, fix, fix, zoom);
    }

    // Palette and tile row shown by a row-code tile drawn at x (full width).
    static std::pair<int, int> row_code_at(const std::array<int, 320> &pens, int x)
    {
        // Undoes the row code: row 13 has 4 on the left and 2 on the right, and 4 * 3 + 1 = 13.
        // Both halves come from one tile, so their palettes must agree. x + 8 must stay below 320.
        int left = pens[x] & 15, right = pens[x + 8] & 15;
        EXPECT_EQ(pens[x] >> 4, pens[x + 8] >> 4);
        return {pens[x] >> 4, 4 * (left - 1) + (right - 1)};
    }
};

TEST_P(Render, SpriteCoversHeightTimes16LinesFromItsY)
{
    struct {
        unsigned y, height;
        int first, last;  // picture lines drawn, first = -1 for none
    } const cases[] = {
        {0, 1, -1, -1},     // raster lines 0-15 are not shown
        {496, 1, 0, 15},
        {496, 0, -1, -1},
        {480, 2, 16, 47},
        {300, 2, 196, 223},
        {511, 1, 0, 0},
        {496, 32, 0, 223},
        {100, 63, 0, 223},
        {200, 20, 0, 103},  // wraps past raster line 511
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " height " << c.height);
        kavo_reset();
        put_sprite(0, c.y, c.height, 0);
        put_tiles(0, kSolid, 2);
        for (int k = 0; k < 224; k++) {
            bool drawn = render_pens(k)[0] == 2 * 16 + 7;
            EXPECT_EQ(drawn, k >= c.first && k <= c.last) << "line " << k;
        }
    }
}

TEST_P(Render, StickySpritesContinueTheChainToTheRight)
{
    // With no sprite before it to supply a position, a sticky sprite 0 shows nothing, so x 200
    // must stay background.
    put_sprite(0, 496, 5, 200, 15, 255, true);  // continues the empty chain
    put_tiles(0, kSolid, 1);
    put_sprite(5, 496, 1, 100, 15);
    put_sprite(6, 0, 0, 7, 7, 255, true);  // own Y, height and X unused
    put_sprite(7, 0, 0, 7, 7, 255, true);
    for (unsigned j = 5; j <= 7; j++)
        put_tiles(j, kSolid, j);
    // Each link starts where the one before it ends and is its own hs + 1 columns wide: 16 from
    // 100, then 8 from 116 and 8 from 124.
    std::array<int, 320> pens = render_pens(3);
    for (int x = 0; x < 320; x++) {
        int want = kBackground;
        if (x >= 100 && x < 116)
            want = 5 * 16 + 7;
        else if (x >= 116 && x < 124)
            want = 6 * 16 + 7;
        else if (x >= 124 && x < 132)
            want = 7 * 16 + 7;
        EXPECT_EQ(pens[x], want) << "x " << x;
    }
}

TEST_P(Render, StickySpriteTakesTheChainsShrinkAndWrapsAt512)
{
    std::vector<uint8_t> zoom = identity_zoom();
    // Sprites 1 and 2 carry f = 0, so using their own f instead of the chain's 255 would show tile
    // row 15 on every line.
    for (int i = 0; i < 256; i++)
        zoom[i] = 0x0F;  // row 0 of the table: always tile row 15
    ASSERT_EQ(load(zoom), 0);
    put_sprite(0, 496, 1, 480, 15, 255);
    put_sprite(1, 0, 0, 0, 15, 0, true);  // starts at 496: hidden
    put_sprite(2, 0, 0, 0, 15, 0, true);  // starts at 0 after the wrap
    for (unsigned j = 0; j < 3; j++)
        put_tiles(j, kRowCode, j + 1);
    for (int k = 0; k < 16; k++) {
        std::array<int, 320> pens = render_pens(k);
        EXPECT_EQ(row_code_at(pens, 0), std::make_pair(3, k)) << "line " << k;
        EXPECT_EQ(pens[16], kBackground);
    }
}

TEST_P(Render, TallSpriteRepeatsItsShrinkPatternEvery2fPlus2Lines)
{
    std::vector<uint8_t> zoom = identity_zoom();
    // With f = 3 just the first four bytes of the table row count; 0xEE in the rest would select
    // an entry this test does not fill.
    for (int i = 0; i < 256; i++)
        zoom[3 * 256 + i] = (uint8_t)(i < 4 ? i : 0xEE);
    ASSERT_EQ(load(zoom), 0);
    put_sprite(0, 140, 33, 0, 15, 3);  // line r of the sprite at raster line r + 372
    put_tile(0, 0, kRowCode, 1);
    put_tile(0, 31, kRowCode, 2);
    const std::pair<int, int> pattern[8] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 12}, {2, 13}, {2, 14}, {2, 15}};
    for (int k = 0; k < 224; k++) {
        unsigned r = (unsigned)(k + 16 - 372) & 0x1FF;
        EXPECT_EQ(row_code_at(render_pens(k), 0), pattern[r % 8]) << "sprite line " << r;
    }
}

TEST_P(Render, LowerHalfOfASpriteMirrorsTheShrinkTable)
{
    // From r 256 on, the table is read at 511 - r and both nibbles are inverted. r 300 reads 211 =
    // 0xD3, giving entry 31 - 13 = 18 and row 15 - 3 = 12.
    struct {
        unsigned r;
        int entry, row;
    } const cases[] = {
        {0, 0, 0}, {17, 1, 1}, {255, 15, 15}, {256, 16, 0}, {300, 18, 12}, {511, 31, 15}, {400, 25, 0},
    };
    for (unsigned v = 0; v < 32; v++)
        put_tile(0, v, kRowCode, v + 1);
    const int k = 50;
    for (const auto &c : cases) {
        unsigned ybase = (unsigned)(k + 16 - (int)c.r) & 0x1FF;
        put_sprite(0, (512 - ybase) & 0x1FF, 32, 0);
        EXPECT_EQ(row_code_at(render_pens(k), 0), std::make_pair(c.entry + 1, c.row)) << "r " << c.r;
    }
}

TEST_P(Render, OnlyTheFirst96VisibleSpritesAreDrawn)
{
    for (unsigned j = 0; j < 98; j++) {
        // Sprites 0 to 9 are off the picture, 10 to 95 overlap in steps of 3 and end at column
        // 270, and 96 and 97 stand apart at 280 and 300, where drawing past the limit would show.
        unsigned x = j < 10 ? 400 : j < 96 ? (j - 10) * 3 : 280 + (j - 96) * 20;
        put_sprite(j, 496, 1, x);
        put_tiles(j, kSolid, j + 1);
    }
    put_sprite(3, 496, 1, 320);  // hidden ones still count
    std::array<int, 320> pens = render_pens(0);
    EXPECT_EQ(pens[270], 96 * 16 + 7);
    EXPECT_EQ(pens[285], kBackground) << "sprite 96";
    EXPECT_EQ(pens[305], kBackground) << "sprite 97";
    put_sprite(0, 0, 0, 0);  // one fewer visible: sprite 96 now drawn
    EXPECT_EQ(render_pens(0)[285], 97 * 16 + 7);
}

TEST_P(Render, PositionsWrapAt512AndTheHiddenRangeDrawsNothing)
{
    // Column c lands at (X + c) & 511. At X 500 columns 12 to 15 reach 0 to 3; at 496 the last
    // column lands on 511, still hidden, and at 497 column 15 alone comes round to 0.
    struct {
        unsigned x, flags;
        std::map<int, int> shown;  // picture x -> ramp column
    } const cases[] = {
        {500, 0, {{0, 12}, {1, 13}, {2, 14}, {3, 15}}},
        {316, 0, {{317, 1}, {318, 2}, {319, 3}}},
        {320, 0, {}},
        {496, 0, {}},
        {497, 0, {{0, 15}}},
        // Flipped, the see-through column 0 comes last and lands on the
        // picture: the background stays there.
        {500, 1, {{0, 3}, {1, 2}, {2, 1}}},
    };
    for (const auto &c : cases) {
        kavo_reset();
        put_sprite(0, 496, 1, c.x);
        put_tiles(0, kRamp, 4, c.flags);
        std::array<int, 320> pens = render_pens(0);
        for (int x = 0; x < 320; x++) {
            auto it = c.shown.find(x);
            int want = kBackground;
            if (it != c.shown.end())
                want = 4 * 16 + it->second;
            EXPECT_EQ(pens[x], want) << "X " << c.x << " flags " << c.flags << " x " << x;
        }
    }
}

TEST_P(Render, HorizontalShrinkKeepsTheMaskedColumnsInOrder)
{
    // Bit c set means tile column c is kept; entry hs keeps hs + 1 columns.
    static const uint16_t k_masks[16] = {0x0100, 0x0110, 0x1110, 0x1114, 0x5114, 0x5154, 0x5554, 0x5555,
                                         0x5755, 0x575D, 0xD75D, 0xD7DD, 0xF7DD, 0xF7DF, 0xFFDF, 0xFFFF};
    for (unsigned hs = 0; hs < 16; hs++) {
        for (unsigned c = 0; c < 16; c++) {
            put_sprite(0, 496, 1, 40, hs);
            put_tiles(0, kColumn0 + c, 1);
            std::array<int, 320> pens = render_pens(0);
            int at = -1;
            for (int x = 0; x < 320; x++)
                if (pens[x] != kBackground)
                    at = x;
            // A kept column closes up to the kept ones before it. For hs 3 the mask 0x1114 keeps
            // columns 2, 4, 8 and 12, so column 8 has two before it and lands at 42.
            int want = -1;
            if (k_masks[hs] & (1u << c))
                want = 40 + __builtin_popcount(k_masks[hs] & ((1u << c) - 1));
            EXPECT_EQ(at, want) << "hs " << hs << " column " << c;
        }
    }
}

TEST_P(Render, FlipsMirrorTheTileAfterShrinking)
{
    // The mask picks columns of the already mirrored tile: hs 3 keeps places 2, 4, 8 and 12, which
    // hold 13, 11, 7 and 3 after flag 1. Mirroring the shrunk row instead would give 12, 8, 4, 2.
    // Flag 2 turns the tile upside down and leaves the columns alone.
    struct {
        unsigned flags, hs;
        std::vector<int> values;  // ramp values from x = 0, -1 for background
    } const cases[] = {
        {0, 15, {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1}},
        {1, 15, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, -1, -1}},
        {0, 0, {8, -1}},
        {1, 0, {7, -1}},
        {1, 3, {13, 11, 7, 3, -1}},
        {2, 3, {2, 4, 8, 12, -1}},
    };
    for (const auto &c : cases) {
        put_sprite(0, 496, 1, 0, c.hs);
        put_tiles(0, kRamp, 1, c.flags);
        std::array<int, 320> pens = render_pens(0);
        for (size_t x = 0; x < c.values.size(); x++)
            EXPECT_EQ(pens[x], c.values[x] < 0 ? kBackground : 16 + c.values[x])
                << "flags " << c.flags << " hs " << c.hs << " x " << x;
    }
    put_sprite(0, 496, 1, 0);
    put_tiles(0, kRowCode, 1, 2);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(row_code_at(render_pens(k), 0).second, 15 - k) << "line " << k;
}

TEST_P(Render, AutoAnimationReplacesLowTileBits)
{
    // Flag 4 takes the low two bits of the tile number from the counter, flag 8 the low three, and
    // flag 8 wins when both are set: 37 is 32 + 5, so counter 0x0B gives 32 + 3 = 35. Bit 16 of
    // 0x10025 lies beyond the 48 loaded tiles and must not change what is drawn.
    struct {
        unsigned flags;
        uint8_t counter;
        uint32_t tile;
        uint32_t shown;  // tile number drawn
    } const cases[] = {
        {0x0, 3, 37, 37},     {0x8, 3, 37, 35},      {0x4, 3, 37, 39}, {0x4, 6, 37, 38},
        {0xC, 0x0B, 37, 35},  {0x8, 0xFF, 32, 39},   {0x0, 0, 0x10025, 37},
        {0x8, 0x0E, 0x10025, 38},
    };
    for (const auto &c : cases) {
        put_sprite(0, 496, 1, 0);
        put_tiles(0, c.tile, 2, c.flags);
        kavo_anim_counter = c.counter;
        EXPECT_EQ(render_pens(0)[5], 2 * 16 + 1 + (int)((c.shown - kCounted) % 15))
            << "flags " << c.flags << " counter " << (int)c.counter << " tile " << c.tile;
    }
}

TEST_P(Render, HigherSpritesDrawOverLowerAndZeroIsTransparent)
{
    put_sprite(1, 496, 1, 10);
    put_tiles(1, kSolid, 1);
    put_sprite(2, 496, 1, 10);
    put_tiles(2, kRamp, 2);
    std::array<int, 320> pens = render_pens(0);
    EXPECT_EQ(pens[9], kBackground);
    EXPECT_EQ(pens[10], 16 + 7) << "ramp column 0 is transparent";
    for (int x = 11; x < 26; x++)
        EXPECT_EQ(pens[x], 32 + (x - 10));
    EXPECT_EQ(pens[26], kBackground);
}

TEST_P(Render, FixLayerDrawsOverSpritesWithItsOwnPalettes)
{
    std::vector<uint8_t> fix;
    fix_pixels blank{}, rows, half;
    for (unsigned i = 0; i < 64; i++) {
        rows[i] = (uint8_t)(1 + i / 8);
        half[i] = (uint8_t)(i % 8 < 4 ? 0 : 5);
    }
    add_fix_tile(fix, blank);
    add_fix_tile(fix, rows);
    add_fix_tile(fix, half);
    ASSERT_EQ(load(identity_zoom(), fix), 0);
    // scene_load() leaves the BIOS fix tiles selected. The cartridge ROM holds just three tiles,
    // which the check of tile 3 relies on; the BIOS copy is padded with blank ones.
    video_set_fix_bios(0);
    put_sprite(0, 496, 32, 0);
    put_tiles(0, kSolid, 1);
    for (int k = 0; k < 224; k++)
        put_fix(1, (unsigned)(k + 16) / 8, 2, 15);  // over the sprite, left half clear
    put_fix(39, 2, 1, 3);
    put_fix(39, 29, 1, 4);
    put_fix(0, 2, 3, 2);  // beyond the three cartridge tiles
    for (int k : {0, 5, 7, 223}) {
        std::array<int, 320> pens = render_pens(k);
        EXPECT_EQ(pens[0], 16 + 7) << "line " << k;
        for (int x = 8; x < 12; x++)
            EXPECT_EQ(pens[x], 16 + 7) << "line " << k << " x " << x;
        for (int x = 12; x < 16; x++)
            EXPECT_EQ(pens[x], 15 * 16 + 5) << "line " << k << " x " << x;
        int expect_last = k < 8 ? 3 * 16 + 1 + (k + 16) % 8 : k >= 216 ? 4 * 16 + 1 + (k + 16) % 8 : kBackground;
        EXPECT_EQ(pens[312], expect_last) << "line " << k;
        EXPECT_EQ(pens[319], expect_last) << "line " << k;
    }
}

// Indexes the names by the parameter, which fits only while VIDEO_FULL_SCAN is 1 and
// VIDEO_PLAIN_LOOPS is 2. GoogleTest needs the names to be unique.
std::string variant_name(const ::testing::TestParamInfo<unsigned> &info)
{
    static const char *const names[] = {"Kept", "Scan", "KeptPlain", "ScanPlain"};
    return names[info.param & 3];
}

INSTANTIATE_TEST_SUITE_P(Variants, Render,
                         ::testing::Values(0u, (unsigned)VIDEO_FULL_SCAN, (unsigned)VIDEO_PLAIN_LOOPS,
                                           (unsigned)(VIDEO_FULL_SCAN | VIDEO_PLAIN_LOOPS)),
                         variant_name);

}  // namespace
