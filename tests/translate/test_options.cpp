// The translator's command line: a value that is not a whole number in
// range, an empty path or an unknown option is refused with the usage text
// and status 2 before anything is read or written; good values translate;
// and the error exits after loading leave nothing allocated (the sanitizer
// build fails them otherwise).
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>

#include "run_program.h"

namespace {

using namespace run_program;

// The number of entries in dir besides the caught standard error.
int files_in(const std::string &dir)
{
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name != "stderr.txt")
                n++;
        }
        closedir(d);
    }
    return n;
}

std::string translate(const std::string &out, const std::string &args)
{
    return std::string(TRANSLATE_BIN) + " --rom-dir " + DEMO_ROMS + " --out '" + out + "' " + args;
}

TEST(TranslateOptions, BadValuesAreRefusedWithTheUsageText)
{
    const char *bad[] = {
        "--bank 8",      "--bank 9",        "--bank abc",      "--bank -1",
        "--bank ''",     "--bank 1x",       "--bank ' 1'",     "--seed zz",
        "--seed 12g4",   "--seed ''",       "--seed 100000000", "--seed -4",
        "--max-insns 0", "--max-insns many", "--manifest ''",  "--bios ''",
        "--bios-dir ''", "--frobnicate 1",  "--bank",
    };
    for (const char *args : bad) {
        SCOPED_TRACE(args);
        TempDir out;
        Outcome r = run(translate(out.path, args), out.path);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << r.err;
        EXPECT_EQ(files_in(out.path), 0) << "wrote units";
    }
    // An empty output or ROM folder is no folder at all (not the current
    // one, nor the root).
    TempDir dir;
    for (const std::string &cmd :
         {std::string(TRANSLATE_BIN) + " --rom-dir " + DEMO_ROMS + " --out ''",
          std::string(TRANSLATE_BIN) + " --rom-dir '' --out '" + dir.path + "'"}) {
        SCOPED_TRACE(cmd);
        Outcome r = run(cmd, dir.path);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << r.err;
        EXPECT_EQ(files_in(dir.path), 0);
    }
}

TEST(TranslateOptions, GoodValuesTranslate)
{
    for (const char *args : {"--bank 0", "--bank 7", "--bank 0x1", "--seed 0x1000 --seed C00400",
                             "--max-insns 50", "--misses ''"}) {
        SCOPED_TRACE(args);
        TempDir out;
        Outcome r = run(translate(out.path, args), out.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(" bytes of C++ (largest unit "), std::string::npos) << r.err;
    }
}

TEST(TranslateOptions, ErrorsAfterLoadingFreeTheImages)
{
    TempDir out;
    Outcome r = run(translate(out.path, "--misses '" + out.path + "/none.txt'"), out.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: cannot open " + out.path + "/none.txt\n");
    r = run(translate(out.path, "--bios none.bin"), out.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("usage: "), std::string::npos) << r.err;
    // Units that cannot be written: the output path is a file.
    r = run(translate(out.path + "/stderr.txt", ""), out.path);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("error: cannot write "), std::string::npos) << r.err;
}

// --misses takes only a missed-entry list, checked as the runtime checks
// it: a file that is not one (a ROM, notes, a value wider than 32 bits) is
// refused by name with status 1 before anything is written; whole lines,
// comment lines and wide comments are accepted.
TEST(TranslateOptions, MissesMustBeAList)
{
    TempDir lists;
    const struct {
        const char *name;
        std::string text;   // empty: the demo's program ROM
        int status;
    } cases[] = {
        {"rom", "", 1},
        {"notes.txt", "Add the boss\n", 1},
        {"wide.txt", "001000\n123456789AB\n", 1},
        {"list.txt",
         "# from the last run\n001000 # " + std::string(54, 'x') + "cafe12 is the caller\n" +
             std::string(70, '0') + "1234\n",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string list = c.text.empty() ? std::string(DEMO_ROMS) + "/906-p1.bin" : lists / c.name;
        if (!c.text.empty()) {
            ASSERT_TRUE(write_text_file(list, c.text));
        }
        TempDir out;
        Outcome r = run(translate(out.path, "--misses '" + list + "'"), out.path);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0)
            continue;
        EXPECT_EQ(r.err, "error: " + list + " is not a missed-entry list\n");
        EXPECT_EQ(files_in(out.path), 0) << "wrote units";
    }
}

// Window entries of the list met under another bank than the one translated
// are left out, and the translator says how many, for which bank, and the
// setting that translates that bank; each entry counts once. A list without
// such entries gets no such lines.
TEST(TranslateOptions, ListEntriesOfOtherBanksAreCountedByBank)
{
    TempDir lists;
    const std::string list = lists / "misses.txt";
    ASSERT_TRUE(write_text_file(list, "000122\nC00402\n10200000\n20200ABC\n20200abc\n"
                                      "20200AC0\n20201000\n30200000\n15200000\n"));
    const std::string fixed = lists / "fixed.txt";
    ASSERT_TRUE(write_text_file(fixed, "000122\nC00402\n"));
    const struct {
        std::string args, report;
    } cases[] = {
        {"--misses '" + list + "'",
         "[translate] miss list: 5 entries left out, met in the banked window under another bank "
         "than bank 0, the one translated:\n"
         "  bank 1: 3 entries; translate that bank with -DKESTRUM_BANK=1 (translate --bank 1)\n"
         "  bank 2: 1 entries; translate that bank with -DKESTRUM_BANK=2 (translate --bank 2)\n"
         "  1 entries under no bank of this program ROM\n"},
        {"--bank 1 --misses '" + list + "'",
         "[translate] miss list: 3 entries left out, met in the banked window under another bank "
         "than bank 1, the one translated:\n"
         "  bank 0: 1 entries; translate that bank with -DKESTRUM_BANK=0 (translate --bank 0)\n"
         "  bank 2: 1 entries; translate that bank with -DKESTRUM_BANK=2 (translate --bank 2)\n"
         "  1 entries under no bank of this program ROM\n"},
        {"--misses '" + fixed + "'", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        TempDir out;
        Outcome r = run(translate(out.path, c.args), out.path);
        EXPECT_EQ(r.status, 0) << r.err;
        // The report ends the translator's output.
        size_t at = r.err.find("[translate] miss list: ");
        EXPECT_EQ(at == std::string::npos ? "" : r.err.substr(at), c.report) << r.err;
    }
}

} // namespace
