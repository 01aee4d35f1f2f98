/* The 32-bit multiply, divide and modulo the 68000 lacks, which the
 * compiler calls for the corpus programs. */
typedef unsigned int u32;

u32 __mulsi3(u32 a, u32 b);
u32 __udivsi3(u32 a, u32 b);
u32 __umodsi3(u32 a, u32 b);
int __divsi3(int a, int b);
int __modsi3(int a, int b);

#include "../shared/mulsi3.h"

/* Long division from the top bit down: r takes in the next bit of a, and where b fits, it is
   subtracted and that quotient bit set. With b 0 it fits every time, so the quotient is all ones
   and the remainder is a. */
static u32 udivmod(u32 a, u32 b, u32 *rem)
{
    u32 q = 0, r = 0;
    int bit;
    for (bit = 31; bit >= 0; bit--) {
        r = (r << 1) | ((a >> bit) & 1);
        if (r >= b) {
            r -= b;
            q |= 1u << bit;
        }
    }
    *rem = r;
    return q;
}

u32 __udivsi3(u32 a, u32 b)
{
    u32 r;
    return udivmod(a, b, &r);
}

u32 __umodsi3(u32 a, u32 b)
{
    u32 r;
    udivmod(a, b, &r);
    return r;
}

int __divsi3(int a, int b)
{
    u32 r, q = udivmod(a < 0 ? -(u32)a : (u32)a, b < 0 ? -(u32)b : (u32)b, &r);
    return (a < 0) != (b < 0) ? -(int)q : (int)q;
}

/* The remainder takes the dividend's sign: -7 by 3 leaves -1, with a quotient of -2. */
int __modsi3(int a, int b)
{
    u32 r;
    udivmod(a < 0 ? -(u32)a : (u32)a, b < 0 ? -(u32)b : (u32)b, &r);
    return a < 0 ? -(int)r : (int)r;
}
