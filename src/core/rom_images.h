// The ROM images of a run, read at start-up.
#pragma once

#include <cstdint>
#include "core/game.h"
#include "core/options.h"

// The ROM images of a run. The memory bus and the sound side keep pointers
// into them until shutdown; they are all freed when the run ends, however
// it ends.
struct pv_rom_images {
    uint8_t *prom, *bios, *fixb, *smrom, *shrink, *spr, *srom, *mrom;
    uint8_t *vrom[8];
    // The sizes of the images that are used to their length.
    uint64_t srom_size, mrom_size;
    uint64_t vrom_size[8];
    int nvrom;
};

// Reads the ROM set and the system files into r and checks their sizes;
// the system ROM is put in 68000 byte order. Of every file only the bytes
// that can be used are read. 0, or -1 after saying why not; what was read
// stays in r for pv_free_rom_images.
int pv_load_rom_images(const pv_options &o, const pv_game_desc *game, pv_rom_images &r);

// Frees every image of r and clears it.
void pv_free_rom_images(pv_rom_images *r);
