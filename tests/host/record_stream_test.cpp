// Recordings streamed by the real encoder (ffmpeg, where installed): into a
// FIFO whose name asks for a streaming container (.mkv, .ts) the whole
// recording reaches the reader; a FIFO named .mp4 (a container the encoder
// must seek back into) and /dev/stdout (a name that gives the encoder no
// container) fail the run, as a recording the encoder could not finish.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct stream_case {
    const char *target;   // the --record name (a FIFO made in the folder, or /dev/stdout)
    int status;
    const char *magic;    // the first bytes the reader gets, for a run that ends well
};

const int k_frames = 30;

TEST(RecordStream, RealEncoderStreamsIntoAFifoNamedForAStreamingContainer)
{
    if (!command_on_path("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (scripts/deps.sh installs it)";
    TempDir set("kestrum-rec-set");
    ASSERT_EQ(std::system((std::string(MKFIXTURE_BIN) + " '" + set.path + "' >/dev/null").c_str()), 0);
    const stream_case cases[] = {
        {"f.mkv", 0, "\x1A\x45\xDF\xA3"},
        {"f.ts", 0, "\x47"},
        {"f.mp4", 1, nullptr},
        {"/dev/stdout", 1, nullptr},
    };
    for (const stream_case &c : cases) {
        SCOPED_TRACE(c.target);
        TempDir dir("kestrum-rec");
        std::string run = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL 60 " +
                          std::string(KESTRUM_BIN) + " --rom-path '" + set.path +
                          "' --headless --interp --frames " + std::to_string(k_frames) +
                          " --record " + c.target + " 2>err";
        std::string cmd = "cd '" + dir.path + "' || exit 1; ";
        if (c.target[0] == '/') {
            // Standard output a pipe to the reader.
            cmd += "{ " + run + "; echo $? >status; } | cat >got";
        } else {
            // The reader waits for a writer; opening the FIFO once more
            // after the run lets it go where the encoder never opened it.
            ASSERT_EQ(mkfifo((dir / c.target).c_str(), 0644), 0);
            cmd += std::string("timeout -s KILL 90 cat ") + c.target + " >got & " + run + "; echo $? >status; : 1<>" +
                   c.target + "; wait";
        }
        ASSERT_EQ(std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()), 0);
        int status = std::atoi(slurp(dir / "status").c_str());
        std::string err = slurp(dir / "err");
        std::string got = slurp(dir / "got");
        EXPECT_EQ(status, c.status) << err;
        if (c.status == 0) {
            EXPECT_EQ(err.find("error:"), std::string::npos) << err;
            ASSERT_GT(got.size(), 1000u);
            EXPECT_EQ(got.substr(0, strlen(c.magic)), c.magic);
            if (command_on_path("ffprobe")) {
                // Every frame is in the stream, at the recording's size.
                std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=width,height,nb_read_frames -of csv=p=0 '" +
                                    dir / "got" + "' >'" + dir / "probe" + "'";
                ASSERT_EQ(std::system(probe.c_str()), 0);
                // (a transport stream lists its program too)
                std::string probed = slurp(dir / "probe");
                EXPECT_NE(probed.find("640,448," + std::to_string(k_frames) + "\n"), std::string::npos)
                    << probed;
            }
        } else {
            EXPECT_NE(err.find(std::string("error: ffmpeg failed to record ") + c.target + "\n"),
                      std::string::npos)
                << err;
        }
    }
}

} // namespace
