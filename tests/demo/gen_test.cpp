// The demo ROM-set generators: tile encoders against the console's decoding
// rules, the ADPCM encoders, the shrink table and the pair split.
#include "../../demo/gen/adpcm.h"
#include "../../demo/gen/demogen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fix-tile decoding as the console reads it: row i, column 0..7 from bytes
// 16+i, 24+i, i, 8+i, low nibble first.
int fix_pixel(const uint8_t *t, int x, int y)
{
    // Two pixels share a byte, so x / 2 picks the column pair and the lowest bit of x picks the
    // nibble. Pixel (3, 7) reads byte 24 + 7 = 31, high nibble, the place TileByteLayout expects
    // it.
    static const int k_base[4] = {16, 24, 0, 8};
    uint8_t b = t[k_base[x / 2] + y];
    return x & 1 ? b >> 4 : b & 15;
}

// Sprite-tile decoding: bit x of bytes b0..b3 of the half gives
// b0 + 2 * b2 + 4 * b1 + 8 * b3; the left half lives at 64 + 4r.
int sprite_pixel(const uint8_t *t, int c, int r)
{
    // Each half row takes four bytes, one per bit plane, and bit 0 is the leftmost pixel. Pixel
    // (9, 3) is in the right half: offset 0 + 4 * 3 = 12, bit 9 & 7 = 1, hence the 0x02 in byte 12
    // that TileByteLayout lists.
    const uint8_t *b = t + (c < 8 ? 64 : 0) + 4 * r;
    int x = c & 7;
    return (b[0] >> x & 1) + 2 * (b[2] >> x & 1) + 4 * (b[1] >> x & 1) + 8 * (b[3] >> x & 1);
}

TEST(DemoGen, FixTileRoundTripsEveryPixel)
{
    pixmap pm(8, 8);
    // Values step by 3 across and by 5 down, modulo 16, so neighbouring pixels differ and a
    // swapped nibble, column pair or row shows up as a mismatch.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) pm.set(x, y, (x * 3 + y * 5) & 15);
    uint8_t t[32];
    gen_fix_tile(pm, 0, 0, t);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(fix_pixel(t, x, y), pm.get(x, y)) << x << "," << y;
}

// One lit pixel lands in exactly one byte of the tile, as the console reads it.
TEST(DemoGen, TileByteLayout)
{
    struct {
        bool sprite;
        int x, y, v, byte, value;
    } const cases[] = {
        {false, 0, 0, 1, 16, 0x01}, {false, 1, 0, 2, 16, 0x20}, {false, 4, 0, 15, 0, 0x0F},
        {false, 3, 7, 15, 31, 0xF0}, {false, 7, 2, 9, 10, 0x90},  {true, 0, 0, 1, 64, 0x01},
        {true, 0, 0, 4, 65, 0x01},   {true, 0, 0, 2, 66, 0x01},   {true, 0, 0, 8, 67, 0x01},
        {true, 15, 0, 1, 0, 0x80},   {true, 9, 3, 1, 12, 0x02},
    };
    for (const auto &c : cases) {
        int side = c.sprite ? 16 : 8, size = c.sprite ? 128 : 32;
        pixmap pm(side, side);
        pm.set(c.x, c.y, c.v);
        // The buffer starts uninitialised and is compared in full, so the encoder has to write
        // every byte of the tile, zeros included. A fix tile fills only the first 32 bytes, which
        // is why the loop stops at size.
        uint8_t t[128];
        if (c.sprite)
            gen_sprite_tile(pm, 0, 0, t);
        else
            gen_fix_tile(pm, 0, 0, t);
        for (int i = 0; i < size; i++)
            EXPECT_EQ(t[i], i == c.byte ? c.value : 0) << (c.sprite ? "sprite" : "fix") << " pixel " << c.x << ","
                                                       << c.y << " byte " << i;
    }
}

TEST(DemoGen, SpriteTileRoundTripsAnOffsetPicture)
{
    pixmap pm(48, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 48; x++) pm.set(x, y, (x ^ y) & 15);
    uint8_t t[128];
    // The origin is in pixels, not tiles: 32 + 15 = 47 and 16 + 15 = 31, so this is the bottom
    // right tile of the picture.
    gen_sprite_tile(pm, 32, 16, t);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) EXPECT_EQ(sprite_pixel(t, c, r), pm.get(32 + c, 16 + r));
}

