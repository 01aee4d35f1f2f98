// PNG screenshot writer: 8-bit RGB, one IDAT chunk holding a zlib stream of
// stored deflate blocks, with the CRC-32 and Adler-32 computed here, so no
// compression library is needed.
#include "host/png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

static uint32_t s_crc_table[256];

static const uint8_t k_sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

static const size_t k_stored_max = 65535;        // data bytes of one stored deflate block
static const uint64_t k_chunk_max = 0x7FFFFFFFu;  // largest chunk length a PNG may hold

static void crc_build(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crc_table[n] = c;
    }
}

static uint32_t crc_update(uint32_t crc, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        crc = s_crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

static void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Writes one chunk: length, type, data, CRC over type and data.
// Returns 0, or -1 when a write failed.
static int png_chunk(FILE *f, const char *type, const uint8_t *data, uint32_t len)
{
    if (s_crc_table[1] == 0)
        crc_build();
    uint8_t head[8];
    put_be32(head, len);
    memcpy(head + 4, type, 4);
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    crc = crc_update(crc, data, len);
    uint8_t tail[4];
    put_be32(tail, crc ^ 0xFFFFFFFFu);
    if (fwrite(head, 1, 8, f) != 8)
        return -1;
    if (len && fwrite(data, 1, len, f) != len)
        return -1;
    if (fwrite(tail, 1, 4, f) != 4)
        return -1;
    return 0;
}

// Raw scanlines: filter byte 0, then R, G, B of each pixel; alpha dropped.
static void png_scanlines(uint8_t *raw, const uint32_t *pixels, uint32_t w, uint32_t h)
{
    for (uint32_t y = 0; y < h; y++) {
        *raw++ = 0;
        const uint32_t *row = pixels + (size_t)y * w;
        for (uint32_t x = 0; x < w; x++) {
            uint32_t p = row[x];
            raw[0] = (uint8_t)(p >> 16);
            raw[1] = (uint8_t)(p >> 8);
            raw[2] = (uint8_t)p;
            raw += 3;
        }
    }
}

// zlib stream of stored blocks over raw[0..s); returns its length.
static size_t png_zlib(uint8_t *z, const uint8_t *raw, size_t s)
{
    size_t o = 0;
    z[o++] = 0x78;
    z[o++] = 0x01;
    uint32_t a = 1, b = 0;
    size_t done = 0;
    do {
        size_t len = s - done < k_stored_max ? s - done : k_stored_max;
        z[o++] = done + len == s ? 1 : 0;
        z[o++] = (uint8_t)len;
        z[o++] = (uint8_t)(len >> 8);
        z[o++] = (uint8_t)~len;
        z[o++] = (uint8_t)(~len >> 8);
        memcpy(z + o, raw + done, len);
        o += len;
        for (size_t i = 0; i < len; i++) {
            a = (a + raw[done + i]) % 65521u;
            b = (b + a) % 65521u;
        }
        done += len;
    } while (done < s);
    put_be32(z + o, b << 16 | a);
    return o + 4;
}

static int png_write_file(FILE *f, const uint8_t *z, size_t zlen, uint32_t w, uint32_t h)
{
    uint8_t ihdr[13];
    put_be32(ihdr, w);
    put_be32(ihdr + 4, h);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // colour type RGB
    ihdr[10] = 0;  // compression
    ihdr[11] = 0;  // filter
    ihdr[12] = 0;  // interlace
    if (fwrite(k_sig, 1, sizeof k_sig, f) != sizeof k_sig)
        return -1;
    if (png_chunk(f, "IHDR", ihdr, sizeof ihdr) != 0)
        return -1;
    if (png_chunk(f, "IDAT", z, (uint32_t)zlen) != 0)
        return -1;
    return png_chunk(f, "IEND", nullptr, 0);
}

int write_png(const char *path, const uint32_t *pixels, int width, int height)
{
    if (width <= 0 || height <= 0 || !pixels)
        return -1;
    uint64_t s = (3 * (uint64_t)width + 1) * (uint64_t)height;
    uint64_t blocks = (s + k_stored_max - 1) / k_stored_max;
    uint64_t zcap = 2 + 5 * blocks + s + 4;
    if (zcap > k_chunk_max)
        return -1;

    uint8_t *raw = (uint8_t *)malloc((size_t)s);
    uint8_t *z = (uint8_t *)malloc((size_t)zcap);
    if (!raw || !z) {
        free(raw);
        free(z);
        return -1;
    }
    png_scanlines(raw, pixels, (uint32_t)width, (uint32_t)height);
    size_t zlen = png_zlib(z, raw, (size_t)s);
    free(raw);

    FILE *f = fopen(path, "wb");
    if (!f) {
        free(z);
        return -1;
    }
    int rc = png_write_file(f, z, zlen, (uint32_t)width, (uint32_t)height);
    free(z);
    // Only a regular file is removed after a failure: the path may name a
    // device or a pipe that must stay.
    struct stat st;
    int regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    if (fclose(f) != 0)
        rc = -1;
    if (rc != 0 && regular)
        remove(path);
    return rc;
}
