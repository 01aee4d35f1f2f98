// Platform layer: chooses between the window and headless operation, and
// writes the media outputs of both modes: the WAV file of the audio and
// the recording, raw frames piped into an ffmpeg process.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "window_sdl.h"

extern char **environ;

enum : uint64_t {
    kFrameBytes = 320 * 224 * 4,
    kWavHeader = 44,
    kWavRate = 55555,
    kWavSecond = kWavRate * 4,
    // Largest data size whose RIFF size (data + 36) still fits 32 bits,
    // in whole stereo frames.
    kWavMaxData = (0xFFFFFFFFull - 36) & ~3ull,
};

static int s_headless;
static int s_mute;
static int s_rec = -1;           // write end of the pipe to the encoder
static pid_t s_rec_pid;
static FILE *s_wav;
static const char *s_wav_path;
static uint64_t s_wav_bytes;     // PCM bytes in the file
static uint64_t s_wav_patched;   // s_wav_bytes at the last size rewrite
static int s_wav_stopped;        // appending ended after a failure or at the size limit
static volatile sig_atomic_t s_stop;

void platform_early_init(void) {}

// ---------------------------------------------------------------- recording

// The encoder's argument vector; the output path is one argument of it,
// never seen by a shell.
static std::string rec_output_arg(const char *path)
{
    // A leading '-' would read as an option of the encoder.
    if (path[0] == '-')
        return std::string("./") + path;
    return path;
}

