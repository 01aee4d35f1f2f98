// The largest window: SDL makes no window wider or taller than 16384
// pixels, so 51 is the largest scale (16320 by 11424 pixels); from 52 on a
// window run ends at start-up with SDL's reason and status 1, before
// anything is written, whatever the driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

TEST(WindowScale, AScaleBeyondTheLargestWindowEndsTheRunAtStartUp)
{
    TempDir set("kestrum-scale-set");
    ASSERT_EQ(std::system((std::string(MKFIXTURE_BIN) + " '" + set.path + "' >/dev/null").c_str()), 0);
    for (const char *scale : {"52", "64", "1000"}) {
        SCOPED_TRACE(scale);
        TempDir out("kestrum-scale");
        TempDir side("kestrum-scale-err");
        // The program keeps its ROM images to the end by design: no leak report.
        std::string cmd = "cd '" + out.path + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                          "ASAN_OPTIONS=detect_leaks=0 " KESTRUM_BIN " --rom-path '" + set.path +
                          "' --interp --frames 2 --wav a.wav --screenshot 1:s.png --scale " + scale;
        CommandRun r = run_captured(cmd, side / "stderr");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error: SDL_CreateWindow: Window is too large.\n");
        EXPECT_EQ(folder_names(out.path), std::vector<std::string>{});
    }
}

} // namespace
