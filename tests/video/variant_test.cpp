// The renderer keeps its per-line sprite lists and its lists of fix cells
// between lines and frames, and draws with vector instructions; the full scan of every sprite on
// every line with plain loops is the reference. For random graphics,
// video RAM and palettes, changed between lines by random sequences of
// controller writes, palette writes, bank and fix-source switches,
// animation steps, resets and reloads, every way of drawing must give the
// reference's line exactly.
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "fakes.h"
#include "machine/kavo.h"
#include "machine/video.h"

namespace {

class rng {
public:
    explicit rng(unsigned seed) : m_g(seed) {}
    unsigned below(unsigned n) { return (unsigned)(m_g() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    uint16_t word(void) { return (uint16_t)m_g(); }

private:
    std::mt19937 m_g;
};

// How a trial's sprites look: the share of empty, short and tall sprites,
// of chained ones and of full-width ones.
struct profile {
    unsigned empty_pct, tall_pct, sticky_pct, full_width_pct;
};

const profile k_profiles[] = {
    {0, 50, 10, 50},   // crowded: far over the per-line limit everywhere
    {70, 0, 30, 70},   // few small sprites and chains, as in a fight scene
    {20, 10, 60, 30},  // long chains, some tall sprites
    {40, 30, 5, 90},
};

struct scene {
    rng r;
    profile p;
};

uint16_t control_word(scene &s, unsigned table)
{
    switch (table) {
    case 0: {  // shrink: hs, f
        unsigned hs = s.r.chance(s.p.full_width_pct) ? 15 : s.r.below(16);
        return (uint16_t)(hs << 8 | s.r.below(256));
    }
    case 1: {  // y: Y, sticky, height
        unsigned height = 0;
        if (!s.r.chance(s.p.empty_pct))
            height = s.r.chance(s.p.tall_pct) ? 32 + s.r.below(32) : 1 + s.r.below(4);
        unsigned sticky = s.r.chance(s.p.sticky_pct) ? 0x40u : 0u;
        return (uint16_t)(s.r.below(512) << 7 | sticky | height);
    }
    default:  // x
        return (uint16_t)(s.r.below(512) << 7 | s.r.below(128));
    }
}

// A value for VRAM word i in the style of what lives there.
uint16_t vram_word(scene &s, uint32_t i)
{
    if (i >= 0x8000 && i < 0x8600 && (i & 0x1FF) < 381)
        return control_word(s, (i >> 9) & 3);
    return s.r.word();
}

void kw(uint32_t offset, uint16_t value)
{
    kavo_write(0x3C0000 + offset, value);
}

// A burst of data-port writes from a random address with a random modulo;
// some writes store the word already there.
void write_burst(scene &s)
{
    static const uint16_t k_mods[] = {1, 2, 0x200, 0xFFFF, 0x40};
    uint16_t addr;
    switch (s.r.below(5)) {
    case 0:
    case 1:  // sprite control words
        addr = (uint16_t)(0x8000 + 0x200 * s.r.below(3) + s.r.below(381));
        break;
    case 2:  // a sprite's tile map
        addr = (uint16_t)(64 * s.r.below(381) + s.r.below(64));
        break;
    case 3:  // the fix map
        addr = (uint16_t)(0x7000 + s.r.below(0x500));
        break;
    default:
        addr = s.r.word();
        break;
    }
    uint16_t mod = s.r.chance(70) ? k_mods[s.r.below(5)] : s.r.word();
    kw(0x0, addr);
    kw(0x4, mod);
    unsigned n = 1 + s.r.below(12);
    for (unsigned w = 0; w < n; w++) {
        uint32_t i = (addr & 0x8000) ? 0x8000u | (addr & 0x7FFu) : addr;
        kw(0x2, s.r.chance(20) ? kavo_vram[i] : vram_word(s, i));
        addr = (uint16_t)((addr & 0x8000u) | ((uint32_t)(addr + mod) & 0x7FFFu));
    }
}

void fill_vram(scene &s)
{
    kw(0x0, 0);
    kw(0x4, 1);
    for (uint32_t i = 0; i < 0x8000; i++)
        kw(0x2, vram_word(s, i));
    kw(0x0, 0x8000);
    for (uint32_t i = 0x8000; i < 0x8800; i++)
        kw(0x2, vram_word(s, i));
}

void fill_palette(scene &s)
{
    for (int bank = 0; bank < 2; bank++) {
        pal_select_bank(bank);
        for (uint32_t i = 0; i < 4096; i++)
            pal_write(0x400000 + 2 * i, s.r.word());
    }
    pal_select_bank((int)s.r.below(2));
}

// Tiles of random bytes, some blank; a shrink table of random rows or the
// identity.
void load_graphics(scene &s)
{
    static const unsigned k_sprite_tiles[] = {1, 3, 64, 1500};
    std::vector<uint8_t> spr, fix, bios(0x20000), zoom(0x10000);
    unsigned tiles = k_sprite_tiles[s.r.below(4)];
    for (unsigned t = 0; t < tiles; t++) {
        bool blank = s.r.chance(30);
        for (unsigned b = 0; b < 128; b++)
            spr.push_back(blank ? 0 : (uint8_t)s.r.below(256));
    }
    fix.resize(32 * s.r.below(600));
    for (size_t t = 0; t < fix.size(); t += 32)
        if (!s.r.chance(30))
            for (size_t b = 0; b < 32; b++)
                fix[t + b] = (uint8_t)(s.r.chance(50) ? 0 : s.r.below(256));
    // System fix tiles: a third blank, a third random, a third with only
    // some rows (byte i of each of the four strips is row i).
    for (size_t t = 0; t < bios.size(); t += 32) {
        unsigned kind = s.r.below(3);
        for (size_t i = 0; i < 8; i++) {
            if (kind == 0 || (kind == 2 && !s.r.chance(30)))
                continue;
            for (size_t strip = 0; strip < 4; strip++)
                bios[t + 8 * strip + i] = (uint8_t)s.r.below(256);
        }
    }
    bool identity = s.r.chance(50);
    for (size_t i = 0; i < zoom.size(); i++)
        zoom[i] = (uint8_t)(identity ? i : s.r.below(256));
    ASSERT_EQ(video_load(spr.data(), spr.size(), fix.empty() ? nullptr : fix.data(), fix.size(), bios.data(),
                         zoom.data()),
              0);
}

// One random change of the renderer's inputs between two lines.
void mutate(scene &s)
{
    unsigned what = s.r.below(100);
    if (what < 60) {
        write_burst(s);
    } else if (what < 70) {
        pal_write(0x400000 + 2 * s.r.below(4096), s.r.word());
    } else if (what < 75) {
        pal_select_bank((int)s.r.below(2));
    } else if (what < 80) {
        video_set_fix_bios((int)s.r.below(2));
    } else if (what < 92) {
        kw(0x6, 0);  // animation every frame
        kavo_vblank();
    } else if (what < 97) {
        // A whole sprite rewritten, as games do when one moves.
        unsigned j = s.r.below(381);
        for (unsigned table = 0; table < 3; table++) {
            kw(0x0, (uint16_t)(0x8000 + 0x200 * table + j));
            kw(0x2, control_word(s, table));
        }
    } else if (what < 99) {
        kavo_reset();
        if (s.r.chance(50))
            fill_vram(s);
    } else {
        load_graphics(s);
        fill_palette(s);
    }
}

const unsigned k_variants[] = {0, VIDEO_FULL_SCAN, VIDEO_PLAIN_LOOPS};
const unsigned k_reference = VIDEO_FULL_SCAN | VIDEO_PLAIN_LOOPS;

// Draws line k every way; false (with a failure) when one differs.
bool same_line_every_way(int k)
{
    uint32_t want[320], got[320];
    video_set_render_variant(k_reference);
    video_render_line(k, want);
    for (unsigned v : k_variants) {
        memset(got, 0, sizeof got);
        video_set_render_variant(v);
        video_render_line(k, got);
        for (int x = 0; x < 320; x++) {
            if (got[x] != want[x]) {
                ADD_FAILURE() << "variant " << v << " line " << k << " x " << x << ": " << std::hex << got[x]
                              << " instead of " << want[x];
                return false;
            }
        }
    }
    return true;
}

class Variants : public ::testing::Test {
protected:
    void SetUp() override { fakes_reset(); }
    void TearDown() override
    {
        video_set_render_variant(0);
        video_shutdown();
        video_set_fix_bios(1);
        pal_select_bank(0);
    }
};

TEST_F(Variants, KeptListsAndVectorCodeDrawWhatTheFullScanDraws)
{
    // Changes between lines: none, now and then, often, before every line.
    static const unsigned k_change_pct[] = {0, 3, 30, 100};
    for (unsigned trial = 0; trial < 12; trial++) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        scene s{rng(1000 + trial), k_profiles[trial % 4]};
        load_graphics(s);
        kavo_reset();
        fill_vram(s);
        fill_palette(s);
        video_set_fix_bios((int)s.r.below(2));
        kavo_anim_counter = (uint8_t)s.r.below(256);
        bool ok = true;
        for (unsigned frame = 0; frame < 5 && ok; frame++) {
            unsigned pct = k_change_pct[frame % 4];
            int order[224];
            for (int k = 0; k < 224; k++)
                order[k] = k;
            // The last frame draws its lines in random order.
            if (frame == 4)
                for (int k = 223; k > 0; k--)
                    std::swap(order[k], order[s.r.below((unsigned)k + 1)]);
            for (int i = 0; i < 224 && ok; i++) {
                if (s.r.chance(pct))
                    mutate(s);
                ok = same_line_every_way(order[i]);
            }
            if (s.r.chance(50))
                kavo_vblank();
        }
    }
}

// A new shrink table changes which tile rows the lines show although
// video RAM stays the same.
TEST_F(Variants, ReloadedShrinkTableIsSeenByTheKeptLists)
{
    scene s{rng(7), k_profiles[1]};
    load_graphics(s);
    kavo_reset();
    fill_vram(s);
    fill_palette(s);
    for (int round = 0; round < 3; round++) {
        for (int k = 0; k < 224; k++)
            ASSERT_TRUE(same_line_every_way(k)) << "round " << round;
        std::vector<uint8_t> spr(128 * 64), bios(0x20000), zoom(0x10000);
        for (size_t i = 0; i < spr.size(); i++)
            spr[i] = (uint8_t)s.r.below(256);
        for (size_t i = 0; i < zoom.size(); i++)
            zoom[i] = (uint8_t)(round == 1 ? 0x0F : s.r.below(256));
        ASSERT_EQ(video_load(spr.data(), spr.size(), nullptr, 0, bios.data(), zoom.data()), 0);
        fill_palette(s);
    }
}

}  // namespace
