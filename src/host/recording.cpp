// The recording: every frame's raw pixels piped into an ffmpeg process,
// which writes the video file. The encoder runs in a process group of its
// own; after a stop signal it gets a bounded time to finish its file.
#include "host/recording.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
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
#include "host/stop_signals.h"
#include "machine/pv_timing.h"

extern char **environ;

enum : uint64_t {
    kFrameBytes = pv_screen_width * pv_screen_height * 4,
    // After a stop signal the encoder gets this long (milliseconds) to take
    // the rest of its frames and finish its file; then it is asked to end
    // (SIGTERM) and, after a short grace, made to (SIGKILL).
    kStopWaitMs = 3000,
    kStopGraceMs = 1000,
};

static int s_rec = -1;           // write end of the pipe to the encoder, non-blocking
static pid_t s_rec_pid;          // the encoder, leader of its own process group
static const char *s_rec_path;   // the output asked for
static std::string s_rec_target; // the file it finally names, links followed
static std::string s_rec_tmp;    // the file the encoder writes, renamed at the end
static int s_rec_new;            // recording straight into a file that did not exist
static uint64_t s_rec_sent;      // frames handed to the encoder, or tried
static int s_rec_failed;         // the recording asked for could not be made
static int64_t s_stop_deadline;  // monotonic milliseconds; 0 until a stop is seen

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

// Removes a regular file (a recording cut short).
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
    stop_signals_set_scrap(nullptr);
    s_rec_tmp.clear();
    s_rec_new = 0;
}

static int rec_start(const char *path)
{
    std::string out = rec_output_arg(s_rec_tmp.empty() ? path : s_rec_tmp.c_str());
    // What a second stop signal removes, as it ends the process.
    stop_signals_set_scrap(rec_scrap().c_str());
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
    stop_signals_block(&old);
    posix_spawnattr_setsigmask(&attr, &old);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP |
                                        POSIX_SPAWN_SETSIGMASK);

    pid_t pid;
    int rc = posix_spawnp(&pid, "ffmpeg", &fa, &attr, (char *const *)argv, environ);
    if (rc == 0)
        stop_signals_set_group(pid);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fd[0]);
    if (rc != 0) {
        close(fd[1]);
        stop_signals_set_scrap(nullptr);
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
    stop_signals_block(&old);
    pid_t r = waitpid(s_rec_pid, status, WNOHANG);
    if (r == s_rec_pid || (r < 0 && errno == ECHILD))
        stop_signals_set_group(0);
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
        if (stop_requested() && ended == 0 && stop_ms_left() <= 0) {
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
        stop_signals_set_scrap(nullptr);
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
    stop_signals_block(&old);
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
        if (stop_requested()) {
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

int recording_frame(const uint32_t *frame)
{
    if (s_rec < 0)
        return s_rec_failed ? -1 : 0;
    s_rec_sent++;
    if (rec_write_frame(frame, kFrameBytes) != 0)
        rec_stop(1);
    return s_rec_failed ? -1 : 0;
}

int recording_finish(void)
{
    rec_stop(0);
    int failed = s_rec_failed;
    s_rec_failed = 0;
    return failed ? -1 : 0;
}

// Starts the encoder for a recording into path. 0, or -1 after saying why not.
int recording_start(const char *path)
{
    s_rec_path = path;
    s_rec_failed = 0;
    s_stop_deadline = 0;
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
