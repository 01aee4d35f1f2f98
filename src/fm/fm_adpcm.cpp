// ADPCM section: six ADPCM-A channels (4-bit samples at 18.5 kHz, 12-bit
// wrapping decoder) and the ADPCM-B channel (variable rate, 16-bit clamping
// decoder, linear interpolation between decoded samples).
//
// Start and end registers count 256-byte blocks; the end block is played to
// its last byte. Each byte holds two samples, high nibble first.
#include "fm/fm.h"

#include <algorithm>
#include <cmath>

namespace fm {

// Decoder step sizes of ADPCM-A.
const int16_t k_adpcm_a_steps[49] = {
    16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66,
    73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307,
    337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411,
    1552};
const int8_t k_adpcm_a_adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};

// ADPCM-B step scaling, in 1/64, by the nibble's magnitude.
const int16_t k_adpcm_b_scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};

namespace {

// ADPCM-A gain by total attenuation (total level and channel level added),
// 0.75 dB a step, in 1/65536; full level multiplies the decoder by 7.5.
int32_t s_a_gain[128];
// The ADPCM-A decoder by step index and nibble: the change of the
// accumulator and the next step index.
int16_t s_a_delta[49][16];
uint8_t s_a_next[49][16];
bool s_tables_ready;

uint32_t block_start(const uint8_t *lo, const uint8_t *hi)
{
    return (uint32_t)((*hi << 8) | *lo) << 9; // blocks of 256 bytes, in nibbles
}

uint32_t block_end(const uint8_t *lo, const uint8_t *hi)
{
    return block_start(lo, hi) | 0x1FF;
}

uint32_t fetch_nibble(chip_interface *intf, int access_class, uint32_t addr)
{
    uint8_t b = intf ? intf->external_read(access_class, (addr >> 1) & 0xFFFFFF) : 0;
    return (addr & 1) ? (b & 15) : (b >> 4);
}

void a_key_on(adpcm_a_state *s, int c)
{
    adpcm_a_channel *ch = &s->ch[c];
    ch->playing = 1;
    ch->addr = block_start(&s->regs[0x10 + c], &s->regs[0x18 + c]);
    ch->end = block_end(&s->regs[0x20 + c], &s->regs[0x28 + c]);
    ch->acc = 0;
    ch->step_idx = 0;
}

// The decoder value at the channel's level, 0 while it is stopped.
int32_t a_output(const adpcm_a_channel *ch)
{
    // at most 2048 times 7.5 * 65536: the product fits 32 bits
    return ch->playing ? (ch->acc * ch->gain) >> 16 : 0;
}

// Level and pan from the registers.
void a_update_level(adpcm_a_state *s, int c)
{
    adpcm_a_channel *ch = &s->ch[c];
    uint8_t ctl = s->regs[0x08 + c];
    uint32_t att = (63u - (s->regs[0x01] & 0x3F)) + (31u - (ctl & 0x1F));
    ch->gain = s_a_gain[att];
    ch->pan_l = (ctl & 0x80) ? -1 : 0;
    ch->pan_r = (ctl & 0x40) ? -1 : 0;
}

void a_update_sums(adpcm_a_state *s)
{
    int32_t l = 0, r = 0;
    for (int c = 0; c < 6; c++) {
        int32_t v = a_output(&s->ch[c]);
        l += v & s->ch[c].pan_l;
        r += v & s->ch[c].pan_r;
    }
    s->sum_l = l;
    s->sum_r = r;
}

void raise_flag(adpcm_flags *flags, uint8_t bit)
{
    if (!(flags->mask & bit))
        flags->status |= bit;
}

// back to the start address with the decoder reset (start and loop)
void b_restart(adpcm_b_state *s)
{
    s->addr = s->start;
    s->acc = 0;
    s->step = 127;
}

void b_decode(adpcm_b_state *s, uint32_t n)
{
    int32_t diff = ((int32_t)(2 * (n & 7) + 1) * s->step) >> 3;
    int32_t neg = -(int32_t)((n >> 3) & 1);
    s->acc = std::clamp(s->acc + ((diff ^ neg) - neg), -32768, 32767);
    s->step = std::clamp((s->step * k_adpcm_b_scale[n & 7]) >> 6, 127, 24576);
}

} // namespace

