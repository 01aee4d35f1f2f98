// Sound side. Placeholder: no Z80, no samples.
#include "audio.h"

int audio_init(const uint8_t *mrom, uint64_t mrom_size, const uint8_t *bios_mrom,
               const uint8_t *const *vrom, const uint64_t *vrom_size, int nvrom)
{
    (void)mrom; (void)mrom_size; (void)bios_mrom; (void)vrom; (void)vrom_size; (void)nvrom;
    return 0;
}
void audio_reset(void) {}
void audio_sync(void) {}
void audio_select_bios_rom(int flag) { (void)flag; }
uint64_t audio_take_samples(int16_t *out, uint64_t max_frames) { (void)out; (void)max_frames; return 0; }
void audio_shutdown(void) {}
void audio_command(uint8_t cmd) { (void)cmd; }
uint8_t audio_reply(void) { return 0; }
