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
#include "machine/pv_timing.h"

enum {
    kScreenW = pv_screen_width,
    kFirstRasterLine = pv_lines_above,
    kSprites = (int)kavo_sprites,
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
static_assert(VIDEO_FIX_ROM_USED == (uint64_t)kFixMaxTiles * kFixTileBytes);
static_assert(VIDEO_FIX_BIOS_USED == (uint64_t)kFixBiosTiles * kFixTileBytes);
static_assert(VIDEO_SHRINK_USED == kZoomRomSize);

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

// Decoded sprite tiles live in chunks of kChunkTiles tiles. A chunk whose
// stretch of the ROM image holds only zero bytes would decode to blank
// tiles; it is neither decoded nor stored but reads the one shared blank
// chunk, so a small ROM set inside a large image costs only its own data.
enum {
    kChunkShift = 10,
    kChunkTiles = 1 << kChunkShift,
    kSprMaxChunks = kSprMaxTiles / kChunkTiles,
};

static uint8_t *s_spr_chunk[kSprMaxChunks];  // a decoded chunk or s_spr_blank
static uint32_t s_spr_chunks;
static uint8_t s_spr_blank[(size_t)kChunkTiles * kSprTilePixels];
static uint32_t s_spr_tiles_mask;
static uint8_t *s_fix_cart;
static uint32_t s_fix_cart_tiles;
static uint8_t *s_fix_bios;
// Bit y set: row y of the fix tile has a pixel other than 0.
static uint8_t s_fix_cart_rows[kFixMaxTiles];
static uint8_t s_fix_bios_rows[kFixBiosTiles];
static uint8_t s_zoom_rom[kZoomRomSize];
static int s_fix_use_bios = 1;
static bool s_loaded;
// Set when the inputs of the renderer's sprite lists other than video RAM
// (the shrink table) have changed.
static bool s_sprite_lists_stale = true;
// Set when the fix source or the fix tiles have changed.
static bool s_fix_lists_stale = true;

static inline const uint8_t *spr_tile(uint32_t tile)
{
    return s_spr_chunk[tile >> kChunkShift] + (size_t)(tile & (kChunkTiles - 1)) * kSprTilePixels;
}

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

static bool all_zero(const uint8_t *p, size_t n)
{
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        uint64_t w[8];
        memcpy(w, p + i, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0)
            return false;
    }
    for (; i < n; i++)
        if (p[i] != 0)
            return false;
    return true;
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

static void fix_decode(const uint8_t *src, uint32_t tiles, uint8_t *dst, uint8_t *rows)
{
    for (uint32_t t = 0; t < tiles; t++) {
        uint8_t *tile = dst + (size_t)t * kFixTilePixels;
        fix_decode_tile(src + (size_t)t * kFixTileBytes, tile);
        rows[t] = 0;
        for (unsigned y = 0; y < 8; y++)
            if (!all_zero(tile + 8 * y, 8))
                rows[t] |= (uint8_t)(1u << y);
    }
}

// Buffer of n items of a given size (never of zero bytes), null on failure.
static uint8_t *video_alloc(uint64_t n, uint64_t size)
{
    size_t bytes = (size_t)(n * size);
    return (uint8_t *)malloc(bytes > 0 ? bytes : 1);
}

static int video_load_failed(void)
{
    fprintf(stderr, "error: out of memory decoding the graphics ROMs\n");
    video_shutdown();
    return -1;
}

int video_load(const uint8_t *spr, uint64_t spr_size, const uint8_t *fix, uint64_t fix_size,
               const uint8_t *fix_bios, const uint8_t *shrink)
{
    video_shutdown();

    // Tile numbers are masked to a power of two; every masked number must
    // land on a decoded tile, so the tiles are rounded up to mask + 1 and
    // the ones beyond the image stay blank (at least one tile). Tile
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

    s_fix_cart = video_alloc(fix_tiles, kFixTilePixels);
    s_fix_bios = video_alloc(kFixBiosTiles, kFixTilePixels);
    if (!s_fix_cart || !s_fix_bios)
        return video_load_failed();

    // A set smaller than a chunk takes only the tiles its mask can reach.
    uint64_t chunk_tiles = slots < (uint64_t)kChunkTiles ? slots : (uint64_t)kChunkTiles;
    s_spr_chunks = (uint32_t)(slots / chunk_tiles);
    for (uint32_t c = 0; c < s_spr_chunks; c++)
        s_spr_chunk[c] = s_spr_blank;
    for (uint32_t c = 0; c < s_spr_chunks; c++) {
        uint64_t first = c * chunk_tiles;
        uint64_t have = n > first ? n - first : 0;
        if (have > chunk_tiles)
            have = chunk_tiles;
        if (have == 0)
            continue;
        const uint8_t *src = spr + first * kSprTileBytes;
        if (all_zero(src, (size_t)(have * kSprTileBytes)))
            continue;
        uint8_t *dst = video_alloc(chunk_tiles, kSprTilePixels);
        if (!dst)
            return video_load_failed();
        s_spr_chunk[c] = dst;
        for (uint64_t t = 0; t < have; t++)
            spr_decode_tile(src + t * kSprTileBytes, dst + t * kSprTilePixels);
        memset(dst + have * kSprTilePixels, 0, (size_t)((chunk_tiles - have) * kSprTilePixels));
    }
    s_spr_tiles_mask = (uint32_t)(slots - 1);

    fix_decode(fix, (uint32_t)fix_tiles, s_fix_cart, s_fix_cart_rows);
    s_fix_cart_tiles = (uint32_t)fix_tiles;

    if (fix_bios) {
        fix_decode(fix_bios, kFixBiosTiles, s_fix_bios, s_fix_bios_rows);
    } else {
        memset(s_fix_bios, 0, (size_t)kFixBiosTiles * kFixTilePixels);
        memset(s_fix_bios_rows, 0, sizeof s_fix_bios_rows);
    }

    if (shrink)
        memcpy(s_zoom_rom, shrink, sizeof s_zoom_rom);
    else
        memset(s_zoom_rom, 0, sizeof s_zoom_rom);
    s_sprite_lists_stale = true;
    s_fix_lists_stale = true;

    uint32_t zero_word_pen = pal_pen(0x0000);
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < kPalWords; i++)
            s_pens[b][i] = zero_word_pen;
    s_loaded = true;
    return 0;
}

