// Execution core: the dispatch tables and loop, the bridge to the 68000
// interpreter with its memory callbacks, verification of translated blocks,
// missed entry points, the interpreter profile and the run report.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/exec.h"
#include "host/files.h"
#include "m68k/m68k.h"
#include "machine/bus.h"
#include "machine/events.h"

uint64_t exec_native_blocks;
uint64_t exec_interp_instrs;

// ---------------------------------------------------------------------------
// Dispatch tables: one slot per even address of the fixed program ROM, the
// banked window and the system ROM, held in one allocation. The same slot
// numbering (fixed, then bank, then system ROM) indexes the miss bitmap.

enum : uint32_t {
    k_slots_fixed = 0x80000,
    k_slots_bank = 0x80000,
    k_slots_bios = 0x10000,
    k_slots_total = k_slots_fixed + k_slots_bank + k_slots_bios,
    k_bios_end = 0xC20000, // end of the system ROM proper; the mirrors follow
    k_max_misses = 65536,
    k_prof_slots = 4096,
    k_interp_slice = 100000,
    k_verify_reports = 20,
    k_ilog_size = 64,
    k_trace_size = 48,
};

static pv_recomp_fn **s_tabs;
static uint8_t *s_win_tags;   // per window slot: the window tag its routine was read under
static int s_interp_only;
static int s_verify;
static int s_in_musashi;
static int s_replay;
static uint64_t s_verify_blocks;
static uint64_t s_verify_fails;

// The exception vectors at 0x000000-0x00007F may show the system ROM's bytes
// or the program ROM's, whichever the vector-page switch selects: code there
// always runs in the interpreter and is never recorded as missed.
static bool in_vector_area(uint32_t m)
{
    return m < 0x80;
}

static bool in_window(uint32_t m)
{
    return m >= 0x200000 && m < 0x300000;
}

// Slot of the even 24-bit address m over all three tables, or -1 when m lies
// outside them.
static int64_t slot_of(uint32_t m)
{
    if (in_vector_area(m))
        return -1;
    if (m < 0x100000)
        return m >> 1;
    if (in_window(m))
        return k_slots_fixed + ((m - 0x200000) >> 1);
    if (m >= 0xC00000 && m < 0xD00000)
        return k_slots_fixed + k_slots_bank + ((m >> 1) & 0xFFFF);
    return -1;
}

// A routine is only ever entered at an address its entry switch holds: the
// even address itself, with no bits above 23 and outside the system-ROM
// mirrors. Any other program counter runs in the interpreter instead.
static int64_t exact_slot(uint32_t pc)
{
    if (pc & 0xFF000001u)
        return -1;
    if (pc >= k_bios_end && pc < 0xD00000)
        return -1;
    return slot_of(pc);
}

uint32_t pv_window_tag(void)
{
    return bus_window_offset() >> 16;
}

// A window routine runs only while the window shows the bytes it was
// translated from; under any other bank the interpreter runs that code.
static pv_recomp_fn *lookup(uint32_t pc)
{
    int64_t slot = exact_slot(pc);
    if (slot < 0 || !s_tabs[slot])
        return nullptr;
    if (in_window(pc) && s_win_tags[slot - k_slots_fixed] != pv_window_tag())
        return nullptr;
    return s_tabs[slot];
}

