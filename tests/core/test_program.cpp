// The program as a whole: ROM-set failures and a short headless run on the
// synthetic ROM set.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct Fixture {
    TempDir tmp{"kestrum-prog"};
    std::string dir = tmp.path;
    explicit Fixture(const std::string &args = "")
    {
        std::string cmd = std::string(MKFIXTURE_BIN) + " '" + dir + "' " + args;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // Runs the program in the fixture directory, so "roms" is relative to it.
    CommandRun run(const std::string &args) const
    {
        // Ended after a minute, so that a run blocked on a file fails.
        std::string cmd = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                          "timeout -s KILL 60 " + std::string(KESTRUM_BIN) + " " + args;
        return run_captured(cmd, dir + "/.stderr");
    }
};

const char k_missing[] = "error: missing ROM files; see docs/running.md for the expected set\n";

TEST(Program, NoRomsListsEveryMissingFileInLoadOrder)
{
    Fixture fx("--skip x");
    std::system(("mkdir -p '" + fx.dir + "/empty'").c_str());
    CommandRun r = fx.run("--rom-path empty");
    EXPECT_EQ(r.status, 1);
    const char *names[] = {"906-p1.bin", "qv-b7.qv1", "glyf.glyf", "tz4.tz4", "777-wr.wr",
                           "906-c1d.bin", "906-c2d.bin", "906-s1.bin", "906-m1.bin"};
    std::string want;
    for (const char *n : names)
        want += std::string("error: cannot open empty/") + n + "\n";
    want += k_missing;
    EXPECT_EQ(r.err, want);
}

TEST(Program, HeadlessRunPrintsTheBannerAndEndsWell)
{
    Fixture fx;
    CommandRun r = fx.run("--rom-path . --headless --frames 3 --interp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("[kestrum] tarnwick: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" recompiled entry points, interpreter only\n"), std::string::npos);

    CommandRun zero = fx.run("--rom-path . --headless --frames 0");
    EXPECT_EQ(zero.status, 0) << zero.err;
}

struct FailCase {
    const char *fixture_args;
    std::string want;   // the whole standard error
};

TEST(Program, BrokenRomSets)
{
    const FailCase cases[] = {
        {"--skip 906-c5d.bin",
         "error: cannot open ./906-c5d.bin\n" + std::string(k_missing)},
        {"--size 906-c2d.bin=100",
         "error: 906-c1d.bin and 906-c2d.bin differ in size (65536 and 100 bytes); the two files "
         "of a sprite ROM pair must match\n" + std::string(k_missing)},
        {"--size 906-p1.bin=4194304",
         "error: 906-p1.bin is smaller than the layout expects\n" + std::string(k_missing)},
        {"--size qv-b7.qv1=102400", "error: qv-b7.qv1 is not a 128 KB system ROM\n"},
        // A sample ROM that is not there: its own line only.
        {"--skip 906-v2d.bin", "error: cannot open ./906-v2d.bin\n"},
        {"--skip 906-v1d.bin", "error: cannot open ./906-v1d.bin\n"},
        {"--size glyf.glyf=131071",
         "error: glyf.glyf holds 131071 bytes; at least 131072 expected\n"},
        {"--size tz4.tz4=4096", "error: tz4.tz4 holds 4096 bytes; at least 131072 expected\n"},
        {"--size 777-wr.wr=0", "error: 777-wr.wr holds 0 bytes; at least 65536 expected\n"},
        {"--size 906-m1.bin=0", "error: 906-m1.bin is empty\n"},
    };
    for (const auto &c : cases) {
        Fixture fx(c.fixture_args);
        CommandRun r = fx.run("--rom-path . --headless --frames 1");
        EXPECT_EQ(r.status, 1) << c.fixture_args;
        EXPECT_EQ(r.err, c.want) << c.fixture_args;
    }
}

// A ROM file that is a FIFO or a directory is refused by name, without
// blocking; a sample ROM that is there but cannot be used ends the run at
// once, also with the line that points to the expected set.
TEST(Program, RomFilesOfOtherKinds)
{
    struct kind_case {
        const char *file;
        const char *make;   // the command that puts it in place
        std::string want;
    } cases[] = {
        {"906-v2d.bin", "mkfifo",
         "error: ./906-v2d.bin is not a regular file\n" + std::string(k_missing)},
        {"906-v1d.bin", "mkdir",
         "error: ./906-v1d.bin is not a regular file\n" + std::string(k_missing)},
        {"glyf.glyf", "mkfifo",
         "error: ./glyf.glyf is not a regular file\n" + std::string(k_missing)},
        {"906-p1.bin", "mkdir",
         "error: ./906-p1.bin is not a regular file\n" + std::string(k_missing)},
    };
    for (const kind_case &c : cases) {
        Fixture fx;
        std::string f = fx.dir + "/" + c.file;
        ASSERT_EQ(std::system(("rm '" + f + "' && " + c.make + " '" + f + "'").c_str()), 0);
        CommandRun r = fx.run("--rom-path . --headless --frames 1");
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, c.want) << c.file;
    }
}

