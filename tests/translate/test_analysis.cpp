// The translator's analysis and writer stages on small hand-built images:
// which addresses become entries, how entries are grouped into routines,
// which branches stay in place and carry budget tests, and what the unit
// writer makes of it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/romload.h"
#include "machine/pv_runtime.h"
#include "hand_image.h"
#include "routine_cases.h"
#include "test_files.h"
#include "translate/translate.h"

namespace {

// The image of the routine tests (routine_cases.h).
struct rc_rom {
    std::vector<uint8_t> prom, bios;
    tr_image img;

    rc_rom()
    {
        rc_build(&prom, &bios);
        img.prom = prom.data();
        img.prom_size = prom.size();
        img.bios = bios.data();
    }
};

typedef std::vector<std::pair<uint32_t, uint32_t>> table_t;

class Analysis : public testing::Test {
protected:
    static void SetUpTestSuite() { m68k_table_init(); }
};

const tr_routine *routine_at(const tr_program &p, uint32_t start)
{
    for (const tr_routine &r : p.routines)
        if (r.start == start)
            return &r;
    return nullptr;
}

std::vector<std::string> unit_files()
{
    std::vector<std::string> f;
    for (int u = 0; u < tr_unit_count; u++) {
        char b[32];
        snprintf(b, sizeof b, "recomp_%02d.cpp", u);
        f.push_back(b);
    }
    f.push_back("recomp_table.cpp");
    f.push_back("recomp_ops.h");
    return f;
}

// Invariants every analysed program keeps, whatever the image.
void expect_well_formed(const tr_program &p)
{
    std::set<uint32_t> starts;
    for (const tr_routine &r : p.routines) {
        EXPECT_TRUE(starts.insert(r.start).second) << std::hex << r.start;
        ASSERT_FALSE(r.entries.empty()) << std::hex << r.start;
        EXPECT_TRUE(std::find(r.entries.begin(), r.entries.end(), r.start) != r.entries.end());
        for (uint32_t e : r.entries) {
            EXPECT_EQ(tr_range_of(e), tr_range_of(r.start)) << std::hex << e;
            EXPECT_TRUE(r.insns.count(e)) << "entry without code " << std::hex << e;
        }
    }
    for (size_t i = 0; i < p.table.size(); i++) {
        // Only window entries carry a tag (their bank) in bits 24-31.
        uint32_t a = p.table[i].first & 0xFFFFFF;
        if (i > 0) {
            EXPECT_LT(p.table[i - 1].first, p.table[i].first) << "table unsorted or repeated";
        }
        if (tr_range_of(a) != TR_BANK) {
            EXPECT_EQ(p.table[i].first >> 24, 0u) << std::hex << p.table[i].first;
        }
        EXPECT_EQ(a & 1u, 0u) << std::hex << a;
        EXPECT_NE(tr_range_of(a), TR_NONE) << std::hex << a;
        const tr_routine *r = routine_at(p, p.table[i].second);
        ASSERT_NE(r, nullptr) << std::hex << a;
        EXPECT_TRUE(std::find(r->entries.begin(), r->entries.end(), a) != r->entries.end());
    }
    size_t listed = 0;
    for (const tr_routine &r : p.routines)
        listed += r.entries.size();
    EXPECT_EQ(listed, p.table.size());
}

TEST_F(Analysis, MissedListKeepsOnlyAddressesThatCanStartARoutine)
{
    image m;
    m.put(0x001000, {0x4E75});            // RTS
    m.put(0x001100, {0x4E72, 0x2700});    // STOP #$2700
    m.put(0xC00400, {0x4E75});
    const std::string dir = make_temp_dir("tr_analysis");
    ASSERT_FALSE(dir.empty());
    const std::string list = dir + "/misses.txt";
    {
        std::ofstream out(list);
        out << "001000\n"     // kept
               "001001\n"     // odd
               "C20400\n"     // a mirror of the system ROM
               "400000\n"     // outside the three ranges
               "1001000\n"    // bits above 23
               "001100\n"     // STOP: left to the interpreter
               "not hex\n"
               "\n"
               "C00400\n";    // kept
    }
    std::vector<uint32_t> seeds;
    ASSERT_TRUE(tr_read_list(list.c_str(), &seeds));
    EXPECT_EQ(seeds, (std::vector<uint32_t>{0x001000, 0x001001, 0xC20400, 0x400000, 0x1001000,
                                            0x001100, 0xC00400}));
    // Only a regular file is read: a directory or a FIFO at the path is
    // refused at once (a FIFO with no writer would otherwise block).
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint32_t> none;
    EXPECT_FALSE(tr_read_list(fifo.c_str(), &none));
    EXPECT_FALSE(tr_read_list(dir.c_str(), &none));
    EXPECT_TRUE(none.empty());
    remove(fifo.c_str());
    remove(list.c_str());
    rmdir(dir.c_str());
    EXPECT_FALSE(tr_read_list((dir + "/none.txt").c_str(), &seeds));

    tr_program p = tr_analyse(&m.img, seeds, tr_options{});
    EXPECT_EQ(p.table, (table_t{{0x001000, 0x001000}, {0xC00400, 0xC00400}}));
    expect_well_formed(p);
}

TEST_F(Analysis, DefaultSeedsComeFromBothVectorTablesAndTheHeader)
{
    image m;
    for (unsigned v = 0; v < 64; v++) {
        m.put32(4 * v, 0x001000 + 4 * v);
        m.put32(0xC00000 + 4 * v, 0xC01000 + 4 * v);
    }
    std::vector<uint32_t> got = tr_default_seeds(&m.img);
    std::set<uint32_t> s(got.begin(), got.end());
    std::vector<uint32_t> want = {0xC01004, 0x000122, 0x000128, 0x00012E, 0x000134};
    for (unsigned v = 25; v <= 47; v++) {
        want.push_back(0x001000 + 4 * v);
        want.push_back(0xC01000 + 4 * v);
    }
    for (uint32_t a : want)
        EXPECT_TRUE(s.count(a)) << std::hex << "missing seed 0x" << a;
    // Vectors that are neither reset, autovectors nor TRAPs are no seeds.
    for (unsigned v : {2u, 3u, 4u, 24u, 48u})
        EXPECT_FALSE(s.count(0xC01000 + 4 * v)) << v;
}

TEST_F(Analysis, EveryPlaceExecutionReturnsToIsAnEntry)
{
    image m;
    m.put(0x002000, {0x4EB9, 0x0000, 0x3000,   // JSR $3000
                     0x6100, 0x1008,           // BSR.W $3010
                     0x4EF8, 0x3020});         // JMP $3020.W
    m.put(0x003000, {0x4E75});
    m.put(0x003010, {0x4E75});
    m.put(0x003020, {0x7003,                   // MOVEQ #3,D0
                     0x5380,                   // loop: SUBQ.L #1,D0
                     0x66FC,                   // BNE.S loop
                     0x46FC, 0x2000,           // MOVE #$2000,SR
                     0x4E4F,                   // TRAP #15
                     0x82C0,                   // DIVU D0,D1
                     0x4181,                   // CHK D1,D0
                     0x4E76,                   // TRAPV
                     0x4E75});                 // RTS
    tr_program p = tr_analyse(&m.img, {0x002000}, tr_options{});
    expect_well_formed(p);
    EXPECT_EQ(p.table, (table_t{
                           {0x002000, 0x002000},
                           {0x002006, 0x002006},   // return address of the JSR
                           {0x00200A, 0x00200A},   // return address of the BSR
                           {0x003000, 0x003000},   // JSR target
                           {0x003010, 0x003010},   // BSR target
                           {0x003020, 0x003020},   // JMP target
                           {0x003022, 0x003020},   // loop head of a budget test
                           {0x00302A, 0x00302A},   // after the status-register write
                           {0x00302C, 0x00302C},   // where TRAP returns
                           {0x00302E, 0x00302C},   // after a zero divide
                           {0x003030, 0x00302C},   // after CHK
                           {0x003032, 0x00302C},   // after TRAPV
                       }));
    const tr_routine *loop = routine_at(p, 0x003020);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->budget_tests, 1u);
    EXPECT_TRUE(loop->insns.at(0x003024).target_in_place);
    EXPECT_TRUE(loop->insns.at(0x003024).budget);
}

