// SDL window: the keyboard, stick, audio-queue, pacing and video-driver
// rules as tables, then whole runs under SDL's dummy video driver: frames
// presented, quit requests, no display, and virtual game controllers as
// players 1 and 2.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/window_sdl.h"
#include "host_test_util.h"
#include "sdl_driver.h"

namespace {

// Each table row presses one scancode alone and compares the whole record with an idle one that
// has a single byte changed, so a key that also touched another field would fail. The last part
// checks merging and the length limit.
TEST(WindowRules, KeyboardByScancode)
{
    struct key_case {
        int scancode;
        // Offset 0 is where p1 lies, so the first eight rows each own one bit of that byte. The
        // other rows set a whole byte of their own to 1.
        size_t offset;   // byte of the record
        uint8_t value;
    };
    const key_case keys[] = {
        {82, 0, 0x01}, {81, 0, 0x02}, {80, 0, 0x04}, {79, 0, 0x08},
        {29, 0, 0x10}, {27, 0, 0x20}, {6, 0, 0x40},  {25, 0, 0x80},
        {30, offsetof(pv_inputs, start), 1},   {31, offsetof(pv_inputs, start2), 1},
        {32, offsetof(pv_inputs, select), 1},  {34, offsetof(pv_inputs, coin), 1},
        {35, offsetof(pv_inputs, coin2), 1},   {38, offsetof(pv_inputs, service), 1},
        {59, offsetof(pv_inputs, test), 1},
    };
    uint8_t state[512] = {};
    pv_inputs in = inputs_none();
    // With no key held the record must come out exactly as inputs_none() made it.
    window_apply_keys(state, 512, &in);
    EXPECT_EQ(inputs_text(in), inputs_text(inputs_none()));
    for (const key_case &k : keys) {
        memset(state, 0, sizeof state);
        state[k.scancode] = 1;
        pv_inputs got = inputs_none();
        window_apply_keys(state, 512, &got);
        pv_inputs want = inputs_none();
        ((uint8_t *)&want)[k.offset] = k.value;
        // Both records are compared as text, so a failure prints the differing inputs along with
        // the scancode.
        EXPECT_EQ(inputs_text(got), inputs_text(want)) << "scancode " << k.scancode;
    }
    // Keys add to bits already set; a short state array is not read past.
    memset(state, 0, sizeof state);
    state[82] = state[29] = 1;
    in = inputs_none();
    in.p1 = 0x80;
    window_apply_keys(state, 512, &in);
    // 0x80 was there before, and the two held keys add 0x01 and 0x10: 0x80 | 0x01 | 0x10 = 0x91.
    EXPECT_EQ(in.p1, 0x91);
    in = inputs_none();
    // A length of 29 makes 28 the last readable index. Scancodes 29 and 82 are still held in the
    // array, but both lie past the end, so p1 stays 0.
    window_apply_keys(state, 29, &in);
    EXPECT_EQ(in.p1, 0x00);
}

// Runs window_apply_pad on one deflection or one button at a time with all four outputs starting
// at 0, then once with an idle pad over outputs that are already set.
TEST(WindowRules, ControllerStickAndButtons)
{
    struct pad_case {
        window_pad_state pad;
        uint8_t joystick, start, coin, select;
    };
    // Everything but the two axes is zeroed, so no leftover stack bytes can pass for a pressed
    // button.
    auto stick = [](int x, int y) {
        window_pad_state p;
        memset(&p, 0, sizeof p);
        p.x = (int16_t)x;
        p.y = (int16_t)y;
        return p;
    };
    // The pointer to member lets one helper press whichever button field a row names.
    auto button = [](uint8_t window_pad_state::*field) {
        window_pad_state p;
        memset(&p, 0, sizeof p);
        p.*field = 1;
        return p;
    };
    // The stick rows come in pairs around the dead zone: 12000 in any direction is still rest,
    // 12001 counts. Negative y is up (0x01) and negative x is left (0x04). Axes combine, so the
    // corner (-32768, 32767) gives 0x04 | 0x02 = 0x06, which also covers the one value whose
    // negation does not fit in 16 bits.
    const pad_case cases[] = {
        {stick(0, -12000), 0, 0, 0, 0},      {stick(0, -12001), 0x01, 0, 0, 0},
        {stick(0, 12000), 0, 0, 0, 0},       {stick(0, 12001), 0x02, 0, 0, 0},
        {stick(-12000, 0), 0, 0, 0, 0},      {stick(-12001, 0), 0x04, 0, 0, 0},
        {stick(12000, 0), 0, 0, 0, 0},       {stick(12001, 0), 0x08, 0, 0, 0},
        {stick(-32768, 32767), 0x06, 0, 0, 0},
        {button(&window_pad_state::up), 0x01, 0, 0, 0},
        {button(&window_pad_state::down), 0x02, 0, 0, 0},
        {button(&window_pad_state::left), 0x04, 0, 0, 0},
        {button(&window_pad_state::right), 0x08, 0, 0, 0},
        {button(&window_pad_state::a), 0x10, 0, 0, 0},
        {button(&window_pad_state::b), 0x20, 0, 0, 0},
        {button(&window_pad_state::x_button), 0x40, 0, 0, 0},
        {button(&window_pad_state::y_button), 0x80, 0, 0, 0},
        {button(&window_pad_state::start), 0, 1, 0, 0},
        {button(&window_pad_state::back), 0, 0, 1, 0},
        {button(&window_pad_state::lshoulder), 0, 0, 0, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const pad_case &c = cases[i];
        uint8_t j = 0, s = 0, co = 0, se = 0;
        window_apply_pad(&c.pad, &j, &s, &co, &se);
        EXPECT_EQ(j, c.joystick) << "case " << i;
        EXPECT_EQ(s, c.start) << "case " << i;
        EXPECT_EQ(co, c.coin) << "case " << i;
        EXPECT_EQ(se, c.select) << "case " << i;
    }
    // The controller only adds: what the keyboard set stays set.
    window_pad_state idle = stick(0, 0);
    uint8_t j = 0x10, s = 1, co = 1, se = 1;
    window_apply_pad(&idle, &j, &s, &co, &se);
    EXPECT_EQ(j, 0x10);
    // The three flags each went in as 1, so a sum of 3 means none was cleared.
    EXPECT_EQ(s + co + se, 3);
}

// The plan tops a low queue up to 6660 with silence and refuses a batch once the queue is above
// 26640, four times that level.
TEST(WindowRules, AudioQueuePlan)
{
    struct plan_case {
        uint32_t queued;
        int queue;
        uint32_t silence;
    };
    // Silence is the gap to 6660 rounded down to a multiple of 4: 6000 leaves 660, while 6657
    // leaves 3 and so gives 0. 26640 is the last level still accepted. The 1u << 31 row would go
    // wrong if the count were handled as a signed number.
    const plan_case cases[] = {
        {0, 1, 6660},      {4, 1, 6656},     {6000, 1, 660},  {6657, 1, 0},
        {6659, 1, 0},      {6660, 1, 0},     {26640, 1, 0},   {26641, 0, 0},
        {1u << 31, 0, 0},
    };
    for (const plan_case &c : cases) {
        // The odd starting value shows up if silence is left unwritten; a refused batch must set
        // it to 0 as well.
        uint32_t silence = 12345;
        EXPECT_EQ(window_queue_plan(c.queued, &silence), c.queue) << c.queued;
        EXPECT_EQ(silence, c.silence) << c.queued;
    }
}

TEST(WindowRules, InvisibleDriverRefusedUnlessChosen)
{
    struct driver_case {
        const char *driver;
        int chosen;
        int refused;
    };
    // Names match whatever their case (OffScreen) but only as a whole (offscreen2 passes). A
    // chosen driver is never refused in these rows, and an empty or null name is not refused
    // either.
    const driver_case cases[] = {
        {"offscreen", 0, 1}, {"dummy", 0, 1},   {"evdev", 0, 1},  {"OffScreen", 0, 1},
        {"offscreen", 1, 0}, {"dummy", 1, 0},   {"evdev", 1, 0},  {"x11", 0, 0},
        {"wayland", 0, 0},   {"KMSDRM", 0, 0},  {"x11", 1, 0},    {"", 0, 0},
        {"offscreen2", 0, 0}, {nullptr, 0, 0},
    };
    for (const driver_case &c : cases)
        EXPECT_EQ(window_driver_refused(c.driver, c.chosen), c.refused)
            << (c.driver ? c.driver : "(none)") << " chosen " << c.chosen;
}

// Checks the frame length, then single deadlines around each limit, then a late run that has to
// catch up by itself.
TEST(WindowRules, PacingSleepsCatchesUpAndResets)
{
    const uint64_t f = 1000000000;   // a nanosecond counter
    // A frame lasts 16.896 ms at any counter rate: 16896000 ticks at 1 GHz, 16896 at 1 MHz.
    const uint64_t frame = window_frame_ticks(f);
    EXPECT_EQ(frame, 16896000u);
    EXPECT_EQ(window_frame_ticks(1000000), 16896u);

    struct pace_case {
        int64_t next_minus_now;   // deadline relative to now, in ticks
        uint32_t sleep_ms;
        bool reset;               // deadline moved to now
    };
    // Sleep is the time left in whole milliseconds, rounded down, so 999999 ticks give 0 and
    // 16896000 give 16. Being late keeps the deadline up to and including 100 ms; one tick more
    // moves it to now, so a long stall is dropped instead of being made up.
    const pace_case cases[] = {
        {16896000, 16, false}, {999999, 0, false},   {1000000, 1, false},
        {0, 0, false},         {-50000000, 0, false}, {-100000000, 0, false},
        {-100000001, 0, true}, {-200000000, 0, true},
    };
    const uint64_t now = 5000000000ull;
    for (const pace_case &c : cases) {
        // A negative offset wraps in unsigned arithmetic and still lands on the right tick,
        // because now is larger than the greatest lateness in the table.
        uint64_t next = now + c.next_minus_now;
        EXPECT_EQ(window_pace(&next, now, f), c.sleep_ms) << c.next_minus_now;
        EXPECT_EQ(next, c.reset ? now : now + c.next_minus_now) << c.next_minus_now;
    }

    // 0.05 s late with frames that take no time: no sleep until the
    // schedule is met again, then sleeping resumes.
    uint64_t next = now - 50000000;
    uint64_t t = now;
    int without_sleep = 0;
    // The clock t stands still while the deadline moves one frame per pass: 33.104 ms late, then
    // 16.208 ms late, then 0.688 ms ahead, where the loop ends. That last lead rounds down to a
    // sleep of 0 ms.
    for (;;) {
        next += frame;
        uint32_t ms = window_pace(&next, t, f);
        if (next > t) {
            EXPECT_EQ(ms, (next - t) * 1000 / f);
            break;
        }
        EXPECT_EQ(ms, 0u);
        // The deadline must stay on the original schedule, since 50 ms is within the limit that
        // would reset it.
        EXPECT_EQ(next, now - 50000000 + (without_sleep + 1) * frame);
        without_sleep++;
    }
    EXPECT_EQ(without_sleep, 2);   // 50 ms is made up by the third frame
}

// ---------------------------------------------------------------- SDL runs

class WindowRun : public ::testing::Test {
protected:
    // Runs before every test of the fixture and overwrites the variables, so a driver name changed
    // by one test does not carry over to the next. They must be set before window_open, because
    // SDL reads them when it starts.
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The dummy window never has the focus.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        fb_.assign(320 * 224, 0xFF000000);
    }
    // One ARGB pixel per element, row after row, 320 to a row; it starts as opaque black.
    std::vector<uint32_t> fb_;
};

// Returns full paths in name order, since readdir promises no order. A folder that cannot be
// opened gives the same empty list as one without BMP files.
std::vector<std::string> bmp_files(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // The length test also keeps size() - 4 from wrapping below zero on short names.
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".bmp") == 0)
            out.push_back(dir + "/" + n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Counts the saved BMP files to tell whether a call presented a frame. The working directory moves
// to a temporary folder because the dummy driver writes its files there.
TEST_F(WindowRun, PresentsFramesAndEndsOnQuit)
{
    std::string dir = make_temp_dir("host_window");
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The dummy driver saves every presented frame as a BMP file.
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);

    ASSERT_EQ(window_open("kestrum test", 1), 0);
    pv_inputs in = inputs_none();
    EXPECT_EQ(window_frame(nullptr, &in), 1);
    EXPECT_TRUE(bmp_files(dir).empty());   // the first call presents nothing

    for (size_t i = 0; i < fb_.size(); i++)
        fb_[i] = (i % 320) < 160 ? 0xFFFF0000 : 0xFF0000FF;   // red | blue
    EXPECT_EQ(window_frame(fb_.data(), &in), 1);
    std::vector<std::string> shots = bmp_files(dir);
    ASSERT_EQ(shots.size(), 1u);
    SDL_Surface *raw = SDL_LoadBMP(shots[0].c_str());
    ASSERT_NE(raw, nullptr);
    // Converting to ARGB8888 lets the pixels be read as 32-bit values whatever format the BMP was
    // loaded in.
    SDL_Surface *s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 320);
    EXPECT_EQ(s->h, 224);
    const uint32_t *px = (const uint32_t *)s->pixels;
    // The pitch is in bytes and may include padding, so the row step comes from it and not from
    // the width.
    const int row = s->pitch / 4;
    // Columns 40 and 280 lie well inside the two halves, which meet at column 160. The mask drops
    // the alpha byte.
    EXPECT_EQ(px[100 * row + 40] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(px[100 * row + 280] & 0xFFFFFF, 0x0000FFu);
    SDL_FreeSurface(s);

    // Escape and a quit request end the run before anything is presented.
    SDL_Event esc;
    SDL_zero(esc);
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&esc);
    EXPECT_EQ(window_frame(fb_.data(), &in), 0);
    EXPECT_EQ(bmp_files(dir).size(), 1u);
    // The poll that was cut short leaves SDL's end-of-poll marker queued;
    // one frame takes it away.
    window_frame(nullptr, &in);

    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(window_frame(fb_.data(), &in), 0);
    EXPECT_EQ(bmp_files(dir).size(), 1u);

    window_close();
    // SetUp does not reset this variable, so later tests would go on saving frames if it stayed
    // set.
    unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
    ASSERT_EQ(chdir(old_cwd), 0);
    remove_tree(dir);
}

