// Missed entry points, the missed-entry list file, the interpreter profile
// and the run report.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "core/entry_list.h"
#include "host/files.h"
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

// A line is its leading number, however long the line: the rest of it is
// never an entry, also past any length a reader might take in one piece (a
// comment here crosses the 64 KB the file is read in). Values of up to 32
// bits are written back unchanged, with more than six digits.
TEST_F(MissTest, WholeLinesAndWideValues)
{
    write_file("  1FFFFFF0\t# trailing words\n100" + std::string(59, ' ') + "#C00402 too\n\n" +
               "001000 # " + std::string(54, 'x') + "cafe12 is the caller\n" +
               std::string(70, '0') + "1234\n" +
               "FFFFFFFE # " + std::string(100000, 'y') + " 00ABCD\n" +
               "# 002000 only a note\n");
    std::string msg;
    ASSERT_EQ(dump(&msg), 0) << msg;
    EXPECT_EQ(slurp(path), "000100\n001000\n001234\n1FFFFFF0\nFFFFFFFE\n");
}

// The line parser that the runtime's merge and the translator share: the
// number a line begins with, after blanks and an optional 0x, when it fits
// 32 bits.
TEST(EntryListParse, NumberAtTheStartOfALine)
{
    struct row {
        std::string line;
        int found;
        uint32_t value;
    } rows[] = {
        {"00ABCD\n", 1, 0x00ABCD},
        {"  \t0xC00402 # note\n", 1, 0xC00402},
        {"1FFFFFF0\n", 1, 0x1FFFFFF0},
        {"FFFFFFFF\n", 1, 0xFFFFFFFF},
        {"000000001234\n", 1, 0x1234},
        {"0x00000000FFFFFFFF\n", 1, 0xFFFFFFFF},
        {std::string(70, '0') + "1234", 1, 0x1234},
        {"001000 # " + std::string(54, 'x') + "cafe12 is the caller\n", 1, 0x001000},
        {"123456789AB\n", 0, 0},
        {"100000000\n", 0, 0},
        {"# 123456\n", 0, 0},
        {"not hex\n", 0, 0},
        {"\n123456", 0, 0},
        {"", 0, 0},
    };
    for (const row &r : rows) {
        uint32_t value = 0;
        EXPECT_EQ(entry_list_parse(r.line.c_str(), &value), r.found) << r.line;
        EXPECT_EQ(value, r.value) << r.line;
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
        "000400\n-\n",
        "123456789AB\n",
        "000400\n100000000 # one bit too many\n",
        "0x" + std::string(8, 'F') + "0\n",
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
        {"# a note\n  # another\n000400\n", "000400\n"},
        {"000000001234\nFFFFFFFF\n", "000400\n001234\nFFFFFFFF\n"},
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

// Whether process pid has the file st describes open.
static bool has_open(pid_t pid, const struct stat &st)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    bool found = false;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            struct stat o;
            if (stat((dir + "/" + e->d_name).c_str(), &o) == 0 && o.st_dev == st.st_dev &&
                o.st_ino == st.st_ino)
                found = true;
        }
        closedir(d);
    }
    return found;
}

// Another run holds the list's lock while this run comes to merge, and
// replaces the list with its own merge before letting go: this run waits,
// then reads the list the path names now, so both runs' entries are kept.
TEST_F(MissTest, MergesTakeTurnsAndKeepEveryEntry)
{
    write_file("000100\n");
    note_miss(0x000400);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t self = getpid();
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The other run: takes the lock, waits until this run has the list
        // open (it is then waiting for the lock), writes its merge.
        int fd = open(path.c_str(), O_RDONLY);
        struct stat st;
        bool ok = fd >= 0 && flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0;
        ok = write(ready[1], "x", 1) == 1 && ok;
        for (int i = 0; ok && i < 20000 && !has_open(self, st); i++)
            usleep(1000);
        const std::string merged = "000100\n000200\n";
        ok = ok && pv_file_replace(path.c_str(), merged.data(), merged.size()) == 0;
        _exit(ok ? 0 : 1);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    std::string msg;
    EXPECT_EQ(dump(&msg), 0) << msg;
    int status = -1;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(path), "000100\n000200\n000400\n");
    EXPECT_EQ(msg, "[exec] 1 new entry points; " + path + " now lists 3\n");
}

// A lock held past the wait: the merge gives up, says so and leaves the
// list as it was.
TEST_F(MissTest, ListLockedTooLongIsLeftAlone)
{
    write_file("000100\n");
    note_miss(0x000400);
    int fd = open(path.c_str(), O_RDONLY);   // a lock of its own, as another run's
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const int wait = misses_set_lock_wait(50);
    std::string msg;
    EXPECT_EQ(dump(&msg), -1);
    misses_set_lock_wait(wait);
    close(fd);
    EXPECT_EQ(msg, "error: cannot lock " + path + "\n");
    EXPECT_EQ(slurp(path), "000100\n");
}

// The check at start-up refuses only a file that is there and is not a list;
// what the merge at exit cannot read or write is left for it to report.
TEST_F(MissTest, StartUpCheckRefusesOnlyOtherFiles)
{
    const struct {
        const char *text;   // nullptr: no file
        int result;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"000400\n# note\n", 0},
        {"Add the boss\n", -1},
        {"100000000\n", -1},
    };
    for (const auto &c : cases) {
        remove(path.c_str());
        if (c.text)
            write_file(c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(misses_check_list(path.c_str()), c.result) << (c.text ? c.text : "none");
        std::string msg = testing::internal::GetCapturedStderr();
        EXPECT_EQ(msg, c.result ? "error: " + path + " is not a missed-entry list\n" : "");
        EXPECT_EQ(slurp(path), c.text ? c.text : "");
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.text != nullptr);
    }
    std::string d = testing::TempDir() + "exec_dir_checked";
    mkdir(d.c_str(), 0755);
    EXPECT_EQ(misses_check_list(d.c_str()), 0);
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
