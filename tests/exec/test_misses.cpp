// Missed entry points, the missed-entry list file, the interpreter profile
// and the run report.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include "core/entry_list.h"
#include "harness.h"
#include "test_files.h"

class MissTest : public ExecTest {
protected:
    std::string path;

    void SetUp() override
    {
        ExecTest::SetUp();
        init();
        path = testing::TempDir() + "exec_misses_" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        remove(path.c_str());
        unsetenv("PV_PROFILE");
    }

    void TearDown() override
    {
        remove(path.c_str());
        unsetenv("PV_PROFILE");
    }

    void write_file(const std::string &text)
    {
        std::ofstream(path) << text;
    }

    int dump(std::string *msg)
    {
        testing::internal::CaptureStderr();
        int r = exec_dump_misses(path.c_str());
        *msg = testing::internal::GetCapturedStderr();
        return r;
    }

    // Interprets n instructions (4 cycles each) from pc.
    void interpret(uint32_t pc, int n)
    {
        start_at(pc);
        exec_run(pv_cycles + 4 * n);
    }
};

TEST_F(MissTest, MergesWithExistingListFile)
{
    write_file("12ab\n\n0x400   # a comment\n12AB\n");
    note_miss(0x000400);
    note_miss(0x001000);
    std::string msg;
    ASSERT_EQ(dump(&msg), 0);
    EXPECT_EQ(slurp(path), "000400\n001000\n0012AB\n");
    EXPECT_EQ(msg, "[exec] 2 new entry points; " + path + " now lists 3\n");
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
}

TEST_F(MissTest, NoFileNoMissesWritesEmptyList)
{
    std::string msg;
    ASSERT_EQ(dump(&msg), 0);
    EXPECT_EQ(slurp(path), "");
    EXPECT_EQ(msg, "[exec] 0 new entry points; " + path + " now lists 0\n");
}

TEST_F(MissTest, LenientParsingKeepsWideValues)
{
    // A line longer than 63 characters is taken in pieces, each parsed on
    // its own, even inside a comment; values above 24 bits are written back
    // unchanged.
    write_file("  1FFFFFF0\t# trailing words\n100" + std::string(59, ' ') + "#C00402 too\n\n");
    std::string msg;
    ASSERT_EQ(dump(&msg), 0);
    EXPECT_EQ(slurp(path), "000100\nC00402\n1FFFFFF0\n");
}

// The line parser that the runtime's merge and the translator share: the
// number a piece begins with, after blanks and an optional 0x.
TEST(EntryListParse, NumberAtTheStartOfAPiece)
{
    struct row {
        const char *piece;
        int found;
        uint32_t value;
    } rows[] = {
        {"00ABCD\n", 1, 0x00ABCD},
        {"  \t0xC00402 # note\n", 1, 0xC00402},
        {"1FFFFFF0\n", 1, 0x1FFFFFF0},
        {"# 123456\n", 0, 0},
        {"not hex\n", 0, 0},
        {"\n", 0, 0},
        {"", 0, 0},
    };
    for (const row &r : rows) {
        uint32_t value = 0;
        EXPECT_EQ(entry_list_parse(r.piece, &value), r.found) << r.piece;
        EXPECT_EQ(value, r.value) << r.piece;
    }
}

// Only a missed-entry list is replaced: any other file (a ROM image, a WAV,
// notes) is refused by name and left as it was.
TEST_F(MissTest, OnlyAListIsReplaced)
{
    note_miss(0x000400);
    const std::string refused[] = {
        "Add the boss\n",
        "12ab\njunk\n0x400\n",
        std::string("RIFF\x24\0\0\0WAVEfmt ", 16),
        std::string("\x4e\x75\0\0", 4) + std::string(8192, '\xff'),
        "000400\n0x\n",
        "000400\n0x",
        "000400 # ring \x07\n",
        "# a note\n000400\n",
        "000400\n-\n",
    };
    for (const std::string &text : refused) {
        write_file(text);
        std::string msg;
        EXPECT_EQ(dump(&msg), -1) << text;
        EXPECT_EQ(msg, "error: " + path + " is not a missed-entry list\n") << text;
        EXPECT_EQ(slurp(path), text);
    }
    const struct {
        const char *text, *after;
    } accepted[] = {
        {"", "000400\n"},
        {"\n \t\n", "000400\n"},
        {"  0x1a  # first\r\n0X2C\r\n", "00001A\n00002C\n000400\n"},
        {"abcdef", "000400\nABCDEF\n"},
        {"0\n00\t#\n", "000000\n000400\n"},
    };
    for (const auto &c : accepted) {
        write_file(c.text);
        std::string msg;
        EXPECT_EQ(dump(&msg), 0) << c.text << msg;
        EXPECT_EQ(slurp(path), c.after) << c.text;
    }
}

