// A flat 16 MB memory behind the interpreter's callbacks, with a log of the
// data accesses for tests that check access order.
#pragma once

#include <cstdint>
#include <vector>

struct flat_access {
    char kind;     // 'r' data read, 'w' data write, 'p' PC-relative read
    uint8_t size;  // bytes
    uint32_t addr;
    uint32_t value;
};

extern uint8_t *g_mem; // 16 MB
extern std::vector<flat_access> g_log;
extern bool g_logging;
// Called after every data write (address), when set.
extern void (*g_write_hook)(uint32_t addr);

void flat_init(void);
void flat_put16(uint32_t addr, uint16_t v);
void flat_put32(uint32_t addr, uint32_t v);
uint32_t flat_get16(uint32_t addr);