static unsigned pending_level(void)
{
    uint8_t p = pv_irq_pending;
    if (p & 4)
        return 3;
    if (p & 2)
        return 2;
    return (p & 1) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Missed entry points and the interpreter profile.

struct prof_slot {
    uint32_t entry_pc;
    uint64_t instr_count;
};

static uint32_t s_miss[k_max_misses];
static size_t s_nmiss;
static uint8_t *s_miss_seen;
// Window addresses seen under a non-zero window tag, one bitmap per tag,
// made when first needed.
static uint8_t *s_win_seen[256];
static prof_slot s_prof[k_prof_slots];

// A window miss is recorded with the window tag in bits 24-31, so that the
// translator reads its code from the bank it was met in.
void note_miss(uint32_t address)
{
    uint32_t m = address & 0xFFFFFE;
    int64_t slot = slot_of(m);
    if (slot < 0)
        return;
    uint8_t *seen = s_miss_seen;
    uint32_t tag = in_window(m) ? pv_window_tag() & 0xFF : 0;
    if (tag) {
        if (!s_win_seen[tag]) {
            s_win_seen[tag] = (uint8_t *)calloc(k_slots_bank / 8, 1);
            if (!s_win_seen[tag])
                return;
        }
        seen = s_win_seen[tag];
        slot -= k_slots_fixed;
    }
    uint8_t bit = (uint8_t)(1u << (slot & 7));
    if (seen[slot >> 3] & bit)
        return;
    seen[slot >> 3] |= bit;
    if (s_nmiss < k_max_misses)
        s_miss[s_nmiss++] = tag << 24 | m;
}

static void profile_add(uint32_t entry, uint64_t n)
{
    if (n == 0)
        return;
    uint32_t h = (entry * 0x9E3779B1u) & (k_prof_slots - 1);
    for (unsigned probe = 0; probe < k_prof_slots; probe++) {
        prof_slot &slot = s_prof[h];
        if (slot.instr_count == 0) {
            slot.entry_pc = entry;
            slot.instr_count = n;
            return;
        }
        if (slot.entry_pc == entry) {
            slot.instr_count += n;
            return;
        }
        h = (h + 1) & (k_prof_slots - 1);
    }
}

// ---------------------------------------------------------------------------
// Start-up.

void exec_init(const pv_recomp_entry *table, uint64_t count, int interp_only)
{
    free(s_tabs);
    free(s_win_tags);
    free(s_miss_seen);
    for (uint8_t *&seen : s_win_seen) {
        free(seen);
        seen = nullptr;
    }
    s_tabs = (pv_recomp_fn **)calloc(k_slots_total, sizeof(pv_recomp_fn *));
    s_win_tags = (uint8_t *)calloc(k_slots_bank, 1);
    s_miss_seen = (uint8_t *)calloc(k_slots_total / 8, 1);
    if (!s_tabs || !s_win_tags || !s_miss_seen) {
        fprintf(stderr, "fatal: out of memory for the dispatch tables\n");
        exit(1);
    }
    s_nmiss = 0;
    memset(s_prof, 0, sizeof s_prof);
    exec_native_blocks = 0;
    exec_interp_instrs = 0;
    s_verify_blocks = 0;
    s_verify_fails = 0;
    s_interp_only = interp_only;

    // Entries that no dispatch could ever reach exactly (odd, above 24 bits,
    // in a mirror, outside the three ranges) are left out. A window entry
    // carries in bits 24-31 the window tag of the bank its code was read
    // from.
    for (uint64_t i = 0; i < count; i++) {
        uint32_t addr = table[i].addr;
        uint32_t tag = 0;
        if (in_window(addr & 0xFFFFFF)) {
            tag = addr >> 24;
            addr &= 0xFFFFFF;
        }
        int64_t slot = exact_slot(addr);
        if (slot < 0)
            continue;
        s_tabs[slot] = table[i].fn;
        if (in_window(addr))
            s_win_tags[slot - k_slots_fixed] = (uint8_t)tag;
    }

    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
}

// ---------------------------------------------------------------------------
// Interpreter bridge.

void to_musashi(void)
{
    cpu_to_interpreter();
    if (pv_cpu.stopped)
        mus_set_stopped();
    else
        mus_clear_stopped();
    s_in_musashi = 1;
    m68k_set_irq(pending_level());
}

void from_musashi(void)
{
    s_in_musashi = 0;
    cpu_from_interpreter();
    pv_cpu.stopped = (uint8_t)mus_stopped();
}

// ---------------------------------------------------------------------------
// Replay matching: while a translated block is re-run in the interpreter,
// data reads are answered from the block's access log and data writes are
// compared with it; nothing reaches memory or a device.

static const bus_log_entry *s_rp;
static uint64_t s_rp_n;
static uint64_t s_rp_i;
static int s_rp_bad;
static char s_rp_msg[256];
static bus_log_entry s_ilog[k_ilog_size];
static uint64_t s_nilog;
static uint32_t s_trace[k_trace_size];
// The window's pages when the block began: a bank switch made by the block
// must not change the instructions its replay reads.
static const uint8_t *s_rp_window[16];
// Set while the report lists the block's instructions: window addresses are
// read as the block saw them, not from the bank it may have selected.
static int s_dasm_block;

// Keeps the message of the first bus mismatch of a replay.
static void rp_fail(const char *fmt, ...)
{
    if (s_rp_bad)
        return;
    s_rp_bad = 1;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s_rp_msg, sizeof s_rp_msg, fmt, ap);
    va_end(ap);
}

