// Writes a synthetic ROM set under the descriptor's file names, for tests.
//
//   mkfixture DIR [--bios-image FILE] [--prom-image FILE] [--crom-size N]
//                 [--skip NAME]... [--size NAME=BYTES]...
//
// --bios-image / --prom-image take a raw image in 68000 byte order (as an
// assembler writes it) and store it low byte first, as the real files are.
// Without them the system ROM resets into an idle loop. --crom-size sets
// the size of each sprite ROM file (default 64 KB). --skip leaves a file
// out; --size truncates or zero-extends a file to the given size.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/game.h"

typedef std::vector<unsigned char> bytes;

static bool read_all(const char *path, bytes *out)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Copies a raw image over the start of dst (cut to its size).
static bool overlay(const char *path, bytes &dst)
{
    bytes img;
    if (!read_all(path, &img)) {
        fprintf(stderr, "mkfixture: cannot read %s\n", path);
        return false;
    }
    if (img.size() > dst.size())
        img.resize(dst.size());
    std::copy(img.begin(), img.end(), dst.begin());
    return true;
}

static void put16(bytes &b, size_t at, unsigned v)
{
    b[at] = (unsigned char)(v >> 8);
    b[at + 1] = (unsigned char)v;
}

static void put32(bytes &b, size_t at, unsigned long v)
{
    put16(b, at, (unsigned)(v >> 16) & 0xFFFF);
    put16(b, at + 2, (unsigned)v & 0xFFFF);
}

static void swap16(bytes &b)
{
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
}

// An idle Z80 program: a jump-to-self at 0, RETN at the NMI entry.
static bytes z80_idle(size_t size)
{
    bytes b(size, 0);
    b[0] = 0x18; b[1] = 0xFE;          // jr $
    b[0x38] = 0xFB; b[0x39] = 0xC9;    // ei; ret
    b[0x66] = 0xED; b[0x67] = 0x45;    // retn
    return b;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIR [--bios-image FILE] [--prom-image FILE] [--crom-size N] "
                        "[--skip NAME]... [--size NAME=BYTES]...\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    const char *bios_image = nullptr, *prom_image = nullptr;
    size_t crom_size = 0x10000;
    std::set<std::string> skip;
    std::map<std::string, size_t> sizes;
    for (int i = 2; i < argc; i++) {
        std::string w = argv[i];
        if (i + 1 >= argc) {
            fprintf(stderr, "mkfixture: %s needs a value\n", w.c_str());
            return 2;
        }
        std::string v = argv[++i];
        if (w == "--bios-image") bios_image = argv[i];
        else if (w == "--prom-image") prom_image = argv[i];
        else if (w == "--crom-size") crom_size = strtoul(v.c_str(), nullptr, 0);
        else if (w == "--skip") skip.insert(v);
        else if (w == "--size") {
            size_t eq = v.find('=');
            if (eq == std::string::npos) {
                fprintf(stderr, "mkfixture: --size wants NAME=BYTES\n");
                return 2;
            }
            sizes[v.substr(0, eq)] = strtoul(v.c_str() + eq + 1, nullptr, 0);
        } else {
            fprintf(stderr, "mkfixture: unknown option %s\n", w.c_str());
            return 2;
        }
    }

    std::map<std::string, bytes> files;

    // System ROM: vectors, then an idle loop at 0xC00400.
    bytes bios(0x20000, 0xFF);
    if (bios_image) {
        if (!overlay(bios_image, bios))
            return 1;
    } else {
        put32(bios, 0, 0x10F300);
        put32(bios, 4, 0xC00400);
        for (int v = 2; v < 64; v++)
            put32(bios, (size_t)v * 4, 0xC00410);
        put16(bios, 0x400, 0x60FE);       // bra.s *
        put16(bios, 0x410, 0x4E73);       // rte
    }
    swap16(bios);
    files[pv_bios_file] = bios;

    // Program ROM: 8 MB with a recognisable word pattern (word i = i & 0xFFFF).
    bytes prom(k_tarnwick.prom_size, 0);
    if (prom_image) {
        if (!overlay(prom_image, prom))
            return 1;
    } else {
        for (size_t i = 0; i < prom.size(); i += 2)
            put16(prom, i, (unsigned)(i >> 1) & 0xFFFF);
    }
    swap16(prom);
    files[k_tarnwick.prom[0].file] = prom;

    // Console files at the sizes the loader accepts.
    bytes glyf(0x20000);
    for (size_t i = 0; i < glyf.size(); i++) glyf[i] = (unsigned char)(i * 7);
    files[pv_fix_bios_file] = glyf;
    files[pv_sound_bios_file] = z80_idle(0x20000);
    bytes shrink(0x10000);
    for (size_t r = 0; r < 256; r++)
        for (size_t c = 0; c < 256; c++)
            shrink[r * 256 + c] = (unsigned char)(c * (r + 1) / 256);
    files[pv_shrink_file] = shrink;

    // Cartridge: four sprite pairs, fix, sound program, two sample ROMs.
    for (int k = 0; k < 8; k++) {
        const pv_crom_pair &pair = k_tarnwick.crom[k / 2];
        bytes c(crom_size);
        for (size_t i = 0; i < c.size(); i++) c[i] = (unsigned char)(i + k * 31);
        files[k % 2 ? pair.even : pair.odd] = c;
    }
    bytes s(0x20000);
    for (size_t i = 0; i < s.size(); i++) s[i] = (unsigned char)(i * 3);
    files[k_tarnwick.srom] = s;
    files[k_tarnwick.mrom] = z80_idle(0x20000);
    files[k_tarnwick.vrom[0]] = bytes(0x10000, 0x08);
    files[k_tarnwick.vrom[1]] = bytes(0x10000, 0x80);

    for (auto &kv : files) {
        if (skip.count(kv.first))
            continue;
        auto sz = sizes.find(kv.first);
        if (sz != sizes.end())
            kv.second.resize(sz->second, 0);
        std::string path = dir + "/" + kv.first;
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) {
            fprintf(stderr, "mkfixture: cannot create %s: %s\n", path.c_str(), strerror(errno));
            return 1;
        }
        size_t n = kv.second.empty() ? 0 : fwrite(kv.second.data(), 1, kv.second.size(), f);
        if (n != kv.second.size() || fclose(f) != 0) {
            fprintf(stderr, "mkfixture: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
