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
    }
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
