// demogen: builds the generated parts of the demo ROM set.
//   demogen data OUTDIR INCDIR   graphics, font, shrink table and samples into
//                                OUTDIR, headers for the programs into INCDIR
//   demogen swap IN OUT SIZE     pad IN with zeros to SIZE bytes and store
//                                each 16-bit word low byte first
//   demogen pad IN OUT SIZE      pad IN with zeros to SIZE bytes
#include "demogen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool gen_write(const std::string &path, const bytes &data)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "demogen: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "demogen: cannot write %s\n", path.c_str());
    return ok;
}

bool gen_write_text(const std::string &path, const std::string &text)
{
    return gen_write(path, bytes(text.begin(), text.end()));
}

static bool read_all(const char *path, bytes &out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "demogen: cannot open %s\n", path);
        return false;
    }
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

static int make_data(const std::string &out, const std::string &inc)
{
    bool ok = gen_write(out + "/glyf.glyf", gen_fix_rom(false));
    ok = gen_write(out + "/906-s1.bin", gen_fix_rom(true)) && ok;
    ok = gen_write(out + "/777-wr.wr", gen_shrink_table()) && ok;

    std::string tiles_h;
    std::vector<bytes> crom;
    gen_split_pairs(gen_sprite_image(tiles_h), 0x10000, crom);
    for (size_t i = 0; i < crom.size(); i++)
        ok = gen_write(out + "/906-c" + std::to_string(i + 1) + "d.bin", crom[i]) && ok;
    ok = gen_write_text(inc + "/tiles.h", tiles_h) && ok;

    bytes va, vb;
    std::string samples_inc, music_inc;
    gen_sound(va, vb, samples_inc, music_inc);
    ok = gen_write(out + "/906-v1d.bin", va) && ok;
    ok = gen_write(out + "/906-v2d.bin", vb) && ok;
    ok = gen_write_text(inc + "/samples.inc", samples_inc) && ok;
    ok = gen_write_text(inc + "/music.inc", music_inc) && ok;
    return ok ? 0 : 1;
}

static int pad_file(const char *in, const char *out, const char *size_text, bool swap)
{
    bytes data;
    if (!read_all(in, data)) return 1;
    size_t size = std::strtoul(size_text, nullptr, 0);
    if (data.size() > size) {
        std::fprintf(stderr, "demogen: %s holds %zu bytes, more than %zu\n", in, data.size(), size);
        return 1;
    }
    data.resize(size, 0);
    if (swap)
        for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
    return gen_write(out, data) ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc == 4 && !std::strcmp(argv[1], "data")) return make_data(argv[2], argv[3]);
    if (argc == 5 && !std::strcmp(argv[1], "swap")) return pad_file(argv[2], argv[3], argv[4], true);
    if (argc == 5 && !std::strcmp(argv[1], "pad")) return pad_file(argv[2], argv[3], argv[4], false);
    std::fprintf(stderr, "usage: demogen data OUTDIR INCDIR | swap IN OUT SIZE | pad IN OUT SIZE\n");
    return 2;
}