TEST_F(MissTest, UnwritablePathFailsAndKeepsNothingBehind)
{
    note_miss(0x000400);
    std::string dir = testing::TempDir() + "exec_no_such_dir/list.txt";
    testing::internal::CaptureStderr();
    EXPECT_EQ(exec_dump_misses(dir.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot write " + dir + "\n");

    // A directory in place of the file: the write goes to the temporary,
    // the rename fails, the temporary is removed.
    std::string d = testing::TempDir() + "exec_dir_as_list";
    mkdir(d.c_str(), 0755);
    testing::internal::CaptureStderr();
    EXPECT_EQ(exec_dump_misses(d.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot write " + d + "\n");
    EXPECT_NE(access((d + ".tmp").c_str(), F_OK), 0);
    rmdir(d.c_str());
}

TEST_F(MissTest, RecordingRules)
{
    note_miss(0x001001);   // odd: recorded as the even address below
    note_miss(0x001000);   // already seen
    note_miss(0xC20400);   // mirror first: recorded under its own address
    note_miss(0xC00400);   // same slot
    note_miss(0x100000);   // work RAM: never
    note_miss(0x3C0000);   // devices: never
    note_miss(0xFF2FFFFE); // high bits dropped: the banked window
    std::string msg;
    ASSERT_EQ(dump(&msg), 0);
    EXPECT_EQ(slurp(path), "001000\n2FFFFE\nC20400\n");
    EXPECT_EQ(msg, "[exec] 3 new entry points; " + path + " now lists 3\n");
}

// A window miss carries the window tag of the bank it was met in, so the
// translator reads the code from that bank; each bank's misses are recorded
// on their own. The vector area is left to the interpreter and never listed.
TEST_F(MissTest, WindowMissesNameTheirBank)
{
    note_miss(0x000040);
    note_miss(0x00007E);
    note_miss(0x000080);
    const std::pair<uint32_t, uint32_t> misses[] = {
        {0x200000, 0x200010}, {0x200000, 0x200010}, {0x300000, 0x200010},
        {0x200000, 0x200010}, {0x000000, 0x200010}, {0x300000, 0x2FFFFE},
    };
    for (const auto &m : misses) {
        fake_window_offset = m.first;
        note_miss(m.second);
    }
    std::string msg;
    ASSERT_EQ(dump(&msg), 0);
    EXPECT_EQ(slurp(path), "000080\n200010\n20200010\n30200010\n302FFFFE\n");
    EXPECT_EQ(msg, "[exec] 5 new entry points; " + path + " now lists 5\n");
}

TEST_F(MissTest, At65536MissesFurtherOnesAreDropped)
{
    for (uint32_t i = 0; i <= 65536; i++)
        note_miss(0x80 + 2 * i);
    EXPECT_NE(report().find(", 65536 uncovered entry points\n"), std::string::npos);
    std::string msg;
    ASSERT_EQ(dump(&msg), 0);
    EXPECT_EQ(msg, "[exec] 65536 new entry points; " + path + " now lists 65536\n");
    std::string list = slurp(path);
    EXPECT_EQ(list.size(), 65536u * 7);
    EXPECT_EQ(list.substr(list.size() - 7), "02007E\n");
}

TEST_F(MissTest, ReportLineAlwaysLast)
{
    exec_set_verify(1);
    interpret(0x003000, 3);
    EXPECT_EQ(report(), "[verify] 0 blocks checked, 0 mismatches\n"
                        "[exec] native blocks 0, interpreted instructions 3, 1 uncovered entry points\n");
}

// Finds a second work-RAM address whose profile hash equals that of `e`.
static uint32_t colliding(uint32_t e)
{
    uint32_t h = (e * 0x9E3779B1u) & 0xFFF;
    for (uint32_t f = e + 2;; f += 2)
        if (((f * 0x9E3779B1u) & 0xFFF) == h)
            return f;
}

TEST_F(MissTest, ProfileOnlyWithEnvironmentVariable)
{
    interpret(0x100000, 3);
    EXPECT_EQ(report().find("[profile]"), std::string::npos);

    setenv("PV_PROFILE", "", 1);
    init();  // an empty profile prints nothing either
    EXPECT_EQ(report().find("[profile]"), std::string::npos);
}

TEST_F(MissTest, ProfileWithCollidingHashes)
{
    const uint32_t e1 = 0x100000;
    const uint32_t e2 = colliding(e1);
    ASSERT_NE((e1 * 0x9E3779B1u) & 0xFFF, 0xFFFu);  // e2 lands in the next slot
    setenv("PV_PROFILE", "1", 1);
    fake_poke16(e2, 0x4E75);
    char l1[128], l2[128];

    interpret(e1, 3);
    interpret(e2, 4);
    interpret(e1, 2);
    snprintf(l1, sizeof l1, "[profile]          5 interpreted from $%06X  dc.w $0000\n", e1);
    snprintf(l2, sizeof l2, "[profile]          4 interpreted from $%06X  dc.w $4E75\n", e2);
    std::string r = report();
    EXPECT_EQ(r.substr(0, r.find("[exec]")), std::string(l1) + l2);
    EXPECT_EQ(report().find("[profile]"), std::string::npos);  // the report consumed it

    // Equal counts come in slot order: e1 holds the earlier slot.
    init();
    interpret(e1, 4);
    interpret(e2, 4);
    snprintf(l1, sizeof l1, "[profile]          4 interpreted from $%06X  dc.w $0000\n", e1);
    r = report();
    EXPECT_EQ(r.substr(0, r.find("[exec]")), std::string(l1) + l2);
}

TEST_F(MissTest, ProfileShowsAtMostTwentyEntries)
{
    setenv("PV_PROFILE", "1", 1);
    for (uint32_t i = 0; i < 25; i++)
        interpret(0x100000 + 0x100 * i, 1 + (int)i);
    std::string r = report();
    size_t lines = 0;
    for (size_t p = r.find("[profile]"); p != std::string::npos; p = r.find("[profile]", p + 1))
        lines++;
    EXPECT_EQ(lines, 20u);
    EXPECT_EQ(r.find("[profile]         25 interpreted from $101800"), 0u);
}