TEST_F(Analysis, BranchesInPlaceAndBudgetTests)
{
    image m;
    m.put(0x004000, {0x4A40,            // TST.W D0
                     0x6704,            // BEQ.S $4008 (forward)
                     0x7001,            // MOVEQ #1,D0
                     0x60F8,            // BRA.S $4000 (backward, to the start)
                     0x51C8, 0xFFFE,    // $4008: DBRA D0,$4008 (its own address)
                     0x6000, 0x0100,    // BRA.W $410E (outside: exit)
                     0x6001});          // $4010: BRA.S $4013 (odd: exit)
    m.put(0x00410E, {0x4E75});
    m.put(0x004020, {0x4EB9, 0x0010, 0x0400});   // JSR $100400 (work RAM)
    m.put(0x004030, {0x4E90});                   // JSR (A0)
    tr_program p = tr_analyse(&m.img, {0x004000, 0x004010, 0x004020, 0x004030}, tr_options{});
    expect_well_formed(p);
    const tr_routine *r = routine_at(p, 0x004000);
    ASSERT_NE(r, nullptr);
    const tr_insn &beq = r->insns.at(0x004002);
    EXPECT_TRUE(beq.target_in_place);
    EXPECT_FALSE(beq.budget);
    const tr_insn &bra = r->insns.at(0x004006);
    EXPECT_TRUE(bra.target_in_place);
    EXPECT_TRUE(bra.budget);
    const tr_insn &dbra = r->insns.at(0x004008);
    EXPECT_TRUE(dbra.target_in_place);   // a DBRA onto itself loops in place
    EXPECT_TRUE(dbra.budget);
    EXPECT_EQ(r->budget_tests, 2u);
    const tr_insn &far = r->insns.at(0x00400C);   // forward: taken in place, no test
    EXPECT_TRUE(far.target_in_place);
    EXPECT_FALSE(far.budget);
    const tr_routine *odd = routine_at(p, 0x004010);
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(odd->exit_targets.count(0x004013));

    std::set<uint32_t> listed;
    for (auto &e : p.table)
        listed.insert(e.first);
    EXPECT_TRUE(listed.count(0x004000));    // loop head and start
    EXPECT_TRUE(listed.count(0x004008));    // DBRA's own address, its loop head
    EXPECT_FALSE(listed.count(0x004013));   // odd exit targets are never listed
    EXPECT_TRUE(routine_at(p, 0x004020)->exit_targets.count(0x100400));
    EXPECT_FALSE(listed.count(0x100400));   // nor work RAM
    EXPECT_TRUE(listed.count(0x004026));    // but the return address is
    EXPECT_TRUE(listed.count(0x004032));    // also of a call through a register

    // Past the size limit branches are no longer taken in place: the BRA.W
    // becomes an exit and its target an entry; the loop already explored
    // keeps its budget test.
    tr_options small;
    small.max_insns = 3;
    tr_program q = tr_analyse(&m.img, {0x004000}, small);
    expect_well_formed(q);
    const tr_routine *s = routine_at(q, 0x004000);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->insns.at(0x00400C).target_in_place);
    EXPECT_TRUE(s->exit_targets.count(0x00410E));
    EXPECT_TRUE(s->insns.at(0x004006).budget);
    EXPECT_NE(routine_at(q, 0x00410E), nullptr);

    // A straight run far past the limit is cut by an exit to the next
    // instruction, which becomes the start of the next routine.
    image run;
    for (uint32_t a = 0x006000; a < 0x006000 + 2 * 20; a += 2)
        run.put(a, {0x7001});   // twenty MOVEQ #1,D0
    run.put(0x006028, {0x4E75});
    tr_program c = tr_analyse(&run.img, {0x006000}, small);
    expect_well_formed(c);
    EXPECT_EQ(c.table, (table_t{{0x006000, 0x006000}, {0x006018, 0x006018}}));
    ASSERT_NE(routine_at(c, 0x006000), nullptr);
    EXPECT_EQ(routine_at(c, 0x006000)->insns.size(), 12u);
    EXPECT_FALSE(routine_at(c, 0x006000)->insns.at(0x006016).next_in_place);
}

