// The whole program under the interpreter draws the picture a small 68000
// program sets up (program/scene.S): a sprite tile and two fix tiles over the
// background. The screenshot is compared pixel by pixel with the picture
// worked out here from the synthetic ROM set's bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

const int kW = 320, kH = 224;

uint32_t be32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = v << 8 | (uint8_t)s[at + i];
    return v;
}

// Reads the screenshot writer's PNG (8-bit RGB, one IDAT of stored deflate
// blocks, filter 0 on every row) into 0xRRGGBB pixels; an empty result and
// a message when the file is not of that form.
std::vector<uint32_t> read_png(const std::string &png, std::string *why)
{
    size_t ihdr = png.find("IHDR"), idat = png.find("IDAT");
    if (ihdr == std::string::npos || idat == std::string::npos || idat < 4) {
        *why = "no IHDR or IDAT";
        return {};
    }
    if (be32(png, ihdr + 4) != (uint32_t)kW || be32(png, ihdr + 8) != (uint32_t)kH ||
        png[ihdr + 12] != 8 || png[ihdr + 13] != 2) {
        *why = "not a 320 x 224 RGB image";
        return {};
    }
    size_t len = be32(png, idat - 4), at = idat + 4 + 2, end = idat + 4 + len;
    std::string raw;
    for (;;) {
        if (at + 5 > end || ((uint8_t)png[at] & 6) != 0) {
            *why = "image data not in stored blocks";
            return {};
        }
        bool last = png[at] & 1;
        size_t n = (uint8_t)png[at + 1] | (size_t)(uint8_t)png[at + 2] << 8;
        raw.append(png, at + 5, n);
        at += 5 + n;
        if (last)
            break;
    }
    if (raw.size() != (size_t)kH * (1 + 3 * kW)) {
        *why = "wrong image data size";
        return {};
    }
    std::vector<uint32_t> px;
    for (int y = 0; y < kH; y++) {
        const char *row = raw.data() + (size_t)y * (1 + 3 * kW);
        if (row[0] != 0) {
            *why = "filtered row";
            return {};
        }
        for (int x = 0; x < kW; x++) {
            const uint8_t *p = (const uint8_t *)row + 1 + 3 * x;
            px.push_back((uint32_t)p[0] << 16 | p[1] << 8 | p[2]);
        }
    }
    return px;
}

// The synthetic set: sprite file k (c1 ... c8, 64 KB each) holds byte
// i + 31k at offset i, pairs (c1, c2), (c3, c4) ... interleaved with the
// first file of a pair at even offsets; fix byte i is 3i (64 bytes kept).
uint8_t sprite_image_byte(size_t at)
{
    size_t pair = at / 0x20000, off = at % 0x20000;
    size_t k = 2 * pair + (off & 1);
    return (uint8_t)(off / 2 + 31 * k);
}

unsigned sprite_pixel(uint32_t tile, unsigned r, unsigned c)
{
    size_t base = 128 * (size_t)tile + (c < 8 ? 64 : 0) + 4 * r;
    unsigned x = c & 7;
    unsigned b0 = sprite_image_byte(base), b1 = sprite_image_byte(base + 1);
    unsigned b2 = sprite_image_byte(base + 2), b3 = sprite_image_byte(base + 3);
    return ((b0 >> x) & 1) | ((b2 >> x) & 1) << 1 | ((b1 >> x) & 1) << 2 | ((b3 >> x) & 1) << 3;
}

unsigned fix_pixel(unsigned tile, unsigned r, unsigned c)
{
    static const unsigned k_byte_of_pair[4] = {16, 24, 0, 8};  // columns 0-1, 2-3, 4-5, 6-7
    uint8_t b = (uint8_t)(3 * (32 * tile + k_byte_of_pair[c / 2] + r));
    return c & 1 ? b >> 4 : b & 15u;
}

uint32_t rgb_of(uint16_t w)
{
    unsigned d = (w >> 15) ? 0 : 1;
    unsigned r6 = ((w >> 8) & 15) * 4 + ((w >> 14) & 1) * 2 + d;
    unsigned g6 = ((w >> 4) & 15) * 4 + ((w >> 13) & 1) * 2 + d;
    unsigned b6 = (w & 15) * 4 + ((w >> 12) & 1) * 2 + d;
    return (r6 * 255 / 63) << 16 | (g6 * 255 / 63) << 8 | (b6 * 255 / 63);
}

// Colour word of each pixel of the scene.
uint16_t scene_word(int y, int x)
{
    uint16_t w = 0x0F00;
    if (y < 16 && x >= 16 && x < 32) {
        unsigned p = sprite_pixel(0x403, (unsigned)y, (unsigned)(x - 16));
        if (p)
            w = (uint16_t)(p * 0x0111);
    }
    int cells[2][3] = {{0, 16, 0}, {16, 80, 1}};  // first line, first column, tile
    for (const auto &cell : cells) {
        if (y >= cell[0] && y < cell[0] + 8 && x >= cell[1] && x < cell[1] + 8) {
            unsigned p = fix_pixel((unsigned)cell[2], (unsigned)(y - cell[0]), (unsigned)(x - cell[1]));
            if (p)
                w = (uint16_t)(p * 0x0210);
        }
    }
    return w;
}

TEST(VideoPicture, SpriteAndFixTilesOverTheBackground)
{
    TempDir tmp("kestrum-video");
    const std::string dir = tmp.path;
    std::string mk = std::string(MKFIXTURE_BIN) + " '" + dir + "' --bios-image '" + SCENE_IMAGE +
                     "' --size 906-s1.bin=64";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    // The program keeps its ROM images until exit by design; a sanitizer
    // build would report them as leaks.
    std::string cmd = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                      "ASAN_OPTIONS=detect_leaks=0 " + KESTRUM_BIN +
                      " --rom-path . --headless --interp --frames 4 --screenshot 3:pic.png";
    CommandRun run = run_captured(cmd, dir + "/stderr.txt");
    EXPECT_EQ(run.status, 0) << run.err;

    std::string why;
    std::vector<uint32_t> px = read_png(slurp(dir + "/pic.png"), &why);
    ASSERT_EQ(px.size(), (size_t)kW * kH) << why;
    int wrong = 0;
    for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) {
            uint32_t want = rgb_of(scene_word(y, x));
            if (px[(size_t)y * kW + x] != want && ++wrong <= 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << px[(size_t)y * kW + x]
                              << ", expected " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The scene is not trivial: the sprite and both fix cells show pixels of
// their own and transparent ones.
TEST(VideoPicture, SceneModelHasDrawnAndTransparentPixels)
{
    int sprite = 0, fix = 0, background = 0;
    for (int y = 0; y < 24; y++) {
        for (int x = 0; x < 90; x++) {
            uint16_t w = scene_word(y, x);
            if (w == 0x0F00)
                background++;
            else if (w % 0x0210 == 0)
                fix++;
            else
                sprite++;
        }
    }
    EXPECT_GT(sprite, 20);
    EXPECT_GT(fix, 20);
    EXPECT_GT(background, 20);
}

}  // namespace
