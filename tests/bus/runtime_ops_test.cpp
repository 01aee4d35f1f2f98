// The BCD, divide and status-register routines of the runtime header:
// fixed cases, an exhaustive decimal check, and a cross-check against the
// reference interpreter's results for the shared single-instruction vectors.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine/pv_runtime.h"
#include "../testdata.h"

namespace {

void set_flags(uint8_t x, uint8_t n, uint8_t z, uint8_t v, uint8_t c)
{
    pv_cpu.x = x;
    pv_cpu.n = n;
    pv_cpu.z = z;
    pv_cpu.v = v;
    pv_cpu.c = c;
}

unsigned ccr(void)
{
    return (unsigned)(pv_cpu.x << 4 | pv_cpu.n << 3 | pv_cpu.z << 2 | pv_cpu.v << 1 | pv_cpu.c);
}

struct bcd_case {
    bool subtract;
    uint8_t src, dst, x_in, z_in;
    uint8_t result;
    unsigned ccr_out;   // X N Z V C
};

const bcd_case k_bcd_cases[] = {
    {false, 0x45, 0x38, 0, 1, 0x83, 0x0A},
    {false, 0x01, 0x79, 0, 0, 0x80, 0x0A},
    {false, 0x99, 0x01, 0, 1, 0x00, 0x15},
    {false, 0x99, 0x01, 0, 0, 0x00, 0x11},
    {false, 0xFF, 0xFF, 1, 0, 0x65, 0x11},
    {false, 0x00, 0x00, 1, 1, 0x01, 0x00},
    {true, 0x01, 0x00, 0, 0, 0x99, 0x19},
    {true, 0x01, 0x95, 0, 0, 0x94, 0x0A},
    {true, 0x09, 0x80, 0, 0, 0x71, 0x00},
    {true, 0x45, 0x45, 0, 1, 0x00, 0x04},
    {true, 0x45, 0x45, 0, 0, 0x00, 0x00},
    {true, 0xFF, 0x00, 0, 0, 0x9B, 0x19},
    {true, 0x00, 0x00, 1, 1, 0x99, 0x19},
};

TEST(RuntimeOps, BcdCases)
{
    for (const bcd_case &c : k_bcd_cases) {
        SCOPED_TRACE(testing::Message() << (c.subtract ? "sbcd " : "abcd ") << std::hex
                                        << (int)c.src << ", " << (int)c.dst);
        // N, V and C start opposite to what the case expects.
        set_flags(c.x_in, !(c.ccr_out & 8), c.z_in, !(c.ccr_out & 2), !(c.ccr_out & 1));
        uint8_t r = c.subtract ? pv_sbcd(c.src, c.dst) : pv_abcd(c.src, c.dst);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(ccr(), c.ccr_out);
    }
}

uint8_t to_bcd(int v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }

TEST(RuntimeOps, BcdAgreesWithDecimalArithmetic)
{
    for (int subtract = 0; subtract < 2; subtract++)
        for (int x = 0; x < 2; x++)
            for (int z = 0; z < 2; z++)
                for (int s = 0; s < 100; s++)
                    for (int d = 0; d < 100; d++) {
                        int exact = subtract ? d - s - x : d + s + x;
                        int carry = subtract ? exact < 0 : exact > 99;
                        uint8_t want = to_bcd((exact + 100) % 100);
                        set_flags((uint8_t)x, 0, (uint8_t)z, 0, 0);
                        uint8_t got = subtract ? pv_sbcd(to_bcd(s), to_bcd(d))
                                               : pv_abcd(to_bcd(s), to_bcd(d));
                        ASSERT_EQ(got, want) << subtract << " " << s << " " << d << " " << x;
                        ASSERT_EQ(pv_cpu.c, carry);
                        ASSERT_EQ(pv_cpu.x, carry);
                        ASSERT_EQ(pv_cpu.n, want >> 7);
                        ASSERT_EQ(pv_cpu.z, z && want == 0);
                    }
}

struct divu_case {
    uint16_t divisor;
    uint32_t reg_in;
    int ret;
    uint32_t reg_out;
    unsigned ccr_in, ccr_out;
};

const divu_case k_divu_cases[] = {
    {2, 0x10000, 1, 0x8000, 0x07, 0x08},
    {7, 100, 1, 0x2000E, 0x1F, 0x10},
    {10, 5, 1, 0x50000, 0x0B, 0x04},
    {1, 0x20000, 1, 0x20000, 0x1D, 0x1F},   // overflow: only V set
    {1, 0x20000, 1, 0x20000, 0x00, 0x02},
    {0xFFFF, 0xFFFEFFFF, 1, 0xFFFEFFFF, 0x00, 0x08},
    {0xFFFF, 0xFFFF0000, 1, 0xFFFF0000, 0x10, 0x12},
    {3, 0, 1, 0, 0x1B, 0x14},
    {0, 1234, 0, 1234, 0x1F, 0x1F},         // zero divisor: nothing done
    {0, 0, 0, 0, 0x00, 0x00},
};

TEST(RuntimeOps, DivuCases)
{
    for (const divu_case &c : k_divu_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.reg_in << " / " << c.divisor);
        set_flags(c.ccr_in >> 4 & 1, c.ccr_in >> 3 & 1, c.ccr_in >> 2 & 1, c.ccr_in >> 1 & 1,
                  c.ccr_in & 1);
        uint32_t reg = c.reg_in;
        EXPECT_EQ(pv_divu(c.divisor, &reg), c.ret);
        EXPECT_EQ(reg, c.reg_out);
        EXPECT_EQ(ccr(), c.ccr_out);
    }
}

