#include "core/game.h"

const pv_game_desc k_tarnwick = {
    "tarnwick",
    "Ironveil Duel",
    0x800000,
    {{"906-p1.bin", 0, 0, 0x800000, 1}},
    67108864,
    {{"906-c1d.bin", "906-c2d.bin"},
     {"906-c3d.bin", "906-c4d.bin"},
     {"906-c5d.bin", "906-c6d.bin"},
     {"906-c7d.bin", "906-c8d.bin"}},
    "906-s1.bin",
    "906-m1.bin",
    {"906-v1d.bin", "906-v2d.bin"},
};
