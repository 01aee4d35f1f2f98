// The built-in game descriptor.
#pragma once

#include <cstdint>

struct pv_prom_piece {
    const char *file;
    uint32_t src_offset;
    uint32_t dest_offset;
    uint32_t length;
    uint32_t swap;
};

struct pv_crom_pair {
    const char *odd;
    const char *even;
};

struct pv_game_desc {
    const char *name;
    const char *title;
    uint32_t prom_size;
    pv_prom_piece prom[8];
    uint32_t crom_size;
    pv_crom_pair crom[8];
    const char *srom;
    const char *mrom;
    const char *vrom[8];
};

extern const pv_game_desc k_tarnwick;

// The console's own files, read from the system-ROM folder: the system ROM
// (the default of --bios), the system's fix tiles, the system's sound
// program and the shrink table.
extern const char pv_bios_file[];
extern const char pv_fix_bios_file[];
extern const char pv_sound_bios_file[];
extern const char pv_shrink_file[];
