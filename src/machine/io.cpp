// I/O ports. Placeholder: inputs are kept, the watchdog never fires.
#include "io.h"
#include <cstdint>

static pv_inputs s_in;

uint8_t io_read8(uint32_t addr) { (void)addr; return 0xFF; }
void io_write8(uint32_t addr, uint8_t value) { (void)addr; (void)value; }
void io_reset(int board_type) { (void)board_type; }
void io_set_inputs(const pv_inputs *in) { s_in = *in; }
void io_watchdog_kick(void) {}
int64_t io_watchdog_deadline(void) { return INT64_MAX; }