void video_set_fix_bios(int value)
{
    s_fix_use_bios = value;
    s_fix_lists_stale = true;
}

void video_shutdown(void)
{
    for (uint32_t c = 0; c < s_spr_chunks; c++) {
        if (s_spr_chunk[c] != s_spr_blank)
            free(s_spr_chunk[c]);
        s_spr_chunk[c] = nullptr;
    }
    free(s_fix_cart);
    free(s_fix_bios);
    s_spr_chunks = 0;
    s_fix_cart = nullptr;
    s_fix_bios = nullptr;
    s_spr_tiles_mask = 0;
    s_fix_cart_tiles = 0;
    s_loaded = false;
}

// ---------------------------------------------------------------------------
// Line renderer

static unsigned s_variant;

void video_set_render_variant(unsigned flags)
{
    s_variant = flags;
}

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
enum { kLineBuf = kScreenW + 16, kPictureLines = pv_screen_height };

// One sprite row to draw on the current line.
struct sprite_row {
    const uint8_t *src;  // the 16 decoded pixels of the tile row
    uint16_t base;       // 16 * palette
    uint16_t x;
    uint8_t hs;
    uint8_t hflip;
};

// The drawing steps come in two forms that give the same result: plain
// loops, and vector instructions where the machine has them.
static inline void draw_full_row_plain(uint16_t *out, const uint8_t *src, unsigned base, unsigned hflip)
{
    unsigned flip = hflip ? 15u : 0u;
    for (unsigned i = 0; i < 16; i++) {
        unsigned px = src[i ^ flip];
        out[i] = px != 0 ? (uint16_t)(base | px) : out[i];
    }
}

static inline void draw_fix_row_plain(uint16_t *out, const uint8_t *src, unsigned base)
{
    for (unsigned i = 0; i < 8; i++)
        out[i] = src[i] != 0 ? (uint16_t)(base | src[i]) : out[i];
}