static int rec_start(const char *path)
{
    std::string out = rec_output_arg(path);
    const char *argv[] = {
        "ffmpeg", "-loglevel", "error", "-y",
        "-f", "rawvideo", "-pixel_format", "bgra", "-video_size", "320x224",
        "-framerate", "59.185606", "-i", "-",
        "-vf", "scale=640:448:flags=neighbor",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18",
        out.c_str(), nullptr,
    };
    int fd[2];
    if (pipe2(fd, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&fa, fd[0], 0);
    // The encoder gets the default SIGPIPE back, and its own process group
    // so that an interrupt from the terminal reaches only us: we end the
    // run, close the pipe and let it finish the file.
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid;
    int rc = posix_spawnp(&pid, "ffmpeg", &fa, &attr, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fd[0]);
    if (rc != 0) {
        close(fd[1]);
        return -1;
    }
    s_rec = fd[1];
    s_rec_pid = pid;
    return 0;
}

// Closes the pipe and waits for the encoder to finish its file; report
// says whether an encoder failure is worth a warning.
static void rec_stop(int report)
{
    if (s_rec < 0)
        return;
    close(s_rec);
    s_rec = -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(s_rec_pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (report && r == s_rec_pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        fprintf(stderr, "warning: ffmpeg did not finish the recording\n");
}

static int write_all(int fd, const void *data, size_t n)
{
    const uint8_t *p = (const uint8_t *)data;
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

static void rec_frame(const uint32_t *frame)
{
    if (write_all(s_rec, frame, kFrameBytes) == 0)
        return;
    fprintf(stderr, "warning: ffmpeg stopped reading; recording ended\n");
    rec_stop(0);
}

// ---------------------------------------------------------------- signals

static void on_stop_signal(int)
{
    s_stop = 1;
}

// Headless runs end on SIGINT or SIGTERM like at the frame limit, so the
// WAV file, the recording and the reports are all finished. A second
// signal takes the default action.
static void catch_stop_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// ---------------------------------------------------------------- WAV

static void put_le16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put_le32(uint8_t *p, uint32_t v)
{
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

static void wav_header(uint8_t *h, uint32_t data_bytes)
{
    memcpy(h, "RIFF", 4);
    put_le32(h + 4, data_bytes + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);
    put_le16(h + 22, 2);
    put_le32(h + 24, kWavRate);
    put_le32(h + 28, (uint32_t)kWavSecond);
    put_le16(h + 32, 4);
    put_le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_bytes);
}

static void wav_stop_appending(const char *why)
{
    if (!s_wav_stopped)
        fprintf(stderr, "warning: %s %s; no more audio is written to it\n", why, s_wav_path);
    s_wav_stopped = 1;
}

// Rewrites the two size fields for the whole frames written so far.
static void wav_patch_sizes(void)
{
    uint8_t h[kWavHeader];
    wav_header(h, (uint32_t)(s_wav_bytes & ~3ull));
    int fd = fileno(s_wav);
    if (pwrite(fd, h + 4, 4, 4) != 4 || pwrite(fd, h + 40, 4, 40) != 4)
        wav_stop_appending("cannot write");
    s_wav_patched = s_wav_bytes;
}

int platform_wav(const char *path)
{
    FILE *f = fopen(path, "wb");
    uint8_t h[kWavHeader];
    wav_header(h, 0);
    // Unbuffered: every write reaches the file at once, so its result
    // tells how many bytes the file really holds.
    if (f)
        setvbuf(f, nullptr, _IONBF, 0);
    if (!f || fwrite(h, 1, sizeof h, f) != sizeof h) {
        if (f)
            fclose(f);
        fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    s_wav = f;
    s_wav_path = path;
    s_wav_bytes = 0;
    s_wav_patched = 0;
    s_wav_stopped = 0;
    return 0;
}

static void wav_append(const stereo_sample *samples, uint64_t count)
{
    uint8_t buf[4096];
    uint64_t i = 0;
    while (i < count && !s_wav_stopped) {
        uint64_t room = (kWavMaxData - s_wav_bytes) / 4;
        if (room == 0) {
            wav_stop_appending("4 GB of audio reached in");
            break;
        }
        uint64_t n = count - i;
        if (n > sizeof buf / 4)
            n = sizeof buf / 4;
        if (n > room)
            n = room;
        for (uint64_t k = 0; k < n; k++) {
            put_le16(buf + 4 * k, (uint16_t)samples[i + k].left);
            put_le16(buf + 4 * k + 2, (uint16_t)samples[i + k].right);
        }
        size_t want = (size_t)(n * 4);
        size_t got = fwrite(buf, 1, want, s_wav);
        s_wav_bytes += got;
        if (got != want)
            wav_stop_appending("cannot write");
        i += n;
    }
    if (s_wav_bytes - s_wav_patched >= kWavSecond)
        wav_patch_sizes();
}

static void wav_finish(void)
{
    wav_patch_sizes();
    if (fclose(s_wav) != 0)
        fprintf(stderr, "warning: cannot write %s\n", s_wav_path);
    s_wav = nullptr;
}

// ---------------------------------------------------------------- platform

int platform_init(const char *title, int scale, int headless, const char *record_path)
{
    s_headless = headless;
    s_mute = 0;
    s_stop = 0;
    // A dead encoder must not end the run: its pipe's write errors are
    // handled where they happen.
    signal(SIGPIPE, SIG_IGN);
    if (record_path && rec_start(record_path) != 0) {
        fprintf(stderr, "error: cannot start ffmpeg for --record\n");
        return -1;
    }
    if (headless) {
        catch_stop_signals();
        return 0;
    }
    if (window_open(title, scale) != 0) {
        rec_stop(0);
        return -1;
    }
    return 0;
}

void platform_mute(void)
{
    s_mute = 1;
}

int platform_frame(const uint32_t *frame, pv_inputs *inputs)
{
    if (frame && s_rec >= 0)
        rec_frame(frame);
    if (s_headless)
        return s_stop ? 0 : 1;
    return window_frame(frame, inputs);
}

void platform_audio(const stereo_sample *samples, uint64_t count)
{
    if (s_wav)
        wav_append(samples, count);
    if (!s_headless && !s_mute)
        window_audio(samples, count);
}

void platform_shutdown(void)
{
    rec_stop(1);
    if (s_wav)
        wav_finish();
    if (!s_headless)
        window_close();
}
