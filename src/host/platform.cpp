// Platform layer: chooses between the window and headless operation, and
// hands every frame and every batch of audio to the outputs asked for: the
// recording (host/recording), the WAV file (host/wav) and the window.
#include "host/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "host/recording.h"
#include "host/stop_signals.h"
#include "host/wav.h"
#include "host/window_sdl.h"

static int s_headless;
static int s_mute;
static int s_rec_broke;        // the recording failed during the run: the run ends
static int s_outputs_done;     // platform_finish_outputs has run since platform_init
static int s_outputs_failed;   // and found an output that failed
static int s_wav_done;         // the WAV file is finished
static int s_wav_failed;       // and it failed

// Descriptors 0, 1 and 2 are taken for granted by the C library and by us:
// one that the caller left closed is opened on the null device, so that no
// file opened later becomes standard error and receives our messages.
static void open_standard_descriptors(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int nul = open("/dev/null", O_RDWR | O_NOCTTY);
        if (nul >= 0 && nul != fd) {
            dup2(nul, fd);
            close(nul);
        }
    }
}

void platform_early_init(void)
{
    open_standard_descriptors();
    // A file-size limit makes writes fail with EFBIG instead of ending the
    // process, so that every output is finished or removed with a message.
    signal(SIGXFSZ, SIG_IGN);
    stop_signals_init();
}

int platform_init(const char *title, int scale, int headless, const char *record_path)
{
    s_headless = headless;
    s_mute = 0;
    s_rec_broke = 0;
    s_outputs_done = 0;
    s_outputs_failed = 0;
    s_wav_done = 0;
    s_wav_failed = 0;
    // A dead encoder must not end the run: its pipe's write errors are
    // handled where they happen.
    signal(SIGPIPE, SIG_IGN);
    // Installed before the window, so that the window's library leaves the
    // signals to us and a window run ends on them as a headless one does.
    stop_signals_catch();
    if (record_path && recording_start(record_path) != 0)
        return -1;
    if (headless)
        return 0;
    if (window_open(title, scale) != 0) {
        recording_finish();
        return -1;
    }
    return 0;
}

void platform_mute(void)
{
    s_mute = 1;
}

int platform_wav(const char *path)
{
    s_wav_done = 0;
    s_wav_failed = 0;
    return wav_open(path);
}

// Finishes the WAV file (once). It comes before anything that can take
// time: once a stop signal has come no more audio is made, and the header
// then counts it all even if a second signal or SIGKILL ends the process
// while the encoder is waited for.
static void finish_wav(void)
{
    if (!s_wav_done) {
        s_wav_done = 1;
        s_wav_failed = wav_finish() != 0;
    }
}

int platform_frame(const uint32_t *frame, pv_inputs *inputs)
{
    if (stop_requested())
        finish_wav();
    if (frame && recording_frame(frame) != 0)
        s_rec_broke = 1;
    if (s_rec_broke || stop_requested())
        return 0;   // a stop signal, or the recording asked for cannot be made
    if (s_headless)
        return 1;
    return window_frame(frame, inputs);
}

void platform_audio(const stereo_sample *samples, uint64_t count)
{
    wav_append(samples, count);
    if (!s_headless && !s_mute)
        window_audio(samples, count);
}

int platform_finish_outputs(void)
{
    if (!s_outputs_done) {
        s_outputs_done = 1;
        finish_wav();
        s_outputs_failed = s_rec_broke || s_wav_failed;
        if (recording_finish() != 0)
            s_outputs_failed = 1;
    }
    return s_outputs_failed ? -1 : 0;
}

int platform_shutdown(void)
{
    int rc = platform_finish_outputs();
    if (!s_headless)
        window_close();
    return rc;
}
