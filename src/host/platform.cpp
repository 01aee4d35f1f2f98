// Platform layer: chooses between the window and headless operation, and
// writes the media outputs of both modes: the WAV file of the audio and
// the recording, raw frames piped into an ffmpeg process.
#include "host/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/files.h"
#include "host/window_sdl.h"
#include "machine/pv_timing.h"

extern char **environ;

enum : uint64_t {
    kFrameBytes = pv_screen_width * pv_screen_height * 4,
    kWavHeader = 44,
    kWavRate = pv_sample_rate,
    kWavSecond = kWavRate * 4,
    // Largest data size whose RIFF size (data + 36) still fits 32 bits,
    // in whole stereo frames.
    kWavMaxData = (0xFFFFFFFFull - 36) & ~3ull,
};

static int s_headless;
static int s_mute;
static int s_rec = -1;           // write end of the pipe to the encoder
static pid_t s_rec_pid;
static const char *s_rec_path;
static struct stat s_rec_before; // the output file before the encoder started
static int s_rec_existed;
static uint64_t s_rec_sent;      // frames handed to the encoder, or tried
static int s_rec_failed;         // the encoder failed without making the file
static FILE *s_wav;
static const char *s_wav_path;
static uint64_t s_wav_bytes;     // PCM bytes in the file
static uint64_t s_wav_patched;   // s_wav_bytes at the last size rewrite
static int s_wav_stopped;        // appending ended after a failure or at the size limit
static int s_wav_stream;         // not seekable: a streaming header, never rewritten
static volatile sig_atomic_t s_stop;

void platform_early_init(void) {}

// ---------------------------------------------------------------- recording

// The encoder's argument vector; the output path is one argument of it,
// never seen by a shell. The prefix makes it a plain file whatever it holds:
// neither a leading '-' (an option) nor a "name:" (a protocol of the
// encoder, as in "pipe:1" or "rec-12:30.mp4") changes its meaning.
static std::string rec_output_arg(const char *path)
{
    return std::string("file:") + path;
}

static int rec_start(const char *path)
{
    std::string out = rec_output_arg(path);
    // Raw frames of the machine's size and rate in, twice that size out.
    char size[32], rate[32], scale[64];
    snprintf(size, sizeof size, "%dx%d", pv_screen_width, pv_screen_height);
    snprintf(rate, sizeof rate, "%.6f", pv_frame_rate);
    snprintf(scale, sizeof scale, "scale=%d:%d:flags=neighbor", 2 * pv_screen_width,
             2 * pv_screen_height);
    const char *argv[] = {
        "ffmpeg", "-loglevel", "error", "-y",
        "-f", "rawvideo", "-pixel_format", "bgra", "-video_size", size,
        "-framerate", rate, "-i", "-",
        "-vf", scale,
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
    sigaddset(&def, SIGHUP);
    sigaddset(&def, SIGQUIT);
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
    s_rec_sent = 0;
    s_rec_failed = 0;
    return 0;
}

// The output file that the encoder writes, symbolic links followed.
static std::string rec_target(void)
{
    std::string t;
    if (pv_file_resolve(s_rec_path, &t) != 0)
        t = s_rec_path;
    return t;
}

static void rec_note_output(void)
{
    s_rec_existed = stat(rec_target().c_str(), &s_rec_before) == 0;
}

// Whether the encoder has made or rewritten the output file since it started.
static int rec_output_made(void)
{
    struct stat st;
    if (stat(rec_target().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const struct stat &b = s_rec_before;
    return !s_rec_existed || st.st_dev != b.st_dev || st.st_ino != b.st_ino ||
           st.st_size != b.st_size || st.st_mtim.tv_sec != b.st_mtim.tv_sec ||
           st.st_mtim.tv_nsec != b.st_mtim.tv_nsec;
}

// Closes the pipe, waits for the encoder to finish its file and judges what
// it left: broke says that it stopped reading during the run. An encoder that
// never got a frame leaves no file behind; one that failed without making
// its file fails the run; one that failed later leaves a short recording.
static void rec_stop(int broke)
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
    int clean = r == s_rec_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int made = rec_output_made();
    if (s_rec_sent == 0) {
        if (made)
            unlink(rec_target().c_str());
    } else if (!made && (broke || !clean)) {
        fprintf(stderr, "error: ffmpeg failed to record %s\n", s_rec_path);
        s_rec_failed = 1;
    } else if (broke) {
        fprintf(stderr, "warning: ffmpeg stopped reading; recording ended\n");
    } else if (!clean) {
        fprintf(stderr, "warning: ffmpeg did not finish the recording\n");
    }
}

static void rec_frame(const uint32_t *frame)
{
    s_rec_sent++;
    if (pv_file_write_all(s_rec, frame, kFrameBytes) != 0)
        rec_stop(1);
}

// ---------------------------------------------------------------- signals

static const int k_stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first stop signal asks the run to end; all of them get their default
// action back, so that a second one, of any kind, ends the process at once.
static void on_stop_signal(int)
{
    s_stop = 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    for (int sig : k_stop_signals)
        sigaction(sig, &sa, nullptr);
}

// Headless runs end on SIGINT, SIGTERM, SIGHUP or SIGQUIT like at the frame
// limit, so the WAV file, the recording and the reports are all finished.
static void catch_stop_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : k_stop_signals)
        sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = SA_RESTART;
    for (int sig : k_stop_signals)
        sigaction(sig, &sa, nullptr);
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
    // A pipe, FIFO or device cannot have its header rewritten: it gets a
    // streaming header whose sizes say "unknown", written once.
    struct stat st;
    s_wav_stream = f && fstat(fileno(f), &st) == 0 && !S_ISREG(st.st_mode);
    if (s_wav_stream) {
        put_le32(h + 4, 0xFFFFFFFFu);
        put_le32(h + 40, 0xFFFFFFFFu);
    }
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
        // A stream's header names no size, so it has no size limit.
        uint64_t room = s_wav_stream ? UINT64_MAX : (kWavMaxData - s_wav_bytes) / 4;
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
    if (!s_wav_stream && s_wav_bytes - s_wav_patched >= kWavSecond)
        wav_patch_sizes();
}

static void wav_finish(void)
{
    if (!s_wav_stream)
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
    s_rec_failed = 0;
    // A dead encoder must not end the run: its pipe's write errors are
    // handled where they happen.
    signal(SIGPIPE, SIG_IGN);
    s_rec_path = record_path;
    if (record_path)
        rec_note_output();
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
    if (s_rec_failed)
        return 0;   // the recording asked for cannot be made: end the run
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

int platform_shutdown(void)
{
    rec_stop(0);
    if (s_wav)
        wav_finish();
    if (!s_headless)
        window_close();
    int failed = s_rec_failed;
    s_rec_failed = 0;
    return failed ? -1 : 0;
}
