// Platform layer: chooses between the window and headless operation, and
// writes the media outputs of both modes: the WAV file of the audio and
// the recording, raw frames piped into an ffmpeg process.
#include "host/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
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
    // After a stop signal the encoder gets this long (milliseconds) to take
    // the rest of its frames and finish its file; then it is asked to end
    // (SIGTERM) and, after a short grace, made to (SIGKILL).
    kStopWaitMs = 3000,
    kStopGraceMs = 1000,
};

static int s_headless;
static int s_mute;
static int s_rec = -1;           // write end of the pipe to the encoder, non-blocking
static pid_t s_rec_pid;
// The encoder while it runs (0 once it is reaped) and the file that a
// recording cut short leaves, for the stop-signal handler, which can reach
// only plain data.
static volatile sig_atomic_t s_rec_child;
static volatile sig_atomic_t s_rec_scrap_set;
static char s_rec_scrap[4096];
static const char *s_rec_path;   // the output asked for
static std::string s_rec_target; // the file it finally names, links followed
static std::string s_rec_tmp;    // the file the encoder writes, renamed at the end
static int s_rec_new;            // recording straight into a file that did not exist
static uint64_t s_rec_sent;      // frames handed to the encoder, or tried
static int s_rec_failed;         // the recording asked for could not be made
static int s_wav = -1;
static const char *s_wav_path;
static uint64_t s_wav_bytes;     // PCM bytes in the file
static uint64_t s_wav_patched;   // s_wav_bytes at the last size rewrite
static int s_wav_stopped;        // appending ended after a failure or at the size limit
static int s_wav_failed;         // a write to the WAV file failed
static int s_wav_stream;         // not seekable: a streaming header, never rewritten
static volatile sig_atomic_t s_stop;
static int64_t s_stop_deadline;  // monotonic milliseconds; 0 until a stop is seen

static void catch_stop_signals(void);
static void block_stop_signals(sigset_t *old);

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
    s_stop = 0;
    s_stop_deadline = 0;
    catch_stop_signals();
}

// ---------------------------------------------------------------- files

// Writes all n bytes; a stop signal ends a write that waits for a slow
// reader (it comes back short or interrupted), other interruptions are
// carried on. Returns the bytes written.
static size_t write_until_stopped(int fd, const void *data, size_t n)
{
    const char *p = (const char *)data;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR && !s_stop)
            continue;
        if (w <= 0)
            break;
        done += (size_t)w;
        if (s_stop && done < n)
            break;
    }
    return done;
}

static int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left before the bound that a stop signal sets on waiting
// for the encoder; the bound starts when the stop is first seen here.
static int64_t stop_ms_left(void)
{
    if (!s_stop_deadline)
        s_stop_deadline = now_ms() + kStopWaitMs;
    return s_stop_deadline - now_ms();
}

// ---------------------------------------------------------------- recording

// The encoder's argument vector; the output path is one argument of it,
// never seen by a shell. The prefix makes it a plain file whatever it holds:
// neither a leading '-' (an option) nor a "name:" (a protocol of the
// encoder, as in "pipe:1" or "rec-12:30.mp4") changes its meaning.
static std::string rec_output_arg(const char *path)
{
    return std::string("file:") + path;
}

// Chooses the file the encoder writes. A regular file, or nothing, at the
// path: a new file beside it, which replaces it only when the recording is
// complete, so an existing file is never cut by a run that fails. Where no
// file can be made beside a missing one the encoder writes the path itself;
// a pipe or device is written directly. 0, or -1 when an existing file
// could not be protected or the path cannot be followed (a loop of links).
static int rec_choose_output(const char *path)
{
    s_rec_tmp.clear();
    s_rec_new = 0;
    struct stat st;
    pv_file_kind kind = pv_file_output(path, &s_rec_target, &st);
    if (kind == PV_FILE_ERROR)
        return -1;
    if (kind == PV_FILE_OTHER)
        return 0;
    bool exists = kind == PV_FILE_REGULAR;
    int fd = pv_file_temp_beside(s_rec_target, pv_file_mode_for(exists ? &st : nullptr), &s_rec_tmp);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    s_rec_new = !exists;
    return exists ? -1 : 0;
}

// The file that a recording which does not finish leaves, or "".
static const std::string &rec_scrap(void)
{
    static const std::string none;
    return !s_rec_tmp.empty() ? s_rec_tmp : s_rec_new ? s_rec_target : none;
}

