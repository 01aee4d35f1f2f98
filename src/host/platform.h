// Platform layer: window or headless, WAV file and the recording pipe.
#pragma once

#include <cstdint>
#include "machine/pv_types.h"

void platform_early_init(void);
int platform_init(const char *title, int scale, int headless, const char *record_path);
void platform_mute(void);
int platform_wav(const char *path);
int platform_frame(const uint32_t *frame, pv_inputs *inputs);
void platform_audio(const stereo_sample *samples, uint64_t count);
// Finishes the outputs: waits for the encoder and puts the recording in
// place (or removes what a failed one left, with "error: ffmpeg failed to
// record FILE"), and writes the WAV file's final header. Touches nothing of
// the window. Later calls do nothing and give the same result. -1 when an
// output failed, else 0.
int platform_finish_outputs(void);
// Finishes the outputs, then closes the window. -1 when an output failed
// (the recording asked for could not be made, the WAV file not written),
// else 0.
int platform_shutdown(void);
