// Runs of the program that keep a missed-entry list (--dump-misses), on the
// banked-window set whose run misses entries in two banks: the WAV file and
// the recording are finished before the list waits for another run's lock,
// the run holds the list's lock exclusively until its merged list is in
// place, a target the merge could not write is refused before any frame,
// a run that adds no entry leaves the list byte for byte, and a second stop
// signal during the merge leaves no temporary file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "child_wait.h"
#include "test_files.h"

extern char **environ;

namespace {

// One frame as the encoder receives it: 320 x 224 pixels of four bytes.
const off_t k_frame_bytes = 320 * 224 * 4;

class ListRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path.empty());
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The program keeps its ROM images to the end of the process by
        // design, which a sanitizer build would report as leaks.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        old_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    }
    void TearDown() override
    {
        // A run a failed test left going is ended, with its encoder.
        for (pid_t pid : started)
            if (running(pid))
                kill(pid, SIGKILL);
        for (pid_t pid : started)
            waitpid(pid, nullptr, 0);   // at once: reaped already, or killed
        setenv("PATH", old_path.c_str(), 1);
    }

    // Starts the program headless on the banked set, in the test's folder,
    // its standard error to the file "err". SIGINT is at its default and no
    // signal is blocked, whatever this process was given: a test started in
    // the background ignores SIGINT, and the program keeps an ignored stop
    // signal ignored.
    pid_t start(const std::vector<std::string> &args)
    {
        std::vector<std::string> all = {BANKED_BIN, "--rom-path", std::string(BANKED_DIR) + "/roms",
                                        "--headless", "--mute"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv = child_argv(all);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir.path.c_str());
        posix_spawn_file_actions_addopen(&fa, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t def, none;
        sigemptyset(&def);
        sigaddset(&def, SIGINT);
        sigaddset(&def, SIGTERM);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &def);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        started.push_back(pid);
        return pid;
    }
    // The run's exit status; one still going after the given seconds is
    // killed, reported as a failure, and gives -1.
    int finish(pid_t pid, int seconds = 60) { return finish_child_within(pid, seconds); }
    int run(const std::vector<std::string> &args) { return finish(start(args)); }
    // Whether the run has not ended yet; an ended one is left to finish().
    bool running(pid_t pid)
    {
        siginfo_t info = {};
        return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    std::string err() { return slurp(dir / "err"); }
    // Waits up to the given seconds for the run's standard error to hold text.
    bool wait_for_err(const std::string &text, int seconds)
    {
        for (int i = 0; i < seconds * 200; i++) {
            if (err().find(text) != std::string::npos)
                return true;
            usleep(5000);
        }
        return false;
    }
    // A stand-in encoder, first on PATH, that writes the frames it gets to
    // the file it is asked to make.
    void use_copying_encoder()
    {
        std::string bin = dir / "bin";
        mkdir(bin.c_str(), 0755);
        ASSERT_TRUE(write_text_file(bin + "/ffmpeg", "#!/bin/sh\nfor a; do last=$a; done\n"
                                                     "cat > \"${last#file:}\"\n"));
        chmod((bin + "/ffmpeg").c_str(), 0755);
        setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    }
    // What a run of the given frames writes into a list of its own.
    std::string misses_of(int frames)
    {
        unlink((dir / "own.txt").c_str());
        EXPECT_EQ(run({"--frames", std::to_string(frames), "--dump-misses", "own.txt"}), 0) << err();
        std::string list = slurp(dir / "own.txt");
        unlink((dir / "own.txt").c_str());
        return list;
    }
    std::vector<std::string> names() { return folder_names(dir.path, {"err", "bin"}); }

    TempDir dir{"list_run"};
    std::string old_path;
    std::vector<pid_t> started;
};

uint32_t le32_at(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// A stop signal ends a recording run while another run holds the list's
// lock: the run says at once that it waits for the lock, and while it waits
// the recording is finished and in place and the WAV header is written; the
// list is merged once the lock is let go.
TEST_F(ListRun, OutputsAreFinishedBeforeTheListWaitsForItsLock)
{
    ASSERT_TRUE(write_text_file(dir / "m.txt", "000100\n"));
    int held = open((dir / "m.txt").c_str(), O_RDONLY | O_CLOEXEC);   // another run merging
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    use_copying_encoder();
    pid_t pid = start({"--frames", "-1", "--record", "v.mp4", "--wav", "a.wav", "--dump-misses",
                       "m.txt"});
    ASSERT_TRUE(wait_for_file_size(dir / "a.wav", 44 + 4 * 4000, 20)) << err();
    kill(pid, SIGINT);
    const std::string waiting =
        "[exec] waiting for the lock on m.txt, held by another run (at most 20 s)\n";
    ASSERT_TRUE(wait_for_err(waiting, 15)) << err();
    EXPECT_TRUE(running(pid));

    // Still waiting: the outputs are done, and nothing else is left.
    struct stat v;
    ASSERT_EQ(stat((dir / "v.mp4").c_str(), &v), 0) << "no recording in place while the list waits";
    EXPECT_GT(v.st_size, 0);
    EXPECT_EQ(v.st_size % k_frame_bytes, 0);
    std::vector<uint8_t> wav = read_bytes(dir / "a.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(le32_at(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32_at(wav, 40), wav.size() - 44);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.wav", "m.txt", "v.mp4"}));
    EXPECT_EQ(slurp(dir / "m.txt"), "000100\n");

    close(held);
    EXPECT_EQ(finish(pid), 0) << err();
    const std::string list = slurp(dir / "m.txt");
    EXPECT_EQ(list.rfind("000100\n10200000\n30200000\n", 0), 0u) << list;
    EXPECT_NE(err().find("m.txt now lists "), std::string::npos) << err();
    EXPECT_EQ(err().find("error:"), std::string::npos) << err();
    EXPECT_EQ(names(), (std::vector<std::string>{"a.wav", "m.txt", "v.mp4"}));
}

