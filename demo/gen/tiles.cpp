// Encoders for the console's two tile formats and the sprite-ROM pair split.
#include "demogen.h"

// Fix tile: four strips of 8 bytes, one byte per row holding two pixels
// (low nibble left); strips hold columns 4-5, 6-7, 0-1 and 2-3 in that order.
void gen_fix_tile(const pixmap &pm, int ox, int oy, uint8_t out[32])
{
    static const int k_strip_col[4] = {4, 6, 0, 2};
    for (int s = 0; s < 4; s++)
        for (int i = 0; i < 8; i++) {
            int x = ox + k_strip_col[s];
            out[8 * s + i] = uint8_t((pm.get(x, oy + i) & 15) | (pm.get(x + 1, oy + i) & 15) << 4);
        }
}

// Sprite tile: 16 rows; the left 8 columns of row r in bytes 64+4r..67+4r,
// the right 8 in bytes 4r..4r+3; column x of a half is bit x of four
// plane bytes in the order plane 0, plane 2, plane 1, plane 3.
void gen_sprite_tile(const pixmap &pm, int ox, int oy, uint8_t out[128])
{
    static const int k_plane_of_byte[4] = {0, 2, 1, 3};
    for (int i = 0; i < 128; i++) out[i] = 0;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            int v = pm.get(ox + c, oy + r) & 15;
            int base = c < 8 ? 64 + 4 * r : 4 * r;
            int bit = c & 7;
            for (int b = 0; b < 4; b++)
                if (v >> k_plane_of_byte[b] & 1) out[base + b] |= uint8_t(1u << bit);
        }
}

// Splits a byte-interleaved sprite image into pairs of files of file_size
// bytes: the odd-numbered file takes the even image bytes of its stretch.
void gen_split_pairs(const bytes &image, size_t file_size, std::vector<bytes> &files)
{
    size_t pairs = (image.size() + 2 * file_size - 1) / (2 * file_size);
    files.assign(pairs * 2, bytes(file_size, 0));
    for (size_t i = 0; i < image.size(); i++) {
        size_t pair = i / (2 * file_size);
        size_t off = i % (2 * file_size);
        files[2 * pair + (off & 1)][off >> 1] = image[i];
    }
}
