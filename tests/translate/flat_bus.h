// A flat 16 MB 68000 memory for running translated routines and the
// interpreter side by side: the runtime's globals with every page left
// without host memory, so each access takes a slow path and is logged, and
// the interpreter's memory callbacks over the same slow paths, split the
// way the runtime's bridge splits them.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace flat_bus {

struct access {
    char kind;       // 'r' or 'w'
    int size;        // 1 or 2
    uint32_t addr;
    uint32_t value;
    int64_t cycles = 0;   // pv_cycles when the access was made (not compared)
    bool operator==(const access &o) const
    {
        return kind == o.kind && size == o.size && addr == o.addr && value == o.value;
    }
};

std::ostream &operator<<(std::ostream &os, const access &a);

// Thrown by pv_bad_dispatch: the end of a routine's run.
struct bad_dispatch {
    uint32_t pc;
};

extern std::vector<uint8_t> g_mem;   // 16 MB
extern std::vector<access> g_log;

uint32_t get8(uint32_t a);
uint32_t get16(uint32_t a);
uint32_t get32(uint32_t a);
void put8(uint32_t a, uint32_t v);
void put16(uint32_t a, uint32_t v);
void put32(uint32_t a, uint32_t v);

} // namespace flat_bus