TEST_F(Analysis, EntriesInsideAnotherRoutineBecomeItsLabels)
{
    image m;
    m.put(0x005000, {0x7001, 0x7002, 0x4E75});             // MOVEQ / MOVEQ / RTS
    m.put(0x005100, {0x203C, 0x4E75, 0x4E75, 0x4E75});     // MOVE.L #$4E754E75,D0 / RTS
    m.put(0x0FFFFC, {0x7001, 0x7002});                     // runs off the fixed ROM
    m.put(0xC1FFFC, {0x7001, 0x303C});   // MOVEQ, then a MOVE.W #imm cut by the range end
    tr_program p = tr_analyse(&m.img, {0x005002, 0x005000, 0x005102, 0x005100, 0x0FFFFC,
                                       0xC1FFFC}, tr_options{});
    expect_well_formed(p);
    EXPECT_EQ(p.table, (table_t{
                           {0x005000, 0x005000},
                           {0x005002, 0x005000},   // a label of r_005000
                           {0x005100, 0x005100},
                           {0x005102, 0x005102},   // inside an instruction: its own routine
                           {0x0FFFFC, 0x0FFFFC},
                           {0xC1FFFC, 0xC1FFFC},
                       }));
    // The code past the end of a range is an exit, never code of the routine.
    const tr_routine *edge = routine_at(p, 0x0FFFFC);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->insns.size(), 2u);
    EXPECT_FALSE(edge->insns.at(0x0FFFFE).next_in_place);
    // An instruction that does not fit before the end is no code either:
    // the routine exits to it, and it is not listed.
    const tr_routine *bios_edge = routine_at(p, 0xC1FFFC);
    ASSERT_NE(bios_edge, nullptr);
    EXPECT_EQ(bios_edge->insns.size(), 1u);
    EXPECT_TRUE(bios_edge->exit_targets.count(0xC1FFFE));
    EXPECT_FALSE(tr_entry_ok(&m.img, 0xC1FFFE));
}

