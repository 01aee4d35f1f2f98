// The frame loop, the scheduler and the reset sequences, against recording
// fakes of every device the loop drives.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/exec.h"
#include "core/palvane.h"
#include "core/script.h"
#include "host/early_exit.h"
#include "host/platform.h"
#include "host/png.h"
#include "machine/audio.h"
#include "machine/bus.h"
#include "machine/io.h"
#include "machine/kavo.h"
#include "machine/video.h"

namespace {

std::vector<std::string> g_calls;     // reset-sequence and device calls, in order
std::vector<int64_t> g_runs;          // exec_run deadlines
std::vector<std::pair<int, int64_t>> g_lines;   // (line, cycle) of each render
std::vector<int64_t> g_vblanks;
std::vector<std::string> g_pngs;
int64_t g_timer = INT64_MAX;
int64_t g_timer_period = 0;           // > 0: the timer repeats
int g_timer_fires = 0;
int64_t g_watchdog = INT64_MAX;
int64_t g_overshoot = 0;
int g_platform_frames = 0;
int g_quit_at = -1;                   // platform_frame call that reports quit
std::vector<bool> g_frame_null;

void reset_fakes()
{
    g_calls.clear();
    g_runs.clear();
    g_lines.clear();
    g_vblanks.clear();
    g_pngs.clear();
    g_timer = INT64_MAX;
    g_timer_period = 0;
    g_timer_fires = 0;
    g_watchdog = INT64_MAX;
    g_overshoot = 0;
    g_platform_frames = 0;
    g_quit_at = -1;
    g_frame_null.clear();
}

} // namespace

// Fakes of the devices.
void exec_run(int64_t target)
{
    g_runs.push_back(target);
    pv_cycles = target + g_overshoot;
}
int exec_init(const pv_recomp_entry *, uint64_t, int) { return 0; }
void exec_set_verify(int) {}
void exec_event_changed(int64_t) {}
void exec_irq_changed(void) {}
void exec_reset(void) { g_calls.push_back("exec_reset"); }
void exec_report(void) {}
int exec_dump_misses(const char *) { return 0; }
int misses_check_list(const char *) { return 0; }
void bus_init(const pv_board *) {}
void bus_reset(void) { g_calls.push_back("bus_reset"); }
void io_reset(int) {}
void io_set_inputs(const pv_inputs *) {}
void io_watchdog_kick(void)
{
    g_calls.push_back("io_watchdog_kick");
    g_watchdog = INT64_MAX;
}
int64_t io_watchdog_deadline(void) { return g_watchdog; }
void kavo_reset(void) { g_calls.push_back("kavo_reset"); }
int64_t kavo_timer_deadline(void) { return g_timer; }
void kavo_timer_fire(void)
{
    g_timer_fires++;
    g_timer = g_timer_period > 0 ? g_timer + g_timer_period : INT64_MAX;
}
void kavo_vblank(void) { g_vblanks.push_back(pv_cycles); }
void pal_select_bank(int v) { g_calls.push_back("pal_select_bank(" + std::to_string(v) + ")"); }
int video_load(const uint8_t *, uint64_t, const uint8_t *, uint64_t, const uint8_t *,
               const uint8_t *)
{
    return 0;
}
void video_set_fix_bios(int v) { g_calls.push_back("video_set_fix_bios(" + std::to_string(v) + ")"); }
void video_shutdown(void) {}
void video_render_line(int line, uint32_t *row)
{
    g_lines.emplace_back(line, pv_cycles);
    row[0] = 0xFF000000u | (uint32_t)line;
}
void audio_init(const uint8_t *, uint64_t, const uint8_t *, const uint8_t *const *,
                const uint64_t *, int)
{
}
void audio_reset(void) { g_calls.push_back("audio_reset"); }
void audio_sync(void) {}
void audio_select_bios_rom(int v)
{
    g_calls.push_back("audio_select_bios_rom(" + std::to_string(v) + ")");
}
uint64_t audio_take_samples(int16_t *, uint64_t) { return 0; }
void platform_early_init(void) {}
int platform_init(const char *, int, int, const char *) { return 0; }
void platform_mute(void) {}
int platform_wav(const char *) { return 0; }
int platform_frame(const uint32_t *frame, pv_inputs *)
{
    g_frame_null.push_back(frame == nullptr);
    int n = g_platform_frames++;
    // Only the low byte counts: 0x100 means quit.
    return n == g_quit_at ? 0x100 : 1;
}
void platform_audio(const stereo_sample *, uint64_t) {}
int platform_shutdown(void) { return 0; }
void early_exit_arm(void) {}
void early_exit_disarm(void) {}
int write_png(const char *path, const uint32_t *, int, int)
{
    g_pngs.push_back(path);
    return std::string(path) == "bad.png" ? -1 : 0;
}
int script_load(const char *) { return 0; }
void script_apply(int64_t, pv_inputs *) {}