// Huge ROM files (sparse, so nothing is really allocated on disk): sizes
// are taken before reading and only the bytes that can be used are read, so
// the run goes on at once; sprite files past the sprite image are refused
// before they are read, naming both files and their size.
TEST(Program, HugeRomFiles)
{
    const off_t huge = (off_t)1 << 40;   // 1 TB: more than memory can hold
    struct huge_case {
        std::vector<const char *> files;   // made 1 TB long
        int status;
        std::string err;
    } cases[] = {
        {{"906-p1.bin"}, 0, ""},
        {{"906-s1.bin"}, 0, ""},
        {{"906-m1.bin"}, 0, ""},
        {{"906-v1d.bin"}, 0, ""},
        {{"906-v2d.bin"}, 0, ""},
        {{"qv-b7.qv1", "glyf.glyf", "tz4.tz4", "777-wr.wr"}, 0, ""},
        {{"906-c1d.bin", "906-c2d.bin"}, 1,
         "error: 906-c1d.bin and 906-c2d.bin hold 1099511627776 bytes each; at most 33554432 "
         "each fit in the sprite image\n" + std::string(k_missing)},
        {{"906-c7d.bin"}, 1,
         "error: 906-c7d.bin and 906-c8d.bin differ in size (1099511627776 and 65536 bytes); the "
         "two files of a sprite ROM pair must match\n" + std::string(k_missing)},
    };
    for (const huge_case &c : cases) {
        Fixture fx;
        for (const char *f : c.files)
            ASSERT_EQ(truncate((fx.dir + "/" + f).c_str(), huge), 0) << f;
        CommandRun r = fx.run("--rom-path . --headless --frames 1 --interp");
        EXPECT_EQ(r.status, c.status) << c.files[0] << r.err;
        if (c.status == 0)
            EXPECT_EQ(r.err.find("error"), std::string::npos) << c.files[0] << r.err;
        else
            EXPECT_EQ(r.err, c.err) << c.files[0];
    }
}

// A sample ROM that reads short (a kernel attribute file: 4096 bytes by its
// size, a few by its contents) is named with what was read, and the line
// that points to the expected set follows.
TEST(Program, ShortSampleRom)
{
    struct stat st;
    const char *attr = "/sys/kernel/uevent_seqnum";
    if (stat(attr, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096)
        GTEST_SKIP() << "no kernel attribute file to read";
    Fixture fx;
    const std::string f = fx.dir + "/906-v2d.bin";
    ASSERT_EQ(std::system(("rm '" + f + "' && ln -s " + attr + " '" + f + "'").c_str()), 0);
    CommandRun r = fx.run("--rom-path . --headless --frames 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: ./906-v2d.bin read short: ", 0), 0u) << r.err;
    const std::string tail = " of 4096 bytes\n" + std::string(k_missing);
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
}

// --dump-misses naming a file that is not a missed-entry list (here a copy
// of the program ROM) is refused before the run: nothing but the refusal
// is said (no banner), no frame runs (its screenshot is not written), and
// the file is left as it was.
TEST(Program, DumpMissesLeavesOtherFilesAlone)
{
    Fixture fx;
    ASSERT_EQ(std::system(("cp '" + fx.dir + "/906-p1.bin' '" + fx.dir + "/copy.bin'").c_str()), 0);
    CommandRun r = fx.run("--rom-path . --headless --frames 1 --interp --dump-misses copy.bin "
                          "--screenshot 0:shot.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: copy.bin is not a missed-entry list\n");
    EXPECT_NE(access((fx.dir + "/shot.png").c_str(), F_OK), 0);
    EXPECT_EQ(std::system(("cmp -s '" + fx.dir + "/906-p1.bin' '" + fx.dir + "/copy.bin'").c_str()),
              0);

}

// A screenshot that cannot be written is reported and the run goes on: the
// later screenshot is written and the WAV holds every frame (as much as a
// run without the failed screenshot writes); the run ends with status 1.
TEST(Program, FailedScreenshotLetsTheRunGoOn)
{
    Fixture fx;
    CommandRun bad = fx.run("--rom-path . --headless --frames 8 --screenshot 1:nodir/x.png "
                            "--screenshot 5:ok.png --wav bad.wav");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("error: cannot write nodir/x.png\n"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("[kestrum] frame 5 -> ok.png\n"), std::string::npos) << bad.err;
    CommandRun good = fx.run("--rom-path . --headless --frames 8 --wav good.wav");
    EXPECT_EQ(good.status, 0) << good.err;
    std::vector<uint8_t> wav = read_bytes(fx.dir + "/bad.wav");
    EXPECT_GT(wav.size(), 44u);
    EXPECT_EQ(wav, read_bytes(fx.dir + "/good.wav"));
    EXPECT_FALSE(read_bytes(fx.dir + "/ok.png").empty());
}

TEST(Program, AcceptedOddSizes)
{
    // Empty S-ROM and V-ROM images and a large system ROM are fine.
    Fixture fx("--size 906-s1.bin=0 --size 906-v1d.bin=0 --size qv-b7.qv1=524288 "
               "--size 906-p1.bin=9000000");
    CommandRun r = fx.run("--rom-path . --headless --frames 1");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Program, SeparateBiosPathAndBiosName)
{
    Fixture fx;
    std::string d = fx.dir;
    std::system(("mkdir -p '" + d + "/sys' && mv '" + d + "/glyf.glyf' '" + d + "/tz4.tz4' '" + d +
                 "/777-wr.wr' '" + d + "/sys/' && mv '" + d + "/qv-b7.qv1' '" + d + "/sys/other.rom'")
                    .c_str());
    CommandRun r = fx.run("--rom-path . --bios-path sys --bios other.rom --headless --frames 1");
    EXPECT_EQ(r.status, 0) << r.err;
    CommandRun bad = fx.run("--rom-path . --headless --frames 1");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("error: cannot open ./qv-b7.qv1\n"), std::string::npos);
}

} // namespace
