// YM2610 adapter: owns the chip object of our FM library and answers its
// sample-memory reads from the V-ROM images, laid end to end in list order.
#include "machine/ym2610.h"

#include <cstddef>
#include <new>

#include "fm/fm.h"

namespace {

class palvane_ym : public fm::chip_interface {
public:
    palvane_ym() : chip(*this, 0x36), rom{}, rom_size{}, rom_count(0) {}

    uint8_t external_read(int access_class, uint32_t address) override
    {
        if (access_class != fm::ACCESS_ADPCM_A && access_class != fm::ACCESS_ADPCM_B)
            return 0;
        uint64_t offset = address;
        for (int i = 0; i < rom_count; i++) {
            if (offset < rom_size[i])
                return rom[i] ? rom[i][offset] : 0;
            offset -= rom_size[i];
        }
        return 0;
    }

    fm::ym2610 chip;
    const uint8_t *rom[8];
    uint64_t rom_size[8];
    int rom_count;
};

palvane_ym *s_chip;

int16_t clamp16(int64_t v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return (int16_t)v;
}

} // namespace

void ym2610_init(const uint8_t *const *vrom, const uint64_t *vrom_size, int count)
{
    if (!s_chip)
        s_chip = new palvane_ym();
    int n = count < 8 ? count : 8;
    if (n < 0 || !vrom || !vrom_size)
        n = 0;
    for (int i = 0; i < 8; i++) {
        s_chip->rom[i] = i < n ? vrom[i] : nullptr;
        s_chip->rom_size[i] = i < n ? vrom_size[i] : 0;
    }
    s_chip->rom_count = n;
    s_chip->chip.reset();
}

void ym2610_reset(void)
{
    if (s_chip)
        s_chip->chip.reset();
}

void ym2610_write(int offset, uint8_t value)
{
    if (s_chip)
        s_chip->chip.write((uint32_t)offset & 3, value);
}

uint8_t ym2610_read(int offset)
{
    return s_chip ? s_chip->chip.read((uint32_t)offset & 3) : 0;
}

void ym2610_generate(stereo_sample *out, uint64_t frames)
{
    // the chip renders runs of frames as it would frame by frame
    const uint32_t k_run = 256;
    fm::output o[k_run];
    while (frames > 0) {
        uint32_t n = frames < k_run ? (uint32_t)frames : k_run;
        if (!s_chip) {
            for (uint32_t i = 0; i < n; i++)
                out[i] = stereo_sample{0, 0};
        } else {
            s_chip->chip.generate(o, n);
            for (uint32_t i = 0; i < n; i++) {
                // summed in 64 bits so that no combination of outputs can overflow
                int64_t l = (int64_t)o[i].data[0] + o[i].data[2];
                int64_t r = (int64_t)o[i].data[1] + o[i].data[2];
                out[i].left = clamp16(l);
                out[i].right = clamp16(r);
            }
        }
        out += n;
        frames -= n;
    }
}
