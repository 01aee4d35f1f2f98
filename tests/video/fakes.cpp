#include "fakes.h"

#include <cstddef>

#include "machine/events.h"
#include "machine/pv_runtime.h"

int64_t pv_cycles;
int64_t pv_frame_start;
uint8_t pv_irq_pending;

exec_calls g_exec;
int g_fail_malloc_at = -1;
int g_malloc_calls;
uint64_t g_malloc_bytes;

void exec_event_changed(int64_t deadline)
{
    g_exec.event_changed++;
    g_exec.last_deadline = deadline;
}

void exec_irq_changed(void)
{
    g_exec.irq_changed++;
}

void fakes_reset(void)
{
    g_exec = exec_calls{};
    g_fail_malloc_at = -1;
    g_malloc_calls = 0;
    g_malloc_bytes = 0;
    pv_cycles = 0;
    pv_frame_start = 0;
    pv_irq_pending = 0;
}

extern "C" void *__real_malloc(size_t size);

extern "C" void *__wrap_malloc(size_t size)
{
    if (g_fail_malloc_at >= 0 && g_malloc_calls++ == g_fail_malloc_at)
        return nullptr;
    g_malloc_bytes += size;
    return __real_malloc(size);
}

#include "machine/video.h"

// The colour conversion scales six bits to eight injectively, so each
// eight-bit channel value has at most one six-bit origin.
int pen_index(uint32_t pen)
{
    static int six_of_eight[256];
    static bool ready;
    if (!ready) {
        for (int i = 0; i < 256; i++)
            six_of_eight[i] = -1;
        for (int c6 = 0; c6 < 64; c6++)
            six_of_eight[c6 * 255 / 63] = c6;
        ready = true;
    }
    int r = six_of_eight[(pen >> 16) & 0xFF];
    int g = six_of_eight[(pen >> 8) & 0xFF];
    int b = six_of_eight[pen & 0xFF];
    // Identity words have the channel low bits and the dark bit clear.
    if ((pen >> 24) != 0xFF || (r & 3) != 1 || (g & 3) != 1 || (b & 3) != 1)
        return -1;
    return (r >> 2) << 8 | (g >> 2) << 4 | (b >> 2);
}

void fill_identity_palette(void)
{
    for (uint32_t i = 0; i < 4096; i++)
        pal_write(0x400000 + 2 * i, (uint16_t)i);
}