// The banked window reads the bank the image names; its code stays in its
// own range.
TEST_F(Analysis, BankedWindowReadsTheChosenBank)
{
    std::vector<uint8_t> prom(0x300000);   // fixed 1 MB, then two banks
    auto put = [&](uint32_t off, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            prom[off] = (uint8_t)(w >> 8);
            prom[off + 1] = (uint8_t)w;
            off += 2;
        }
    };
    put(0x100000, {0x4E75});                   // bank 0 at 0x200000: RTS
    put(0x200000, {0x7001, 0x7002, 0x4E75});   // bank 1 at 0x200000: MOVEQ / MOVEQ / RTS
    put(0x1FFFFC, {0x7001, 0x7002});           // the last words of bank 0 run off the window
    std::vector<uint8_t> bios(0x20000);
    for (uint32_t bank : {0u, 1u}) {
        SCOPED_TRACE(bank);
        tr_image img;
        img.prom = prom.data();
        img.prom_size = prom.size();
        img.bios = bios.data();
        img.bank = bank << 20;
        tr_program p = tr_analyse(&img, {0x200000, 0x2FFFFC}, tr_options{});
        expect_well_formed(p);
        const tr_routine *r = routine_at(p, 0x200000);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->insns.size(), bank ? 3u : 1u);
        // The window tag: the program-ROM offset at 0x200000, in 64 KB units.
        const uint32_t tag = bank ? 0x20 : 0x10;
        EXPECT_EQ(tr_window_tag(&img), tag);
        EXPECT_EQ(r->window_tag, tag);
        for (const auto &e : p.table)
            EXPECT_EQ(e.first >> 24, tag) << std::hex << e.first;
        const tr_routine *end = routine_at(p, 0x2FFFFC);
        if (bank == 0) {
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end->insns.size(), 2u);
            EXPECT_TRUE(end->exit_targets.count(0x300000));
        }
    }
}