// Word accesses are logged by the bus at the even address, so both sides
// compare words there.
static uint32_t replay_addr(uint32_t address, unsigned size)
{
    return size == 1 ? (address & 0xFFFFFF) : (address & 0xFFFFFE);
}

static void ilog_record(uint8_t is_write, unsigned size, uint32_t a, uint32_t value)
{
    if (s_nilog < k_ilog_size)
        s_ilog[s_nilog] = bus_log_entry{is_write, (uint8_t)size, a, value};
    s_nilog++;
}

static const char *kind_name(const bus_log_entry &e)
{
    return e.is_write ? "write" : "read";
}

static uint32_t replay_read(uint32_t address, unsigned size)
{
    uint32_t a = replay_addr(address, size);
    ilog_record(0, size, a, 0);
    if (s_rp_i == s_rp_n) {
        rp_fail("interpreter read%d $%06X after native's last access", (int)size * 8, (unsigned)a);
        return 0;
    }
    const bus_log_entry &e = s_rp[s_rp_i];
    if (!e.is_write && e.size == size && e.address == a) {
        s_rp_i++;
        return e.value;
    }
    rp_fail("interpreter read%d $%06X where native did %s%d $%06X", (int)size * 8, (unsigned)a,
            kind_name(e), e.size * 8, (unsigned)e.address);
    return 0;
}

static void replay_write(uint32_t address, unsigned size, uint32_t value)
{
    uint32_t a = replay_addr(address, size);
    uint32_t v = value & (size == 1 ? 0xFFu : 0xFFFFu);
    ilog_record(1, size, a, v);
    if (s_rp_i == s_rp_n) {
        rp_fail("interpreter write%d $%06X=%X after native's last access", (int)size * 8,
                (unsigned)a, (unsigned)v);
        return;
    }
    const bus_log_entry &e = s_rp[s_rp_i];
    if (e.is_write && e.size == size && e.address == a && e.value == v) {
        s_rp_i++;
        return;
    }
    rp_fail("interpreter write%d $%06X=%X where native did %s%d $%06X=%X", (int)size * 8,
            (unsigned)a, (unsigned)v, kind_name(e), e.size * 8, (unsigned)e.address,
            (unsigned)e.value);
}

// ---------------------------------------------------------------------------
// Memory callbacks of the interpreter.

// The cycle count at which the running m68k_execute began. Interpreted code
// keeps time as translated code does: a device reached by an access sees
// pv_cycles with the whole time of the accessing instruction and of all
// before it. Devices are reached only off the page maps, so only those
// accesses bring pv_cycles up to date; the rest of the slice is added when
// m68k_execute returns.
static int64_t s_slice_start;

static inline void clock_for(const pv_page_map &map, uint32_t address)
{
    if (!map[(address >> 16) & 0xFF])
        pv_cycles = s_slice_start + m68k_cycles_used();
}

// Runs the interpreter for up to `budget` cycles from pv_cycles.
static void interp_execute(int budget)
{
    s_slice_start = pv_cycles;
    pv_cycles = s_slice_start + m68k_execute(budget);
}

unsigned m68k_read_memory_8(unsigned address)
{
    if (s_replay)
        return replay_read(address, 1) & 0xFF;
    clock_for(pv_rmap, address);
    return pv_r8(address);
}

unsigned m68k_read_memory_16(unsigned address)
{
    if (s_replay)
        return replay_read(address, 2) & 0xFFFF;
    clock_for(pv_rmap, address);
    return pv_r16(address);
}

unsigned m68k_read_memory_32(unsigned address)
{
    unsigned hi = m68k_read_memory_16(address);
    unsigned lo = m68k_read_memory_16(address + 2);
    return hi << 16 | lo;
}

