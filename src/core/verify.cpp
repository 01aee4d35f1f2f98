// Verification of translated blocks. While a block is re-run in the
// interpreter, data reads are answered from the block's access log and data
// writes are compared with it; nothing reaches memory or a device.
#include "core/verify.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/musashi_glue.h"
#include "core/slots.h"
#include "machine/bus.h"

enum : uint32_t {
    k_verify_reports = 20,
    k_ilog_size = 64,
    k_trace_size = 48,
};

static uint64_t s_verify_blocks;
static uint64_t s_verify_fails;

// The replay: the block's access log, how far it has been matched, the first
// mismatch, and the interpreter's own accesses and instructions for the
// report.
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
static const uint8_t *s_rp_window[pv_window_pages];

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

// An instruction word as the verified block saw it: window addresses from
// the pages the window showed when the block began, the rest through the
// memory map without touching a device.
static unsigned block_word(unsigned address)
{
    uint32_t a = address & 0xFFFFFE;
    const uint8_t *page = slot_in_window(a) ? s_rp_window[(a >> 16) - pv_window_first_page] : nullptr;
    if (page)
        return (unsigned)page[a & 0xFFFF] << 8 | page[(a & 0xFFFF) + 1];
    return bus_peek16(a) & 0xFFFF;
}

// While the report lists the block's instructions, window addresses are read
// as the block saw them, not from the bank it may have selected.
static int listing_word(uint32_t address, unsigned *word)
{
    if (!slot_in_window(address) || !s_rp_window[(address >> 16) - pv_window_first_page])
        return 0;
    *word = block_word(address);
    return 1;
}

static const mus_replay_ops k_replay_ops = {replay_read, replay_write, block_word};

void verify_reset(void)
{
    s_verify_blocks = 0;
    s_verify_fails = 0;
}

void verify_print_counts(void)
{
    fprintf(stderr, "[verify] %llu blocks checked, %llu mismatches\n",
            (unsigned long long)s_verify_blocks, (unsigned long long)s_verify_fails);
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
    mus_set_listing(listing_word);
    for (uint64_t j = first; j < replayed; j++) {
        char text[256];
        uint32_t pc = s_trace[j % k_trace_size];
        mus_disassemble(text, pc);
        fprintf(stderr, "    %06X  %s\n", (unsigned)pc, text);
    }
    mus_set_listing(nullptr);
}

void verify_call(pv_recomp_fn *fn)
{
    pv_cpu_state before = pv_cpu;
    before.stopped = 0;
    uint64_t i0 = pv_icount;
    uint32_t entry = pv_cpu.pc;

    memcpy(s_rp_window, &pv_rmap[pv_window_first_page], sizeof s_rp_window);
    bus_log_begin();
    fn();
    bus_log_entry *log = nullptr;
    uint64_t n = bus_log_end(&log);
    pv_cpu_state native = pv_cpu;
    uint64_t k = pv_icount - i0;
    int64_t c = pv_cycles;

    pv_cpu = before;
    to_musashi();
    mus_set_irq(0);
    s_rp = log;
    s_rp_n = n;
    s_rp_i = 0;
    s_rp_bad = 0;
    s_rp_msg[0] = 0;
    mus_set_replay(&k_replay_ops);
    s_nilog = 0;
    uint64_t i = 0;
    while (i < k && !mus_stopped()) {
        s_trace[i % k_trace_size] = mus_pc();
        mus_step();
        i++;
    }
    mus_set_replay(nullptr);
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