// Every instruction that window code may leave after (a write that may have
// switched the bank) is one the flag analysis ends at: decoded with
// extension words naming the bank register and an address elsewhere, each
// opcode word's emitted code tests for a bank move only where the analysis
// says the instruction may write the bank register.
TEST_F(Analysis, FlagAnalysisEndsWhereWindowCodeTestsForABankMove)
{
    struct words_ctx {
        uint16_t w[5];
    };
    auto read = [](void *c, uint32_t a) -> unsigned {
        return ((words_ctx *)c)->w[((a - 0x200000) >> 1) % 5];
    };
    const uint16_t exts[][4] = {{0x002F, 0xFFF0, 0x002F, 0xFFF0},
                                {0x0010, 0x0000, 0x0010, 0x0000},
                                {0xFFF2, 0x0000, 0xFFF2, 0x0000}};
    size_t tested = 0, bank_writes = 0;
    for (const auto &ext : exts) {
        for (unsigned word = 0; word < 0x10000; word++) {
            words_ctx c{{(uint16_t)word, ext[0], ext[1], ext[2], ext[3]}};
            tr_insn ti;
            m68k_decode(0x200000, read, &c, &ti.d);
            if (ti.d.op == M68K_OP_UNDEF)
                continue;
            tr_routine r;
            r.start = 0x200000;
            r.entries = {0x200000};
            r.window_tag = 0x20;
            ti.next_in_place = false;
            r.insns[0x200000] = ti;
            std::string text;
            ASSERT_EQ(tr_emit_routine(r, &text), 0);
            bool tested_move = text.find("tr_bank_moved") != std::string::npos;
            bool may = tr_may_write_bank(ti.d);
            if (tested_move) {
                EXPECT_TRUE(may) << std::hex << word << " " << ext[0];
            }
            tested++;
            bank_writes += may;
        }
    }
    EXPECT_GT(tested, 100000u);
    EXPECT_GT(bank_writes, 10000u);
}

// The routine explored from base (0x000200 in the fixed program ROM, or
// 0x200000 in the window, bank 0) over an image that holds these words there.
tr_routine explore_words(uint32_t base, const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> prom(0x200000);
    uint32_t off = base == 0x200000 ? 0x100000 : base;
    for (uint16_t w : words) {
        prom[off] = (uint8_t)(w >> 8);
        prom[off + 1] = (uint8_t)w;
        off += 2;
    }
    std::vector<uint8_t> bios(0x20000);
    tr_image img;
    img.prom = prom.data();
    img.prom_size = prom.size();
    img.bios = bios.data();
    return tr_explore(&img, base, tr_options{});
}

// In window code the flags an instruction leaves before a possible bank
// switch stay observed, although this bank's next instruction sets them
// again, and the routine tests for a bank move after it; elsewhere the
// flags are dead. A long write two bytes below the register lands its low
// word on it.
TEST_F(Analysis, BankSwitchInWindowCodeKeepsTheFlags)
{
    struct form {
        const char *name;
        std::vector<uint16_t> words;   // the switching instruction and what follows
        uint32_t at;                   // the offset of the instruction to look at
        unsigned flags;                // flags it sets that the other bank may read
    };
    const form forms[] = {
        {"move.b d0,0x2FFFF1", {0x13C0, 0x002F, 0xFFF1, 0x7A00, 0x4E75}, 0, TR_F_Z},
        {"move.b d1,(a2)", {0x1481, 0x7A00, 0x4E75}, 0, TR_F_Z},
        {"add.b d2,d3 then move.b d1,(a2)", {0xD602, 0x1481, 0xDA05, 0x4E75}, 0, TR_F_X},
        {"tst.b d4 then movem.w d1,0x2FFFF0", {0x4A04, 0x48B9, 0x0002, 0x002F, 0xFFF0, 0x7A01, 0x4E75},
         0, TR_F_Z},
        {"move.l d0,-(a7)", {0x2F00, 0x7A00, 0x4E75}, 0, TR_F_N | TR_F_Z},
        {"move.l d0,0x2FFFEE", {0x23C0, 0x002F, 0xFFEE, 0x7A00, 0x4E75}, 0, TR_F_N | TR_F_Z},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.name);
        for (uint32_t base : {0x200000u, 0x000200u}) {
            tr_routine r = explore_words(base, f.words);
            ASSERT_TRUE(r.insns.count(base + f.at));
            unsigned live = r.insns.at(base + f.at).live_out;
            if (base == 0x200000) {
                EXPECT_EQ(live & f.flags, f.flags);
                std::string text;
                ASSERT_EQ(tr_emit_routine(r, &text), 0);
                EXPECT_NE(text.find("tr_bank_moved"), std::string::npos);
            } else {
                EXPECT_EQ(live & f.flags, 0u);
            }
        }
    }
}

