// Our YM2610 synthesis: four FM channels, the SSG tone generator and the two
// ADPCM sample players, clocked at 8 MHz and rendered one output frame
// (144 master clocks, 55555 Hz) per step.
//
// The engines are plain records driven by free functions (fm_opn.cpp,
// fm_ssg.cpp, fm_adpcm.cpp); the class fm::ym2610 ties them to the four
// register ports and to the owner's sample-memory reader.
#pragma once

#include <cstdint>

namespace fm {

// Access classes of sample-memory reads.
enum : int { ACCESS_ADPCM_A = 1, ACCESS_ADPCM_B = 2 };

// One output frame: [0] FM + ADPCM left, [1] FM + ADPCM right, [2] SSG (both
// sides). Values are not clipped; the owner mixes and limits them.
struct output {
    int32_t data[3];
};

// What the chip needs from its owner: the sample ROM bytes. A read must have
// no side effects: the chip reads ahead of the frames it renders and the
// sections' reads are not interleaved frame by frame.
class chip_interface {
public:
    virtual ~chip_interface() = default;
    virtual uint8_t external_read(int access_class, uint32_t address) = 0;
};

// ---- FM section ----------------------------------------------------------

enum : uint8_t { EG_ATTACK, EG_DECAY, EG_SUSTAIN, EG_RELEASE };

struct fm_operator {
    uint32_t phase;   // 20-bit phase accumulator
    uint32_t inc;     // phase increment without vibrato
    uint32_t vib_inc; // phase increment at the current vibrato step
    int32_t att;      // envelope attenuation, 10 bits, 0.09375 dB a step
    uint32_t env_base; // attenuation heard: envelope (SSG-EG applied) + total level
    uint32_t am_mask;  // all ones when tremolo applies to this operator
    uint8_t state;    // EG_*
    uint8_t eg_r;     // envelope rate of the present state (0-63), kept with it
    uint8_t key;      // key-on bit as last written
    uint8_t ssg_inv;  // SSG-EG: output currently inverted
    uint8_t ssg_held; // SSG-EG: a hold shape has finished its cycle
    // registers
    uint8_t dt, mul, tl, ks, ar, d1r, d2r, rr, am_on, ssg;
    uint16_t sl;      // sustain level as an attenuation
    // pitch this operator runs at (its channel's, or its own in channel-3 mode)
    uint16_t fnum;
    uint8_t block;
    uint8_t kc;       // key code, 5 bits
};

struct fm_channel {
    fm_operator op[4]; // S1, S2, S3, S4 (modulator/carrier order)
    uint16_t fnum;
    uint8_t block;
    uint8_t fb, alg, pan_l, pan_r, ams, pms;
    int32_t fb_out[2]; // last two outputs of S1 for self feedback
    uint32_t vib_tag;  // PMS and vibrato step that vib_inc was made for
    uint32_t eg_next;  // envelope counter of the next step that can change an operator
};

struct fm_state {
    fm_channel ch[6];
    uint8_t ch_mask;      // channels that exist on this chip
    uint8_t latch_hi;     // A4-A6 block/F-number high byte, committed by A0-A2
    uint8_t latch_hi3;    // AC-AE, committed by A8-AA
    uint16_t ch3_fnum[3]; // channel-3 special mode: S3 (A8), S1 (A9), S2 (AA)
    uint8_t ch3_block[3];
    uint8_t mode;         // register 0x27 bits 7-6
    uint8_t lfo_on, lfo_rate;
    uint32_t lfo_cnt, lfo_sub;
    uint32_t eg_cnt, eg_sub;
};

void fm_opn_init_tables(void);
void fm_opn_reset(fm_state *s, uint8_t ch_mask);
void fm_opn_write(fm_state *s, int bank, uint8_t reg, uint8_t data);
// count samples of FM into left[] and right[].
void fm_opn_generate(fm_state *s, int32_t *left, int32_t *right, uint32_t count);

// ---- SSG section ---------------------------------------------------------

struct ssg_state {
    uint8_t regs[16];
    uint32_t tone_cnt[3];
    uint8_t tone_out[3];
    uint32_t noise_cnt;
    uint8_t noise_toggle;
    uint32_t lfsr;
    uint32_t env_cnt;
    uint8_t env_step;    // 31 down to 0
    uint8_t env_attack;  // 0 or 0x1F, xored with the step
    uint8_t env_hold, env_alt, env_holding;
    uint8_t prescale;    // the tone clock runs at every second sub-step
    uint32_t period[5];  // tone A-C, noise and envelope periods, at least 1
    uint8_t dirty;       // the level must be worked out again
    int32_t level;       // summed level of the three channels
    uint32_t quiet;      // ticks before a counter that the level follows wraps
    uint32_t owed;       // ticks not yet given to the counters
};

void fm_ssg_init_tables(void);
void fm_ssg_reset(ssg_state *s);
void fm_ssg_write(ssg_state *s, uint8_t reg, uint8_t data);
uint8_t fm_ssg_read(const ssg_state *s, uint8_t reg);
// count output frames of the SSG, each averaged over its sub-steps
// (unipolar), into out[].
void fm_ssg_generate(ssg_state *s, int32_t *out, uint32_t count);

// ---- ADPCM section -------------------------------------------------------

struct adpcm_a_channel {
    uint8_t playing;
    uint32_t addr;      // nibble address
    uint32_t end;       // last nibble address
    int32_t acc;        // 12-bit decoder value
    int32_t step_idx;
    int32_t gain;         // level from the registers, in 1/65536
    int32_t pan_l, pan_r; // all ones where the channel is heard
    uint8_t byte;         // the sample byte whose second nibble comes next
};

struct adpcm_a_state {
    uint8_t regs[0x30];
    adpcm_a_channel ch[6];
    uint32_t divider;   // one nibble every three frames
    int32_t sum_l, sum_r; // the channels' outputs added up
};

struct adpcm_b_state {
    uint8_t regs[0x10]; // registers 0x10-0x1F of bank 0, index reg - 0x10
    uint8_t playing;
    uint32_t addr, start, end; // nibble addresses
    uint32_t pos;              // 16-bit fraction of the nibble clock
    int32_t acc, step;
    int32_t prev, cur;         // last two decoded values, interpolated
};

struct adpcm_flags {
    uint8_t status;   // bits 0-5 ADPCM-A ends, bit 7 ADPCM-B end
    uint8_t mask;     // register 0x1C: flags that are cleared and held off
};

// Decoder tables: ADPCM-A step sizes and step-index changes by nibble
// magnitude, ADPCM-B step scaling in 1/64 by nibble magnitude.
extern const int16_t k_adpcm_a_steps[49];
extern const int8_t k_adpcm_a_adjust[8];
extern const int16_t k_adpcm_b_scale[8];

void fm_adpcm_init_tables(void);
void fm_adpcm_a_reset(adpcm_a_state *s);
void fm_adpcm_a_write(adpcm_a_state *s, uint8_t reg, uint8_t data);
// count frames of ADPCM-A, added to left[] and right[].
void fm_adpcm_a_generate(adpcm_a_state *s, chip_interface *intf, adpcm_flags *flags,
                         int32_t *left, int32_t *right, uint32_t count);
void fm_adpcm_b_reset(adpcm_b_state *s);
void fm_adpcm_b_write(adpcm_b_state *s, adpcm_flags *flags, uint8_t reg, uint8_t data);
// count frames of ADPCM-B, added to left[] and right[].
void fm_adpcm_b_generate(adpcm_b_state *s, chip_interface *intf, adpcm_flags *flags,
                         int32_t *left, int32_t *right, uint32_t count);

// Silent FM channels and SSG counters that nothing heard depends on are
// skipped over (the output is the same). Tests turn this off (process-wide)
// to compare against rendering everything step by step.
void fm_set_skipping(bool on);
bool fm_skipping(void);

// ---- the chip ------------------------------------------------------------

class ym2610 {
public:
    // fm_channel_mask: bit n set = FM channel n exists (0x36 on this chip).
    ym2610(chip_interface &intf, uint8_t fm_channel_mask);

    void reset();
    // Ports: 0 address bank 0, 1 data bank 0, 2 address bank 1, 3 data bank 1.
    void write(uint32_t offset, uint8_t data);
    // 0: status 0 (the chip's timers are not run here: always 0), 1: the
    // selected SSG register, 2: status 1 (ADPCM end flags), 3: 0.
    uint8_t read(uint32_t offset);
    void generate(output *out, uint32_t count = 1);

private:
    chip_interface *m_intf;
    uint8_t m_mask;
    uint8_t m_addr[2];
    fm_state m_fm;
    ssg_state m_ssg;
    adpcm_a_state m_adpcm_a;
    adpcm_b_state m_adpcm_b;
    adpcm_flags m_flags;
};

} // namespace fm
