/*
 * Turns 16-bit samples into 4-bit codes and back for two formats. Each format is a step function
 * that applies one code to a state and returns the new output. The encode and decode templates
 * both run that same function from a fresh state, so the encoder knows exactly what decoding will
 * give and corrects its rounding errors as it goes.
 */
#include "adpcm.h"

#include <algorithm>
#include <cstdlib>

namespace {

const int k_a_steps[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,   50,   55,   60,   66,  73,
                           80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230,  253,  279,  307,  337,
                           371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
const int k_a_adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
const int k_b_scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};

// Greedy encoder over a decoder step: each sample takes the code whose
// decoded value lands nearest to it. The decoder's output is the 16-bit
// sample shifted right by shift.
template <typename State, typename Step>
std::vector<uint8_t> encode(const std::vector<int16_t> &pcm, size_t pad, Step step, int shift)
{
    State st;
    size_t n = pcm.size() + (pcm.size() & 1);
    // Rounds up to whole pads, which must not be 0: 300 samples with pad 256 need 150 bytes and
    // give 256. Empty input still gives one pad.
    size_t len = (n / 2 + pad - 1) / pad * pad;
    if (len == 0) len = pad;
    std::vector<uint8_t> out(len, 0);
    for (size_t i = 0; i < len * 2; i++) {
        // Past the end the target is 0, so the padding codes steer the output to silence.
        int want = i < pcm.size() ? pcm[i] >> shift : 0;
        int best = 0;
        long best_err = -1;
        State keep = st;
        for (int code = 0; code < 16; code++) {
            // step changes its state, so each code is tried on a copy; on a tie the lowest code
            // stays.
            State trial = st;
            long err = std::labs(long(step(trial, code)) - want);
            if (best_err < 0 || err < best_err) best_err = err, best = code, keep = trial;
        }
        st = keep;
        out[i / 2] |= uint8_t(i & 1 ? best : best << 4);
    }
    return out;
}

template <typename State, typename Step>
std::vector<int16_t> decode(const std::vector<uint8_t> &data, Step step, int shift)
{
    State st;
    std::vector<int16_t> out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        // Multiplies because the value can be negative.
        out.push_back(int16_t(step(st, b >> 4) * (1 << shift)));
        out.push_back(int16_t(step(st, b & 15) * (1 << shift)));
    }
    return out;
}

} // namespace

int adpcm_a_step(adpcm_a_state &st, int code)
{
    int step = k_a_steps[st.index];
    // The added 1 keeps the change from being zero: at step 16, code 0 moves by 2 and code 7 by
    // 30.
    int delta = (2 * (code & 7) + 1) * step / 8;
    if (code & 8) delta = -delta;
    st.acc = (st.acc + delta) & 0xFFF;
    // Sign-extends the 12 bits: 2040 + 30 wraps to -2026, an error so large that the encoder
    // avoids it.
    if (st.acc & 0x800) st.acc -= 0x1000;
    st.index = std::clamp(st.index + k_a_adjust[code & 7], 0, 48);
    return st.acc;
}

int adpcm_b_step(adpcm_b_state &st, int code)
{
    int delta = (2 * (code & 7) + 1) * st.step / 8;
    if (code & 8) delta = -delta;
    st.acc = std::clamp(st.acc + delta, -32768, 32767);
    // The scale is in 64ths: from 127, code 7 gives 303, while code 0 gives 113, raised back to
    // 127.
    st.step = std::clamp(st.step * k_b_scale[code & 7] / 64, 127, 24576);
    return st.acc;
}

std::vector<uint8_t> adpcm_a_encode(const std::vector<int16_t> &pcm, size_t pad)
{
    return encode<adpcm_a_state>(pcm, pad, adpcm_a_step, 4);
}

std::vector<uint8_t> adpcm_b_encode(const std::vector<int16_t> &pcm, size_t pad)
{
    return encode<adpcm_b_state>(pcm, pad, adpcm_b_step, 0);
}

std::vector<int16_t> adpcm_a_decode(const std::vector<uint8_t> &data)
{
    return decode<adpcm_a_state>(data, adpcm_a_step, 4);
}

std::vector<int16_t> adpcm_b_decode(const std::vector<uint8_t> &data)
{
    return decode<adpcm_b_state>(data, adpcm_b_step, 0);
}
