// The recording: every frame's raw pixels piped into an ffmpeg process,
// which writes the video file. The encoder runs in a process group of its
// own; after a stop signal it is waited for while it works, and ended once
// it is stuck.
#include "host/recording.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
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
};

// After a stop signal the encoder is waited for while it works; one that
// makes no progress for this long (milliseconds) is stuck, and is asked to
// end (SIGTERM) and, after a short grace, made to (SIGKILL).
static const int64_t kStuckMs = 3000;
static const int64_t kStopGraceMs = 1000;
// How often its progress is looked at meanwhile.
static const int64_t kProgressCheckMs = 100;

static int s_rec = -1;           // write end of the pipe to the encoder, non-blocking
static pid_t s_rec_pid;          // the encoder, leader of its own process group
static const char *s_rec_path;   // the output asked for
static std::string s_rec_target; // the file it finally names, links followed
static std::string s_rec_tmp;    // the file the encoder writes, renamed at the end
static int s_rec_new;            // recording straight into a file that did not exist
static uint64_t s_rec_sent;      // frames handed to the encoder, or tried
static int s_rec_failed;         // the recording asked for could not be made
// The encoder's progress while it is waited for: the processor time of its
// process group and the size of its file as last seen, and when it last
// moved.
static uint64_t s_seen_cpu;
static int64_t s_seen_size;
static int64_t s_progress_at;    // monotonic milliseconds of the last progress
static int64_t s_checked_at;     // when progress was last looked at
static int s_watch_stopped;      // the count began after a stop signal
static int s_told_stuck;         // the wait for a stuck encoder has been announced

static int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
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
    if (exists)
        return -1;
    s_rec_new = 1;
    pv_file_unfinished_add(s_rec_target.c_str());
    return 0;
}

// The regular file the encoder writes, or "" (a pipe or device).
static const std::string &rec_file(void)
{
    static const std::string none;
    return !s_rec_tmp.empty() ? s_rec_tmp : s_rec_new ? s_rec_target : none;
}

