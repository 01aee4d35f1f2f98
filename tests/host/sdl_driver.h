// The video driver SDL settles on in the environment of this process, for
// the tests of runs without a display.
#pragma once

#include <SDL.h>
#include <string>

// The driver's name, "" when SDL's video does not start; SDL is shut down
// again afterwards.
inline std::string sdl_settled_driver(void)
{
    std::string name;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        const char *d = SDL_GetCurrentVideoDriver();
        name = d ? d : "";
    }
    SDL_Quit();
    return name;
}
