// I/O ports: player inputs, sound latch port, system latches, watchdog and
// the calendar clock chip.
#pragma once

#include <cstdint>
#include <ctime>

#include "machine/pv_types.h"

uint8_t io_read8(uint32_t addr);
void io_write8(uint32_t addr, uint8_t value);
void io_reset(int board_type);
void io_set_inputs(const pv_inputs *in);
void io_watchdog_kick(void);
int64_t io_watchdog_deadline(void);

// The two system latches that switch the memory map rather than a device:
// the vector page the 68000 sees and the backup-RAM write lock. The memory
// bus connects them when it is built (bus_init); unconnected, they do nothing.
struct io_map_latches {
    void (*select_bios_vectors)(int flag);
    void (*set_backup_lock)(int lock);
};
void io_connect_map_latches(const io_map_latches *latches);

// Internal seam for the test suite only: replaces the host clock that the
// calendar chip reads (null = time()). Not an option of the program.
extern time_t (*io_internal_clock_for_tests)(void);
