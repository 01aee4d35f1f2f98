// Sound side: Z80 memory map and ports, command/reply latches, lazy
// synchronisation with the 68000 clock, YM2610 timers and the sample ring.
#pragma once

#include <cstdint>
#include "machine/pv_types.h"

// The most of each sound ROM that the Z80 can reach: the system sound ROM's
// 128 KB and, of the cartridge's, up to the end of bank 255 of the 16 KB
// window (4 MB). Further bytes of a larger ROM are never read.
constexpr uint64_t AUDIO_BIOS_ROM_USED = 0x20000;
constexpr uint64_t AUDIO_MROM_USED = 0x400000;

// Keeps the ROM images (they must live until exit), sets up the YM2610 with
// the sample ROMs, clears both latches and resets the sound side.
void audio_init(const uint8_t *mrom, uint64_t mrom_size, const uint8_t *bios_mrom,
                const uint8_t *const *vrom, const uint64_t *vrom_size, int nvrom);
// Power-on state of the Z80, its RAM, bank windows, NMI and the YM2610
// timers, at the present 68000 time; latches, ROM selection and the frames
// already in the ring stay.
void audio_reset(void);
// Run the sound CPU up to the 68000's present time.
void audio_sync(void);
// 1 maps the system sound ROM, 0 the cartridge's. A change first runs the
// Z80 up to now on the old ROM, then resets the sound side.
void audio_select_bios_rom(int flag);
// Generate the frames due, then move up to max_frames of the oldest into
// out (2 values each). Returns the number of frames written.
uint64_t audio_take_samples(int16_t *out, uint64_t max_frames);

// The 68000's side of the command and reply latches.
void audio_command(uint8_t cmd);
uint8_t audio_reply(void);
