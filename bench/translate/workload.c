/* The benchmark's 68000 workload: a buffer filled from a xorshift
 * generator, a CRC-32 table built bit by bit, then several table-driven
 * CRC-32 passes over the buffer, each pass feeding back into the buffer.
 * Work RAM only through fixed addresses, so the program needs no data
 * sections, and no multiply or divide, so it needs no support library. */
typedef unsigned int u32;
typedef unsigned char u8;

#define TABLE ((volatile u32 *)0x100000)
#define BUF ((volatile u8 *)0x101000)
#define LEN 4096u
#define PASSES 8u

static void fill(u32 seed)
{
    u32 s = seed;
    for (u32 i = 0; i < LEN; i++) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        BUF[i] = (u8)s;
    }
}

static void make_table(void)
{
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        TABLE[i] = c;
    }
}

static u32 crc32(u32 n)
{
    u32 c = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; i++)
        c = TABLE[(c ^ BUF[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

u32 main(void)
{
    fill(0x12345678u);
    make_table();
    u32 r = 0;
    for (u32 p = 0; p < PASSES; p++) {
        r ^= crc32(LEN);
        BUF[p] ^= (u8)r;
    }
    return r;
}
