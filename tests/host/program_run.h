// Runs of the whole program in a folder of its own holding the synthetic
// ROM set, for the tests of how a run's outputs end.
#pragma once

#include "child_wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "host_test_util.h"

extern char **environ;

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path.empty());
        std::string roms = dir_ / "roms";
        mkdir(roms.c_str(), 0755);
        ASSERT_EQ(std::system((std::string(MKFIXTURE_BIN) + " " + roms + " >/dev/null").c_str()), 0);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The display's libraries keep allocations to the end of the
        // process, which a sanitizer build would report as leaks.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }

    // Starts the program in the folder with its standard error in "err";
    // each pair of fds gives a descriptor of ours and the number it has in
    // the program.
    pid_t start(const std::vector<std::string> &args,
                const std::vector<std::pair<int, int>> &fds = {})
    {
        std::vector<std::string> words = {KESTRUM_BIN};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv = child_argv(words);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, dir_.path.c_str());
        for (const std::pair<int, int> &f : fds)
            posix_spawn_file_actions_adddup2(&fa, f.first, f.second);
        posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, words[0].c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }

    // The exit status (128 + the signal for one that ended it); a run still
    // going after the given seconds is killed, reported and gives -1.
    static int finish_within(pid_t pid, int seconds) { return finish_child_within(pid, seconds); }

    // Puts a stand-in encoder, a shell script body, first on PATH for the
    // rest of the test.
    void use_encoder(const std::string &body)
    {
        std::string bin = dir_ / "bin";
        mkdir(bin.c_str(), 0755);
        ASSERT_TRUE(write_text_file(bin + "/ffmpeg", "#!/bin/sh\n" + body + "\n"));
        ASSERT_EQ(chmod((bin + "/ffmpeg").c_str(), 0755), 0);
        setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

    std::string err() { return slurp(dir_ / "err"); }

    // A WAV file whose header's sizes match its length.
    static void expect_finished_wav(const std::string &path)
    {
        std::vector<uint8_t> f = read_bytes(path);
        ASSERT_GT(f.size(), 44u) << path;
        EXPECT_EQ(le32_at(f, 40), f.size() - 44) << path;
        EXPECT_EQ(le32_at(f, 4), f.size() - 8) << path;
    }

    // What a run may have left in the folder: all but the ROM set, the
    // encoder and standard error.
    std::vector<std::string> left_behind() { return folder_names(dir_.path, {"roms", "bin", "err"}); }

    TempDir dir_{"kestrum-run"};
    std::string old_path_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
};

// A stand-in encoder that writes the raw frames it reads into its output.
inline const char *k_copying_encoder = "for a; do last=$a; done; cat > \"${last#file:}\"";

// Whether the real encoder (with libx264) is installed.
inline bool real_encoder_installed()
{
    return std::system("ffmpeg -hide_banner -loglevel error -h encoder=libx264 >/dev/null 2>&1") == 0;
}
