/* CPU-bound 68000 workloads for the interpreter benchmark. Built for the
   68000 without libgcc (so no 32-bit multiply or divide calls), and also
   natively to give each workload's expected result. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;

static u32 s_crc_table[256];
static u8 s_buffer[4096];
static u16 s_array[1024];

/* Entry i is byte i after eight shift steps of the reflected CRC. Entry 128, for example, shifts
   down to 1 in seven steps and becomes 0xEDB88320 in the eighth. */
static void crc_init(void) {
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crc_table[i] = c;
    }
}

/* CRC-32 over a 4 KB buffer, repeated. */
u32 bench_crc(void) {
    crc_init();
    u32 seed = 12345;
    for (int i = 0; i < 4096; i++) {
        seed = ((seed << 5) ^ (seed >> 3) ^ (u32)i);
        s_buffer[i] = (u8)seed;
    }
    u32 crc = 0xFFFFFFFFu;
    /* The CRC carries over between passes, as for one message of 98304 bytes. */
    for (int r = 0; r < 24; r++)
        for (int i = 0; i < 4096; i++)
            crc = s_crc_table[(crc ^ s_buffer[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

/* Shell sort of 1024 16-bit values, repeated with new data. */
u32 bench_sort(void) {
    u32 sum = 0;
    u32 seed = 777;
    for (int r = 0; r < 6; r++) {
        for (int i = 0; i < 1024; i++) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            s_array[i] = (u16)seed;
        }
        /* The last pass has gap 1, a plain insertion sort, so the array ends fully sorted whatever
           the earlier passes left. */
        for (int gap = 512; gap > 0; gap >>= 1)
            for (int i = gap; i < 1024; i++) {
                u16 v = s_array[i];
                int j = i;
                while (j >= gap && s_array[j - gap] > v) {
                    s_array[j] = s_array[j - gap];
                    j -= gap;
                }
                s_array[j] = v;
            }
        /* Samples 16 elements; the rotation makes their order count. */
        for (int i = 0; i < 1024; i += 64)
            sum = (sum << 1 | sum >> 31) ^ s_array[i];
    }
    return sum;
}

/* Fixed-point (4.12) Mandelbrot set, 16-bit multiplies. */
static int mul12(s16 a, s16 b) {
#ifdef __mc68000__
    /* muls.w multiplies the low words into a full 32-bit product. In 4.12, 1.5 is 6144, and 6144 *
       6144 >> 12 is 9216, or 2.25. */
    int r = a;
    __asm__("muls.w %1,%0" : "+d"(r) : "d"(b));
    return r >> 12;
#else
    return ((int)a * (int)b) >> 12;
#endif
}

u32 bench_mandel(void) {
    u32 total = 0;
    s16 ci = -4096;
    for (int py = 0; py < 48; py++, ci += 170) {
        s16 cr = -8192;
        for (int px = 0; px < 64; px++, cr += 192) {
            s16 zr = 0, zi = 0;
            int it = 0;
            while (it < 48) {
                int zr2 = mul12(zr, zr), zi2 = mul12(zi, zi);
                /* Leaving once the squared magnitude exceeds 4 also keeps the next zr and zi
                   within about 6 * 4096 = 24576, which fits s16. */
                if (zr2 + zi2 > 4 * 4096)
                    break;
                /* Kept aside because it needs the old zr, which the next line overwrites. */
                s16 nzi = (s16)(2 * mul12(zr, zi) + ci);
                zr = (s16)(zr2 - zi2 + cr);
                zi = nzi;
                it++;
            }
            /* Points that never escape add the full 48. */
            total += (u32)it;
        }
    }
    return total;
}