// Removes what a recording that did not finish left.
static void rec_discard(void)
{
    if (!s_rec_tmp.empty()) {
        pv_file_temp_discard(s_rec_tmp);
    } else if (s_rec_new) {
        struct stat st;
        if (lstat(s_rec_target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            unlink(s_rec_target.c_str());
        pv_file_unfinished_drop(s_rec_target.c_str());
    }
    s_rec_tmp.clear();
    s_rec_new = 0;
}

// Puts a finished recording in place. 0, or -1 when it cannot be.
static int rec_keep(void)
{
    if (!s_rec_tmp.empty() && pv_file_temp_commit(s_rec_tmp, s_rec_target) != 0)
        return -1;
    if (s_rec_new)
        pv_file_unfinished_drop(s_rec_target.c_str());
    s_rec_tmp.clear();
    s_rec_new = 0;
    return 0;
}

// 1 when the encoder left its regular file empty: it recorded nothing,
// whatever its status says.
static int rec_file_empty(void)
{
    struct stat st;
    return !rec_file().empty() && stat(rec_file().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_size == 0;
}

// The processor time (clock ticks) used by the processes of the encoder's
// process group, the children they have waited for included.
static uint64_t rec_group_cpu(void)
{
    uint64_t sum = 0;
    DIR *d = opendir("/proc");
    if (!d)
        return 0;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        char path[300], buf[1024];
        snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0)
            continue;
        buf[n] = 0;
        // After the name in parentheses: state, ppid, pgrp, ... field 14
        // on is utime, stime, cutime, cstime.
        const char *p = strrchr(buf, ')');
        char state;
        long ppid, pgrp;
        unsigned long long f[4];
        if (!p || sscanf(p + 1, " %c %ld %ld %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %llu %llu",
                         &state, &ppid, &pgrp, &f[0], &f[1], &f[2], &f[3]) != 7)
            continue;
        if (pgrp == (long)s_rec_pid)
            sum += f[0] + f[1] + f[2] + f[3];
    }
    closedir(d);
    return sum;
}

// The size of the file the encoder writes (0 for a pipe or device).
static int64_t rec_file_size(void)
{
    struct stat st;
    return !rec_file().empty() && stat(rec_file().c_str(), &st) == 0 ? (int64_t)st.st_size : 0;
}

// Notes progress of the encoder seen by other means (it took frame bytes).
static void rec_progress_seen(void)
{
    s_progress_at = now_ms();
}

// A wait for the encoder begins: its idle time counts from now. After a
// stop signal the count goes on from one wait to the next, so that an
// encoder stuck when the stop comes is given up on 3 s after it.
static void rec_watch_begin(void)
{
    if (s_watch_stopped && stop_requested())
        return;
    s_progress_at = s_checked_at = now_ms();
    s_watch_stopped = stop_requested();
}

// How long (milliseconds) the encoder has made no progress: used no
// processor time, written nothing to its file and taken nothing from the
// pipe, since the wait began or, once a stop signal has come, since the
// stop was first seen. Its processes are looked at every kProgressCheckMs;
// anything changed since the last look counts as progress.
static int64_t rec_idle_ms(void)
{
    int64_t now = now_ms();
    if (stop_requested() && !s_watch_stopped) {
        s_watch_stopped = 1;
        s_progress_at = s_checked_at = now;
    }
    if (now - s_checked_at >= kProgressCheckMs) {
        uint64_t cpu = rec_group_cpu();
        int64_t size = rec_file_size();
        if (cpu != s_seen_cpu || size != s_seen_size)
            s_progress_at = now;
        s_seen_cpu = cpu;
        s_seen_size = size;
        s_checked_at = now;
    }
    return now - s_progress_at;
}

// Says once in a run, when the encoder has made no progress for kStuckMs
// without a stop signal, that the program is waiting for it (as for the
// reader of a FIFO) and how to give up.
static void rec_tell_if_stuck(int64_t idle)
{
    if (idle < kStuckMs || stop_requested() || s_told_stuck)
        return;
    s_told_stuck = 1;
    fprintf(stderr,
            "warning: ffmpeg has made no progress with %s for %lld s; still waiting for it "
            "(a stop signal, Ctrl-C, gives up the recording)\n",
            s_rec_path, (long long)(kStuckMs / 1000));
}

static int rec_start(const char *path)
{
    std::string out = rec_output_arg(s_rec_tmp.empty() ? path : s_rec_tmp.c_str());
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
        return -1;
    }
    s_rec = fd[1];
    s_rec_pid = pid;
    s_rec_sent = 0;
    s_rec_failed = 0;
    return 0;
}

