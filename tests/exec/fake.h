// Test doubles for the execution core: a scripted 68000 interpreter and a
// flat memory bus with slow-path and access-log recording.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>
#include "core/exec.h"
#include "machine/bus.h"

// One scripted instruction: changes the fake's registers (and may call the
// memory callbacks or devices), returns its cycles. Instructions not in the
// script advance the program counter by 2 in 4 cycles.
using fake_insn = std::function<int()>;

struct fake_cpu {
    uint32_t d[8];
    uint32_t a[8];      // a[7] active
    uint32_t other_sp;  // inactive stack pointer
    uint32_t pc;
    uint16_t sr;
    int stopped;
    unsigned irq;
    std::vector<unsigned> irq_calls;
    std::vector<int> budgets;   // arguments of every m68k_execute
    int steps;                  // instructions run
    int end_slice;              // set by m68k_end_timeslice, cleared per execute
    int end_slice_calls;
    int inits;
    unsigned cpu_type;
    int default_cycles;
    int used;                   // cycles of the running execute so far; a scripted
                                // instruction adds its own before its accesses
    std::map<uint32_t, fake_insn> program;
};

extern fake_cpu fk;
void fake_cpu_reset(void);

// Memory: 16 MB behind the page maps; pages not mapped reach the slow paths,
// which use the same bytes and record what they were asked.
struct slow_access {
    char kind;          // 'r' or 'w'
    int size;           // 1 or 2
    uint32_t addr;
    uint32_t value;
};

extern std::vector<slow_access> fake_slow;
extern std::map<uint32_t, std::function<uint16_t()>> fake_devices; // word reads of device addresses
extern uint32_t fake_window_offset;   // what bus_window_offset answers (0 after a reset)
void fake_bus_reset(void);
void fake_map(unsigned page, bool readable, bool writable);
void fake_poke16(uint32_t addr, uint16_t v);
uint16_t fake_peek16(uint32_t addr);
void fake_poke32(uint32_t addr, uint32_t v);
uint32_t fake_peek32(uint32_t addr);