// Removes a regular file (a recording cut short); async-signal-safe.
static void remove_scrap(const char *path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        unlink(path);
}

// Removes what a recording that did not finish left.
static void rec_discard(void)
{
    if (!rec_scrap().empty())
        remove_scrap(rec_scrap().c_str());
    s_rec_scrap_set = 0;
    s_rec_tmp.clear();
    s_rec_new = 0;
}

static int rec_start(const char *path)
{
    std::string out = rec_output_arg(s_rec_tmp.empty() ? path : s_rec_tmp.c_str());
    // What a second stop signal removes, as it ends the process.
    const std::string &scrap = rec_scrap();
    s_rec_scrap_set = 0;
    if (scrap.size() < sizeof s_rec_scrap) {
        memcpy(s_rec_scrap, scrap.c_str(), scrap.size() + 1);
        s_rec_scrap_set = !scrap.empty();
    }
    // Raw frames of the machine's size and rate in, twice that size out.
    char size[32], rate[32], scale[64];
    snprintf(size, sizeof size, "%dx%d", pv_screen_width, pv_screen_height);
    snprintf(rate, sizeof rate, "%.6f", pv_frame_rate);
    snprintf(scale, sizeof scale, "scale=%d:%d:flags=neighbor", 2 * pv_screen_width,
             2 * pv_screen_height);
    const char *argv[] = {
        // -xerror: a file the encoder cannot finish (a full disk when it
        // writes the trailer) ends it with a failure status, not 0.
        "ffmpeg", "-loglevel", "error", "-y", "-xerror",
        "-f", "rawvideo", "-pixel_format", "bgra", "-video_size", size,
        "-framerate", rate, "-i", "-",
        "-vf", scale,
        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18",
        out.c_str(), nullptr,
    };
    int fd[2];
    if (pipe2(fd, O_CLOEXEC) != 0)
        return -1;
    // Our end never blocks: a frame is written in pieces as the encoder
    // takes them, so a stop signal can bound the wait (rec_write_frame).
    fcntl(fd[1], F_SETFL, fcntl(fd[1], F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&fa, fd[0], 0);
    // The encoder gets the default SIGPIPE and SIGXFSZ back, and its own
    // process group so that an interrupt from the terminal reaches only us:
    // we end the run, close the pipe and let it finish the file.
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGXFSZ);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGTERM);
    sigaddset(&def, SIGHUP);
    sigaddset(&def, SIGQUIT);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setpgroup(&attr, 0);
    // The stop signals wait until the handler knows the encoder; the
    // encoder starts with the signal mask we had.
    sigset_t old;
    block_stop_signals(&old);
    posix_spawnattr_setsigmask(&attr, &old);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP |
                                        POSIX_SPAWN_SETSIGMASK);

    pid_t pid;
    int rc = posix_spawnp(&pid, "ffmpeg", &fa, &attr, (char *const *)argv, environ);
    if (rc == 0)
        s_rec_child = pid;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fd[0]);
    if (rc != 0) {
        close(fd[1]);
        s_rec_scrap_set = 0;
        return -1;
    }
    s_rec = fd[1];
    s_rec_pid = pid;
    s_rec_sent = 0;
    s_rec_failed = 0;
    return 0;
}

// Reaps the encoder if it has ended: 1 with its wait status, 0 while it
// runs, -1 when it cannot be waited for. The stop signals wait meanwhile, so
// that the handler never aims at a process already reaped.
static int rec_reap(int *status)
{
    sigset_t old;
    block_stop_signals(&old);
    pid_t r = waitpid(s_rec_pid, status, WNOHANG);
    if (r == s_rec_pid || (r < 0 && errno == ECHILD))
        s_rec_child = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return r == s_rec_pid ? 1 : r < 0 && errno != EINTR ? -1 : 0;
}