// Reaps the encoder if it has ended: 1 with its wait status, 0 while it
// runs, -1 when it cannot be waited for. With whole_group, the rest of its
// process group is killed first, while the ended leader, not yet reaped,
// still holds the group's number (which may belong to another group once
// it is reaped). The stop signals wait meanwhile, so that the handler never
// aims at a group whose leader is reaped.
static int rec_reap(int *status, int whole_group)
{
    sigset_t old;
    stop_signals_block(&old);
    siginfo_t si;
    memset(&si, 0, sizeof si);
    int r = waitid(P_PID, (id_t)s_rec_pid, &si, WEXITED | WNOHANG | WNOWAIT);
    int result = 0;
    if (r == 0 && si.si_pid == s_rec_pid) {
        if (whole_group)
            kill(-s_rec_pid, SIGKILL);
        while (waitpid(s_rec_pid, status, 0) < 0 && errno == EINTR) {
        }
        result = 1;
    } else if (r < 0 && errno != EINTR) {
        result = -1;
    }
    if (result != 0)
        stop_signals_set_group(0);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

// How the encoder ended.
struct rec_end {
    int reaped;        // it was waited for, status holds its wait status
    int status;
    int ended_by_us;   // it was stuck and we sent it SIGTERM (or SIGKILL)
};

// Waits for the encoder to end. It is waited for as long as it works; one
// idle for kStuckMs is announced once (rec_tell_if_stuck) and, once a stop
// signal has come, is sent SIGTERM and, after a short grace, SIGKILL, its
// whole process group each time; what is left of the group goes with the
// leader.
static rec_end rec_wait(void)
{
    rec_end e = {0, 0, 0};
    int ended = 0;   // 1: SIGTERM sent, 2: SIGKILL sent
    int64_t kill_at = 0;
    int r;
    rec_watch_begin();
    while ((r = rec_reap(&e.status, ended != 0)) == 0) {
        int64_t idle = rec_idle_ms();
        rec_tell_if_stuck(idle);
        if (stop_requested() && ended == 0 && idle >= kStuckMs) {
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
    e.reaped = r == 1;
    e.ended_by_us = ended != 0;
    return e;
}

// 1 when the encoder ended as ffmpeg does when it is stopped by a signal
// (status 255, having finished its file), the run was stopped too (as a
// service manager stops every process of a service) and the file it
// finished is not empty.
static int rec_stopped_with_us(const rec_end &e)
{
    return e.reaped && !e.ended_by_us && WIFEXITED(e.status) && WEXITSTATUS(e.status) == 255 &&
           stop_requested() && rec_file_size() > 0;
}

// Closes the pipe, waits for the encoder to finish its file and judges it:
// broke says that it stopped reading during the run. A recording that got
// frames and that the encoder finished replaces the file asked for, as does
// one the encoder finished when a stop signal reached it and us alike (its
// last moments may be missing, and it says so); one that got no frame
// leaves nothing; any other fails the run.
static void rec_stop(int broke)
{
    if (s_rec < 0)
        return;
    close(s_rec);
    s_rec = -1;
    rec_end e = rec_wait();
    if (s_rec_sent == 0) {
        rec_discard();
        return;
    }
    int clean = e.reaped && !e.ended_by_us && WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0;
    if (clean && !broke && !rec_file_empty() && rec_keep() == 0)
        return;
    if (rec_stopped_with_us(e) && rec_keep() == 0) {
        fprintf(stderr, "warning: ffmpeg was stopped by the signal too; %s is kept, but its last "
                        "moments may be missing\n", s_rec_path);
        return;
    }
    rec_discard();
    fprintf(stderr, "error: ffmpeg failed to record %s\n", s_rec_path);
    s_rec_failed = 1;
}

// Writes one whole frame into the pipe: the encoder takes raw frames, and a
// cut one spoils the recording. A stop signal does not cut a frame short:
// the write goes on while the encoder works, and stops once it is stuck.
// The stop signals are let through only while waiting in ppoll, so one that
// comes at any moment bounds the wait. 0, or -1 when the encoder stopped
// reading.
static int rec_write_frame(const void *data, size_t n)
{
    sigset_t old;
    stop_signals_block(&old);
    const char *p = (const char *)data;
    size_t done = 0;
    rec_watch_begin();
    while (done < n) {
        ssize_t w = write(s_rec, p + done, n - done);
        if (w > 0) {
            done += (size_t)w;
            rec_progress_seen();
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w == 0 || errno != EAGAIN)
            break;
        int64_t idle = rec_idle_ms();
        if (stop_requested() && idle >= kStuckMs)
            break;
        rec_tell_if_stuck(idle);
        int64_t ms = kProgressCheckMs;
        if (stop_requested() && kStuckMs - idle < ms)
            ms = kStuckMs - idle;
        struct timespec left = {(time_t)(ms / 1000), (long)(ms % 1000 * 1000000)};
        struct pollfd pfd = {s_rec, POLLOUT, 0};
        ppoll(&pfd, 1, &left, &old);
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
    s_watch_stopped = 0;
    s_told_stuck = 0;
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