TEST(RuntimeOps, StatusRegister)
{
    const struct {
        uint8_t t, s, imask, x, n, z, v, c;
        uint16_t sr;
    } cases[] = {
        {0, 1, 7, 0, 0, 0, 0, 0, 0x2700}, {1, 1, 7, 0, 0, 0, 0, 0, 0xA700},
        {1, 1, 7, 1, 1, 1, 1, 1, 0xA71F}, {0, 0, 0, 0, 0, 0, 0, 0, 0x0000},
        {0, 0, 3, 1, 0, 1, 0, 1, 0x0315}, {0, 1, 5, 0, 1, 0, 1, 0, 0x250A},
    };
    for (const auto &c : cases) {
        pv_cpu.t = c.t;
        pv_cpu.s = c.s;
        pv_cpu.imask = c.imask;
        set_flags(c.x, c.n, c.z, c.v, c.c);
        EXPECT_EQ(pv_get_sr(), c.sr);
    }
}

// ---- cross-check with the reference interpreter's results -------------------

struct vector_test {
    std::vector<uint32_t> before;   // d0-d7 a0-a6 usp ssp sr pc
    std::map<uint32_t, uint8_t> memory;
};

std::vector<uint32_t> hex_words(std::istringstream &in)
{
    std::vector<uint32_t> v;
    std::string tok;
    while (in >> tok)
        v.push_back((uint32_t)std::stoul(tok, nullptr, 16));
    return v;
}

// Initial states of one instruction file, by test name.
std::map<std::string, vector_test> load_vectors(const std::string &file)
{
    std::map<std::string, vector_test> out;
    std::ifstream in(std::string(KESTRUM_TESTDATA) + "/m68000/" + file);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.size() < 2)
            continue;
        std::istringstream rest(line.substr(2));
        if (line[0] == 'T') {
            name = line.substr(2);
        } else if (line[0] == 'I') {
            out[name].before = hex_words(rest);
        } else if (line[0] == 'M') {
            std::string tok;
            while (rest >> tok) {
                size_t colon = tok.find(':');
                out[name].memory[(uint32_t)std::stoul(tok.substr(0, colon), nullptr, 16)] =
                    (uint8_t)std::stoul(tok.substr(colon + 1), nullptr, 16);
            }
        }
    }
    return out;
}

