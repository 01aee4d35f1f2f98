// The way out of a run that a library ends with exit(): an exit handler,
// armed while the run is in progress, finishes the outputs on the way.
#include "host/early_exit.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>

#include "host/platform.h"
#include "host/window_sdl.h"

static int s_armed;
static int s_registered;
static pthread_t s_run_thread;

// Runs among the process's exit handlers. The outputs are finished only on
// the run's own thread: on another one the run may be writing them at this
// very moment. Nothing of SDL or X is called: the library that is ending
// the process may have lost its display.
static void early_exit_finish(void)
{
    if (!s_armed)
        return;
    s_armed = 0;
    const char *why = window_lost_reason();
    fprintf(stderr, "error: the run ended early: %s\n", why ? why : "a library ended the process");
    if (pthread_equal(pthread_self(), s_run_thread))
        platform_finish_outputs();
}

void early_exit_arm(void)
{
    if (!s_registered)
        s_registered = atexit(early_exit_finish) == 0;
    s_run_thread = pthread_self();
    s_armed = 1;
}

void early_exit_disarm(void)
{
    s_armed = 0;
}
