// Readers for the run's outputs: the PNG screenshots (stored deflate blocks,
// as the program writes them) and the WAV file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_files.h"

struct picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

inline uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Returns false when the file is missing or not an 8-bit RGB PNG of stored
// blocks with filter 0.
inline bool read_png(const std::string &path, picture &pic)
{
    std::vector<uint8_t> d = read_bytes(path);
    if (d.size() < 8 + 25) return false;
    std::vector<uint8_t> z;
    size_t pos = 8;
    while (pos + 12 <= d.size()) {
        uint32_t len = be32(&d[pos]);
        std::string type(d.begin() + long(pos) + 4, d.begin() + long(pos) + 8);
        if (pos + 12 + len > d.size()) return false;
        const uint8_t *data = &d[pos + 8];
        if (type == "IHDR") {
            pic.w = int(be32(data));
            pic.h = int(be32(data + 4));
            if (data[8] != 8 || data[9] != 2) return false;
        } else if (type == "IDAT") {
            z.insert(z.end(), data, data + len);
        }
        pos += 12 + len;
    }
    std::vector<uint8_t> raw;
    size_t p = 2;
    for (;;) {
        if (p + 5 > z.size() || (z[p] & 6) != 0) return false;
        bool last = z[p] & 1;
        size_t len = size_t(z[p + 1] | z[p + 2] << 8);
        if (p + 5 + len > z.size()) return false;
        raw.insert(raw.end(), z.begin() + long(p) + 5, z.begin() + long(p + 5 + len));
        p += 5 + len;
        if (last) break;
    }
    size_t stride = size_t(pic.w) * 3 + 1;
    if (raw.size() != stride * size_t(pic.h)) return false;
    pic.px.assign(size_t(pic.w) * size_t(pic.h), 0);
    for (int y = 0; y < pic.h; y++) {
        const uint8_t *row = &raw[size_t(y) * stride];
        if (row[0] != 0) return false;
        for (int x = 0; x < pic.w; x++)
            pic.px[size_t(y) * size_t(pic.w) + size_t(x)] =
                uint32_t(row[1 + 3 * x]) << 16 | uint32_t(row[2 + 3 * x]) << 8 | row[3 + 3 * x];
    }
    return true;
}

// The interleaved 16-bit stereo samples after the 44-byte header.
inline std::vector<int16_t> read_wav(const std::string &path)
{
    std::vector<uint8_t> d = read_bytes(path);
    std::vector<int16_t> s;
    for (size_t i = 44; i + 1 < d.size(); i += 2) s.push_back(int16_t(d[i] | d[i + 1] << 8));
    return s;
}
