// Palette RAM with colour conversion, graphics pre-decoding and the line
// renderer (background, sprites, fix layer).
#include "machine/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "machine/kavo.h"

enum {
    kScreenW = 320,
    kFirstRasterLine = 16,
    kSprites = 381,
    kSpritesPerLine = 96,
    kSprTileBytes = 128,   // 16 x 16 pixels, 4 bits each, in the ROM image
    kSprTilePixels = 256,  // decoded: one byte per pixel
    kFixTileBytes = 32,    // 8 x 8 pixels, 4 bits each
    kFixTilePixels = 64,
    kFixColumns = 40,
    kFixBiosTiles = 4096,
    kSprMaxTiles = 1 << 20,
    kFixMaxTiles = 1 << 12,
    kZoomRomSize = 0x10000,
    kPalWords = 4096,
};

// ---------------------------------------------------------------------------
// Palette RAM

static uint16_t s_palram[2][kPalWords];
static uint32_t s_pens[2][kPalWords];
static int s_pal_bank;

// Colour word -> 0xAARRGGBB. Each channel is 6 bits: the 4-bit field, the
// channel's own low bit, then the inverted dark bit; scaled to 8 bits.
static uint32_t pal_pen(uint16_t v)
{
    unsigned dark = ((v >> 15) & 1u) ^ 1u;
    unsigned r6 = ((v >> 8) & 15u) * 4 + ((v >> 14) & 1u) * 2 + dark;
    unsigned g6 = ((v >> 4) & 15u) * 4 + ((v >> 13) & 1u) * 2 + dark;
    unsigned b6 = (v & 15u) * 4 + ((v >> 12) & 1u) * 2 + dark;
    unsigned r8 = r6 * 255 / 63;
    unsigned g8 = g6 * 255 / 63;
    unsigned b8 = b6 * 255 / 63;
    return 0xFF000000u | r8 << 16 | g8 << 8 | b8;
}

uint16_t pal_read(uint32_t addr)
{
    return s_palram[s_pal_bank][(addr >> 1) & 0xFFFu];
}

void pal_write(uint32_t addr, uint16_t value)
{
    uint32_t i = (addr >> 1) & 0xFFFu;
    s_palram[s_pal_bank][i] = value;
    s_pens[s_pal_bank][i] = pal_pen(value);
}

void pal_select_bank(int value)
{
    s_pal_bank = value & 1;
}

// ---------------------------------------------------------------------------
// Graphics pre-decoding

static uint8_t *s_spr;
static uint32_t s_spr_tiles_mask;
static uint8_t *s_fix_cart;
static uint32_t s_fix_cart_tiles;
static uint8_t *s_fix_bios;
static uint8_t s_zoom_rom[kZoomRomSize];
static int s_fix_use_bios = 1;

// Spreads the bits of a byte over the bytes of a 64-bit word: bit x of
// the value becomes byte x (the leftmost pixel sits in the lowest byte).
static constexpr uint64_t spread_bits(unsigned v)
{
    uint64_t r = 0;
    for (unsigned x = 0; x < 8; x++)
        r |= (uint64_t)((v >> x) & 1u) << (8 * x);
    return r;
}

struct spread_table {
    uint64_t v[256];
};

static constexpr spread_table make_spread_table(void)
{
    spread_table t{};
    for (unsigned i = 0; i < 256; i++)
        t.v[i] = spread_bits(i);
    return t;
}

static constexpr spread_table k_spread = make_spread_table();

// One half row of a sprite tile: column x of the half takes bit x of each
// of the four plane bytes, b0 and b2 the low planes, b1 and b3 the high.
static void spr_decode_half(const uint8_t *b, uint8_t *out)
{
    uint64_t px = k_spread.v[b[0]] | k_spread.v[b[2]] << 1 | k_spread.v[b[1]] << 2 |
                  k_spread.v[b[3]] << 3;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(out, &px, 8);
#else
    for (unsigned x = 0; x < 8; x++)
        out[x] = (uint8_t)(px >> (8 * x));
#endif
}

static void spr_decode_tile(const uint8_t *src, uint8_t *dst)
{
    for (unsigned r = 0; r < 16; r++) {
        spr_decode_half(src + 64 + 4 * r, dst + 16 * r);
        spr_decode_half(src + 4 * r, dst + 16 * r + 8);
    }
}

