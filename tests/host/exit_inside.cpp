// Loaded into the program ahead of SDL (LD_PRELOAD) by the tests of a run
// that a library ends from inside: SDL_PollEvent ends the process with
// exit(3) at its call number EXIT_INSIDE_AT, as a library that gives up
// would, and otherwise does what SDL's does.
#include <cstdlib>
#include <dlfcn.h>

extern "C" int SDL_PollEvent(void *event)
{
    using poll_fn = int (*)(void *);
    static poll_fn real = (poll_fn)dlsym(RTLD_NEXT, "SDL_PollEvent");
    static long calls;
    const char *at = getenv("EXIT_INSIDE_AT");
    if (at && ++calls == atol(at))
        exit(3);
    return real ? real(event) : 0;
}
