// The whole program with the host front end: headless runs ended by a
// signal leave a finished WAV file, a window run under SDL's dummy driver,
// frames reaching a stub encoder, and a bad script refused before any ROM
// file is read.
#include <gtest/gtest.h>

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
    // to the file "err".
    pid_t start(const std::vector<std::string> &args)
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
        posix_spawn_file_actions_addopen(&fa, 2, (dir_ + "/err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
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
    std::string err()
    {
        std::vector<uint8_t> b = read_bytes(dir_ + "/err");
        return std::string(b.begin(), b.end());
    }
    // Waits until the file has grown past min bytes.
    bool wait_for_size(const std::string &path, off_t min)
    {
        for (int i = 0; i < 2000; i++) {
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && st.st_size > min)
                return true;
            usleep(5000);
        }
        return false;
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
        std::string bin = dir_ + "/bin";
        mkdir(bin.c_str(), 0755);
        FILE *f = fopen((bin + "/ffmpeg").c_str(), "w");
        EXPECT_NE(f, nullptr);
        fprintf(f, "#!/bin/sh\n%s\n", body.c_str());
        fclose(f);
        chmod((bin + "/ffmpeg").c_str(), 0755);
        std::string old_path = getenv("PATH");
        setenv("PATH", (bin + ":" + old_path).c_str(), 1);
        int rc = run(args);
        setenv("PATH", old_path.c_str(), 1);
        return rc;
    }
    std::string dir_;
};

TEST_F(Program, SignalEndsTheRunWithAFinishedWav)
{
    struct signal_case {
        int sig;
        bool headless;
    };
    // With a window, SDL turns the interrupt into a quit request.
    const signal_case cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true},
                                 {SIGQUIT, true}, {SIGINT, false}};
    for (const signal_case &c : cases) {
        std::string wav = dir_ + "/run.wav";
        unlink(wav.c_str());
        std::vector<std::string> args = {"--wav", "run.wav"};
        if (c.headless)
            args.push_back("--headless");
        pid_t pid = start(args);
        ASSERT_TRUE(wait_for_size(wav, 44 + 4 * 4000));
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
    int rc = run_with_encoder(
        "cat > frames", {"--headless", "--frames", "3", "--record", "r.mp4", "--wav", "r.wav"});
    EXPECT_EQ(rc, 0) << err();
    EXPECT_EQ(read_bytes(dir_ + "/frames").size(), 3u * 286720);
    expect_finished_wav(dir_ + "/r.wav");
}

// A start-up failure after the encoder started: it is waited for, and the
// recording that never got a frame is removed.
TEST_F(Program, StartupFailureAfterTheEncoderStarted)
{
    int rc = run_with_encoder("echo junk > ok.mp4; cat > /dev/null; sleep 0.2; echo > waited",
                              {"--headless", "--record", "ok.mp4", "--wav", "no-such-dir/x.wav"});
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(err(), "error: cannot write no-such-dir/x.wav\n");
    struct stat st;
    EXPECT_EQ(stat((dir_ + "/waited").c_str(), &st), 0);
    EXPECT_NE(stat((dir_ + "/ok.mp4").c_str(), &st), 0);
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
