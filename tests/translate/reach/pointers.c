/* Function-pointer tables and callbacks for the translator's reach corpus:
 * a table of operations, a table of handlers indexed by a byte, records
 * holding callbacks (constant and in work RAM), callbacks passed down a
 * call chain, and a state machine whose state is the next function. */
typedef unsigned int u32;
typedef unsigned char u8;

static u32 s_sum;

static void mix(u32 v)
{
    s_sum = ((s_sum << 3) | (s_sum >> 29)) + v;
}

static int op_add(int a, int b) { return a + b; }
static int op_sub(int a, int b) { return a - b; }
static int op_xor(int a, int b) { return a ^ b; }
static int op_and(int a, int b) { return a & b; }
static int op_max(int a, int b) { return a > b ? a : b; }
static int op_shl(int a, int b) { return a << (b & 7); }

typedef int (*binop)(int, int);
static const binop k_ops[] = {op_add, op_sub, op_xor, op_and, op_max, op_shl};

int apply(unsigned i, int a, int b)
{
    return k_ops[i % 6](a, b);
}

/* Handlers selected by a byte of a message. */
static int h_ping(const u8 *m) { return m[1] + 1; }
static int h_echo(const u8 *m) { return m[1] * 2 + m[2]; }
static int h_sum(const u8 *m) { return m[1] + m[2] + m[3]; }
static int h_none(const u8 *m) { return -(int)m[0]; }

static int (*const k_handlers[4])(const u8 *) = {h_ping, h_echo, h_sum, h_none};

int dispatch(const u8 *m)
{
    return m[0] < 4 ? k_handlers[m[0]](m) : 0;
}

/* Records with callbacks: three shapes, and a counter whose callback is
 * set at run time. */
#define SHAPES {&k_rect, 3, 4}, {&k_tri, 6, 5}, {&k_rect, 10, 2}
#include "../shared/records.h"

/* Callbacks passed down. */
static void each(const int *v, int n, void (*fn)(int, void *), void *ctx)
{
    int i;
    for (i = 0; i < n; i++)
        fn(v[i], ctx);
}
static void add_to(int v, void *ctx) { *(int *)ctx += v; }
static void max_to(int v, void *ctx) { if (v > *(int *)ctx) *(int *)ctx = v; }

static void insertion_sort(int *v, int n, int (*cmp)(int, int))
{
    int i, j;
    for (i = 1; i < n; i++) {
        int t = v[i];
        for (j = i; j > 0 && cmp(v[j - 1], t) > 0; j--)
            v[j] = v[j - 1];
        v[j] = t;
    }
}
static int ascending(int a, int b) { return a - b; }
static int descending(int a, int b) { return b - a; }

/* A state machine: each state returns the next. */
struct state;
typedef const struct state *(*state_fn)(int *);
struct state {
    state_fn run;
};
static const struct state *st_a(int *x);
static const struct state *st_b(int *x);
static const struct state *st_c(int *x);
static const struct state k_a = {st_a}, k_b = {st_b}, k_c = {st_c};
static const struct state *st_a(int *x) { *x += 3; return *x & 1 ? &k_b : &k_c; }
static const struct state *st_b(int *x) { *x *= 3; return &k_c; }
static const struct state *st_c(int *x) { *x -= 1; return *x > 40 ? 0 : &k_a; }

void work(int round)
{
    int i, v[8], acc;
    static const u8 k_msgs[][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 7, 8, 9}, {3, 1, 1, 1}, {9, 0, 0, 0}};
    const struct state *s = &k_a;
    for (i = 0; i < 8; i++)
        mix((u32)apply((unsigned)(i + round), i * 7 - round, round + 3));
    for (i = 0; i < 5; i++)
        mix((u32)dispatch(k_msgs[(i + round) % 5]));
    for (i = 0; i < 3; i++) {
        const struct shape *sh = &k_shapes[(i + round) % 3];
        mix((u32)sh->ops->area(sh));
        mix((u32)sh->ops->perimeter(sh) + (u32)sh->ops->kind);
    }
    s_counter.step = (round & 1) ? step_down : step_up;
    mix((u32)s_counter.step(&s_counter, round));
    for (i = 0; i < 8; i++)
        v[i] = (int)((s_sum >> i) & 0xFF) - 100;
    insertion_sort(v, 8, (round & 1) ? ascending : descending);
    acc = 0;
    each(v, 8, add_to, &acc);
    each(v, 8, max_to, &acc);
    mix((u32)acc);
    acc = round;
    while (s)
        s = s->run(&acc);
    mix((u32)acc);
}

int main(void)
{
    int round;
    for (round = 0; round < 6; round++)
        work(round);
    return (int)s_sum;
}