static void pens_plain(uint32_t *row, const uint16_t *buf, const uint32_t *pens)
{
    for (int i = 0; i < kScreenW; i++)
        row[i] = pens[buf[i]];
}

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

// Pictures have long runs of one pen index (the background, flat areas):
// eight equal indices take one lookup and two stores.
static void pens_vector(uint32_t *row, const uint16_t *buf, const uint32_t *pens)
{
    for (int i = 0; i < kScreenW; i += 8) {
        __m128i v = _mm_loadu_si128((const __m128i *)(buf + i));
        __m128i first = _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, first)) == 0xFFFF) {
            __m128i pen = _mm_set1_epi32((int)pens[buf[i]]);
            _mm_storeu_si128((__m128i *)(row + i), pen);
            _mm_storeu_si128((__m128i *)(row + i + 4), pen);
        } else {
            for (int k = i; k < i + 8; k++)
                row[k] = pens[buf[k]];
        }
    }
}
#else
static inline void draw_full_row(uint16_t *out, const uint8_t *src, unsigned base, unsigned hflip)
{
    draw_full_row_plain(out, src, base, hflip);
}

static inline void draw_fix_row(uint16_t *out, const uint8_t *src, unsigned base)
{
    draw_fix_row_plain(out, src, base);
}

static void pens_vector(uint32_t *row, const uint16_t *buf, const uint32_t *pens)
{
    pens_plain(row, buf, pens);
}
#endif

