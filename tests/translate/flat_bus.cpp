/*
 * Backs the translated code's pv_* accessors and the interpreter's m68k_* callbacks with one byte
 * array, so that their accesses can be compared. Data accesses from both sides end in the
 * pv_*_slow functions, which add an entry to g_log and then or before that touch g_mem. Immediate
 * and disassembler reads go straight to g_mem and leave no entry. Nothing here clears the memory,
 * the log or the runtime globals between runs, so that is up to the caller.
 */
#include "flat_bus.h"

#include <cstdio>

#include "m68k/m68k.h"
#include "machine/pv_runtime.h"

pv_cpu_state pv_cpu;
pv_page_map pv_rmap;
pv_page_map pv_wmap;
int64_t pv_cycles;
int64_t pv_next_event;
uint64_t pv_icount;
int64_t pv_frame_start;
uint8_t pv_irq_pending;

namespace flat_bus {

std::ostream &operator<<(std::ostream &os, const access &a)
{
    char b[64];
    // A 16-bit write of 0x1234 to 0x1000 prints as "w16 001000=1234".
    snprintf(b, sizeof b, "%c%d %06X=%X", a.kind, a.size * 8, a.addr, a.value);
    return os << b;
}

std::vector<uint8_t> g_mem(1u << 24);
std::vector<access> g_log;

// The mask wraps addresses at 16 MB, and the wider helpers build on this one, so get16(0xFFFFFF)
// takes its low byte from address 0.
uint32_t get8(uint32_t a) { return g_mem[a & 0xFFFFFF]; }
uint32_t get16(uint32_t a) { return get8(a) << 8 | get8(a + 1); }
uint32_t get32(uint32_t a) { return get16(a) << 16 | get16(a + 2); }
void put8(uint32_t a, uint32_t v) { g_mem[a & 0xFFFFFF] = (uint8_t)v; }
void put16(uint32_t a, uint32_t v)
{
    put8(a, v >> 8);
    put8(a + 1, v);
}
void put32(uint32_t a, uint32_t v)
{
    put16(a, v >> 16);
    put16(a + 2, v);
}

} // namespace flat_bus

using namespace flat_bus;

uint8_t pv_r8_slow(uint32_t a)
{
    uint8_t v = (uint8_t)get8(a);
    g_log.push_back({'r', 1, a, v, pv_cycles});
    return v;
}
uint16_t pv_r16_slow(uint32_t a)
{
    uint16_t v = (uint16_t)get16(a);
    g_log.push_back({'r', 2, a, v, pv_cycles});
    return v;
}
void pv_w8_slow(uint32_t a, uint8_t v)
{
    g_log.push_back({'w', 1, a, v, pv_cycles});
    put8(a, v);
}
void pv_w16_slow(uint32_t a, uint16_t v)
{
    g_log.push_back({'w', 2, a, v, pv_cycles});
    put16(a, v);
}
void pv_bad_dispatch(uint32_t pc)
{
    // The exception carries the PC out through the running routine to whoever started it.
    throw bad_dispatch{pc};
}

// The interpreter's accesses take the same slow paths, split the way the
// runtime's bridge splits them.
unsigned m68k_read_memory_8(unsigned a) { return pv_r8_slow(a & 0xFFFFFF); }
unsigned m68k_read_memory_16(unsigned a) { return pv_r16_slow(a & 0xFFFFFE); }
unsigned m68k_read_memory_32(unsigned a)
{
    // The high word goes first, as two 16-bit entries: a read at 0x1000 logs 0x1000, then 0x1002.
    // Log comparison depends on this order.
    unsigned hi = pv_r16_slow(a & 0xFFFFFE);
    unsigned lo = pv_r16_slow((a + 2) & 0xFFFFFE);
    return hi << 16 | lo;
}
void m68k_write_memory_8(unsigned a, unsigned v) { pv_w8_slow(a & 0xFFFFFF, (uint8_t)v); }
void m68k_write_memory_16(unsigned a, unsigned v) { pv_w16_slow(a & 0xFFFFFE, (uint16_t)v); }
void m68k_write_memory_32(unsigned a, unsigned v)
{
    pv_w16_slow(a & 0xFFFFFE, (uint16_t)(v >> 16));
    pv_w16_slow((a + 2) & 0xFFFFFE, (uint16_t)v);
}
// Words of the instruction stream are kept out of the log; PC-relative reads are data and are
// logged.
unsigned m68k_read_immediate_16(unsigned a) { return get16(a & 0xFFFFFE); }
unsigned m68k_read_immediate_32(unsigned a) { return get32(a & 0xFFFFFE); }
unsigned m68k_read_pcrelative_8(unsigned a) { return m68k_read_memory_8(a); }
unsigned m68k_read_pcrelative_16(unsigned a) { return m68k_read_memory_16(a); }
unsigned m68k_read_pcrelative_32(unsigned a) { return m68k_read_memory_32(a); }
unsigned m68k_read_disassembler_16(unsigned a) { return get16(a); }
unsigned m68k_read_disassembler_32(unsigned a) { return get32(a); }
