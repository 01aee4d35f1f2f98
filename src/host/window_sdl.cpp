// Interactive host over SDL2: a scaled window showing the frame buffer,
// keyboard and two game controllers, the audio queue and pacing at the
// machine's frame rate.
#include "host/window_sdl.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <cstdio>

#include "machine/pv_timing.h"

enum {
    kQueueMax = 26640,   // bytes queued above which a batch is dropped
    kQueueMin = 6660,    // bytes the queue is topped up to with silence
    kStickDead = 12000,  // stick deflection that does not yet count
    kMaxScale = 64,
};

static SDL_Window *s_win;
static SDL_Renderer *s_ren;
static SDL_Texture *s_tex;
static SDL_AudioDeviceID s_audio;
static SDL_GameController *s_pad[2];
static uint64_t s_next_tick;
static const uint8_t k_silence[8192] = {};
// Why the window's display went away, or null; see window_lost_reason.
static const char *s_lost;
static int s_x_watched;                // our handler is installed in the X library
static XIOErrorHandler s_x_prev;       // the handler it replaced

struct window_key {
    uint16_t scancode;
    uint8_t bit;     // joystick bit of p1, or 0 for a whole byte
    uint8_t field;   // byte index of the input record for bit == 0
};

enum : uint8_t {
    kFieldStart = 2,
    kFieldStart2 = 3,
    kFieldSelect = 4,
    kFieldCoin = 6,
    kFieldCoin2 = 7,
    kFieldService = 8,
    kFieldTest = 9,
};

static const window_key k_keys[] = {
    {SDL_SCANCODE_UP, 0x01, 0},       {SDL_SCANCODE_DOWN, 0x02, 0},
    {SDL_SCANCODE_LEFT, 0x04, 0},     {SDL_SCANCODE_RIGHT, 0x08, 0},
    {SDL_SCANCODE_Z, 0x10, 0},        {SDL_SCANCODE_X, 0x20, 0},
    {SDL_SCANCODE_C, 0x40, 0},        {SDL_SCANCODE_V, 0x80, 0},
    {SDL_SCANCODE_1, 0, kFieldStart}, {SDL_SCANCODE_2, 0, kFieldStart2},
    {SDL_SCANCODE_3, 0, kFieldSelect}, {SDL_SCANCODE_5, 0, kFieldCoin},
    {SDL_SCANCODE_6, 0, kFieldCoin2}, {SDL_SCANCODE_9, 0, kFieldService},
    {SDL_SCANCODE_F2, 0, kFieldTest},
};

static uint8_t *input_field(pv_inputs *in, uint8_t field)
{
    switch (field) {
    case kFieldStart: return &in->start;
    case kFieldStart2: return &in->start2;
    case kFieldSelect: return &in->select;
    case kFieldCoin: return &in->coin;
    case kFieldCoin2: return &in->coin2;
    case kFieldService: return &in->service;
    default: return &in->test;
    }
}

void window_apply_keys(const uint8_t *keys, int nkeys, pv_inputs *in)
{
    for (const window_key &k : k_keys) {
        uint8_t down = k.scancode < nkeys && keys[k.scancode] ? 1 : 0;
        if (k.bit) {
            if (down)
                in->p1 |= k.bit;
        } else {
            *input_field(in, k.field) = down;
        }
    }
}

void window_apply_pad(const window_pad_state *pad, uint8_t *joystick, uint8_t *start,
                      uint8_t *coin, uint8_t *select)
{
    uint8_t j = 0;
    if (pad->up || pad->y < -kStickDead) j |= 0x01;
    if (pad->down || pad->y > kStickDead) j |= 0x02;
    if (pad->left || pad->x < -kStickDead) j |= 0x04;
    if (pad->right || pad->x > kStickDead) j |= 0x08;
    if (pad->a) j |= 0x10;
    if (pad->b) j |= 0x20;
    if (pad->x_button) j |= 0x40;
    if (pad->y_button) j |= 0x80;
    *joystick |= j;
    *start |= pad->start ? 1 : 0;
    *coin |= pad->back ? 1 : 0;
    *select |= pad->lshoulder ? 1 : 0;
}

int window_queue_plan(uint32_t queued, uint32_t *silence)
{
    *silence = 0;
    if (queued > kQueueMax)
        return 0;
    if (queued < kQueueMin)
        *silence = (kQueueMin - queued) & ~3u;
    return 1;
}