void fm_adpcm_init_tables(void)
{
    if (s_tables_ready)
        return;
    for (int i = 0; i < 128; i++)
        s_a_gain[i] = (int32_t)std::lround(7.5 * 65536.0 * std::pow(10.0, -0.75 * i / 20.0));
    for (int idx = 0; idx < 49; idx++) {
        for (int n = 0; n < 16; n++) {
            int32_t diff = ((2 * (n & 7) + 1) * k_adpcm_a_steps[idx]) >> 3;
            s_a_delta[idx][n] = (int16_t)((n & 8) ? -diff : diff);
            s_a_next[idx][n] = (uint8_t)std::clamp(idx + k_adpcm_a_adjust[n & 7], 0, 48);
        }
    }
    s_tables_ready = true;
}

void fm_adpcm_a_reset(adpcm_a_state *s)
{
    *s = adpcm_a_state{};
    // channels start panned to both sides at full level
    for (int c = 0; c < 6; c++)
        s->regs[0x08 + c] = 0xDF;
    for (int c = 0; c < 6; c++)
        a_update_level(s, c);
}

void fm_adpcm_a_write(adpcm_a_state *s, uint8_t reg, uint8_t data)
{
    if (reg >= 0x30)
        return;
    s->regs[reg] = data;
    if (reg == 0) {
        for (int c = 0; c < 6; c++) {
            if (!(data & (1u << c)))
                continue;
            if (data & 0x80)
                s->ch[c].playing = 0; // dump: stop without an end flag
            else
                a_key_on(s, c);
        }
    }
    for (int c = 0; c < 6; c++)
        a_update_level(s, c);
    a_update_sums(s);
}

namespace {

// Decode passes p = 0 to passes - 1 of a playing channel, its outputs added
// to sum_l[p] and sum_r[p]. A channel that runs past its end stops there
// (its end flag raised) and adds nothing more.
void a_channel_passes(adpcm_a_channel *ch, int c, chip_interface *intf, adpcm_flags *flags,
                      int32_t *sum_l, int32_t *sum_r, uint32_t passes)
{
    uint32_t addr = ch->addr, end = ch->end;
    int32_t acc = ch->acc, idx = ch->step_idx;
    uint32_t byte = ch->byte;
    const int32_t gain = ch->gain, pan_l = ch->pan_l, pan_r = ch->pan_r;
    for (uint32_t p = 0; p < passes; p++) {
        if (addr > end) {
            ch->playing = 0;
            raise_flag(flags, (uint8_t)(1u << c));
            break;
        }
        // a byte holds two samples, high nibble first; starts are whole
        // blocks, so the high nibble always comes first
        uint32_t n;
        if (addr & 1) {
            n = byte & 15;
        } else {
            byte = intf ? intf->external_read(ACCESS_ADPCM_A, (addr >> 1) & 0xFFFFFF) : 0;
            n = byte >> 4;
        }
        int32_t sum = acc + s_a_delta[idx][n];
        // the accumulator wraps at 12 bits
        acc = ((sum & 0xFFF) ^ 0x800) - 0x800;
        idx = s_a_next[idx][n];
        addr++;
        // at most 2048 times 7.5 * 65536: the product fits 32 bits
        int32_t v = (acc * gain) >> 16;
        sum_l[p] += v & pan_l;
        sum_r[p] += v & pan_r;
    }
    ch->addr = addr;
    ch->acc = acc;
    ch->step_idx = idx;
    ch->byte = (uint8_t)byte;
}

void add_level(int32_t *left, int32_t *right, uint32_t n, int32_t l, int32_t r)
{
    if (!(l | r))
        return;
    for (uint32_t i = 0; i < n; i++) {
        left[i] += l;
        right[i] += r;
    }
}

} // namespace

