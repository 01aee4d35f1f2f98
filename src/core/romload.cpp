// ROM-set loading: whole-file reads, the program-ROM layout and the
// interleaved sprite-ROM pairs.
//
// Every file's size is taken from the open file before anything is read or
// allocated, and no more of a file is read than its layout can use, so a
// huge or sparse file neither fills the memory nor takes minutes to read.
// Every failure names the file and says what went wrong.
#include "core/romload.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "host/files.h"

namespace {

// A ROM file open for reading, with the size of the open file.
struct rom_file {
    int fd = -1;
    uint64_t size = 0;
    std::string path;
    bool unopened = false;   // the open failed: missing, or not to be read
};

void rom_close(rom_file *rf)
{
    if (rf->fd >= 0)
        close(rf->fd);
    rf->fd = -1;
}

// Opens dir/name; a FIFO or a device is refused without blocking. 0, or -1
// after naming the path.
int rom_open(const char *dir, const char *name, rom_file *rf)
{
    rf->path = std::string(dir) + "/" + name;
    pv_file_kind kind = pv_file_open_regular(rf->path.c_str(), &rf->fd);
    if (kind == PV_FILE_OTHER) {
        fprintf(stderr, "error: %s is not a regular file\n", rf->path.c_str());
        return -1;
    }
    if (kind != PV_FILE_REGULAR) {
        fprintf(stderr, "error: cannot open %s\n", rf->path.c_str());
        rf->unopened = true;
        return -1;
    }
    struct stat st;
    if (fstat(rf->fd, &st) != 0) {
        fprintf(stderr, "error: cannot read %s: %s\n", rf->path.c_str(), strerror(errno));
        rom_close(rf);
        return -1;
    }
    rf->size = (uint64_t)st.st_size;
    return 0;
}

// Reads n bytes from offset at of the open file into dst. 0, or -1 after
// saying why not: a read error, or the file ended before its size.
int rom_pread(const rom_file *rf, uint64_t at, uint8_t *dst, uint64_t n)
{
    const uint64_t chunk = 1u << 30;
    uint64_t done = 0;
    while (done < n) {
        uint64_t want = n - done < chunk ? n - done : chunk;
        ssize_t got = pread(rf->fd, dst + done, (size_t)want, (off_t)(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            fprintf(stderr, "error: cannot read %s: %s\n", rf->path.c_str(), strerror(errno));
            return -1;
        }
        if (got == 0) {
            fprintf(stderr, "error: %s read short: %" PRIu64 " of %" PRIu64 " bytes\n",
                    rf->path.c_str(), done, n);
            return -1;
        }
        done += (uint64_t)got;
    }
    return 0;
}

// A zero-filled buffer of n bytes (at least one), or none after naming what
// it was for.
uint8_t *rom_alloc(uint64_t n, const char *what)
{
    uint8_t *p = n < SIZE_MAX ? (uint8_t *)calloc(n ? (size_t)n : 1, 1) : nullptr;
    if (!p)
        fprintf(stderr, "error: cannot allocate %" PRIu64 " bytes for %s\n", n, what);
    return p;
}

// The first n bytes of the open file in a new buffer; none after saying why.
uint8_t *rom_take(const rom_file *rf, uint64_t n)
{
    uint8_t *buf = rom_alloc(n, rf->path.c_str());
    if (buf && rom_pread(rf, 0, buf, n) != 0) {
        free(buf);
        return nullptr;
    }
    return buf;
}

// Reads one sprite ROM pair into the image at *base, its two files' bytes
// interleaved, and moves *base past it. 0, or -1 after the messages: both
// files are opened even when the first fails, so that both are named.
int load_crom_pair(const char *dir, const pv_crom_pair *pair, uint8_t *img, uint64_t img_size,
                   uint64_t *base)
{
    rom_file odd, even;
    int rc = rom_open(dir, pair->odd, &odd);
    if (!pair->even || rom_open(dir, pair->even, &even) != 0)
        rc = -1;
    uint64_t n = odd.size;
    if (rc == 0 && even.size != n) {
        fprintf(stderr,
                "error: %s and %s differ in size (%" PRIu64 " and %" PRIu64
                " bytes); the two files of a sprite ROM pair must match\n",
                pair->odd, pair->even, n, even.size);
        rc = -1;
    } else if (rc == 0 && n > (img_size - *base) / 2) {
        fprintf(stderr,
                "error: %s and %s hold %" PRIu64 " bytes each; at most %" PRIu64
                " each fit in the sprite image\n",
                pair->odd, pair->even, n, (img_size - *base) / 2);
        rc = -1;
    }
    uint8_t *a = rc == 0 ? rom_take(&odd, n) : nullptr;
    uint8_t *b = a ? rom_take(&even, n) : nullptr;
    if (b) {
        uint8_t *dst = img + *base;
        for (uint64_t k = 0; k < n; k++) {
            dst[2 * k] = a[k];
            dst[2 * k + 1] = b[k];
        }
        *base += 2 * n;
    } else {
        rc = -1;
    }
    free(a);
    free(b);
    rom_close(&odd);
    rom_close(&even);
    return rc;
}

} // namespace

uint8_t *pv_read_file_max(const char *dir, const char *name, uint64_t max, uint64_t *size,
                          bool *unopened)
{
    rom_file rf;
    int rc = rom_open(dir, name, &rf);
    if (unopened)
        *unopened = rf.unopened;
    if (rc != 0)
        return nullptr;
    uint64_t n = rf.size < max ? rf.size : max;
    uint8_t *buf = rom_take(&rf, n);
    rom_close(&rf);
    if (buf)
        *size = n;
    return buf;
}

uint8_t *pv_read_file(const char *dir, const char *name, uint64_t *size)
{
    return pv_read_file_max(dir, name, UINT64_MAX, size);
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
    if (size < PV_BIOS_SIZE) {
        fprintf(stderr, "error: %s is not a 128 KB system ROM\n", name);
        return -1;
    }
    pv_swap16(img, PV_BIOS_SIZE);
    return 0;
}

// Each load entry's bytes go straight from the file into the image; only
// the part of the file that the entry names is read.
uint8_t *pv_load_prom(const char *dir, const pv_game_desc *game)
{
    uint8_t *img = rom_alloc(game->prom_size, "the program ROM image");
    if (!img)
        return nullptr;
    for (int i = 0; i < 8 && game->prom[i].file; i++) {
        const pv_prom_piece *p = &game->prom[i];
        rom_file rf;
        if (rom_open(dir, p->file, &rf) != 0) {
            free(img);
            return nullptr;
        }
        bool fits = (uint64_t)p->src_offset + p->length <= rf.size &&
                    (uint64_t)p->dest_offset + p->length <= game->prom_size;
        if (!fits)
            fprintf(stderr, "error: %s is smaller than the layout expects\n", p->file);
        int rc = fits ? rom_pread(&rf, p->src_offset, img + p->dest_offset, p->length) : -1;
        rom_close(&rf);
        if (rc != 0) {
            free(img);
            return nullptr;
        }
        if (p->swap)
            pv_swap16(img + p->dest_offset, p->length);
    }
    return img;
}

uint8_t *pv_load_crom(const char *dir, const pv_game_desc *game)
{
    uint8_t *img = rom_alloc(game->crom_size, "the sprite image");
    if (!img)
        return nullptr;
    uint64_t base = 0;
    for (int i = 0; i < 8 && game->crom[i].odd; i++) {
        if (load_crom_pair(dir, &game->crom[i], img, game->crom_size, &base) != 0) {
            free(img);
            return nullptr;
        }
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
