// Runtime header: the shared state of the 68000 side and the inline memory
// and flag routines. Every translated unit includes this header and gets its
// own copies of the static inline routines; all copies behave identically.
#pragma once

#include <cstdint>

#include "m68k/m68k_ops.h"
#include "machine/pv_map.h"

// 68000 register state. Field order is part of the contract with
// translated code and the verification snapshots.
struct pv_cpu_state {
    uint32_t d[8];
    uint32_t a[8];      // a[7] is the active stack pointer
    uint32_t osp;       // inactive stack pointer (USP while s=1, SSP while s=0)
    uint32_t pc;
    uint8_t x, n, z, v, c;
    uint8_t s, t, imask;
    uint8_t stopped;
};

typedef uint8_t *pv_page_map[256];
typedef void pv_recomp_fn(void);

struct pv_recomp_entry {
    uint32_t addr;
    pv_recomp_fn *fn;
};

// The routine table, emitted by the translator.
extern const pv_recomp_entry pv_recomp_table[];
extern const uint64_t pv_recomp_count;

// The digests of the ROM images the routines were translated from: the whole
// program ROM and the system ROM. Routines of a ROM whose loaded image has
// another digest are not used.
struct pv_recomp_origin {
    uint64_t prom_digest;
    uint64_t bios_digest;
};
extern const pv_recomp_origin pv_recomp_roms;

// The shared state (machine/pv_state.cpp; the scheduler's pv_next_event and
// pv_icount are kept by the execution core).
extern pv_cpu_state pv_cpu;
extern int64_t pv_cycles;
extern int64_t pv_next_event;
extern uint64_t pv_icount;
extern pv_page_map pv_rmap;
extern pv_page_map pv_wmap;

// Not used by translated code, shared by the runtime's modules.
extern int64_t pv_frame_start;
extern uint8_t pv_irq_pending;

// Device accesses off the page maps: the memory bus (machine/bus.cpp).
uint8_t pv_r8_slow(uint32_t addr);
uint16_t pv_r16_slow(uint32_t addr);
void pv_w8_slow(uint32_t addr, uint8_t value);
void pv_w16_slow(uint32_t addr, uint16_t value);

// Processor operations that translated code calls: provided by the
// execution core (core/cpu.cpp, core/exec.cpp).
void pv_set_sr(uint32_t sr);
void pv_exception(uint32_t vector, uint32_t return_pc);
// The window tag of the bank the banked window shows now: the program-ROM
// offset at its first byte in 64 KB units (pv_window_tag_of; 0 when the
// program ROM is too small to have banks). Window entries of the routine
// table and window misses carry the tag of their bank in bits 24-31;
// translated window code tests it after its writes.
uint32_t pv_window_tag(void);
[[noreturn]] void pv_bad_dispatch(uint32_t pc);

static inline uint8_t pv_r8(uint32_t a)
{
    const uint8_t *page = pv_rmap[(a >> 16) & 0xFF];
    if (page)
        return page[a & 0xFFFF];
    return pv_r8_slow(a & 0xFFFFFF);
}

static inline uint16_t pv_r16(uint32_t a)
{
    const uint8_t *page = pv_rmap[(a >> 16) & 0xFF];
    if (page) {
        const uint8_t *p = page + (a & 0xFFFE);
        return (uint16_t)(((unsigned)p[0] << 8) | p[1]);
    }
    return pv_r16_slow(a & 0xFFFFFE);
}

static inline uint32_t pv_r32(uint32_t a)
{
    uint32_t hi = pv_r16(a);
    uint32_t lo = pv_r16(a + 2);
    return (hi << 16) | lo;
}

static inline void pv_w8(uint32_t a, uint8_t v)
{
    uint8_t *page = pv_wmap[(a >> 16) & 0xFF];
    if (page)
        page[a & 0xFFFF] = v;
    else
        pv_w8_slow(a & 0xFFFFFF, v);
}

static inline void pv_w16(uint32_t a, uint16_t v)
{
    uint8_t *page = pv_wmap[(a >> 16) & 0xFF];
    if (page) {
        uint8_t *p = page + (a & 0xFFFE);
        p[0] = (uint8_t)(v >> 8);
        p[1] = (uint8_t)v;
    } else {
        pv_w16_slow(a & 0xFFFFFE, v);
    }
}

static inline void pv_w32(uint32_t a, uint32_t v)
{
    pv_w16(a, (uint16_t)(v >> 16));
    pv_w16(a + 2, (uint16_t)v);
}

// The status-register value of a register record: T, S, the interrupt mask
// and the flags X N Z V C in their places.
static inline uint16_t pv_sr_of(const pv_cpu_state *st)
{
    return m68k_sr_pack(st->t, st->s, st->imask, st->x, st->n, st->z, st->v, st->c);
}

static inline uint16_t pv_get_sr(void)
{
    return pv_sr_of(&pv_cpu);
}

// Packed-BCD add (ABCD) and subtract (SBCD): dst + src + X and dst - src -
// X on the flags of pv_cpu. The flag results, including the ones the
// processor leaves undefined, are the interpreter's; Z is only ever cleared
// so that a chain over a multi-byte number keeps it.
static inline uint8_t pv_abcd(uint8_t src, uint8_t dst)
{
    return (uint8_t)m68k_abcd(src, dst, pv_cpu.x, pv_cpu.n, pv_cpu.z, pv_cpu.v, pv_cpu.c);
}

static inline uint8_t pv_sbcd(uint8_t src, uint8_t dst)
{
    return (uint8_t)m68k_sbcd(src, dst, pv_cpu.x, pv_cpu.n, pv_cpu.z, pv_cpu.v, pv_cpu.c);
}

// DIVU on the flags of pv_cpu: 32-bit register by 16-bit divisor,
// remainder in the high word and quotient in the low word. Returns 0 for a
// zero divisor (nothing changed; the caller raises the zero-divide
// exception), else 1. On overflow only V is set and the register is kept.
static inline int pv_divu(uint16_t divisor, uint32_t *dreg)
{
    return m68k_divu(*dreg, divisor, pv_cpu.n, pv_cpu.z, pv_cpu.v, pv_cpu.c) ? 1 : 0;
}
