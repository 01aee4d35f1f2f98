// Line renderer and graphics decoding speed.
//
// BM_RenderFrame: whole frames of 224 lines in which every line has more
// than 96 visible sprites (all 381 are 512 lines tall), so the sprite pass
// always draws its full 96, plus a fix layer with a tile in every cell;
// 4096 distinct sprite tiles in use.
// BM_RenderGameFrame: a frame as a fighting game draws it: a background of
// full-height sprite columns, two fighters, a few effects, a fix layer that
// is mostly blank; with "moving", sprites move through the video
// controller every frame, as they do in play, or before every line.
// Both take the way of drawing as an argument (video_set_render_variant
// flags): 0 the default, 1 the full sprite scan on every line, 2 plain
// loops.
// BM_DecodeFullSpriteImage / BM_DecodeSmallSetInFullImage: the start-up
// decode of a full-size sprite image, and of one whose ROM files fill only
// its first 512 KB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

void load_graphics(bool random_zoom)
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
}

void vram_write(uint16_t addr, uint16_t value)
{
    kavo_write(0x3C0000, addr);
    kavo_write(0x3C0002, value);
}

void put_sprite(unsigned j, unsigned y, unsigned height, unsigned x, unsigned hs, unsigned f, bool sticky)
{
    vram_write((uint16_t)(0x8000 + j), (uint16_t)(hs << 8 | f));
    vram_write((uint16_t)(0x8200 + j), (uint16_t)(y << 7 | (sticky ? 0x40u : 0u) | height));
    vram_write((uint16_t)(0x8400 + j), (uint16_t)(x << 7));
}

void put_tiles(unsigned j, unsigned first_tile, unsigned palette)
{
    for (unsigned v = 0; v < 32; v++) {
        vram_write((uint16_t)(64 * j + 2 * v), (uint16_t)(first_tile + v));
        vram_write((uint16_t)(64 * j + 2 * v + 1), (uint16_t)(palette << 8));
    }
}

// With random_zoom every sprite line reads a random tile row (the worst
// case for the cache); otherwise the shrink table is full size everywhere
// and a sprite reads its tile rows in order from line to line, as games do.
void load_busy_scene(bool random_zoom)
{
    load_graphics(random_zoom);
    for (unsigned j = 0; j < 381; j++) {
        kavo_vram[0x8000 + j] = (uint16_t)((j % 4 ? 15 : j % 16) << 8 | (j * 37 % 256));
        kavo_vram[0x8200 + j] = (uint16_t)((j * 11 % 512) << 7 | (32 + j % 32));
        kavo_vram[0x8400 + j] = (uint16_t)((j * 3 % 320) << 7);
        for (unsigned v = 0; v < 32; v++) {
            kavo_vram[64 * j + 2 * v] = (uint16_t)(j * 32 + v);
            kavo_vram[64 * j + 2 * v + 1] = (uint16_t)((j % 256) << 8 | (v & 3));
        }
    }
    kavo_sprite_ctrl_gen++;
    for (unsigned c = 0; c < 40; c++)
        for (unsigned r = 0; r < 32; r++)
            kavo_vram[0x7000 + 32 * c + r] = (uint16_t)((c * 32 + r) % 4096);
    kavo_fix_map_gen++;
    video_set_fix_bios(0);
}

// Sprite numbers of the game scene's fighters.
const unsigned k_fighters[2] = {40, 60};

void load_game_scene(void)
{
    load_graphics(false);
    // Background: 20 chained columns of 14 tiles covering the picture.
    put_sprite(1, 496, 14, 0, 15, 255, false);
    put_tiles(1, 0, 1);
    for (unsigned j = 2; j <= 20; j++) {
        put_sprite(j, 0, 0, 0, 15, 255, true);
        put_tiles(j, 32 * j, 1 + j % 4);
    }
    // Two fighters of four columns by six tiles, and a few small effects.
    for (unsigned n = 0; n < 2; n++) {
        unsigned first = k_fighters[n];
        put_sprite(first, 400, 6, 100 + 80 * n, 15, 255, false);
        put_tiles(first, 1024 + 128 * n, 20 + n);
        for (unsigned j = first + 1; j < first + 4; j++) {
            put_sprite(j, 0, 0, 0, 15, 255, true);
            put_tiles(j, 1024 + 128 * n + 32 * (j - first), 20 + n);
        }
    }
    for (unsigned j = 80; j < 90; j++) {
        put_sprite(j, 300 + 9 * j % 100, 1, 30 * (j - 80), 15, 255, false);
        put_tiles(j, 2048 + j, 30);
    }
    // Fix layer: a line of text at the top and at the bottom.
    for (unsigned c = 0; c < 40; c++) {
        for (unsigned r = 0; r < 32; r++) {
            bool text = (r == 2 || r == 29) && c % 3 != 0;
            vram_write((uint16_t)(0x7000 + 32 * c + r), (uint16_t)(text ? 0x1000u | (c * 32 + r) : 0u));
        }
    }
    video_set_fix_bios(0);
}

// Times whole frames of the loaded scene drawn the way state.range(1)
// says; before_line(k) runs ahead of each line k, inside the timing.
template <typename F>
void time_frames(benchmark::State &state, F before_line)
{
    video_set_render_variant((unsigned)state.range(1));
    static uint32_t fb[320 * 224];
    for (auto _ : state) {
        for (int k = 0; k < 224; k++) {
            before_line(k);
            video_render_line(k, fb + 320 * k);
        }
        benchmark::DoNotOptimize(fb);
    }
    video_set_render_variant(0);
    video_shutdown();
}

void BM_RenderFrame(benchmark::State &state)
{
    load_busy_scene(state.range(0) != 0);
    time_frames(state, [](int) {});
}
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"random_zoom", "variant"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// moving: 0 nothing moves, 1 the fighters move once a frame, 2 an effect
// sprite moves before every line (the worst case for the kept lists).
void BM_RenderGameFrame(benchmark::State &state)
{
    load_game_scene();
    long moving = state.range(0);
    unsigned frame = 0;
    time_frames(state, [&](int k) {
        if (moving == 2) {
            vram_write(0x8400 + 80, (uint16_t)((unsigned)(k + frame) % 320 << 7));
        } else if (moving == 1 && k == 0) {
            for (unsigned n = 0; n < 2; n++)
                vram_write((uint16_t)(0x8400 + k_fighters[n]), (uint16_t)((100 + 80 * n + frame % 64) << 7));
        }
        if (k == 223)
            frame++;
    });
}
BENCHMARK(BM_RenderGameFrame)
    ->ArgNames({"moving", "variant"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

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

// The image is allocated the way the ROM loader does it (zero pages until
// written), so the timing includes touching the empty part.
void BM_DecodeSmallSetInFullImage(benchmark::State &state)
{
    std::vector<uint8_t> fixb(0x20000), zoom(0x10000);
    std::vector<uint8_t> data = random_bytes(0x80000, 6);
    for (auto _ : state) {
        state.PauseTiming();
        uint8_t *spr = (uint8_t *)calloc(0x4000000, 1);
        if (!spr)
            abort();
        memcpy(spr, data.data(), data.size());
        state.ResumeTiming();
        if (video_load(spr, 0x4000000, nullptr, 0, fixb.data(), zoom.data()) != 0)
            abort();
        state.PauseTiming();
        free(spr);
        state.ResumeTiming();
    }
    video_shutdown();
}
BENCHMARK(BM_DecodeSmallSetInFullImage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
