// Start-up, the frame loop and the scheduler.
#pragma once

#include <cstdint>
#include "core/game.h"
#include "machine/pv_runtime.h"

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

// Runs the program with the routine table of count entries; origin holds the
// digests of the ROM images the routines were translated from (null: the
// loaded images are not checked against them).
int pv_main(int argc, char **argv, const pv_game_desc *game, const pv_recomp_entry *table,
            uint64_t count, const pv_recomp_origin *origin);

// Parses the command line into opts. Returns -1 to go on, else the exit
// status (0 after "--help", 2 after a bad command line; the usage text has
// then been printed).
int pv_parse_options(int argc, char **argv, pv_options *opts);

void run_until(int64_t target);
void pv_power_on_reset(void);
// Runs the frame loop and the final platform_frame call. 0, or -1 when a
// screenshot could not be written, which ends the loop.
int pv_frame_loop(int64_t frames, const pv_screenshot *shots, int nshots);
