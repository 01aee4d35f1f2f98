// Sound side: Z80 memory map and ports, command/reply latches, lazy
// synchronisation with the 68000 clock, YM2610 timers and the sample ring.
#pragma once

#include <cstdint>

struct stereo_sample {
    int16_t left;
    int16_t right;
};

int audio_init(const uint8_t *mrom, uint64_t mrom_size, const uint8_t *bios_mrom,
               const uint8_t *const *vrom, const uint64_t *vrom_size, int nvrom);
void audio_reset(void);
void audio_sync(void);
void audio_select_bios_rom(int flag);
uint64_t audio_take_samples(int16_t *out, uint64_t max_frames);
void audio_shutdown(void);

void audio_command(uint8_t cmd);
uint8_t audio_reply(void);
