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
// bank whose code is translated there (0-7, default 0, the bank after reset).
// Window entries of the miss list met under other banks are left out, and
// counted by bank at the end with the setting that translates each.
//
// A value that is not a whole number in range, or an empty path, is refused
// with the usage text and status 2; --misses "" means no list. The --misses
// file must be a missed-entry list as the runtime writes it (a ROM or notes
// given by mistake end the run with status 1 before anything is written).
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/entry_list.h"
#include "core/game.h"
#include "core/romload.h"
#include "host/files.h"
#include "translate/translate.h"

namespace {

struct cmdline {
    const char *rom_dir = nullptr, *bios_dir = nullptr, *bios = pv_bios_file;
    const char *misses = nullptr, *out = nullptr, *manifest = nullptr;
    bool default_seeds = true;
    std::vector<uint32_t> seeds;
    tr_options opt;
    unsigned bank = 0;
};

int usage(const char *prog)
{
    fprintf(stderr,
            "usage: %s --rom-dir DIR --out DIR [--bios-dir DIR] [--bios FILE] [--misses FILE]\n"
            "       [--seed HEX]... [--no-default-seeds] [--manifest FILE] [--max-insns N]\n"
            "       [--bank N] [--seeds-only]\n",
            prog);
    return 2;
}

// Reads the whole of v as a number in base (0: C prefixes) up to max.
bool parse_number(const char *v, int base, unsigned long long max, unsigned long long *out)
{
    // strtoull takes a sign and leading blanks; a value here has neither.
    if (!*v || *v == '-' || *v == '+' || *v == ' ' || *v == '\t')
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(v, &end, base);
    if (errno || *end || n > max)
        return false;
    *out = n;
    return true;
}

// Takes the option w with its value v; false when either is refused.
bool take_value(cmdline *c, const char *w, const char *v)
{
    unsigned long long n = 0;
    const char **path = nullptr;
    if (!strcmp(w, "--rom-dir")) path = &c->rom_dir;
    else if (!strcmp(w, "--bios-dir")) path = &c->bios_dir;
    else if (!strcmp(w, "--bios")) path = &c->bios;
    else if (!strcmp(w, "--out")) path = &c->out;
    else if (!strcmp(w, "--manifest")) path = &c->manifest;
    else if (!strcmp(w, "--misses")) {
        c->misses = *v ? v : nullptr;
        return true;
    } else if (!strcmp(w, "--max-insns")) {
        if (!parse_number(v, 0, 1u << 20, &n) || n == 0)
            return false;
        c->opt.max_insns = (unsigned)n;
        return true;
    } else if (!strcmp(w, "--bank")) {
        if (!parse_number(v, 0, 7, &n))
            return false;
        c->bank = (unsigned)n;
        return true;
    } else if (!strcmp(w, "--seed")) {
        if (!parse_number(v, 16, 0xFFFFFFFFu, &n))
            return false;
        c->seeds.push_back((uint32_t)n);
        return true;
    } else {
        return false;
    }
    if (!*v)
        return false;
    *path = v;
    return true;
}

// 0, or 2 after printing the usage text.
int parse(int argc, char **argv, cmdline *c)
{
    c->opt.find = true;
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        if (!strcmp(w, "--no-default-seeds")) {
            c->default_seeds = false;
            c->opt.vectors = false;
            continue;
        }
        if (!strcmp(w, "--seeds-only")) {
            c->opt.find = false;
            continue;
        }
        if (i + 1 >= argc || !take_value(c, w, argv[i + 1]))
            return usage(argv[0]);
        i++;
    }
    if (!c->rom_dir || !c->out)
        return usage(argv[0]);
    if (!c->bios_dir)
        c->bios_dir = c->rom_dir;
    return 0;
}

// Reads the missed-entry list the runtime wrote. A file that is not one (a
// ROM or notes given by mistake) is refused, as the runtime refuses it, so
// that no entry is made up from its bytes. 0, or 1 after saying why not.
int read_misses(const char *path, std::vector<uint32_t> *out)
{
    int fd = -1;
    pv_file_kind kind = pv_file_open_regular(path, &fd);
    int is_list = kind == PV_FILE_REGULAR ? entry_list_check(fd) : -1;
    if (kind == PV_FILE_REGULAR)
        close(fd);
    if (is_list == 0) {
        fprintf(stderr, "error: %s is not a missed-entry list\n", path);
        return 1;
    }
    if (is_list != 1 || !tr_read_list(path, out)) {
        fprintf(stderr, "error: cannot open %s\n", path);
        return 1;
    }
    return 0;
}

