// Replays every register-write script of the reference renderings (data/,
// beside this file) through the ym2610_* adapter and has compare.py judge the
// renderings against the reference audio and status logs: every script must
// reach PASS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "replay.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

bool is_script(const fs::path &p)
{
    if (p.extension() != ".txt")
        return false;
    std::ifstream in(p);
    std::string word;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("frames ", 0) == 0)
            return true;
    return false;
}

TEST(Ym2610Reference, ScriptsMatchTheReferenceRenderings)
{
    const fs::path data = fs::path(KESTRUM_FM_DATA);
    ASSERT_TRUE(fs::exists(data / "compare.py")) << data;
    TempDir tmp("kestrum_fm");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path out = tmp.path;

    int rendered = 0;
    for (const auto &e : fs::directory_iterator(data / "scripts")) {
        if (!is_script(e.path()))
            continue;
        EXPECT_EQ(fm_replay_script(e.path().string(), out.string()), "") << e.path();
        rendered++;
    }
    EXPECT_GE(rendered, 5);

    std::string cmd = std::string(KESTRUM_PYTHON) + " " + (data / "compare.py").string() + " " +
                      (data / "ref").string() + " " + out.string() + " > " + (out / "verdict.txt").string() +
                      " 2>&1";
    int rc = std::system(cmd.c_str());
    std::string text = slurp(out / "verdict.txt");
    EXPECT_EQ(rc, 0) << text;
    EXPECT_NE(text.find("OVERALL PASS"), std::string::npos) << text;
}

} // namespace
