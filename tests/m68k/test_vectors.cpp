// Runs every single-step vector of the shared test data through the
// interpreter on a flat memory. A vector is right when the final registers,
// SR and memory equal the real processor's or the reference line's; cycle
// counts are compared with the reference line, and every class of difference
// is one the timing table makes on purpose (see explain_cycles).
#include "flat_memory.h"

#include "m68k/m68k.h"
#include "m68k/m68k_table.h"
#include "../testdata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The slot order is the one the vector files use, and run() relies on it: 15 is usp, 16 ssp, 17
// sr, 18 pc. a7 has no slot, since it is whichever of usp and ssp the S bit of SR selects.
struct state {
    uint32_t r[19]; // d0-d7 a0-a6 usp ssp sr pc
};

// One vector: the state and memory bytes before the instruction and those the real processor left.
// real_cycles is only printed in reports, never compared.
struct vec {
    std::string name;
    state init{}, fin{};
    std::vector<std::pair<uint32_t, uint8_t>> mem_in, mem_out;
    int real_cycles = 0;
};

// The reference interpreter's outcome for the same vector, found by name; its cycle count is the
// one the test compares with.
struct ref_line {
    state fin{};
    std::vector<std::pair<uint32_t, uint8_t>> mem;
    int cycles = 0;
};

// strtoul skips the blanks between numbers and leaves end just past each one, so p walks the list.
// When the text runs out, end stays put and the remaining registers read as 0.
void parse_regs(const char *p, state *s) {
    for (int i = 0; i < 19; i++) {
        char *end;
        s->r[i] = (uint32_t)std::strtoul(p, &end, 16);
        p = end;
    }
}

// Reads "address:byte" pairs in hex, so "1000:4e 1001:71" gives {0x1000, 0x4E} and {0x1001, 0x71}.
// The first character that is neither blank nor a hex digit ends the list, including the
// terminating zero, so an empty list is valid.
void parse_mem(const char *p, std::vector<std::pair<uint32_t, uint8_t>> *out) {
    for (;;) {
        while (*p == ' ')
            p++;
        if (!std::isxdigit((unsigned char)*p))
            break;
        char *end;
        uint32_t a = (uint32_t)std::strtoul(p, &end, 16);
        p = end + 1; // ':'
        uint32_t v = (uint32_t)std::strtoul(p, &end, 16);
        p = end;
        out->push_back({a, (uint8_t)v});
    }
}

// The first letter of a line names its kind and the data starts two characters in. T starts a
// fresh vector and E stores it, so fields may come in any order between the two, and a vector
// without its E line is dropped. A file that cannot be opened gives an empty list.
std::vector<vec> load_vectors(const std::string &path) {
    std::vector<vec> out;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return out;
    static char line[1 << 16];
    vec cur;
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = 0;
        switch (line[0]) {
        case 'T': cur = vec{}; cur.name = line + 2; break;
        case 'I': parse_regs(line + 2, &cur.init); break;
        case 'F': parse_regs(line + 2, &cur.fin); break;
        case 'M': parse_mem(line + 2, &cur.mem_in); break;
        case 'N': parse_mem(line + 2, &cur.mem_out); break;
        // This count is in hexadecimal, unlike the decimal one in the reference file.
        case 'C': cur.real_cycles = (int)std::strtol(line + 2, nullptr, 16); break;
        case 'E': out.push_back(cur); break;
        default: break;
        }
    }
    std::fclose(f);
    return out;
}

// Each line is name|registers|memory|cycles, and a line with fewer than three bars is skipped. All
// three bars are found before they are overwritten with zeros, which then split the line in place,
// so line itself is the name alone. A repeated name keeps its last entry.
std::map<std::string, ref_line> load_reference(const std::string &path) {
    std::map<std::string, ref_line> out;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return out;
    static char line[1 << 16];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\n")] = 0;
        char *bar1 = std::strchr(line, '|');
        if (!bar1)
            continue;
        char *bar2 = std::strchr(bar1 + 1, '|');
        char *bar3 = bar2 ? std::strchr(bar2 + 1, '|') : nullptr;
        if (!bar3)
            continue;
        *bar1 = *bar2 = *bar3 = 0;
        ref_line r;
        parse_regs(bar1 + 1, &r.fin);
        parse_mem(bar2 + 1, &r.mem);
        r.cycles = std::atoi(bar3 + 1);
        out[line] = r;
    }
    std::fclose(f);
    return out;
}

