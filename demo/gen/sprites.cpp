// Procedural sprite art: two fighters' poses, the title logo, a moon,
// torches with animated flames, twinkling stars and ground stones.
#include "demogen.h"

#include <cmath>
#include <cstdio>

namespace {

struct point {
    double x, y;
};

void disc(pixmap &pm, double cx, double cy, double r, int v)
{
    for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; y++)
        for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; x++)
            if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) pm.set(x, y, v);
}

void limb(pixmap &pm, point a, point b, double r, int v)
{
    int steps = int(std::hypot(b.x - a.x, b.y - a.y) * 2) + 1;
    for (int i = 0; i <= steps; i++) {
        double t = double(i) / steps;
        disc(pm, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, r, v);
    }
}

// Pen 1 around every drawn shape.
void outline(pixmap &pm)
{
    pixmap src = pm;
    for (int y = 0; y < pm.h; y++)
        for (int x = 0; x < pm.w; x++)
            if (!src.get(x, y) && (src.get(x - 1, y) || src.get(x + 1, y) || src.get(x, y - 1) || src.get(x, y + 1)))
                pm.set(x, y, 1);
}

// One fighter pose on a 32 x 64 canvas, facing right. Pens: 1 outline,
// 2 skin, 3 jacket, 4 belt, 5 trousers, 6 hair, 7 gloves and boots.
struct pose_def {
    const char *name;
    double lift;                  // whole body raised by this many pixels
    point back_elbow, back_fist;  // arm behind the body
    point front_elbow, front_fist;
    point back_knee, back_foot;
    point front_knee, front_foot;
};

const pose_def k_poses[] = {
    {"IDLE0", 0, {12, 27}, {18, 22}, {21, 26}, {25, 20}, {11, 48}, {9, 61}, {21, 48}, {23, 61}},
    {"IDLE1", 0, {12, 28}, {18, 23}, {21, 27}, {25, 21}, {11, 49}, {9, 61}, {21, 49}, {23, 61}},
    {"WALK0", 0, {13, 27}, {19, 22}, {21, 26}, {25, 20}, {14, 48}, {17, 61}, {19, 48}, {15, 61}},
    {"WALK1", 0, {12, 27}, {18, 22}, {21, 26}, {25, 20}, {8, 47}, {4, 60}, {24, 47}, {27, 60}},
    {"PUNCH", 0, {11, 26}, {16, 22}, {24, 19}, {30, 18}, {10, 48}, {7, 61}, {21, 48}, {24, 61}},
    {"KICK", 0, {11, 25}, {15, 20}, {20, 24}, {23, 18}, {13, 48}, {12, 61}, {24, 37}, {30, 33}},
    {"JUMP", 8, {11, 25}, {15, 18}, {21, 24}, {24, 17}, {9, 44}, {12, 51}, {23, 43}, {22, 52}},
    {"HIT", 0, {9, 24}, {6, 18}, {13, 24}, {10, 17}, {12, 48}, {9, 61}, {19, 48}, {22, 61}},
};
const int k_npose = int(sizeof k_poses / sizeof k_poses[0]);

pixmap draw_fighter(const pose_def &p)
{
    pixmap pm(32, 64);
    double l = p.lift;
    bool hit = p.name[0] == 'H';
    double lean = hit ? -3 : 0;
    point shoulder = {15 + lean, 19 - l}, hip = {16, 36 - l};
    point bk = {p.back_knee.x, p.back_knee.y - l}, bf = {p.back_foot.x, p.back_foot.y - l};
    point fk = {p.front_knee.x, p.front_knee.y - l}, ff = {p.front_foot.x, p.front_foot.y - l};
    point be = {p.back_elbow.x, p.back_elbow.y - l}, bh = {p.back_fist.x, p.back_fist.y - l};
    point fe = {p.front_elbow.x, p.front_elbow.y - l}, fh = {p.front_fist.x, p.front_fist.y - l};
    limb(pm, hip, bk, 2.6, 5);
    limb(pm, bk, bf, 2.3, 5);
    disc(pm, bf.x + 1, bf.y, 2.2, 7);
    limb(pm, shoulder, be, 2.0, 3);
    limb(pm, be, bh, 1.8, 2);
    disc(pm, bh.x, bh.y, 2.4, 7);
    limb(pm, shoulder, {hip.x, hip.y - 2}, 5.0, 3);
    limb(pm, {hip.x - 4, hip.y - 1}, {hip.x + 4, hip.y - 1}, 1.2, 4);
    limb(pm, hip, fk, 2.6, 5);
    limb(pm, fk, ff, 2.3, 5);
    disc(pm, ff.x + 1, ff.y, 2.2, 7);
    disc(pm, 16 + lean, 9 - l, 5.5, 2);
    for (int x = 10; x < 23; x++) pm.set(x + int(lean), int(4 - l), 6), pm.set(x + int(lean), int(5 - l), 6);
    pm.set(19 + int(lean), int(8 - l), 1);
    limb(pm, shoulder, fe, 2.0, 3);
    limb(pm, fe, fh, 1.8, 2);
    disc(pm, fh.x, fh.y, 2.6, 7);
    outline(pm);
    return pm;
}

