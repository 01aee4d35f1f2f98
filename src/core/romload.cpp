// ROM-set loading: whole-file reads, the program-ROM layout and the
// interleaved sprite-ROM pairs.
#include "core/romload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/files.h"

uint8_t *pv_read_file(const char *dir, const char *name, uint64_t *size)
{
    std::string path = std::string(dir) + "/" + name;
    // The kind of file is checked without blocking: a FIFO or a device named
    // as a ROM file is refused rather than waited on or read without end.
    int fd = -1;
    pv_file_kind kind = pv_file_open_regular(path.c_str(), &fd);
    if (kind == PV_FILE_OTHER) {
        fprintf(stderr, "error: %s is not a regular file\n", path.c_str());
        return nullptr;
    }
    if (kind != PV_FILE_REGULAR) {
        fprintf(stderr, "error: cannot open %s\n", path.c_str());
        return nullptr;
    }
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return nullptr;
    }
    // A failed seek and a failed allocation count as a short read.
    long len = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        len = ftell(f);
    if (len < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return nullptr;
    }
    uint8_t *buf = (uint8_t *)malloc(len > 0 ? (size_t)len : 1);
    if (!buf) {
        fclose(f);
        return nullptr;
    }
    size_t got = len > 0 ? fread(buf, 1, (size_t)len, f) : 0;
    if (got != (size_t)len || ferror(f)) {
        fclose(f);
        free(buf);
        return nullptr;
    }
    fclose(f);
    *size = (uint64_t)len;
    return buf;
}

void pv_swap16(uint8_t *buf, uint64_t n)
{
    for (uint64_t i = 0; i + 1 < n; i += 2) {
        uint8_t t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

int pv_prepare_bios(const char *name, uint8_t *img, uint64_t size)
{
    const uint64_t bios_size = 0x20000;
    if (size < bios_size) {
        fprintf(stderr, "error: %s is not a 128 KB system ROM\n", name);
        return -1;
    }
    pv_swap16(img, bios_size);
    return 0;
}

uint8_t *pv_load_prom(const char *dir, const pv_game_desc *game)
{
    uint8_t *img = (uint8_t *)calloc(game->prom_size ? game->prom_size : 1, 1);
    if (!img)
        return nullptr;
    for (int i = 0; i < 8 && game->prom[i].file; i++) {
        const pv_prom_piece *p = &game->prom[i];
        uint64_t size = 0;
        uint8_t *buf = pv_read_file(dir, p->file, &size);
        if (!buf) {
            free(img);
            return nullptr;
        }
        if ((uint64_t)p->src_offset + p->length > size ||
            (uint64_t)p->dest_offset + p->length > game->prom_size) {
            fprintf(stderr, "error: %s is smaller than the layout expects\n", p->file);
            free(buf);
            free(img);
            return nullptr;
        }
        memcpy(img + p->dest_offset, buf + p->src_offset, p->length);
        if (p->swap)
            pv_swap16(img + p->dest_offset, p->length);
        free(buf);
    }
    return img;
}

uint8_t *pv_load_crom(const char *dir, const pv_game_desc *game)
{
    uint8_t *img = (uint8_t *)calloc(game->crom_size ? game->crom_size : 1, 1);
    if (!img)
        return nullptr;
    uint64_t base = 0;
    for (int i = 0; i < 8 && game->crom[i].odd; i++) {
        uint64_t so = 0, se = 0;
        uint8_t *odd = pv_read_file(dir, game->crom[i].odd, &so);
        uint8_t *even = game->crom[i].even ? pv_read_file(dir, game->crom[i].even, &se) : nullptr;
        if (!odd || !even || so != se || base + 2 * so > game->crom_size) {
            free(odd);
            free(even);
            free(img);
            return nullptr;
        }
        uint8_t *dst = img + base;
        for (uint64_t k = 0; k < so; k++) {
            dst[2 * k] = odd[k];
            dst[2 * k + 1] = even[k];
        }
        free(odd);
        free(even);
        base += 2 * so;
    }
    return img;
}

namespace {

const uint64_t k_mul1 = 0x9E3779B185EBCA87ull;
const uint64_t k_mul2 = 0xC2B2AE3D27D4EB4Full;
const uint64_t k_mul3 = 0x165667B19E3779F9ull;

uint64_t rotl64(uint64_t v, unsigned s)
{
    return v << s | v >> (64 - s);
}

// Eight bytes as a little-endian number, whatever the host's order.
uint64_t load_le64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

} // namespace

// Four independent lanes of multiply-rotate steps over 32-byte blocks, so
// that the multiplications overlap; the tail bytes and the length are folded
// in at the end, then the bits are mixed.
uint64_t pv_rom_digest(const uint8_t *p, uint64_t n)
{
    uint64_t lane[4] = {k_mul1 + k_mul2, k_mul2, 0, 0 - k_mul1};
    uint64_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int j = 0; j < 4; j++)
            lane[j] = rotl64(lane[j] + load_le64(p + i + 8 * (uint64_t)j) * k_mul2, 31) * k_mul1;
    uint64_t h = n * k_mul3;
    for (int j = 0; j < 4; j++)
        h = rotl64(h ^ rotl64(lane[j] * k_mul2, 31) * k_mul1, 27) * k_mul1 + k_mul3;
    for (; i < n; i++)
        h = rotl64(h ^ p[i] * k_mul3, 11) * k_mul1;
    h ^= h >> 33;
    h *= k_mul2;
    h ^= h >> 29;
    h *= k_mul3;
    h ^= h >> 32;
    return h;
}
