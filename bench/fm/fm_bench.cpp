// YM2610 rendering cost. BM_Ym2610Frames has all channels active: four FM channels (all
// operators, feedback, LFO vibrato and tremolo), three SSG tones with noise
// and envelope, six ADPCM-A channels and ADPCM-B, from the moment they start
// (each iteration renders the same first second). Real time is 55555 frames a
// second; the counter `x_realtime` says how many times faster we are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "fm/fm.h"

namespace {

struct bench_rom : fm::chip_interface {
    std::vector<uint8_t> data = std::vector<uint8_t>(1 << 20);
    bench_rom()
    {
        uint32_t x = 1;
        for (uint8_t &b : data) {
            x = x * 1664525u + 1013904223u;
            b = (uint8_t)(x >> 24);
        }
    }
    uint8_t external_read(int, uint32_t address) override { return data[address & (data.size() - 1)]; }
};

void w(fm::ym2610 &chip, int bank, uint8_t addr, uint8_t data)
{
    chip.write(bank * 2u, addr);
    chip.write(bank * 2u + 1, data);
}

void busy_chip(fm::ym2610 &chip)
{
    w(chip, 0, 0x22, 0x0D); // LFO on
    for (int c : {1, 2, 4, 5}) {
        int b = c / 3;
        uint8_t off = (uint8_t)(c % 3);
        w(chip, b, (uint8_t)(0xB0 + off), (uint8_t)(0x38 | (c & 7)));
        w(chip, b, (uint8_t)(0xB4 + off), 0xF7);
        for (uint8_t o : {0x0, 0x4, 0x8, 0xC}) {
            w(chip, b, (uint8_t)(0x30 + off + o), 0x31);
            w(chip, b, (uint8_t)(0x40 + off + o), 0x10);
            w(chip, b, (uint8_t)(0x50 + off + o), 0x1F);
            w(chip, b, (uint8_t)(0x60 + off + o), 0x85);
            w(chip, b, (uint8_t)(0x70 + off + o), 0x02);
            w(chip, b, (uint8_t)(0x80 + off + o), 0x12);
        }
        w(chip, b, (uint8_t)(0xA4 + off), 0x22);
        w(chip, b, (uint8_t)(0xA0 + off), (uint8_t)(0x40 + c * 9));
        w(chip, 0, 0x28, (uint8_t)(0xF0 | (b * 4 + off)));
    }
    const uint8_t ssg[][2] = {{0, 0x1C}, {1, 1}, {2, 0xBE}, {4, 0x5F}, {6, 0x0F}, {7, 0x30},
                              {8, 0x0F}, {9, 0x10}, {10, 0x0C}, {11, 0x40}, {12, 0x01}, {13, 0x0E}};
    for (const auto &r : ssg)
        w(chip, 0, r[0], r[1]);
    w(chip, 1, 0x01, 0x3F);
    for (uint8_t c = 0; c < 6; c++) {
        w(chip, 1, (uint8_t)(0x08 + c), 0xDF);
        w(chip, 1, (uint8_t)(0x10 + c), (uint8_t)(c * 0x20));
        w(chip, 1, (uint8_t)(0x20 + c), (uint8_t)(c * 0x20 + 0x1F));
        w(chip, 1, (uint8_t)(0x28 + c), 0x0F);
    }
    w(chip, 1, 0x00, 0x3F);
    const uint8_t b[][2] = {{0x11, 0xC0}, {0x12, 0}, {0x13, 0}, {0x14, 0xFF}, {0x15, 0x0F},
                            {0x19, 0x55}, {0x1A, 0x55}, {0x1B, 0xFF}, {0x10, 0x90}};
    for (const auto &r : b)
        w(chip, 0, r[0], r[1]);
}

// A game's usual mix: two FM channels sounding and two released to silence,
// the SSG's tones and noise switched off, one ADPCM-A voice and ADPCM-B.
void game_mix(fm::ym2610 &chip)
{
    busy_chip(chip);
    for (int off : {1, 2}) {
        for (uint8_t o : {0x0, 0x4, 0x8, 0xC})
            w(chip, 1, (uint8_t)(0x80 + off + o), 0x1F);
        w(chip, 0, 0x28, (uint8_t)(4 + off));
    }
    w(chip, 0, 0x07, 0x3F);
    w(chip, 1, 0x00, 0xBE); // ADPCM-A: all voices but the first stopped
    std::vector<fm::output> settle(5555);
    chip.generate(settle.data(), (uint32_t)settle.size());
}

// One second of sound from the state `setup` leaves, in calls of `per_call`
// frames. The program's adapter asks for runs of up to 256 frames; a run is
// as long as the time since the last register write or status read, so
// single frames are asked for too, within bursts of writes.
void run_second(benchmark::State &state, void (*setup)(fm::ym2610 &), uint32_t per_call)
{
    bench_rom rom;
    fm::ym2610 start(rom, 0x36);
    setup(start);
    fm::ym2610 chip = start;
    std::vector<fm::output> out(55555);
    for (auto _ : state) {
        // every iteration renders the same second: the envelopes would
        // otherwise fade over a long run and make later seconds cheaper
        state.PauseTiming();
        chip = start;
        state.ResumeTiming();
        for (uint32_t i = 0; i < out.size(); i += per_call)
            chip.generate(&out[i], std::min<uint32_t>(per_call, (uint32_t)out.size() - i));
        benchmark::DoNotOptimize(out.data());
    }
    // one iteration is one second of sound
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)out.size());
}

void BM_Ym2610Frames(benchmark::State &state)
{
    run_second(state, busy_chip, 55555);
}
BENCHMARK(BM_Ym2610Frames)->Unit(benchmark::kMillisecond);

void BM_Ym2610GameMixInRuns(benchmark::State &state)
{
    run_second(state, game_mix, 256);
}
BENCHMARK(BM_Ym2610GameMixInRuns)->Unit(benchmark::kMillisecond);

void BM_Ym2610GameMixOneByOne(benchmark::State &state)
{
    run_second(state, game_mix, 1);
}
BENCHMARK(BM_Ym2610GameMixOneByOne)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