// The reference interpreter's final registers, by test name.
std::map<std::string, std::vector<uint32_t>> load_reference(const std::string &mnemonic)
{
    std::map<std::string, std::vector<uint32_t>> out;
    std::ifstream in(std::string(KESTRUM_TESTDATA) + "/m68000/reference-kit.txt");
    std::string line;
    while (std::getline(in, line)) {
        size_t bar = line.find('|');
        if (bar == std::string::npos)
            continue;
        std::string name = line.substr(0, bar);
        if (name.find(" " + mnemonic + " ") == std::string::npos)
            continue;
        size_t bar2 = line.find('|', bar + 1);
        std::istringstream regs(line.substr(bar + 1, bar2 - bar - 1));
        out[name] = hex_words(regs);
    }
    return out;
}

uint16_t opcode_of(const std::string &name)
{
    return (uint16_t)std::stoul(name.substr(name.rfind(' ') + 1), nullptr, 16);
}

void load_ccr(uint32_t sr)
{
    set_flags(sr >> 4 & 1, sr >> 3 & 1, sr >> 2 & 1, sr >> 1 & 1, sr & 1);
}

void check_bcd_against_reference(const char *mnemonic, bool subtract)
{
    auto tests = load_vectors(std::string(mnemonic) + ".txt");
    auto ref = load_reference(mnemonic);
    int checked = 0;
    for (const auto &[name, t] : tests) {
        uint16_t op = opcode_of(name);
        if (op & 0x0008 || !ref.count(name))
            continue;   // the memory form: same arithmetic, other operands
        const std::vector<uint32_t> &after = ref[name];
        unsigned rx = op >> 9 & 7, ry = op & 7;
        load_ccr(t.before[17]);
        uint8_t src = (uint8_t)t.before[ry];
        uint8_t dst = (uint8_t)t.before[rx];
        uint8_t r = subtract ? pv_sbcd(src, dst) : pv_abcd(src, dst);
        EXPECT_EQ(r, (uint8_t)after[rx]) << name;
        EXPECT_EQ(ccr(), after[17] & 0x1F) << name;
        checked++;
    }
    EXPECT_GT(checked, 50);
}

TEST(RuntimeOps, AbcdMatchesReferenceInterpreter)
{
    KESTRUM_NEED_VECTORS(KESTRUM_TESTDATA);
    check_bcd_against_reference("ABCD", false);
}

TEST(RuntimeOps, SbcdMatchesReferenceInterpreter)
{
    KESTRUM_NEED_VECTORS(KESTRUM_TESTDATA);
    check_bcd_against_reference("SBCD", true);
}

TEST(RuntimeOps, DivuMatchesReferenceInterpreter)
{
    KESTRUM_NEED_VECTORS(KESTRUM_TESTDATA);
    auto tests = load_vectors("DIVU.txt");
    auto ref = load_reference("DIVU");
    int checked = 0;
    for (const auto &[name, t] : tests) {
        uint16_t op = opcode_of(name);
        unsigned mode = op >> 3 & 7, reg = op & 7, dx = op >> 9 & 7;
        uint16_t divisor;
        if (mode == 0) {
            divisor = (uint16_t)t.before[reg];
        } else if (mode == 7 && reg == 4) {   // immediate word after the opcode
            uint32_t pc = t.before[18];
            auto hi = t.memory.find(pc + 2);
            auto lo = t.memory.find(pc + 3);
            if (hi == t.memory.end() || lo == t.memory.end())
                continue;
            divisor = (uint16_t)(hi->second << 8 | lo->second);
        } else {
            continue;
        }
        if (divisor == 0 || !ref.count(name))
            continue;
        load_ccr(t.before[17]);
        uint32_t r = t.before[dx];
        EXPECT_EQ(pv_divu(divisor, &r), 1);
        EXPECT_EQ(r, ref[name][dx]) << name;
        EXPECT_EQ(ccr(), ref[name][17] & 0x1F) << name;
        checked++;
    }
    EXPECT_GT(checked, 10);
}

}  // namespace
