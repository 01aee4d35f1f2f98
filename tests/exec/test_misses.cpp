// Missed entry points, the missed-entry list file, the interpreter profile
// and the run report.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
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
    note_miss(0x000400);
    std::string msg;
    ASSERT_EQ(dump(&msg), 0) << msg;
    EXPECT_EQ(slurp(path), "000100\n000400\n001000\n001234\n1FFFFFF0\nFFFFFFFE\n");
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
        {"# a note\n  # another\n000400\n", "# a note\n  # another\n000400\n"},   // holds it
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
    EXPECT_EQ(msg, "[exec] waiting for the lock on " + path +
                       ", held by another run (at most 20 s)\n"
                       "[exec] 1 new entry points; " + path + " now lists 3\n");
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
    EXPECT_EQ(msg, "[exec] waiting for the lock on " + path +
                       ", held by another run (at most 1 s)\n"
                       "error: cannot lock " + path + "\n");
    EXPECT_EQ(slurp(path), "000100\n");
}

// A list that already holds every miss of the run (or a run without
// misses) is left as it was: not rewritten, so its comments, spelling and
// order stay and its modification time too, and not locked, so another
// run's lock held all along costs nothing. One new entry rewrites it from
// its values.
TEST_F(MissTest, ListThatHoldsEveryMissIsLeftAsItWas)
{
    const std::string text = "# found on the boss stage\n0x200abc # boss loop\n\n  000400\r\n"
                             "0x1000#start\n000400\n";
    const struct {
        std::vector<uint32_t> misses;
        bool kept;
    } cases[] = {
        {{}, true},
        {{0x001000, 0x000400}, true},
        {{0x200ABC, 0x001000, 0x000400}, true},
        {{0x001000, 0x000402}, false},
    };
    for (const auto &c : cases) {
        init();
        for (uint32_t m : c.misses)
            note_miss(m);
        write_file(text);
        struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimes(path.c_str(), past), 0);
        int fd = open(path.c_str(), O_RDONLY);   // another run's lock
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        const int wait = misses_set_lock_wait(c.kept ? 20000 : 50);
        std::string msg;
        int rc = dump(&msg);
        misses_set_lock_wait(wait);
        if (c.kept) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(msg, "[exec] " + std::to_string(c.misses.size()) + " new entry points; " +
                               path + " now lists 3\n");
            EXPECT_EQ(slurp(path), text);
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, 1000000000);
        } else {
            EXPECT_EQ(rc, -1);   // a merge it is: it waits for the lock
            EXPECT_EQ(msg, "[exec] waiting for the lock on " + path +
                               ", held by another run (at most 1 s)\n"
                               "error: cannot lock " + path + "\n");
            flock(fd, LOCK_UN);
            EXPECT_EQ(dump(&msg), 0) << msg;
            EXPECT_EQ(slurp(path), "000400\n000402\n001000\n200ABC\n");
            EXPECT_EQ(msg, "[exec] 2 new entry points; " + path + " now lists 4\n");
        }
        close(fd);
    }
}

// The check at start-up refuses whatever the merge at exit could not read
// and replace, naming the path, and makes or changes nothing: a file that
// is not a list, a directory, a FIFO or a device, a missing folder, a loop
// of links. A missing list in a folder it may write is fine.
TEST_F(MissTest, StartUpCheckRefusesWhatTheMergeCouldNotReplace)
{
    TempDir dir("exec_check");
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(write_text_file(dir / "list.txt", "000400\n# note\n"));
    ASSERT_TRUE(write_text_file(dir / "empty.txt", ""));
    ASSERT_TRUE(write_text_file(dir / "notes.txt", "Add the boss\n"));
    ASSERT_TRUE(write_text_file(dir / "wide.txt", "100000000\n"));
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "f.fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop2", (dir / "loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (dir / "loop2").c_str()), 0);
    ASSERT_EQ(symlink("list.txt", (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(symlink("nodir/m.txt", (dir / "dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink("adir", (dir / "dirlink").c_str()), 0);
    const std::vector<std::string> before = folder_names(dir.path);
    const struct {
        std::string path;   // in the folder unless absolute
        const char *error;  // nullptr: accepted
    } cases[] = {
        {"list.txt", nullptr},
        {"empty.txt", nullptr},
        {"new.txt", nullptr},
        {"link.txt", nullptr},
        {"notes.txt", "error: %s is not a missed-entry list\n"},
        {"wide.txt", "error: %s is not a missed-entry list\n"},
        {"nodir/m.txt", "error: cannot write %s\n"},
        {"list.txt/m.txt", "error: cannot write %s\n"},
        {"adir", "error: cannot write %s\n"},
        {"dirlink", "error: cannot write %s\n"},
        {"f.fifo", "error: cannot write %s\n"},
        {"loop1", "error: cannot write %s\n"},
        {"dangling.txt", "error: cannot write %s\n"},
        {"/dev/null", "error: cannot write %s\n"},   // only looked at
    };
    for (const auto &c : cases) {
        const std::string p = c.path[0] == '/' ? c.path : dir / c.path;
        testing::internal::CaptureStderr();
        EXPECT_EQ(misses_check_list(p.c_str()), c.error ? -1 : 0) << c.path;
        std::string msg = testing::internal::GetCapturedStderr();
        char want[512] = "";
        if (c.error)
            snprintf(want, sizeof want, c.error, p.c_str());
        EXPECT_EQ(msg, want) << c.path;
        EXPECT_EQ(folder_names(dir.path), before) << c.path;
    }
    EXPECT_EQ(slurp(dir / "list.txt"), "000400\n# note\n");
    EXPECT_EQ(slurp(dir / "notes.txt"), "Add the boss\n");
}

// A folder it may not write, or a list it may not read: root may do both,
// so these hold only for other users.
TEST_F(MissTest, StartUpCheckRefusesAFolderOrListWithoutPermission)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, who may write any folder and read any file";
    TempDir dir("exec_check_perm");
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0555), 0);
    ASSERT_TRUE(write_text_file(dir / "secret.txt", "000400\n"));
    ASSERT_EQ(chmod((dir / "secret.txt").c_str(), 0), 0);
    const struct {
        const char *name, *error;
    } cases[] = {
        {"ro/m.txt", "error: cannot write %s\n"},
        {"secret.txt", "error: cannot read %s\n"},
    };
    for (const auto &c : cases) {
        const std::string p = dir / c.name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(misses_check_list(p.c_str()), -1) << c.name;
        char want[512];
        snprintf(want, sizeof want, c.error, p.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
    }
    EXPECT_TRUE(folder_names(dir / "ro").empty());
    chmod((dir / "ro").c_str(), 0755);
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
