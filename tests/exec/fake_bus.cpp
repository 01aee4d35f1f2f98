// Flat fake of the memory bus for the execution-core tests.
#include <cstring>
#include "fake.h"

// One host pointer per 64 KB page, indexed by address bits 16 to 23; a null entry sends the access
// to the slow functions below.
pv_page_map pv_rmap;
pv_page_map pv_wmap;

std::vector<slow_access> fake_slow;
std::map<uint32_t, std::function<uint16_t()>> fake_devices;
uint32_t fake_window_offset;

// The whole 24-bit address space, with words kept high byte first as the 68000 sees them.
static std::vector<uint8_t> s_mem(1u << 24);
static pv_page_map s_saved_r, s_saved_w;
static bool s_logging;
// bus_log_end hands out a pointer into this vector, so its entries last only until the next
// bus_log_begin or reset.
static std::vector<bus_log_entry> s_log;

void fake_bus_reset(void)
{
    std::fill(s_mem.begin(), s_mem.end(), 0);
    memset(pv_rmap, 0, sizeof pv_rmap);
    memset(pv_wmap, 0, sizeof pv_wmap);
    fake_slow.clear();
    fake_devices.clear();
    fake_window_offset = 0;
    s_logging = false;
    s_log.clear();
    pv_cycles = 0;
    pv_frame_start = 0;
    pv_irq_pending = 0;
    pv_icount = 0;
}

void fake_map(unsigned page, bool readable, bool writable)
{
    // Page 0x10 starts at byte 0x100000. Both maps point at the same bytes, so mapped and slow
    // accesses see each other's writes.
    pv_rmap[page] = readable ? &s_mem[page << 16] : nullptr;
    pv_wmap[page] = writable ? &s_mem[page << 16] : nullptr;
}

void fake_poke16(uint32_t addr, uint16_t v)
{
    // Dropping bit 0 and everything above bit 23 keeps the pair inside s_mem: the highest word is
    // at 0xFFFFFE.
    addr &= 0xFFFFFE;
    s_mem[addr] = (uint8_t)(v >> 8);
    s_mem[addr + 1] = (uint8_t)v;
}

uint16_t fake_peek16(uint32_t addr)
{
    addr &= 0xFFFFFE;
    return (uint16_t)(s_mem[addr] << 8 | s_mem[addr + 1]);
}

void fake_poke32(uint32_t addr, uint32_t v)
{
    fake_poke16(addr, (uint16_t)(v >> 16));
    fake_poke16(addr + 2, (uint16_t)v);
}

uint32_t fake_peek32(uint32_t addr)
{
    uint32_t hi = fake_peek16(addr);
    return hi << 16 | fake_peek16(addr + 2);
}

static void record(char kind, int size, uint32_t addr, uint32_t value)
{
    // fake_slow gets every slow access; s_log gets only those made between bus_log_begin and
    // bus_log_end.
    fake_slow.push_back({kind, size, addr, value});
    if (s_logging)
        s_log.push_back(bus_log_entry{(uint8_t)(kind == 'w'), (uint8_t)size, addr, value});
}

uint16_t pv_r16_slow(uint32_t addr)
{
    auto dev = fake_devices.find(addr);
    uint16_t v = dev != fake_devices.end() ? dev->second() : fake_peek16(addr);
    record('r', 2, addr, v);
    return v;
}

uint8_t pv_r8_slow(uint32_t addr)
{
    auto dev = fake_devices.find(addr & 0xFFFFFE);
    uint8_t v;
    // Devices answer in words, so a byte read calls the word function once and picks a half: for
    // 0x1234 the even address gives 0x12, the odd one 0x34.
    if (dev != fake_devices.end())
        v = (addr & 1) ? (uint8_t)dev->second() : (uint8_t)(dev->second() >> 8);
    else
        v = s_mem[addr & 0xFFFFFF];
    record('r', 1, addr, v);
    return v;
}

void pv_w8_slow(uint32_t addr, uint8_t value)
{
    // Writes do not consult fake_devices; they change plain memory and are recorded.
    s_mem[addr & 0xFFFFFF] = value;
    record('w', 1, addr, value);
}

void pv_w16_slow(uint32_t addr, uint16_t value)
{
    fake_poke16(addr, value);
    record('w', 2, addr, value);
}

void bus_log_begin(void)
{
    // The maps are saved and then emptied, so that every access takes a slow path and is logged.
    // Calls must be paired with bus_log_end: a second begin would save the emptied maps.
    memcpy(s_saved_r, pv_rmap, sizeof pv_rmap);
    memcpy(s_saved_w, pv_wmap, sizeof pv_wmap);
    memset(pv_rmap, 0, sizeof pv_rmap);
    memset(pv_wmap, 0, sizeof pv_wmap);
    s_log.clear();
    s_logging = true;
}

uint64_t bus_log_end(bus_log_entry **entries)
{
    memcpy(pv_rmap, s_saved_r, sizeof pv_rmap);
    memcpy(pv_wmap, s_saved_w, sizeof pv_wmap);
    s_logging = false;
    *entries = s_log.data();
    return s_log.size();
}

uint32_t bus_peek16(uint32_t addr)
{
    // During logging the live maps are all null, so the saved one tells whether the page is
    // readable. Peeks are not recorded.
    uint8_t *const *map = s_logging ? s_saved_r : pv_rmap;
    if (!map[(addr >> 16) & 0xFF])
        return 0xFFFF;
    return fake_peek16(addr);
}

uint32_t bus_window_offset(void)
{
    return fake_window_offset;
}
