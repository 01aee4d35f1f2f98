// The command line of the program.
#pragma once

#include <cstdint>

struct pv_screenshot {
    int64_t frame;
    const char *path;
};

struct pv_options {
    const char *rom_path;
    const char *bios_path;
    const char *record;
    const char *input;
    const char *dump_misses;
    const char *bios;
    const char *wav;
    int32_t headless;
    int32_t interp;
    int32_t verify;
    int32_t scale;
    int32_t mute;
    int64_t frames;
    pv_screenshot shots[64];
    int32_t nshots;
};

// Parses the command line into opts. Returns -1 to go on, else the exit
// status (0 after "--help", 2 after a bad command line; the usage text has
// then been printed).
int pv_parse_options(int argc, char **argv, pv_options *opts);