// A shift or rotate by a count register keeps X when the count is 0, so the
// X an earlier instruction leaves stays observed across it by a reader
// (ADDX, ROXL) after it; a shift by an immediate count always sets X and
// ends its life.
TEST_F(Analysis, ShiftByARegisterCountKeepsXAlive)
{
    struct form {
        const char *name;
        std::vector<uint16_t> words;   // ADD.B D2,D3 (whose X is asked), shifts, a reader, RTS
        bool x_live;
    };
    const form forms[] = {
        {"lsl.b d1,d4; addx.b d5,d6", {0xD602, 0xE32C, 0xDD05, 0x4E75}, true},
        {"asr.w d1,d4; roxl.b #1,d6", {0xD602, 0xE264, 0xE316, 0x4E75}, true},
        {"lsl.b d1,d4; lsr.w d2,d7; addx.b d5,d6", {0xD602, 0xE32C, 0xE46F, 0xDD05, 0x4E75}, true},
        {"lsl.b #1,d4; addx.b d5,d6", {0xD602, 0xE30C, 0xDD05, 0x4E75}, false},
        {"asr.w #8,d4; roxl.b #1,d6", {0xD602, 0xE044, 0xE316, 0x4E75}, false},
        {"lsl.b d1,d4; add.b d5,d6", {0xD602, 0xE32C, 0xDC05, 0x4E75}, false},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.name);
        tr_routine r = explore_words(0x000200, f.words);
        ASSERT_TRUE(r.insns.count(0x000200));
        EXPECT_EQ((r.insns.at(0x000200).live_out & TR_F_X) != 0, f.x_live);
    }
}

// One image analysed again after its bank was changed must read the new
// bank, not instructions remembered from the old one.
TEST_F(Analysis, ChangingTheBankOfAnImageReadsTheNewBank)
{
    std::vector<uint8_t> prom(0x300000), bios(0x20000);
    prom[0x100000] = 0x4E;   // bank 0 at 0x200000: RTS
    prom[0x100001] = 0x75;
    prom[0x200000] = 0x4E;   // bank 1 at 0x200000: TRAP #0
    prom[0x200001] = 0x40;
    tr_image img;
    img.prom = prom.data();
    img.prom_size = prom.size();
    img.bios = bios.data();
    m68k_insn d;
    ASSERT_TRUE(tr_decode(&img, 0x200000, &d));
    EXPECT_EQ(d.op, M68K_OP_RTS);
    img.bank = 1u << 20;
    ASSERT_TRUE(tr_decode(&img, 0x200000, &d));
    EXPECT_EQ(d.op, M68K_OP_TRAP);
}

