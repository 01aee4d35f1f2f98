// Reading the ROM images of a run: the game's ROM set and the system files,
// each checked against the depth to which it is used.
#include "core/rom_images.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/romload.h"
#include "machine/audio.h"
#include "machine/video.h"
#include "machine/ym2610.h"

// The console's files that are used to a fixed depth, checked at load so
// that a short file is refused instead of read past its end.
static int check_min_size(const char *name, uint64_t size, uint64_t min)
{
    if (size >= min)
        return 0;
    if (min == 1)
        fprintf(stderr, "error: %s is empty\n", name);
    else
        fprintf(stderr, "error: %s holds %" PRIu64 " bytes; at least %" PRIu64 " expected\n",
                name, size, min);
    return -1;
}

void pv_free_rom_images(pv_rom_images *r)
{
    uint8_t *all[] = {r->prom, r->bios, r->fixb, r->smrom, r->shrink, r->spr, r->srom, r->mrom};
    for (uint8_t *p : all)
        free(p);
    for (uint8_t *p : r->vrom)
        free(p);
    memset(r, 0, sizeof *r);
}

static const char k_missing_roms[] =
    "error: missing ROM files; see docs/running.md for the expected set\n";

// Reads the sample ROMs, laid end to end, up to the 16 MB that sample
// addresses reach. 0, or -1 after naming the file that failed. A sample ROM
// that cannot be opened is named and nothing more is said; one that is
// there but of another kind or short also points to the expected set.
static int load_vroms(const pv_options &o, const pv_game_desc *game, pv_rom_images &r)
{
    uint64_t room = YM2610_VROM_USED;
    for (int i = 0; i < 8 && game->vrom[i]; i++) {
        bool unopened = false;
        r.vrom[i] = pv_read_file_max(o.rom_path, game->vrom[i], room, &r.vrom_size[i], &unopened);
        if (!r.vrom[i]) {
            if (!unopened)
                fputs(k_missing_roms, stderr);
            return -1;
        }
        room -= r.vrom_size[i];
        r.nvrom++;
    }
    return 0;
}

int pv_load_rom_images(const pv_options &o, const pv_game_desc *game, pv_rom_images &r)
{
    uint64_t bios_size = 0, fixb_size = 0, sm_size = 0, shrink_size = 0;
    r.prom = pv_load_prom(o.rom_path, game);
    r.bios = pv_read_file_max(o.bios_path, o.bios, PV_BIOS_SIZE, &bios_size);
    r.fixb = pv_read_file_max(o.bios_path, pv_fix_bios_file, VIDEO_FIX_BIOS_USED, &fixb_size);
    r.smrom = pv_read_file_max(o.bios_path, pv_sound_bios_file, AUDIO_BIOS_ROM_USED, &sm_size);
    r.shrink = pv_read_file_max(o.bios_path, pv_shrink_file, VIDEO_SHRINK_USED, &shrink_size);
    r.spr = pv_load_crom(o.rom_path, game);
    r.srom = pv_read_file_max(o.rom_path, game->srom, VIDEO_FIX_ROM_USED, &r.srom_size);
    r.mrom = pv_read_file_max(o.rom_path, game->mrom, AUDIO_MROM_USED, &r.mrom_size);
    if (!r.prom || !r.bios || !r.fixb || !r.smrom || !r.shrink || !r.spr || !r.srom || !r.mrom) {
        fputs(k_missing_roms, stderr);
        return -1;
    }
    if (pv_prepare_bios(o.bios, r.bios, bios_size) != 0)
        return -1;
    if (check_min_size(pv_fix_bios_file, fixb_size, VIDEO_FIX_BIOS_USED) ||
        check_min_size(pv_sound_bios_file, sm_size, AUDIO_BIOS_ROM_USED) ||
        check_min_size(pv_shrink_file, shrink_size, VIDEO_SHRINK_USED) ||
        check_min_size(game->mrom, r.mrom_size, 1))
        return -1;
    return load_vroms(o, game, r);
}

