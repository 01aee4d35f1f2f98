#include "core/game.h"

// The build names the program ROM's and the system ROM's files, which its
// translation rules read too (CMakeLists.txt).
#if !defined(KESTRUM_PROM_FILE) || !defined(KESTRUM_BIOS_FILE)
#error "KESTRUM_PROM_FILE and KESTRUM_BIOS_FILE come from the build"
#endif

const pv_game_desc k_tarnwick = {
    "tarnwick",
    "Ironveil Duel",
    0x800000,
    {{KESTRUM_PROM_FILE, 0, 0, 0x800000, 1}},
    67108864,
    {{"906-c1d.bin", "906-c2d.bin"},
     {"906-c3d.bin", "906-c4d.bin"},
     {"906-c5d.bin", "906-c6d.bin"},
     {"906-c7d.bin", "906-c8d.bin"}},
    "906-s1.bin",
    "906-m1.bin",
    {"906-v1d.bin", "906-v2d.bin"},
};

const char pv_bios_file[] = KESTRUM_BIOS_FILE;
const char pv_fix_bios_file[] = "glyf.glyf";
const char pv_sound_bios_file[] = "tz4.tz4";
const char pv_shrink_file[] = "777-wr.wr";