// A fix tile is four strips of eight row bytes; the strips hold columns
// 4-5, 6-7, 0-1 and 2-3, the low nibble being the left pixel.
static void fix_decode_tile(const uint8_t *src, uint8_t *dst)
{
    static const unsigned k_strip_of_col_pair[4] = {16, 24, 0, 8};
    for (unsigned i = 0; i < 8; i++) {
        for (unsigned pair = 0; pair < 4; pair++) {
            uint8_t b = src[k_strip_of_col_pair[pair] + i];
            dst[8 * i + 2 * pair] = b & 15u;
            dst[8 * i + 2 * pair + 1] = b >> 4;
        }
    }
}

static void fix_decode(const uint8_t *src, uint32_t tiles, uint8_t *dst)
{
    for (uint32_t t = 0; t < tiles; t++)
        fix_decode_tile(src + (size_t)t * kFixTileBytes, dst + (size_t)t * kFixTilePixels);
}

// Buffer of n items of a given size (never of zero bytes), null on failure.
static uint8_t *video_alloc(uint64_t n, uint64_t size)
{
    size_t bytes = (size_t)(n * size);
    return (uint8_t *)malloc(bytes > 0 ? bytes : 1);
}

int video_load(const uint8_t *spr, uint64_t spr_size, const uint8_t *fix, uint64_t fix_size,
               const uint8_t *fix_bios, const uint8_t *shrink)
{
    video_shutdown();

    // Tile numbers are masked to a power of two; every masked number must
    // land on a decoded tile, so the buffer is rounded up to mask + 1 tiles
    // and the ones beyond the image stay blank (at least one tile). Tile
    // numbers have 20 bits (fix tiles 12), so tiles past those ranges can
    // never be drawn and are not decoded.
    uint64_t n = spr ? spr_size / kSprTileBytes : 0;
    if (n > kSprMaxTiles)
        n = kSprMaxTiles;
    uint64_t slots = 1;
    while (slots < n)
        slots <<= 1;
    uint64_t fix_tiles = fix ? fix_size / kFixTileBytes : 0;
    if (fix_tiles > kFixMaxTiles)
        fix_tiles = kFixMaxTiles;

    s_spr = video_alloc(slots, kSprTilePixels);
    s_fix_cart = video_alloc(fix_tiles, kFixTilePixels);
    s_fix_bios = video_alloc(kFixBiosTiles, kFixTilePixels);
    if (!s_spr || !s_fix_cart || !s_fix_bios) {
        fprintf(stderr, "error: out of memory decoding the graphics ROMs\n");
        video_shutdown();
        return -1;
    }

    for (uint64_t t = 0; t < n; t++)
        spr_decode_tile(spr + t * kSprTileBytes, s_spr + t * kSprTilePixels);
    memset(s_spr + n * kSprTilePixels, 0, (size_t)((slots - n) * kSprTilePixels));
    s_spr_tiles_mask = (uint32_t)(slots - 1);

    fix_decode(fix, (uint32_t)fix_tiles, s_fix_cart);
    s_fix_cart_tiles = (uint32_t)fix_tiles;

    if (fix_bios)
        fix_decode(fix_bios, kFixBiosTiles, s_fix_bios);
    else
        memset(s_fix_bios, 0, (size_t)kFixBiosTiles * kFixTilePixels);

    if (shrink)
        memcpy(s_zoom_rom, shrink, sizeof s_zoom_rom);
    else
        memset(s_zoom_rom, 0, sizeof s_zoom_rom);

    uint32_t zero_word_pen = pal_pen(0x0000);
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < kPalWords; i++)
            s_pens[b][i] = zero_word_pen;
    return 0;
}

void video_set_fix_bios(int value)
{
    s_fix_use_bios = value;
}

void video_shutdown(void)
{
    free(s_spr);
    free(s_fix_cart);
    free(s_fix_bios);
    s_spr = nullptr;
    s_fix_cart = nullptr;
    s_fix_bios = nullptr;
    s_spr_tiles_mask = 0;
    s_fix_cart_tiles = 0;
}

// ---------------------------------------------------------------------------
// Line renderer

// Horizontal shrink: row hs keeps the first hs + 1 columns of this order.
static constexpr uint8_t k_zoom_x_order[16] = {8, 4, 12, 2, 14, 6, 10, 0, 9, 3, 15, 7, 13, 1, 11, 5};

struct zoom_x_row {
    uint8_t count;
    uint8_t cols[16];  // kept columns, left to right
};

static constexpr zoom_x_row zoom_x_row_of(unsigned hs)
{
    unsigned mask = 0;
    for (unsigned i = 0; i <= hs; i++)
        mask |= 1u << k_zoom_x_order[i];
    zoom_x_row row{};
    for (unsigned c = 0; c < 16; c++)
        if (mask & (1u << c))
            row.cols[row.count++] = (uint8_t)c;
    return row;
}

