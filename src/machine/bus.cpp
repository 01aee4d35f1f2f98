// Memory map. Placeholder: every page takes the slow path, which answers
// with open-bus values and drops writes.
#include "bus.h"

pv_page_map pv_rmap;
pv_page_map pv_wmap;

void bus_init(const pv_board *board) { (void)board; }
void bus_reset(void) {}
void bus_select_bios_vectors(int flag) { (void)flag; }
void bus_set_backup_lock(int lock) { (void)lock; }
uint8_t *bus_wram(void) { return nullptr; }
uint8_t *bus_backup_ram(void) { return nullptr; }

uint8_t pv_r8_slow(uint32_t addr) { (void)addr; return 0xFF; }
uint16_t pv_r16_slow(uint32_t addr) { (void)addr; return 0xFFFF; }
void pv_w8_slow(uint32_t addr, uint8_t value) { (void)addr; (void)value; }
void pv_w16_slow(uint32_t addr, uint16_t value) { (void)addr; (void)value; }

void bus_log_begin(void) {}
uint64_t bus_log_end(bus_log_entry **entries) { *entries = nullptr; return 0; }
uint32_t bus_peek16(uint32_t addr) { (void)addr; return 0xFFFFFFFFu; }
