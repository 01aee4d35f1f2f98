// YM2610 adapter over our FM synthesis library.
#pragma once

#include <cstdint>
#include "machine/pv_types.h"

void ym2610_init(const uint8_t *const *vrom, const uint64_t *vrom_size, int count);
void ym2610_reset(void);
void ym2610_write(int offset, uint8_t value);
uint8_t ym2610_read(int offset);
void ym2610_generate(stereo_sample *out, uint64_t frames);
