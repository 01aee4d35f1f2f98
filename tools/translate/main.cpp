// translate: the offline translator's command line.
//
//   translate --rom-dir DIR --out DIR [--bios-dir DIR] [--bios FILE]
//             [--misses FILE] [--seed HEX]... [--no-default-seeds]
//             [--manifest FILE] [--max-insns N] [--bank N] [--seeds-only]
//
// Besides the seeds and the miss list, the translator takes as entries what
// the ROMs name as code (vectors, jump tables, code pointers); --seeds-only
// leaves those out.
//
// The banked window holds one translation per address: --bank selects the
// bank whose code is translated there (default 0, the bank after reset).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/romload.h"
#include "translate/translate.h"

static int usage(const char *prog)
{
    fprintf(stderr,
            "usage: %s --rom-dir DIR --out DIR [--bios-dir DIR] [--bios FILE] [--misses FILE]\n"
            "       [--seed HEX]... [--no-default-seeds] [--manifest FILE] [--max-insns N]\n"
            "       [--bank N] [--seeds-only]\n",
            prog);
    return 2;
}

int main(int argc, char **argv)
{
    const char *rom_dir = nullptr, *bios_dir = nullptr, *bios = "qv-b7.qv1";
    const char *misses = nullptr, *out = nullptr, *manifest = nullptr;
    bool default_seeds = true;
    std::vector<uint32_t> seeds, missed;
    tr_options opt;
    opt.find = true;
    unsigned bank = 0;
    // Under a file-size limit a write fails with EFBIG instead of ending the
    // process, so a unit that does not fit is reported and its temporary
    // file removed.
    signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        if (!strcmp(w, "--no-default-seeds")) {
            default_seeds = false;
            opt.vectors = false;
            continue;
        }
        if (!strcmp(w, "--seeds-only")) {
            opt.find = false;
            continue;
        }
        if (i + 1 >= argc)
            return usage(argv[0]);
        const char *v = argv[++i];
        if (!strcmp(w, "--rom-dir")) rom_dir = v;
        else if (!strcmp(w, "--bios-dir")) bios_dir = v;
        else if (!strcmp(w, "--bios")) bios = v;
        else if (!strcmp(w, "--misses")) misses = *v ? v : nullptr;
        else if (!strcmp(w, "--out")) out = v;
        else if (!strcmp(w, "--manifest")) manifest = v;
        else if (!strcmp(w, "--max-insns")) opt.max_insns = (unsigned)strtoul(v, nullptr, 0);
        else if (!strcmp(w, "--bank")) bank = (unsigned)strtoul(v, nullptr, 0) & 7;
        else if (!strcmp(w, "--seed")) seeds.push_back((uint32_t)strtoul(v, nullptr, 16));
        else return usage(argv[0]);
    }
    if (!rom_dir || !out)
        return usage(argv[0]);
    if (!bios_dir)
        bios_dir = rom_dir;

    m68k_table_init();
    uint8_t *prom = pv_load_prom(rom_dir, &k_tarnwick);
    uint64_t bios_size = 0;
    uint8_t *bios_img = pv_read_file_max(bios_dir, bios, PV_BIOS_SIZE, &bios_size);
    if (!prom || !bios_img)
        return 1;
    if (pv_prepare_bios(bios, bios_img, bios_size) != 0)
        return 1;

    tr_image img;
    img.prom = prom;
    img.prom_size = k_tarnwick.prom_size;
    img.bios = bios_img;
    img.bank = bank << 20;

    if (default_seeds) {
        std::vector<uint32_t> d = tr_default_seeds(&img);
        seeds.insert(seeds.end(), d.begin(), d.end());
    }
    if (misses && !tr_read_list(misses, &missed)) {
        fprintf(stderr, "error: cannot open %s\n", misses);
        return 1;
    }

    tr_program p = tr_analyse(&img, seeds, opt, missed);
    if (tr_write_units(p, out, manifest) != 0)
        return 1;
    fprintf(stderr,
            "[translate] entry points by source: seeds %zu, vectors %zu, jump tables %zu, "
            "code pointers %zu, pointer tables %zu, resumption points %zu, miss list %zu\n",
            p.by_source[TR_SRC_SEED], p.by_source[TR_SRC_VECTOR], p.by_source[TR_SRC_TABLE],
            p.by_source[TR_SRC_POINTER], p.by_source[TR_SRC_DATA], p.by_source[TR_SRC_RESUME],
            p.by_source[TR_SRC_MISS]);
    fprintf(stderr, "[translate] %zu routines, %zu entry points\n", p.routines.size(),
            p.table.size());
    free(prom);
    free(bios_img);
    return 0;
}