void m68k_write_memory_8(unsigned address, unsigned value)
{
    if (s_replay) {
        replay_write(address, 1, value);
    } else {
        clock_for(pv_wmap, address);
        pv_w8(address, (uint8_t)value);
    }
}

void m68k_write_memory_16(unsigned address, unsigned value)
{
    if (s_replay) {
        replay_write(address, 2, value);
    } else {
        clock_for(pv_wmap, address);
        pv_w16(address, (uint16_t)value);
    }
}

void m68k_write_memory_32(unsigned address, unsigned value)
{
    m68k_write_memory_16(address, value >> 16);
    m68k_write_memory_16(address + 2, value & 0xFFFF);
}

// An instruction word as the verified block saw it: window addresses from
// the pages the window showed when the block began, the rest through the
// memory map without touching a device.
static unsigned block_word(unsigned address)
{
    uint32_t a = address & 0xFFFFFE;
    const uint8_t *page = in_window(a) ? s_rp_window[(a >> 16) & 15] : nullptr;
    if (page)
        return (unsigned)page[a & 0xFFFF] << 8 | page[(a & 0xFFFF) + 1];
    return bus_peek16(a) & 0xFFFF;
}

unsigned m68k_read_immediate_16(unsigned address)
{
    if (s_replay)
        return block_word(address);
    clock_for(pv_rmap, address);
    return pv_r16(address);
}

unsigned m68k_read_immediate_32(unsigned address)
{
    unsigned hi = m68k_read_immediate_16(address);
    unsigned lo = m68k_read_immediate_16(address + 2);
    return hi << 16 | lo;
}

unsigned m68k_read_pcrelative_8(unsigned address)
{
    return m68k_read_memory_8(address);
}

unsigned m68k_read_pcrelative_16(unsigned address)
{
    return m68k_read_memory_16(address);
}

unsigned m68k_read_pcrelative_32(unsigned address)
{
    return m68k_read_memory_32(address);
}

unsigned m68k_read_disassembler_16(unsigned address)
{
    uint32_t a = address & 0xFFFFFE;
    if (s_dasm_block && in_window(a) && s_rp_window[(a >> 16) & 15])
        return block_word(a);
    return pv_r16(address);
}

unsigned m68k_read_disassembler_32(unsigned address)
{
    unsigned hi = m68k_read_disassembler_16(address);
    unsigned lo = m68k_read_disassembler_16(address + 2);
    return hi << 16 | lo;
}

// ---------------------------------------------------------------------------
// Verification of one translated block.

void exec_set_verify(int on)
{
    s_verify = on;
}

static bool results_differ(const pv_cpu_state &a, const pv_cpu_state &b)
{
    if (memcmp(a.d, b.d, sizeof a.d) != 0 || memcmp(a.a, b.a, sizeof a.a) != 0)
        return true;
    return a.osp != b.osp || a.x != b.x || a.n != b.n || a.z != b.z || a.v != b.v ||
           a.c != b.c || a.s != b.s || a.imask != b.imask ||
           (a.pc & 0xFFFFFF) != (b.pc & 0xFFFFFF);
}

// One access-log cell of the report: "W16 $10FD80=1234".
static std::string log_cell(const bus_log_entry *e)
{
    if (!e)
        return std::string();
    char buf[48];
    snprintf(buf, sizeof buf, "%s%d $%06X=%X", e->is_write ? "W" : "R", e->size * 8,
             (unsigned)e->address, (unsigned)e->value);
    return buf;
}

