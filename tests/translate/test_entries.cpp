// Entries the translator finds in the ROMs beyond its seeds: exception
// vectors, switch jump tables, code addresses in immediates and in
// read-only tables; what counts as plausible code; and that found entries
// only add routines and labels to what the seeds alone give.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "hand_image.h"
#include "translate/translate.h"

namespace {

// An image with a test's code and data: leaf(a, v) places moveq #v,d0 / rts.
struct rom : image {
    void leaf(uint32_t addr, uint8_t v) { put(addr, {(uint16_t)(0x7000 | v), 0x4E75}); }
};

// The source of every listed entry.
std::map<uint32_t, tr_source> sources(const tr_program &p)
{
    std::map<uint32_t, tr_source> m;
    for (size_t i = 0; i < p.table.size(); i++)
        m[p.table[i].first] = p.sources[i];
    return m;
}

tr_program found(const rom &r, const std::vector<uint32_t> &seeds)
{
    tr_options opt;
    opt.find = true;
    return tr_analyse(&r.img, seeds, opt);
}

class Entries : public testing::Test {
protected:
    static void SetUpTestSuite() { m68k_table_init(); }
};

TEST_F(Entries, PlausibleCodeRunsValidlyToAnExit)
{
    rom r;
    r.leaf(0x1000, 1);
    r.put(0x1010, {0x4E75});                         // an empty routine
    r.put(0x1020, {0x4E71, 0x6702, 0x4E71});         // nop, beq: stops at the branch
    r.put(0x1030, {0x6702, 0x4E75});                 // starts with beq
    r.put(0x1040, {0x0000, 0x1234, 0x4E75});         // ori.b: like a table of addresses
    r.put(0x1050, {0x4E71, 0xFFFF});                 // runs into line F
    r.put(0x1060, {0x4E71, 0x6001});                 // branches to an odd address
    for (uint32_t a = 0x2000; a < 0x2400; a += 2)    // no exit in sight
        r.put(a, {0x4E71});
    r.leaf(0x0040, 1);                               // in the vector table
    const std::pair<uint32_t, bool> cases[] = {
        {0x1000, true},  {0x1010, true},  {0x1020, true},  {0x1030, false},
        {0x1040, false}, {0x1050, false}, {0x1060, false}, {0x2000, false},
        {0x1001, false}, {0x0040, false}, {0x0FFFFE, false}, {0x400000, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tr_plausible_code(&r.img, c.first), c.second) << std::hex << "0x" << c.first;
}

TEST_F(Entries, VectorsOfBothTablesArePlausibleCodeTargets)
{
    rom r;
    r.put32(3 * 4, 0x001000);        // address error: code
    r.put32(9 * 4, 0x000040);        // trace: below 0x80
    r.put32(10 * 4, 0x001101);       // odd
    r.put32(60 * 4, 0x001200);       // ILLEGAL words: no plausible code
    r.put32(0xC00000 + 5 * 4, 0xC01000);
    r.leaf(0x1000, 1);
    r.leaf(0x0040, 2);
    r.leaf(0x1100, 3);
    r.leaf(0xC01000, 4);
    std::map<uint32_t, tr_source> s = sources(found(r, {}));
    const std::map<uint32_t, tr_source> want{{0x001000, TR_SRC_VECTOR}, {0xC01000, TR_SRC_VECTOR}};
    EXPECT_EQ(s, want);

    tr_options given;
    given.find = true;
    given.vectors = false;
    EXPECT_TRUE(tr_analyse(&r.img, {}, given).table.empty());
}

// A switch: the index is bounded by a compare, scaled, and selects a word
// offset (from a PC-relative table) or a long address. The slot after the
// bound holds a plausible target that must stay unlisted.
TEST_F(Entries, SwitchTablesYieldTheirCasesUpToTheBound)
{
    struct form {
        const char *name;
        std::vector<uint16_t> bound;     // compare and out-of-range branch to 0x2080
    };
    const form forms[] = {
        {"moveq/cmp.l/bcs", {0x7202, 0xB280, 0x6500 | 0x7A}},   // 2 - d0 < 0
        {"cmpi.l/bhi", {0x0C80, 0x0000, 0x0002, 0x6200 | 0x78}},
        {"cmpi.w/bcc", {0x0C40, 0x0003, 0x6400 | 0x7A}},          // d0 >= 3
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.name);
        // Word offsets: add.l d0,d0 / move.w (T,pc,d0.l),d0 / jmp (2,pc,d0.w) / T:
        rom r;
        std::vector<uint16_t> code = f.bound;
        for (uint16_t w : {0xD080, 0x303B, 0x0806, 0x4EFB, 0x0002})
            code.push_back(w);
        uint32_t at = 0x2000;
        for (uint16_t w : code) {
            r.put(at, {w});
            at += 2;
        }
        ASSERT_EQ(at, 0x2000u + 2 * code.size());
        const uint32_t table = at;
        for (int i = 0; i < 4; i++)
            r.put(table + 2 * i, {(uint16_t)(0x40 + 4 * i)});
        for (int i = 0; i < 4; i++)
            r.leaf(table + 0x40 + 4 * i, (uint8_t)i);
        r.leaf(0x2080, 9);   // out of range
        tr_program p = found(r, {0x2000});
        std::map<uint32_t, tr_source> s = sources(p);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(s.count(table + 0x40 + 4 * i) ? s[table + 0x40 + 4 * i] : TR_SRC_COUNT,
                      TR_SRC_TABLE)
                << "case " << i;
        EXPECT_FALSE(s.count(table + 0x4C)) << "the slot after the bound";
    }
}

TEST_F(Entries, LongTablesAndUnboundedOffsetTables)
{
    rom r;
    // cmpi.l #1,d0 / bhi.s out / add.l d0,d0 x2 / lea $3040,a0 /
    // movea.l (0,a0,d0.l),a0 / jmp (a0) / out: rts
    r.put(0x3000, {0x0C80, 0x0000, 0x0001, 0x6210, 0xD080, 0xD080, 0x41F9, 0x0000, 0x3040,
                   0x2070, 0x0800, 0x4ED0, 0x4E75});
    r.put32(0x3040, 0x3080);
    r.put32(0x3044, 0x3090);
    r.leaf(0x3080, 1);
    r.leaf(0x3090, 2);
    // Without a compare: the table of offsets ends where its first case
    // begins. lea $310E,a1 / move.w (0,a1,d1.l),d1 / jmp (2,pc,d1.w) /
    // the table at 0x310E.
    r.put(0x3100, {0x43F9, 0x0000, 0x310E, 0x3231, 0x1800, 0x4EFB, 0x1002});
    r.put(0x310E, {0x0006, 0x000A, 0x000E});
    r.leaf(0x3114, 3);
    r.leaf(0x3118, 4);
    r.leaf(0x311C, 5);
    std::map<uint32_t, tr_source> s = sources(found(r, {0x3000, 0x3100}));
    EXPECT_EQ(s[0x3080], TR_SRC_TABLE);
    EXPECT_EQ(s[0x3090], TR_SRC_TABLE);
    EXPECT_EQ(s[0x3114], TR_SRC_TABLE);
    EXPECT_EQ(s[0x3118], TR_SRC_TABLE);
    EXPECT_EQ(s[0x311C], TR_SRC_TABLE);
}

TEST_F(Entries, CodeAddressesInImmediatesAndReadOnlyTables)
{
    rom r;
    // lea $4000,a2 / jsr (a2) / pea $4010 / move.l #$4020,-(sp) /
    // movea.l #$4100,a0 (not code) / lea $5000,a1 (a table) / rts
    r.put(0x1800, {0x45F9, 0x0000, 0x4000, 0x4E92, 0x4879, 0x0000, 0x4010, 0x2F3C, 0x0000, 0x4020,
                   0x207C, 0x0000, 0x4100, 0x43F9, 0x0000, 0x5000, 0x4E75});
    r.leaf(0x4000, 1);
    r.leaf(0x4010, 2);
    r.leaf(0x4020, 3);
    r.put(0x4100, {0x0000, 0x0000});
    // The table: a callback, a number, a record with a callback of its own.
    r.put32(0x5000, 0x5100);
    r.put32(0x5004, 3);
    r.put32(0x5008, 0x5200);
    r.leaf(0x5100, 4);
    r.put(0x5200, {0x0001});
    r.put32(0x5202, 0x5110);
    r.leaf(0x5110, 5);
    std::map<uint32_t, tr_source> s = sources(found(r, {0x1800}));
    const std::pair<uint32_t, tr_source> want[] = {
        {0x4000, TR_SRC_POINTER}, {0x4010, TR_SRC_POINTER}, {0x4020, TR_SRC_POINTER},
        {0x5100, TR_SRC_DATA},    {0x5110, TR_SRC_DATA},
    };
    for (const auto &w : want)
        EXPECT_EQ(s.count(w.first) ? s[w.first] : TR_SRC_COUNT, w.second) << std::hex << w.first;
    EXPECT_FALSE(s.count(0x4100));
    EXPECT_FALSE(s.count(0x5000));
    EXPECT_FALSE(s.count(0x5200));
}

// The routines and labels a program had before, each with the text of its
// routine without the entry switch's cases.
std::map<uint32_t, std::string> routine_texts(const tr_program &p)
{
    std::map<uint32_t, std::string> m;
    for (const tr_routine &r : p.routines) {
        std::string text, kept;
        EXPECT_EQ(tr_emit_routine(r, &text), 0);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at + 1);
            if (line.compare(0, 9, "    case ") != 0)
                kept += line;
            at = end + 1;
        }
        m[r.start] = kept;
    }
    return m;
}

