// How much C++ the translator writes: padding (runs of zero words) is data,
// a straight run cut by the size limit goes on only into plausible code,
// and the units hold about the same amount of text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "hand_image.h"
#include "run_program.h"
#include "translate/translate.h"

namespace {


class Output : public testing::Test {
protected:
    static void SetUpTestSuite() { m68k_table_init(); }
};

std::set<uint32_t> listed(const tr_program &p)
{
    std::set<uint32_t> s;
    for (const auto &e : p.table)
        s.insert(e.first);
    return s;
}

// The text of the units written for p.
std::vector<std::string> written_units(const tr_program &p, tr_output_size *size)
{
    TempDir dir;
    std::vector<std::string> units;
    if (tr_write_units(p, dir.path, nullptr, size) != 0)
        return units;
    for (int u = 0; u < tr_unit_count; u++) {
        char name[32];
        snprintf(name, sizeof name, "/recomp_%02d.cpp", u);
        units.push_back(slurp(dir.path + name));
    }
    return units;
}

// A 10-byte program at 0x100 of an 8 MB program ROM that is zero
// elsewhere: the header entries the system ROM calls lie in the zeros.
TEST_F(Output, ZeroPaddedProgramRomGivesLittleCode)
{
    std::vector<uint8_t> prom(0x800000, 0), bios(0x20000, 0xFF);
    const uint8_t prog[10] = {0x4E, 0x71, 0x4E, 0x71, 0x70, 0x00, 0x52, 0x40, 0x60, 0xFC};
    std::copy(prog, prog + 10, prom.begin() + 0x100);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++)
            bios[at + k] = (uint8_t)(v >> (24 - 8 * k));
    };
    put32(0, 0x10F300);
    put32(4, 0xC00400);
    for (unsigned v = 2; v < 64; v++)
        put32(4 * v, 0xC00410);
    const uint8_t idle[] = {0x60, 0xFE}, rte[] = {0x4E, 0x73};   // bra.s *, rte
    std::copy(idle, idle + 2, bios.begin() + 0x400);
    std::copy(rte, rte + 2, bios.begin() + 0x410);
    tr_image img;
    img.prom = prom.data();
    img.prom_size = prom.size();
    img.bios = bios.data();
    tr_options opt;
    opt.find = true;
    tr_program p = tr_analyse(&img, tr_default_seeds(&img), opt);
    EXPECT_FALSE(listed(p).count(0x000122));
    tr_output_size size;
    std::vector<std::string> units = written_units(p, &size);
    ASSERT_EQ(units.size(), 16u);
    EXPECT_LT(size.total, 1000000u);
    EXPECT_LT(size.largest, 1000000u);
    size_t total = 0;
    for (const std::string &u : units)
        total += u.size();
    EXPECT_EQ(total, size.total);
}