// Waits for the encoder to end. Once a stop signal has come it has until
// the stop bound; then it is sent SIGTERM and, after a short grace,
// SIGKILL, its whole process group each time. 1 when it finished by
// itself with status 0, else 0.
static int rec_wait(void)
{
    int status = 0, r;
    int ended = 0;   // 1: SIGTERM sent, 2: SIGKILL sent
    int64_t kill_at = 0;
    while ((r = rec_reap(&status)) == 0) {
        if (s_stop && ended == 0 && stop_ms_left() <= 0) {
            kill(-s_rec_pid, SIGTERM);
            ended = 1;
            kill_at = now_ms() + kStopGraceMs;
        } else if (ended == 1 && now_ms() >= kill_at) {
            kill(-s_rec_pid, SIGKILL);
            ended = 2;
        }
        struct timespec nap = {0, 10 * 1000000};
        nanosleep(&nap, nullptr);
    }
    return r == 1 && ended == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Closes the pipe, waits for the encoder to finish its file and judges it:
// broke says that it stopped reading during the run. A recording that got
// frames and that the encoder finished replaces the file asked for; one
// that got no frame leaves nothing; any other fails the run.
static void rec_stop(int broke)
{
    if (s_rec < 0)
        return;
    close(s_rec);
    s_rec = -1;
    int clean = rec_wait();
    if (s_rec_sent == 0) {
        rec_discard();
        return;
    }
    if (clean && !broke &&
        (s_rec_tmp.empty() || rename(s_rec_tmp.c_str(), s_rec_target.c_str()) == 0)) {
        s_rec_scrap_set = 0;
        s_rec_tmp.clear();
        return;
    }
    rec_discard();
    fprintf(stderr, "error: ffmpeg failed to record %s\n", s_rec_path);
    s_rec_failed = 1;
}

// Writes one whole frame into the pipe: the encoder takes raw frames, and a
// cut one spoils the recording. A stop signal does not cut a frame short:
// the write goes on while the encoder reads, up to the stop bound. The stop
// signals are let through only while waiting in ppoll, so one that comes
// at any moment bounds the wait. 0, or -1 when the encoder stopped reading.
static int rec_write_frame(const void *data, size_t n)
{
    sigset_t old;
    block_stop_signals(&old);
    const char *p = (const char *)data;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(s_rec, p + done, n - done);
        if (w > 0) {
            done += (size_t)w;
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w == 0 || errno != EAGAIN)
            break;
        struct timespec left, *bound = nullptr;
        if (s_stop) {
            int64_t ms = stop_ms_left();
            if (ms <= 0)
                break;
            left.tv_sec = ms / 1000;
            left.tv_nsec = ms % 1000 * 1000000;
            bound = &left;
        }
        struct pollfd pfd = {s_rec, POLLOUT, 0};
        ppoll(&pfd, 1, bound, &old);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return done == n ? 0 : -1;
}

static void rec_frame(const uint32_t *frame)
{
    s_rec_sent++;
    if (rec_write_frame(frame, kFrameBytes) != 0)
        rec_stop(1);
}

// ---------------------------------------------------------------- signals

static const int k_stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The first stop signal asks the run to end. A second one, of any kind,
// ends the process at once, by its default action: the encoder (in a
// process group of its own, so no terminal signal reaches it) is killed
// first and its unfinished file removed, so that neither outlives us.
// Only async-signal-safe calls here.
static void on_stop_signal(int sig)
{
    if (!s_stop) {
        s_stop = 1;
        return;
    }
    if (s_rec_child > 0)
        kill(-(pid_t)s_rec_child, SIGKILL);
    if (s_rec_scrap_set)
        remove_scrap(s_rec_scrap);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    for (int s : k_stop_signals)
        sigaction(s, &sa, nullptr);
    raise(sig);   // delivered as the handler returns
}

static void block_stop_signals(sigset_t *old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : k_stop_signals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, old);
}

// A run ends on SIGINT, SIGTERM, SIGHUP or SIGQUIT like at the frame limit,
// so the WAV file, the recording and the reports are all finished. Calls
// are not restarted after the signal: an open that waits for the other end
// of a FIFO, or a write that waits for a slow reader, gives up at once
// (a frame for the encoder excepted: see rec_write_frame).
static void catch_stop_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : k_stop_signals)
        sigaddset(&sa.sa_mask, sig);
    sa.sa_flags = 0;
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

// Ends appending, saying why unless why is null; failed says that the file
// could not be written, which fails the run.
static void wav_stop_appending(const char *why, int failed)
{
    if (!s_wav_stopped && why)
        fprintf(stderr, "warning: %s %s; no more audio is written to it\n", why, s_wav_path);
    s_wav_stopped = 1;
    s_wav_failed |= failed;
}

// Rewrites the two size fields for the whole frames written so far.
static void wav_patch_sizes(void)
{
    uint8_t h[kWavHeader];
    wav_header(h, (uint32_t)(s_wav_bytes & ~3ull));
    if (pwrite(s_wav, h + 4, 4, 4) != 4 || pwrite(s_wav, h + 40, 4, 40) != 4)
        wav_stop_appending("cannot write", 1);
    s_wav_patched = s_wav_bytes;
}

