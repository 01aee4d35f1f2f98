/*
 * Backs the interpreter's memory callbacks with one zero-filled 16 MB array. Data and PC-relative
 * reads go through read, and writes call note themselves, so these are logged while g_logging is
 * set; immediate fetches, disassembler reads and the flat_ helpers leave no log entry and trigger
 * no hook. flat_init has to run first, because g_mem starts null.
 */
#include "flat_memory.h"

#include "m68k/m68k.h"

#include <cstdlib>

uint8_t *g_mem;
std::vector<flat_access> g_log;
bool g_logging;
void (*g_write_hook)(uint32_t addr);

void flat_init(void) {
    // A later call keeps the old contents, so each test must clear or rewrite the memory it
    // depends on.
    if (!g_mem)
        g_mem = static_cast<uint8_t *>(std::calloc(1u << 24, 1));
}

// The mask wraps each byte separately: a word read at 0xFFFFFF takes its low byte from address 0.
static inline uint32_t get8(uint32_t a) { return g_mem[a & 0xFFFFFF]; }
static inline uint32_t get16(uint32_t a) { return get8(a) << 8 | get8(a + 1); }
static inline void put8(uint32_t a, uint32_t v) { g_mem[a & 0xFFFFFF] = (uint8_t)v; }
static inline void note(char kind, uint8_t size, uint32_t addr, uint32_t value) {
    if (g_logging)
        g_log.push_back(flat_access{kind, size, addr, value});
    if (kind == 'w' && g_write_hook)
        g_write_hook(addr);
}

void flat_put16(uint32_t a, uint16_t v) {
    put8(a, v >> 8);
    put8(a + 1, v);
}
void flat_put32(uint32_t a, uint32_t v) {
    flat_put16(a, (uint16_t)(v >> 16));
    flat_put16(a + 2, (uint16_t)v);
}
uint32_t flat_get16(uint32_t a) { return get16(a); }

static inline unsigned get32(uint32_t a) { return get16(a) << 16 | get16(a + 2); }
static unsigned read(char kind, uint8_t size, unsigned a) {
    // Reads are logged with value 0, not the data fetched.
    note(kind, size, a, 0);
    return size == 1 ? get8(a) : size == 2 ? get16(a) : get32(a);
}

unsigned m68k_read_memory_8(unsigned a) { return read('r', 1, a); }
unsigned m68k_read_memory_16(unsigned a) { return read('r', 2, a); }
unsigned m68k_read_memory_32(unsigned a) { return read('r', 4, a); }
void m68k_write_memory_8(unsigned a, unsigned v) {
    // The hook runs inside note, before the byte is stored.
    note('w', 1, a, v & 0xFF);
    put8(a, v);
}
void m68k_write_memory_16(unsigned a, unsigned v) {
    note('w', 2, a, v & 0xFFFF);
    flat_put16(a, (uint16_t)v);
}
void m68k_write_memory_32(unsigned a, unsigned v) {
    note('w', 4, a, v);
    flat_put32(a, v);
}
unsigned m68k_read_immediate_16(unsigned a) { return get16(a); }
unsigned m68k_read_immediate_32(unsigned a) { return get32(a); }
unsigned m68k_read_pcrelative_8(unsigned a) { return read('p', 1, a); }
unsigned m68k_read_pcrelative_16(unsigned a) { return read('p', 2, a); }
unsigned m68k_read_pcrelative_32(unsigned a) { return read('p', 4, a); }
unsigned m68k_read_disassembler_16(unsigned a) { return get16(a); }
unsigned m68k_read_disassembler_32(unsigned a) { return get32(a); }
