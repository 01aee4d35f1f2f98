/* Switch shapes for the translator's reach corpus: dense and sparse,
 * nested, on a record field, on a byte read from memory, inside loops, on
 * signed and unsigned bytes and words. The result of every case is mixed
 * into one sum so that no case can be dropped. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

static u32 s_sum;

/* Rotates the sum left by 5 bits before the XOR, so the order of the results counts. Some cases
   read s_sum back, which makes their results depend on the calls before them. */
static void mix(u32 v)
{
    s_sum = ((s_sum << 5) | (s_sum >> 27)) ^ v;
}

/* With 7 as the high label the cases run from 0 to 9 without a gap. */
#define DENSE_SWITCH_NAME dense
#define DENSE_SWITCH_HIGH 7
#include "../shared/dense_switch.h"

/* The labels lie too far apart for a practical table, and 70000 does not fit in 16 bits, so c has
   to be compared at full width. */
int sparse(int c)
{
    switch (c) {
    case 3: return 1;
    case 40: return 2;
    case 500: return 3;
    case 6000: return 4;
    case 70000: return 5;
    case -8: return 6;
    default: return 0;
    }
}

/* A byte switch: the bound is a byte compare, the index then zero-extended. */
int on_byte(u8 c)
{
    switch (c) {
    case 0: return 3;
    case 1: return (int)s_sum & 7;
    case 2: return 11;
    case 3: return 13;
    case 4: return 17;
    case 5: return 19;
    case 6: return (int)(s_sum >> 3) & 31;
    case 7: return 23;
    default: return 29;
    }
}

/* The labels start at 10, so a table would be indexed by c - 10; 8 and 9 lie below it and must
   still reach the default. */
int on_word(u16 c)
{
    switch (c) {
    case 10: return 1;
    case 11: return 4;
    case 12: return 9;
    case 13: return (int)(s_sum & 3);
    case 14: return 25;
    case 15: return 36;
    case 16: return 49;
    default: return 64;
    }
}

int nested(int a, int b)
{
    switch (a) {
    case 0:
        switch (b) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        case 3: return 5;
        case 4: return 8;
        default: return 13;
        }
    case 1:
        switch (b & 3) {
        case 0: return 21;
        /* The low two bits choose the case, but the whole b is added: 9 comes here and gives 43. */
        case 1: return 34 + b;
        case 2: return 55;
        default: return 89;
        }
    case 2: return a + b;
    case 3: return a - b;
    case 4: return a * 7 + b;
    case 5:
        switch (b) {
        case 1: return 144;
        case 3: return 233;
        case 5: return 377;
        case 7: return 610;
        case 9: return 987;
        default: return b;
        }
    default: return -a;
    }
}

struct event {
    u8 kind;
    short arg;
    u16 flags;
};

/* Kinds 0 to 8 each occur, 9 reaches the default, and the flags cover 0 to 3. */
static const struct event k_events[] = {
    {0, 5, 1}, {3, -2, 0}, {1, 9, 2}, {7, 4, 3}, {2, 11, 0}, {5, 1, 1}, {6, 0, 2},
    {4, 3, 0}, {9, 8, 1}, {8, 6, 3}, {1, 1, 0}, {0, 0, 0},
};

/* A switch on a record field, inside a loop. */
int handle_events(const struct event *e, int n)
{
    int acc = 0, i;
    for (i = 0; i < n; i++) {
        switch (e[i].kind) {
        case 0: acc += e[i].arg; break;
        case 1: acc -= e[i].arg * 3; break;
        case 2: acc ^= e[i].arg << 2; break;
        case 3: acc = acc * 5 + e[i].arg; break;
        case 4: acc |= e[i].flags; break;
        case 5: acc &= ~e[i].arg; break;
        case 6: acc += e[i].flags * 100; break;
        case 7: acc -= 77; break;
        case 8: acc += i; break;
        default: acc = ~acc; break;
        }
        /* Works on the acc the kind's case has just left, and has no default: other flags change
           nothing. The first two events of k_events give 0 + 5 + 3 = 8, then 8 * 5 - 2 + 1 = 39. */
        switch (e[i].flags) {
        case 0: acc += 1; break;
        case 1: acc += 3; break;
        case 2: acc += 7; break;
        case 3: acc += 15; break;
        }
    }
    return acc;
}

