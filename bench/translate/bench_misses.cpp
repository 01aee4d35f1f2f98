// The translator given missed-entry lists of growing length: the time from
// reading the list to the written units, on two program ROMs of 8 MB with
// an idle system ROM:
//   padded - 64 KB of code-like words, zero padding after it (as a real
//            cartridge is padded), and
//   code   - the whole fixed megabyte code-like.
// The lists hold random even addresses of the three ranges, as a long
// profiling session of an unknown program records them.
//
//   bench_misses [MAX_ENTRIES]   (default 20000; lists of 1000, 5000, ... up to it)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "translate/translate.h"

namespace {

struct rng {
    uint32_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

void put16(std::vector<uint8_t> &m, size_t at, uint32_t w)
{
    m[at] = (uint8_t)(w >> 8);
    m[at + 1] = (uint8_t)w;
}

// Words that decode as ordinary code: moves, arithmetic, tests, short
// branches both ways, calls, returns, loops.
void code_like(std::vector<uint8_t> &m, size_t from, size_t to, rng &r)
{
    size_t at = from;
    auto w = [&](uint32_t v) {
        put16(m, at, v);
        at += 2;
    };
    while (at + 6 <= to) {
        const uint32_t k = r.below(100), n = r.below(8), s = r.below(8);
        const uint32_t disp = (r.below(120) * 2 - 120) & 0xFF;
        if (k < 15) w(0x7000 | n << 9 | r.below(256));             // moveq
        else if (k < 30) w(0x2000 | n << 9 | s);                   // move.l ds,dn
        else if (k < 42) w(0xD080 | n << 9 | s);                   // add.l
        else if (k < 50) w(0x5080 | (1 + r.below(7)) << 9 | n);    // addq.l
        else if (k < 56) w(0x4A80 | n);                            // tst.l
        else if (k < 66) w(0x6600 | r.below(4) << 8 | (disp ? disp : 2));   // bcc.s
        else if (k < 70) w(0x6000 | (disp ? disp : 2));            // bra.s
        else if (k < 75) {                                         // jsr abs.l
            uint32_t t = 0x200 + 2 * r.below((uint32_t)(to - 0x200) / 2);
            w(0x4EB9), w(t >> 16), w(t & 0xFFFF);
        } else if (k < 79) w(0x4E75);                              // rts
        else if (k < 83) w(0x51C8 | n), w((0x10000 - 2 * (1 + r.below(40))) & 0xFFFF);   // dbf
        else if (k < 90) w(0x3018 | n << 9 | s);                   // move.w (as)+,dn
        else w(0x41F9 | n << 9), w(0x0010), w(2 * r.below(0x8000));   // lea work RAM
    }
}

std::vector<uint8_t> idle_bios()
{
    std::vector<uint8_t> b(0x20000, 0xFF);
    for (unsigned v = 0; v < 64; v++) {
        const uint32_t a = v == 0 ? 0x10F300 : v == 1 ? 0xC00400 : 0xC00410;
        put16(b, 4 * v, a >> 16);
        put16(b, 4 * v + 2, a & 0xFFFF);
    }
    put16(b, 0x400, 0x60FE);   // bra.s *
    put16(b, 0x410, 0x4E73);   // rte
    return b;
}

void run(const char *name, const std::vector<uint8_t> &prom, const std::vector<uint8_t> &bios,
         size_t entries, const std::string &dir)
{
    rng r{0x2545F491u + (uint32_t)entries};
    const std::string list = dir + "/misses.txt";
    FILE *f = fopen(list.c_str(), "w");
    if (!f)
        return;
    for (size_t i = 0; i < entries; i++) {
        const uint32_t k = r.below(10);
        uint32_t a = k < 8 ? 0x80 + 2 * r.below(0x7FFC0)
                   : k < 9 ? 0x200000 + 2 * r.below(0x80000) : 0xC00000 + 2 * r.below(0x10000);
        fprintf(f, "%06X\n", a);
    }
    fclose(f);

    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    tr_image img;
    img.prom = prom.data();
    img.prom_size = prom.size();
    img.bios = bios.data();
    std::vector<uint32_t> missed;
    tr_read_list(list.c_str(), &missed);
    tr_options opt;
    opt.find = true;
    tr_program p = tr_analyse(&img, tr_default_seeds(&img), opt, missed);
    tr_output_size size;
    tr_write_units(p, dir, nullptr, &size);
    const double s = std::chrono::duration<double>(clock::now() - t0).count();
    printf("%-6s %6zu listed: %7.2f s, %7zu entries, %6zu routines, %10zu bytes of C++\n", name,
           entries, s, p.table.size(), p.routines.size(), size.total);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const size_t most = argc > 1 ? strtoul(argv[1], nullptr, 0) : 20000;
    char tmpl[] = "/tmp/bench_misses_XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("bench_misses");
        return 1;
    }
    const std::string dir = tmpl;
    m68k_table_init();
    const std::vector<uint8_t> bios = idle_bios();
    std::vector<uint8_t> padded(0x800000, 0), code(0x800000, 0);
    rng r{12345};
    code_like(padded, 0x200, 0x10000, r);
    code_like(code, 0x200, 0x100000, r);
    for (size_t n = 1000; n <= most; n = n < 5000 ? 5000 : n * 2 > most && n < most ? most : n * 2) {
        run("padded", padded, bios, n, dir);
        run("code", code, bios, n, dir);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
