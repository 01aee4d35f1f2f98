// The ROM digest's speed: the program takes it over the whole program ROM
// (8 MB for the largest sets) and the 128 KB system ROM at every start-up,
// so it must stay within a few milliseconds.
//
// Usage: digest_bench [MEGABYTES] [ROUNDS]   (default 8 MB, 50 rounds)
#include "core/romload.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <time.h>
#include <vector>

static uint64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

int main(int argc, char **argv)
{
    uint64_t mb = argc > 1 ? strtoull(argv[1], nullptr, 10) : 8;
    int rounds = argc > 2 ? atoi(argv[2]) : 50;
    if (mb == 0 || rounds <= 0)
        return 2;
    std::vector<uint8_t> rom(mb << 20);
    uint32_t x = 0x12345678;
    for (uint8_t &b : rom) {
        x = x * 1664525u + 1013904223u;
        b = (uint8_t)(x >> 24);
    }
    uint64_t best = UINT64_MAX, sum = 0;
    for (int i = 0; i < rounds; i++) {
        uint64_t t0 = now_ns();
        sum += pv_rom_digest(rom.data(), rom.size());
        uint64_t t = now_ns() - t0;
        best = t < best ? t : best;
    }
    printf("digest of %llu MB: best %.3f ms (%.2f GB/s)  [%016llX]\n", (unsigned long long)mb,
           best / 1e6, (double)rom.size() / (double)best, (unsigned long long)sum);
    return 0;
}
