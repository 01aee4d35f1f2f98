// Compiled C programs translated from their ROMs alone (no miss list): run
// as the program, every entry they reach has a routine, no instruction is
// left to the interpreter, verification finds no mismatch, and the result
// they show equals the interpreter's.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace {

using namespace run_program;

struct Program {
    const char *level, *bin, *roms;
};

void PrintTo(const Program &p, std::ostream *os) { *os << "-" << p.level; }

const Program k_programs[] = {
    {"O2", CPROG_BIN_O2, CPROG_ROMS_O2},
    {"Os", CPROG_BIN_Os, CPROG_ROMS_Os},
};

// The program has finished its work and shows its checksum by this frame.
const int k_frames = 120;

Outcome run(const Program &p, const std::string &dir, const std::string &args)
{
    return run_program::run(std::string("ASAN_OPTIONS=detect_leaks=0 ") + p.bin + " --rom-path " +
                                p.roms + " --headless --mute --frames " +
                                std::to_string(k_frames) + " " + args,
                            dir);
}

class CompiledProgram : public testing::TestWithParam<Program> {};

TEST_P(CompiledProgram, TranslatedFromTheRomAloneMatchesTheInterpreter)
{
    const Program &p = GetParam();
    TempDir t;
    const std::string shot = std::to_string(k_frames - 1) + ":";
    Outcome interp = run(p, t.path, "--interp --screenshot " + shot + t.path + "/interp.png");
    ASSERT_EQ(interp.status, 0) << interp.err;
    Outcome native = run(p, t.path, "--screenshot " + shot + t.path + "/native.png");
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_NE(native.err.find(", interpreted instructions 0, 0 uncovered entry points\n"),
              std::string::npos)
        << native.err;
    std::string a = slurp(t.path + "/interp.png"), b = slurp(t.path + "/native.png");
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the translated program shows another result";

    Outcome verify = run(p, t.path, "--verify");
    ASSERT_EQ(verify.status, 0) << verify.err;
    EXPECT_NE(verify.err.find(" blocks checked, 0 mismatches\n"), std::string::npos) << verify.err;
}

// The warning for a loaded ROM file that is not the one translated.
std::string foreign(const std::string &path)
{
    return "warning: " + path +
           " is not the ROM translated into this build; its code runs in the interpreter\n";
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        n++;
    return n;
}

// A program run on ROMs that are not those it was translated from leaves
// their routines out and interprets their code, with one warning per ROM
// file: the demo program on a compiled program's set (both ROMs differ), and
// one compiled program on the other's set (the same system ROM, another
// program ROM). The result is the interpreter's.
TEST_P(CompiledProgram, ForeignRomsRunInTheInterpreter)
{
    const Program &p = GetParam();
    const Program &other = k_programs[std::string(p.level) == k_programs[0].level ? 1 : 0];
    TempDir t;
    const std::string shot = std::to_string(k_frames - 1) + ":";
    Outcome interp = run(p, t.path, "--interp --screenshot " + shot + t.path + "/interp.png");
    ASSERT_EQ(interp.status, 0) << interp.err;
    EXPECT_EQ(interp.err.find("warning:"), std::string::npos) << interp.err;
    const std::string want = slurp(t.path + "/interp.png");
    ASSERT_FALSE(want.empty());

    const std::string prom = std::string(p.roms) + "/906-p1.bin";
    const std::string bios = std::string(p.roms) + "/qv-b7.qv1";
    Program demo{"demo", KESTRUM_BIN, p.roms};
    Outcome d = run(demo, t.path, "--screenshot " + shot + t.path + "/demo.png");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(slurp(t.path + "/demo.png"), want) << "the demo program shows another result";
    if (KESTRUM_HAS_ROUTINES) {
        EXPECT_EQ(d.err.find(foreign(prom) + foreign(bios) +
                             "[kestrum] tarnwick: 0 recompiled entry points, interpreter only\n"),
                  0u)
            << d.err;
    } else {
        EXPECT_EQ(d.err.find("warning:"), std::string::npos) << d.err;
    }

    Program swapped{other.level, other.bin, p.roms};
    Outcome s = run(swapped, t.path, "--screenshot " + shot + t.path + "/swapped.png");
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(slurp(t.path + "/swapped.png"), want) << "the other program shows another result";
    EXPECT_EQ(s.err.find(foreign(prom)), 0u) << s.err;
    EXPECT_EQ(count_of(s.err, "warning:"), 1u) << s.err;
    // The system ROM's routines still run.
    EXPECT_EQ(s.err.find(", interpreter only"), std::string::npos) << s.err;
    EXPECT_EQ(s.err.find("native blocks 0,"), std::string::npos) << s.err;

    // On its own set a program warns of nothing.
    Outcome own = run(p, t.path, "");
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.err.find("warning:"), std::string::npos) << own.err;
}

INSTANTIATE_TEST_SUITE_P(Levels, CompiledProgram, testing::ValuesIn(k_programs),
                         [](const testing::TestParamInfo<Program> &i) {
                             return std::string(i.param.level);
                         });

} // namespace
