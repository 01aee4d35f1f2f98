// The same CPU-bound 68000 workload (workload.c: xorshift fill, CRC-32
// table, table-driven CRC-32 passes) run translated, through a minimal
// dispatch loop over the routine table, and in the interpreter. Prints both
// rates in emulated 68000 cycles per second and their ratio.
//
//   bench_translate [SECONDS]   (time spent on each side, default 1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "m68k/m68k.h"
#include "machine/pv_runtime.h"

pv_cpu_state pv_cpu;
pv_page_map pv_rmap;
pv_page_map pv_wmap;
int64_t pv_cycles;
int64_t pv_next_event;
uint64_t pv_icount;
int64_t pv_frame_start;
uint8_t pv_irq_pending;

namespace {

const uint32_t k_load = 0x1000;      // where the workload lies
const uint32_t k_done = 0x1002;      // its final STOP
const uint32_t k_result = 0x10FF00;  // where it stores main's result
const uint32_t k_stack = 0x10F000;

std::vector<uint8_t> g_mem(1u << 24);
std::vector<pv_recomp_fn *> g_slots(0x80000);   // the fixed program-ROM range

uint32_t get16(uint32_t a) { return (uint32_t)g_mem[a & 0xFFFFFF] << 8 | g_mem[(a + 1) & 0xFFFFFF]; }
uint32_t get32(uint32_t a) { return get16(a) << 16 | get16(a + 2); }
void put16(uint32_t a, uint32_t v)
{
    g_mem[a & 0xFFFFFF] = (uint8_t)(v >> 8);
    g_mem[(a + 1) & 0xFFFFFF] = (uint8_t)v;
}

// Every page has host memory, so the slow paths are never taken.
[[noreturn]] void no_slow_path(uint32_t a)
{
    fprintf(stderr, "bench_translate: slow path at 0x%06X\n", a);
    exit(1);
}

} // namespace

uint8_t pv_r8_slow(uint32_t a) { no_slow_path(a); }
uint16_t pv_r16_slow(uint32_t a) { no_slow_path(a); }
void pv_w8_slow(uint32_t a, uint8_t) { no_slow_path(a); }
void pv_w16_slow(uint32_t a, uint16_t) { no_slow_path(a); }
void pv_bad_dispatch(uint32_t pc)
{
    fprintf(stderr, "fatal: recompiled routine entered at $%06X, which it does not contain\n", pc);
    abort();
}

unsigned m68k_read_memory_8(unsigned a) { return g_mem[a & 0xFFFFFF]; }
unsigned m68k_read_memory_16(unsigned a) { return get16(a & 0xFFFFFE); }
unsigned m68k_read_memory_32(unsigned a) { return get32(a & 0xFFFFFE); }
void m68k_write_memory_8(unsigned a, unsigned v) { g_mem[a & 0xFFFFFF] = (uint8_t)v; }
void m68k_write_memory_16(unsigned a, unsigned v) { put16(a & 0xFFFFFE, v); }
void m68k_write_memory_32(unsigned a, unsigned v)
{
    put16(a & 0xFFFFFE, v >> 16);
    put16((a + 2) & 0xFFFFFE, v);
}
unsigned m68k_read_immediate_16(unsigned a) { return get16(a & 0xFFFFFE); }
unsigned m68k_read_immediate_32(unsigned a) { return get32(a & 0xFFFFFE); }
unsigned m68k_read_pcrelative_8(unsigned a) { return m68k_read_memory_8(a); }
unsigned m68k_read_pcrelative_16(unsigned a) { return m68k_read_memory_16(a); }
unsigned m68k_read_pcrelative_32(unsigned a) { return m68k_read_memory_32(a); }
unsigned m68k_read_disassembler_16(unsigned a) { return get16(a); }
unsigned m68k_read_disassembler_32(unsigned a) { return get32(a); }

