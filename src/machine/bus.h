// 68000 memory map: page maps, banking, work/backup RAM, vector page,
// device slow paths and the verification access log.
#pragma once

#include <cstdint>
#include "machine/pv_runtime.h"

struct pv_board {
    uint8_t *prom;       // program-ROM image, 68000 byte order
    uint64_t prom_size;
    uint8_t *bios;       // system-ROM image, 68000 byte order (128 KB used)
    int has_backup;
};

struct bus_log_entry {
    uint8_t is_write;
    uint8_t size;        // 1 or 2
    uint32_t address;
    uint32_t value;
};

void bus_init(const pv_board *board);
void bus_reset(void);
void bus_select_bios_vectors(int flag);
void bus_set_backup_lock(int lock);
uint8_t *bus_wram(void);
uint8_t *bus_backup_ram(void);
// The program-ROM offset that the banked window's first byte shows now.
uint32_t bus_window_offset(void);

void bus_log_begin(void);
uint64_t bus_log_end(bus_log_entry **entries);
uint32_t bus_peek16(uint32_t addr);
