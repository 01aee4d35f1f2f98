// Renders whole frames of 224 lines in which every line has more than 96
// visible sprites (all 381 are 512 lines tall), so the sprite pass always
// draws its full 96, plus a fix layer with a tile in every cell; 4096
// distinct sprite tiles in use. Also times
// the start-up decode of a full-size sprite image.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/events.h"
#include "machine/kavo.h"
#include "machine/pv_runtime.h"
#include "machine/video.h"

int64_t pv_cycles;
int64_t pv_frame_start;
uint8_t pv_irq_pending;
void exec_event_changed(int64_t) {}
void exec_irq_changed(void) {}

namespace {

std::vector<uint8_t> random_bytes(size_t n, unsigned seed)
{
    std::vector<uint8_t> v(n);
    srand(seed);
    for (uint8_t &b : v)
        b = (uint8_t)rand();
    return v;
}

// With random_zoom every sprite line reads a random tile row (the worst
// case for the cache); otherwise the shrink table is full size everywhere
// and a sprite reads its tile rows in order from line to line, as games do.
void load_busy_scene(bool random_zoom)
{
    std::vector<uint8_t> spr = random_bytes(128 * 4096, 1);
    std::vector<uint8_t> fix = random_bytes(32 * 4096, 2);
    std::vector<uint8_t> fixb = random_bytes(0x20000, 3);
    std::vector<uint8_t> zoom = random_bytes(0x10000, 4);
    if (!random_zoom)
        for (size_t i = 0; i < zoom.size(); i++)
            zoom[i] = (uint8_t)i;
    if (video_load(spr.data(), spr.size(), fix.data(), fix.size(), fixb.data(), zoom.data()) != 0)
        abort();
    kavo_reset();
    for (uint32_t i = 0; i < 4096; i++)
        pal_write(0x400000 + 2 * i, (uint16_t)(i * 7));
    for (unsigned j = 0; j < 381; j++) {
        kavo_vram[0x8000 + j] = (uint16_t)((j % 4 ? 15 : j % 16) << 8 | (j * 37 % 256));
        kavo_vram[0x8200 + j] = (uint16_t)((j * 11 % 512) << 7 | (32 + j % 32));
        kavo_vram[0x8400 + j] = (uint16_t)((j * 3 % 320) << 7);
        for (unsigned v = 0; v < 32; v++) {
            kavo_vram[64 * j + 2 * v] = (uint16_t)(j * 32 + v);
            kavo_vram[64 * j + 2 * v + 1] = (uint16_t)((j % 256) << 8 | (v & 3));
        }
    }
    for (unsigned c = 0; c < 40; c++)
        for (unsigned r = 0; r < 32; r++)
            kavo_vram[0x7000 + 32 * c + r] = (uint16_t)((c * 32 + r) % 4096);
    video_set_fix_bios(0);
}

void BM_RenderFrame(benchmark::State &state)
{
    load_busy_scene(state.range(0) != 0);
    static uint32_t fb[320 * 224];
    for (auto _ : state) {
        for (int k = 0; k < 224; k++)
            video_render_line(k, fb + 320 * k);
        benchmark::DoNotOptimize(fb);
    }
    video_shutdown();
}
BENCHMARK(BM_RenderFrame)->ArgName("random_zoom")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DecodeFullSpriteImage(benchmark::State &state)
{
    std::vector<uint8_t> spr = random_bytes(0x4000000, 5);
    std::vector<uint8_t> fixb(0x20000), zoom(0x10000);
    for (auto _ : state) {
        if (video_load(spr.data(), spr.size(), nullptr, 0, fixb.data(), zoom.data()) != 0)
            abort();
    }
    video_shutdown();
}
BENCHMARK(BM_DecodeFullSpriteImage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
