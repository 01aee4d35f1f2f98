// SSG section: three square-wave tones, a 17-bit noise generator, the mixer,
// fixed or envelope volumes and the 32-step envelope generator.
//
// The SSG runs from the master clock divided by 4 (2 MHz); its tone counters
// advance at 2 MHz / 8. An output frame (144 master clocks) holds 4.5 such
// ticks, so each frame is worked out in 9 half-tick sub-steps and their
// levels are averaged. The output is unipolar: a tone is 0 or its level.
#include "fm/fm.h"

#include <algorithm>
#include <cmath>

namespace fm {

namespace {

// Output level for the 32 volume steps (step 0 is silence). About 1.45 dB a
// step; one channel at full level is a third of the 16-bit range, so the
// three channels together just reach it.
int32_t s_level[32];
bool s_tables_ready;

const int32_t k_substeps = 9;

uint32_t tone_period(const ssg_state *s, int c)
{
    uint32_t tp = s->regs[2 * c] | ((s->regs[2 * c + 1] & 0x0F) << 8);
    return tp ? tp : 1;
}

// Counter limits from the registers; a period of 0 counts as 1.
void update_periods(ssg_state *s)
{
    for (int c = 0; c < 3; c++)
        s->period[c] = tone_period(s, c);
    uint32_t np = s->regs[6] & 0x1F;
    s->period[3] = np ? np : 1;
    uint32_t ep = s->regs[11] | (s->regs[12] << 8);
    s->period[4] = ep ? ep : 1;
}

// A shape write restarts the cycle; the period counter runs on freely, so the
// first step comes at most one period later.
void env_restart(ssg_state *s, uint8_t shape)
{
    s->env_step = 31;
    s->env_holding = 0;
    s->env_attack = (shape & 4) ? 0x1F : 0;
    if (shape & 8) {
        s->env_hold = shape & 1;
        s->env_alt = (shape >> 1) & 1;
    } else {
        // one cycle, then silence
        s->env_hold = 1;
        s->env_alt = s->env_attack ? 1 : 0;
    }
}

void env_step(ssg_state *s)
{
    if (s->env_holding)
        return;
    s->dirty = 1;
    if (s->env_step > 0) {
        s->env_step--;
        return;
    }
    if (s->env_alt)
        s->env_attack ^= 0x1F;
    if (s->env_hold)
        s->env_holding = 1;
    else
        s->env_step = 31;
}

int32_t level_now(const ssg_state *s)
{
    uint8_t mixer = s->regs[7];
    uint32_t noise = s->lfsr & 1;
    uint32_t env = (uint32_t)(s->env_step ^ s->env_attack) & 0x1F;
    int32_t sum = 0;
    for (int c = 0; c < 3; c++) {
        uint32_t tone_gate = s->tone_out[c] | ((mixer >> c) & 1);
        uint32_t noise_gate = noise | ((mixer >> (c + 3)) & 1);
        if (!(tone_gate & noise_gate))
            continue;
        uint8_t vol = s->regs[8 + c];
        uint32_t step = (vol & 0x10) ? env : ((vol & 0x0F) ? (vol & 0x0F) * 2u + 1u : 0u);
        sum += s_level[step];
    }
    return sum;
}

int32_t current_level(ssg_state *s)
{
    if (s->dirty) {
        s->level = level_now(s);
        s->dirty = 0;
    }
    return s->level;
}

// Sources whose period counters decide the level: bits 0-2 the tones of
// channels that let their tone through and can be heard, bit 3 the noise if
// such a channel lets it through, bit 4 the envelope while it still moves and
// a channel follows it. The counters of the others run on without changing
// what is heard, so they can be advanced many ticks at once. Without
// skipping (tests) every counter counts, the noise at each of its wraps
// (bit 5) rather than only where its output can change.
enum : uint32_t { SRC_NOISE = 8, SRC_ENV = 16, SRC_NOISE_WRAP = 32 };

uint32_t heard_sources(const ssg_state *s)
{
    if (!fm_skipping())
        return 7 | SRC_NOISE_WRAP | SRC_ENV;
    uint8_t mixer = s->regs[7];
    uint32_t src = 0;
    for (int c = 0; c < 3; c++) {
        uint8_t vol = s->regs[8 + c];
        if (vol & 0x10) {
            if (!s->env_holding)
                src |= SRC_ENV;
        } else if (!(vol & 0x0F)) {
            continue; // silent whatever its gates do
        }
        if (!((mixer >> c) & 1))
            src |= 1u << c;
        if (!((mixer >> (c + 3)) & 1))
            src |= SRC_NOISE;
    }
    return src;
}

// Ticks that can pass before the counter reaches its period.
uint32_t ticks_before_wrap(uint32_t cnt, uint32_t period)
{
    return cnt >= period ? 0 : period - 1 - cnt;
}

// Advances a counter by n ticks; returns how often it reached its period.
uint32_t advance_counter(uint32_t *cnt, uint32_t period, uint32_t n)
{
    uint32_t c = *cnt;
    if (c + n < period) {
        *cnt = c + n;
        return 0;
    }
    uint32_t first = c >= period ? 1 : period - c;
    uint32_t rest = n - first;
    *cnt = rest % period;
    return 1 + rest / period;
}

// n ticks of the 250 kHz counters: each source takes its steps in order.
// Only the envelope's steps mark the level for working out again.
void run_counters(ssg_state *s, uint32_t n)
{
    for (int c = 0; c < 3; c++)
        s->tone_out[c] ^= (uint8_t)(advance_counter(&s->tone_cnt[c], s->period[c], n) & 1);
    for (uint32_t w = advance_counter(&s->noise_cnt, s->period[3], n); w; w--) {
        s->noise_toggle ^= 1;
        if (s->noise_toggle) {
            uint32_t bit = (s->lfsr ^ (s->lfsr >> 3)) & 1;
            s->lfsr = (s->lfsr >> 1) | (bit << 16);
        }
    }
    for (uint32_t w = advance_counter(&s->env_cnt, s->period[4], n); w && !s->env_holding; w--)
        env_step(s);
}

// Gives the counters the ticks they are owed.
void settle(ssg_state *s)
{
    if (s->owed) {
        run_counters(s, s->owed);
        s->owed = 0;
    }
}

// Ticks before the noise output can change. The generator shifts right, so
// after j steps its output is today's bit j (j up to 16): it changes at the
// first step that brings in a bit unlike bit 0. A step comes with every
// second wrap of the noise counter, the one that sets the toggle.
uint32_t noise_quiet_ticks(const ssg_state *s)
{
    uint32_t l = s->lfsr;
    uint32_t unlike = (l ^ ((l & 1) ? 0x1FFFFu : 0u)) >> 1;
    uint32_t steps = unlike ? (uint32_t)__builtin_ctz(unlike) + 1 : 16;
    uint32_t wraps = 2 * steps - (s->noise_toggle ? 0 : 1);
    return ticks_before_wrap(s->noise_cnt, s->period[3]) + (wraps - 1) * s->period[3];
}

// Ticks before one of the sources in `heard` reaches its period (or, for the
// noise, before its output can change).
uint32_t quiet_ticks(const ssg_state *s, uint32_t heard)
{
    uint32_t n = 1u << 30;
    for (int c = 0; c < 3; c++)
        if (heard & (1u << c))
            n = std::min(n, ticks_before_wrap(s->tone_cnt[c], s->period[c]));
    if (heard & SRC_NOISE)
        n = std::min(n, noise_quiet_ticks(s));
    if (heard & SRC_NOISE_WRAP)
        n = std::min(n, ticks_before_wrap(s->noise_cnt, s->period[3]));
    if (heard & SRC_ENV)
        n = std::min(n, ticks_before_wrap(s->env_cnt, s->period[4]));
    return n;
}

} // namespace

void fm_ssg_init_tables(void)
{
    if (s_tables_ready)
        return;
    s_level[0] = 0;
    for (int i = 1; i < 32; i++)
        s_level[i] = (int32_t)std::lround(10922.0 * std::pow(10.0, -(31 - i) * 1.45 / 20.0));
    s_tables_ready = true;
}

void fm_ssg_reset(ssg_state *s)
{
    *s = ssg_state{};
    s->lfsr = 1;
    env_restart(s, 0);
    s->env_holding = 1;
    s->env_step = 0;
    update_periods(s);
    s->dirty = 1;
}

void fm_ssg_write(ssg_state *s, uint8_t reg, uint8_t data)
{
    if (reg >= 16)
        return;
    settle(s);
    s->quiet = 0;
    s->regs[reg] = data;
    if (reg == 13)
        env_restart(s, data & 15);
    update_periods(s);
    s->dirty = 1;
}

uint8_t fm_ssg_read(const ssg_state *s, uint8_t reg)
{
    return reg < 16 ? s->regs[reg] : 0;
}

namespace {

// Sub-steps of ticks a to b - 1 of a frame: two for each but the fifth,
// which has one.
int32_t tick_weight(uint32_t a, uint32_t b)
{
    return (int32_t)(2 * (std::min(b, 4u) - std::min(a, 4u)) + (a <= 4 && 4 < b ? 1 : 0));
}

// One frame: nine sub-steps, the counters ticking on every second one, so
// frames alternate between ticks on sub-steps 0, 2, 4, 6, 8 and ticks on
// sub-steps 1, 3, 5, 7, and each level counts for the sub-steps it is held.
// The level changes only where a heard counter wraps: the ticks up to there
// are owed to the counters, and only the wrapping tick is stepped. (Frames
// through which the level holds are taken by the caller.)
int32_t ssg_frame(ssg_state *s)
{
    uint32_t ticks = s->prescale ? 4 : 5;
    s->prescale ^= 1;
    int32_t level = current_level(s);
    int32_t sum = ticks == 4 ? level : 0;
    uint32_t k = 0;
    for (;;) {
        uint32_t m = std::min(s->quiet, ticks - k);
        sum += level * tick_weight(k, k + m);
        s->quiet -= m;
        s->owed += m;
        k += m;
        if (k == ticks)
            break;
        // the wrapping tick with those owed before it
        s->owed++;
        settle(s);
        s->dirty = 1;
        level = current_level(s);
        sum += level * tick_weight(k, k + 1);
        k++;
        s->quiet = quiet_ticks(s, heard_sources(s));
    }
    return sum / k_substeps;
}

} // namespace

void fm_ssg_generate(ssg_state *s, int32_t *out, uint32_t count)
{
    uint32_t i = 0;
    while (i < count) {
        // frames through which the level holds: their ticks are owed
        uint32_t quiet = s->quiet, owed = s->owed, prescale = s->prescale;
        uint32_t ticks = prescale ? 4 : 5;
        if (quiet >= ticks) {
            int32_t level = current_level(s);
            do {
                quiet -= ticks;
                owed += ticks;
                ticks = 9 - ticks;
                prescale ^= 1;
                out[i++] = level;
            } while (i < count && quiet >= ticks);
            s->quiet = quiet;
            s->owed = owed;
            s->prescale = (uint8_t)prescale;
            continue;
        }
        out[i++] = ssg_frame(s);
    }
}

} // namespace fm