static void verify_report(uint32_t entry, uint64_t k, uint64_t replayed, const pv_cpu_state &nat,
                          const pv_cpu_state &itp)
{
    fprintf(stderr, "[verify] MISMATCH in block entered at $%06X (%llu instructions)\n",
            (unsigned)entry, (unsigned long long)k);
    if (s_rp_bad) {
        fprintf(stderr, "  bus: %s\n", s_rp_msg);
        uint64_t rows = std::min<uint64_t>(std::max(s_rp_n, s_nilog), k_ilog_size);
        for (uint64_t j = 0; j < rows; j++) {
            std::string ncell = log_cell(j < s_rp_n ? &s_rp[j] : nullptr);
            std::string icell = log_cell(j < s_nilog ? &s_ilog[j] : nullptr);
            fprintf(stderr, "    native %-24s interp %s\n", ncell.c_str(), icell.c_str());
        }
    }
    for (int i = 0; i < 8; i++) {
        if (nat.d[i] != itp.d[i])
            fprintf(stderr, "  D%d native %08X interp %08X\n", i, (unsigned)nat.d[i],
                    (unsigned)itp.d[i]);
        if (nat.a[i] != itp.a[i])
            fprintf(stderr, "  A%d native %08X interp %08X\n", i, (unsigned)nat.a[i],
                    (unsigned)itp.a[i]);
    }
    if (nat.pc != itp.pc)
        fprintf(stderr, "  PC native %06X interp %06X\n", (unsigned)nat.pc, (unsigned)itp.pc);
    if (nat.osp != itp.osp)
        fprintf(stderr, "  other SP native %08X interp %08X\n", (unsigned)nat.osp,
                (unsigned)itp.osp);
    uint16_t nsr = pv_sr_of(&nat);
    uint16_t isr = pv_sr_of(&itp);
    if (nsr != isr)
        fprintf(stderr, "  SR native %04X interp %04X (XNZVC)\n", (unsigned)nsr, (unsigned)isr);
    uint64_t first = replayed > k_trace_size ? replayed - k_trace_size : 0;
    s_dasm_block = 1;
    for (uint64_t j = first; j < replayed; j++) {
        char text[256];
        uint32_t pc = s_trace[j % k_trace_size];
        m68k_disassemble(text, pc, M68K_CPU_TYPE_68000);
        fprintf(stderr, "    %06X  %s\n", (unsigned)pc, text);
    }
    s_dasm_block = 0;
}

// Calls the routine with the access log on, then re-runs as many
// instructions in the interpreter from the same state and compares. The
// routine's result always stands.
static void verify_call(pv_recomp_fn *fn)
{
    pv_cpu_state before = pv_cpu;
    before.stopped = 0;
    uint64_t i0 = pv_icount;
    uint32_t entry = pv_cpu.pc;

    memcpy(s_rp_window, &pv_rmap[0x20], sizeof s_rp_window);
    bus_log_begin();
    fn();
    bus_log_entry *log = nullptr;
    uint64_t n = bus_log_end(&log);
    pv_cpu_state native = pv_cpu;
    uint64_t k = pv_icount - i0;
    int64_t c = pv_cycles;

    pv_cpu = before;
    to_musashi();
    m68k_set_irq(0);
    s_rp = log;
    s_rp_n = n;
    s_rp_i = 0;
    s_rp_bad = 0;
    s_rp_msg[0] = 0;
    s_replay = 1;
    s_nilog = 0;
    uint64_t i = 0;
    while (i < k && !mus_stopped()) {
        s_trace[i % k_trace_size] = m68k_get_reg(nullptr, M68K_REG_PC);
        m68k_execute(1);
        i++;
    }
    s_replay = 0;
    from_musashi();
    pv_cpu_state interp = pv_cpu;

    if (!s_rp_bad && s_rp_i != s_rp_n)
        rp_fail("interpreter made %zu accesses, native %zu", (size_t)s_rp_i, (size_t)s_rp_n);
    if (s_rp_bad || results_differ(native, interp)) {
        s_verify_fails++;
        if (s_verify_fails <= k_verify_reports)
            verify_report(entry, k, i, native, interp);
    }
    pv_cycles = c;
    s_verify_blocks++;
    pv_cpu = native;
}

// ---------------------------------------------------------------------------
// Dispatch loop.

// Runs the interpreter from the current program counter: slices up to the
// deadline in interpreter-only mode; otherwise single steps until the
// program counter has a routine again, recording missed entries.
static void run_interpreter(void)
{
    to_musashi();
    if (s_interp_only) {
        while (pv_cycles < pv_next_event && !mus_stopped()) {
            int64_t budget = std::min<int64_t>(pv_next_event - pv_cycles, k_interp_slice);
            interp_execute((int)budget);
        }
    } else {
        uint32_t entry = pv_cpu.pc;
        uint32_t prev = entry;
        uint64_t first = exec_interp_instrs;
        note_miss(entry);
        if (pv_cycles < pv_next_event) {
            while (!mus_stopped()) {
                interp_execute(1);
                exec_interp_instrs++;
                uint32_t now = m68k_get_reg(nullptr, M68K_REG_PC);
                if (lookup(now))
                    break;
                if (now < prev || (uint64_t)now > (uint64_t)prev + 10)
                    note_miss(now);
                if (pv_cycles >= pv_next_event)
                    break;
                prev = now;
            }
        }
        profile_add(entry, exec_interp_instrs - first);
    }
    from_musashi();
}