// The run is the party that holds the lock: with a list large enough that
// its merge takes a while, a shared lock is refused to others while the run
// merges (it holds the lock exclusively), and a run that waits for the lock
// gets it only once the merged list is in place.
TEST_F(ListRun, TheRunHoldsTheListExclusivelyUntilItsMergedListIsInPlace)
{
    const std::string own = misses_of(2);
    ASSERT_FALSE(own.empty());
    // Entries none of the run's misses is among: the run must rewrite it.
    std::string big;
    const size_t k_entries = 1500000;
    big.reserve(k_entries * 9);
    for (size_t i = 0; i < k_entries; i++) {
        char line[16];
        snprintf(line, sizeof line, "%08X\n", (unsigned)(0x40000000u + 2 * i));
        big += line;
    }
    ASSERT_TRUE(write_text_file(dir / "m.txt", big));
    int fd = open((dir / "m.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat old;
    ASSERT_EQ(fstat(fd, &old), 0);

    pid_t pid = start({"--frames", "2", "--dump-misses", "m.txt"});
    // Probe with a shared lock, let go at once, until one is refused.
    bool refused = false;
    while (!refused && running(pid)) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0)
            flock(fd, LOCK_UN);
        else
            refused = errno == EWOULDBLOCK;
        usleep(200);
    }
    EXPECT_TRUE(refused) << "others could share the list's lock while the run merged";
    if (refused) {
        // Now wait for the lock as another run would.
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        struct stat now;
        ASSERT_EQ(stat((dir / "m.txt").c_str(), &now), 0);
        EXPECT_NE(now.st_ino, old.st_ino) << "the lock was let go before the merged list was in place";
        EXPECT_EQ(now.st_size, (off_t)(big.size() + own.size()));
        flock(fd, LOCK_UN);
    }
    close(fd);
    EXPECT_EQ(finish(pid), 0) << err();
    EXPECT_EQ(slurp(dir / "m.txt"), own + big);
    EXPECT_EQ(err().find("waiting for the lock"), std::string::npos) << err();
}

// A --dump-misses target that the merge at exit could not write is refused
// at start-up by name, status 1, before any frame, and nothing is written:
// no WAV, no list, nothing in the folder. /dev/null is only looked at.
TEST_F(ListRun, UnwritableListTargetsAreRefusedBeforeAnyFrame)
{
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "f.fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("nodir/m.txt", (dir / "dangling.txt").c_str()), 0);
    ASSERT_TRUE(write_text_file(dir / "notes.txt", "Add the boss\n"));
    const std::vector<std::string> before = names();
    const struct {
        const char *target, *error;
    } cases[] = {
        {"nodir/m.txt", "error: cannot write nodir/m.txt\n"},
        {"adir", "error: cannot write adir\n"},
        {"f.fifo", "error: cannot write f.fifo\n"},
        {"/dev/null", "error: cannot write /dev/null\n"},
        {"dangling.txt", "error: cannot write dangling.txt\n"},
        {"notes.txt", "error: notes.txt is not a missed-entry list\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(run({"--frames", "3", "--wav", "a.wav", "--dump-misses", c.target}), 1);
        const std::string e = err();
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
        EXPECT_EQ(e.find("[kestrum]"), std::string::npos) << e;   // no banner, no frame
        EXPECT_EQ(e.find("[exec]"), std::string::npos) << e;
        EXPECT_EQ(names(), before);
        EXPECT_EQ(slurp(dir / "notes.txt"), "Add the boss\n");
    }
}

// A folder the run may not write: root may write any folder, so this holds
// only for other users.
TEST_F(ListRun, AListInAFolderThatMayNotBeWrittenIsRefusedBeforeAnyFrame)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, who may write any folder";
    ASSERT_EQ(mkdir((dir / "ro").c_str(), 0555), 0);
    EXPECT_EQ(run({"--frames", "3", "--wav", "a.wav", "--dump-misses", "ro/m.txt"}), 1);
    EXPECT_EQ(err().rfind("error: cannot write ro/m.txt\n", 0), 0u) << err();
    EXPECT_TRUE(folder_names(dir / "ro").empty());
    EXPECT_EQ(names(), (std::vector<std::string>{"ro"}));
    chmod((dir / "ro").c_str(), 0755);
}

