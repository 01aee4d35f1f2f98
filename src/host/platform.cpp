// Platform layer. Placeholder: always headless, nothing recorded.
#include "platform.h"

void platform_early_init(void) {}
int platform_init(const char *title, int scale, int headless, const char *record_path)
{
    (void)title; (void)scale; (void)headless; (void)record_path;
    return 0;
}
void platform_mute(void) {}
int platform_wav(const char *path) { (void)path; return 0; }
int platform_frame(const uint32_t *frame, pv_inputs *inputs)
{
    (void)frame; (void)inputs;
    return 1;
}
void platform_audio(const stereo_sample *samples, uint64_t count) { (void)samples; (void)count; }
void platform_shutdown(void) {}
