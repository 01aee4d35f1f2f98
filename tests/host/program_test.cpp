// The whole program with the host front end: headless runs ended by a
// signal leave a finished WAV file, a window run under SDL's dummy driver,
// frames reaching a stub encoder, stop signals during a recording, outputs
// named through standard output or through a loop of links, and a bad
// script refused before any ROM file is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host_test_util.h"

extern char **environ;

namespace {

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir("host_prog");
        std::string roms = dir_ + "/roms";
        mkdir(roms.c_str(), 0755);
        ASSERT_EQ(std::system((std::string(MKFIXTURE_BIN) + " " + roms + " >/dev/null").c_str()), 0);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override { remove_tree(dir_); }

    // Starts the program in the fixture directory; its standard error goes
    // to the file "err", its standard output to out_fd when one is given.
    pid_t start(const std::vector<std::string> &args, bool close_stderr = false, int out_fd = -1)
    {
        std::vector<char *> argv;
        std::string bin = KESTRUM_BIN;
        argv.push_back(bin.data());
        std::vector<std::string> copy = args;
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
        if (out_fd >= 0)
            posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        if (close_stderr)
            posix_spawn_file_actions_addclose(&fa, 2);
        else
            posix_spawn_file_actions_addopen(&fa, 2, (dir_ + "/err").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The stop signals at their default whatever this process was left
        // with (a test run in the background ignores SIGINT): the program
        // keeps an ignored one ignored, and the tests stop it with them.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t def;
        sigemptyset(&def);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&def, sig);
        posix_spawnattr_setsigdefault(&attr, &def);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, bin.c_str(), &fa, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        return pid;
    }
    int finish(pid_t pid)
    {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int run(const std::vector<std::string> &args) { return finish(start(args)); }
    // Like finish, but a run still going after the given seconds is killed,
    // reported as a failure, and gives -1.
    int finish_within(pid_t pid, int seconds) { return finish_child_within(pid, seconds); }
    // Puts the stub encoder first on PATH until restore_path().
    void use_encoder(const std::string &body)
    {
        put_encoder(body);
        old_path_ = getenv("PATH");
        setenv("PATH", (dir_ + "/bin:" + old_path_).c_str(), 1);
    }
    void restore_path() { setenv("PATH", old_path_.c_str(), 1); }
    std::string err()
    {
        std::vector<uint8_t> b = read_bytes(dir_ + "/err");
        return std::string(b.begin(), b.end());
    }
    void expect_finished_wav(const std::string &path)
    {
        std::vector<uint8_t> f = read_bytes(path);
        ASSERT_GT(f.size(), 44u);
        EXPECT_EQ(le32_at(f, 40), f.size() - 44);
        EXPECT_EQ(le32_at(f, 4), f.size() - 8);
        EXPECT_EQ((f.size() - 44) % 4, 0u);
    }
    // Runs the program with a stub ffmpeg (a shell script body, run in the
    // fixture directory) first on PATH.
    int run_with_encoder(const std::string &body, const std::vector<std::string> &args)
    {
        put_encoder(body);
        std::string old_path = getenv("PATH");
        setenv("PATH", (dir_ + "/bin:" + old_path).c_str(), 1);
        int rc = run(args);
        setenv("PATH", old_path.c_str(), 1);
        return rc;
    }
    void put_encoder(const std::string &body)
    {
        std::string bin = dir_ + "/bin";
        mkdir(bin.c_str(), 0755);
        FILE *f = fopen((bin + "/ffmpeg").c_str(), "w");
        EXPECT_NE(f, nullptr);
        fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
        fclose(f);
        chmod((bin + "/ffmpeg").c_str(), 0755);
    }
    // Runs the program from a shell whose file-size limit is blocks of 512
    // bytes; its standard error goes to "err".
    int run_limited(int blocks, const std::string &args)
    {
        std::string cmd = "cd '" + dir_ + "' && ulimit -f " + std::to_string(blocks) + " && exec " +
                          KESTRUM_BIN + " " + args + " 2>err";
        int st = std::system(("sh -c \"" + cmd + "\"").c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    // The names of the fixture folder that a run may have left, sorted:
    // everything but the ROM set, the encoder and standard error.
    std::vector<std::string> left_behind() { return folder_names(dir_, {"roms", "bin", "err"}); }
    void write_text(const std::string &name, const char *text)
    {
        ASSERT_TRUE(write_text_file(dir_ + "/" + name, text));
    }
    std::string text_of(const std::string &name)
    {
        std::vector<uint8_t> b = read_bytes(dir_ + "/" + name);
        return std::string(b.begin(), b.end());
    }
    std::string dir_, old_path_;
};

// The real encoder's path, or "" when it (with libx264) is not there.
std::string real_encoder()
{
    if (std::system("ffmpeg -hide_banner -loglevel error -h encoder=libx264 >/dev/null 2>&1") != 0)
        return "";
    FILE *p = popen("command -v ffmpeg", "r");
    char buf[4096] = "";
    if (p && !fgets(buf, sizeof buf, p))
        buf[0] = 0;
    if (p)
        pclose(p);
    std::string s = buf;
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

TEST_F(Program, SignalEndsTheRunWithAFinishedWav)
{
    struct signal_case {
        int sig;
        bool headless;
    };
    // With a window, SDL turns the interrupt into a quit request.
    const signal_case cases[] = {{SIGINT, true},  {SIGTERM, true}, {SIGHUP, true},
                                 {SIGQUIT, true}, {SIGINT, false}, {SIGHUP, false},
                                 {SIGTERM, false}};
    for (const signal_case &c : cases) {
        std::string wav = dir_ + "/run.wav";
        unlink(wav.c_str());
        std::vector<std::string> args = {"--wav", "run.wav"};
        if (c.headless)
            args.push_back("--headless");
        pid_t pid = start(args);
        ASSERT_TRUE(wait_for_file_size(wav, 44 + 4 * 4000, 10));
        kill(pid, c.sig);
        EXPECT_EQ(finish(pid), 0) << c.sig;
        expect_finished_wav(wav);
        EXPECT_NE(err().find("[exec]"), std::string::npos) << err();   // the report ran
    }
}

TEST_F(Program, WindowRunUnderTheDummyDriver)
{
    EXPECT_EQ(run({"--frames", "5", "--wav", "w.wav", "--mute"}), 0) << err();
    expect_finished_wav(dir_ + "/w.wav");
    EXPECT_GE(read_bytes(dir_ + "/w.wav").size(), 44u + 5 * 4 * 938);   // five frames of audio
}

// A real X server without a GPU: the window must still get a renderer.
TEST_F(Program, WindowRunUnderXvfb)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run not available";
    // The display's own libraries keep allocations to the end of the
    // process, which a sanitizer build would report as leaks.
    std::string cmd = "cd '" + dir_ + "' && ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=x11 " +
                      "xvfb-run -a " + KESTRUM_BIN + " --frames 10 --screenshot 9:x.png 2>err";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << err();
    EXPECT_EQ(err().find("error:"), std::string::npos) << err();
    EXPECT_EQ(read_bytes(dir_ + "/x.png").size(), 215347u);
}

TEST_F(Program, ThreeFramesReachTheEncoder)
{
    int rc = run_with_encoder("for a; do last=$a; done; tee frames > \"${last#file:}\"",
                              {"--headless", "--frames", "3", "--record", "r.mp4", "--wav", "r.wav"});
    EXPECT_EQ(rc, 0) << err();
    EXPECT_EQ(read_bytes(dir_ + "/frames").size(), 3u * 286720);
    expect_finished_wav(dir_ + "/r.wav");
}

// A start-up failure after the encoder started (a WAV file that cannot be
// made, a window that cannot open): the encoder is waited for, and an
// earlier file of the recording's name is left as it was.
TEST_F(Program, StartupFailureLeavesAnExistingRecording)
{
    const char *encoder = "for a; do last=$a; done; echo junk > \"${last#file:}\"; "
                          "cat > /dev/null; sleep 0.2; echo > waited";
    struct startup_case {
        std::vector<std::string> args;
        const char *video_driver;
    } cases[] = {
        {{"--headless", "--record", "keep.mp4", "--wav", "no-such-dir/x.wav"}, "dummy"},
        {{"--record", "keep.mp4"}, "no-such-driver"},
    };
    for (const startup_case &c : cases) {
        write_text("keep.mp4", "an earlier recording");
        unlink((dir_ + "/waited").c_str());
        setenv("SDL_VIDEODRIVER", c.video_driver, 1);
        EXPECT_EQ(run_with_encoder(encoder, c.args), 1) << c.video_driver;
        EXPECT_EQ(text_of("keep.mp4"), "an earlier recording") << c.video_driver;
        EXPECT_EQ(left_behind(), (std::vector<std::string>{"keep.mp4", "waited"})) << c.video_driver;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    run_with_encoder(encoder, cases[0].args);
    EXPECT_EQ(err(), "error: cannot write no-such-dir/x.wav\n");
}

// A recording that the encoder does not finish fails the run, and the
// file of its name is left as it was.
TEST_F(Program, UnfinishedRecordingFailsTheRun)
{
    const char *encoders[] = {
        "for a; do last=$a; done; head -c 286720 > \"${last#file:}\"",   // stops reading
        "for a; do last=$a; done; cat > \"${last#file:}\"; exit 1",       // fails at the end
    };
    for (const char *e : encoders) {
        write_text("keep.mp4", "an earlier recording");
        EXPECT_EQ(run_with_encoder(e, {"--headless", "--frames", "20", "--record", "keep.mp4"}), 1)
            << e;
        EXPECT_NE(err().find("error: ffmpeg failed to record keep.mp4\n"), std::string::npos)
            << err();
        EXPECT_EQ(text_of("keep.mp4"), "an earlier recording") << e;
        EXPECT_EQ(left_behind(), (std::vector<std::string>{"keep.mp4"})) << e;
    }
}

// The real encoder on a disk too small for its file.
TEST_F(Program, RealEncoderOnAFullDiskFailsTheRun)
{
    if (std::system("ffmpeg -hide_banner -loglevel error -h encoder=libx264 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg with libx264 not available";
    EXPECT_EQ(run_limited(1, "--headless --frames 30 --record r.mp4"), 1) << err();
    EXPECT_NE(err().find("error: ffmpeg failed to record r.mp4\n"), std::string::npos) << err();
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

// No frame asked for: no recording, and nothing reaches the encoder.
TEST_F(Program, ZeroFramesRecordNothing)
{
    int rc = run_with_encoder("for a; do last=$a; done; cat > frames; cp frames \"${last#file:}\"",
                              {"--headless", "--frames", "0", "--record", "r.mp4"});
    EXPECT_EQ(rc, 0) << err();
    EXPECT_EQ(left_behind(), std::vector<std::string>{"frames"});
    EXPECT_EQ(read_bytes(dir_ + "/frames").size(), 0u);
}

// With standard error closed, no file of the run takes its place: the
// messages do not end up inside the WAV file.
TEST_F(Program, ClosedStandardErrorStaysOutOfTheWav)
{
    EXPECT_EQ(finish(start({"--headless", "--frames", "30", "--wav", "w.wav"}, true)), 0);
    expect_finished_wav(dir_ + "/w.wav");
    EXPECT_EQ(text_of("w.wav").find("[kestrum]"), std::string::npos);
}

// A file-size limit: the write fails, the run says so and ends with status
// 1; the WAV file is finished, a screenshot that does not fit leaves nothing.
TEST_F(Program, FileSizeLimitFailsTheRunCleanly)
{
    EXPECT_EQ(run_limited(100, "--headless --frames 60 --wav w.wav"), 1);
    EXPECT_NE(err().find("warning: cannot write w.wav; no more audio is written to it\n"),
              std::string::npos)
        << err();
    expect_finished_wav(dir_ + "/w.wav");
    unlink((dir_ + "/w.wav").c_str());

    EXPECT_EQ(run_limited(100, "--headless --frames 3 --screenshot 1:s.png"), 1);
    EXPECT_NE(err().find("error: cannot write s.png\n"), std::string::npos) << err();
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
}

// Screenshots that cannot be written end the run with status 1.
TEST_F(Program, FailedScreenshotFailsTheRun)
{
    mkdir((dir_ + "/adir").c_str(), 0755);
    const std::string paths[] = {"adir", std::string(300, 'n') + ".png", "no-such-dir/s.png"};
    for (const std::string &p : paths) {
        EXPECT_EQ(run({"--headless", "--frames", "1000", "--screenshot", "2:" + p}), 1) << p;
        EXPECT_NE(err().find("error: cannot write " + p + "\n"), std::string::npos) << err();
        EXPECT_NE(err().find("[exec]"), std::string::npos) << err();   // the usual shutdown
        EXPECT_EQ(left_behind(), std::vector<std::string>{"adir"}) << p;
    }
}

#ifdef TRANSLATE_BIN
// The translator under a file-size limit: a unit that does not fit is
// reported, with status 1, and no temporary file stays in its folder.
TEST_F(Program, TranslatorUnderAFileSizeLimit)
{
    mkdir((dir_ + "/out").c_str(), 0755);
    std::string cmd = "cd '" + dir_ + "' && ulimit -f 4 && exec " + TRANSLATE_BIN +
                      " --rom-dir roms --out out 2>err";
    int st = std::system(("sh -c \"" + cmd + "\"").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    EXPECT_NE(err().find("error: cannot write out/"), std::string::npos) << err();
    // Units written before the limit was hit are whole; nothing else, no
    // temporary file, is left.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir_ +
                           "/out' | grep -Ev '^recomp_([0-9][0-9]\\.cpp|ops\\.h|table\\.cpp)$')\"")
                              .c_str()),
              0);
}
#endif

// Reads the system call the process waits in, or -1.
long waiting_syscall(pid_t pid)
{
    std::vector<uint8_t> b = read_bytes("/proc/" + std::to_string(pid) + "/syscall");
    std::string s(b.begin(), b.end());
    return s.empty() || s[0] < '0' || s[0] > '9' ? -1 : std::stol(s);
}

// A FIFO with no partner holds the open that names it; one stop signal
// still ends the run, with the failure to open reported.
TEST_F(Program, OneSignalEndsARunBlockedOnAFifo)
{
    ASSERT_EQ(mkfifo((dir_ + "/f.fifo").c_str(), 0600), 0);
    struct fifo_case {
        std::vector<std::string> args;
        int sig;
        const char *message;
    } cases[] = {
        {{"--wav", "f.fifo"}, SIGTERM, "error: cannot write f.fifo\n"},
        {{"--screenshot", "0:f.fifo"}, SIGINT, "error: cannot write f.fifo\n"},
        {{"--input", "f.fifo"}, SIGTERM, "error: cannot open f.fifo\n"},
    };
    for (const fifo_case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--headless");
        pid_t pid = start(args);
        // openat is system call 257 on x86-64.
        for (int i = 0; i < 1000 && waiting_syscall(pid) != 257; i++)
            usleep(10000);
        usleep(50000);
        kill(pid, c.sig);
        EXPECT_EQ(finish_within(pid, 5), 1) << c.args[0];
        EXPECT_NE(err().find(c.message), std::string::npos) << err();
    }
}

// An encoder that fails before making its file ends the run early, with
// the usual shutdown, and status 1.
TEST_F(Program, EncoderFailureBeforeTheFirstFrameFailsTheRun)
{
    int rc = run_with_encoder(
        "exit 1", {"--headless", "--frames", "100000", "--record", "x.mp4", "--wav", "x.wav"});
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err().find("error: ffmpeg failed to record x.mp4\n"), std::string::npos) << err();
    EXPECT_NE(err().find("[exec]"), std::string::npos) << err();
    expect_finished_wav(dir_ + "/x.wav");
    EXPECT_LT(read_bytes(dir_ + "/x.wav").size(), 44u + 10 * 4 * 939);
}

// Standard output named through /dev/stdout or /dev/fd/1: a pipe there is
// written as a stream (the WAV file with its streaming header); a regular
// file there is replaced like any other. For the recording this shows only
// that the program hands every frame to an encoder told to write to
// /dev/stdout (a stand-in that copies them there): the real encoder finds no
// container for that name (record_stream_test.cpp).
TEST_F(Program, StandardOutputByNameTakesEveryWriter)
{
    const char *cat_encoder = "for a; do last=$a; done; cat > \"${last#file:}\"";
    struct stdout_case {
        std::vector<std::string> args;
        const char *magic;   // the first bytes
        size_t size;         // 0: a WAV stream, whole stereo frames after its header
    } cases[] = {
        {{"--frames", "30", "--wav", "/dev/stdout"}, "RIFF", 0},
        {{"--frames", "5", "--screenshot", "3:/dev/stdout"}, "\x89PNG", 215347},
        {{"--frames", "5", "--screenshot", "3:/dev/fd/1"}, "\x89PNG", 215347},
        {{"--frames", "3", "--record", "/dev/stdout"}, "", 3 * 286720},   // the stand-in's copy
    };
    use_encoder(cat_encoder);
    for (const stdout_case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--headless");
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        pid_t pid = start(args, false, fds[1]);
        close(fds[1]);
        std::vector<uint8_t> got;
        uint8_t buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            got.insert(got.end(), buf, buf + n);
        close(fds[0]);
        EXPECT_EQ(finish_within(pid, 60), 0) << args[3] << ": " << err();
        EXPECT_EQ(err().find("error:"), std::string::npos) << err();
        std::string magic = c.magic;
        ASSERT_GE(got.size(), std::max<size_t>(magic.size(), 44)) << args[3];
        EXPECT_EQ(std::string(got.begin(), got.begin() + (long)magic.size()), magic) << args[3];
        if (c.size) {
            EXPECT_EQ(got.size(), c.size) << args[3];
        } else {
            EXPECT_EQ(le32_at(got, 40), 0xFFFFFFFFu);
            EXPECT_GT(got.size(), 44u + 20 * 4 * 900);
            EXPECT_EQ((got.size() - 44) % 4, 0u);
        }
        EXPECT_EQ(left_behind(), std::vector<std::string>{}) << args[3];
    }
    restore_path();

    // Standard output redirected to a file: the file itself is replaced.
    std::string out = dir_ + "/out.wav";
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    pid_t pid = start({"--headless", "--frames", "30", "--wav", "/dev/fd/1"}, false, fd);
    close(fd);
    EXPECT_EQ(finish_within(pid, 60), 0) << err();
    expect_finished_wav(out);
    EXPECT_EQ(left_behind(), std::vector<std::string>{"out.wav"});
}

// A loop of symbolic links names no file: every writer refuses it, with
// the path as given, and the links stay links.
TEST_F(Program, LoopOfLinksIsRefusedByEveryWriter)
{
    const char *exts[] = {"mp4", "wav", "png"};
    use_encoder("for a; do last=$a; done; cat > \"${last#file:}\"");
    for (const char *ext : exts) {
        std::string a = std::string("a.") + ext, b = std::string("b.") + ext;
        ASSERT_EQ(symlink(b.c_str(), (dir_ + "/" + a).c_str()), 0);
        ASSERT_EQ(symlink(a.c_str(), (dir_ + "/" + b).c_str()), 0);
        std::vector<std::string> args = {"--headless", "--frames", "20"};
        if (std::string(ext) == "mp4")
            args.insert(args.end(), {"--record", a});
        else if (std::string(ext) == "wav")
            args.insert(args.end(), {"--wav", a});
        else
            args.insert(args.end(), {"--screenshot", "0:" + a});
        EXPECT_EQ(run(args), 1) << a;
        EXPECT_NE(err().find("error: cannot write " + a + "\n"), std::string::npos) << err();
        for (const std::string &name : {a, b}) {
            struct stat st;
            ASSERT_EQ(lstat((dir_ + "/" + name).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
        }
    }
    restore_path();
    EXPECT_EQ(left_behind(),
              (std::vector<std::string>{"a.mp4", "a.png", "a.wav", "b.mp4", "b.png", "b.wav"}));
}

// An encoder that has begun to take a frame and then stops reading: one
// stop signal ends the run within a few seconds, the encoder ended with
// it and the recording failed; a second signal ends the process at once,
// and takes the encoder and its unfinished file along. The earlier file
// stays as it was either way.
TEST_F(Program, StopSignalEndsARecordingWhoseEncoderStoppedReading)
{
    struct stop_case {
        const char *signals;   // what the encoder sends us once it holds a byte
        int status;
        const char *message;
    } cases[] = {
        {"kill -INT $PPID", 1, "error: ffmpeg failed to record keep.mp4\n"},
        {"kill -INT $PPID; kill -TERM $PPID", 128 + SIGTERM, ""},
    };
    for (const stop_case &c : cases) {
        write_text("keep.mp4", "an earlier recording");
        use_encoder(std::string("head -c 1 > /dev/null; echo $$ > enc.pid; ") + c.signals +
                    "; exec sleep 60");
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = start({"--headless", "--frames", "100000", "--record", "keep.mp4"});
        restore_path();
        int rc = finish_within(pid, 30);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(rc, c.status) << c.signals;
        EXPECT_LT(secs, 15.0) << c.signals;
        EXPECT_NE(err().find(c.message), std::string::npos) << err();
        pid_t enc = pid_in(dir_ + "/enc.pid");
        ASSERT_GT(enc, 0);
        EXPECT_TRUE(process_ended(enc)) << c.signals;
        EXPECT_EQ(text_of("keep.mp4"), "an earlier recording") << c.signals;
        EXPECT_EQ(left_behind(), (std::vector<std::string>{"enc.pid", "keep.mp4"})) << c.signals;
        unlink((dir_ + "/enc.pid").c_str());
    }
}

// The real encoder blocked opening a FIFO that nobody reads: one stop
// signal ends the run, and the encoder with it.
TEST_F(Program, StopSignalEndsARecordingIntoAnUnreadFifo)
{
    std::string real = real_encoder();
    if (real.empty())
        GTEST_SKIP() << "ffmpeg with libx264 not available";
    ASSERT_EQ(mkfifo((dir_ + "/f.mp4").c_str(), 0600), 0);
    use_encoder("echo $$ > enc.pid; exec '" + real + "' \"$@\"");
    pid_t pid = start({"--headless", "--frames", "100000", "--record", "f.mp4"});
    restore_path();
    // ppoll is system call 271 on x86-64: the run waits for the pipe.
    for (int i = 0; i < 1000 && waiting_syscall(pid) != 271; i++)
        usleep(10000);
    auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    EXPECT_EQ(finish_within(pid, 30), 1);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(secs, 10.0);
    EXPECT_NE(err().find("error: ffmpeg failed to record f.mp4\n"), std::string::npos) << err();
    pid_t enc = pid_in(dir_ + "/enc.pid");
    ASSERT_GT(enc, 0);
    EXPECT_TRUE(process_ended(enc));
    struct stat st;
    ASSERT_EQ(lstat((dir_ + "/f.mp4").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A stop signal that lands while a frame is on its way: the frame still
// goes whole, the run ends after it, and the recording holds whole frames.
// The encoder sends the signal itself once it has read part of the first
// frame (less than a frame and the pipe's buffer together), so the signal
// surely comes in the middle of that frame.
TEST_F(Program, StopSignalInTheMiddleOfAFrameKeepsWholeFrames)
{
    write_text("keep.mp4", "an earlier recording");
    int rc = run_with_encoder("for a; do last=$a; done; out=\"${last#file:}\"\n"
                              "{ head -c 100000; kill -INT $PPID; cat; } > \"$out\"\n"
                              "n=$(wc -c < \"$out\"); echo $n > count\n"
                              "test $((n % 286720)) -eq 0",
                              {"--headless", "--frames", "100000", "--record", "keep.mp4"});
    EXPECT_EQ(rc, 0) << err();
    EXPECT_EQ(err().find("error:"), std::string::npos) << err();
    size_t n = read_bytes(dir_ + "/keep.mp4").size();
    EXPECT_GE(n, 286720u);
    EXPECT_EQ(n % 286720, 0u) << n;
    EXPECT_EQ(text_of("count"), std::to_string(n) + "\n");
    EXPECT_EQ(left_behind(), (std::vector<std::string>{"count", "keep.mp4"}));
}

// The real encoder when the disk fills as it finishes its file: it is told
// to fail then, and the run fails with the earlier file kept. (Ignoring
// SIGXFSZ makes the size limit act as a full disk for it.)
TEST_F(Program, RealEncoderThatCannotFinishItsFileFailsTheRun)
{
    std::string real = real_encoder();
    if (real.empty())
        GTEST_SKIP() << "ffmpeg with libx264 not available";
    write_text("keep.mp4", "an earlier recording");
    int rc = run_with_encoder("trap '' XFSZ; ulimit -f 2; exec '" + real + "' \"$@\"",
                              {"--headless", "--frames", "30", "--record", "keep.mp4"});
    EXPECT_EQ(rc, 1) << err();
    EXPECT_NE(err().find("error: ffmpeg failed to record keep.mp4\n"), std::string::npos) << err();
    EXPECT_EQ(text_of("keep.mp4"), "an earlier recording");
    EXPECT_EQ(left_behind(), (std::vector<std::string>{"keep.mp4"}));
}

TEST_F(Program, BadButtonEndsBeforeAnyRomIsRead)
{
    FILE *f = fopen((dir_ + "/bad.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("# warm up\n10 start\n20 Start\n", f);
    fclose(f);
    // The ROM directory does not exist: the script's message must come first
    // and alone.
    EXPECT_EQ(run({"--headless", "--input", "bad.txt", "--rom-path", "nowhere"}), 1);
    EXPECT_EQ(err(), "bad.txt:3: unknown button 'Start'\n");
}

}  // namespace
