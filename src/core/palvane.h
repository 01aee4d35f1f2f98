// Start-up, the frame loop and the scheduler.
#pragma once

#include <cstdint>
#include "core/game.h"
#include "core/options.h"
#include "machine/pv_runtime.h"

// Runs the program with the routine table of count entries; origin holds the
// digests of the ROM images the routines were translated from (null: the
// loaded images are not checked against them).
int pv_main(int argc, char **argv, const pv_game_desc *game, const pv_recomp_entry *table,
            uint64_t count, const pv_recomp_origin *origin);

void run_until(int64_t target);
void pv_power_on_reset(void);
// Runs the frame loop and the final platform_frame call. 0, or -1 when a
// screenshot could not be written (the loop goes on after saying so).
int pv_frame_loop(int64_t frames, const pv_screenshot *shots, int nshots);
