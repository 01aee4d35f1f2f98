// Fakes of the execution core and helpers shared by the video tests.
#pragma once

#include <cstdint>
#include <vector>

// Calls the video controller made into the execution core.
struct exec_calls {
    int event_changed;
    int64_t last_deadline;
    int irq_changed;
};
extern exec_calls g_exec;

// When >= 0, the malloc call with this number (counted from 0 since the
// value was set) returns null; -1 lets every call through.
extern int g_fail_malloc_at;
extern int g_malloc_calls;
// Bytes asked of malloc since the last fakes_reset.
extern uint64_t g_malloc_bytes;

void fakes_reset(void);

// Palette RAM filled with its own index as the colour word at every index
// (bank selected now), so every drawn pixel tells the pen it came from.
void fill_identity_palette(void);

// Pen index (16 * palette + pixel) of a frame-buffer pixel drawn under the
// identity palette, -1 for any other value.
int pen_index(uint32_t pixel);
