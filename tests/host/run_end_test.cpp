// A run that a library ends from inside, with exit(): the X library when
// the X server goes away, or any other. The outputs are finished as at any
// other end (the recording put in place, the WAV header written, no hidden
// file left), the run says that it ended early, and the status stays the
// library's.
#include "program_run.h"

#include <poll.h>

namespace {

// An X server of its own on a display number it chooses itself.
struct xvfb_server {
    pid_t pid = -1;
    int display = -1;

    xvfb_server()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        const char *argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp",
                              "-screen", "0", "1024x768x24", nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, (char *const *)argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        struct pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (pid > 0 && poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display = std::stoi(number);
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~xvfb_server() { stop(); }
};

TEST_F(ProgramRun, LostDisplayFinishesTheOutputs)
{
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb not available";
    bool real = real_encoder_installed();
    if (!real)
        use_encoder(k_copying_encoder);
    xvfb_server x;
    ASSERT_GE(x.display, 0) << "Xvfb did not start";
    std::string display = ":";
    display += std::to_string(x.display);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(write_text_file(dir_ / "v.mp4", "an earlier recording"));

    pid_t pid = start({"--record", "v.mp4", "--wav", "a.wav"});
    // A few frames of sound, then the display goes away.
    EXPECT_TRUE(wait_for_file_size(dir_ / "a.wav", 44 + 10 * 4 * 938, 15)) << err();
    x.stop();
    EXPECT_EQ(finish_within(pid, 60), 1) << err();
    EXPECT_NE(err().find("error: the run ended early: the connection to the display was lost\n"),
              std::string::npos)
        << err();
    EXPECT_EQ(err().find("ffmpeg failed"), std::string::npos) << err();
    EXPECT_EQ(left_behind(), (std::vector<std::string>{"a.wav", "v.mp4"}));
    std::vector<uint8_t> v = read_bytes(dir_ / "v.mp4");
    ASSERT_GT(v.size(), 8u);
    if (real)
        EXPECT_EQ(std::string(v.begin() + 4, v.begin() + 8), "ftyp");
    else
        EXPECT_EQ(v.size() % 286720, 0u);
    expect_finished_wav(dir_ / "a.wav");
}

// Any other library: one loaded ahead of SDL ends the process from inside
// SDL_PollEvent, with a status of its own.
TEST_F(ProgramRun, ExitFromInsideALibraryFinishesTheOutputs)
{
    use_encoder(k_copying_encoder);
    ASSERT_TRUE(write_text_file(dir_ / "v.mp4", "an earlier recording"));
    setenv("LD_PRELOAD", EXIT_INSIDE_LIB, 1);
    setenv("EXIT_INSIDE_AT", "40", 1);
    // The sanitizer runtime wants to be loaded first; the preloaded library
    // comes before it here.
    setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
    pid_t pid = start({"--record", "v.mp4", "--wav", "a.wav", "--mute"});
    unsetenv("LD_PRELOAD");
    unsetenv("EXIT_INSIDE_AT");
    EXPECT_EQ(finish_within(pid, 60), 3) << err();
    EXPECT_NE(err().find("error: the run ended early: a library ended the process\n"),
              std::string::npos)
        << err();
    EXPECT_EQ(left_behind(), (std::vector<std::string>{"a.wav", "v.mp4"}));
    size_t n = read_bytes(dir_ / "v.mp4").size();
    EXPECT_GT(n, 0u);
    EXPECT_EQ(n % 286720, 0u);
    expect_finished_wav(dir_ / "a.wav");
}

} // namespace
