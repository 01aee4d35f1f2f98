// The stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT): the first asks the
// run to end as at its frame limit, a second ends the process at once.
#pragma once

#include <csignal>
#include <sys/types.h>

// Start-up: forgets an earlier stop, gives SIGCHLD its default action (the
// encoder must be waited for whatever the caller left) and catches the stop
// signals.
void stop_signals_init(void);
// Catches the stop signals (again: a library may have taken them over). A
// stop signal that is ignored stays ignored: the caller asked for that, as
// nohup does for SIGHUP and a shell for a background job's SIGINT.
void stop_signals_catch(void);
// 1 once a stop signal has come, else 0.
int stop_requested(void);
// Holds the stop signals back, storing the mask before in old; the caller
// sets old back with sigprocmask.
void stop_signals_block(sigset_t *old);
// The process group that a second stop signal kills with the process (0:
// none).
void stop_signals_set_group(pid_t group);
// A last word for a second stop signal: fn (null for none) is called by the
// signal handler just before the process ends, so it may make only
// async-signal-safe calls.
void stop_signals_at_second(void (*fn)(void));
