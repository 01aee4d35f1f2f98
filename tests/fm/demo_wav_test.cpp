// End to end: the program plays the demo ROM set headless and writes a WAV
// file; the sound must be there and must not sit at the clipping limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

uint32_t le(const std::vector<uint8_t> &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | b[at + (size_t)i];
    return v;
}

TEST(DemoWav, PlaysAudibleUnclippedSound)
{
    const fs::path bin = KESTRUM_BIN;
    const fs::path roms = KESTRUM_DEMO_ROMS;
    if (!fs::exists(bin) || !fs::exists(roms / "906-m1.bin") || !fs::exists(roms / "906-v1d.bin"))
        GTEST_SKIP() << "needs the kestrum program and the demo ROM set (default build)";

    TempDir tmp("kestrum_demo_wav");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path wav = tmp / "demo.wav";
    const int frames = 900;
    // The program keeps its ROM images to the end of the run on purpose; a
    // sanitizer build must not count them as leaks and fail the run for it.
    std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + bin.string() + " --rom-path " + roms.string() + " --headless --mute --frames " +
                      std::to_string(frames) + " --wav " + wav.string() + " > " +
                      (tmp / "log.txt") + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    std::vector<uint8_t> b = read_bytes(wav.string());
    ASSERT_GT(b.size(), 44u);
    ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le(b, 22, 2), 2u);      // stereo
    EXPECT_EQ(le(b, 24, 4), 55555u);  // rate
    EXPECT_EQ(le(b, 34, 2), 16u);     // bits
    size_t n = (b.size() - 44) / 4;
    // 938 2/3 frames of sound per video frame
    EXPECT_NEAR((double)n, frames * 67584.0 / 72.0, 4096);

    double sum2 = 0;
    int peak = 0;
    size_t run[2] = {0, 0}, worst_run = 0;
    for (size_t i = 0; i < n * 2; i++) {
        int v = (int16_t)le(b, 44 + 2 * i, 2);
        peak = std::max(peak, std::abs(v));
        sum2 += (double)v * v;
        // a clipping run: the same channel held at a limit
        size_t &r = run[i % 2];
        r = (v >= 32767 || v <= -32768) ? r + 1 : 0;
        worst_run = std::max(worst_run, r);
    }
    double rms_db = 20 * std::log10(std::sqrt(sum2 / (double)(2 * n)) / 32768.0 + 1e-12);
    EXPECT_GT(peak, 1000);
    EXPECT_GT(rms_db, -50.0);
    EXPECT_LT(worst_run, 4u);
}

} // namespace
