// Encoders for the sound chip's two sample formats, with the decoders they
// are built around. Both formats store 4-bit codes, high nibble first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// 4-bit ADPCM with 12-bit wrapping output and a 49-step size table.
struct adpcm_a_state {
    int acc = 0;   // 12-bit signed output
    int index = 0; // step table index 0-48
};
int adpcm_a_step(adpcm_a_state &st, int code);

// 4-bit delta coding with 16-bit clamped output and an adaptive step.
struct adpcm_b_state {
    int acc = 0;
    int step = 127;
};
int adpcm_b_step(adpcm_b_state &st, int code);

// Encode 16-bit samples; the result holds two codes a byte, padded with
// silence to a multiple of pad bytes.
std::vector<uint8_t> adpcm_a_encode(const std::vector<int16_t> &pcm, size_t pad);
std::vector<uint8_t> adpcm_b_encode(const std::vector<int16_t> &pcm, size_t pad);

// Decode back to 16-bit samples (two a byte).
std::vector<int16_t> adpcm_a_decode(const std::vector<uint8_t> &data);
std::vector<int16_t> adpcm_b_decode(const std::vector<uint8_t> &data);