void exec_run(int64_t target)
{
    pv_next_event = target;
    if (pv_cycles >= target)
        return;
    for (;;) {
        unsigned level = pending_level();
        if (level > pv_cpu.imask) {
            cpu_interrupt(level);
        } else if (pv_cpu.stopped) {
            pv_cycles = pv_next_event;
            return;
        }
        pv_recomp_fn *fn = s_interp_only ? nullptr : lookup(pv_cpu.pc);
        if (fn) {
            if (s_verify)
                verify_call(fn);
            else
                fn();
            exec_native_blocks++;
        } else {
            run_interpreter();
        }
        if (pv_cycles >= pv_next_event)
            return;
    }
}

void exec_event_changed(int64_t deadline)
{
    if (deadline >= pv_next_event)
        return;
    pv_next_event = deadline;
    if (s_in_musashi)
        m68k_end_timeslice();
}

void exec_irq_changed(void)
{
    if (s_in_musashi)
        m68k_set_irq(pending_level());
}

void pv_bad_dispatch(uint32_t pc)
{
    fprintf(stderr, "fatal: recompiled routine entered at $%06X, which it does not contain\n",
            (unsigned)pc);
    abort();
}

// ---------------------------------------------------------------------------
// Run report and the missed-entry list file.

void exec_report(void)
{
    if (s_verify)
        fprintf(stderr, "[verify] %llu blocks checked, %llu mismatches\n",
                (unsigned long long)s_verify_blocks, (unsigned long long)s_verify_fails);
    if (getenv("PV_PROFILE")) {
        for (int line = 0; line < 20; line++) {
            prof_slot *best = &s_prof[0];
            for (prof_slot &slot : s_prof)
                if (slot.instr_count > best->instr_count)
                    best = &slot;
            if (best->instr_count == 0)
                break;
            char text[256];
            m68k_disassemble(text, best->entry_pc, M68K_CPU_TYPE_68000);
            fprintf(stderr, "[profile] %10llu interpreted from $%06X  %s\n",
                    (unsigned long long)best->instr_count, (unsigned)best->entry_pc, text);
            best->instr_count = 0;
        }
    }
    fprintf(stderr, "[exec] native blocks %llu, interpreted instructions %llu, %zu uncovered entry points\n",
            (unsigned long long)exec_native_blocks, (unsigned long long)exec_interp_instrs,
            s_nmiss);
}

