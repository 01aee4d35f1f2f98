// 68000 memory map: the two page maps, program-ROM banking, work RAM, the
// mirrored system ROM, the vector page, backup RAM with its write lock, the
// device slow paths and the access log used by verification.
#include "machine/bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/io.h"
#include "machine/kavo.h"
#include "machine/pv_map.h"
#include "machine/video.h"

// Addresses are resolved in 64 KB pages: a non-null map entry is plain memory that the inline
// routines access directly, and a null one sends the access to the slow paths, which pick a device
// by address. bus_init must run first, because it copies the board, fills both maps and gives the
// I/O ports their two map-switching callbacks. Later changes only swap page pointers for the bank,
// the vector page or the backup lock. Logging empties the live maps, so that each access takes the
// slow path, and bus_log_end puts the saved maps back.
pv_page_map pv_rmap;
pv_page_map pv_wmap;

static const uint32_t k_page = 0x10000;
static const uint64_t k_log_first_cap = 4096;

static pv_board s_board;
static uint32_t s_bank;
static uint8_t s_vec_page[0x10000];
static uint8_t s_wram[0x10000];
static uint8_t s_backup[0x10000];

// While the access log is on, the live maps are all null and these hold the
// memory map; every map change goes to whichever pair is current.
static int s_logging;
static pv_page_map s_real_r;
static pv_page_map s_real_w;
// Owned here and reused by later logs. bus_log_end lends out this pointer, which a later append
// may move; it is null if nothing was ever logged.
static bus_log_entry *s_log;
static uint64_t s_nlog;
static uint64_t s_caplog;

static uint8_t **cur_rmap(void) { return s_logging ? s_real_r : pv_rmap; }
static uint8_t **cur_wmap(void) { return s_logging ? s_real_w : pv_wmap; }

static int has_bank_register(void) { return pv_has_bank_register(s_board.prom_size); }

// Rebuilds the banked window's read pages.
static void map_bank(void)
{
    uint8_t **rmap = cur_rmap();
    // Offsets wrap over the ROM beyond its first megabyte. With a 2 MB ROM the modulus is 1 MB, so
    // each bank number shows the same second megabyte.
    for (uint32_t i = 0; i < pv_window_pages; i++)
        rmap[pv_window_first_page + i] =
            s_board.prom + pv_window_rom_offset(s_board.prom_size, s_bank, i * k_page);
}

// Sixteen pages share one 64 KB buffer, so backup RAM repeats through 0xD00000-0xDFFFFF. A null
// page locks it: the write then reaches the device decoder, where no range matches, and is
// dropped. Reads are unaffected.
static void set_backup_write_pages(uint8_t *page)
{
    uint8_t **wmap = cur_wmap();
    for (uint32_t i = 0xD0; i <= 0xDF; i++)
        wmap[i] = page;
}

void bus_init(const pv_board *board)
{
    s_logging = 0;   // the map built here is the live one
    for (int i = 0; i < 256; i++) {
        pv_rmap[i] = nullptr;
        pv_wmap[i] = nullptr;
    }
    s_board = *board;

    // A ROM under 1 MB repeats through the fixed area: with 512 KB, page 8 starts at 0x80000 %
    // 0x80000 = 0. Write entries stay null, so stores to ROM are dropped.
    uint64_t fixed = s_board.prom_size < pv_fixed_end ? s_board.prom_size : pv_fixed_end;
    for (uint32_t i = 0; i < (pv_fixed_end >> 16); i++)
        pv_rmap[i] = s_board.prom + (uint64_t)(i * k_page) % fixed;
    for (uint32_t i = 0x10; i <= 0x1F; i++) {
        pv_rmap[i] = s_wram;
        pv_wmap[i] = s_wram;
    }
    // Even pages show the first 64 KB of the system ROM and odd pages the second.
    for (uint32_t i = 0; i < ((pv_bios_mirror_end - pv_bios_base) >> 16); i++)
        pv_rmap[(pv_bios_base >> 16) + i] = s_board.bios + (i & 1) * k_page;
    if (s_board.has_backup) {
        for (uint32_t i = 0xD0; i <= 0xDF; i++)
            pv_rmap[i] = s_backup;
    }

    // The system ROM's exception vectors 0-31 over the program ROM's first
    // page; the TRAP vectors and everything above stay the program ROM's.
    memcpy(s_vec_page, s_board.prom, sizeof s_vec_page);
    memcpy(s_vec_page, s_board.bios, pv_vector_area_end);
    s_bank = 0;
    map_bank();

    pv_rmap[0] = s_vec_page;
    set_backup_write_pages(nullptr);

    static const io_map_latches k_latches = {bus_select_bios_vectors, bus_set_backup_lock};
    // Port writes now call back into the bus. For example, 0x3A000D selects latch 6 with flag 1
    // and locks backup RAM; 0x3A001D clears it and unlocks.
    io_connect_map_latches(&k_latches);
}