void fm_adpcm_a_generate(adpcm_a_state *s, chip_interface *intf, adpcm_flags *flags,
                         int32_t *left, int32_t *right, uint32_t count)
{
    // A decode pass every third frame, heard from its frame on. Channel by
    // channel, up to 32 passes at a time; the passes' mixes are then laid
    // over the frames.
    const uint32_t k_passes = 32;
    while (count > 0) {
        uint32_t first = 2 - s->divider; // frame of the first pass
        if (first >= count) {
            add_level(left, right, count, s->sum_l, s->sum_r);
            s->divider += count;
            return;
        }
        uint32_t passes = std::min(k_passes, (count - first + 2) / 3);
        uint32_t frames = first + 3 * (passes - 1) + 1; // through the last pass
        int32_t sum_l[k_passes], sum_r[k_passes];
        std::fill(sum_l, sum_l + passes, 0);
        std::fill(sum_r, sum_r + passes, 0);
        for (int c = 0; c < 6; c++) {
            if (s->ch[c].playing)
                a_channel_passes(&s->ch[c], c, intf, flags, sum_l, sum_r, passes);
        }
        add_level(left, right, first, s->sum_l, s->sum_r);
        for (uint32_t p = 0; p < passes; p++) {
            uint32_t at = first + 3 * p;
            uint32_t len = p + 1 < passes ? 3 : 1;
            add_level(left + at, right + at, len, sum_l[p], sum_r[p]);
        }
        s->sum_l = sum_l[passes - 1];
        s->sum_r = sum_r[passes - 1];
        s->divider = 0;
        left += frames;
        right += frames;
        count -= frames;
    }
}

void fm_adpcm_b_reset(adpcm_b_state *s)
{
    *s = adpcm_b_state{};
    s->step = 127;
}

void fm_adpcm_b_write(adpcm_b_state *s, adpcm_flags *flags, uint8_t reg, uint8_t data)
{
    if (reg < 0x10 || reg >= 0x20)
        return;
    s->regs[reg - 0x10] = data;
    if (reg != 0x10)
        return;
    if (data & 0x01) {
        s->playing = 0;
        flags->status &= (uint8_t)~0x80;
        return;
    }
    if (data & 0x80) {
        s->start = block_start(&s->regs[0x02], &s->regs[0x03]);
        s->end = block_end(&s->regs[0x04], &s->regs[0x05]);
        b_restart(s);
        s->pos = 0;
        s->prev = 0;
        s->cur = 0;
        s->playing = 1;
        flags->status &= (uint8_t)~0x80;
    }
}

void fm_adpcm_b_generate(adpcm_b_state *s, chip_interface *intf, adpcm_flags *flags,
                         int32_t *left, int32_t *right, uint32_t count)
{
    if (!s->playing)
        return;
    const uint32_t delta = s->regs[0x09] | (s->regs[0x0A] << 8);
    const int32_t level = s->regs[0x0B];
    const int32_t l_mask = (s->regs[0x01] & 0x80) ? -1 : 0;
    const int32_t r_mask = (s->regs[0x01] & 0x40) ? -1 : 0;
    uint32_t pos = s->pos;
    int32_t prev = s->prev, cur = s->cur;
    for (uint32_t i = 0; i < count; i++) {
        pos += delta;
        if (pos >= 0x10000) {
            s->pos = pos;
            do {
                s->pos -= 0x10000;
                uint32_t n = fetch_nibble(intf, ACCESS_ADPCM_B, s->addr);
                if (s->addr >= s->end) {
                    // the fetch of the last nibble ends the sample
                    if (!(s->regs[0x00] & 0x10)) {
                        s->playing = 0;
                        s->prev = prev;
                        s->cur = cur;
                        raise_flag(flags, 0x80);
                        return;
                    }
                    // repeat: the decoder, the position and the interpolation
                    // start over, the last nibble going into the cleared decoder
                    b_restart(s);
                    s->pos = 0;
                    cur = 0;
                } else {
                    s->addr++;
                }
                b_decode(s, n);
                prev = cur;
                cur = s->acc;
            } while (s->pos >= 0x10000);
            pos = s->pos;
        }
        int32_t v = prev + (int32_t)(((int64_t)(cur - prev) * (int32_t)pos) >> 16);
        v = (v * level) >> 9;
        left[i] += v & l_mask;
        right[i] += v & r_mask;
    }
    s->pos = pos;
    s->prev = prev;
    s->cur = cur;
}

} // namespace fm
