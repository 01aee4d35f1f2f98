// YM2610 adapter over our FM synthesis library.
#pragma once

#include <cstdint>
#include "machine/pv_types.h"

// Sample ROM addresses have 24 bits: of the V-ROMs laid end to end only the
// first 16 MB can be played.
constexpr uint64_t YM2610_VROM_USED = 0x1000000;

void ym2610_init(const uint8_t *const *vrom, const uint64_t *vrom_size, int count);
void ym2610_reset(void);
void ym2610_write(int offset, uint8_t value);
uint8_t ym2610_read(int offset);
void ym2610_generate(stereo_sample *out, uint64_t frames);
