// The program with a hand-written routine table for the test program in
// vblank.S: its idle loop and its vertical-blank handler run as translated
// routines would, the reset code stays in the interpreter. With
// EXEC_TEST_FAULT set in the environment the idle loop computes a wrong Z
// flag, which verification has to catch.
#include <cstdlib>
#include "core/game.h"
#include "core/palvane.h"
#include "machine/pv_runtime.h"

static int s_fault;

static void count(int cycles)
{
    pv_cycles += cycles;
    pv_icount += 1;
}

static void flags_move16(uint16_t v)
{
    pv_cpu.n = (uint8_t)(v >> 15);
    pv_cpu.z = v == 0;
    pv_cpu.v = 0;
    pv_cpu.c = 0;
}

// loop: move.b d0,$300001 / bra.s loop
void r_C00412(void)
{
    if (pv_cpu.pc != 0xC00412)
        pv_bad_dispatch(pv_cpu.pc);
    for (;;) {
        count(16);
        uint8_t b = (uint8_t)pv_cpu.d[0];
        pv_w8(0x300001, b);
        pv_cpu.n = (uint8_t)(b >> 7);
        pv_cpu.z = (uint8_t)((b == 0) ^ s_fault);
        pv_cpu.v = 0;
        pv_cpu.c = 0;
        count(10);
        if (pv_cycles >= pv_next_event) {
            pv_cpu.pc = 0xC00412;
            return;
        }
    }
}

// The vertical-blank handler, from addq.w #1,$100000 to its RTE.
void r_C0041A(void)
{
    if (pv_cpu.pc != 0xC0041A)
        pv_bad_dispatch(pv_cpu.pc);
    count(20);
    uint16_t m = pv_r16(0x100000);
    uint16_t r = (uint16_t)(m + 1);
    pv_w16(0x100000, r);
    pv_cpu.x = pv_cpu.c = m == 0xFFFF;
    pv_cpu.v = m == 0x7FFF;
    pv_cpu.n = (uint8_t)(r >> 15);
    pv_cpu.z = r == 0;

    count(8);
    pv_cpu.d[0] = (pv_cpu.d[0] & 0xFFFF0000u) | 0x4F00;
    flags_move16(0x4F00);

    count(20);
    m = pv_r16(0x100004);
    r = (uint16_t)(m - 1);
    pv_cpu.c = m < 1;
    pv_cpu.v = (uint8_t)(((m ^ 1u) & (m ^ r)) >> 15);
    pv_cpu.n = (uint8_t)(r >> 15);
    pv_cpu.z = r == 0;

    if (pv_cpu.z) {
        count(10);
    } else {
        count(8);
        count(8);
        pv_cpu.d[0] = (pv_cpu.d[0] & 0xFFFF0000u) | 0x1000;
        flags_move16(0x1000);
    }

    count(16);
    pv_w16(0x401FFE, (uint16_t)pv_cpu.d[0]);
    flags_move16((uint16_t)pv_cpu.d[0]);

    count(20);
    pv_w16(0x3C000C, 4);
    flags_move16(4);

    count(20);
    uint16_t sr = pv_r16(pv_cpu.a[7]);
    pv_cpu.a[7] += 2;
    uint32_t pc = pv_r32(pv_cpu.a[7]);
    pv_cpu.a[7] += 4;
    pv_cpu.pc = pc;
    pv_set_sr(sr);
}

static const pv_recomp_entry k_table[] = {
    {0xC00412, r_C00412},
    {0xC0041A, r_C0041A},
};

int main(int argc, char **argv)
{
    s_fault = getenv("EXEC_TEST_FAULT") != nullptr;
    return pv_main(argc, argv, &k_tarnwick, k_table, 2, nullptr);
}