// SDL's video drivers that draw nowhere a person can see. SDL falls back to
// the off-screen one when no display can be reached.
static const char *const k_invisible_drivers[] = {"offscreen", "dummy", "evdev"};

int window_driver_refused(const char *driver, int user_chose)
{
    if (!driver || user_chose)
        return 0;
    for (const char *name : k_invisible_drivers)
        if (SDL_strcasecmp(driver, name) == 0)
            return 1;
    return 0;
}

uint64_t window_frame_ticks(uint64_t f)
{
    return (uint64_t)((double)f / pv_frame_rate);
}

uint32_t window_pace(uint64_t *next_tick, uint64_t now, uint64_t f)
{
    if (*next_tick > now)
        return (uint32_t)((*next_tick - now) * 1000 / f);
    if (now - *next_tick > f / 10)
        *next_tick = now;
    return 0;
}

// Controller buttons as read into window_pad_state.
struct window_pad_button {
    SDL_GameControllerButton button;
    uint8_t window_pad_state::*field;
};

static const window_pad_button k_pad_buttons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, &window_pad_state::up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, &window_pad_state::down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, &window_pad_state::left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, &window_pad_state::right},
    {SDL_CONTROLLER_BUTTON_A, &window_pad_state::a},
    {SDL_CONTROLLER_BUTTON_B, &window_pad_state::b},
    {SDL_CONTROLLER_BUTTON_X, &window_pad_state::x_button},
    {SDL_CONTROLLER_BUTTON_Y, &window_pad_state::y_button},
    {SDL_CONTROLLER_BUTTON_START, &window_pad_state::start},
    {SDL_CONTROLLER_BUTTON_BACK, &window_pad_state::back},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, &window_pad_state::lshoulder},
};

static void read_pad(SDL_GameController *c, uint8_t *joystick, uint8_t *start, uint8_t *coin,
                     uint8_t *select)
{
    window_pad_state p;
    p.x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    p.y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    for (const window_pad_button &b : k_pad_buttons)
        p.*b.field = SDL_GameControllerGetButton(c, b.button);
    window_apply_pad(&p, joystick, start, coin, select);
}

static void pad_added(int device)
{
    int slot = !s_pad[0] ? 0 : !s_pad[1] ? 1 : -1;
    if (slot < 0)
        return;
    s_pad[slot] = SDL_GameControllerOpen(device);
    if (s_pad[slot]) {
        const char *name = SDL_GameControllerName(s_pad[slot]);
        fprintf(stderr, "gamepad: %s is player %d\n", name ? name : "unnamed controller",
                slot + 1);
    }
}

static void pad_removed(SDL_JoystickID id)
{
    for (SDL_GameController *&pad : s_pad) {
        if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    }
}

// The X library calls this when its connection to the X server breaks, and
// ends the process once it returns (the handler before ours prints the
// library's own line and ends it itself). The reason is only noted here:
// nothing of SDL or X may be called on the way out.
static int window_x_io_error(Display *display)
{
    s_lost = "the connection to the display was lost";
    return s_x_prev ? s_x_prev(display) : 0;
}

// Under SDL's X11 driver, watches the connection to the X server.
static void window_watch_display(void)
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (s_x_watched || !driver || SDL_strcmp(driver, "x11") != 0)
        return;
    s_x_prev = XSetIOErrorHandler(window_x_io_error);
    s_x_watched = 1;
}

const char *window_lost_reason(void)
{
    return s_lost;
}

// Destroys whatever window_open created; used on failure and at close.
static void window_release(void)
{
    for (SDL_GameController *&pad : s_pad) {
        if (pad)
            SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    if (s_audio)
        SDL_CloseAudioDevice(s_audio);
    s_audio = 0;
    if (s_tex)
        SDL_DestroyTexture(s_tex);
    s_tex = nullptr;
    if (s_ren)
        SDL_DestroyRenderer(s_ren);
    s_ren = nullptr;
    if (s_win)
        SDL_DestroyWindow(s_win);
    s_win = nullptr;
    SDL_Quit();
    if (s_x_watched)
        XSetIOErrorHandler(s_x_prev);
    s_x_watched = 0;
    s_x_prev = nullptr;
}

static int window_fail(const char *what)
{
    fprintf(stderr, "error: %s: %s\n", what, SDL_GetError());
    window_release();
    return -1;
}

// An accelerated renderer when there is one, else any renderer SDL has
// (the software one on machines without a GPU).
static SDL_Renderer *window_renderer(SDL_Window *win)
{
    SDL_Renderer *r = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
    if (!r)
        r = SDL_CreateRenderer(win, -1, 0);
    if (!r)
        r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

static void window_open_audio(void)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = pv_sample_rate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = 1024;
        want.callback = nullptr;
        s_audio = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    }
    if (!s_audio)
        fprintf(stderr, "warning: no sound: %s\n", SDL_GetError());
}

