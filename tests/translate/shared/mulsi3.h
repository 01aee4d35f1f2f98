/* The 32-bit multiply the 68000 lacks, which the compiler calls: shift and
 * add, one bit of the multiplier a turn. Included by the compiled test
 * programs, which declare it first. */
u32 __mulsi3(u32 a, u32 b)
{
    u32 r = 0;
    while (b) {
        if (b & 1)
            r += a;
        a <<= 1;
        b >>= 1;
    }
    return r;
}
