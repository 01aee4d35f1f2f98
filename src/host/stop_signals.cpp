// The stop signals: a run ends on SIGINT, SIGTERM, SIGHUP or SIGQUIT like
// at its frame limit, so the WAV file, the recording and the reports are
// all finished; a second one ends the process at once.
#include "host/stop_signals.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static const int k_stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static volatile sig_atomic_t s_stop;
// What a second signal ends with the process; the handler can reach only
// plain data.
static volatile sig_atomic_t s_group;
static volatile sig_atomic_t s_scrap_set;
static char s_scrap[4096];

// Removes a regular file (a recording cut short); async-signal-safe.
static void remove_scrap(const char *path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        unlink(path);
}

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
    if (s_group > 0)
        kill(-(pid_t)s_group, SIGKILL);
    if (s_scrap_set)
        remove_scrap(s_scrap);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    for (int s : k_stop_signals)
        sigaction(s, &sa, nullptr);
    raise(sig);   // delivered as the handler returns
}

void stop_signals_block(sigset_t *old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : k_stop_signals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, old);
}

// Calls are not restarted after the signal: an open that waits for the
// other end of a FIFO, or a write that waits for a slow reader, gives up at
// once (a frame for the encoder excepted: see recording.cpp).
void stop_signals_catch(void)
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

void stop_signals_init(void)
{
    s_stop = 0;
    stop_signals_catch();
}

int stop_requested(void)
{
    return s_stop ? 1 : 0;
}

void stop_signals_set_group(pid_t group)
{
    s_group = group;
}

void stop_signals_set_scrap(const char *path)
{
    sigset_t old;
    stop_signals_block(&old);
    s_scrap_set = 0;
    if (path && *path && strlen(path) < sizeof s_scrap) {
        memcpy(s_scrap, path, strlen(path) + 1);
        s_scrap_set = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}