struct result {
    state fin{};
    int cycles = 0;
    uint32_t opcode = 0;
};

// Loads one vector into the shared CPU and memory, runs one instruction and reads everything back.
// The stopped state and interrupt level are cleared first so that an earlier vector, such as a
// STOP, cannot affect this one.
result run(const vec &v) {
    for (auto &m : v.mem_in)
        g_mem[m.first & 0xFFFFFF] = m.second;
    const state &s = v.init;
    m68k_set_stopped(0);
    m68k_set_irq(0);
    // SR decides which stack pointer is active, so it is set before usp and ssp.
    m68k_set_reg(M68K_REG_SR, s.r[17]);
    m68k_set_reg(M68K_REG_USP, s.r[15]);
    m68k_set_reg(M68K_REG_SSP, s.r[16]);
    for (int i = 0; i < 15; i++)
        m68k_set_reg(i, s.r[i]);
    m68k_set_reg(M68K_REG_PC, s.r[18]);
    result r;
    // Taken before execution, because the instruction may move the PC or overwrite its own opcode
    // word.
    r.opcode = flat_get16(s.r[18]);
    // The shortest 68000 instruction takes 4 cycles, so a budget of 1 is used up by the first one.
    // The return value is taken as the time it took.
    r.cycles = m68k_execute(1);
    for (int i = 0; i < 15; i++)
        r.fin.r[i] = m68k_get_reg(nullptr, i);
    r.fin.r[15] = m68k_get_reg(nullptr, M68K_REG_USP);
    r.fin.r[16] = m68k_get_reg(nullptr, M68K_REG_SSP);
    r.fin.r[17] = m68k_get_reg(nullptr, M68K_REG_SR);
    r.fin.r[18] = m68k_get_reg(nullptr, M68K_REG_PC);
    return r;
}

// The first 18 registers must match in full; the PC is compared in 24 bits, the width of the
// 68000's address bus.
bool same_state(const state &a, const state &b) {
    for (int i = 0; i < 18; i++)
        if (a.r[i] != b.r[i])
            return false;
    return (a.r[18] & 0xFFFFFF) == (b.r[18] & 0xFFFFFF);
}

// Looks only at the listed addresses, so an empty list matches any memory.
bool same_mem(const std::vector<std::pair<uint32_t, uint8_t>> &want) {
    for (auto &m : want)
        if (g_mem[m.first & 0xFFFFFF] != m.second)
            return false;
    return true;
}

// Why a cycle count may differ from the reference line: the timing table
// follows the project's rules where they differ from that interpreter.
const char *explain_cycles(uint32_t opcode, int ours, int ref) {
    // The caller asks only when the counts differ. A null answer means the difference has no known
    // reason, and that fails the test.
    const m68k_opinfo *o = m68k_opinfo_get(opcode);
    switch (o->op) {
    case M68K_OP_MULU:
    case M68K_OP_MULS:
        // Multiply costs 38 + EA whatever the operands.
        if (ours == (int)o->cycles)
            return "multiply time fixed at 38 + EA";
        break;
    case M68K_OP_TRAP:
    case M68K_OP_LINEA:
    case M68K_OP_LINEF:
    case M68K_OP_ILLEGAL:
        // The instruction's own 4 cycles come before the 34 of the exception entry.
        if (ours == (int)o->cycles + M68K_TIME_EXCEPTION)
            return "exception total: instruction time + 34";
        break;
    // These trap only for some operands, so the sum with the exception time is what identifies a
    // run that trapped. A differing count without the trap stays unexplained.
    case M68K_OP_CHK:
    case M68K_OP_DIVU:
    case M68K_OP_DIVS:
    case M68K_OP_TRAPV:
        // A trapping CHK, zero divide or TRAPV costs its whole instruction time + 34.
        if (ours == (int)o->cycles + M68K_TIME_EXCEPTION && ref != ours)
            return "exception total: instruction time + 34";
        break;
    default:
        break;
    }
    (void)ref;
    return nullptr;
}

