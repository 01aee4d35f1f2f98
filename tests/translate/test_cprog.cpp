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

INSTANTIATE_TEST_SUITE_P(Levels, CompiledProgram, testing::ValuesIn(k_programs),
                         [](const testing::TestParamInfo<Program> &i) {
                             return std::string(i.param.level);
                         });

} // namespace