static int cmp_u32(const void *a, const void *b)
{
    uint32_t x = *(const uint32_t *)a;
    uint32_t y = *(const uint32_t *)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

struct addr_list {
    uint32_t *v;
    size_t n, cap;
};

static bool list_push(addr_list &l, uint32_t value)
{
    if (l.n == l.cap) {
        uint32_t *grown = (uint32_t *)realloc(l.v, l.cap * 2 * sizeof *grown);
        if (!grown)
            return false;
        l.v = grown;
        l.cap *= 2;
    }
    l.v[l.n++] = value;
    return true;
}

// Whether the bytes read so far from a file can belong to a missed-entry
// list: text whose every non-empty line is a hexadecimal entry (after
// optional blanks and an optional 0x), optionally followed by blanks and a
// '#' comment. Fed in pieces; the state carries over from one to the next.
enum list_check_state { LC_LEAD, LC_ZERO, LC_PREFIX, LC_DIGITS, LC_TRAIL, LC_COMMENT, LC_BAD };

static list_check_state list_check_byte(list_check_state st, unsigned char c)
{
    bool blank = c == ' ' || c == '\t' || c == '\r';
    if (c == '\n')
        return st == LC_PREFIX ? LC_BAD : LC_LEAD;
    switch (st) {
    case LC_LEAD:
        if (blank)
            return LC_LEAD;
        return c == '0' ? LC_ZERO : isxdigit(c) ? LC_DIGITS : LC_BAD;
    case LC_ZERO:
        if (c == 'x' || c == 'X')
            return LC_PREFIX;
        [[fallthrough]];
    case LC_DIGITS:
        if (isxdigit(c))
            return LC_DIGITS;
        [[fallthrough]];
    case LC_TRAIL:
        return blank ? LC_TRAIL : c == '#' ? LC_COMMENT : LC_BAD;
    case LC_PREFIX:
        return isxdigit(c) ? LC_DIGITS : LC_BAD;
    case LC_COMMENT:
        // Any text but control characters.
        return (c < 0x20 && !blank) || c == 0x7F ? LC_BAD : LC_COMMENT;
    default:
        return LC_BAD;
    }
}

// 1 when the file open on fd reads as a missed-entry list (an empty file
// does), 0 when it does not, -1 when it cannot be read. Reading stops at the
// first byte that does not fit, and the file is left at its start.
static int list_check_file(int fd)
{
    list_check_state st = LC_LEAD;
    char buf[65536];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        for (ssize_t i = 0; i < got && st != LC_BAD; i++)
            st = list_check_byte(st, (unsigned char)buf[i]);
        if (st == LC_BAD)
            return 0;
    }
    if (lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    return st == LC_PREFIX ? 0 : 1;
}

// Appends every address of the list file open on fd and closes it. Lines
// are read in 64-byte pieces, each parsed on its own; a piece without a
// number is skipped. False when the file cannot be read or memory runs out.
static bool list_read_file(addr_list &l, int fd)
{
    FILE *f = fdopen(fd, "r");
    if (!f) {
        close(fd);
        return false;
    }
    char line[64];
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        char *end = nullptr;
        unsigned long value = strtoul(line, &end, 16);
        if (end != line)
            ok = list_push(l, (uint32_t)value);
    }
    ok = ok && !ferror(f);
    fclose(f);
    return ok;
}

// The sorted list without repeats as the file's text; lines counts them.
static std::string list_text(const addr_list &l, size_t *lines)
{
    std::string text;
    *lines = 0;
    for (size_t i = 0; i < l.n; i++) {
        if (i > 0 && l.v[i] == l.v[i - 1])
            continue;
        char buf[16];
        snprintf(buf, sizeof buf, "%06X\n", (unsigned)l.v[i]);
        text += buf;
        (*lines)++;
    }
    return text;
}

// Merges this run's misses into the list file. Only a regular file (or none)
// is read and replaced, symbolic links followed; a list that exists but
// cannot be read is left as it is rather than rewritten without its entries.
int exec_dump_misses(const char *path)
{
    int fd = -1;
    pv_file_kind kind = pv_file_open_regular(path, &fd);
    if (kind == PV_FILE_OTHER) {
        fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    addr_list l{nullptr, 0, s_nmiss + 4096};
    l.v = (uint32_t *)malloc(l.cap * sizeof *l.v);
    bool ok = l.v != nullptr && kind != PV_FILE_ERROR;
    // A file that is not a list (a ROM, a WAV, notes) is never replaced.
    int is_list = ok && kind == PV_FILE_REGULAR ? list_check_file(fd) : 1;
    if (kind == PV_FILE_REGULAR && (!ok || is_list != 1))
        close(fd);
    else if (kind == PV_FILE_REGULAR)
        ok = list_read_file(l, fd);
    if (is_list == 0) {
        free(l.v);
        fprintf(stderr, "error: %s is not a missed-entry list\n", path);
        return -1;
    }
    if (!ok || is_list != 1) {
        free(l.v);
        fprintf(stderr, "error: cannot read %s\n", path);
        return -1;
    }
    for (size_t i = 0; ok && i < s_nmiss; i++)
        ok = list_push(l, s_miss[i]);
    size_t lines = 0;
    std::string text;
    if (ok) {
        qsort(l.v, l.n, sizeof *l.v, cmp_u32);
        text = list_text(l, &lines);
        ok = pv_file_replace(path, text.data(), text.size()) == 0;
    }
    free(l.v);
    if (!ok) {
        fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    fprintf(stderr, "[exec] %zu new entry points; %s now lists %zu\n", s_nmiss, path, lines);
    return 0;
}
