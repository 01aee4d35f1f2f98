// Whole-system speed: the program on the demo ROM set with the scripted
// fight (tests/demo/duel.input), headless and muted, as fast as it goes.
// Prints frames per second and where the time went:
//
//   68000       exec_run: translated routines and the interpreter, with the
//               bus, the video controller's registers and the I/O they reach
//   video       video_render_line: drawing the 224 visible lines
//   sound CPU   audio_sync, audio_command, audio_reply,
//               audio_select_bios_rom, audio_take_samples: the Z80 catching
//               up with the 68000, its timers, latches and sample ring
//   FM          ym2610_generate: the YM2610 synthesis and its mix to 16 bits
//   frame loop  the rest: scheduling, interrupts, input script, host frame
//
// Each share is the time inside that group of entry points less the time of
// the other groups nested in it (the 68000 writing a sound command runs the
// Z80, which renders FM samples). The entry points are wrapped at link time
// (--wrap), so the runtime is the program's own; they are all called across
// units, which is what the wrapping needs. The clock is read twice per call
// (a few percent on the video share, over 200 calls a frame).
//
// Usage: system_bench [FRAMES] [--interp]   (default 3000 frames)
#include "core/game.h"
#include "core/palvane.h"
#include "machine/io.h"
#include "machine/pv_runtime.h"
#include "machine/ym2610.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

namespace {

enum zone_id { Z_M68K, Z_VIDEO, Z_SOUND, Z_FM, Z_COUNT };
const char *const k_zone_names[Z_COUNT] = {"68000", "video", "sound CPU", "FM"};

uint64_t s_self[Z_COUNT]; // time in the zone, nested zones excluded
uint64_t s_calls[Z_COUNT];
uint64_t s_nested;        // time of zones nested in the one being timed
uint64_t s_first, s_last; // first entry and last exit of any zone

uint64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

// Times one call of a wrapped entry point.
template <typename F> auto timed(zone_id z, F call)
{
    struct scope {
        zone_id z;
        uint64_t saved, t0;
        explicit scope(zone_id id) : z(id), saved(s_nested), t0(now_ns())
        {
            s_nested = 0;
            if (!s_first)
                s_first = t0;
        }
        ~scope()
        {
            uint64_t t1 = now_ns();
            uint64_t dt = t1 - t0;
            s_self[z] += dt - s_nested;
            s_calls[z]++;
            s_nested = saved + dt;
            s_last = t1;
        }
    } s(z);
    return call();
}

} // namespace

extern "C" {
void __real__Z8exec_runl(int64_t target);
void __real__Z17video_render_lineiPj(int line, uint32_t *row);
void __real__Z10audio_syncv(void);
void __real__Z13audio_commandh(uint8_t cmd);
uint8_t __real__Z11audio_replyv(void);
void __real__Z21audio_select_bios_romi(int flag);
uint64_t __real__Z18audio_take_samplesPsm(int16_t *out, uint64_t max_frames);
void __real__Z15ym2610_generateP13stereo_samplem(stereo_sample *out, uint64_t frames);

void __wrap__Z8exec_runl(int64_t target)
{
    timed(Z_M68K, [&] { __real__Z8exec_runl(target); });
}
void __wrap__Z17video_render_lineiPj(int line, uint32_t *row)
{
    timed(Z_VIDEO, [&] { __real__Z17video_render_lineiPj(line, row); });
}
void __wrap__Z10audio_syncv(void)
{
    timed(Z_SOUND, [&] { __real__Z10audio_syncv(); });
}
void __wrap__Z13audio_commandh(uint8_t cmd)
{
    timed(Z_SOUND, [&] { __real__Z13audio_commandh(cmd); });
}
uint8_t __wrap__Z11audio_replyv(void)
{
    return timed(Z_SOUND, [&] { return __real__Z11audio_replyv(); });
}
void __wrap__Z21audio_select_bios_romi(int flag)
{
    timed(Z_SOUND, [&] { __real__Z21audio_select_bios_romi(flag); });
}
uint64_t __wrap__Z18audio_take_samplesPsm(int16_t *out, uint64_t max_frames)
{
    return timed(Z_SOUND, [&] { return __real__Z18audio_take_samplesPsm(out, max_frames); });
}
void __wrap__Z15ym2610_generateP13stereo_samplem(stereo_sample *out, uint64_t frames)
{
    timed(Z_FM, [&] { __real__Z15ym2610_generateP13stereo_samplem(out, frames); });
}
}

int main(int argc, char **argv)
{
    long frames = 3000;
    bool interp = false;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--interp"))
            interp = true;
        else if (std::atol(argv[i]) > 0)
            frames = std::atol(argv[i]);
        else {
            std::fprintf(stderr, "usage: %s [FRAMES] [--interp]\n", argv[0]);
            return 2;
        }
    }
    std::vector<std::string> args = {"kestrum", "--rom-path", DEMO_ROMS, "--headless", "--mute",
                                     "--frames", std::to_string(frames), "--input", DEMO_SCRIPT};
    if (interp)
        args.push_back("--interp");
    std::vector<char *> av;
    for (std::string &a : args)
        av.push_back(a.data());
    av.push_back(nullptr);

    uint64_t t0 = now_ns();
    int st = pv_main((int)args.size(), av.data(), &k_tarnwick, pv_recomp_table, pv_recomp_count,
                     &pv_recomp_roms);
    uint64_t t1 = now_ns();
    if (st != 0)
        return st;

    // The run proper: from the first timed call to the last, start-up and
    // shutdown left out.
    double run = (double)(s_last - s_first);
    uint64_t timed_sum = 0;
    for (uint64_t t : s_self)
        timed_sum += t;
    std::printf("system: %ld frames%s in %.3f s (start-up and shutdown %.3f s more)\n", frames,
                interp ? ", interpreter only" : "", run / 1e9, (double)(t1 - t0 - (s_last - s_first)) / 1e9);
    std::printf("system: %.0f frames/s\n", (double)frames / (run / 1e9));
    for (int z = 0; z < Z_COUNT; z++)
        std::printf("  %-11s %5.1f %%  %8.1f us/frame  %9llu calls\n", k_zone_names[z],
                    100.0 * (double)s_self[z] / run, (double)s_self[z] / 1e3 / (double)frames,
                    (unsigned long long)s_calls[z]);
    double rest = run - (double)timed_sum;
    std::printf("  %-11s %5.1f %%  %8.1f us/frame\n", "frame loop", 100.0 * rest / run,
                rest / 1e3 / (double)frames);
    return 0;
}
