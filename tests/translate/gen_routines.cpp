// Translates the routine-test programs of routine_cases.cpp through the
// whole translator (analysis, emission, unit writer) into OUT_DIR, and a
// program with no entries at all into EMPTY_DIR.
//
//   gen_routines OUT_DIR EMPTY_DIR
#include <cstdio>

#include "routine_cases.h"
#include "translate/translate.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUT_DIR EMPTY_DIR\n", argv[0]);
        return 2;
    }
    m68k_table_init();
    std::vector<uint8_t> prom, bios;
    rc_build(&prom, &bios);
    tr_image img;
    img.prom = prom.data();
    img.prom_size = prom.size();
    img.bios = bios.data();

    tr_options opt;
    tr_program p = tr_analyse(&img, rc_seeds(), opt);
    std::string manifest = std::string(argv[1]) + "/manifest.txt";
    if (tr_write_units(p, argv[1], manifest.c_str()) != 0)
        return 1;
    tr_program none = tr_analyse(&img, {}, opt);
    if (tr_write_units(none, argv[2], nullptr) != 0)
        return 1;
    return 0;
}