// Says how many entries of the miss list were left out because they were
// met in the banked window under another bank than the one translated, for
// each such bank, with the setting that translates that bank instead: the
// list of a game whose banked code runs in another bank than the default
// would otherwise shrink no further from one translation to the next.
void report_other_banks(const tr_image &img, unsigned bank, std::vector<uint32_t> missed)
{
    std::sort(missed.begin(), missed.end());
    missed.erase(std::unique(missed.begin(), missed.end()), missed.end());
    std::map<int, size_t> by_bank;   // -1: a tag that names no bank
    size_t left_out = 0;
    for (uint32_t a : missed)
        if (tr_seed_other_bank(&img, a)) {
            by_bank[tr_bank_of_tag(&img, a >> 24)]++;
            left_out++;
        }
    if (left_out == 0)
        return;
    fprintf(stderr,
            "[translate] miss list: %zu entries left out, met in the banked window under another "
            "bank than bank %u, the one translated:\n",
            left_out, bank);
    for (const auto &b : by_bank)
        if (b.first >= 0)
            fprintf(stderr, "  bank %d: %zu entries; translate that bank with -DKESTRUM_BANK=%d "
                    "(translate --bank %d)\n", b.first, b.second, b.first, b.first);
    if (by_bank.count(-1))
        fprintf(stderr, "  %zu entries under no bank of this program ROM\n", by_bank[-1]);
}

// Translates the loaded images; 0, or 1 after printing an error.
int translate(const cmdline &c, const uint8_t *prom, const uint8_t *bios)
{
    tr_image img;
    img.prom = prom;
    img.prom_size = k_tarnwick.prom_size;
    img.bios = bios;
    img.bank = c.bank << 20;

    std::vector<uint32_t> seeds = c.seeds, missed;
    if (c.default_seeds) {
        std::vector<uint32_t> d = tr_default_seeds(&img);
        seeds.insert(seeds.end(), d.begin(), d.end());
    }
    if (c.misses && read_misses(c.misses, &missed) != 0)
        return 1;

    tr_program p = tr_analyse(&img, seeds, c.opt, missed);
    tr_output_size size;
    if (tr_write_units(p, c.out, c.manifest, &size) != 0)
        return 1;
    fprintf(stderr,
            "[translate] entry points by source: seeds %zu, vectors %zu, jump tables %zu, "
            "code pointers %zu, pointer tables %zu, resumption points %zu, miss list %zu\n",
            p.by_source[TR_SRC_SEED], p.by_source[TR_SRC_VECTOR], p.by_source[TR_SRC_TABLE],
            p.by_source[TR_SRC_POINTER], p.by_source[TR_SRC_DATA], p.by_source[TR_SRC_RESUME],
            p.by_source[TR_SRC_MISS]);
    fprintf(stderr, "[translate] %zu routines, %zu entry points, %zu bytes of C++ (largest unit %zu)\n",
            p.routines.size(), p.table.size(), size.total, size.largest);
    report_other_banks(img, c.bank, missed);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Under a file-size limit a write fails with EFBIG instead of ending the
    // process, so a unit that does not fit is reported and its temporary
    // file removed.
    signal(SIGXFSZ, SIG_IGN);
    cmdline c;
    if (int st = parse(argc, argv, &c))
        return st;

    m68k_table_init();
    uint8_t *prom = pv_load_prom(c.rom_dir, &k_tarnwick);
    uint64_t bios_size = 0;
    uint8_t *bios = pv_read_file_max(c.bios_dir, c.bios, PV_BIOS_SIZE, &bios_size);
    int st = 1;
    if (prom && bios && pv_prepare_bios(c.bios, bios, bios_size) == 0)
        st = translate(c, prom, bios);
    free(prom);
    free(bios);
    return st;
}