// Seeds from a missed-entry list name the bank of a window address in bits
// 24-31: only those of the bank being translated (and untagged ones) are
// taken, never translated from another bank's bytes.
TEST_F(Analysis, WindowSeedsOfOtherBanksAreDropped)
{
    std::vector<uint8_t> prom(0x400000), bios(0x20000);
    for (uint32_t off : {0x200000u, 0x200010u, 0x200020u, 0x300000u})
        prom[off] = 0x4E, prom[off + 1] = 0x75;   // RTS
    tr_image img;
    img.prom = prom.data();
    img.prom_size = prom.size();
    img.bios = bios.data();
    img.bank = 1u << 20;   // the window shows offset 0x200000: tag 0x20
    EXPECT_EQ(tr_seed_addr(&img, 0x20200010), 0x200010u);
    EXPECT_EQ(tr_seed_addr(&img, 0x30200000), 1u);
    EXPECT_EQ(tr_seed_addr(&img, 0x200020), 0x200020u);
    EXPECT_EQ(tr_seed_addr(&img, 0x01001000), 0x01001000u);   // not a window address
    tr_program p = tr_analyse(&img, {0x20200010, 0x30200000, 0x10200000, 0x200020}, tr_options{});
    expect_well_formed(p);
    EXPECT_EQ(p.table, (table_t{{0x20200010, 0x200010}, {0x20200020, 0x200020}}));

    // Without banks (1 MB) the tag is 0 and window entries are not tagged.
    image m;
    m.put(0x000400, {0x4E75});
    EXPECT_EQ(tr_window_tag(&m.img), 0u);
    EXPECT_EQ(tr_seed_addr(&m.img, 0x10200400), 1u);
    tr_program q = tr_analyse(&m.img, {0x200400}, tr_options{});
    EXPECT_EQ(q.table, (table_t{{0x200400, 0x200400}}));
}

// The exception vectors at 0x000000-0x00007F may show the system ROM at run
// time: no routine starts there and no branch is taken in place into them.
TEST_F(Analysis, VectorAreaIsLeftToTheInterpreter)
{
    image m;
    m.put(0x000040, {0x4E75});           // RTS
    m.put(0x00007E, {0x4E71});           // NOP, running into 0x000080
    m.put(0x000080, {0x4E75});
    m.put(0x000100, {0x6000, 0xFF3E});   // BRA.W $000040
    EXPECT_FALSE(tr_entry_ok(&m.img, 0x000040));
    EXPECT_FALSE(tr_entry_ok(&m.img, 0x00007E));
    EXPECT_TRUE(tr_entry_ok(&m.img, 0x000080));
    tr_program p = tr_analyse(&m.img, {0x000040, 0x00007E, 0x000080, 0x000100}, tr_options{});
    expect_well_formed(p);
    EXPECT_EQ(p.table, (table_t{{0x000080, 0x000080}, {0x000100, 0x000100}}));
    const tr_routine *r = routine_at(p, 0x000100);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->insns.at(0x000100).target_in_place);
    EXPECT_TRUE(r->exit_targets.count(0x000040));
}

TEST_F(Analysis, TheRoutineTestImageIsWellFormed)
{
    rc_rom rom;
    tr_program p = tr_analyse(&rom.img, rc_seeds(), tr_options{});
    expect_well_formed(p);
    std::set<uint32_t> listed;
    for (auto &e : p.table)
        listed.insert(e.first);
    for (uint32_t a : {(uint32_t)RC_CALLS_RET1, (uint32_t)RC_CALLS_RET2, 0x051834u, 0x04DF8Au,
                       (uint32_t)RC_SPIN_HEAD, (uint32_t)RC_CLEAR_HEAD, RC_SR_WRITE + 4u,
                       RC_DIVU + 4u, RC_TRAP + 4u, 0xC11002u})
        EXPECT_TRUE(listed.count(a)) << std::hex << "not listed: 0x" << a;
    EXPECT_FALSE(listed.count(RC_ODD + 3));
}

