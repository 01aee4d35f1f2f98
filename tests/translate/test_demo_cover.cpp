// The translator on the demo ROM set of this build: translated from the ROMs
// alone, the scripted sessions never leave the translated code; a session
// run with verification finds no block that disagrees with the interpreter;
// and translating again with the entry points a session had to interpret
// lists every one of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "run_program.h"

namespace {

using namespace run_program;

const std::string k_kestrum = std::string("ASAN_OPTIONS=detect_leaks=0 ") + KESTRUM_BIN +
                              " --rom-path " + DEMO_ROMS + " --headless --input " + DEMO_INPUT;

TEST(DemoTranslation, ScriptedSessionsRunOnlyTranslatedCode)
{
    for (const char *script : {DEMO_INPUT, DEMO_KO_INPUT}) {
        SCOPED_TRACE(script);
        TempDir t;
        Outcome r = run(std::string("ASAN_OPTIONS=detect_leaks=0 ") + KESTRUM_BIN + " --rom-path " +
                            DEMO_ROMS + " --headless --mute --frames 1500 --input " + script,
                        t.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(", interpreted instructions 0, 0 uncovered entry points\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
    }
}

// A program ROM with 300 bytes changed (at its end, away from the code) is
// not the one translated: its routines are left out after one warning, and
// its code runs in the interpreter; the system ROM's routines still run.
TEST(DemoTranslation, ChangedProgramRomRunsInTheInterpreter)
{
    TempDir t;
    ASSERT_EQ(std::system(("cp -r '" + std::string(DEMO_ROMS) + "' '" + t.path + "/roms'").c_str()),
              0);
    const std::string prom = t.path + "/roms/906-p1.bin";
    std::string bytes = slurp(prom);
    ASSERT_GT(bytes.size(), 300u);
    for (size_t i = bytes.size() - 300; i < bytes.size(); i++)
        bytes[i] = (char)(bytes[i] ^ 0x5A);
    FILE *f = fopen(prom.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);

    Outcome r = run(std::string("ASAN_OPTIONS=detect_leaks=0 ") + KESTRUM_BIN + " --rom-path " +
                        t.path + "/roms --headless --mute --frames 120",
                    t.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning: " + prom +
                         " is not the ROM translated into this build; its code runs in the "
                         "interpreter\n[kestrum] tarnwick: "),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find("warning:", 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(", interpreter only"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(", interpreted instructions 0,"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("native blocks 0,"), std::string::npos) << r.err;
}

TEST(DemoTranslation, VerifiedSessionHasNoMismatch)
{
    TempDir t;
    Outcome r = run(k_kestrum + " --frames 600 --verify", t.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(" blocks checked, 0 mismatches\n"), std::string::npos) << r.err;
}

TEST(DemoTranslation, MissedEntriesAreTranslatedNextTime)
{
    TempDir t;
    std::string misses = t.path + "/misses.txt";
    Outcome r = run(k_kestrum + " --frames 600 --dump-misses " + misses, t.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<unsigned> missed;
    std::ifstream in(misses);
    std::string line;
    while (std::getline(in, line))
        missed.insert((unsigned)strtoul(line.c_str(), nullptr, 16));

    std::string out = t.path + "/gen";
    std::system(("mkdir -p '" + out + "'").c_str());
    Outcome tr = run(std::string(TRANSLATE_BIN) + " --rom-dir " + DEMO_ROMS + " --out " + out +
                     TRANSLATE_ARGS + " --misses " + misses,
                 t.path);
    ASSERT_EQ(tr.status, 0) << tr.err;
    // What each source of entries contributed, the miss list last.
    EXPECT_NE(tr.err.find("[translate] entry points by source: seeds "), std::string::npos)
        << tr.err;
    EXPECT_NE(tr.err.find(", miss list "), std::string::npos) << tr.err;
    std::string table = slurp(out + "/recomp_table.cpp");
    std::set<unsigned> listed;
    std::istringstream ts(table);
    while (std::getline(ts, line)) {
        size_t p = line.find("{0x");
        if (p != std::string::npos)
            listed.insert((unsigned)strtoul(line.c_str() + p + 1, nullptr, 16));
    }
    for (unsigned a : missed)
        EXPECT_TRUE(listed.count(a)) << std::hex << "0x" << a << " still has no routine";
}

} // namespace