// Straight runs of NOPs ending in RTS: one cut by the size limit with the
// rest too long to look like code, one cut just before its end; zero
// words inside code and as padding after it.
TEST_F(Output, CutRunsAndZeroRuns)
{
    image m;
    auto nops = [&](uint32_t at, unsigned n) {
        for (unsigned i = 0; i < n; i++)
            m.put(at + 2 * i, {0x4E71});
        m.put(at + 2 * n, {0x4E75});
    };
    tr_options opt;
    const uint32_t cut = 4 * opt.max_insns * 2;   // bytes of NOPs a routine takes
    nops(0x10000, 4 * opt.max_insns + 400);
    nops(0x20000, 4 * opt.max_insns + 50);
    m.put(0x30000, {0x7001});                      // moveq, then padding
    for (uint32_t a = 0x30002; a < 0x30022; a += 2)
        m.put(a, {0x0000});
    m.put(0x30022, {0x4E75});
    m.put(0x40000, {0x7001, 0x0000, 0x0000, 0x4E75});   // moveq, ori.b #0,d0, rts
    m.put(0x50000, {0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000});
    tr_program p = tr_analyse(&m.img, {0x10000, 0x20000, 0x30000, 0x40000, 0x50000}, opt);
    std::set<uint32_t> s = listed(p);
    const std::pair<uint32_t, bool> cases[] = {
        {0x10000, true}, {0x10000 + cut, false},   // 400 NOPs on: no exit in sight
        {0x20000, true}, {0x20000 + cut, true},    // 50 NOPs to the RTS
        {0x30000, true}, {0x30002, false},          // padding is no entry
        {0x40000, true}, {0x50000, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s.count(c.first) != 0, c.second) << std::hex << "0x" << c.first;
    for (const tr_routine &r : p.routines) {
        if (r.start == 0x30000) {
            EXPECT_EQ(r.insns.size(), 1u);
            EXPECT_TRUE(r.exit_targets.count(0x30002));
        }
        if (r.start == 0x40000) {
            EXPECT_EQ(r.insns.size(), 3u);
        }
    }
    EXPECT_FALSE(tr_entry_ok(&m.img, 0x30002));
    EXPECT_TRUE(tr_zero_run(&m.img, 0x30012));    // eight zero words up to the RTS
    EXPECT_FALSE(tr_zero_run(&m.img, 0x30014));   // seven
}

// A bounded switch whose middle case does not look like code (it starts
// with a conditional branch, on flags nobody set): a found entry passes the
// same test as a guessed one, so only the other two cases are listed.
TEST_F(Output, FoundEntriesMustLookLikeCode)
{
    image m;
    // cmpi.w #3,d0 / bcc.s 0x2080 / add.l d0,d0 / move.w (T,pc,d0.l),d0 /
    // jmp (2,pc,d0.w) / T at 0x2010: three word offsets from 0x2010
    m.put(0x2000, {0x0C40, 0x0003, 0x6400 | 0x7A, 0xD080, 0x303B, 0x0806, 0x4EFB, 0x0002,
                   0x0040, 0x0044, 0x0048});
    m.put(0x2050, {0x7000, 0x4E75});
    m.put(0x2054, {0x6702, 0x4E75});
    m.put(0x2058, {0x7002, 0x4E75});
    m.put(0x2080, {0x4E75});
    tr_options opt;
    opt.find = true;
    tr_program p = tr_analyse(&m.img, {0x2000}, opt);
    std::set<uint32_t> s = listed(p);
    EXPECT_TRUE(s.count(0x2050));
    EXPECT_FALSE(s.count(0x2054));
    EXPECT_TRUE(s.count(0x2058));
}

// Many small routines, then a few large ones: each unit holds about its
// share of the text, and every routine is written once, in order.
TEST_F(Output, UnitsAreBalancedBySize)
{
    image m;
    std::vector<uint32_t> seeds;
    for (uint32_t i = 0; i < 64; i++) {
        m.put(0x1000 + 4 * i, {(uint16_t)(0x7000 | i), 0x4E75});
        seeds.push_back(0x1000 + 4 * i);
    }
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t at = 0x10000 + 0x1000 * i;
        for (uint32_t k = 0; k < 600; k++)
            m.put(at + 2 * k, {(uint16_t)(0x5280 | (k & 7))});   // addq.l #1,dk
        m.put(at + 1200, {0x4E75});
        seeds.push_back(at);
    }
    tr_program p = tr_analyse(&m.img, seeds, tr_options{});
    ASSERT_EQ(p.routines.size(), 80u);
    tr_output_size size;
    std::vector<std::string> units = written_units(p, &size);
    ASSERT_EQ(units.size(), (size_t)tr_unit_count);
    EXPECT_LE(size.largest, 2 * size.total / (size_t)tr_unit_count);
    std::string all;
    for (const std::string &u : units)
        all += u;
    size_t at = 0;
    for (const tr_routine &r : p.routines) {
        const std::string def = "\nvoid " + tr_routine_name(r.start) + "(void)\n";
        size_t found = all.find(def, at);
        ASSERT_NE(found, std::string::npos) << def;
        EXPECT_EQ(all.find(def, found + 1), std::string::npos) << def;
        at = found;
    }
}

} // namespace