/* A byte read from memory selects the case: a tiny interpreter. */
static const u8 k_script[] = {1, 4, 2, 9, 3, 0, 5, 6, 2, 7, 8, 1, 4, 10, 11, 0};

int run_script(const u8 *p, int n)
{
    int acc = 1, i;
    for (i = 0; i < n; i++) {
        switch (*p++) {
        case 0: acc += 2; break;
        case 1: acc *= 3; break;
        case 2: acc -= 5; break;
        case 3: acc ^= 0x55; break;
        /* The next byte is the operand, and the extra i++ counts it, so n stays a number of bytes.
           The script's opening 1, 4, 2, 9 takes acc from 1 to 3, 5 and -95. */
        case 4: acc += *p++; i++; break;
        case 5: acc <<= 1; break;
        case 6: acc >>= 1; break;
        case 7: acc = -acc; break;
        case 8: acc += (int)s_sum; break;
        case 9: acc -= 100; break;
        case 10: acc |= 0x100; break;
        default: acc = ~acc; break;
        }
    }
    return acc;
}

/* Signed chars, a state machine on a static byte. */
static signed char s_state;

/* The state outlives the call. From 0 an odd input goes to 2 and back to 0; an even one goes
   through -1, -2, 1, 3 and 4 before 0. */
int step_state(int input)
{
    switch (s_state) {
    case -2: s_state = 1; return 3;
    case -1: s_state = -2; return input;
    case 0: s_state = (signed char)(input & 1 ? 2 : -1); return 5;
    case 1: s_state = 3; return 7;
    case 2: s_state = 0; return 11;
    case 3: s_state = 4; return input + 1;
    case 4: s_state = 0; return 13;
    default: s_state = 0; return 0;
    }
}

/* Character classes: a switch with ranges. */
int char_class(int c)
{
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': return 1;
    case 'b': case 'c': case 'd': case 'f': case 'g': return 2;
    case '0': case '1': case '2': case '3': return 3;
    case ' ': case '\t': case '\n': return 4;
    case '+': case '-': case '*': case '/': return 5;
    default: return 0;
    }
}

void work(int round)
{
    int i;
    /* The remainder keeps the sign of i + round, so round 0 also passes -2 and -1, which take the
       default, as 10 does. */
    for (i = -2; i < 12; i++)
        mix((u32)dense((i + round) % 11));
    for (i = 0; i < 7; i++) {
        static const int k_keys[] = {3, 40, 500, 6000, 70000, -8, 9};
        mix((u32)sparse(k_keys[(i + round) % 7]));
    }
    for (i = 0; i < 10; i++) {
        mix((u32)on_byte((u8)(i + round)));
        mix((u32)on_word((u16)(i + 8 + round % 3)));
    }
    for (i = 0; i < 8; i++)
        mix((u32)nested((i + round) % 7, i * 3 % 11));
    mix((u32)handle_events(k_events, (int)(sizeof k_events / sizeof k_events[0])));
    /* The first 14 bytes end with a 4 and its operand 10, so the run stops between two operations. */
    mix((u32)run_script(k_script, 14));
    for (i = 0; i < 9; i++)
        mix((u32)step_state(i + round));
    /* The string has 16 characters, so the mask visits each once a round, starting at a different
       one; x belongs to no class and gives 0. */
    for (i = 0; i < 16; i++)
        mix((u32)char_class("aeb 0+x\tuf/3*-g\n"[(i + round) & 15]));
}

int main(void)
{
    int round;
    for (round = 0; round < 6; round++)
        work(round);
    return (int)s_sum;
}
