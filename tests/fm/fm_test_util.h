// Helpers shared by the YM2610 tests: a sample ROM behind the chip's
// external read, register writes, rendering and simple signal measurements.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fm/fm.h"

// Sample memory for the chip. The access class is ignored, so both ADPCM units see the same bytes,
// and an address past the end of data reads as 0; a test that needs no samples can leave data
// empty.
struct test_rom : fm::chip_interface {
    std::vector<uint8_t> data;
    uint8_t external_read(int access_class, uint32_t address) override
    {
        (void)access_class;
        return address < data.size() ? data[address] : 0;
    }
};

constexpr double k_frame_rate = 8000000.0 / 144.0;

// bank 0: ports 0/1, bank 1: ports 2/3
inline void reg(fm::ym2610 &chip, int bank, uint8_t addr, uint8_t data)
{
    // The even port selects the register and the odd port next to it supplies the value, so the
    // address has to go first.
    chip.write(bank * 2u, addr);
    chip.write(bank * 2u + 1, data);
}

// Channel slot c (0-5) of the register map: bank, register offset.
inline int chan_bank(int c) { return c / 3; }
inline uint8_t chan_off(int c) { return (uint8_t)(c % 3); }
// Codes skip 3: slots 0 to 5 give 0, 1, 2, 4, 5, 6.
inline uint8_t key_code(int c) { return (uint8_t)((c / 3) * 4 + c % 3); }

// Operator register offsets (+0, +8, +4, +C) of S1..S4.
constexpr uint8_t k_op_off[4] = {0x0, 0x8, 0x4, 0xC};

// Raw register bytes in the order set_op writes them, from 0x30 up to 0x80.
struct op_patch {
    uint8_t dt_mul, tl, ks_ar, am_d1r, d2r, sl_rr;
};

inline void set_op(fm::ym2610 &chip, int c, int op, const op_patch &p)
{
    int b = chan_bank(c);
    uint8_t o = (uint8_t)(chan_off(c) + k_op_off[op]);
    reg(chip, b, (uint8_t)(0x30 + o), p.dt_mul);
    reg(chip, b, (uint8_t)(0x40 + o), p.tl);
    reg(chip, b, (uint8_t)(0x50 + o), p.ks_ar);
    reg(chip, b, (uint8_t)(0x60 + o), p.am_d1r);
    reg(chip, b, (uint8_t)(0x70 + o), p.d2r);
    reg(chip, b, (uint8_t)(0x80 + o), p.sl_rr);
    // Zero keeps the operator's SSG-type envelope off, whatever an earlier patch left there.
    reg(chip, b, (uint8_t)(0x90 + o), 0);
}

inline void set_pitch(fm::ym2610 &chip, int c, uint32_t fnum, uint32_t block)
{
    int b = chan_bank(c);
    // The high byte is only latched until the low byte is written, so 0xA4 must come before 0xA0.
    // Keep fnum below 0x800, or it runs into the block bits: block 4 with fnum 0x40E writes 0x24,
    // then 0x0E.
    reg(chip, b, (uint8_t)(0xA4 + chan_off(c)), (uint8_t)((block << 3) | (fnum >> 8)));
    reg(chip, b, (uint8_t)(0xA0 + chan_off(c)), (uint8_t)fnum);
}

inline void set_channel(fm::ym2610 &chip, int c, uint8_t fb_alg, uint8_t pan)
{
    int b = chan_bank(c);
    reg(chip, b, (uint8_t)(0xB0 + chan_off(c)), fb_alg);
    reg(chip, b, (uint8_t)(0xB4 + chan_off(c)), pan);
}

inline void key(fm::ym2610 &chip, int c, uint8_t ops)
{
    // Key writes for all six slots go through bank 0. Bit 0 of ops is S1 and bit 3 is S4; ops 0xF
    // on slot 4 writes 0xF5, and ops 0 releases the note.
    reg(chip, 0, 0x28, (uint8_t)((ops << 4) | key_code(c)));
}

// Quiet patch: a full-attenuation operator.
constexpr op_patch k_silent = {0x01, 0x7F, 0x1F, 0x00, 0x00, 0x0F};

// Algorithm 7 with only S4 sounding, full level.
inline void sine_voice(fm::ym2610 &chip, int c, uint32_t fnum, uint32_t block, uint8_t mul,
                       uint8_t sl_rr = 0x0F, uint8_t ks = 0)
{
    set_channel(chip, c, 0x07, 0xC0);
    // All four operators reach the output in algorithm 7, so the other three need full
    // attenuation. The voice stays unkeyed until the caller uses key().
    for (int op = 0; op < 3; op++)
        set_op(chip, c, op, k_silent);
    set_op(chip, c, 3, op_patch{mul, 0x00, (uint8_t)((ks << 6) | 0x1F), 0x00, 0x00, sl_rr});
    set_pitch(chip, c, fnum, block);
}

inline std::vector<fm::output> render(fm::ym2610 &chip, size_t n)
{
    std::vector<fm::output> out(n);
    chip.generate(out.data(), (uint32_t)n);
    return out;
}

inline std::vector<double> channel(const std::vector<fm::output> &o, int which)
{
    std::vector<double> v;
    v.reserve(o.size());
    for (const fm::output &x : o)
        v.push_back(x.data[which]);
    return v;
}

// Frequency from rising zero crossings of the signal minus its mean.
inline double measure_freq(const std::vector<double> &x)
{
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= (double)x.size();
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < x.size(); i++) {
        double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0 && b >= 0) {
            // Linear interpolation between the two samples: a = -1 and b = 3 put the crossing a
            // quarter of a frame after i - 1.
            double t = (double)(i - 1) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            count++;
        }
    }
    if (count < 2)
        return 0;
    // N crossings span N - 1 periods: 11 crossings over 1000 frames give about 555.6 Hz.
    return (count - 1) / (last - first) * k_frame_rate;
}

// Largest magnitude in the window, measured from zero and not from the mean; a window running past
// the end is cut short.
inline double peak(const std::vector<double> &x, size_t from, size_t len)
{
    double p = 0;
    for (size_t i = from; i < from + len && i < x.size(); i++)
        p = std::fmax(p, std::fabs(x[i]));
    return p;
}

inline bool all_zero(const std::vector<fm::output> &o)
{
    for (const fm::output &x : o)
        if (x.data[0] || x.data[1] || x.data[2])
            return false;
    return true;
}
