/*
 * Passes the command line, game descriptor and recompiled-routine data to pv_main.
 */
#include "core/game.h"
#include "core/palvane.h"

int main(int argc, char **argv)
{
    return pv_main(argc, argv, &k_tarnwick, pv_recomp_table, pv_recomp_count, &pv_recomp_roms);
}
