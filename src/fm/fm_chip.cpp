// The chip: register ports, reset and the per-frame mix of the sections.
//
// Output levels, against a 16-bit full scale of 32767:
// - FM: one operator at full level peaks at +-4095 (-18 dBFS). Operators and
//   channels add without clipping in between; four channels with one
//   full-level carrier each reach +-16380, half the range.
// - SSG (output 2): unipolar, as the chip's DAC drives it: one channel at
//   volume 15 is a 0..10922 square, a third of the range, so three channels
//   at full volume just reach it. Steps are about 1.45 dB a half step.
// - ADPCM-A: the 12-bit decoder value times 7.5 at full level (+-15360),
//   total and channel attenuation adding in 0.75 dB steps.
// - ADPCM-B: the 16-bit decoder value times level / 512 (+-16320 at 255).
// Nothing is limited here: the owner adds the SSG to both sides and clamps,
// so only material at the top of several sections at once reaches the limit.
#include "fm/fm.h"

namespace fm {

namespace {
bool s_skipping = true;
}

void fm_set_skipping(bool on)
{
    s_skipping = on;
}

bool fm_skipping(void)
{
    return s_skipping;
}

ym2610::ym2610(chip_interface &intf, uint8_t fm_channel_mask)
    : m_intf(&intf), m_mask(fm_channel_mask), m_addr{0, 0}, m_fm{}, m_ssg{}, m_adpcm_a{},
      m_adpcm_b{}, m_flags{}
{
    fm_opn_init_tables();
    fm_ssg_init_tables();
    fm_adpcm_init_tables();
    reset();
}

void ym2610::reset()
{
    m_addr[0] = 0;
    m_addr[1] = 0;
    fm_opn_reset(&m_fm, m_mask);
    fm_ssg_reset(&m_ssg);
    fm_adpcm_a_reset(&m_adpcm_a);
    fm_adpcm_b_reset(&m_adpcm_b);
    m_flags = adpcm_flags{};
}

void ym2610::write(uint32_t offset, uint8_t data)
{
    switch (offset & 3) {
    case 0:
        m_addr[0] = data;
        break;
    case 1: {
        uint8_t reg = m_addr[0];
        if (reg < 0x10) {
            fm_ssg_write(&m_ssg, reg, data);
        } else if (reg == 0x1C) {
            // flag control: the bits written clear their flags and keep
            // them down until written as 0 again
            m_flags.mask = data & 0xBF;
            m_flags.status &= (uint8_t)~m_flags.mask;
        } else if (reg < 0x20) {
            fm_adpcm_b_write(&m_adpcm_b, &m_flags, reg, data);
        } else {
            fm_opn_write(&m_fm, 0, reg, data);
        }
        break;
    }
    case 2:
        m_addr[1] = data;
        break;
    default: {
        uint8_t reg = m_addr[1];
        if (reg < 0x30)
            fm_adpcm_a_write(&m_adpcm_a, reg, data);
        else
            fm_opn_write(&m_fm, 1, reg, data);
        break;
    }
    }
}

uint8_t ym2610::read(uint32_t offset)
{
    switch (offset & 3) {
    case 1:
        return m_addr[0] < 0x10 ? fm_ssg_read(&m_ssg, m_addr[0]) : 0;
    case 2:
        return m_flags.status;
    default:
        return 0;
    }
}

void ym2610::generate(output *out, uint32_t count)
{
    const uint32_t k_block = 64;
    int32_t fl[k_block], fr[k_block], ssg[k_block];
    while (count > 0) {
        uint32_t n = count < k_block ? count : k_block;
        fm_opn_generate(&m_fm, fl, fr, n);
        // FM: the carriers' 14-bit sum at half scale (levels above)
        for (uint32_t i = 0; i < n; i++) {
            fl[i] >>= 1;
            fr[i] >>= 1;
        }
        fm_adpcm_a_generate(&m_adpcm_a, m_intf, &m_flags, fl, fr, n);
        fm_adpcm_b_generate(&m_adpcm_b, m_intf, &m_flags, fl, fr, n);
        fm_ssg_generate(&m_ssg, ssg, n);
        for (uint32_t i = 0; i < n; i++) {
            out[i].data[0] = fl[i];
            out[i].data[1] = fr[i];
            out[i].data[2] = ssg[i];
        }
        out += n;
        count -= n;
    }
}

} // namespace fm
