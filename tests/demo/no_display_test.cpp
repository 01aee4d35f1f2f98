// A window run where no display can be reached: SDL falls back to a driver
// that shows nothing, and the program ends at start-up with one line and
// status 1 instead of playing unseen. Nothing it was asked to write exists
// afterwards, and a recording's target that was there is left as it was.
// A driver the user names is taken as asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../host/sdl_driver.h"
#include "test_files.h"

namespace {

const char k_refusal[] = "error: no display to open a window on; use --headless\n";

// A stand-in encoder on PATH that writes what it reads to its output file,
// as the real one would.
void put_stand_in_encoder(const TempDir &bin)
{
    std::string path = bin / "ffmpeg";
    ASSERT_TRUE(write_text_file(path, "#!/bin/sh\n"
                                      "for a; do out=$a; done\n"
                                      "cat > \"${out#file:}\"\n"));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

TEST(DemoNoDisplay, WindowRunEndsAtStartUpUnlessTheDriverWasChosen)
{
    for (const char *var : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(var);
    // Wayland's client library has its say when it finds no runtime folder;
    // a login session has one.
    TempDir runtime("kestrum-xdg");
    ASSERT_EQ(chmod(runtime.path.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string driver = sdl_settled_driver();
    if (driver != "offscreen" && driver != "dummy")
        GTEST_SKIP() << "SDL reaches a display here (" << driver << ")";

    TempDir bin("kestrum-bin");
    put_stand_in_encoder(bin);
    std::string path = bin.path + ":" + getenv("PATH");

    struct run_case {
        const char *videodriver;   // SDL_VIDEODRIVER for the run, null: unset
        int status;
        bool refused;
    };
    const run_case cases[] = {
        {nullptr, 1, true},
        {"", 1, true},
        {"dummy", 0, false},
        {"offscreen", 0, false},
    };
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.videodriver ? c.videodriver : "(unset)");
        TempDir out("kestrum-nodisplay");
        ASSERT_TRUE(write_text_file(out / "kept.mp4", "old"));
        std::string env = "PATH='" + path + "' ";
        if (c.videodriver)
            env += "SDL_VIDEODRIVER='" + std::string(c.videodriver) + "' ";
        // The program keeps its ROM images to the end by design: no leak report.
        std::string cmd = env + "ASAN_OPTIONS=detect_leaks=0 " KESTRUM_EXE " --rom-path " DEMO_ROMS
                          " --frames 3 --wav " + out / "audio.wav" + " --screenshot 1:" +
                          out / "shot.png";
        TempDir err("kestrum-err");
        for (const char *target : {"kept.mp4", "new.mp4"}) {
            SCOPED_TRACE(target);
            CommandRun r = run_captured(cmd + " --record " + out / target, err / "stderr.txt");
            EXPECT_EQ(r.status, c.status) << r.err;
            if (c.refused) {
                EXPECT_EQ(r.err, k_refusal);
                EXPECT_EQ(folder_names(out.path), std::vector<std::string>{"kept.mp4"});
                EXPECT_EQ(slurp(out / "kept.mp4"), "old");
            } else {
                EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("[kestrum] "), std::string::npos) << r.err;
                struct stat st;
                EXPECT_EQ(stat((out / target).c_str(), &st), 0);
                EXPECT_GT(st.st_size, 0);
            }
        }
    }
}

} // namespace
