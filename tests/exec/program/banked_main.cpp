// The program for the banked-window and device-time tests: the translated
// routines of the fixture (translated at build time) with the real runtime;
// after the run it prints the results the 68000 program stored at the start
// of work RAM.
#include <cstdio>
#include "core/game.h"
#include "core/palvane.h"
#include "machine/bus.h"

int main(int argc, char **argv)
{
    int status = pv_main(argc, argv, &k_tarnwick, pv_recomp_table, pv_recomp_count, &pv_recomp_roms);
    const uint8_t *ram = bus_wram();
    fprintf(stderr, "[results]");
    for (int i = 0; i < 20; i++) {
        const uint8_t *p = ram + 4 * i;
        fprintf(stderr, " %08X", (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3]);
    }
    fprintf(stderr, "\n");
    return status;
}