// Found entries only add routines or labels: every routine of the given
// seeds keeps its start and its code.
void expect_only_additions(const tr_image *img, const std::vector<uint32_t> &seeds)
{
    tr_options given, all;
    all.find = true;
    tr_program a = tr_analyse(img, seeds, given), b = tr_analyse(img, seeds, all);
    std::map<uint32_t, std::string> ta = routine_texts(a), tb = routine_texts(b);
    EXPECT_GE(b.table.size(), a.table.size());
    for (const auto &kv : ta) {
        auto it = tb.find(kv.first);
        ASSERT_NE(it, tb.end()) << std::hex << "routine 0x" << kv.first << " is gone";
        EXPECT_TRUE(it->second == kv.second) << std::hex << "routine 0x" << kv.first << " changed";
    }
    std::map<uint32_t, uint32_t> where;
    for (const auto &e : b.table)
        where[e.first] = e.second;
    for (const auto &e : a.table)
        EXPECT_EQ(where[e.first], e.second) << std::hex << "entry 0x" << e.first;
}

TEST_F(Entries, AFoundEntryDoesNotTakeOverAMoreCertainOne)
{
    rom r;
    // A found code address (lea) runs straight into the seeded routine at
    // 0x6010; that routine keeps its start and its code.
    r.put(0x1800, {0x45F9, 0x0000, 0x6000, 0x4E92, 0x4E75});
    for (uint32_t a = 0x6000; a < 0x6010; a += 2)
        r.put(a, {0x4E71});
    r.put(0x6010, {0x5280, 0x66FC, 0x4E75});   // addq.l #1,d0 / bne.s * - 2 / rts
    tr_program p = found(r, {0x1800, 0x6010});
    std::map<uint32_t, tr_source> s = sources(p);
    EXPECT_EQ(s[0x6000], TR_SRC_POINTER);
    expect_only_additions(&r.img, {0x1800, 0x6010});

    // Likewise a guessed code address (0x7030) that runs into the case of a
    // switch table (0x7040): the case keeps a routine of its own.
    // cmpi.w #1,d0 / bcc.s out / add.l d0,d0 / move.w (T,pc,d0.l),d0 /
    // jmp (2,pc,d0.w) / T: case-T
    r.put(0x7000, {0x0C40, 0x0001, 0x645A, 0xD080, 0x303B, 0x0806, 0x4EFB, 0x0002, 0x0030});
    r.leaf(0x7060, 0);
    r.put(0x7100, {0x45F9, 0x0000, 0x7030, 0x4E92, 0x4E75});
    for (uint32_t a = 0x7030; a < 0x7040; a += 2)
        r.put(a, {0x4E71});
    r.leaf(0x7040, 1);
    p = found(r, {0x7000, 0x7100});
    s = sources(p);
    EXPECT_EQ(s[0x7030], TR_SRC_POINTER);
    EXPECT_EQ(s[0x7040], TR_SRC_TABLE);
    bool own = false;
    for (const tr_routine &t : p.routines)
        own |= t.start == 0x7040;
    EXPECT_TRUE(own) << "the case was taken over by the guessed routine";
}

// The ROM sets of this build: the demo and the compiled test programs.
TEST_F(Entries, RomSetsOnlyGainRoutinesAndLabels)
{
    int tried = 0;
    for (const char *dir : {KESTRUM_DEMO_ROMS, CPROG_ROMS_O2, CPROG_ROMS_Os}) {
        SCOPED_TRACE(dir);
        set_image set(dir);
        if (set.loaded()) {
            set.img.bank = dir == std::string(KESTRUM_DEMO_ROMS) ? DEMO_BANK << 20 : 0;
            expect_only_additions(&set.img, tr_default_seeds(&set.img));
            tried++;
        }
    }
    if (!tried)
        GTEST_SKIP() << "no ROM sets built";
}

} // namespace