// One row of one sprite: the kept columns, flipped when asked, drawn from
// x onward with positions wrapping at 512 and only 0-319 on the screen.
static void draw_sprite_row(uint16_t *line, const sprite_row &s, bool plain)
{
    if (s.x < kScreenW && s.hs == 15) {
        if (plain)
            draw_full_row_plain(line + s.x, s.src, s.base, s.hflip);
        else
            draw_full_row(line + s.x, s.src, s.base, s.hflip);
        return;
    }
    const zoom_x_row &z = k_zoom_x[s.hs];
    unsigned flip = s.hflip ? 15u : 0u;
    if (s.x < kScreenW) {
        uint16_t *out = line + s.x;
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

// Tile index v (0-31) and tile row w (0-15) that line r (0-511) of a sprite
// shows under vertical shrink f: the table row of f picks them, the lower
// 256 lines mirror the upper ones, and sprites taller than 32 tiles repeat
// their pattern every 2f + 2 lines.
struct tile_line {
    uint8_t v, w;
};

static inline tile_line sprite_tile_line(unsigned r, unsigned height, unsigned f)
{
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
    return tile_line{(uint8_t)v, (uint8_t)w};
}

// The row to draw for entry t.v of sprite j's tile map: tile number with
// auto-animation, vertical flip, palette. The tile row is prefetched so
// that the loads of a line's sprites overlap before drawing starts.
static inline void sprite_source(unsigned j, tile_line t, unsigned x, unsigned hs, sprite_row &s)
{
    unsigned tw = kavo_vram[kavo_sprite_map_words * j + 2 * t.v];
    unsigned attr = kavo_vram[kavo_sprite_map_words * j + 2 * t.v + 1];
    uint32_t tile = tw | (uint32_t)((attr >> 4) & 15u) << 16;
    if (attr & 8u)
        tile = (tile & ~7u) | (kavo_anim_counter & 7u);
    else if (attr & 4u)
        tile = (tile & ~3u) | (kavo_anim_counter & 3u);
    tile &= s_spr_tiles_mask;
    unsigned w = t.w;
    if (attr & 2u)
        w = 15 - w;
    s.src = spr_tile(tile) + 16 * w;
    s.base = (uint16_t)((attr >> 8) << 4);
    s.x = (uint16_t)x;
    s.hs = (uint8_t)hs;
    s.hflip = attr & 1u;
    __builtin_prefetch(s.src);
}

static inline bool x_hidden(unsigned x)
{
    return x >= kScreenW && x <= 496;
}

// Where sprite j sits once the chains are resolved: a sprite with the
// sticky bit continues the chain of the one before it (same ybase, height
// and vertical shrink, placed right of it by that one's width), any other
// starts a chain of its own.
struct sprite_chain {
    uint16_t ybase;  // 512 - Y of the chain, modulo 512
    uint16_t x;
    uint8_t height;
    uint8_t f;
    uint8_t hs;
};

// Walks the sprites in order; starts as the empty chain of height 0. Its
// fields are full width: the narrow ones of sprite_chain slow the scan.
struct chain_walk {
    unsigned ybase, height, f, x, hs;
};

// Moves the walk from sprite j - 1 (or the empty chain) on to sprite j; hs
// still holds the width of sprite j - 1 when a sticky sprite is placed.
static inline void chain_next(chain_walk &w, unsigned j)
{
    unsigned zw = kavo_vram[kavo_sprite_shrink + j];
    unsigned yw = kavo_vram[kavo_sprite_y + j];
    if (yw & 0x40u) {
        w.x = (w.x + w.hs + 1) & 0x1FFu;
    } else {
        w.ybase = (512 - (yw >> 7)) & 0x1FFu;
        w.height = yw & 0x3Fu;
        w.f = zw & 0xFFu;
        w.x = kavo_vram[kavo_sprite_x + j] >> 7;
    }
    w.hs = (zw >> 8) & 15u;
}

static inline unsigned sprite_lines(unsigned height)
{
    return (height < 32 ? height : 32u) * 16;
}

// The full scan: resolves the chains of all sprites for raster line m and
// finds its sprite rows, in sprite order, up to the per-line limit.
static unsigned scan_sprites(unsigned m, sprite_row *out)
{
    chain_walk w{};
    unsigned visible = 0, n = 0;
    for (unsigned j = 0; j < kSprites; j++) {
        chain_next(w, j);
        unsigned r = (m - w.ybase) & 0x1FFu;
        if (r >= sprite_lines(w.height))
            continue;
        if (++visible > kSpritesPerLine)
            break;
        if (x_hidden(w.x))
            continue;
        sprite_source(j, sprite_tile_line(r, w.height, w.f), w.x, w.hs, out[n++]);
    }
    return n;
}

// Sprite lists kept between lines. The chains depend only on the sprite
// control words, and which sprites a line shows and which of their tile
// rows only on those and the shrink table; so they are worked out once
// and kept until the video controller reports a changed control word
// (kavo_sprite_ctrl_gen) or the graphics are loaded again. Tile map,
// animation counter, palette and tiles are read when the line is drawn.
struct line_sprite {
    uint16_t j;
    uint16_t x;
    uint8_t hs;
    tile_line t;
};

static sprite_chain s_chain[kSprites];
static line_sprite s_line_sprites[kPictureLines][kSpritesPerLine];
static uint8_t s_line_count[kPictureLines];
static uint8_t s_line_visible[kPictureLines];  // visible sprites met, up to the limit
// A line's list is current when its stamp equals s_stamp; s_stamp moves on
// whenever the chains are resolved again.
static uint32_t s_line_stamp[kPictureLines];
static uint32_t s_stamp;
static uint32_t s_chain_gen;
static int s_last_build = -1;
// The picture line at which the lists were last found out of date, and
// kavo_sprite_ctrl_gen then.
static int s_last_change = -1;
static uint32_t s_change_gen;

static void resolve_chains(void)
{
    chain_walk w{};
    for (unsigned j = 0; j < kSprites; j++) {
        chain_next(w, j);
        s_chain[j] = sprite_chain{(uint16_t)w.ybase, (uint16_t)w.x, (uint8_t)w.height, (uint8_t)w.f, (uint8_t)w.hs};
    }
    s_chain_gen = kavo_sprite_ctrl_gen;
    s_sprite_lists_stale = false;
    if (++s_stamp == 0) {
        memset(s_line_stamp, 0, sizeof s_line_stamp);
        s_stamp = 1;
    }
}

// Sprite j is visible on the raster lines m_from .. m_to - 1, where its own
// line number starts at r_from.
static void add_sprite_run(unsigned j, const sprite_chain &c, unsigned m_from, unsigned m_to, unsigned r_from)
{
    bool hidden = x_hidden(c.x);
    for (unsigned m = m_from, r = r_from; m < m_to; m++, r++) {
        unsigned k = m - kFirstRasterLine;
        if (s_line_visible[k] >= kSpritesPerLine)
            continue;
        s_line_visible[k]++;
        if (hidden)
            continue;
        s_line_sprites[k][s_line_count[k]++] =
            line_sprite{(uint16_t)j, c.x, c.hs, sprite_tile_line(r, c.height, c.f)};
    }
}

// Lists of picture lines a .. b - 1, built sprite by sprite: each sprite
// covers one stretch of raster lines (two where it wraps at 512).
static void build_lines(unsigned a, unsigned b)
{
    for (unsigned k = a; k < b; k++) {
        s_line_count[k] = 0;
        s_line_visible[k] = 0;
        s_line_stamp[k] = s_stamp;
    }
    unsigned lo = a + kFirstRasterLine, hi = b + kFirstRasterLine;
    for (unsigned j = 0; j < kSprites; j++) {
        const sprite_chain &c = s_chain[j];
        if (c.height == 0)
            continue;
        unsigned lines = sprite_lines(c.height);
        unsigned r_lo = (lo - c.ybase) & 0x1FFu;
        if (r_lo < lines) {
            unsigned end = lo + (lines - r_lo);
            add_sprite_run(j, c, lo, end < hi ? end : hi, r_lo);
        }
        unsigned wrap = lo + (512 - r_lo);  // where the sprite's line number is 0 again
        if (r_lo != 0 && wrap < hi) {
            unsigned end = wrap + lines;
            add_sprite_run(j, c, wrap, end < hi ? end : hi, 0);
        }
    }
}

static unsigned listed_sprites(unsigned k, sprite_row *out)
{
    if (s_sprite_lists_stale || s_chain_gen != kavo_sprite_ctrl_gen) {
        // Control words that change from line to line would have the lists
        // rebuilt for every line, at more than a scan costs; a line whose
        // control words changed since the line before, which had found them
        // changed too, is scanned instead.
        bool again = s_last_change >= 0 && k == (unsigned)s_last_change + 1 &&
                     s_change_gen != kavo_sprite_ctrl_gen;
        s_last_change = (int)k;
        s_change_gen = kavo_sprite_ctrl_gen;
        if (again)
            return scan_sprites(k + kFirstRasterLine, out);
        resolve_chains();
    }
    if (s_line_stamp[k] != s_stamp) {
        // Lines are drawn top to bottom. Going on from the line of the last
        // build, the lists are built for twice the lines that the last ones
        // lasted, so that control words changing every few lines cost
        // about what they save; from the top, for the whole picture. The
        // stretch ends at the next line whose list is still current.
        unsigned end = kPictureLines;
        if (s_last_build >= 0 && k > (unsigned)s_last_build) {
            unsigned span = 2 * (k - (unsigned)s_last_build);
            if (k + span < end)
                end = k + span;
        }
        unsigned b = k + 1;
        while (b < end && s_line_stamp[b] != s_stamp)
            b++;
        build_lines(k, b);
        s_last_build = (int)k;
    }
    unsigned n = s_line_count[k];
    for (unsigned i = 0; i < n; i++) {
        const line_sprite &e = s_line_sprites[k][i];
        sprite_source(e.j, e.t, e.x, e.hs, out[i]);
    }
    return n;
}

// The fix cells of a map row that draw something: the offset of the tile
// in the fix tiles, 16 * palette, the column, and which of the tile's rows
// have pixels. Most of the layer is usually blank, and the map changes
// seldom, so each map row's list is kept until the video controller reports
// a changed map word (kavo_fix_map_gen), the source switches or the
// graphics are loaded again.
struct fix_cell {
    uint32_t offset;
    uint16_t base;
    uint8_t column;
    uint8_t rows;
};

enum { kFixMapRows = 32 };

static fix_cell s_fix_cells[kFixMapRows][kFixColumns];
static uint8_t s_fix_count[kFixMapRows];
static uint32_t s_fix_row_stamp[kFixMapRows];
static uint32_t s_fix_stamp;
static uint32_t s_fix_gen;

// Blank cells are dropped without a branch: every cell is written, and
// only the ones that draw advance the count.
static unsigned collect_fix(unsigned map_row, fix_cell *cells)
{
    const uint8_t *rows = s_fix_use_bios ? s_fix_bios_rows : s_fix_cart_rows;
    uint32_t count = s_fix_use_bios ? (uint32_t)kFixBiosTiles : s_fix_cart_tiles;
    unsigned n = 0;
    for (unsigned c = 0; c < kFixColumns; c++) {
        unsigned word = kavo_vram[kavo_fix_map + 32 * c + map_row];
        unsigned t = word & 0xFFFu;  // below kFixMaxTiles: rows[t] exists
        unsigned used = t < count ? rows[t] : 0u;
        fix_cell &cell = cells[n];
        cell.offset = t * kFixTilePixels;
        cell.base = (uint16_t)((word >> 12) << 4);
        cell.column = (uint8_t)c;
        cell.rows = (uint8_t)used;
        n += used != 0;
    }
    return n;
}

static void new_fix_stamp(void)
{
    if (++s_fix_stamp == 0) {
        memset(s_fix_row_stamp, 0, sizeof s_fix_row_stamp);
        s_fix_stamp = 1;
    }
}

static void draw_fix(uint16_t *buf, unsigned m, bool plain, bool keep)
{
    unsigned map_row = (m >> 3) & 31u, y = m & 7u;
    fix_cell scanned[kFixColumns];
    const fix_cell *cells = scanned;
    unsigned n;
    if (keep) {
        if (s_fix_lists_stale || s_fix_gen != kavo_fix_map_gen) {
            s_fix_gen = kavo_fix_map_gen;
            s_fix_lists_stale = false;
            new_fix_stamp();
        }
        if (s_fix_row_stamp[map_row] != s_fix_stamp) {
            s_fix_count[map_row] = (uint8_t)collect_fix(map_row, s_fix_cells[map_row]);
            s_fix_row_stamp[map_row] = s_fix_stamp;
        }
        cells = s_fix_cells[map_row];
        n = s_fix_count[map_row];
    } else {
        n = collect_fix(map_row, scanned);
    }
    const uint8_t *tiles = s_fix_use_bios ? s_fix_bios : s_fix_cart;
    for (unsigned i = 0; i < n; i++) {
        const fix_cell &c = cells[i];
        if (!(c.rows >> y & 1u))
            continue;
        const uint8_t *src = tiles + c.offset + 8 * y;
        if (plain)
            draw_fix_row_plain(buf + 8 * c.column, src, c.base);
        else
            draw_fix_row(buf + 8 * c.column, src, c.base);
    }
}

void video_render_line(int line, uint32_t *row)
{
    unsigned m = (unsigned)line + kFirstRasterLine;
    const uint32_t *pens = s_pens[s_pal_bank];
    // Without loaded graphics there is nothing to draw over the background.
    if (!s_loaded) {
        for (int i = 0; i < kScreenW; i++)
            row[i] = pens[kPalWords - 1];
        return;
    }
    bool plain = (s_variant & VIDEO_PLAIN_LOOPS) != 0;
    uint16_t buf[kLineBuf];
    for (int i = 0; i < kLineBuf; i++)
        buf[i] = kPalWords - 1;

    // Sprites first, then the fix layer on top.
    bool keep = !(s_variant & VIDEO_FULL_SCAN) && (unsigned)line < kPictureLines;
    sprite_row sprites[kSpritesPerLine];
    unsigned n = keep ? listed_sprites((unsigned)line, sprites) : scan_sprites(m, sprites);
    for (unsigned i = 0; i < n; i++)
        draw_sprite_row(buf, sprites[i], plain);
    draw_fix(buf, m, plain, keep);

    if (plain)
        pens_plain(row, buf, pens);
    else
        pens_vector(row, buf, pens);
}