// RAM contents and a running log survive. The current maps are used, so a reset while logging
// changes the saved pair.
void bus_reset(void)
{
    s_bank = 0;
    map_bank();
    cur_rmap()[0] = s_vec_page;
    set_backup_write_pages(nullptr);
}

void bus_select_bios_vectors(int flag)
{
    cur_rmap()[0] = flag ? s_vec_page : s_board.prom;
}

void bus_set_backup_lock(int lock)
{
    set_backup_write_pages(s_board.has_backup && !lock ? s_backup : nullptr);
}

uint8_t *bus_wram(void) { return s_wram; }
uint8_t *bus_backup_ram(void) { return s_backup; }

uint32_t bus_window_offset(void)
{
    // Taken from the page pointer, not s_bank, so wrapping is included: a 3 MB ROM with bank 2
    // selected gives 0x100000.
    return (uint32_t)(cur_rmap()[pv_window_first_page] - s_board.prom);
}

// ---- device decoding -------------------------------------------------------

static int is_kavo(uint32_t a) { return (a & 0xFE0000) == 0x3C0000; }
static int is_palette(uint32_t a) { return a >= 0x400000 && a <= 0x7FFFFF; }
// This range also covers the video controller at 0x3C0000-0x3DFFFF, so callers must test is_kavo
// first.
static int is_io(uint32_t a) { return a >= 0x300000 && a <= 0x3FFFFF; }
static int is_bank_register(uint32_t a)
{
    return a >= pv_bank_reg_first && a <= pv_bank_reg_last && has_bank_register();
}

static void write_bank_register(uint32_t v)
{
    s_bank = pv_bank_of(v);
    map_bank();
}

static uint16_t dev_r16(uint32_t a)
{
    if (is_kavo(a))
        return kavo_read(a);
    if (is_palette(a))
        return pal_read(a);
    if (is_io(a)) {
        // Separate statements fix the order, even byte first; within one expression C++ would
        // leave it unspecified.
        uint16_t hi = io_read8(a);
        uint16_t lo = io_read8(a + 1);
        return (uint16_t)((hi << 8) | lo);
    }
    return 0xFFFF;
}

static uint8_t dev_r8(uint32_t a)
{
    if (is_kavo(a) || is_palette(a)) {
        // Both devices are read by the word; the even address gives the high byte.
        uint16_t w = is_kavo(a) ? kavo_read(a & ~1u) : pal_read(a & ~1u);
        return (uint8_t)((a & 1) ? w & 0xFF : w >> 8);
    }
    if (is_io(a))
        return io_read8(a);
    return 0xFF;
}

static void dev_w8(uint32_t a, uint8_t v)
{
    if (is_kavo(a)) {
        // The byte fills both halves of the register: writing 0x80 to 0x3C0000 sets the VRAM
        // address to 0x8080.
        kavo_write(a & ~1u, (uint16_t)(v * 0x101u));
    } else if (is_palette(a)) {
        uint32_t wa = a & ~1u;
        // The other half of the colour word must be kept, so it is read back and merged.
        uint16_t w = pal_read(wa);
        if (a & 1)
            pal_write(wa, (uint16_t)((w & 0xFF00) | v));
        else
            pal_write(wa, (uint16_t)(((uint32_t)v << 8) | (w & 0xFF)));
    } else if (is_io(a)) {
        io_write8(a, v);
    } else if (is_bank_register(a)) {
        write_bank_register(v);
    }
}

static void dev_w16(uint32_t a, uint16_t v)
{
    if (is_kavo(a)) {
        kavo_write(a, v);
    } else if (is_palette(a)) {
        pal_write(a, v);
    } else if (is_io(a)) {
        // Each half goes to its own port: a word written to 0x320000 sends its high byte as the
        // sound command, and the low byte has no effect.
        io_write8(a, (uint8_t)(v >> 8));
        io_write8(a + 1, (uint8_t)v);
    } else if (is_bank_register(a)) {
        write_bank_register(v);
    }
}

// ---- access log ------------------------------------------------------------

