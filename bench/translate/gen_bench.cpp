// Translates the benchmark workload: its binary placed at 0x1000 of a
// program ROM whose other words are ILLEGAL, translated from 0x1000 into
// its units and the table.
//
//   gen_bench WORKLOAD.BIN OUT_DIR
#include <cstdio>
#include <vector>

#include "translate/translate.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s WORKLOAD.BIN OUT_DIR\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> prom(0x100000), bios(0x20000);
    for (size_t i = 0; i < prom.size(); i += 2) {
        prom[i] = 0x4A;
        prom[i + 1] = 0xFC;
    }
    for (size_t i = 0; i < bios.size(); i += 2) {
        bios[i] = 0x4A;
        bios[i + 1] = 0xFC;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "gen_bench: cannot read %s\n", argv[1]);
        return 1;
    }
    size_t n = fread(prom.data() + 0x1000, 1, prom.size() - 0x1000, f);
    fclose(f);
    if (n == 0) {
        fprintf(stderr, "gen_bench: %s is empty\n", argv[1]);
        return 1;
    }
    m68k_table_init();
    tr_image img;
    img.prom = prom.data();
    img.prom_size = prom.size();
    img.bios = bios.data();
    tr_program p = tr_analyse(&img, {0x1000}, tr_options{});
    return tr_write_units(p, argv[2], nullptr) == 0 ? 0 : 1;
}
