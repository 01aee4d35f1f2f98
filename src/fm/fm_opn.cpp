// FM section: six channel records (the chip's mask says which exist), four
// operators each, eight algorithms, self feedback, detune and multiple,
// envelope generator with key scaling and SSG-EG, and the LFO.
//
// Operators work in the log domain as the chip does: a quarter-wave log-sine
// table plus the attenuation (envelope, total level, AM) goes through an
// exponent table, giving a 14-bit signed output (about +-8190 at full level).
#include "fm/fm.h"

#include <algorithm>
#include <cmath>

namespace fm {

namespace {

uint16_t s_logsin[256];   // -log2(sin) in 1/256 octave units
uint16_t s_exp[256];      // 13-bit mantissa for the fractional part
// An operator's output without branches: the log-sine unfolded over the
// whole wave, k_neg added over the negative half, indexes with the
// attenuation added a table of the signed outputs: the mantissa shifted by
// every exponent that the log-sine (up to 2138) and the attenuation (at most
// 0x3FF, times 4) can reach, negated from k_neg on.
const uint32_t k_neg = 25 * 256;
uint16_t s_logsin_wave[1024];
int16_t s_exp_signed[2 * k_neg];
int32_t s_pm_mult[8][32]; // vibrato: F-number factor in 1/65536 units
bool s_tables_ready;

// Detune offsets added to the phase increment, by key code.
const uint8_t k_detune[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
     2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,
     5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7,
     8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Envelope increments for rates below 48, by rate & 3 and the counter's
// three bits above the rate's shift.
const uint8_t k_eg_low[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
// Rates 48-59: every tick, a base of 1, 2 or 4 doubled on some ticks.
const uint8_t k_eg_high[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 1, 0, 0, 0, 1},
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
};

// LFO step lengths in samples for the eight LFO frequencies (3.98 to 72.2 Hz
// over 128 steps).
const uint32_t k_lfo_period[8] = {109, 78, 72, 68, 63, 45, 9, 6};
// Vibrato depth in cents for PMS 0-7.
const double k_pm_cents[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
// AM depth as a right shift of the 0-126 tremolo value: 0, 1.4, 5.9, 11.8 dB.
const uint8_t k_am_shift[4] = {8, 3, 1, 0};

// Register slot order (+0, +4, +8, +C) to operator S1, S3, S2, S4.
const uint8_t k_slot_op[4] = {0, 2, 1, 3};

// Channel-3 special mode: where S1, S2 and S3 take their pitch from among
// the A8 (index 0), A9 (1) and AA (2) registers; S4 keeps the channel's.
const int k_ch3_src[3] = {1, 2, 0};

uint8_t key_code(uint32_t fnum, uint32_t block)
{
    uint32_t f11 = (fnum >> 10) & 1;
    uint32_t f10 = (fnum >> 9) & 1;
    uint32_t f9 = (fnum >> 8) & 1;
    uint32_t f8 = (fnum >> 7) & 1;
    uint32_t n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    return (uint8_t)((block << 2) | (f11 << 1) | n3);
}

uint32_t phase_inc(const fm_operator *op, uint32_t fnum)
{
    uint32_t base = (fnum << op->block) >> 1;
    uint32_t d = k_detune[op->dt & 3][op->kc];
    if (op->dt & 4)
        base -= d;
    else
        base += d;
    base &= 0x3FFFF; // room for F-numbers bent past 11 bits by vibrato
    uint32_t inc = op->mul ? base * op->mul : base >> 1;
    return inc & 0xFFFFF;
}

uint32_t key_scale(const fm_operator *op)
{
    return op->kc >> (3 - op->ks);
}

uint32_t eg_rate(const fm_operator *op)
{
    uint32_t r;
    switch (op->state) {
    case EG_ATTACK: r = op->ar; break;
    case EG_DECAY: r = op->d1r; break;
    case EG_SUSTAIN: r = op->d2r; break;
    default: return std::min<uint32_t>(63, op->rr * 4u + 2u + key_scale(op));
    }
    if (r == 0)
        return 0;
    return std::min<uint32_t>(63, r * 2u + key_scale(op));
}

// Every change of state, rate register or key code goes through these, so
// that the envelope step can use the cached rate.
void op_rate_refresh(fm_operator *op)
{
    op->eg_r = (uint8_t)eg_rate(op);
}

void op_set_state(fm_operator *op, uint8_t state)
{
    op->state = state;
    op_rate_refresh(op);
}

void op_refresh(fm_operator *op, uint16_t fnum, uint8_t block)
{
    op->fnum = fnum;
    op->block = block;
    op->kc = key_code(fnum, block);
    op->inc = phase_inc(op, fnum);
    op_rate_refresh(op);
}

// A register write can change what the next envelope step does: the
// channel's envelopes are looked at on that step.
void channel_eg_due(fm_state *s, int c)
{
    s->ch[c].eg_next = s->eg_cnt + 1;
}

void channel_refresh(fm_state *s, int c)
{
    fm_channel *ch = &s->ch[c];
    ch->vib_tag = ~0u;
    channel_eg_due(s, c);
    bool special = c == 2 && s->mode != 0;
    for (int i = 0; i < 4; i++) {
        if (special && i < 3)
            op_refresh(&ch->op[i], s->ch3_fnum[k_ch3_src[i]], s->ch3_block[k_ch3_src[i]]);
        else
            op_refresh(&ch->op[i], ch->fnum, ch->block);
    }
}

// The attenuation heard, with the SSG-EG inversion and hold applied.
int32_t op_audible_att(const fm_operator *op)
{
    if (op->ssg_held)
        return op->ssg_inv ? 0 : 0x3FF;
    if (op->ssg_inv)
        return (0x200 - op->att) & 0x3FF;
    return op->att;
}

// Caches what the operator's output stage needs of the envelope state.
void op_update_env(fm_operator *op)
{
    op->env_base = (uint32_t)op_audible_att(op) + ((uint32_t)op->tl << 3);
    op->am_mask = op->am_on ? ~0u : 0u;
}

void op_key_on(fm_operator *op)
{
    op->phase = 0;
    op->ssg_inv = (op->ssg & 8) ? (uint8_t)((op->ssg >> 2) & 1) : 0;
    op->ssg_held = 0;
    op_set_state(op, EG_ATTACK);
    if (op->eg_r >= 62) {
        op->att = 0;
        op_set_state(op, EG_DECAY);
    }
}

void op_key_off(fm_operator *op)
{
    // the release continues from what was heard
    op->att = op_audible_att(op);
    op->ssg_inv = 0;
    op->ssg_held = 0;
    op_set_state(op, EG_RELEASE);
}

void op_set_key(fm_operator *op, uint8_t on)
{
    if (on && !op->key)
        op_key_on(op);
    else if (!on && op->key)
        op_key_off(op);
    op->key = on;
    op_update_env(op);
}

// SSG-EG: at the end of a decay cycle (attenuation 0x200) the envelope
// repeats, alternates or holds.
void op_ssg_step(fm_operator *op)
{
    if (op->att < 0x200 || op->state == EG_RELEASE || op->state == EG_ATTACK)
        return;
    if (op->ssg & 1) {
        if (!op->ssg_held) {
            if (op->ssg & 2)
                op->ssg_inv ^= 1;
            op->ssg_held = 1;
        }
        op->att = 0x3FF;
        return;
    }
    if (op->ssg & 2)
        op->ssg_inv ^= 1;
    op_set_state(op, EG_ATTACK);
    if (op->eg_r >= 62) {
        op->att = 0;
        op_set_state(op, EG_DECAY);
    }
}

// Returns false when nothing the output stage sees has changed.
bool op_eg_advance(fm_operator *op, uint32_t counter)
{
    bool ssg = (op->ssg & 8) != 0;
    if (ssg)
        op_ssg_step(op);
    if (op->state == EG_DECAY && op->att >= (int32_t)op->sl)
        op_set_state(op, EG_SUSTAIN);

    uint32_t r = op->eg_r;
    if (r == 0)
        return ssg;
    uint32_t inc;
    if (r < 48) {
        uint32_t shift = 11 - (r >> 2);
        if (counter & ((1u << shift) - 1))
            return ssg;
        inc = k_eg_low[r & 3][(counter >> shift) & 7];
    } else if (r < 60) {
        uint32_t base = 1u << ((r >> 2) - 12);
        inc = base + base * k_eg_high[r & 3][counter & 7];
    } else {
        inc = 8;
    }
    if (inc == 0)
        return ssg;

    if (op->state == EG_ATTACK) {
        if (r >= 62) {
            op->att = 0;
        } else {
            // exponential approach: each step covers a share of the way to 0
            op->att += (-(op->att + 1) * (int32_t)inc) >> 4;
        }
        if (op->att <= 0) {
            op->att = 0;
            op_set_state(op, EG_DECAY);
        }
        return true;
    }
    if (ssg) {
        // SSG-EG runs over the upper half of the range at four times the
        // speed; a released note ends in silence once it gets there
        if (op->att < 0x200)
            op->att += (int32_t)inc * 4;
        if (op->state == EG_RELEASE && op->att >= 0x200)
            op->att = 0x3FF;
        if (op->att > 0x3FF)
            op->att = 0x3FF;
        return true;
    }
    op->att += (int32_t)inc;
    if (op->att > 0x3FF)
        op->att = 0x3FF;
    return true;
}

void op_eg_step(fm_operator *op, uint32_t counter)
{
    if (op_eg_advance(op, counter))
        op_update_env(op);
}

// Envelope steps that can be passed over: the distance from the step at
// counter c to the next one that can change the operator. A step between
// them would find nothing to do (a rate whose counter bits do not match
// yet), so stepping the operator there anyway is harmless.
uint32_t op_eg_wait(const fm_operator *op, uint32_t c)
{
    // SSG-EG looks at its cycle on every step; a decay that has reached the
    // sustain level turns into the sustain on the next one
    if ((op->ssg & 8) || (op->state == EG_DECAY && op->att >= (int32_t)op->sl))
        return 1;
    uint32_t r = op->eg_r;
    if (r == 0)
        return 1u << 30; // never moves; looked at again after a long while
    if (r >= 48)
        return 1;
    uint32_t mask = (1u << (11 - (r >> 2))) - 1;
    return mask + 1 - (c & mask);
}

// Steps the channel's envelopes at counter c and notes when they next need it.
void channel_eg_step(fm_channel *ch, uint32_t c)
{
    uint32_t wait = 1u << 30;
    for (int j = 0; j < 4; j++) {
        op_eg_step(&ch->op[j], c);
        wait = std::min(wait, op_eg_wait(&ch->op[j], c));
    }
    ch->eg_next = c + wait;
}

// One sample of an operator: the top 10 bits of its phase (with the
// modulation added) through the log-sine, plus its attenuation in 1/256
// octave units (at most 0x3FF * 4: beyond that it is silent anyway, the
// mantissa being shifted out), through the exponent.
inline int32_t op_sample(uint32_t phase_hi, int32_t mod, uint32_t att4)
{
    return s_exp_signed[s_logsin_wave[(phase_hi + (uint32_t)mod) & 0x3FF] + att4];
}

// The vibrato step changes every few samples: the bent increments are
// worked out again only then.
void channel_vibrato(fm_channel *ch, uint32_t pm_step)
{
    uint32_t tag = (uint32_t)ch->pms << 8 | pm_step;
    if (tag == ch->vib_tag)
        return;
    ch->vib_tag = tag;
    for (int i = 0; i < 4; i++) {
        fm_operator *op = &ch->op[i];
        // the bent F-number may pass 11 bits; it is not wrapped
        uint32_t f = (uint32_t)(((int64_t)op->fnum * s_pm_mult[ch->pms][pm_step]) >> 16);
        op->vib_inc = phase_inc(op, f);
    }
}

// A channel whose operators are all released to full attenuation stays
// silent, and its envelopes stay where they are, until a key-on: a release
// only ever adds attenuation, up to 0x3FF, and the SSG-EG leaves a released
// operator alone.
bool channel_idle(const fm_channel *ch)
{
    for (int i = 0; i < 4; i++) {
        const fm_operator *op = &ch->op[i];
        if (op->state != EG_RELEASE || op->att < 0x3FF || op->env_base < 0x3FF)
            return false;
    }
    return true;
}

// The LFO and envelope clock's steps for a block of samples.
struct block_clock {
    int16_t am[4][64];    // tremolo by AM sensitivity
    uint8_t pm_step[64];  // vibrato step
    uint8_t pm_pos[64];   // samples whose vibrato step differs from the one before
    uint32_t pm_n;
    uint8_t eg_pos[22];   // samples at which the envelope generator steps
    uint32_t eg_at[22];   // its counter after that step
    uint32_t eg_n;
    bool skipping;        // envelope steps that change nothing may be passed over
};

// What an operator's output needs of each sample of a block, worked out
// ahead: the top bits of its phase and its attenuation (envelope, total
// level, tremolo) times 4.
struct op_lanes {
    uint32_t phase_hi[64][4];
    int16_t att4[64][4];
};

// Fills samples a to b - 1 of the operators' lanes at fixed increments and
// envelopes, the four operators side by side; advances the phases. (Phases
// and attenuations in separate loops: GCC 12 at -O3 vectorised the two in
// one loop wrongly for some stretch lengths.)
void lanes_fill(op_lanes *L, uint32_t a, uint32_t b, uint32_t *phase, const uint32_t *inc,
                const int32_t *env, const int32_t *am_mask, const int16_t *am)
{
    // the attenuations in 16 bits: the envelope and total level reach
    // 0x3FF + 127 * 8, the tremolo 126
    uint32_t ph[4];
    int16_t e[4], m[4];
    for (int j = 0; j < 4; j++) {
        ph[j] = phase[j];
        e[j] = (int16_t)env[j];
        m[j] = (int16_t)am_mask[j];
    }
    for (uint32_t i = a; i < b; i++) {
        for (int j = 0; j < 4; j++) {
            L->phase_hi[i][j] = ph[j] >> 10;
            ph[j] += inc[j];
        }
    }
    for (uint32_t i = a; i < b; i++) {
        int16_t t = am[i];
        for (int j = 0; j < 4; j++) {
            int16_t x = (int16_t)(e[j] + (t & m[j]));
            L->att4[i][j] = (int16_t)(std::min<int16_t>(x, 0x3FF) << 2);
        }
    }
    for (int j = 0; j < 4; j++)
        phase[j] = ph[j];
}

// The channel's operators through the block without their outputs: phases
// (with vibrato) and attenuations (with tremolo), the envelopes stepped on
// the way. None of it depends on what the operators output.
void channel_lanes(fm_channel *ch, bool vibrato, const block_clock *k, op_lanes *L, uint32_t n)
{
    const int16_t *am = k->am[ch->ams];
    uint32_t ph[4], inc[4];
    int32_t env[4], am_mask[4];
    for (int j = 0; j < 4; j++) {
        ph[j] = ch->op[j].phase;
        inc[j] = ch->op[j].inc;
        // at most 0x3FF + 127 * 8
        env[j] = (int32_t)ch->op[j].env_base;
        am_mask[j] = (int32_t)ch->op[j].am_mask;
    }
    uint32_t ei = 0, pi = 0;
    // no envelope step in the block that can change something: none is looked at
    if (k->skipping && k->eg_n && (int32_t)(k->eg_at[k->eg_n - 1] - ch->eg_next) < 0)
        ei = k->eg_n;
    uint32_t i = 0;
    while (i < n) {
        if (vibrato && pi < k->pm_n && k->pm_pos[pi] == i) {
            channel_vibrato(ch, k->pm_step[i]);
            for (int j = 0; j < 4; j++)
                inc[j] = ch->op[j].vib_inc;
            pi++;
        }
        // up to the next vibrato step or through the next envelope step
        // that can change something
        uint32_t end = vibrato && pi < k->pm_n ? k->pm_pos[pi] : n;
        bool step = false;
        for (; ei < k->eg_n && k->eg_pos[ei] < end; ei++) {
            if (!k->skipping || (int32_t)(k->eg_at[ei] - ch->eg_next) >= 0) {
                end = k->eg_pos[ei] + 1u;
                step = true;
                break;
            }
        }
        lanes_fill(L, i, end, ph, inc, env, am_mask, am);
        if (step) {
            channel_eg_step(ch, k->eg_at[ei]);
            for (int j = 0; j < 4; j++)
                env[j] = (int32_t)ch->op[j].env_base;
            ei++;
        }
        i = end;
    }
    for (int j = 0; j < 4; j++)
        ch->op[j].phase = ph[j] & 0xFFFFF;
}

// A sounding channel through a block: the algorithm is fixed for it, so the
// sample loop carries no dispatch.
template <int Alg>
void channel_block(fm_channel *ch, bool vibrato, const block_clock *k, int32_t *left,
                   int32_t *right, uint32_t n)
{
    op_lanes L;
    channel_lanes(ch, vibrato, k, &L, n);
    const uint32_t fb_shift = 10u - ch->fb;
    const int32_t fb_mask = ch->fb ? -1 : 0;
    const int32_t l_mask = ch->pan_l ? -1 : 0;
    const int32_t r_mask = ch->pan_r ? -1 : 0;
    int32_t fb0 = ch->fb_out[0], fb1 = ch->fb_out[1];
#define OP(j, mod) op_sample(L.phase_hi[i][j], (mod), (uint32_t)L.att4[i][j])
    for (uint32_t i = 0; i < n; i++) {
        int32_t o1 = OP(0, ((fb0 + fb1) >> fb_shift) & fb_mask);
        fb1 = fb0;
        fb0 = o1;
        int32_t o2, o3, o4, out;
        switch (Alg) {
        case 0:
            o2 = OP(1, o1 >> 1);
            o3 = OP(2, o2 >> 1);
            out = OP(3, o3 >> 1);
            break;
        case 1:
            o2 = OP(1, 0);
            o3 = OP(2, (o1 + o2) >> 1);
            out = OP(3, o3 >> 1);
            break;
        case 2:
            o2 = OP(1, 0);
            o3 = OP(2, o2 >> 1);
            out = OP(3, (o1 + o3) >> 1);
            break;
        case 3:
            o2 = OP(1, o1 >> 1);
            o3 = OP(2, 0);
            out = OP(3, (o2 + o3) >> 1);
            break;
        case 4:
            o2 = OP(1, o1 >> 1);
            o3 = OP(2, 0);
            o4 = OP(3, o3 >> 1);
            out = o2 + o4;
            break;
        case 5:
            o2 = OP(1, o1 >> 1);
            o3 = OP(2, o1 >> 1);
            o4 = OP(3, o1 >> 1);
            out = o2 + o3 + o4;
            break;
        case 6:
            o2 = OP(1, o1 >> 1);
            o3 = OP(2, 0);
            o4 = OP(3, 0);
            out = o2 + o3 + o4;
            break;
        default:
            o2 = OP(1, 0);
            o3 = OP(2, 0);
            o4 = OP(3, 0);
            out = o1 + o2 + o3 + o4;
            break;
        }
        left[i] += out & l_mask;
        right[i] += out & r_mask;
    }
#undef OP
    ch->fb_out[0] = fb0;
    ch->fb_out[1] = fb1;
}

using channel_block_fn = void (*)(fm_channel *, bool, const block_clock *, int32_t *, int32_t *, uint32_t);
const channel_block_fn k_channel_block[8] = {
    channel_block<0>, channel_block<1>, channel_block<2>, channel_block<3>,
    channel_block<4>, channel_block<5>, channel_block<6>, channel_block<7>,
};

void op_write(fm_state *s, int c, int slot, uint8_t reg, uint8_t data)
{
    fm_operator *op = &s->ch[c].op[k_slot_op[slot]];
    switch (reg & 0xF0) {
    case 0x30:
        op->dt = (data >> 4) & 7;
        op->mul = data & 15;
        op->inc = phase_inc(op, op->fnum);
        s->ch[c].vib_tag = ~0u;
        break;
    case 0x40: op->tl = data & 0x7F; break;
    case 0x50:
        op->ks = data >> 6;
        op->ar = data & 0x1F;
        break;
    case 0x60:
        op->am_on = data >> 7;
        op->d1r = data & 0x1F;
        break;
    case 0x70: op->d2r = data & 0x1F; break;
    case 0x80:
        // sustain level in 3 dB steps (32 units); the top value means 93 dB
        op->sl = (uint16_t)(((data >> 4) == 15 ? 31 : (data >> 4)) << 5);
        op->rr = data & 15;
        break;
    case 0x90: op->ssg = data & 15; break;
    default: break;
    }
    op_rate_refresh(op);
    op_update_env(op);
    channel_eg_due(s, c);
}

} // namespace

void fm_opn_init_tables(void)
{
    if (s_tables_ready)
        return;
    for (int i = 0; i < 256; i++) {
        double sn = std::sin((2.0 * i + 1.0) * M_PI / 1024.0);
        double v = -std::log2(sn) * 256.0;
        s_logsin[i] = (uint16_t)std::lround(v);
        double e = std::pow(2.0, (255 - i) / 256.0) - 1.0;
        uint32_t m = (uint32_t)std::lround(e * 1024.0);
        s_exp[i] = (uint16_t)((m | 0x400) << 2);
    }
    for (uint32_t t = 0; t < k_neg; t++) {
        s_exp_signed[t] = (int16_t)(s_exp[t & 0xFF] >> (t >> 8));
        s_exp_signed[k_neg + t] = (int16_t)-s_exp_signed[t];
    }
    for (uint32_t idx = 0; idx < 1024; idx++) {
        uint32_t q = idx & 0xFF;
        if (idx & 0x100)
            q ^= 0xFF;
        s_logsin_wave[idx] = (uint16_t)(s_logsin[q] + ((idx & 0x200) ? k_neg : 0));
    }
    for (int p = 0; p < 8; p++) {
        for (int st = 0; st < 32; st++) {
            int q = st & 7;
            if (st & 8)
                q = 7 - q;
            double frac = q / 7.0;
            if (st & 16)
                frac = -frac;
            s_pm_mult[p][st] = (int32_t)std::lround(65536.0 * std::pow(2.0, k_pm_cents[p] * frac / 1200.0));
        }
    }
    s_tables_ready = true;
}

void fm_opn_reset(fm_state *s, uint8_t ch_mask)
{
    *s = fm_state{};
    s->ch_mask = ch_mask;
    for (int c = 0; c < 6; c++) {
        fm_channel *ch = &s->ch[c];
        ch->pan_l = 1;
        ch->pan_r = 1;
        for (int i = 0; i < 4; i++) {
            ch->op[i].att = 0x3FF;
            op_set_state(&ch->op[i], EG_RELEASE);
            op_update_env(&ch->op[i]);
        }
        channel_refresh(s, c);
    }
}

void fm_opn_write(fm_state *s, int bank, uint8_t reg, uint8_t data)
{
    if (reg < 0x30) {
        if (bank != 0)
            return;
        switch (reg) {
        case 0x22:
            s->lfo_on = (data >> 3) & 1;
            s->lfo_rate = data & 7;
            if (!s->lfo_on) {
                s->lfo_cnt = 0;
                s->lfo_sub = 0;
            }
            break;
        case 0x27: {
            uint8_t mode = data >> 6;
            if (mode != s->mode) {
                s->mode = mode;
                channel_refresh(s, 2);
            }
            break;
        }
        case 0x28: {
            int c = data & 3;
            if (c == 3)
                break;
            if (data & 4)
                c += 3;
            for (int i = 0; i < 4; i++)
                op_set_key(&s->ch[c].op[i], (data >> (4 + i)) & 1);
            channel_eg_due(s, c);
            break;
        }
        default: break;
        }
        return;
    }
    int c = reg & 3;
    if (c == 3)
        return;
    c += bank * 3;
    fm_channel *ch = &s->ch[c];
    if (reg < 0xA0) {
        op_write(s, c, (reg >> 2) & 3, reg, data);
        return;
    }
    switch (reg & 0xFC) {
    case 0xA0:
        ch->fnum = (uint16_t)(((s->latch_hi & 7) << 8) | data);
        ch->block = (s->latch_hi >> 3) & 7;
        channel_refresh(s, c);
        break;
    case 0xA4: s->latch_hi = data & 0x3F; break;
    case 0xA8:
        if (bank == 0) {
            int i = reg & 3;
            s->ch3_fnum[i] = (uint16_t)(((s->latch_hi3 & 7) << 8) | data);
            s->ch3_block[i] = (s->latch_hi3 >> 3) & 7;
            channel_refresh(s, 2);
        }
        break;
    case 0xAC:
        if (bank == 0)
            s->latch_hi3 = data & 0x3F;
        break;
    case 0xB0:
        ch->fb = (data >> 3) & 7;
        ch->alg = data & 7;
        break;
    case 0xB4:
        ch->pan_l = data >> 7;
        ch->pan_r = (data >> 6) & 1;
        ch->ams = (data >> 4) & 3;
        ch->pms = data & 7;
        break;
    default: break;
    }
}

void fm_opn_generate(fm_state *s, int32_t *left, int32_t *right, uint32_t count)
{
    // The LFO and the envelope clock are shared; the channels are not. A
    // block's shared steps are worked out first, then each channel runs
    // through the block on its own.
    block_clock k;
    k.skipping = fm_skipping();
    while (count > 0) {
        uint32_t n = count < 64 ? count : 64;
        k.pm_n = 0;
        k.eg_n = 0;
        // LFO: a 7-bit step counter; held at 0 while off. Samples share its
        // step until it next moves.
        for (uint32_t i = 0; i < n;) {
            uint32_t period = k_lfo_period[s->lfo_rate];
            if (s->lfo_on && ++s->lfo_sub >= period) {
                s->lfo_sub = 0;
                s->lfo_cnt = (s->lfo_cnt + 1) & 127;
            }
            uint32_t run = n - i;
            if (s->lfo_on) {
                run = std::min(run, period - s->lfo_sub);
                s->lfo_sub += run - 1;
            }
            // tremolo: a triangle 126..0..126 over the LFO cycle
            uint32_t am = ((s->lfo_cnt & 0x40) ? (s->lfo_cnt & 0x3F) : (~s->lfo_cnt & 0x3F)) << 1;
            uint8_t pm = (uint8_t)(s->lfo_cnt >> 2);
            if (i == 0 || pm != k.pm_step[i - 1])
                k.pm_pos[k.pm_n++] = (uint8_t)i;
            for (int d = 0; d < 4; d++)
                std::fill(k.am[d] + i, k.am[d] + i + run, (int16_t)(am >> k_am_shift[d]));
            std::fill(k.pm_step + i, k.pm_step + i + run, pm);
            i += run;
        }
        // the envelope generator runs at a third of the sample rate
        for (uint32_t i = 2 - s->eg_sub; i < n; i += 3) {
            s->eg_cnt++;
            k.eg_pos[k.eg_n] = (uint8_t)i;
            k.eg_at[k.eg_n++] = s->eg_cnt;
        }
        s->eg_sub = (s->eg_sub + n) % 3;
        std::fill(left, left + n, 0);
        std::fill(right, right + n, 0);
        for (int c = 0; c < 6; c++) {
            if (!(s->ch_mask & (1u << c)))
                continue;
            fm_channel *ch = &s->ch[c];
            bool vibrato = s->lfo_on && ch->pms != 0;
            if (!k.skipping || !channel_idle(ch)) {
                k_channel_block[ch->alg & 7](ch, vibrato, &k, left, right, n);
                continue;
            }
            // nothing to hear until a key-on: the phases run on, the
            // envelopes stay
            if (vibrato) {
                for (uint32_t i = 0; i < n; i++) {
                    channel_vibrato(ch, k.pm_step[i]);
                    for (int j = 0; j < 4; j++)
                        ch->op[j].phase = (ch->op[j].phase + ch->op[j].vib_inc) & 0xFFFFF;
                }
            } else {
                for (int j = 0; j < 4; j++)
                    ch->op[j].phase = (ch->op[j].phase + n * ch->op[j].inc) & 0xFFFFF;
            }
            ch->fb_out[1] = n > 1 ? 0 : ch->fb_out[0];
            ch->fb_out[0] = 0;
        }
        left += n;
        right += n;
        count -= n;
    }
}

} // namespace fm
