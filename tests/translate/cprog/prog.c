/* A compiled test program for the translator: switch tables, tables of
 * function pointers, callbacks in records, and recursion. It runs a fixed
 * amount of work, then shows a checksum of every result as the backdrop
 * colour and idles, kicking the watchdog. */
typedef unsigned int u32;
typedef unsigned short u16;

/* volatile keeps every store: without it the compiler could drop the repeated writes of the same
   value. */
#define WATCHDOG (*(volatile unsigned char *)0x300001)
#define BACKDROP (*(volatile u16 *)0x401FFE)

/* The 68000 has no 32-bit multiply or divide: the compiler calls these. */
u32 __mulsi3(u32 a, u32 b);
u32 __umodsi3(u32 a, u32 b);
int __modsi3(int a, int b);

#include "../shared/mulsi3.h"

/* Long division in binary: each step shifts in the next bit of a, highest first, and subtracts b
   when it fits. For 7 % 3, r goes 1, then 3 - 3 = 0, then 1. With b = 0 nothing is ever removed
   and the result is a. */
u32 __umodsi3(u32 a, u32 b)
{
    u32 r = 0;
    int bit;
    for (bit = 31; bit >= 0; bit--) {
        r = (r << 1) | ((a >> bit) & 1);
        if (r >= b)
            r -= b;
    }
    return r;
}

/* The result takes the sign of a, as C requires, so -7 % 3 gives -1. Negating after the cast to
   u32 keeps the most negative int well defined. */
int __modsi3(int a, int b)
{
    u32 r = __umodsi3(a < 0 ? -(u32)a : (u32)a, b < 0 ? -(u32)b : (u32)b);
    return a < 0 ? -(int)r : (int)r;
}

static u32 s_sum;

static void mix(u32 v)
{
    /* The result depends on the order of the calls as well as on the values. The multiplier is
       odd, so two different sums stay different after mixing in the same v. */
    s_sum = (s_sum ^ v) * 2654435761u + 0x9E3779B9u;
}

/* ---- switch tables */

#define DENSE_SWITCH_NAME classify
/* These two macros are parameters of the header below, so they must be defined before it is
   included. */
#define DENSE_SWITCH_HIGH 8
#include "../shared/dense_switch.h"

/* A small stack machine: one big switch inside a loop. */
enum { OP_PUSH, OP_ADD, OP_SUB, OP_MUL, OP_DUP, OP_SWAP, OP_JNZ, OP_DEC, OP_DROP, OP_XOR,
       OP_SHL, OP_HALT };

/* Computes acc over 12 passes, with the seed left untouched beneath. The first pass takes acc from
   1 to 1 * 3 + 5 = 8, then 8 ^ 16 = 24. The jump operand 4 is the offset of the first OP_SWAP, so
   adding bytes before it means changing that number. */
static const unsigned char k_code[] = {
    OP_PUSH, 1, OP_PUSH, 12,                               /* acc count */
    OP_SWAP, OP_PUSH, 3, OP_MUL, OP_PUSH, 5, OP_ADD,       /* acc = acc * 3 + 5 */
    OP_DUP, OP_PUSH, 1, OP_SHL, OP_XOR,                    /* acc ^= acc << 1 */
    OP_SWAP, OP_DEC, OP_DUP, OP_JNZ, 4,                    /* loop */
    OP_DROP, OP_HALT,
};

/* The stack has no bounds checks, so the bytecode must stay within 16 entries; k_code reaches 5,
   seed included. An unknown opcode returns -1. */
int run_vm(const unsigned char *pc0, int seed)
{
    int stack[16];
    int sp = 0;
    const unsigned char *pc = pc0;
    stack[sp++] = seed;
    for (;;) {
        int a, b;
        switch (*pc++) {
        case OP_PUSH: stack[sp++] = *pc++; break;
        case OP_ADD: b = stack[--sp]; a = stack[--sp]; stack[sp++] = a + b; break;
        /* The right operand was pushed last, so it is popped first; the order matters here and in
           OP_SHL. */
        case OP_SUB: b = stack[--sp]; a = stack[--sp]; stack[sp++] = a - b; break;
        case OP_MUL: b = stack[--sp]; a = stack[--sp]; stack[sp++] = a * b; break;
        case OP_DUP: a = stack[sp - 1]; stack[sp++] = a; break;
        case OP_SWAP: a = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = a; break;
        /* The operand is an absolute offset from pc0. When the jump is not taken, it still has to
           be stepped over. */
        case OP_JNZ: a = stack[--sp]; if (a) pc = pc0 + *pc; else pc++; break;
        case OP_DEC: stack[sp - 1]--; break;
        case OP_DROP: sp--; break;
        case OP_XOR: b = stack[--sp]; a = stack[--sp]; stack[sp++] = a ^ b; break;
        case OP_SHL: b = stack[--sp]; a = stack[--sp]; stack[sp++] = a << b; break;
        /* Adds the bottom slot, which is the seed unless the code changed it. */
        case OP_HALT: return stack[sp - 1] + stack[0];
        default: return -1;
        }
    }
}

