// 68000 processor operations on the shared register record: whole
// status-register writes, the exception and interrupt frames, and the
// processor reset.
#include "core/cpu.h"

#include "m68k/m68k.h"
#include "m68k/m68k_table.h"

void cpu_unpack_sr(pv_cpu_state *st, uint32_t sr)
{
    st->t = (uint8_t)m68k_sr_t(sr);
    st->s = (uint8_t)m68k_sr_s(sr);
    st->imask = (uint8_t)m68k_sr_imask(sr);
    m68k_ccr_unpack(sr, st->x, st->n, st->z, st->v, st->c);
}

void cpu_to_interpreter(void)
{
    m68k_set_reg(M68K_REG_SR, pv_get_sr());
    for (int i = 0; i < 8; i++)
        m68k_set_reg(M68K_REG_D0 + i, pv_cpu.d[i]);
    for (int i = 0; i < 7; i++)
        m68k_set_reg(M68K_REG_A0 + i, pv_cpu.a[i]);
    m68k_set_reg(M68K_REG_SP, pv_cpu.a[7]);
    m68k_set_reg(pv_cpu.s ? M68K_REG_USP : M68K_REG_SSP, pv_cpu.osp);
    m68k_set_reg(M68K_REG_PC, pv_cpu.pc);
}

void cpu_from_interpreter(void)
{
    cpu_unpack_sr(&pv_cpu, m68k_get_reg(nullptr, M68K_REG_SR));
    for (int i = 0; i < 8; i++)
        pv_cpu.d[i] = m68k_get_reg(nullptr, M68K_REG_D0 + i);
    for (int i = 0; i < 8; i++)
        pv_cpu.a[i] = m68k_get_reg(nullptr, M68K_REG_A0 + i);
    pv_cpu.osp = m68k_get_reg(nullptr, pv_cpu.s ? M68K_REG_USP : M68K_REG_SSP);
    pv_cpu.pc = m68k_get_reg(nullptr, M68K_REG_PC);
}

// Exchanges the active and the inactive stack pointer; the caller changes
// S to match.
static void swap_stack_pointers(void)
{
    uint32_t sp = pv_cpu.a[7];
    pv_cpu.a[7] = pv_cpu.osp;
    pv_cpu.osp = sp;
}

void pv_set_sr(uint32_t sr)
{
    if (m68k_sr_s(sr) != pv_cpu.s)
        swap_stack_pointers();
    cpu_unpack_sr(&pv_cpu, sr);
}

// Pushes the six-byte frame on the active stack: return address high word,
// low word, then the status register below them.
static void push_frame(uint16_t old_sr, uint32_t return_pc)
{
    pv_cpu.a[7] -= 4;
    pv_w16(pv_cpu.a[7], (uint16_t)(return_pc >> 16));
    pv_w16(pv_cpu.a[7] + 2, (uint16_t)return_pc);
    pv_cpu.a[7] -= 2;
    pv_w16(pv_cpu.a[7], old_sr);
}

void pv_exception(uint32_t vector, uint32_t return_pc)
{
    uint16_t old_sr = pv_get_sr();
    if (!pv_cpu.s) {
        swap_stack_pointers();
        pv_cpu.s = 1;
    }
    pv_cpu.t = 0;
    push_frame(old_sr, return_pc);
    uint32_t handler = pv_r32(vector * 4);
    pv_cycles += M68K_TIME_EXCEPTION;
    pv_cpu.pc = handler;
}

void cpu_interrupt(unsigned level)
{
    uint16_t old_sr = pv_get_sr();
    pv_cpu.stopped = 0;
    pv_set_sr(((old_sr | 0x2000u) & 0x78FFu) | (level << 8));
    push_frame(old_sr, pv_cpu.pc);
    uint32_t handler = pv_r32(0x60 + 4 * level);
    pv_cycles += M68K_TIME_INTERRUPT;
    pv_cpu.pc = handler;
}

void exec_reset(void)
{
    pv_cpu = pv_cpu_state{};
    pv_cpu.s = 1;
    pv_cpu.imask = 7;
    pv_cpu.a[7] = pv_r32(0);
    pv_cpu.pc = pv_r32(4);
}