namespace {

const std::vector<std::string> k_reset_seq = {
    "bus_reset", "kavo_reset", "pal_select_bank(0)", "video_set_fix_bios(1)",
    "audio_select_bios_rom(1)", "audio_reset", "exec_reset", "io_watchdog_kick"};

TEST(FrameLoop, PowerOnResetOrder)
{
    reset_fakes();
    pv_cycles = 1234;
    pv_frame_start = 99;
    pv_irq_pending = 0;
    pv_power_on_reset();
    EXPECT_EQ(g_calls, k_reset_seq);
    EXPECT_EQ(pv_cycles, 0);
    EXPECT_EQ(pv_frame_start, 0);
    EXPECT_EQ(pv_irq_pending, 4);
}

TEST(FrameLoop, OneFrameMakesItsRunsRendersAndVblankInOrder)
{
    reset_fakes();
    pv_power_on_reset();
    pv_frame_loop(2, nullptr, 0);
    // 266 CPU runs per frame: 264 slot starts, the vblank point, the frame end.
    // 266 scheduler targets per frame: 264 slot starts, the vertical-blank
    // point and the frame end. The CPU runs once for each target it has not
    // reached yet (the first slot of a frame starts where the last ended).
    std::vector<int64_t> targets;
    for (int f = 0; f < 2; f++) {
        int64_t fs = (int64_t)f * 202752;
        for (int k = -16; k <= 247; k++) {
            int64_t slot = fs + (int64_t)(k + 16) * 768;
            targets.push_back(slot);
            if (k == 224)
                targets.push_back(slot + 574);
        }
        targets.push_back(fs + 202752);
    }
    ASSERT_EQ(targets.size(), 2u * 266u);
    std::vector<int64_t> want;
    int64_t at = 0;
    for (int64_t t : targets)
        if (t > at)
            want.push_back(at = t);
    EXPECT_EQ(g_runs, want);
    ASSERT_EQ(g_lines.size(), 448u);
    for (int k = 0; k < 224; k++) {
        EXPECT_EQ(g_lines[k].first, k);
        EXPECT_EQ(g_lines[k].second, (int64_t)(k + 16) * 768);
    }
    ASSERT_EQ(g_vblanks.size(), 2u);
    EXPECT_EQ(g_vblanks[0], 184894);
    EXPECT_EQ(g_vblanks[1], 202752 + 184894);
    EXPECT_EQ(pv_frame_start, 2 * 202752);
    // platform_frame: null first, then each frame, then the final call.
    EXPECT_EQ(g_frame_null, (std::vector<bool>{true, false, false}));
}

TEST(FrameLoop, FrameStartMovesOnlyAfterTheFrameEnd)
{
    reset_fakes();
    pv_power_on_reset();
    g_overshoot = 1000;   // the CPU stops past its deadlines
    pv_frame_loop(1, nullptr, 0);
    EXPECT_EQ(pv_frame_start, 202752);
    EXPECT_GE(pv_cycles, 202752);
    // Line 0 is still rendered in slot 0, however far the CPU ran past it.
    EXPECT_EQ(g_lines[0].first, 0);
}

TEST(FrameLoop, FrameLimitsAndQuit)
{
    struct Case {
        int64_t frames;
        int quit_at;
        std::vector<bool> nulls;
        size_t runs;
    } cases[] = {
        // No frame, or a quit before the first: the final call only, with
        // no picture to show or record.
        {0, -1, {true}, 0},
        {1, -1, {true, false}, 265},
        {-1, 0, {true, true}, 0},
        {-1, 3, {true, false, false, false, false}, 3 * 265},
    };
    for (const auto &c : cases) {
        reset_fakes();
        pv_power_on_reset();
        g_quit_at = c.quit_at;
        pv_frame_loop(c.frames, nullptr, 0);
        EXPECT_EQ(g_frame_null, c.nulls) << c.frames << "/" << c.quit_at;
        // The first slot of each frame starts where the CPU already is.
        EXPECT_EQ(g_runs.size(), c.runs) << c.frames << "/" << c.quit_at;
    }
}

TEST(FrameLoop, ScreenshotsInCommandLineOrderAndFailuresReported)
{
    reset_fakes();
    pv_power_on_reset();
    pv_screenshot shots[] = {{1, "b.png"}, {0, "a.png"}, {1, "bad.png"}, {1, "c.png"}, {9, "z.png"}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(pv_frame_loop(2, shots, 5), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_pngs, (std::vector<std::string>{"a.png", "b.png", "bad.png", "c.png"}));
    EXPECT_EQ(err,
              "[kestrum] frame 0 -> a.png\n[kestrum] frame 1 -> b.png\n"
              "error: cannot write bad.png\n[kestrum] frame 1 -> c.png\n");
}

// A screenshot that cannot be written is reported and the run goes on: the
// later frames run and their screenshots are written, and the loop's result
// says that one failed. A run whose screenshots were all written reports
// success.
TEST(FrameLoop, FailedScreenshotLetsTheRunGoOn)
{
    reset_fakes();
    pv_power_on_reset();
    pv_screenshot shots[] = {{0, "bad.png"}, {1, "b.png"}, {3, "bad.png"}, {4, "d.png"}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(pv_frame_loop(5, shots, 4), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: cannot write bad.png\n[kestrum] frame 1 -> b.png\n"
              "error: cannot write bad.png\n[kestrum] frame 4 -> d.png\n");
    EXPECT_EQ(g_pngs, (std::vector<std::string>{"bad.png", "b.png", "bad.png", "d.png"}));
    // Five frames, then the final call.
    EXPECT_EQ(g_frame_null, (std::vector<bool>{true, false, false, false, false, false}));

    reset_fakes();
    pv_power_on_reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pv_frame_loop(3, shots + 1, 1), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_pngs, (std::vector<std::string>{"b.png"}));
}

TEST(Scheduler, TimerAndWatchdogCutTheRuns)
{
    reset_fakes();
    pv_power_on_reset();
    g_timer = 1000;
    g_timer_period = 3000;
    g_watchdog = 5000;
    g_calls.clear();
    run_until(10000);
    EXPECT_EQ(g_runs, (std::vector<int64_t>{1000, 4000, 5000, 7000, 10000}));
    // The timer fires at 1000, 4000, 7000 and, reached by the last run, 10000.
    EXPECT_EQ(g_timer_fires, 4);
    // The watchdog reset ran once, with the power-on sequence minus the
    // clock, the frame start and the interrupt request.
    EXPECT_EQ(g_calls, k_reset_seq);
    EXPECT_EQ(pv_irq_pending, 4);
    EXPECT_EQ(pv_cycles, 10000);
}

TEST(Scheduler, PastDeadlinesAreServedWithoutRunningTheCpu)
{
    reset_fakes();
    pv_power_on_reset();
    pv_cycles = 500;
    g_timer = 100;
    run_until(400);   // already past the target: nothing at all
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(g_timer_fires, 0);

    // A repeating timer fires once per pass until its deadline lies ahead
    // (100 ... 500), then cuts the run at 550 and fires at 550 and 600.
    g_timer_period = 50;
    run_until(600);
    EXPECT_EQ(g_runs, (std::vector<int64_t>{550, 600}));
    EXPECT_EQ(g_timer_fires, 11);
}

TEST(Scheduler, WatchdogMidFrameKeepsTheClock)
{
    reset_fakes();
    pv_power_on_reset();
    g_watchdog = 100000;
    pv_frame_loop(1, nullptr, 0);
    int resets = 0;
    for (const auto &c : g_calls)
        resets += c == "exec_reset";
    EXPECT_EQ(resets, 2);   // power-on and one watchdog reset
    EXPECT_EQ(g_lines.size(), 224u);
    EXPECT_EQ(pv_frame_start, 202752);
}

} // namespace
