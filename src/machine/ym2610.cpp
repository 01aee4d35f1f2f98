// YM2610 adapter. Placeholder: writes dropped, reads 0, silence.
#include "ym2610.h"

void ym2610_init(const uint8_t *const *vrom, const uint64_t *vrom_size, int count)
{
    (void)vrom; (void)vrom_size; (void)count;
}
void ym2610_reset(void) {}
void ym2610_write(int offset, uint8_t value) { (void)offset; (void)value; }
uint8_t ym2610_read(int offset) { (void)offset; return 0; }
void ym2610_generate(stereo_sample *out, uint64_t frames)
{
    for (uint64_t i = 0; i < frames; i++)
        out[i] = stereo_sample{0, 0};
}
