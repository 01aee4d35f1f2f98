// Interactive host: SDL window, keyboard and game controllers, the audio
// queue and frame pacing. Reached only through the platform layer.
#pragma once

#include <cstdint>
#include "machine/pv_types.h"

int window_open(const char *title, int scale);
int window_frame(const uint32_t *frame, pv_inputs *inputs);
void window_audio(const stereo_sample *samples, uint64_t count);
void window_close(void);
// Why the window's library is ending the process, when it is: the
// connection to the display was lost. Null otherwise. Only reads a note,
// so it may be asked on the way out when nothing of SDL may run any more.
const char *window_lost_reason(void);

// The pure rules behind window_frame and window_audio, kept apart from SDL
// so that they can be checked on their own.

// One controller's state as read from SDL.
struct window_pad_state {
    int16_t x, y;                    // left stick
    uint8_t up, down, left, right;   // d-pad
    uint8_t a, b, x_button, y_button;
    uint8_t start, back, lshoulder;
};

// Applies the keyboard (SDL scancode state array of nkeys entries) to the
// input record.
void window_apply_keys(const uint8_t *keys, int nkeys, pv_inputs *in);
// ORs one controller's state into one player's bytes.
void window_apply_pad(const window_pad_state *pad, uint8_t *joystick, uint8_t *start,
                      uint8_t *coin, uint8_t *select);
// Audio queue policy for q bytes already queued: returns 0 when the batch
// must be dropped, else 1 with *silence the bytes of silence to queue first.
int window_queue_plan(uint32_t queued, uint32_t *silence);
// Whether a window run must end at start-up on the video driver SDL chose
// (its name, as SDL_GetCurrentVideoDriver gives it): 1 for a driver that
// shows no window ("offscreen", "dummy", "evdev") that the user did not ask
// for by name (user_chose 0: SDL_VIDEODRIVER unset or empty), else 0.
int window_driver_refused(const char *driver, int user_chose);
// Performance-counter ticks of one frame at counter frequency f.
uint64_t window_frame_ticks(uint64_t f);
// Pacing after *next_tick has been advanced by one frame: returns the
// milliseconds to sleep, and moves *next_tick to now when the run is more
// than a tenth of a second late.
uint32_t window_pace(uint64_t *next_tick, uint64_t now, uint64_t f);