/* ---- tables of function pointers */

static int op_add(int a, int b) { return a + b; }
static int op_sub(int a, int b) { return a - b; }
static int op_mul(int a, int b) { return a * b; }
static int op_and(int a, int b) { return a & b; }
static int op_max(int a, int b) { return a > b ? a : b; }

typedef int (*binop)(int, int);
static const binop k_ops[] = {op_add, op_sub, op_mul, op_and, op_max};

int apply(unsigned i, int a, int b)
{
    /* The 5 is the length of k_ops and must change with it; i is unsigned, so the index cannot be
       negative. */
    return k_ops[i % 5](a, b);
}

/* ---- callbacks in records */

/* Four shapes, and a counter whose callback changes at run time. */
#define SHAPES {&k_rect, 3, 4}, {&k_tri, 6, 5}, {&k_rect, 10, 2}, {&k_tri, 7, 9}
#include "../shared/records.h"

/* ---- recursion */

int fib(int n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

/* Quicksort with the pivot held by value, so swaps cannot change it. When the loop ends, j < i,
   with nothing above p in lo..j and nothing below p in i..hi. {3, 1, 2} has pivot 1 and becomes
   {1, 3, 2} with i = 1, j = 0. */
static void sort(int *v, int lo, int hi, int (*cmp)(int, int))
{
    if (lo >= hi)
        return;
    int p = v[(lo + hi) / 2], i = lo, j = hi;
    while (i <= j) {
        while (cmp(v[i], p) < 0) i++;
        while (cmp(v[j], p) > 0) j--;
        if (i <= j) {
            int t = v[i];
            v[i++] = v[j];
            v[j--] = t;
        }
    }
    sort(v, lo, j, cmp);
    sort(v, i, hi, cmp);
}
/* The subtraction cannot overflow for the values work() sorts, which lie between -300 and 723. */
static int ascending(int a, int b) { return a - b; }
static int descending(int a, int b) { return b - a; }

/* An expression tree, evaluated recursively through a switch on the kind. */
struct node {
    char kind;   /* 'n' number, '+', '-', '*', '?' (a ? b : c), 'f' fib */
    int value;
    const struct node *a, *b, *c;
};
static const struct node k_n3 = {'n', 3, 0, 0, 0};
static const struct node k_n7 = {'n', 7, 0, 0, 0};
static const struct node k_n0 = {'n', 0, 0, 0, 0};
static const struct node k_add = {'+', 0, &k_n3, &k_n7, 0};
static const struct node k_fib = {'f', 0, &k_add, 0, 0};
static const struct node k_mul = {'*', 0, &k_fib, &k_n7, 0};
static const struct node k_sel = {'?', 0, &k_n0, &k_add, &k_mul};
/* The condition is 0, so k_sel takes k_mul: fib(3 + 7) * 7 = 385, and the root gives 382 in every
   round. */
static const struct node k_root = {'-', 0, &k_sel, &k_n3, 0};

int eval(const struct node *e)
{
    switch (e->kind) {
    case 'n': return e->value;
    case '+': return eval(e->a) + eval(e->b);
    case '-': return eval(e->a) - eval(e->b);
    case '*': return eval(e->a) * eval(e->b);
    case '?': return eval(e->a) ? eval(e->b) : eval(e->c);
    /* The mask limits the exponential recursion to fib(15). */
    case 'f': return fib(eval(e->a) & 15);
    default: return 0;
    }
}

static void work(int round)
{
    int i;
    /* Round 0 passes -1 to 11, as % keeps the sign; later rounds cover 0 to 12. */
    for (i = -1; i < 12; i++)
        mix((u32)classify((i + round) % 13));
    mix((u32)run_vm(k_code, round));
    for (i = 0; i < 10; i++)
        mix((u32)apply((unsigned)(i + round), i * 7 - round, round + 3));
    for (i = 0; i < 4; i++) {
        const struct shape *s = &k_shapes[(i + round) & 3];
        mix((u32)s->ops->area(s));
        mix((u32)s->ops->perimeter(s) + (u32)s->ops->kind);
    }
    s_counter.step = (round & 1) ? step_down : step_up;
    mix((u32)s_counter.step(&s_counter, round));
    mix((u32)fib(10 + (round & 3)));
    int v[12];
    /* Twelve overlapping 10-bit windows of one s_sum, which stays unchanged until the sort is
       done. */
    for (i = 0; i < 12; i++)
        v[i] = (int)((s_sum >> (i & 15)) & 0x3FF) - 300;
    sort(v, 0, 11, (round & 1) ? ascending : descending);
    for (i = 0; i < 12; i++)
        mix((u32)v[i]);
    mix((u32)eval(&k_root));
}

int main(void)
{
    int round;
    for (round = 0; round < 40; round++) {
        work(round);
        WATCHDOG = 0;
    }
    BACKDROP = (u16)(s_sum ^ (s_sum >> 16));
    for (;;)
        WATCHDOG = 0;
}
