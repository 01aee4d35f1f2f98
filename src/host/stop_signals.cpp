// The stop signals: a run ends on SIGINT, SIGTERM, SIGHUP or SIGQUIT like
// at its frame limit, so the WAV file, the recording and the reports are
// all finished; a second one ends the process at once.
#include "host/stop_signals.h"

#include <cstring>
#include <unistd.h>

#include "host/files.h"

static const int k_stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static volatile sig_atomic_t s_stop;
// The process group a second signal kills; the handler can reach only
// plain data.
static volatile sig_atomic_t s_group;
// Called by the handler of a second signal (the WAV file's header).
static void (*volatile s_at_second)(void);

// The first stop signal asks the run to end. A second one, of any kind,
// ends the process at once, by its default action: the encoder (in a
// process group of its own, so no terminal signal reaches it) is killed
// first and every unfinished file removed (the recording's, and the
// temporary file of a WAV file, screenshot or list being written) and the
// WAV file's header brought up to what the file holds, so that nothing of
// the run is left half made. Only async-signal-safe calls here.
static void on_stop_signal(int sig)
{
    if (!s_stop) {
        s_stop = 1;
        return;
    }
    if (s_group > 0)
        kill(-(pid_t)s_group, SIGKILL);
    if (void (*fn)(void) = s_at_second)
        fn();
    pv_file_unfinished_remove_all();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    for (int s : k_stop_signals) {
        // The ones left ignored stay so; the others get their default back.
        sigaction(s, nullptr, &sa);
        if (sa.sa_handler != SIG_IGN) {
            sa.sa_handler = SIG_DFL;
            sigaction(s, &sa, nullptr);
        }
    }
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
    for (int sig : k_stop_signals) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

void stop_signals_init(void)
{
    s_stop = 0;
    signal(SIGCHLD, SIG_DFL);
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

void stop_signals_at_second(void (*fn)(void))
{
    s_at_second = fn;
}