// A letter of the logo, 32 x 32: the font glyph scaled by four, pens 2-8
// from top to bottom as a vertical gradient, outlined.
pixmap draw_letter(char ch)
{
    pixmap pm(32, 32);
    const uint8_t *g = gen_glyph(ch);
    for (int y = 0; y < 28; y++)
        for (int x = 0; x < 20; x++)
            if (g && g[y / 4] >> (4 - x / 4) & 1) pm.set(x + 6, y + 2, 2 + y / 4);
    outline(pm);
    return pm;
}

pixmap draw_moon()
{
    pixmap pm(64, 64);
    disc(pm, 32, 32, 30, 2);
    disc(pm, 28, 28, 24, 3);
    disc(pm, 24, 24, 14, 4);
    disc(pm, 40, 40, 6, 5);
    disc(pm, 20, 42, 4, 5);
    disc(pm, 42, 20, 3, 5);
    outline(pm);
    return pm;
}

uint32_t s_seed = 12345;
int rnd(int n)
{
    s_seed = s_seed * 1103515245u + 12345u;
    return int((s_seed >> 16) % unsigned(n));
}

// Flame frame i of 8 (16 x 16): a flickering tongue, pens 2 (red) to 5 (white).
pixmap draw_flame(int i)
{
    pixmap pm(16, 16);
    double sway = std::sin(i * 0.785) * 1.5;
    for (int layer = 0; layer < 4; layer++) {
        double r = 6.0 - layer * 1.4 + (i & 1) * 0.4;
        for (int y = 0; y < 16; y++) {
            double t = (15 - y) / 15.0;
            double w = r * std::sin(3.14159 * (0.15 + 0.85 * t * t + 0.1)) * (1 - t * 0.7);
            double cx = 8 + sway * t;
            for (int x = 0; x < 16; x++)
                if (std::fabs(x + 0.5 - cx) < w && y > 2 + layer + (i % 3) - (layer ? 0 : 1)) pm.set(x, y, 2 + layer);
        }
    }
    // Sparks: the row is drawn before the column, one after the other, so
    // every compiler makes the same picture.
    for (int k = 0; k < 3; k++) {
        int y = rnd(4);
        int x = 4 + rnd(8);
        pm.set(x, y, 3);
    }
    outline(pm);
    return pm;
}

pixmap draw_post()
{
    pixmap pm(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 5; x < 11; x++) pm.set(x, y, y < 3 ? 7 : (x < 7 ? 6 : 8));
    outline(pm);
    return pm;
}

// Star frame i of 4: a cross whose arms grow and shrink.
pixmap draw_star(int i)
{
    static const int k_len[4] = {1, 3, 5, 3};
    pixmap pm(16, 16);
    for (int d = -k_len[i]; d <= k_len[i]; d++) {
        pm.set(8 + d, 8, d == 0 ? 3 : 2);
        pm.set(8, 8 + d, d == 0 ? 3 : 2);
    }
    return pm;
}

pixmap draw_ground()
{
    pixmap pm(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            bool mortar = y == 0 || y == 8 || (y < 8 ? x == 4 : x == 12);
            pm.set(x, y, mortar ? 1 : (y < 2 || (y > 8 && y < 10) ? 3 : 2 + ((x * 7 + y * 3) % 11 == 0)));
        }
    return pm;
}

struct image_builder {
    bytes image;
    std::string header;
    int next = 1;  // tile 0 stays empty

    void at(int tile, const char *name)
    {
        next = tile;
        char buf[96];
        std::snprintf(buf, sizeof buf, "#define %s %d\n", name, tile);
        header += buf;
    }
    void align(int n) { next = (next + n - 1) / n * n; }
    // Adds the tiles of a picture column by column, top to bottom.
    void add(const pixmap &pm)
    {
        for (int cx = 0; cx < pm.w; cx += 16)
            for (int cy = 0; cy < pm.h; cy += 16) {
                size_t off = size_t(next++) * 128;
                if (image.size() < off + 128) image.resize(off + 128, 0);
                gen_sprite_tile(pm, cx, cy, &image[off]);
            }
    }
};

} // namespace

// Tiles land in the first 4096 tiles, one kind of art per C-ROM pair
// (1024 tiles each), so every pair of the set is shown on screen.
bytes gen_sprite_image(std::string &header)
{
    image_builder b;
    b.header = "/* Generated by demogen: sprite tile numbers. */\n";
    b.at(1, "TILE_FIGHTER");
    for (const pose_def &p : k_poses) b.add(draw_fighter(p));
    char buf[64];
    for (int i = 0; i < k_npose; i++) {
        std::snprintf(buf, sizeof buf, "#define POSE_%s %d\n", k_poses[i].name, i);
        b.header += buf;
    }
    b.at(1024, "TILE_LOGO");
    for (char c : std::string("DUEL")) b.add(draw_letter(c));
    b.at(2048, "TILE_MOON");
    b.add(draw_moon());
    b.at(3072, "TILE_FLAME");
    for (int i = 0; i < 8; i++) b.add(draw_flame(i));
    b.at(3080, "TILE_STAR");
    for (int i = 0; i < 4; i++) b.add(draw_star(i));
    b.at(3084, "TILE_POST");
    b.add(draw_post());
    b.at(3085, "TILE_GROUND");
    b.add(draw_ground());
    b.image.resize(size_t(4096) * 128, 0);
    header = b.header;
    return b.image;
}