static constexpr zoom_x_row k_zoom_x[16] = {
    zoom_x_row_of(0),  zoom_x_row_of(1),  zoom_x_row_of(2),  zoom_x_row_of(3),
    zoom_x_row_of(4),  zoom_x_row_of(5),  zoom_x_row_of(6),  zoom_x_row_of(7),
    zoom_x_row_of(8),  zoom_x_row_of(9),  zoom_x_row_of(10), zoom_x_row_of(11),
    zoom_x_row_of(12), zoom_x_row_of(13), zoom_x_row_of(14), zoom_x_row_of(15),
};

// The line is first drawn as pen indices (16 * palette + pixel) into a
// buffer that also holds the 16 positions right of the picture, so a sprite
// row starting anywhere in 0-319 is written without clipping; the pens are
// looked up once per pixel at the end.
enum { kLineBuf = kScreenW + 16 };

// One sprite row to draw on the current line.
struct sprite_row {
    const uint8_t *src;  // the 16 decoded pixels of the tile row
    uint16_t base;       // 16 * palette
    uint16_t x;
    uint8_t hs;
    uint8_t hflip;
};

#ifdef __SSE2__
// Eight pixels (16-bit lanes, 0 = transparent) over eight pen indices.
static inline void blend8(uint16_t *out, __m128i px, __m128i base)
{
    __m128i clear = _mm_cmpeq_epi16(px, _mm_setzero_si128());
    __m128i old = _mm_loadu_si128((const __m128i *)out);
    __m128i pen = _mm_or_si128(px, base);
    _mm_storeu_si128((__m128i *)out, _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, pen)));
}

static inline __m128i reverse16(__m128i v)
{
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}

// A whole 16-pixel tile row, the common case.
static inline void draw_full_row(uint16_t *out, const uint8_t *src, unsigned base, unsigned hflip)
{
    __m128i bytes = _mm_loadu_si128((const __m128i *)src);
    __m128i left = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    __m128i right = _mm_unpackhi_epi8(bytes, _mm_setzero_si128());
    if (hflip) {
        __m128i t = reverse16(right);
        right = reverse16(left);
        left = t;
    }
    __m128i b = _mm_set1_epi16((short)base);
    blend8(out, left, b);
    blend8(out + 8, right, b);
}

static inline void draw_fix_row(uint16_t *out, const uint8_t *src, unsigned base)
{
    __m128i bytes = _mm_loadl_epi64((const __m128i *)src);
    blend8(out, _mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi16((short)base));
}
#else
static inline void draw_full_row(uint16_t *out, const uint8_t *src, unsigned base, unsigned hflip)
{
    unsigned flip = hflip ? 15u : 0u;
    for (unsigned i = 0; i < 16; i++) {
        unsigned px = src[i ^ flip];
        out[i] = px != 0 ? (uint16_t)(base | px) : out[i];
    }
}

static inline void draw_fix_row(uint16_t *out, const uint8_t *src, unsigned base)
{
    for (unsigned i = 0; i < 8; i++)
        out[i] = src[i] != 0 ? (uint16_t)(base | src[i]) : out[i];
}
#endif

// One row of one sprite: the kept columns, flipped when asked, drawn from
// x onward with positions wrapping at 512 and only 0-319 on the screen.
static void draw_sprite_row(uint16_t *line, const sprite_row &s)
{
    const zoom_x_row &z = k_zoom_x[s.hs];
    unsigned flip = s.hflip ? 15u : 0u;
    if (s.x < kScreenW) {
        uint16_t *out = line + s.x;
        if (s.hs == 15) {
            draw_full_row(out, s.src, s.base, s.hflip);
            return;
        }
        for (unsigned i = 0; i < z.count; i++) {
            unsigned px = s.src[z.cols[i] ^ flip];
            out[i] = px != 0 ? (uint16_t)(s.base | px) : out[i];
        }
        return;
    }
    // Starts left of the picture (497-511) and enters it after the wrap.
    for (unsigned i = 0; i < z.count; i++) {
        unsigned o = (s.x + i) & 0x1FFu;
        unsigned px = s.src[z.cols[i] ^ flip];
        if (px != 0 && o < kScreenW)
            line[o] = (uint16_t)(s.base | px);
    }
}