std::vector<std::string> vector_files() {
    std::vector<std::string> out;
    std::string dir = std::string(KESTRUM_TESTDATA) + "/m68000/";
    FILE *p = popen(("ls " + dir + "*.txt").c_str(), "r");
    if (!p)
        return out;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        line[std::strcspn(line, "\n")] = 0;
        // The reference file lies in the same folder but has another line format, so it must not
        // be read as vectors.
        if (!std::strstr(line, "reference-kit"))
            out.push_back(line);
    }
    pclose(p);
    return out;
}

} // namespace

TEST(M68kVectors, EveryVectorMatchesRealProcessorOrReference) {
    KESTRUM_NEED_VECTORS(KESTRUM_TESTDATA);
    flat_init();
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
    std::string dir = std::string(KESTRUM_TESTDATA) + "/m68000/";
    auto ref = load_reference(dir + "reference-kit.txt");
    ASSERT_FALSE(ref.empty());
    auto files = vector_files();
    ASSERT_FALSE(files.empty());

    size_t total = 0, bad_state = 0, cyc_equal = 0, cyc_unexplained = 0;
    std::map<std::string, size_t> explained;
    std::ostringstream report;
    int reported = 0;
    for (auto &file : files) {
        for (auto &v : load_vectors(file)) {
            total++;
            auto it = ref.find(v.name);
            ASSERT_TRUE(it != ref.end()) << v.name;
            result r = run(v);
            // Registers and memory must both match the same source: real registers with reference
            // memory do not count as a match.
            bool ok_real = same_state(r.fin, v.fin) && same_mem(v.mem_out);
            bool ok_ref = same_state(r.fin, it->second.fin) && same_mem(it->second.mem);
            if (!ok_real && !ok_ref) {
                bad_state++;
                // State and cycle reports share one limit of 40, while the counters go on counting
                // past it.
                if (reported++ < 40) {
                    report << "state: " << v.name << "\n  ours:";
                    for (int i = 0; i < 19; i++)
                        report << ' ' << std::hex << r.fin.r[i];
                    report << "\n  real:";
                    for (int i = 0; i < 19; i++)
                        report << ' ' << std::hex << v.fin.r[i];
                    report << "\n  ref: ";
                    for (int i = 0; i < 19; i++)
                        report << ' ' << std::hex << it->second.fin.r[i];
                    report << std::dec << "\n";
                }
            }
            if (r.cycles == it->second.cycles)
                cyc_equal++;
            else if (const char *why = explain_cycles(r.opcode, r.cycles, it->second.cycles))
                explained[why]++;
            else {
                cyc_unexplained++;
                if (reported++ < 40)
                    report << "cycles: " << v.name << " ours " << r.cycles << " ref " << it->second.cycles
                           << " real " << v.real_cycles << "\n";
            }
            // g_mem is shared by all vectors and run() writes only the bytes in mem_in, so bytes
            // left here could be read by a later vector as its own input.
            for (auto &m : v.mem_in)
                g_mem[m.first & 0xFFFFFF] = 0;
            for (auto &m : v.mem_out)
                g_mem[m.first & 0xFFFFFF] = 0;
        }
    }
    std::printf("[vectors] %zu vectors, %zu with wrong state, cycles equal to the reference in %zu (%.2f%%)\n",
                total, bad_state, cyc_equal, 100.0 * (double)cyc_equal / (double)total);
    for (auto &e : explained)
        std::printf("[vectors]   %zu differ by design: %s\n", e.second, e.first.c_str());
    // Files that fail to open add no vectors, so this lower bound keeps a mostly unread data set
    // from passing.
    EXPECT_GT(total, 20000u);
    EXPECT_EQ(bad_state, 0u) << report.str();
    EXPECT_EQ(cyc_unexplained, 0u) << report.str();
}