namespace {

struct outcome {
    uint32_t result;
    int64_t cycles;
    uint64_t instructions;   // 0 where not counted
};

void clear_work_ram() { memset(&g_mem[0x100000], 0, 0x10000); }

// Translated: call the routine listed for pc until the workload reaches its
// STOP, which is left untranslated.
outcome run_translated()
{
    clear_work_ram();
    pv_cpu = pv_cpu_state{};
    pv_cpu.s = 1;
    pv_cpu.imask = 7;
    pv_cpu.a[7] = k_stack;
    pv_cpu.pc = k_load;
    pv_cycles = 0;
    pv_icount = 0;
    pv_next_event = INT64_MAX;
    while (pv_cpu.pc != k_done) {
        uint32_t m = pv_cpu.pc & 0xFFFFFE;
        pv_recomp_fn *fn = m < 0x100000 ? g_slots[m >> 1] : nullptr;
        if (!fn) {
            fprintf(stderr, "bench_translate: no routine for 0x%06X\n", pv_cpu.pc);
            exit(1);
        }
        fn();
    }
    return {get32(k_result), pv_cycles, pv_icount};
}

void interpreter_start()
{
    clear_work_ram();
    m68k_set_stopped(0);
    m68k_set_irq(0);
    m68k_set_reg(M68K_REG_SR, 0x2700);
    m68k_set_reg(M68K_REG_SP, k_stack);
    m68k_set_reg(M68K_REG_PC, k_load);
}

// Interpreted, in slices, as interpreter-only mode runs it.
outcome run_interpreted()
{
    interpreter_start();
    int64_t cycles = 0;
    while (!m68k_is_stopped())
        cycles += m68k_execute(100000);
    return {get32(k_result), cycles, 0};
}

// Interpreted one instruction at a time up to the STOP: the exact cycle
// and instruction counts, to check the translated run against.
outcome run_stepped()
{
    interpreter_start();
    int64_t cycles = 0;
    uint64_t n = 0;
    while (m68k_get_reg(nullptr, M68K_REG_PC) != k_done) {
        cycles += m68k_execute(1);
        n++;
    }
    return {get32(k_result), cycles, n};
}

template <typename F> double rate(F run, int64_t work_cycles, double seconds, int *runs)
{
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    double elapsed = 0;
    *runs = 0;
    do {
        run();
        ++*runs;
        elapsed = std::chrono::duration<double>(clock::now() - t0).count();
    } while (elapsed < seconds);
    return (double)work_cycles * *runs / elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    if (seconds <= 0)
        seconds = 1.0;
    FILE *f = fopen(KESTRUM_WORKLOAD_BIN, "rb");
    if (!f) {
        fprintf(stderr, "bench_translate: cannot read %s\n", KESTRUM_WORKLOAD_BIN);
        return 1;
    }
    size_t n = fread(&g_mem[k_load], 1, 0x100000 - k_load, f);
    fclose(f);
    if (n == 0)
        return 1;
    for (int i = 0; i < 256; i++) {
        pv_rmap[i] = &g_mem[(size_t)i << 16];
        pv_wmap[i] = &g_mem[(size_t)i << 16];
    }
    for (uint64_t i = 0; i < pv_recomp_count; i++) {
        uint32_t a = pv_recomp_table[i].addr;
        if (a < 0x100000)
            g_slots[a >> 1] = pv_recomp_table[i].fn;
    }
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);

    outcome t = run_translated();
    outcome s = run_stepped();
    outcome i = run_interpreted();
    printf("workload: %lld cycles, %llu instructions, result %08X\n", (long long)t.cycles,
           (unsigned long long)t.instructions, t.result);
    if (t.result != s.result || t.result != i.result || t.cycles != s.cycles ||
        t.instructions != s.instructions) {
        fprintf(stderr,
                "bench_translate: runs disagree: translated %08X %lld cycles %llu instructions, "
                "interpreter %08X %lld cycles %llu instructions\n",
                t.result, (long long)t.cycles, (unsigned long long)t.instructions, s.result,
                (long long)s.cycles, (unsigned long long)s.instructions);
        return 1;
    }
    int tr_runs = 0, in_runs = 0;
    double tr = rate(run_translated, t.cycles, seconds, &tr_runs);
    double in = rate(run_interpreted, t.cycles, seconds, &in_runs);
    printf("translated:  %9.1f M 68000 cycles/s (%d runs)\n", tr / 1e6, tr_runs);
    printf("interpreter: %9.1f M 68000 cycles/s (%d runs)\n", in / 1e6, in_runs);
    printf("ratio: %.1f (target at least 10)\n", tr / in);
    return 0;
}