TEST(DemoGen, PairSplitInterleavesEachStretch)
{
    bytes image(40);
    // Counting from 1 keeps zero out of the image, so a zero in a file can only be padding.
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i + 1);
    std::vector<bytes> files;
    gen_split_pairs(image, 8, files);  // pairs of two 8-byte files: 16 image bytes each
    ASSERT_EQ(files.size(), 6u);
    for (size_t p = 0; p < 3; p++)
        for (size_t i = 0; i < 8; i++) {
            // Even image bytes go to the first file of a pair and odd ones to the second: p = 1, i
            // = 3 gives at = 22, so files[2][3] is 23 and files[3][3] is 24. The 40 bytes fill two
            // pairs and half of the third, whose files are zero from i = 4 on.
            size_t at = p * 16 + 2 * i;
            EXPECT_EQ(files[2 * p][i], at < 40 ? image[at] : 0);
            EXPECT_EQ(files[2 * p + 1][i], at + 1 < 40 ? image[at + 1] : 0);
        }
}

TEST(DemoGen, ShrinkTable)
{
    bytes t = gen_shrink_table();
    ASSERT_EQ(t.size(), 0x10000u);
    // The table has 256 rows of 256 entries. Row f describes a height of f + 1 lines, and entry i
    // names the source line drawn at line i.
    for (int i = 0; i < 256; i++) EXPECT_EQ(t[255 * 256 + i], i) << "full size is the identity";
    for (int f : {0, 7, 127, 200}) {
        EXPECT_EQ(t[f * 256], 0) << "every size starts at the top line";
        for (int i = 1; i <= f; i++) {
            EXPECT_GT(t[f * 256 + i], t[f * 256 + i - 1]) << "lines advance, f " << f;
            // The bound keeps the skipped lines evenly spread: f = 127 may advance by at most 256
            // / 128 + 1 = 3, f = 7 by at most 33.
            EXPECT_LE(t[f * 256 + i] - t[f * 256 + i - 1], 256 / (f + 1) + 1);
        }
        for (int i = f + 1; i < 256; i++) ASSERT_EQ(t[f * 256 + i], 0xFF) << "past the shrunk height, f " << f;
    }
    EXPECT_EQ(t[127 * 256 + 64], 128) << "half size shows every other line";
}

TEST(DemoGen, FontCoversTheTextTheProgramsPrint)
{
    for (const char *s : {"KESTRUM SYSTEM ROM", "SOUND OK", "SOUND --", "NO CARTRIDGE", "EXCEPTION - RESTARTING",
                          "INSERT COIN", "PRESS START", "A KESTRUM DEMO", "CREDITS", "FIGHT!", "P1 WINS", "DRAW",
                          "0123456789:"})
        for (const char *p = s; *p; p++) {
            if (*p != ' ') {
                EXPECT_NE(gen_glyph(*p), nullptr) << "'" << *p << "' in " << s;
            }
        }
}

TEST(DemoGen, FixRomHoldsGlyphsShadowsAndBars)
{
    bytes plain = gen_fix_rom(false), shadow = gen_fix_rom(true);
    ASSERT_GE(plain.size(), 0x20000u);
    // Tiles are indexed by character code, 32 bytes each.
    const uint8_t *a = &plain['A' * 32], *sa = &shadow['A' * 32];
    const uint8_t *g = gen_glyph('A');
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 5; x++) {
            // Bit 4 of a glyph row is its leftmost pixel, and the glyph sits one column in from
            // the tile's left edge, hence x + 1 in the tile.
            int want = g[y] >> (4 - x) & 1;
            EXPECT_EQ(fix_pixel(a, x + 1, y), want);
            // Only lit pixels are compared in the shadowed tile, since the shadow may colour the
            // unlit ones.
            if (want) {
                EXPECT_EQ(fix_pixel(sa, x + 1, y), 1);
            }
        }
    EXPECT_EQ(fix_pixel(sa, 2, 7), 2) << "shadow under the bottom row of A";
    EXPECT_EQ(fix_pixel(a, 2, 7), 0) << "no shadow without asking";
    for (int x = 0; x < 8; x++) EXPECT_EQ(fix_pixel(&shadow[0x7F * 32], x, 3), 3);
    for (int x = 0; x < 8; x++) EXPECT_EQ(fix_pixel(&shadow[0x83 * 32], x, 3), x < 3 ? 3 : 0);
    for (int i = 0; i < 32; i++) EXPECT_EQ(plain[0x20 * 32 + i], 0) << "space is empty";
}

// A tone with a decaying envelope, as the effects are.
std::vector<int16_t> test_tone(int n, double amp)
{
    std::vector<int16_t> s(size_t(n), 0);
    // Only the slow sine decays; the fast one stays at 0.3 of amp. The sum can reach 1.3 * amp,
    // 26000 for the 20000 used below, which still fits 16 bits.
    for (int i = 0; i < n; i++)
        s[size_t(i)] = int16_t(std::lround(amp * std::sin(i * 0.07) * std::exp(-i / 3000.0) +
                                           amp * 0.3 * std::sin(i * 0.9)));
    return s;
}

