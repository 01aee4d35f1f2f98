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
// Finishes the outputs without touching the window: the recording (the
// encoder waited for, its file put in place or discarded, with "error:
// ffmpeg failed to record FILE" when it failed) and the WAV file (its header
// written). Safe to call again. -1 when an output failed, else 0.
int platform_finish_outputs(void);
// -1 when the recording asked for could not be made, else 0.
int platform_shutdown(void);
