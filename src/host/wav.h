// The WAV file of a run's audio.
#pragma once

#include <cstdint>
#include "machine/pv_types.h"

// Opens the WAV file at path, header written. 0, or -1 after saying why not.
int wav_open(const char *path);
// Appends a batch of stereo frames (nothing when no file is open).
void wav_append(const stereo_sample *samples, uint64_t count);
// Writes the final sizes and closes the file. 0, or -1 when the file could
// not be written (now or earlier in the run); nothing and 0 when no file is
// open.
int wav_finish(void);