// Signal to noise ratio in decibels; 18 means the error has about 1/63 of the signal's power. The
// + 1 avoids a division by zero when both match exactly. got must be at least as long as ref.
double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &got)
{
    double sig = 0, err = 0;
    for (size_t i = 0; i < ref.size(); i++) {
        sig += double(ref[i]) * ref[i];
        err += (double(got[i]) - ref[i]) * (double(got[i]) - ref[i]);
    }
    return 10 * std::log10(sig / (err + 1));
}

TEST(DemoGen, AdpcmEncodersRoundTrip)
{
    struct codec {
        const char *name;
        std::vector<uint8_t> (*enc)(const std::vector<int16_t> &, size_t);
        std::vector<int16_t> (*dec)(const std::vector<uint8_t> &);
        double min_snr;
    } const codecs[] = {{"sample channels", adpcm_a_encode, adpcm_a_decode, 18},
                        {"delta player", adpcm_b_encode, adpcm_b_decode, 18}};
    for (const codec &c : codecs) {
        // An odd length leaves the last byte half used: 5001 samples at two a byte need 2501
        // bytes, which whole 256-byte blocks round up to at least 2560.
        std::vector<int16_t> pcm = test_tone(5001, 20000);
        std::vector<uint8_t> enc = c.enc(pcm, 256);
        EXPECT_EQ(enc.size() % 256, 0u) << c.name;
        EXPECT_GE(enc.size() * 2, pcm.size()) << c.name;
        std::vector<int16_t> dec = c.dec(enc);
        EXPECT_GT(snr_db(pcm, dec), c.min_snr) << c.name;
        int tail = 0;
        // The first 64 samples after the tone are skipped to let the decoder settle from its last
        // value.
        for (size_t i = pcm.size() + 64; i < dec.size(); i++) tail = std::max(tail, std::abs(int(dec[i])));
        EXPECT_LT(tail, 1200) << c.name << ": the padding decodes to near silence";
    }
}

TEST(DemoGen, AdpcmDecoderSteps)
{
    adpcm_a_state a;
    EXPECT_EQ(adpcm_a_step(a, 7), 30);  // (2*7+1) * 16 / 8
    EXPECT_EQ(a.index, 9);
    // Code 8 is the sign bit with magnitude 0, so it subtracts (2*0+1) * 37 / 8 = 4, where 37 is
    // the step size at index 9. A small magnitude also moves the index down by one.
    EXPECT_EQ(adpcm_a_step(a, 8), 30 - 37 / 8);
    EXPECT_EQ(a.index, 8);
    adpcm_a_state w;
    w.acc = 2000;
    w.index = 20;  // step 107: 2000 + 200 passes 2047
    // 2000 + 15 * 107 / 8 = 2200, which wraps to 2200 - 4096 = -1896.
    EXPECT_LT(adpcm_a_step(w, 7), 0) << "the 12-bit output wraps";

    adpcm_b_state b;
    EXPECT_EQ(adpcm_b_step(b, 7), 238);  // (2*7+1) * 127 / 8
    EXPECT_EQ(b.step, 127 * 153 / 64);
    adpcm_b_state c;
    c.acc = 32700;
    c.step = 24576;
    // The sum would be 32700 + 15 * 24576 / 8 = 78780. The step would grow by 153 / 64 too, but
    // 24576 is its ceiling, so it stays put.
    EXPECT_EQ(adpcm_b_step(c, 7), 32767) << "the 16-bit output clamps";
    EXPECT_EQ(c.step, 24576);
}

TEST(DemoGen, SoundDataFitsItsRoms)
{
    bytes va, vb;
    std::string samples, music;
    gen_sound(va, vb, samples, music);
    EXPECT_EQ(va.size(), 0x80000u);
    EXPECT_EQ(vb.size(), 0x80000u);
    for (const char *name : {"SMP_PUNCH_START", "SMP_KICK_END", "SMP_VOICE_START", "SMP_VOICE_END"})
        EXPECT_NE(samples.find(name), std::string::npos) << name;
    // Sample addresses count 256-byte units: the first ROM's 0x80000 bytes end at unit 0x0800.
    EXPECT_NE(samples.find("SMP_VOICE_START, 0x0800"), std::string::npos) << "the second ROM follows the first";
    EXPECT_NE(music.find("SONG_STEPS, 32"), std::string::npos);
}

} // namespace