// A run that adds no entry (it missed nothing new, or nothing at all)
// leaves the list as it was, byte for byte and with its time, even while
// another run holds its lock; a run that adds one rewrites it from its
// values, sorted and in one spelling.
TEST_F(ListRun, ARunThatAddsNoEntryLeavesTheListByteForByte)
{
    const std::string own = misses_of(2);   // "10200000\n30200000\n..."
    ASSERT_FALSE(own.empty());
    // The run's entries in another spelling, backwards, with comments;
    // from the given entry on.
    auto commented_list = [&](size_t from) {
        std::string text = "# found on the boss stage\n0x200ABC # boss loop\n\n";
        for (size_t at = from * 9; at < own.size(); at += 9) {
            std::string e = own.substr(at, 8);
            for (char &ch : e)
                ch = (char)tolower((unsigned char)ch);
            text = "  0x" + e + "   # met in frame 1\n" + text;
        }
        return text;
    };
    const std::string commented = commented_list(0);
    const size_t entries = own.size() / 9 + 1;
    const std::string count = std::to_string(own.size() / 9);
    const struct {
        std::vector<std::string> args;
        std::string report;
    } runs[] = {
        {{"--frames", "2"}, "[exec] " + count + " new entry points; m.txt now lists " +
                                std::to_string(entries) + "\n"},
        {{"--frames", "2", "--interp"}, "[exec] 0 new entry points; m.txt now lists " +
                                            std::to_string(entries) + "\n"},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.args.back());
        ASSERT_TRUE(write_text_file(dir / "m.txt", commented));
        struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimes((dir / "m.txt").c_str(), past), 0);
        int held = open((dir / "m.txt").c_str(), O_RDONLY | O_CLOEXEC);   // another run merging
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"--dump-misses", "m.txt"});
        EXPECT_EQ(finish(start(args), 15), 0) << err();
        close(held);
        EXPECT_EQ(slurp(dir / "m.txt"), commented);
        struct stat st;
        ASSERT_EQ(stat((dir / "m.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000);
        EXPECT_NE(err().find(r.report), std::string::npos) << err();
        EXPECT_EQ(err().find("waiting for the lock"), std::string::npos) << err();
        EXPECT_EQ(names(), (std::vector<std::string>{"m.txt"}));
    }

    // Without its first entry the list gains one: rewritten from its values.
    ASSERT_TRUE(write_text_file(dir / "m.txt", commented_list(1)));
    EXPECT_EQ(run({"--frames", "2", "--dump-misses", "m.txt"}), 0) << err();
    EXPECT_EQ(slurp(dir / "m.txt"), "200ABC\n" + own);
}

// A second stop signal while the run writes its merged list: no temporary
// file is left beside the list. The list is large (values past the 24-bit
// address space, so none is one of the run's misses and the run has
// entries to add); the run is caught with its temporary file there
// (stopped, then checked) before the two signals go.
TEST_F(ListRun, SecondSignalDuringTheMergeLeavesNoTemporaryFile)
{
    {
        std::string text;
        char line[16];
        for (uint32_t a = 0; a < 6000000; a++) {
            snprintf(line, sizeof line, "%08X\n", 0x01000000u + a * 2);
            text += line;
        }
        ASSERT_TRUE(write_text_file(dir / "m.txt", text));
    }
    auto temp_files = [&] {
        std::vector<std::string> t;
        for (const std::string &n : names())
            if (n.rfind(".kestrum-", 0) == 0)
                t.push_back(n);
        return t;
    };
    bool caught = false;
    for (int attempt = 0; attempt < 10 && !caught; attempt++) {
        pid_t pid = start({"--frames", "2", "--dump-misses", "m.txt"});
        while (!caught && running(pid)) {
            if (temp_files().empty())
                continue;
            kill(pid, SIGSTOP);
            // Stopped with its temporary file there: the known state.
            caught = !temp_files().empty();
            if (caught) {
                kill(pid, SIGINT);
                kill(pid, SIGTERM);
            }
            kill(pid, SIGCONT);
            if (!caught)
                usleep(1000);
        }
        int rc = finish(pid);
        if (caught) {
            EXPECT_EQ(rc, 128 + SIGTERM) << err();
        } else {
            EXPECT_EQ(rc, 0) << err();
        }
        EXPECT_EQ(temp_files(), std::vector<std::string>{}) << attempt;
    }
    EXPECT_TRUE(caught) << "the list's temporary file was never seen";
}

}  // namespace
