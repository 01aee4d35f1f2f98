// Files read whole or replaced: the missed-entry list, the translator's
// units and manifest, and the ROM files. Only regular files are read or
// replaced; FIFOs, directories and sockets stand in for device nodes, and
// every call that could block runs in a child process with a time limit.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/exec.h"
#include "core/romload.h"
#include "translate/translate.h"
#include "test_files.h"

namespace {

void put(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// A temporary folder open to the unprivileged child below.
struct OpenDir : TempDir {
    OpenDir() : TempDir("kestrum-files") { chmod(path.c_str(), 0777); }
};

struct ChildResult {
    int status;        // exit status, or 128 + the signal that ended it
    std::string err;   // its standard error
};

// Runs fn in a child process, which is ended after ten seconds so that a
// call blocked on a FIFO fails the test instead of hanging it. With
// unprivileged set, a child running as root first becomes nobody, so that
// file modes apply to it.
ChildResult in_child(const OpenDir &d, const std::function<int()> &fn, bool unprivileged = false)
{
    std::string errfile = d / ".child-err";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        if (!freopen(errfile.c_str(), "w", stderr))
            _exit(99);
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(98);
        int rc = fn();
        fflush(stderr);
        _exit(rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ChildResult r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = slurp(errfile);
    unlink(errfile.c_str());
    return r;
}

void make_socket(const std::string &path)
{
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof a.sun_path);
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(s, (sockaddr *)&a, sizeof a), 0);
    close(s);
}

enum Kind { FIFO, DIRECTORY, SOCKET };

void make_kind(Kind k, const std::string &path)
{
    if (k == FIFO)
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    else if (k == DIRECTORY)
        ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
    else
        make_socket(path);
}

bool still_kind(Kind k, const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return k == FIFO ? S_ISFIFO(st.st_mode) : k == DIRECTORY ? S_ISDIR(st.st_mode)
                                                             : S_ISSOCK(st.st_mode);
}

bool is_link(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---------------------------------------------------------------- missed-entry list

class MissList : public ::testing::Test {
protected:
    void SetUp() override
    {
        exec_init(nullptr, 0, 1);
        note_miss(0x000400);
    }
    // Merges the one miss into the list at path, in a child.
    ChildResult dump(const std::string &path, bool unprivileged = false)
    {
        return in_child(d_, [path] { return exec_dump_misses(path.c_str()) == 0 ? 0 : 1; },
                        unprivileged);
    }
    OpenDir d_;
};

TEST_F(MissList, OtherKindsOfFileAreRefusedAndLeftAlone)
{
    const Kind kinds[] = {FIFO, DIRECTORY, SOCKET};
    for (Kind k : kinds) {
        std::string p = d_ / ("list" + std::to_string(k));
        make_kind(k, p);
        ChildResult r = dump(p);
        EXPECT_EQ(r.status, 1) << k;
        EXPECT_EQ(r.err, "error: cannot write " + p + "\n") << k;
        EXPECT_TRUE(still_kind(k, p)) << k;
    }
}

TEST_F(MissList, SymbolicLinksUpdateTheirTarget)
{
    mkdir((d_ / "sub").c_str(), 0777);
    put(d_ / "sub/list.txt", "000100\n");
    struct link_case {
        const char *link;
        const char *to;       // as stored in the link
        const char *target;   // the file that must hold the list
        const char *before;   // its text before, or null when missing
    } cases[] = {
        {"abs", nullptr, "sub/list.txt", "000100\n"},
        {"rel", "sub/list.txt", "sub/list.txt", "000100\n"},
        {"chain", "rel", "sub/list.txt", "000100\n"},
        {"dangling", "sub/new.txt", "sub/new.txt", nullptr},
    };
    for (const link_case &c : cases) {
        if (c.before)
            put(d_ / c.target, c.before);
        std::string to = c.to ? c.to : d_ / c.target;
        ASSERT_EQ(symlink(to.c_str(), (d_ / c.link).c_str()), 0);
        ChildResult r = dump(d_ / c.link);
        EXPECT_EQ(r.status, 0) << c.link << r.err;
        EXPECT_TRUE(is_link(d_ / c.link)) << c.link;
        EXPECT_EQ(slurp(d_ / c.target), c.before ? "000100\n000400\n" : "000400\n") << c.link;
    }
    // No temporary file is left beside the target.
    EXPECT_EQ(std::system(("test $(ls '" + d_.path + "/sub' | wc -l) -eq 2").c_str()), 0);
}

TEST_F(MissList, UnreadableListIsKeptAndFailsTheRun)
{
    std::string p = d_ / "list.txt";
    put(p, "000100\n");
    chmod(p.c_str(), 0200);
    ChildResult r = dump(p, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: cannot read " + p + "\n");
    chmod(p.c_str(), 0644);
    EXPECT_EQ(slurp(p), "000100\n");
}

// Without a temporary file beside it (a read-only folder) the list is not
// rewritten in place, where a full disk would leave it cut: it is refused
// and left whole.
TEST_F(MissList, NotRewrittenWhereNoTemporaryFileCanBeMade)
{
    std::string dir = d_ / "locked";
    mkdir(dir.c_str(), 0777);
    std::string p = dir + "/list.txt";
    put(p, "000100\n");
    chmod(p.c_str(), 0666);
    chmod(dir.c_str(), 0555);
    ChildResult r = dump(p, true);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: cannot write " + p + "\n");
    EXPECT_EQ(slurp(p), "000100\n");
}

// A list that cannot be written whole (a file-size limit stands in for a
// full disk) stays as it was, and no temporary file is left beside it; a
// list that was not there is not left behind as an empty file.
TEST_F(MissList, FullDiskLeavesTheListWhole)
{
    std::string p = d_ / "list.txt";
    std::string text;
    for (int i = 0; i < 4096; i++) {
        char line[16];
        snprintf(line, sizeof line, "%06X\n", 0x100000 + 2 * i);
        text += line;
    }
    for (bool before : {true, false}) {
        if (before)
            put(p, text);
        ChildResult r = in_child(d_, [p, before] {
            // Without a list before, the misses alone are more than fits.
            for (uint32_t i = 0; !before && i < 4096; i++)
                note_miss(0x1000 + 2 * i);
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{20480, 20480};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                return 97;
            return exec_dump_misses(p.c_str()) == 0 ? 0 : 1;
        });
        EXPECT_EQ(r.status, 1) << before;
        EXPECT_EQ(r.err, "error: cannot write " + p + "\n") << before;
        EXPECT_EQ(slurp(p), before ? text : "") << before;
        EXPECT_EQ(std::system(("test $(ls '" + d_.path + "' | wc -l) -eq " +
                               std::to_string(before ? 1 : 0)).c_str()), 0) << before;
        unlink(p.c_str());
    }
}

// A name too long to take the temporary file's suffix is still replaced
// through a temporary file, with a shortened name.
TEST_F(MissList, LongNamesAreReplacedWhole)
{
    for (size_t len : {249u, 255u}) {
        std::string p = d_ / std::string(len, 'n');
        put(p, "000100\n");
        ChildResult r = dump(p);
        EXPECT_EQ(r.status, 0) << len << r.err;
        EXPECT_EQ(slurp(p), "000100\n000400\n") << len;
        unlink(p.c_str());
    }
    EXPECT_EQ(std::system(("test $(ls '" + d_.path + "' | wc -l) -eq 0").c_str()), 0);
}

// ---------------------------------------------------------------- translator output

TEST(TranslatorOutput, OnlyRegularFilesAreComparedAndReplaced)
{
    OpenDir d;
    tr_program empty;
    // A FIFO or a directory as the manifest: refused, untouched, no hang.
    const Kind kinds[] = {FIFO, DIRECTORY};
    for (Kind k : kinds) {
        std::string m = d / ("manifest" + std::to_string(k));
        make_kind(k, m);
        ChildResult r =
            in_child(d, [&] { return tr_write_units(empty, d.path, m.c_str()) ? 1 : 0; });
        EXPECT_EQ(r.status, 1) << k;
        EXPECT_EQ(r.err, "error: cannot write " + m + "\n") << k;
        EXPECT_TRUE(still_kind(k, m)) << k;
    }

    // A link to the manifest: its target is written, the link stays.
    put(d / "real.txt", "old\n");
    ASSERT_EQ(symlink("real.txt", (d / "link.txt").c_str()), 0);
    ASSERT_EQ(tr_write_units(empty, d.path, (d / "link.txt").c_str()), 0);
    EXPECT_TRUE(is_link(d / "link.txt"));
    EXPECT_EQ(slurp(d / "real.txt").rfind("routines 0\n", 0), 0u);

    // A unit whose text is unchanged is not replaced; a large file in its
    // place is replaced without being read.
    struct stat before, after;
    ASSERT_EQ(stat((d / "recomp_00.cpp").c_str(), &before), 0);
    ASSERT_EQ(truncate((d / "recomp_01.cpp").c_str(), 1ll << 32), 0);
    ASSERT_EQ(tr_write_units(empty, d.path, nullptr), 0);
    ASSERT_EQ(stat((d / "recomp_00.cpp").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(slurp(d / "recomp_01.cpp"), slurp(d / "recomp_00.cpp"));
}

// A unit that must change in a folder where no temporary file can be made
// is refused and left as it was, never rewritten in place.
TEST(TranslatorOutput, UnitsAreNotRewrittenInPlace)
{
    OpenDir d;
    tr_program empty;
    std::string out = d / "out";
    mkdir(out.c_str(), 0777);
    ASSERT_EQ(tr_write_units(empty, out, nullptr), 0);
    std::string unit = out + "/recomp_05.cpp";
    put(unit, "// an older unit\n");
    chmod(unit.c_str(), 0666);
    chmod(out.c_str(), 0555);
    ChildResult r = in_child(d, [&] { return tr_write_units(empty, out, nullptr) ? 1 : 0; },
                             true);
    chmod(out.c_str(), 0777);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: cannot write " + unit + "\n");
    EXPECT_EQ(slurp(unit), "// an older unit\n");
}

// ---------------------------------------------------------------- ROM files

TEST(RomFiles, OtherKindsOfFileAreNamedAndRefused)
{
    OpenDir d;
    const Kind kinds[] = {FIFO, DIRECTORY, SOCKET};
    for (Kind k : kinds) {
        std::string name = "rom" + std::to_string(k);
        make_kind(k, d / name);
        ChildResult r = in_child(d, [&] {
            uint64_t size = 0;
            uint8_t *b = pv_read_file(d.path.c_str(), name.c_str(), &size);
            free(b);
            return b ? 0 : 1;
        });
        EXPECT_EQ(r.status, 1) << k;
        EXPECT_EQ(r.err, "error: " + (d / name) + " is not a regular file\n") << k;
    }

    // A link to a ROM file reads the file.
    put(d / "real.bin", "abc");
    ASSERT_EQ(symlink("real.bin", (d / "link.bin").c_str()), 0);
    uint64_t size = 0;
    uint8_t *b = pv_read_file(d.path.c_str(), "link.bin", &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 3u);
    free(b);
}

} // namespace