// A pipe, FIFO or device: it cannot have its header rewritten, so it gets
// a streaming header whose sizes say "unknown", written once. Opening a
// FIFO waits for its reader, or for a stop signal.
static int wav_open_stream(const char *path, uint8_t *h)
{
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    put_le32(h + 4, 0xFFFFFFFFu);
    put_le32(h + 40, 0xFFFFFFFFu);
    if (write_until_stopped(fd, h, kWavHeader) != kWavHeader) {
        close(fd);
        return -1;
    }
    s_wav_stream = 1;
    return fd;
}

// A regular file: the header goes into a new file beside it, which then
// takes its place, so a file that cannot be written leaves an existing one
// whole. The samples are appended to the renamed file.
static int wav_open_file(const std::string &target, const struct stat *old, const uint8_t *h)
{
    std::string tmp;
    int fd = pv_file_temp_beside(target, pv_file_mode_for(old), &tmp);
    if (fd < 0)
        return -1;
    if (write_until_stopped(fd, h, kWavHeader) != kWavHeader ||
        rename(tmp.c_str(), target.c_str()) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    s_wav_stream = 0;
    return fd;
}

int platform_wav(const char *path)
{
    uint8_t h[kWavHeader];
    wav_header(h, 0);
    std::string target;
    struct stat st;
    int fd = -1;
    pv_file_kind kind = pv_file_output(path, &target, &st);
    if (kind == PV_FILE_OTHER)
        fd = wav_open_stream(path, h);
    else if (kind != PV_FILE_ERROR)
        fd = wav_open_file(target, kind == PV_FILE_REGULAR ? &st : nullptr, h);
    if (fd < 0) {
        fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    s_wav = fd;
    s_wav_path = path;
    s_wav_bytes = 0;
    s_wav_patched = 0;
    s_wav_stopped = 0;
    s_wav_failed = 0;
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
            wav_stop_appending("4 GB of audio reached in", 0);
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
        size_t got = write_until_stopped(s_wav, buf, want);
        s_wav_bytes += got;
        // A stop signal may cut a write that waits for a slow reader: the
        // run is ending, and what was written stands.
        if (got != want && s_stop)
            wav_stop_appending(nullptr, 0);
        else if (got != want)
            wav_stop_appending("cannot write", 1);
        i += n;
    }
    if (!s_wav_stream && s_wav_bytes - s_wav_patched >= kWavSecond)
        wav_patch_sizes();
}

static void wav_finish(void)
{
    if (!s_wav_stream)
        wav_patch_sizes();
    if (close(s_wav) != 0 && !s_wav_failed) {
        fprintf(stderr, "warning: cannot write %s\n", s_wav_path);
        s_wav_failed = 1;
    }
    s_wav = -1;
}

// ---------------------------------------------------------------- platform

// Starts the encoder for a recording into path. 0, or -1 after saying why not.
static int rec_open(const char *path)
{
    s_rec_path = path;
    if (rec_choose_output(path) != 0) {
        fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    if (rec_start(path) != 0) {
        rec_discard();
        fprintf(stderr, "error: cannot start ffmpeg for --record\n");
        return -1;
    }
    return 0;
}

int platform_init(const char *title, int scale, int headless, const char *record_path)
{
    s_headless = headless;
    s_mute = 0;
    s_rec_failed = 0;
    // A dead encoder must not end the run: its pipe's write errors are
    // handled where they happen.
    signal(SIGPIPE, SIG_IGN);
    // Installed before the window, so that the window's library leaves the
    // signals to us and a window run ends on them as a headless one does.
    catch_stop_signals();
    if (record_path && rec_open(record_path) != 0)
        return -1;
    if (headless)
        return 0;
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
    if (s_rec_failed || s_stop)
        return 0;   // a stop signal, or the recording asked for cannot be made
    if (s_headless)
        return 1;
    return window_frame(frame, inputs);
}

void platform_audio(const stereo_sample *samples, uint64_t count)
{
    if (s_wav >= 0)
        wav_append(samples, count);
    if (!s_headless && !s_mute)
        window_audio(samples, count);
}

int platform_finish_outputs(void)
{
    rec_stop(0);
    if (s_wav >= 0)
        wav_finish();
    return s_rec_failed || s_wav_failed ? -1 : 0;
}

int platform_shutdown(void)
{
    int failed = platform_finish_outputs();
    if (!s_headless)
        window_close();
    s_rec_failed = 0;
    return failed;
}
