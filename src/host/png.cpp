// PNG screenshot writer: 8-bit RGB, one IDAT chunk holding a zlib stream of
// stored deflate blocks, with the CRC-32 and Adler-32 computed here, so no
// compression library is needed.
#include "host/png.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"

static uint32_t s_crc_table[256];

static const uint8_t k_sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

static const size_t k_stored_max = 65535;        // data bytes of one stored deflate block
static const uint64_t k_chunk_max = 0x7FFFFFFFu;  // largest chunk length a PNG may hold
// Where the IDAT chunk's data starts in the file: signature, IHDR chunk,
// the IDAT chunk's length and type.
static const size_t k_idat_data = 8 + 12 + 13 + 8;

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

// Appends one chunk at out: length, type, data, CRC over type and data.
// Returns the end of the chunk.
static uint8_t *png_chunk(uint8_t *out, const char *type, const uint8_t *data, uint32_t len)
{
    if (s_crc_table[1] == 0)
        crc_build();
    put_be32(out, len);
    memcpy(out + 4, type, 4);
    if (len)
        memmove(out + 8, data, len);
    uint32_t crc = crc_update(0xFFFFFFFFu, out + 4, 4 + (size_t)len);
    put_be32(out + 8 + len, crc ^ 0xFFFFFFFFu);
    return out + 12 + len;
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

// The whole file into out, whose IDAT data (the zlib stream of zlen bytes)
// is already in place at offset k_idat_data. Returns the file's length.
static size_t png_file(uint8_t *out, size_t zlen, uint32_t w, uint32_t h)
{
    uint8_t ihdr[13];
    put_be32(ihdr, w);
    put_be32(ihdr + 4, h);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // colour type RGB
    ihdr[10] = 0;  // compression
    ihdr[11] = 0;  // filter
    ihdr[12] = 0;  // interlace
    memcpy(out, k_sig, sizeof k_sig);
    uint8_t *p = png_chunk(out + sizeof k_sig, "IHDR", ihdr, sizeof ihdr);
    p = png_chunk(p, "IDAT", p + 8, (uint32_t)zlen);
    p = png_chunk(p, "IEND", nullptr, 0);
    return (size_t)(p - out);
}

// Writes the bytes into a pipe, FIFO or device, which is neither replaced
// nor removed. An interruption (a stop signal) ends the write: the run is
// ending, and a reader that never comes must not hold it.
static int png_write_stream(const char *path, const uint8_t *data, size_t n)
{
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, data + done, n - done);
        if (w <= 0)
            break;
        done += (size_t)w;
    }
    return close(fd) == 0 && done == n ? 0 : -1;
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
    uint8_t *file = (uint8_t *)malloc((size_t)(k_idat_data + zcap + 12 + 12));
    if (!raw || !file) {
        free(raw);
        free(file);
        return -1;
    }
    png_scanlines(raw, pixels, (uint32_t)width, (uint32_t)height);
    size_t zlen = png_zlib(file + k_idat_data, raw, (size_t)s);
    free(raw);
    size_t n = png_file(file, zlen, (uint32_t)width, (uint32_t)height);

    // A regular file (or none) is replaced whole through a new file beside
    // it, symbolic links followed, so a failed write leaves no cut picture
    // and an existing file stays as it was; a pipe, FIFO or device is
    // written as it is, through the path given (/dev/stdout reaches the
    // pipe only that way).
    std::string target;
    struct stat st;
    int rc;
    if (pv_file_output(path, &target, &st) == PV_FILE_OTHER)
        rc = png_write_stream(path, file, n);
    else
        rc = pv_file_replace(path, file, n);
    free(file);
    return rc;
}
