// Interpreter speed on CPU-bound 68000 workloads (CRC-32, Shell sort,
// fixed-point Mandelbrot) built by the cross compiler: million instructions
// per second with large time slices, and nanoseconds per instruction when
// stepping with m68k_execute(1) as the runtime's mixed mode does.
#include "m68k/m68k.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
// The native builds of the workloads, whose return values main compares with what the interpreted
// copies leave in D0.
uint32_t bench_crc(void);
uint32_t bench_sort(void);
uint32_t bench_mandel(void);
}

namespace {

// The image starts with four big-endian longs: at offsets 0, 4 and 8 the entry addresses, in the
// order of loads[] in main, and at 12 the address a finished workload returns to.
constexpr uint32_t k_load = 0x1000;
constexpr uint32_t k_stack = 0xF0000;
// Spans the whole 24-bit address space, so an address masked to 24 bits can index it directly.
uint8_t *s_mem;
std::vector<uint8_t> s_image;

// Big-endian. The second byte wraps, so a word at 0xFFFFFF takes its low byte from address 0; the
// address passed in must already be below 1 << 24.
inline uint32_t get16(uint32_t a) { return (uint32_t)s_mem[a] << 8 | s_mem[(a + 1) & 0xFFFFFF]; }
inline uint32_t get32(uint32_t a) { return get16(a) << 16 | get16((a + 2) & 0xFFFFFF); }

// Clears the megabyte that holds image and stack, then copies the image back in, so data changed
// by one run can't affect the next.
void reset_memory() {
    std::memset(s_mem, 0, 0x100000);
    std::memcpy(s_mem + k_load, s_image.data(), s_image.size());
}

// Sets the CPU up as if the workload had just been called. Needs reset_memory first, since the
// return address comes from the image and the clearing would wipe it off the stack.
void start(uint32_t entry) {
    m68k_set_stopped(0);
    m68k_set_irq(0);
    // SR goes before SP: 0x2700 selects supervisor mode, and with it the stack pointer that the
    // next line sets.
    m68k_set_reg(M68K_REG_SR, 0x2700);
    m68k_set_reg(M68K_REG_SP, k_stack - 4);
    uint32_t halt = get32(k_load + 12);
    s_mem[k_stack - 4] = (uint8_t)(halt >> 24);
    s_mem[k_stack - 3] = (uint8_t)(halt >> 16);
    s_mem[k_stack - 2] = (uint8_t)(halt >> 8);
    s_mem[k_stack - 1] = (uint8_t)halt;
    m68k_set_reg(M68K_REG_PC, entry);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

unsigned m68k_read_memory_8(unsigned a) { return s_mem[a]; }
// Word and long accesses drop bit 0, so a read at 0x1001 gives the word at 0x1000 instead of an
// address error.
unsigned m68k_read_memory_16(unsigned a) { return get16(a & 0xFFFFFE); }
unsigned m68k_read_memory_32(unsigned a) { return get32(a & 0xFFFFFE); }
void m68k_write_memory_8(unsigned a, unsigned v) { s_mem[a] = (uint8_t)v; }
void m68k_write_memory_16(unsigned a, unsigned v) {
    a &= 0xFFFFFE;
    s_mem[a] = (uint8_t)(v >> 8);
    s_mem[a + 1] = (uint8_t)v;
}
void m68k_write_memory_32(unsigned a, unsigned v) {
    m68k_write_memory_16(a, v >> 16);
    m68k_write_memory_16((a + 2) & 0xFFFFFF, v & 0xFFFF);
}
unsigned m68k_read_immediate_16(unsigned a) { return get16(a & 0xFFFFFE); }
unsigned m68k_read_immediate_32(unsigned a) { return get32(a & 0xFFFFFE); }
unsigned m68k_read_pcrelative_8(unsigned a) { return s_mem[a]; }
unsigned m68k_read_pcrelative_16(unsigned a) { return get16(a & 0xFFFFFE); }
unsigned m68k_read_pcrelative_32(unsigned a) { return get32(a & 0xFFFFFE); }
unsigned m68k_read_disassembler_16(unsigned a) { return get16(a & 0xFFFFFE); }
unsigned m68k_read_disassembler_32(unsigned a) { return get32(a & 0xFFFFFE); }

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : KESTRUM_M68K_WORKLOAD;
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "error: cannot open %s\n", path);
        return 1;
    }
    int ch;
    while ((ch = std::fgetc(f)) != EOF)
        s_image.push_back((uint8_t)ch);
    std::fclose(f);
    s_mem = static_cast<uint8_t *>(std::calloc(1u << 24, 1));

    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);

    struct workload {
        const char *name;
        uint32_t (*native)(void);
    };
    const workload loads[] = {{"crc32", bench_crc}, {"shellsort", bench_sort}, {"mandelbrot", bench_mandel}};
    double total_instr = 0, total_time = 0;
    int status = 0;
    for (int i = 0; i < 3; i++) {
        reset_memory();
        uint32_t entry = get32(k_load + 4 * (uint32_t)i);

        // Stepping one instruction at a time: counts the instructions.
        start(entry);
        uint64_t count = 0;
        auto t0 = std::chrono::steady_clock::now();
        // Every 68000 instruction takes more than one cycle, so a budget of 1 runs a single
        // instruction per call and the calls can be counted.
        while (!m68k_is_stopped()) {
            m68k_execute(1);
            count++;
        }
        double step_time = seconds_since(t0);
        uint32_t result = m68k_get_reg(nullptr, M68K_REG_D0);
        uint32_t want = loads[i].native();
        // A mismatch fails the exit status, but the remaining timings still run.
        if (result != want) {
            std::fprintf(stderr, "error: %s gave %08X, expected %08X\n", loads[i].name, result, want);
            status = 1;
        }

        // Large slices: best of five runs.
        double best = 1e30;
        for (int rep = 0; rep < 5; rep++) {
            reset_memory();
            start(entry);
            t0 = std::chrono::steady_clock::now();
            while (!m68k_is_stopped())
                m68k_execute(1 << 20);
            double t = seconds_since(t0);
            if (t < best)
                best = t;
        }
        // The stepped count serves for the large slices too, because each run repeats the same
        // work: 2,000,000 instructions in 0.02 s are 100 MIPS.
        std::printf("%-11s %9llu instructions  %7.1f MIPS  stepping %5.1f ns/instruction\n", loads[i].name,
                    (unsigned long long)count, (double)count / best / 1e6, step_time * 1e9 / (double)count);
        total_instr += (double)count;
        total_time += best;
    }
    // Total instructions over total best times, so longer workloads weigh more than in a mean of
    // the three rates.
    std::printf("suite       %7.1f MIPS\n", total_instr / total_time / 1e6);
    return status;
}
