// Test harness for the sound side: compiles the module itself into the test
// (so its file-level state can be inspected and set), supplies the 68000
// clock and a fake YM2610 that numbers its output frames and logs writes.
// Include from exactly one source file per test executable.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "machine/audio.cpp"

int64_t pv_cycles;

namespace fake_ym {

struct write_rec {
    int offset;
    uint8_t value;
    int64_t frames_made;  // frames the chip had generated before the write
    int64_t clock;        // sound clock at the write
};

int64_t g_frames_made;               // running frame number of the chip
std::vector<uint64_t> g_stretches;   // sizes of the generate calls
std::vector<write_rec> g_writes;
uint8_t g_status = 0;
int g_resets;

void clear()
{
    g_frames_made = 0;
    g_stretches.clear();
    g_writes.clear();
    g_status = 0;
    g_resets = 0;
}

} // namespace fake_ym

void ym2610_init(const uint8_t *const *, const uint64_t *, int) {}
void ym2610_reset(void) { fake_ym::g_resets++; }
void ym2610_write(int offset, uint8_t value)
{
    fake_ym::g_writes.push_back({offset, value, fake_ym::g_frames_made, s_z80_clock});
}
uint8_t ym2610_read(int offset) { return offset == 2 ? fake_ym::g_status : 0; }

// Frame k of the chip's output is (k, -k), so order and loss are visible.
void ym2610_generate(stereo_sample *out, uint64_t frames)
{
    fake_ym::g_stretches.push_back(frames);
    for (uint64_t i = 0; i < frames; i++) {
        int16_t k = (int16_t)fake_ym::g_frames_made++;
        out[i] = stereo_sample{k, (int16_t)-k};
    }
}

// A 128 KB system sound ROM and a cartridge sound ROM, filled with a
// pattern that tells offsets apart, program at address 0.
struct sound_fixture : ::testing::Test {
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x20000);
    std::vector<uint8_t> cart = std::vector<uint8_t>(0x20000);

    static void pattern(std::vector<uint8_t> &rom, uint8_t salt)
    {
        for (size_t i = 0; i < rom.size(); i++)
            rom[i] = (uint8_t)((i >> 8) * 31 + i * 7 + salt);
    }

    void SetUp() override
    {
        pattern(bios, 0x11);
        pattern(cart, 0x5C);
        // Both ROMs start with HALT, so a test that runs no program of its
        // own runs no pattern bytes as code.
        bios[0] = 0x76;
        cart[0] = 0x76;
        fake_ym::clear();
        pv_cycles = 0;
        s_use_bios_rom = 1;
        s_ring_head = 0;
        s_ring_count = 0;
        s_cmd = 0xEE;
        s_reply = 0xEE;
        start();
    }

    // (Re)start the sound side on the current ROM images at time 0.
    void start()
    {
        pv_cycles = 0;
        audio_init(cart.data(), cart.size(), bios.data(), nullptr, nullptr, 0);
    }

    static void load(std::vector<uint8_t> &rom, uint16_t at, std::initializer_list<uint8_t> code)
    {
        memcpy(rom.data() + at, code.begin(), code.size());
    }

    // Map the cartridge sound ROM; the Z80 restarts at its address 0.
    static void use_cart() { audio_select_bios_rom(0); }

    // Run the sound CPU up to Z80 time t (absolute, in Z80 cycles).
    static void run_to(int64_t t)
    {
        pv_cycles = t * 3;
        audio_sync();
    }
};
