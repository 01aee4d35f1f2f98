// Graphics pre-decoding: sprite and fix tile layouts, tile counts and the
// padding of the tile mask, the fix source switch, allocation failures.
// Decoded tiles are observed through the renderer.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "fakes.h"
#include "machine/kavo.h"
#include "machine/video.h"
#include "scene.h"

namespace {

struct pixel_at {
    unsigned row, col, value;
};

// Reads back the top-left N x N pixels of picture lines 0 .. N-1 drawn with
// palette 1 (0 where nothing drew).
template <size_t N>
std::array<uint8_t, N * N> grid(void)
{
    std::array<uint8_t, N * N> out{};
    for (size_t k = 0; k < N; k++) {
        std::array<int, 320> pens = render_pens((int)k);
        for (size_t c = 0; c < N; c++)
            out[N * k + c] = pens[c] == kBackground ? 0 : (uint8_t)(pens[c] - 16);
    }
    return out;
}

// Tile number `tile` drawn as sprite 0 at full size over picture lines 0-15.
sprite_pixels sprite_grid(uint32_t tile)
{
    put_sprite(0, 496, 1, 0);
    put_tiles(0, tile, 1);
    return grid<16>();
}

// Fix tile `tile` in the cell of picture lines 0-7, columns 0-7.
fix_pixels fix_grid(unsigned tile)
{
    put_fix(0, 2, tile, 1);
    return grid<8>();
}

class Decode : public ::testing::Test {
protected:
    void SetUp() override { fakes_reset(); }
    void TearDown() override
    {
        video_shutdown();
        video_set_fix_bios(1);
    }
};

TEST_F(Decode, SpriteTileBytesGivePlanesAndColumns)
{
    struct {
        unsigned byte, value;
        std::vector<pixel_at> pixels;
    } const cases[] = {
        {64, 0x01, {{0, 0, 1}}},
        {65, 0x01, {{0, 0, 4}}},
        {66, 0x01, {{0, 0, 2}}},
        {67, 0x01, {{0, 0, 8}}},
        {0, 0x80, {{0, 15, 1}}},
        {0, 0x01, {{0, 8, 1}}},
        {87, 0x24, {{5, 2, 8}, {5, 5, 8}}},
        {127, 0x81, {{15, 0, 8}, {15, 7, 8}}},
        {63, 0x02, {{15, 9, 8}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << c.byte << " = " << c.value);
        std::vector<uint8_t> spr(128);
        spr[c.byte] = (uint8_t)c.value;
        ASSERT_EQ(scene_load(spr, {}, {}, identity_zoom()), 0);
        sprite_pixels expected{};
        for (const pixel_at &p : c.pixels)
            expected[16 * p.row + p.col] = (uint8_t)p.value;
        EXPECT_EQ(sprite_grid(0), expected);
    }
}

TEST_F(Decode, AllOnesSpriteTileIsAllFifteen)
{
    std::vector<uint8_t> spr(128, 0xFF);
    ASSERT_EQ(scene_load(spr, {}, {}, identity_zoom()), 0);
    sprite_pixels expected;
    expected.fill(15);
    EXPECT_EQ(sprite_grid(0), expected);
}

TEST_F(Decode, FixTileBytesGiveStripsAndNibbles)
{
    struct {
        unsigned byte, value;
        std::vector<pixel_at> pixels;
    } const cases[] = {
        {16, 0x21, {{0, 0, 1}, {0, 1, 2}}},
        {0, 0x0F, {{0, 4, 15}}},
        {31, 0xF0, {{7, 3, 15}}},
        {8, 0x93, {{0, 6, 3}, {0, 7, 9}}},
        {28, 0x5A, {{4, 2, 10}, {4, 3, 5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << c.byte << " = " << c.value);
        std::vector<uint8_t> fix(64);  // two tiles, the second one under test
        fix[32 + c.byte] = (uint8_t)c.value;
        std::vector<uint8_t> bios(fix);
        ASSERT_EQ(scene_load({}, fix, bios, identity_zoom()), 0);
        fix_pixels expected{};
        for (const pixel_at &p : c.pixels)
            expected[8 * p.row + p.col] = (uint8_t)p.value;
        EXPECT_EQ(fix_grid(1), expected) << "system fix";
        video_set_fix_bios(0);
        EXPECT_EQ(fix_grid(1), expected) << "cartridge fix";
    }
}

sprite_pixels solid(uint8_t v)
{
    sprite_pixels p;
    p.fill(v);
    return p;
}

// Tile numbers are masked to the tile count rounded up to a power of two;
// numbers past the image land on blank tiles, never outside the buffer.
TEST_F(Decode, TileNumbersWrapAtThePowerOfTwoAboveTheCount)
{
    struct {
        unsigned tiles;       // solid tiles 1, 2, ... in the image
        unsigned extra;       // bytes after the last whole tile
        uint32_t number;      // tile number drawn
        uint8_t value;        // expected solid value, 0 = blank
    } const cases[] = {
        {2, 44, 2, 1},  {2, 44, 3, 2},  {1, 0, 1, 1},     {1, 0, 0xFFFFF, 1},
        {5, 0, 4, 5},   {5, 0, 5, 0},   {5, 0, 7, 0},     {5, 0, 13, 0},
        {5, 0, 9, 2},   {0, 0, 0, 0},   {0, 100, 0x12345, 0},
        {3, 0, 0x10002, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tiles << " tiles, number " << c.number);
        std::vector<uint8_t> spr;
        for (unsigned t = 0; t < c.tiles; t++)
            add_sprite_tile(spr, solid((uint8_t)(t + 1)));
        spr.resize(spr.size() + c.extra, 0xFF);
        ASSERT_EQ(scene_load(spr, {}, {}, identity_zoom()), 0);
        EXPECT_EQ(sprite_grid(c.number), solid(c.value));
    }
}

TEST_F(Decode, FixSourceSwitchAndCartridgeTileCount)
{
    fix_pixels a, b;
    a.fill(3);
    b.fill(12);
    std::vector<uint8_t> cart, bios;
    add_fix_tile(cart, a);
    add_fix_tile(cart, a);
    add_fix_tile(bios, b);
    add_fix_tile(bios, b);
    ASSERT_EQ(scene_load({}, cart, bios, identity_zoom()), 0);
    EXPECT_EQ(fix_grid(1), b);
    EXPECT_EQ(fix_grid(2), fix_pixels{}) << "system tile 2 is blank";
    video_set_fix_bios(0);
    EXPECT_EQ(fix_grid(1), a);
    EXPECT_EQ(fix_grid(2), fix_pixels{}) << "beyond the cartridge tiles";

    ASSERT_EQ(scene_load({}, {}, bios, identity_zoom()), 0);
    video_set_fix_bios(0);
    EXPECT_EQ(fix_grid(0), fix_pixels{}) << "no cartridge fix tiles";
    video_set_fix_bios(1);
    EXPECT_EQ(fix_grid(0), b);
}

// The ROM loader builds the sprite image at the descriptor's full size and
// fills only what the files hold; the rest costs no decoded memory.
TEST_F(Decode, OnlyTheImagesDataIsDecodedIntoMemory)
{
    const size_t image = 0x4000000;  // 2^19 tiles
    struct {
        uint32_t tile;
        uint8_t value;
    } const placed[] = {{0, 3}, {1023, 4}, {1024, 5}, {2047, 6}, {0x7FFFF, 7}};
    uint8_t *spr = (uint8_t *)calloc(image, 1);
    ASSERT_NE(spr, nullptr);
    for (const auto &p : placed) {
        std::vector<uint8_t> tile;
        add_sprite_tile(tile, solid(p.value));
        memcpy(spr + (size_t)p.tile * 128, tile.data(), tile.size());
    }
    std::vector<uint8_t> bios(0x20000), zoom = identity_zoom();
    g_malloc_bytes = 0;
    int rc = video_load(spr, image, nullptr, 0, bios.data(), zoom.data());
    uint64_t bytes = g_malloc_bytes;
    free(spr);
    ASSERT_EQ(rc, 0);
    // Three stretches of 1024 tiles hold data (256 KB each decoded) and the
    // system fix tiles take 256 KB, against 128 MB for every tile.
    EXPECT_LE(bytes, 4u << 20);
    kavo_reset();
    pal_select_bank(0);
    fill_identity_palette();
    for (const auto &p : placed)
        EXPECT_EQ(sprite_grid(p.tile), solid(p.value)) << "tile " << p.tile;
    for (uint32_t blank : {1u, 1025u, 3000u, 0x40000u, 0x7FFFEu})
        EXPECT_EQ(sprite_grid(blank), sprite_pixels{}) << "tile " << blank;
}

TEST_F(Decode, FailedAllocationEndsLoadWithAnErrorLine)
{
    std::vector<uint8_t> spr(256, 0xFF), fix(64, 0x11), bios(0x20000), zoom = identity_zoom();
    for (int failing = 0; failing < 3; failing++) {
        SCOPED_TRACE(testing::Message() << "allocation " << failing);
        testing::internal::CaptureStderr();
        g_malloc_calls = 0;
        g_fail_malloc_at = failing;
        int rc = video_load(spr.data(), spr.size(), fix.data(), fix.size(), bios.data(), zoom.data());
        g_fail_malloc_at = -1;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(rc, 0);
        EXPECT_EQ(err.rfind("error: ", 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n');
        // Nothing half-loaded is left to draw from.
        kavo_reset();
        put_sprite(0, 496, 1, 0);
        put_fix(0, 2, 0, 0);
        uint32_t row[320];
        video_render_line(0, row);
        for (uint32_t px : row)
            EXPECT_EQ(px, row[319]);
    }
    ASSERT_EQ(scene_load(spr, fix, bios, identity_zoom()), 0);
    EXPECT_EQ(sprite_grid(1), solid(15));
}

}  // namespace