// The demo ROM set of this build, analysed as the build translates it.
TEST_F(Analysis, TheDemoSetAnalysesWellFormed)
{
    set_image set(KESTRUM_DEMO_ROMS);
    if (!set.loaded())
        GTEST_SKIP() << "no demo ROM set in " KESTRUM_DEMO_ROMS;
    const tr_image &img = set.img;
    std::vector<uint32_t> seeds = tr_default_seeds(&img);
    tr_program p = tr_analyse(&img, seeds, tr_options{});
    EXPECT_FALSE(p.table.empty());
    expect_well_formed(p);
    // Every seed that can start a routine is listed.
    std::set<uint32_t> listed;
    for (auto &e : p.table)
        listed.insert(e.first);
    for (uint32_t s : seeds) {
        if (tr_entry_ok(&img, s)) {
            EXPECT_TRUE(listed.count(s)) << std::hex << "seed 0x" << s;
        }
    }
}

TEST_F(Analysis, TwoRunsWriteIdenticalUnits)
{
    rc_rom rom;
    const tr_image &img = rom.img;
    const std::string a = make_temp_dir("tr_analysis"), b = make_temp_dir("tr_analysis");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    tr_program p1 = tr_analyse(&img, rc_seeds(), tr_options{});
    std::vector<uint32_t> reversed(rc_seeds().rbegin(), rc_seeds().rend());
    tr_program p2 = tr_analyse(&img, reversed, tr_options{});
    ASSERT_EQ(tr_write_units(p1, a, (a + "/manifest.txt").c_str()), 0);
    ASSERT_EQ(tr_write_units(p2, b, (b + "/manifest.txt").c_str()), 0);
    std::vector<std::string> files = unit_files();
    files.push_back("manifest.txt");
    for (const std::string &f : files) {
        std::string x = slurp(a + "/" + f), y = slurp(b + "/" + f);
        EXPECT_FALSE(x.empty()) << f;
        EXPECT_TRUE(x == y) << f << " differs between two runs";
    }

    // Writing the same program again leaves the files alone, so nothing
    // is rebuilt.
    struct stat before {}, after {};
    ASSERT_EQ(stat((a + "/recomp_00.cpp").c_str(), &before), 0);
    ASSERT_EQ(tr_write_units(p1, a, nullptr), 0);
    ASSERT_EQ(stat((a + "/recomp_00.cpp").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    remove_tree(a);
    remove_tree(b);
}

// The routine table names the ROM images it was translated from by their
// digests; another program ROM gives another digest, the system ROM's stays.
TEST_F(Analysis, TheTableRecordsTheRomsTranslatedFrom)
{
    rc_rom rom;
    tr_program p = tr_analyse(&rom.img, rc_seeds(), tr_options{});
    EXPECT_EQ(p.origin.prom, pv_rom_digest(rom.prom.data(), rom.prom.size()));
    EXPECT_EQ(p.origin.bios, pv_rom_digest(rom.bios.data(), PV_BIOS_DIGEST_SIZE));
    const std::string dir = make_temp_dir("tr_analysis");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(tr_write_units(p, dir, nullptr), 0);
    char line[128];
    snprintf(line, sizeof line,
             "const pv_recomp_origin pv_recomp_roms = {0x%016llXull, 0x%016llXull};\n",
             (unsigned long long)p.origin.prom, (unsigned long long)p.origin.bios);
    EXPECT_NE(slurp(dir + "/recomp_table.cpp").find(line), std::string::npos);
    remove_tree(dir);

    rom.prom[0x1234] ^= 1;
    tr_origin changed = tr_origin_of(&rom.img);
    EXPECT_NE(changed.prom, p.origin.prom);
    EXPECT_EQ(changed.bios, p.origin.bios);
}

TEST_F(Analysis, NoEntriesGiveAnEmptyTableThatBuilds)
{
    image m;
    m.put(0x001000, {0x4E72, 0x2700});
    for (const std::vector<uint32_t> &seeds :
         {std::vector<uint32_t>{}, std::vector<uint32_t>{0x001001, 0x001000, 0xC20000}}) {
        tr_program p = tr_analyse(&m.img, seeds, tr_options{});
        EXPECT_TRUE(p.routines.empty());
        EXPECT_TRUE(p.table.empty());
    }
    // The units written for an empty program are compiled into this test.
    EXPECT_EQ(pv_recomp_count, 0u);
}

} // namespace
