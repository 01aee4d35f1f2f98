// The machine's clocks and picture geometry: the one place these numbers
// are spelled out. Times are counted in 68000 cycles.
#pragma once

#include <cstdint>

// The picture: 320 x 224 pixels shown.
constexpr int pv_screen_width = 320;
constexpr int pv_screen_height = 224;

// The 68000 runs at 12 MHz; a line lasts 768 of its cycles and a frame 264
// lines: 16 above the picture, the 224 shown, then the vertical blank.
constexpr int64_t pv_cpu_hz = 12000000;
constexpr int64_t pv_line_cycles = 768;
constexpr int pv_frame_lines = 264;
constexpr int pv_lines_above = 16;
constexpr int64_t pv_frame_cycles = pv_line_cycles * pv_frame_lines;
// The vertical-blank interrupt comes this far into the first line below the
// picture.
constexpr int64_t pv_vblank_cycle = 574;
// Frames per second as the host paces and records them.
constexpr double pv_frame_rate = 59.185606;

// The Z80 runs at a third of the 68000 clock and makes one stereo frame of
// sound every 72 of its cycles: 55555 frames a second (55555.5, rounded
// down for the host).
constexpr int64_t pv_z80_divisor = 3;
constexpr int64_t pv_sample_z80_cycles = 72;
constexpr int pv_sample_rate = 55555;

static_assert(pv_frame_cycles == 202752, "a frame of 264 lines of 768 cycles");
static_assert(pv_frame_rate - (double)pv_cpu_hz / (double)pv_frame_cycles < 1e-6 &&
                  (double)pv_cpu_hz / (double)pv_frame_cycles - pv_frame_rate < 1e-6,
              "the frame rate follows from the clock");
static_assert(pv_cpu_hz / pv_z80_divisor / pv_sample_z80_cycles == pv_sample_rate,
              "the sample rate follows from the clock");