int window_open(const char *title, int scale)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "error: SDL_Init: %s\n", SDL_GetError());
        return -1;
    }
    // Without a display SDL settles on a driver that draws nowhere: such a
    // run would go on unseen until killed.
    const char *chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (window_driver_refused(SDL_GetCurrentVideoDriver(), chosen && *chosen)) {
        fprintf(stderr, "error: no display to open a window on; use --headless\n");
        window_release();
        return -1;
    }
    window_watch_display();
    if (scale < 1)
        scale = 1;
    if (scale > kMaxScale)
        scale = kMaxScale;
    s_win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             pv_screen_width * scale, pv_screen_height * scale,
                             SDL_WINDOW_RESIZABLE);
    if (!s_win)
        return window_fail("SDL_CreateWindow");
    s_ren = window_renderer(s_win);
    if (!s_ren)
        return window_fail("SDL_CreateRenderer");
    if (SDL_RenderSetLogicalSize(s_ren, pv_screen_width, pv_screen_height) != 0)
        return window_fail("SDL_RenderSetLogicalSize");
    s_tex = SDL_CreateTexture(s_ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              pv_screen_width, pv_screen_height);
    if (!s_tex)
        return window_fail("SDL_CreateTexture");
    s_next_tick = SDL_GetPerformanceCounter();

    window_open_audio();
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        fprintf(stderr, "warning: no gamepads: %s\n", SDL_GetError());
    return 0;
}

// Takes every pending event; returns 0 on a quit request.
static int window_events(void)
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT:
            return 0;
        case SDL_KEYDOWN:
            if (ev.key.keysym.sym == SDLK_ESCAPE)
                return 0;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            pad_added(ev.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            pad_removed(ev.cdevice.which);
            break;
        default:
            break;
        }
    }
    return 1;
}

int window_frame(const uint32_t *frame, pv_inputs *inputs)
{
    if (!window_events())
        return 0;

    int nkeys = 0;
    const uint8_t *keys = SDL_GetKeyboardState(&nkeys);
    window_apply_keys(keys, nkeys, inputs);
    if (s_pad[0])
        read_pad(s_pad[0], &inputs->p1, &inputs->start, &inputs->coin, &inputs->select);
    if (s_pad[1])
        read_pad(s_pad[1], &inputs->p2, &inputs->start2, &inputs->coin2, &inputs->select2);

    if (frame) {
        SDL_UpdateTexture(s_tex, nullptr, frame, pv_screen_width * 4);
        SDL_RenderClear(s_ren);
        SDL_RenderCopy(s_ren, s_tex, nullptr, nullptr);
        SDL_RenderPresent(s_ren);
    }

    uint64_t f = SDL_GetPerformanceFrequency();
    s_next_tick += window_frame_ticks(f);
    uint32_t ms = window_pace(&s_next_tick, SDL_GetPerformanceCounter(), f);
    if (ms)
        SDL_Delay(ms);
    return 1;
}

void window_audio(const stereo_sample *samples, uint64_t count)
{
    if (!s_audio)
        return;
    uint32_t silence;
    if (!window_queue_plan(SDL_GetQueuedAudioSize(s_audio), &silence))
        return;
    if (silence)
        SDL_QueueAudio(s_audio, k_silence, silence);
    // A batch is at most a few thousand frames; the cap only keeps the
    // byte count inside SDL's 32-bit length.
    const uint64_t max_frames = 0x3FFFFFFF;
    if (count > max_frames)
        count = max_frames;
    if (count)
        SDL_QueueAudio(s_audio, samples, (Uint32)(count * 4));
    SDL_PauseAudioDevice(s_audio, 0);
}

void window_close(void)
{
    window_release();
}
