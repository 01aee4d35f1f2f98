// Output targets: how a path is written (streamed where it is, or replaced
// through a file beside the one the links lead to), and the mode a
// replacement gets.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/files.h"
#include "host/png.h"
#include "host_test_util.h"

namespace {

const char *kind_name(pv_file_kind k)
{
    switch (k) {
    case PV_FILE_REGULAR: return "regular";
    case PV_FILE_MISSING: return "missing";
    case PV_FILE_OTHER: return "other";
    case PV_FILE_ERROR: return "error";
    }
    return "?";
}

// The kernel decides what is there; only a regular file or nothing is
// followed by the link walk to the name that gets replaced.
TEST(OutputTarget, KindAndTargetOfEachSortOfPath)
{
    TempDir d("host_files");
    ASSERT_TRUE(write_text_file(d / "real", "x"));
    ASSERT_EQ(symlink("real", (d / "link").c_str()), 0);
    ASSERT_EQ(symlink("link", (d / "link2").c_str()), 0);
    ASSERT_EQ(symlink("nothing-yet", (d / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo", (d / "to-fifo").c_str()), 0);
    ASSERT_EQ(mkdir((d / "dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink("b", (d / "a").c_str()), 0);
    ASSERT_EQ(symlink("a", (d / "b").c_str()), 0);
    // A pipe named through /proc, as /dev/stdout names a piped standard
    // output: its link reads "pipe:[N]", which names no file.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string proc_pipe = "/proc/self/fd/" + std::to_string(fds[1]);

    struct target_case {
        std::string path;
        pv_file_kind kind;
        std::string target;   // checked for regular and missing targets
    } cases[] = {
        {d / "real", PV_FILE_REGULAR, d / "real"},
        {d / "link", PV_FILE_REGULAR, d / "real"},
        {d / "link2", PV_FILE_REGULAR, d / "real"},
        {d / "new", PV_FILE_MISSING, d / "new"},
        {d / "dangling", PV_FILE_MISSING, d / "nothing-yet"},
        {d / "fifo", PV_FILE_OTHER, d / "fifo"},
        {d / "to-fifo", PV_FILE_OTHER, d / "to-fifo"},
        {d / "dir", PV_FILE_OTHER, d / "dir"},
        {proc_pipe, PV_FILE_OTHER, proc_pipe},
        {d / "a", PV_FILE_ERROR, ""},
        {d / "no-dir/x", PV_FILE_MISSING, d / "no-dir/x"},
        {d / "real/x", PV_FILE_ERROR, ""},
    };
    for (const target_case &c : cases) {
        std::string target;
        struct stat st;
        pv_file_kind k = pv_file_output(c.path.c_str(), &target, &st);
        EXPECT_STREQ(kind_name(k), kind_name(c.kind)) << c.path;
        if (k == c.kind && k != PV_FILE_ERROR) {
            EXPECT_EQ(target, c.target) << c.path;
        }
    }
    close(fds[0]);
    close(fds[1]);
}

// A replaced file keeps the permission bits of the file it replaces, never
// its set-user-ID, set-group-ID or sticky bit; a new file gets 0666 less the
// umask.
TEST(OutputTarget, ReplacementKeepsOnlyThePermissionBits)
{
    TempDir d("host_files");
    struct writer {
        const char *name;
        int (*write)(const std::string &path);
    } writers[] = {
        {"replace", [](const std::string &p) { return pv_file_replace(p.c_str(), "new", 3); }},
        {"png",
         [](const std::string &p) {
             const uint32_t px = 0xFF000000;
             return write_png(p.c_str(), &px, 1, 1);
         }},
    };
    const mode_t modes[] = {04755, 02755, 01755, 07777, 06640, 0600, 0755};
    for (const writer &w : writers) {
        for (mode_t m : modes) {
            std::string p = d / "t";
            ASSERT_TRUE(write_text_file(p, "old"));
            ASSERT_EQ(chmod(p.c_str(), m), 0);
            struct stat st;
            ASSERT_EQ(stat(p.c_str(), &st), 0);
            if ((st.st_mode & 07777) != m)
                continue;   // this user may not set that bit: nothing to keep
            ASSERT_EQ(w.write(p), 0) << w.name << " " << std::oct << m;
            ASSERT_EQ(stat(p.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, m & 0777) << w.name << " " << std::oct << m;
            unlink(p.c_str());
        }
        mode_t mask = umask(022);
        ASSERT_EQ(w.write(d / "fresh"), 0);
        umask(mask);
        struct stat st;
        ASSERT_EQ(stat((d / "fresh").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << w.name;
        unlink((d / "fresh").c_str());
    }
    EXPECT_EQ(folder_names(d.path), std::vector<std::string>{});
}

// The writer that replaces files refuses everything else and leaves it.
TEST(OutputTarget, ReplaceLeavesAllButRegularFilesAlone)
{
    TempDir d("host_files");
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("b", (d / "a").c_str()), 0);
    ASSERT_EQ(symlink("a", (d / "b").c_str()), 0);
    const char *names[] = {"fifo", "a"};
    for (const char *n : names)
        EXPECT_EQ(pv_file_replace((d / n).c_str(), "x", 1), -1) << n;
    struct stat st;
    ASSERT_EQ(lstat((d / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat((d / "a").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(folder_names(d.path), (std::vector<std::string>{"a", "b", "fifo"}));
}

}  // namespace