static void log_append(uint8_t is_write, uint8_t size, uint32_t a, uint32_t value)
{
    if (s_nlog == s_caplog) {
        uint64_t cap = s_nlog == 0 ? k_log_first_cap : s_nlog * 2;
        void *grown = nullptr;
        // The byte count must fit size_t. If it would not, grown stays null and the run ends below
        // instead of losing entries.
        if (cap <= SIZE_MAX / sizeof(bus_log_entry))
            grown = realloc(s_log, (size_t)cap * sizeof(bus_log_entry));
        if (!grown) {
            fprintf(stderr, "fatal: bus access log: out of memory for %llu entries\n",
                    (unsigned long long)cap);
            abort();
        }
        s_log = (bus_log_entry *)grown;
        s_caplog = cap;
    }
    bus_log_entry *e = &s_log[s_nlog++];
    e->is_write = is_write;
    e->size = size;
    e->address = a;
    e->value = value;
}

void bus_log_begin(void)
{
    s_nlog = 0;
    if (s_logging)
        return;   // already on: the live maps are empty, keep the saved ones
    s_logging = 1;
    memcpy(s_real_r, pv_rmap, sizeof s_real_r);
    memcpy(s_real_w, pv_wmap, sizeof s_real_w);
    memset(pv_rmap, 0, sizeof(pv_page_map));
    memset(pv_wmap, 0, sizeof(pv_page_map));
}

uint64_t bus_log_end(bus_log_entry **entries)
{
    if (s_logging) {
        s_logging = 0;
        memcpy(pv_rmap, s_real_r, sizeof s_real_r);
        memcpy(pv_wmap, s_real_w, sizeof s_real_w);
    }
    *entries = s_log;
    return s_nlog;
}

uint32_t bus_peek16(uint32_t addr)
{
    const uint8_t *page = cur_rmap()[(addr >> 16) & 0xFF];
    // Device addresses are not read, so peeking has no side effects and is not logged. This result
    // lies outside 16 bits and cannot be confused with a stored 0xFFFF.
    if (!page)
        return 0xFFFFFFFFu;
    const uint8_t *p = page + (addr & 0xFFFE);
    return ((uint32_t)p[0] << 8) | p[1];
}

// ---- slow paths ------------------------------------------------------------
// Callers pass 24-bit addresses (even for words); the masks below only keep
// a stray caller from indexing outside the maps. With the log on, memory is
// reached through the saved maps and every access is recorded in order.

static uint32_t dev_read(uint32_t a, uint8_t size)
{
    return size == 1 ? dev_r8(a) : dev_r16(a);
}

static uint32_t slow_read(uint32_t a, uint8_t size)
{
    // Without the log, only addresses with a null page get here, so no map lookup is needed.
    if (!s_logging)
        return dev_read(a, size);
    const uint8_t *page = s_real_r[a >> 16];
    uint32_t v;
    if (!page)
        v = dev_read(a, size);
    else if (size == 1)
        v = page[a & 0xFFFF];
    else
        v = ((uint32_t)page[a & 0xFFFF] << 8) | page[(a & 0xFFFF) + 1];
    log_append(0, size, a, v);
    return v;
}

static void slow_write(uint32_t a, uint32_t v, uint8_t size)
{
    uint8_t *page = nullptr;
    if (s_logging) {
        // Recorded before the store, with the value as written, even if the write is then ignored.
        log_append(1, size, a, v);
        page = s_real_w[a >> 16];
    }
    // Null covers ROM and locked backup RAM as well as devices; the decoder drops what no device
    // claims.
    if (!page) {
        if (size == 1)
            dev_w8(a, (uint8_t)v);
        else
            dev_w16(a, (uint16_t)v);
    } else if (size == 1) {
        page[a & 0xFFFF] = (uint8_t)v;
    } else {
        page[a & 0xFFFF] = (uint8_t)(v >> 8);
        page[(a & 0xFFFF) + 1] = (uint8_t)v;
    }
}

uint8_t pv_r8_slow(uint32_t addr) { return (uint8_t)slow_read(addr & 0xFFFFFF, 1); }
uint16_t pv_r16_slow(uint32_t addr) { return (uint16_t)slow_read(addr & 0xFFFFFE, 2); }
void pv_w8_slow(uint32_t addr, uint8_t value) { slow_write(addr & 0xFFFFFF, value, 1); }
void pv_w16_slow(uint32_t addr, uint16_t value) { slow_write(addr & 0xFFFFFE, value, 2); }
