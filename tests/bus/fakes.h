// Recording fakes of the devices the bus and I/O ports call, and a board
// fixture with recognisable ROM images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/bus.h"

// Every device call, in order, as text such as "kavo_read(3C0000)".
extern std::vector<std::string> g_calls;
extern uint16_t g_kavo_value;      // what kavo_read answers
extern uint8_t g_audio_reply;      // what audio_reply answers

void fakes_clear(void);
std::string fakes_calls(void);     // g_calls joined by blanks
uint16_t fake_pal_word(int bank, uint32_t addr);
void fake_pal_set(int bank, uint32_t addr, uint16_t value);

// A board whose program-ROM and system-ROM bytes differ at every offset
// a test looks at, installed with bus_init.
struct test_board {
    std::vector<uint8_t> prom;
    std::vector<uint8_t> bios;
    pv_board board;
};

void board_make(test_board *tb, uint64_t prom_size, int has_backup);
uint16_t prom_word(const test_board *tb, uint64_t offset);
uint16_t bios_word(const test_board *tb, uint64_t offset);

// One access through the inline routines; reads return their value.
enum op_kind { R8, R16, R32, W8, W16, W32 };
uint32_t run_access(op_kind op, uint32_t address, uint32_t value);