TEST_F(WindowRun, VideoAndSoundFailures)
{
    // No video: an error line and -1. No sound: a warning, and the run goes
    // on silent.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(window_open("t", 1), -1);
    std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(err.rfind("error: SDL_Init: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(window_open("t", 1), 0);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("warning: no sound: ", 0), 0u) << err;
    std::vector<stereo_sample> batch(939);
    // Handing over audio without a sound device must be harmless, and the next frame must still be
    // presented.
    window_audio(batch.data(), batch.size());
    pv_inputs in = inputs_none();
    EXPECT_EQ(window_frame(fb_.data(), &in), 1);
    window_close();
}

TEST_F(WindowRun, NoDisplayEndsAtOpenUnlessTheDriverWasChosen)
{
    // What a terminal without a display gives: SDL falls back to a driver
    // that shows nothing, which ends the run at once with one line.
    for (const char *var : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(var);
    // With the variables cleared SDL picks a driver by itself. If it finds one that shows a
    // window, the refusal cannot be provoked and the test is skipped.
    std::string driver = sdl_settled_driver();
    if (window_driver_refused(driver.c_str(), 0) == 0)
        GTEST_SKIP() << "SDL reaches a display here (" << driver << ")";
    // (SDL's own display probes may have their say before ours.)
    const std::string line = "error: no display to open a window on; use --headless\n";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(window_open("t", 1), -1);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Guards the subtraction below, which would wrap if the output were shorter than the expected
    // line.
    ASSERT_GE(err.size(), line.size()) << err;
    EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
    // The first match must also be the one at the end, so the line is printed exactly once.
    EXPECT_EQ(err.find(line), err.size() - line.size()) << err;
    // A mask of 0 asks SDL for all subsystems, so a result of 0 means none is still running.
    EXPECT_EQ(SDL_WasInit(0), 0u) << "SDL is left shut down";

    // An empty name is no choice; a driver the user names is taken as
    // asked (the dummy one here: the off-screen driver's graphics libraries
    // keep memory to the end, which the leak checker would report).
    setenv("SDL_VIDEODRIVER", "", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(window_open("t", 1), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(line), std::string::npos);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(window_open("t", 1), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("error:"), std::string::npos);
    window_close();
}

// The axis and button counts are those of SDL's controller enums, so SDL_CONTROLLER_* constants
// serve directly as virtual axis and button numbers. Returns the device index, or a negative value
// on failure.
int attach_pad(void)
{
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                     SDL_CONTROLLER_BUTTON_MAX, 0);
}

// SDL counts opens per device, so this handle and any opened elsewhere refer to the same joystick,
// and closing this one only drops its own reference. Null means the open failed.
SDL_Joystick *open_virtual(int index)
{
    return SDL_JoystickOpen(index);
}

// The window is opened first because virtual devices can only be attached while SDL's joystick
// subsystem runs. Three pads are attached so that one is left without a player.
TEST_F(WindowRun, ControllersBecomePlayersOneAndTwo)
{
    ASSERT_EQ(window_open("kestrum test", 1), 0);
    int i0 = attach_pad();
    int i1 = attach_pad();
    int i2 = attach_pad();
    ASSERT_GE(i0, 0);
    ASSERT_GE(i2, 0);
    // Our own handles to drive the virtual devices.
    SDL_Joystick *j0 = open_virtual(i0);
    SDL_Joystick *j1 = open_virtual(i1);
    SDL_Joystick *j2 = open_virtual(i2);
    ASSERT_TRUE(j0 && j1 && j2);

    pv_inputs in = inputs_none();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(window_frame(nullptr, &in), 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" is player 1\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" is player 2\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(" is player 3"), std::string::npos) << err;
    EXPECT_EQ(err.rfind("gamepad: ", 0), 0u) << err;

    // These calls only store the state; it reaches the record when the next window_frame has SDL
    // update its joysticks.
    SDL_JoystickSetVirtualButton(j0, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j0, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualAxis(j1, SDL_CONTROLLER_AXIS_LEFTY, -12001);
    SDL_JoystickSetVirtualButton(j1, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    SDL_JoystickSetVirtualButton(j2, SDL_CONTROLLER_BUTTON_B, 1);   // not a player
    SDL_JoystickSetVirtualButton(j2, SDL_CONTROLLER_BUTTON_BACK, 1);
    in = inputs_none();
    EXPECT_EQ(window_frame(nullptr, &in), 1);
    // Pad 0 gives A (0x10) and start to player 1; pad 1 gives up (0x01, one step past the dead
    // zone) and select to player 2. Pad 2's B and back buttons must leave no trace.
    pv_inputs want = inputs_none();
    want.p1 = 0x10;
    want.start = 1;
    want.p2 = 0x01;
    want.select2 = 1;
    EXPECT_EQ(inputs_text(in), inputs_text(want));

    // Player 1 leaves; the next controller plugged in takes its place.
    SDL_JoystickClose(j0);
    // Detaching shifts the device indices of the remaining pads, so from here on they are reached
    // through their handles and not through i1 or i2.
    SDL_JoystickDetachVirtual(i0);
    in = inputs_none();
    EXPECT_EQ(window_frame(nullptr, &in), 1);
    // Zero shows two things: the A button held at the moment of unplugging is let go, and pad 2,
    // still holding B, has not moved up into the free place.
    EXPECT_EQ(in.p1, 0);
    int i3 = attach_pad();
    ASSERT_GE(i3, 0);
    ::testing::internal::CaptureStderr();
    in = inputs_none();
    EXPECT_EQ(window_frame(nullptr, &in), 1);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" is player 1\n"), std::string::npos) << err;
    // Player 2's stick is still held up, so refilling the first place has not disturbed the
    // second.
    EXPECT_EQ(in.p2, 0x01);

    SDL_JoystickClose(j1);
    SDL_JoystickClose(j2);
    window_close();
}

}  // namespace
