// The reach corpus: compiled C programs (switch shapes, function-pointer
// tables, callbacks) at every optimisation level, placed in the program ROM
// and in the system ROM, and hand-written resumption cases, translated from
// their ROMs alone. Each is run in the interpreter while the dispatcher's
// view is kept beside it: where translated code would return to the
// dispatcher, the address reached must be listed, or it is an uncovered
// entry point as the runtime would record it on the first translated run.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "flat_memory.h"
#include "m68k/m68k.h"
#include "only_additions.h"
#include "translate/translate.h"

namespace {

std::vector<uint8_t> read_image(const std::string &path)
{
    std::vector<uint8_t> v;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return v;
    int c;
    while ((c = fgetc(f)) != EOF)
        v.push_back((uint8_t)c);
    fclose(f);
    return v;
}

// A corpus program: its image, the ROM it is placed in, and the uncovered
// entries no rule of the translator can know.
struct program {
    std::string name;
    bool in_bios;
    std::vector<uint32_t> left;
};

void PrintTo(const program &p, std::ostream *os) { *os << p.name; }

// The ROMs of a program: its image in its ROM, the other ROM erased
// (0xFF); a program in the program ROM boots through the test system ROM,
// which jumps to 0x000100.
struct rom_pair {
    std::vector<uint8_t> prom = std::vector<uint8_t>(0x100000, 0xFF);
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x20000, 0xFF);
    tr_image img;
    bool ok = false;

    explicit rom_pair(const program &p)
    {
        std::vector<uint8_t> code = read_image(std::string(REACH_DIR "/") + p.name + ".bin");
        std::vector<uint8_t> boot = read_image(REACH_BOOT);
        std::vector<uint8_t> &home = p.in_bios ? bios : prom;
        if (code.empty() || code.size() > home.size() || boot.size() > bios.size())
            return;
        std::copy(code.begin(), code.end(), home.begin());
        if (!p.in_bios)
            std::copy(boot.begin(), boot.end(), bios.begin());
        img.prom = prom.data();
        img.prom_size = prom.size();
        img.bios = bios.data();
        ok = true;
    }
};

struct coverage {
    std::vector<uint32_t> uncovered;   // in the order met
    bool finished = false;             // reached its branch onto itself
    std::string fault;                 // a routine ran off the code it holds
};

// Whether translated code stays inside r when the instruction at a moves
// the program counter to now (budget exits land on listed loop heads).
bool in_place(const tr_routine &r, uint32_t a, uint32_t now)
{
    const tr_insn &ti = r.insns.at(a);
    const m68k_insn &d = ti.d;
    if (ti.target_in_place && d.has_target && now == d.target)
        return true;
    return ti.next_in_place && now == a + d.length;
}

uint32_t mem32(uint32_t a)
{
    return flat_get16(a) << 16 | flat_get16(a + 2);
}

// Runs the program from the system ROM's reset vector. A stopped processor
// is woken by `wakes` level 1 interrupts, then the run ends.
coverage run(const rom_pair &roms, const tr_program &p, int wakes)
{
    flat_init();
    std::fill(g_mem, g_mem + (1u << 24), 0);
    std::copy(roms.prom.begin(), roms.prom.end(), g_mem);
    std::copy(roms.bios.begin(), roms.bios.end(), g_mem + 0xC00000);
    std::unordered_map<uint32_t, const tr_routine *> start, listed;
    for (const tr_routine &r : p.routines)
        start[r.start] = &r;
    for (const auto &e : p.table)
        listed[e.first] = start.at(e.second);

    coverage c;
    std::set<uint32_t> seen;
    auto note = [&](uint32_t a) {
        a &= 0xFFFFFE;
        if (tr_range_of(a) != TR_NONE && seen.insert(a).second)
            c.uncovered.push_back(a);
    };
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
    m68k_set_stopped(0);
    m68k_set_irq(0);
    m68k_set_reg(M68K_REG_SR, 0x2700);
    m68k_set_reg(M68K_REG_SP, mem32(0xC00000));
    m68k_set_reg(M68K_REG_PC, mem32(0xC00004));
    const tr_routine *cur = nullptr;
    bool interpreting = false;
    uint32_t prev = 0;
    for (long n = 0; n < 50000000; n++) {
        uint32_t at = m68k_get_reg(nullptr, M68K_REG_PC) & 0xFFFFFF;
        bool irq = m68k_is_stopped();
        if (irq) {
            // The dispatcher takes the interrupt and calls its handler.
            if (!wakes--)
                break;
            m68k_set_irq(1);
            at = mem32(25 * 4);
            cur = nullptr;
            interpreting = false;
        }
        if (cur && cur->insns.at(at).d.op == M68K_OP_STOP)
            cur = nullptr;   // translated code leaves STOP to the interpreter
        if (!cur) {
            auto it = listed.find(at);
            if (it != listed.end()) {
                cur = it->second;
                interpreting = false;
            } else if (!interpreting || at < prev || at > prev + 10) {
                note(at);
                interpreting = true;
            }
            if (cur && !cur->insns.count(at)) {
                c.fault = "a routine lists an address it does not hold";
                break;
            }
        }
        prev = at;
        m68k_execute(1);
        if (irq)
            m68k_set_irq(0);
        uint32_t now = m68k_get_reg(nullptr, M68K_REG_PC) & 0xFFFFFF;
        if (now == at && !m68k_is_stopped()) {
            c.finished = true;
            break;
        }
        if (cur && !in_place(*cur, at, now))
            cur = nullptr;
    }
    return c;
}

std::string hex_list(const std::vector<uint32_t> &v)
{
    std::string s;
    char buf[16];
    for (uint32_t a : v) {
        snprintf(buf, sizeof buf, " 0x%06X", a);
        s += buf;
    }
    return s;
}

std::vector<program> corpus()
{
    std::vector<program> v;
    for (const char *name : {"switches", "pointers"})
        for (const char *level : {"O0", "O1", "O2", "O3", "Os", "O3u"})
            for (bool bios : {false, true})
                v.push_back({std::string(name) + "-" + level + (bios ? "-bios" : "-prom"), bios, {}});
    // The entry in the vector area, where no routine may start, and the
    // STOP, which translated code leaves to the interpreter.
    v.push_back({"resume", false, {0x00007C, 0x000154}});
    return v;
}

class Reach : public testing::TestWithParam<program> {
protected:
    static void SetUpTestSuite() { m68k_table_init(); }
};

TEST_P(Reach, FirstTranslatedRunLeavesNoUncoveredEntry)
{
    const program &prog = GetParam();
    rom_pair roms(prog);
    ASSERT_TRUE(roms.ok) << "the corpus program " << prog.name << " was not built";
    tr_options opt;
    opt.find = true;
    const std::vector<uint32_t> seeds = tr_default_seeds(&roms.img);
    tr_program p = tr_analyse(&roms.img, seeds, opt);
    coverage c = run(roms, p, 1);
    EXPECT_EQ(c.fault, "");
    EXPECT_TRUE(c.finished) << "the program did not reach its end";
    EXPECT_EQ(hex_list(c.uncovered), hex_list(prog.left));
    expect_only_additions(&roms.img, seeds);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Reach, testing::ValuesIn(corpus()),
                         [](const testing::TestParamInfo<program> &i) {
                             std::string s = i.param.name;
                             for (char &ch : s)
                                 if (ch == '-')
                                     ch = '_';
                             return s;
                         });

} // namespace
