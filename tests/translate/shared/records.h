/* Records holding callbacks, shared by the compiled test programs: shapes
 * whose operations sit in constant records (k_shapes lists the SHAPES the
 * program defines, built from k_rect and k_tri), and a counter in work RAM
 * whose callback the program sets at run time. */
struct shape;
struct shape_ops {
    int (*area)(const struct shape *);
    short kind;
    int (*perimeter)(const struct shape *);
};
struct shape {
    const struct shape_ops *ops;
    short w, h;
};

static int rect_area(const struct shape *s) { return s->w * s->h; }
static int rect_perim(const struct shape *s) { return 2 * (s->w + s->h); }
static int tri_area(const struct shape *s) { return s->w * s->h / 2; }
static int tri_perim(const struct shape *s) { return s->w + s->h + (s->w > s->h ? s->w : s->h); }

static const struct shape_ops k_rect = {rect_area, 1, rect_perim};
static const struct shape_ops k_tri = {tri_area, 2, tri_perim};
static const struct shape k_shapes[] = {SHAPES};

struct counter {
    int (*step)(struct counter *, int);
    int value;
};
static int step_up(struct counter *c, int n) { return c->value += n; }
static int step_down(struct counter *c, int n) { return c->value -= n / 2; }
static struct counter s_counter = {step_up, 5};