// Finds the sprite rows of raster line m, in sprite order, up to the
// per-line limit. The tile rows are prefetched here so that their loads
// overlap instead of stalling the drawing one sprite at a time.
static unsigned collect_sprites(unsigned m, sprite_row *out)
{
    unsigned ybase = 0, height = 0, f = 0, x = 0, prev_hs = 0;
    unsigned visible = 0, n = 0;
    for (unsigned j = 0; j < kSprites; j++) {
        unsigned zw = kavo_vram[0x8000 + j];
        unsigned yw = kavo_vram[0x8200 + j];
        unsigned hs = (zw >> 8) & 15u;
        if (yw & 0x40u) {
            x = (x + prev_hs + 1) & 0x1FFu;
        } else {
            ybase = 512 - (yw >> 7);
            height = yw & 0x3Fu;
            f = zw & 0xFFu;
            x = kavo_vram[0x8400 + j] >> 7;
        }
        prev_hs = hs;

        unsigned r = (m - ybase) & 0x1FFu;
        unsigned lines = (height < 32 ? height : 32) * 16;
        if (r >= lines)
            continue;
        if (++visible > kSpritesPerLine)
            break;
        if (x >= kScreenW && x <= 496)
            continue;

        // Vertical shrink: the table row of f picks tile and tile row; the
        // lower 256 lines of a sprite mirror the upper ones.
        unsigned i = r & 0xFFu;
        unsigned mirrored = 0;
        if (r >= 256) {
            i = 255 - i;
            mirrored = 1;
        }
        if (height > 32) {
            unsigned q = i % (2 * f + 2);
            if (q <= f) {
                i = q;
            } else {
                i = 2 * f + 1 - q;
                mirrored ^= 1;
            }
        }
        unsigned b = s_zoom_rom[256 * f + i];
        unsigned v = b >> 4, w = b & 15u;
        if (mirrored) {
            v = 31 - v;
            w = 15 - w;
        }

        unsigned tw = kavo_vram[64 * j + 2 * v];
        unsigned attr = kavo_vram[64 * j + 2 * v + 1];
        uint32_t tile = tw | (uint32_t)((attr >> 4) & 15u) << 16;
        if (attr & 8u)
            tile = (tile & ~7u) | (kavo_anim_counter & 7u);
        else if (attr & 4u)
            tile = (tile & ~3u) | (kavo_anim_counter & 3u);
        tile &= s_spr_tiles_mask;
        if (attr & 2u)
            w = 15 - w;

        sprite_row &s = out[n++];
        s.src = s_spr + (size_t)tile * kSprTilePixels + 16 * w;
        s.base = (uint16_t)((attr >> 8) << 4);
        s.x = (uint16_t)x;
        s.hs = (uint8_t)hs;
        s.hflip = attr & 1u;
        __builtin_prefetch(s.src);
    }
    return n;
}

// The fix cells of raster line m, 40 of them: the tile row and 16 * palette
// of each, a null row where the cell draws nothing.
struct fix_cell {
    const uint8_t *src;
    uint16_t base;
};

static void collect_fix(unsigned m, fix_cell *cells)
{
    const uint8_t *tiles = s_fix_use_bios ? s_fix_bios : s_fix_cart;
    uint32_t count = s_fix_use_bios ? (uint32_t)kFixBiosTiles : s_fix_cart_tiles;
    unsigned map_row = (m >> 3) & 31u, y = m & 7u;
    for (unsigned c = 0; c < kFixColumns; c++) {
        unsigned word = kavo_vram[0x7000 + 32 * c + map_row];
        unsigned t = word & 0xFFFu;
        cells[c].src = nullptr;
        if (t >= count)
            continue;
        cells[c].src = tiles + (size_t)t * kFixTilePixels + 8 * y;
        cells[c].base = (uint16_t)((word >> 12) << 4);
        __builtin_prefetch(cells[c].src);
    }
}

void video_render_line(int line, uint32_t *row)
{
    unsigned m = (unsigned)line + kFirstRasterLine;
    const uint32_t *pens = s_pens[s_pal_bank];
    // Without loaded graphics there is nothing to draw over the background.
    if (!s_spr || !s_fix_bios) {
        for (int i = 0; i < kScreenW; i++)
            row[i] = pens[kPalWords - 1];
        return;
    }
    uint16_t buf[kLineBuf];
    for (int i = 0; i < kLineBuf; i++)
        buf[i] = kPalWords - 1;

    // The fix tiles are looked up first so that their loads are under way
    // while the sprites are drawn; the fix layer goes on top.
    fix_cell cells[kFixColumns];
    collect_fix(m, cells);
    sprite_row sprites[kSpritesPerLine];
    unsigned n = collect_sprites(m, sprites);
    for (unsigned i = 0; i < n; i++)
        draw_sprite_row(buf, sprites[i]);
    for (unsigned c = 0; c < kFixColumns; c++)
        if (cells[c].src)
            draw_fix_row(buf + 8 * c, cells[c].src, cells[c].base);

    for (int i = 0; i < kScreenW; i++)
        row[i] = pens[buf[i]];
}
