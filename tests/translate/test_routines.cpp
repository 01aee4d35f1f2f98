// Translated routines of small programs (routine_cases.h), run through the
// routine table the way the dispatcher runs them, on a flat 16 MB memory
// whose pages all go through the slow paths, so every access is logged.
// Each case states the program counter, cycles and instruction count it
// must end with and what else it must change; every case is then run again
// in the interpreter for as many instructions as the routine counted, and
// both runs must agree on registers, flags, memory, cycles and the order of
// the bus accesses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/exec.h"
#include "m68k/m68k.h"
#include "machine/pv_runtime.h"
#include "flat_bus.h"
#include "registers_text.h"
#include "routine_cases.h"

using namespace flat_bus;


namespace {

const uint32_t k_ssp = 0x10F000;   // supervisor stack of the base state
const uint32_t k_usp = 0x10E000;   // user stack of the base state
const uint32_t k_data = 0x101000;  // a work-RAM buffer the cases use
const int64_t k_start_cycles = 1000;
const uint64_t k_start_icount = 5000;
const int64_t k_no_deadline = INT64_C(1) << 40;

// The routine the dispatcher would call for pc: the slot of the even 24-bit
// address, the system ROM repeating over 0xC00000-0xCFFFFF.
std::map<uint32_t, pv_recomp_fn *> g_slots;

pv_recomp_fn *lookup(uint32_t pc)
{
    uint32_t m = pc & 0xFFFFFE;
    if (m >= 0xC00000 && m < 0xD00000)
        m = 0xC00000 | (m & 0x1FFFF);
    else if (!(m < 0x100000 || (m >= 0x200000 && m < 0x300000)))
        return nullptr;
    auto it = g_slots.find(m);
    return it == g_slots.end() ? nullptr : it->second;
}

std::vector<uint8_t> g_image;   // the memory every case starts from

void build_image()
{
    std::vector<uint8_t> prom, bios;
    rc_build(&prom, &bios);
    g_image.assign(g_mem.size(), 0);
    memcpy(g_image.data(), prom.data(), prom.size());
    for (uint32_t off = 0; off < 0x100000; off += 0x20000)
        memcpy(g_image.data() + 0xC00000 + off, bios.data(), bios.size());
    for (uint64_t i = 0; i < pv_recomp_count; i++)
        g_slots[pv_recomp_table[i].addr] = pv_recomp_table[i].fn;
}

// The state every case starts from: supervisor state, mask 7, flags clear,
// recognisable register values, and unless told otherwise the memory image
// as built.
void base_state(uint32_t pc, bool fresh_memory = true)
{
    if (fresh_memory)
        g_mem = g_image;
    g_log.clear();
    pv_cpu = pv_cpu_state{};
    for (int i = 0; i < 8; i++)
        pv_cpu.d[i] = 0x11110000u * (uint32_t)i + 0x0101u * (uint32_t)i;
    for (int i = 0; i < 7; i++)
        pv_cpu.a[i] = 0x100000u + 0x2000u * (uint32_t)i;
    pv_cpu.a[7] = k_ssp;
    pv_cpu.osp = k_usp;
    pv_cpu.s = 1;
    pv_cpu.imask = 7;
    pv_cpu.pc = pc;
    pv_cycles = k_start_cycles;
    pv_icount = k_start_icount;
    pv_next_event = k_start_cycles + k_no_deadline;
}

void set_flags(int x, int n, int z, int v, int c)
{
    pv_cpu.x = (uint8_t)x;
    pv_cpu.n = (uint8_t)n;
    pv_cpu.z = (uint8_t)z;
    pv_cpu.v = (uint8_t)v;
    pv_cpu.c = (uint8_t)c;
}

unsigned ccr() { return pv_get_sr() & 0x1F; }

// The six-byte frame an exception entry left at the active stack pointer.
struct frame {
    uint16_t sr;
    uint32_t ret;
};
frame stacked() { return {(uint16_t)get16(pv_cpu.a[7]), get32(pv_cpu.a[7] + 2)}; }

struct routine_case {
    const char *name;
    uint32_t pc;                       // pv_cpu.pc at the call
    std::function<void()> setup;       // changes to the base state
    int64_t budget;                    // pv_next_event - pv_cycles at the call
    uint32_t want_pc;
    int64_t want_cycles;
    uint64_t want_icount;
    std::function<void()> check;       // further expectations
    bool vs_interpreter;               // false: the interpreter differs by design
};

// The translated side: one call of the routine listed for pc.
void run_translated(const routine_case &c)
{
    base_state(c.pc);
    if (c.setup)
        c.setup();
    pv_next_event = pv_cycles + c.budget;
    g_log.clear();
    pv_recomp_fn *fn = lookup(c.pc);
    ASSERT_NE(fn, nullptr) << "no routine listed for the case's address";
    fn();
}

struct snapshot {
    pv_cpu_state cpu;
    int64_t cycles;
    std::vector<flat_bus::access> log;
    std::vector<uint8_t> mem;
};

snapshot take_snapshot(int64_t cycles)
{
    snapshot s{pv_cpu, cycles, g_log, g_mem};
    s.cpu.stopped = 0;
    return s;
}

// The interpreter's side: the same start state, stepped for n instructions.
snapshot run_interpreter(const routine_case &c, uint64_t n)
{
    base_state(c.pc);
    if (c.setup)
        c.setup();
    g_log.clear();
    m68k_set_irq(0);
    m68k_set_stopped(0);
    cpu_to_interpreter();
    int64_t cycles = 0;
    for (uint64_t i = 0; i < n; i++)
        cycles += m68k_execute(1);
    cpu_from_interpreter();
    return take_snapshot(cycles);
}

std::string describe(const pv_cpu_state &s)
{
    char b[128];
    snprintf(b, sizeof b, " osp %08X pc %08X xnzvc %d%d%d%d%d s %d t %d mask %d", s.osp, s.pc, s.x,
             s.n, s.z, s.v, s.c, s.s, s.t, s.imask);
    return registers_text(s.d, s.a, 8) + b;
}

void expect_same(const snapshot &tr, const snapshot &in)
{
    EXPECT_EQ(describe(tr.cpu), describe(in.cpu)) << "translated vs interpreter";
    EXPECT_EQ(tr.cycles, in.cycles) << "cycles, translated vs interpreter";
    EXPECT_EQ(tr.log, in.log) << "bus accesses, translated vs interpreter";
    EXPECT_TRUE(tr.mem == in.mem) << "memory differs from the interpreter's";
}

void run_case(const routine_case &c)
{
    SCOPED_TRACE(c.name);
    run_translated(c);
    if (testing::Test::HasFatalFailure())
        return;
    const int64_t cycles = pv_cycles - k_start_cycles;
    const uint64_t icount = pv_icount - k_start_icount;
    EXPECT_EQ(pv_cpu.pc, c.want_pc) << std::hex << "pc 0x" << pv_cpu.pc;
    EXPECT_EQ(cycles, c.want_cycles);
    EXPECT_EQ(icount, c.want_icount);
    if (c.check)
        c.check();
    if (!c.vs_interpreter)
        return;
    snapshot tr = take_snapshot(cycles);
    snapshot in = run_interpreter(c, icount);
    expect_same(tr, in);
}

class Routines : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        m68k_init();
        m68k_set_cpu_type(M68K_CPU_TYPE_68000);
        build_image();
    }
};

void run_all(const std::vector<routine_case> &cases)
{
    for (const routine_case &c : cases)
        run_case(c);
}

// A call, a return and the counting before the first access.
TEST_F(Routines, CallsAndReturns)
{
    run_all({
        {"entered at the start: four instructions up to the first JSR", RC_CALLS,
         [] {
             pv_cpu.a[4] = 0x100000;
             put32(0x104EB8, 0xCAFEBABE);
             pv_cpu.d[5] = 0x12345670;
             set_flags(1, 1, 1, 1, 1);
         },
         k_no_deadline, 0x051834, 52, 4,
         [] {
             EXPECT_EQ(pv_cpu.d[1], 0xCAFEBABEu);   // long read at A4 + 0x4EB9, odd
             EXPECT_EQ(pv_cpu.d[5], 0x1234567Eu);
             EXPECT_EQ(pv_cpu.d[0] & 0xFFFF, 0x0374u);
             EXPECT_EQ(ccr(), 0x10u);   // X kept, N Z V C from the MOVE.W
             EXPECT_EQ(pv_cpu.a[7], k_ssp - 4);
             const std::vector<flat_bus::access> want = {{'r', 2, 0x104EB8, 0xCAFE},
                                               {'r', 2, 0x104EBA, 0xBABE},
                                               {'w', 2, k_ssp - 4, 0x0005},
                                               {'w', 2, k_ssp - 2, 0xF118}};
             EXPECT_EQ(g_log, want);
             // Each access sees the clock at the end of its own instruction.
             const int64_t seen[] = {16, 16, 52, 52};
             for (size_t i = 0; i < g_log.size() && i < 4; i++)
                 EXPECT_EQ(g_log[i].cycles - k_start_cycles, seen[i]) << i;
         },
         true},
        {"entered at the second entry: MOVE.W and JSR", RC_CALLS_B, nullptr, k_no_deadline,
         0x051834, 28, 2,
         [] {
             EXPECT_EQ(pv_cpu.d[1], 0x11110101u);
             EXPECT_EQ(pv_cpu.a[7], k_ssp - 4);
             EXPECT_EQ(get32(k_ssp - 4), (uint32_t)RC_CALLS_RET1);
         },
         true},
        {"the return point of the first call holds the second", RC_CALLS_RET1, nullptr,
         k_no_deadline, 0x04DF8A, 20, 1,
         [] { EXPECT_EQ(get32(k_ssp - 4), (uint32_t)RC_CALLS_RET2); }, true},
        {"the RTS after the second call", RC_CALLS_RET2, [] { put32(k_ssp, 0x0000ABCE); },
         k_no_deadline, 0x00ABCE, 16, 1, [] { EXPECT_EQ(pv_cpu.a[7], k_ssp + 4); }, true},
        {"JSR (A7) goes where A7 pointed before the push", RC_JSR_SP, nullptr, k_no_deadline,
         k_ssp, 16, 1,
         [] {
             EXPECT_EQ(pv_cpu.a[7], k_ssp - 4);
             EXPECT_EQ(get32(k_ssp - 4), (uint32_t)RC_JSR_SP + 2);
         },
         true},
        {"RTS to a value with the high bits set keeps them", RC_RTS,
         [] { put32(k_ssp, 0xFF00EA3A); }, k_no_deadline, 0xFF00EA3A, 16, 1,
         [] { EXPECT_EQ(pv_cpu.a[7], k_ssp + 4); }, true},
    });
}

// Budget tests on backward in-place branches, and loops run to their end.
TEST_F(Routines, LoopsAndTheBudget)
{
    // RC_SPIN: MOVEQ (4), then turns of ADDQ.L (8) and BRA (10).
    run_all({
        {"an endless loop returns at the turn that reaches the deadline", RC_SPIN, nullptr,
         4 + 3 * 18, RC_SPIN_HEAD, 4 + 3 * 18, 7, [] { EXPECT_EQ(pv_cpu.d[0], 3u); }, true},
        {"one cycle more budget costs a whole further turn", RC_SPIN, nullptr, 4 + 3 * 18 + 1,
         RC_SPIN_HEAD, 4 + 4 * 18, 9, [] { EXPECT_EQ(pv_cpu.d[0], 4u); }, true},
        {"a deadline passed before the call still allows one turn", RC_SPIN, nullptr, -100,
         RC_SPIN_HEAD, 4 + 18, 3, [] { EXPECT_EQ(pv_cpu.d[0], 1u); }, true},
        {"re-entered at the loop head after a budget exit", RC_SPIN_HEAD,
         [] { pv_cpu.d[0] = 7; }, 2 * 18, RC_SPIN_HEAD, 2 * 18, 4,
         [] { EXPECT_EQ(pv_cpu.d[0], 9u); }, true},
        {"DBRA loop run out: 1918 cycles, 128 instructions", RC_CLEAR,
         [] {
             pv_cpu.a[0] = k_data;
             pv_cpu.d[0] = 0xABCD0000;
             memset(&g_mem[k_data], 0xFF, 256);
             put32(k_ssp, 0x00001234);
         },
         k_no_deadline, 0x001234, 1918, 128,
         [] {
             EXPECT_EQ(pv_cpu.d[0], 0xABCDFFFFu);
             EXPECT_EQ(pv_cpu.a[0], k_data + 252);
             for (uint32_t i = 0; i < 252; i++)
                 ASSERT_EQ(g_mem[k_data + i], 0) << i;
             EXPECT_EQ(g_mem[k_data + 252], 0xFF);
             // The k-th CLR.L (two word writes) sees MOVE.W, k CLR.Ls and
             // k - 1 taken DBRAs.
             ASSERT_EQ(g_log.size(), 2u * 63 + 2);
             for (int64_t k = 1; k <= 63; k++)
                 ASSERT_EQ(g_log[2 * (size_t)k - 1].cycles - k_start_cycles,
                           8 + 20 * k + 10 * (k - 1)) << k;
         },
         true},
        {"DBRA loop: a budget exit after the first turn", RC_CLEAR,
         [] { pv_cpu.a[0] = k_data; }, 8 + 20 + 10, RC_CLEAR_HEAD, 8 + 20 + 10, 3,
         [] {
             EXPECT_EQ(pv_cpu.d[0] & 0xFFFF, 61u);
             EXPECT_EQ(pv_cpu.a[0], k_data + 4);
         },
         true},
        {"DBRA with a zero counter falls through after one turn", RC_FILL,
         [] {
             pv_cpu.a[0] = k_data;
             pv_cpu.d[0] = 0x1234BEEF;
             pv_cpu.d[1] = 0x56780000;
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 8 + 14 + 16, 3,
         [] {
             EXPECT_EQ(pv_cpu.d[1], 0x5678FFFFu);
             EXPECT_EQ(get16(k_data), 0xBEEFu);
         },
         true},
        {"DBRA with a large counter stops at the deadline, writes done", RC_FILL,
         [] {
             pv_cpu.a[0] = k_data;
             pv_cpu.d[0] = 0x1234BEEF;
             pv_cpu.d[1] = 100;
         },
         8 + 10, RC_FILL, 8 + 10, 2,
         [] {
             EXPECT_EQ(pv_cpu.d[1], 99u);
             EXPECT_EQ(get16(k_data), 0xBEEFu);
         },
         true},
        {"a forward branch taken in place makes no budget test", RC_BRANCH,
         [] {
             pv_cpu.d[0] = 0x00010000;
             put32(k_ssp, 0x00005000);
         },
         -100, 0x005000, 4 + 10 + 4 + 16, 4, [] { EXPECT_EQ(pv_cpu.d[0], 2u); }, true},
        {"the same branch not taken", RC_BRANCH,
         [] {
             pv_cpu.d[0] = 5;
             put32(k_ssp, 0x00005000);
         },
         -100,
         0x005000, 4 + 8 + 4 + 16, 4, [] { EXPECT_EQ(pv_cpu.d[0], 1u); }, true},
        {"a branch to its own address returns at once", RC_SELF, nullptr, k_no_deadline,
         RC_SELF, 10, 1, nullptr, true},
        {"DBRA onto itself counts down in place", RC_IDLE,
         [] {
             pv_cpu.d[0] = 0xABCD0005;
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 5 * 10 + 14 + 16, 7,
         [] { EXPECT_EQ(pv_cpu.d[0], 0xABCDFFFFu); }, true},
        {"DBRA onto itself stops at the deadline with pc at itself", RC_IDLE,
         [] { pv_cpu.d[0] = 1000; }, 3 * 10, RC_IDLE, 3 * 10, 3,
         [] { EXPECT_EQ(pv_cpu.d[0], 997u); }, true},
        {"a branch to an odd address exits with that address", RC_ODD, nullptr, k_no_deadline,
         RC_ODD + 3, 10, 1, nullptr, true},
    });
}

// Exceptions raised by translated code: the instruction's own time, the
// entry's 34, the flags of the instructions before it.
TEST_F(Routines, Exceptions)
{
    run_all({
        {"DIVU by zero entered at the DIVU: 174 cycles", RC_DIVU_B,
         [] {
             pv_cpu.d[0] = 0x55550000;
             pv_cpu.d[1] = 0x12345678;
             set_flags(1, 0, 1, 1, 1);
         },
         k_no_deadline, rc_handler(5), 140 + 34, 1,
         [] {
             EXPECT_EQ(pv_cpu.d[1], 0x12345678u);
             EXPECT_EQ(ccr(), 0x17u);
             EXPECT_EQ(pv_cpu.a[7], k_ssp - 6);
             EXPECT_EQ(stacked().sr, 0x2717u);
             EXPECT_EQ(stacked().ret, (uint32_t)RC_DIVU_B + 2);
             ASSERT_FALSE(g_log.empty());
             EXPECT_EQ(g_log[0].cycles - k_start_cycles, 140);   // the frame, before the 34
         },
         true},
        {"DIVU by zero stacks the flags of the MOVEQ before it", RC_DIVU,
         [] {
             pv_cpu.d[0] = 0x55550000;
             set_flags(1, 0, 1, 1, 1);
         },
         k_no_deadline, rc_handler(5), 4 + 140 + 34, 2,
         [] {
             EXPECT_EQ(pv_cpu.d[2], 0xFFFFFFFFu);
             EXPECT_EQ(stacked().sr, 0x2718u);
         },
         true},
        {"DIVS (A0)+ by zero raises A0 first", RC_DIVS,
         [] {
             pv_cpu.a[0] = k_data;
             put16(k_data, 0);
         },
         k_no_deadline, rc_handler(5), 162 + 34, 1,
         [] {
             EXPECT_EQ(pv_cpu.a[0], k_data + 2);
             EXPECT_EQ(stacked().ret, (uint32_t)RC_DIVS + 2);
         },
         true},
        {"TRAP #11 after CLR.W resumes at the next instruction", RC_TRAP,
         [] { pv_cpu.d[1] = 0xFFFFFFFF; }, k_no_deadline, rc_handler(43), 4 + 4 + 34, 2,
         [] {
             EXPECT_EQ(pv_cpu.d[1], 0xFFFF0000u);
             EXPECT_EQ(stacked().sr, 0x2704u);
             EXPECT_EQ(stacked().ret, (uint32_t)RC_TRAP + 4);
         },
         true},
        {"a word the 68000 does not define: vector 4, nothing but the entry's 34", RC_VECTORS,
         nullptr, k_no_deadline, rc_handler(4), 34, 1,
         [] { EXPECT_EQ(stacked().ret, (uint32_t)RC_VECTORS); }, true},
        {"line A: vector 10, 4 + 34", RC_VECTORS + 2, nullptr, k_no_deadline, rc_handler(10),
         38, 1, [] { EXPECT_EQ(stacked().ret, RC_VECTORS + 2u); }, true},
        {"line F word of the zero-time block: vector 11, 34", RC_VECTORS + 4, nullptr,
         k_no_deadline, rc_handler(11), 34, 1, nullptr, true},
        {"other line F word: vector 11, 4 + 34", RC_VECTORS + 6, nullptr, k_no_deadline,
         rc_handler(11), 38, 1, nullptr, true},
        {"ILLEGAL: vector 4, 4 + 34, its own address stacked", RC_VECTORS + 8, nullptr,
         k_no_deadline, rc_handler(4), 38, 1,
         [] { EXPECT_EQ(stacked().ret, RC_VECTORS + 8u); }, true},
        {"TRAPV with V set: vector 7, the next instruction stacked", RC_TRAPV,
         [] { set_flags(0, 0, 0, 1, 0); }, k_no_deadline, rc_handler(7), 4 + 34, 1,
         [] { EXPECT_EQ(stacked().ret, RC_TRAPV + 2u); }, true},
        {"TRAPV with V clear goes on", RC_TRAPV, [] { put32(k_ssp, 0x00005000); },
         k_no_deadline, 0x005000, 4 + 16, 2, nullptr, true},
        {"TRAP in user state: the frame goes to the supervisor stack", RC_TRAP,
         [] {
             pv_cpu.s = 0;
             pv_cpu.imask = 0;
             pv_cpu.a[7] = k_usp;
             pv_cpu.osp = k_ssp;
         },
         k_no_deadline, rc_handler(43), 4 + 4 + 34, 2,
         [] {
             EXPECT_EQ(pv_cpu.s, 1);
             EXPECT_EQ(pv_cpu.a[7], k_ssp - 6);
             EXPECT_EQ(pv_cpu.osp, k_usp);
             EXPECT_EQ(stacked().sr, 0x0004u);
             EXPECT_EQ(stacked().ret, RC_TRAP + 4u);
         },
         true},
        {"CHK out of bounds: N from the sign, vector 6", RC_CHK,
         [] {
             pv_cpu.d[0] = 0x0000FFFF;
             pv_cpu.d[1] = 5;
             set_flags(1, 0, 1, 1, 1);
         },
         k_no_deadline, rc_handler(6), 10 + 34, 1,
         [] {
             EXPECT_EQ(ccr(), 0x18u);
             EXPECT_EQ(stacked().ret, (uint32_t)RC_CHK + 2);
         },
         true},
        {"CHK in bounds leaves N alone and goes on", RC_CHK,
         [] {
             pv_cpu.d[0] = 0;
             pv_cpu.d[1] = 5;
             set_flags(0, 1, 0, 1, 1);
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 10 + 16, 2, [] { EXPECT_EQ(ccr(), 0x0Cu); }, true},
    });
}

// Whole status-register writes end the routine; RTE pops its frame from
// the stack that was active.
TEST_F(Routines, StatusRegisterWrites)
{
    run_all({
        {"MOVE #$2000,SR exits with pc at the next instruction", RC_SR_WRITE,
         [] { pv_cpu.d[0] = 0x77777777; }, k_no_deadline, RC_SR_WRITE + 4, 16, 1,
         [] {
             EXPECT_EQ(pv_cpu.imask, 0);
             EXPECT_EQ(pv_cpu.s, 1);
             EXPECT_EQ(pv_cpu.d[0], 0x77777777u);   // the MOVEQ after it did not run
             EXPECT_EQ(pv_cpu.a[7], k_ssp);
         },
         true},
        {"MOVE #$2700,SR in supervisor state", RC_SR_SUPER, [] { pv_cpu.imask = 0; },
         k_no_deadline, RC_SR_SUPER + 4, 16, 1, [] { EXPECT_EQ(pv_cpu.imask, 7); }, true},
        {"ANDI #$F8FF,SR lowers the mask and exits", RC_SR_IMM,
         [] { set_flags(1, 0, 1, 0, 1); }, k_no_deadline, RC_SR_IMM + 4, 20, 1,
         [] {
             EXPECT_EQ(pv_cpu.imask, 0);
             EXPECT_EQ(ccr(), 0x15u);
         },
         true},
        {"ORI #$0700,SR raises it", RC_SR_IMM + 4, [] { pv_cpu.imask = 2; }, k_no_deadline,
         RC_SR_IMM + 8, 20, 1, [] { EXPECT_EQ(pv_cpu.imask, 7); }, true},
        {"EORI #$2000,SR leaves supervisor state: stack pointers exchanged", RC_SR_IMM + 8,
         nullptr, k_no_deadline, RC_SR_IMM + 12, 20, 1,
         [] {
             EXPECT_EQ(pv_cpu.s, 0);
             EXPECT_EQ(pv_cpu.a[7], k_usp);
             EXPECT_EQ(pv_cpu.osp, k_ssp);
         },
         true},
        {"MOVE SR,-(A7) and MOVE SR,D1 compose the status register", RC_SR_READ,
         [] {
             set_flags(1, 1, 0, 1, 0);
             put16(k_ssp, 0x5000);
         },
         k_no_deadline, 0x271A5000, 14 + 6 + 16, 3,
         [] {
             EXPECT_EQ(pv_cpu.d[1], 0x1111271Au);   // low word only
             EXPECT_EQ(pv_cpu.a[7], k_ssp + 2);
         },
         true},
        {"MOVE A1,USP / MOVE USP,A0 in supervisor state go through osp", RC_USP,
         [] {
             pv_cpu.a[1] = 0x10D000;
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 4 + 4 + 16, 3,
         [] {
             EXPECT_EQ(pv_cpu.osp, 0x10D000u);
             EXPECT_EQ(pv_cpu.a[0], 0x10D000u);
             EXPECT_EQ(pv_cpu.a[7], k_ssp + 4);
         },
         true},
        {"STOP is left to the interpreter: exit at its address, uncounted", RC_STOP,
         [] { pv_cpu.d[0] = 0; }, k_no_deadline, RC_STOP + 2, 4, 1,
         [] {
             EXPECT_EQ(pv_cpu.d[0], 1u);
             EXPECT_EQ(pv_cpu.imask, 7);
             EXPECT_EQ(pv_cpu.stopped, 0);
             EXPECT_EQ(lookup(RC_STOP + 2), nullptr);   // never listed
         },
         true},
        {"MOVE USP,A0 in supervisor state reads osp", RC_USP + 2,
         [] { put32(k_ssp, 0x00005000); }, k_no_deadline, 0x005000, 4 + 16, 2,
         [] { EXPECT_EQ(pv_cpu.a[0], k_usp); }, true},
        {"RESET in supervisor state changes nothing but the counters", RC_RESET,
         [] { put32(k_ssp, 0x00005000); }, k_no_deadline, 0x005000, 132 + 16, 2, nullptr, true},
        {"RTE to user state exchanges the stack pointers", RC_RTE,
         [] {
             put16(k_ssp, 0x001F);
             put32(k_ssp + 2, 0x00005678);
         },
         k_no_deadline, 0x005678, 20, 1,
         [] {
             EXPECT_EQ(pv_cpu.s, 0);
             EXPECT_EQ(pv_cpu.imask, 0);
             EXPECT_EQ(ccr(), 0x1Fu);
             EXPECT_EQ(pv_cpu.a[7], k_usp);
             EXPECT_EQ(pv_cpu.osp, k_ssp + 6);
         },
         true},
    });
}

// Privileged instructions in user state: the privilege violation (vector 8)
// in place of the instruction, which counts as executed but takes no time
// of its own; the frame holds the instruction's own address and goes to the
// supervisor stack. Nothing of the instruction happens.
TEST_F(Routines, PrivilegedInstructionsInUserState)
{
    struct priv_case {
        const char *name;
        uint32_t pc;        // where the routine is entered
        uint32_t at;        // the privileged instruction
        int64_t before;     // cycles of the instructions before it
        uint16_t sr;        // the status register stacked
    };
    const priv_case cases[] = {
        {"MOVE #$2700,SR", RC_SR_SUPER, RC_SR_SUPER, 0, 0x15},
        {"ANDI #$F8FF,SR", RC_SR_IMM, RC_SR_IMM, 0, 0x15},
        {"ORI #$0700,SR", RC_SR_IMM + 4, RC_SR_IMM + 4, 0, 0x15},
        {"EORI #$2000,SR", RC_SR_IMM + 8, RC_SR_IMM + 8, 0, 0x15},
        {"RTE", RC_RTE, RC_RTE, 0, 0x15},
        {"MOVE A1,USP", RC_USP, RC_USP, 0, 0x15},
        {"MOVE USP,A0", RC_USP + 2, RC_USP + 2, 0, 0x15},
        {"RESET", RC_RESET, RC_RESET, 0, 0x15},
        {"STOP #$2000 after MOVEQ #1,D0", RC_STOP, RC_STOP + 2, 4, 0x10},
    };
    std::vector<routine_case> rcs;
    for (const priv_case &p : cases) {
        const uint32_t at = p.at;
        const uint16_t sr = p.sr;
        const uint64_t n = p.pc == p.at ? 1 : 2;
        rcs.push_back({p.name, p.pc,
                       [] {
                           pv_cpu.s = 0;
                           pv_cpu.imask = 0;
                           pv_cpu.a[7] = k_usp;
                           pv_cpu.osp = k_ssp;
                           pv_cpu.a[1] = 0x10D000;
                           set_flags(1, 0, 1, 0, 1);
                           put16(k_usp, 0x2700);   // what an RTE would pop
                           put32(k_usp + 2, 0x00005678);
                       },
                       k_no_deadline, rc_handler(8), p.before + 34, n,
                       [at, sr] {
                           EXPECT_EQ(pv_cpu.s, 1);
                           EXPECT_EQ(pv_cpu.imask, 0);
                           EXPECT_EQ(pv_cpu.a[7], k_ssp - 6);
                           EXPECT_EQ(pv_cpu.osp, k_usp);   // USP untouched
                           EXPECT_EQ(pv_cpu.a[0], 0x100000u);
                           EXPECT_EQ(stacked().sr, sr);
                           EXPECT_EQ(stacked().ret, at);
                       },
                       true});
    }
    run_all(rcs);
}

// Flags carried between instructions of one routine, and code in the
// system ROM.
TEST_F(Routines, FlagsAcrossInstructions)
{
    auto zero_regs = [] {
        for (int i = 0; i < 4; i++)
            pv_cpu.d[i] = 0;
        put32(k_ssp, 0x00005000);
    };
    run_all({
        {"ADDX.L chain over zeros keeps Z", RC_ADDX,
         [=] {
             zero_regs();
             set_flags(0, 1, 1, 1, 1);
         },
         k_no_deadline, 0x005000, 8 + 8 + 16, 3, [] { EXPECT_EQ(ccr(), 0x04u); }, true},
        {"ADDX.L chain: a non-zero low part clears Z for good", RC_ADDX,
         [=] {
             zero_regs();
             pv_cpu.d[1] = 1;
             set_flags(0, 0, 1, 0, 0);
         },
         k_no_deadline, 0x005000, 8 + 8 + 16, 3,
         [] {
             EXPECT_EQ(pv_cpu.d[0], 1u);
             EXPECT_EQ(ccr(), 0x00u);
         },
         true},
        {"ADDX.L chain: the carry of the low part reaches the high part", RC_ADDX,
         [=] {
             zero_regs();
             pv_cpu.d[0] = 0xFFFFFFFF;
             pv_cpu.d[1] = 1;
             set_flags(0, 0, 1, 0, 0);
         },
         k_no_deadline, 0x005000, 8 + 8 + 16, 3,
         [] {
             EXPECT_EQ(pv_cpu.d[0], 0u);
             EXPECT_EQ(pv_cpu.d[2], 1u);
             EXPECT_EQ(ccr(), 0x00u);
         },
         true},
        {"64-bit add then negate: X carried, C of the low parts unused", RC_WIDE,
         [] {
             pv_cpu.d[0] = 0xFFFFFFFF;
             pv_cpu.d[1] = 2;
             pv_cpu.d[2] = 5;
             pv_cpu.d[3] = 7;
             set_flags(0, 0, 0, 0, 0);
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 6 + 8 + 6 + 6 + 16, 5,
         [] {
             // 0x00000005_00000002 + 0x00000007_FFFFFFFF = 0x0000000D_00000001,
             // negated: 0xFFFFFFF2_FFFFFFFF.
             EXPECT_EQ(pv_cpu.d[1], 0xFFFFFFFFu);
             EXPECT_EQ(pv_cpu.d[2], 0xFFFFFFF2u);
             EXPECT_EQ(ccr(), 0x19u);
         },
         true},
        {"a loop counting carries with ADDX", RC_CARRIES,
         [] {
             pv_cpu.d[1] = 0;
             pv_cpu.d[3] = 0x9E3779B9;
             pv_cpu.d[4] = 9;
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 4 + 4 + 9 * (6 + 8 + 10) + (6 + 8 + 14) + 16, 33,
         [] {
             EXPECT_EQ(pv_cpu.d[1], 0x2E2AC13Au);
             EXPECT_EQ(pv_cpu.d[2], 6u);
         },
         true},
        {"MOVE to CCR read by the next branch", RC_CCR,
         [] {
             pv_cpu.d[0] = 0x55;
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 16 + 10 + 16, 3,
         [] {
             EXPECT_EQ(pv_cpu.d[0], 0x55u);
             EXPECT_EQ(ccr(), 0x1Fu);
         },
         true},
        {"system ROM: OR.B falls into the JMP", RC_BIOS_OR,
         [] {
             pv_cpu.d[0] = 0x123456F0;
             pv_cpu.d[2] = 0x0000000F;
             set_flags(1, 0, 1, 1, 1);
         },
         k_no_deadline, 0xC11002, 16, 2,
         [] {
             EXPECT_EQ(pv_cpu.d[0], 0x123456FFu);
             EXPECT_EQ(ccr(), 0x18u);
         },
         true},
        {"system ROM: the JMP's own entry", RC_BIOS_JMP, nullptr, k_no_deadline, 0xC11002, 12,
         1, nullptr, true},
    });
}

// Sequences whose time or accesses depend on more than one instruction.
TEST_F(Routines, RegisterAndMemorySequences)
{
    run_all({
        {"register-count shift, then Scc on its carry, both timed by their data", RC_SHIFTS,
         [] {
             pv_cpu.d[0] = 0x80000001;
             pv_cpu.d[1] = 1;
             pv_cpu.d[2] = 0;
             pv_cpu.d[3] = 0xFFFFFFFF;
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, (8 + 2) + 6 + (6 + 2) + 4 + 16, 5,
         [] {
             EXPECT_EQ(pv_cpu.d[0], 1u);
             EXPECT_EQ(pv_cpu.d[2], 0xFFu);
             EXPECT_EQ(pv_cpu.d[3], 0xFFFFFF00u);
         },
         true},
        {"a stack frame: LINK, MOVEM out and back, UNLK", RC_FRAME,
         [] {
             pv_cpu.d[0] = 0xDEADBEEF;
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 16 + (8 + 80) + 16 + 16 + (12 + 80) + 12 + 16, 7,
         [] {
             EXPECT_EQ(pv_cpu.a[6], 0x10C000u);
             EXPECT_EQ(pv_cpu.a[7], k_ssp + 4);
             EXPECT_EQ(get32(k_ssp - 4), 0x10C000u);   // the old A6
             EXPECT_EQ(get32(k_ssp - 8), 0xDEADBEEFu);
             EXPECT_EQ(get32(k_ssp - 12), 0x22220202u);
             EXPECT_EQ(get32(k_ssp - 52), 0x22220202u);   // D2, lowest of the saved block
         },
         true},
        {"JMP through a PC-relative index goes to the computed address", RC_JTAB,
         [] { pv_cpu.d[1] = 0x1234FFF0; }, k_no_deadline, RC_JTAB + 4 - 16, 14, 1, nullptr, true},
        {"ABCD over two memory bytes: the carry and Z carried between them", RC_BCD,
         [] {
             pv_cpu.a[0] = k_data + 2;
             pv_cpu.a[1] = k_data + 0x12;
             put16(k_data, 0x1299);
             put16(k_data + 0x10, 0x3401);
             set_flags(0, 0, 1, 0, 0);
             put32(k_ssp, 0x00005000);
         },
         k_no_deadline, 0x005000, 18 + 18 + 16, 3,
         [] {
             EXPECT_EQ(get16(k_data + 0x10), 0x4700u);
             EXPECT_EQ(pv_cpu.a[0], k_data);
             EXPECT_EQ(pv_cpu.a[1], k_data + 0x10);
             EXPECT_EQ(pv_cpu.x, 0);
             EXPECT_EQ(pv_cpu.z, 0);
         },
         true},
    });
}

// Constant addresses keep the page-map test at every access: a long read
// across a page boundary takes each word from its own page, and a page
// that loses its host memory between two calls sends the next access to
// the slow path.
TEST_F(Routines, ConstantAddressesTestThePageMapEveryTime)
{
    std::vector<uint8_t> page10(0x10000), page11(0x10000);
    page10[0xFFFE] = 0x12;
    page10[0xFFFF] = 0x34;
    page11[0] = 0x56;
    page11[1] = 0x78;
    page10[k_ssp - 0x100000 + 2] = 0x50;   // the return address 0x00005000 on the stack
    for (int turn = 0; turn < 2; turn++) {
        SCOPED_TRACE(turn);
        base_state(RC_CONST);
        put16(0x110000, 0x9ABC);   // seen only through the slow path
        pv_recomp_fn *fn = lookup(RC_CONST);
        ASSERT_NE(fn, nullptr);
        pv_rmap[0x10] = page10.data();
        pv_rmap[0x11] = turn == 0 ? page11.data() : nullptr;
        pv_wmap[0x11] = turn == 0 ? page11.data() : nullptr;
        fn();
        pv_rmap[0x10] = pv_rmap[0x11] = pv_wmap[0x11] = nullptr;
        EXPECT_EQ(pv_cpu.pc, 0x005000u);
        if (turn == 0) {
            EXPECT_EQ(pv_cpu.d[0], 0x12345678u);
            EXPECT_EQ(page11[0], 0x56);   // MOVE.W wrote the low word back
            EXPECT_EQ(page11[1], 0x78);
            EXPECT_EQ(get16(0x110000), 0x9ABCu);
        } else {
            EXPECT_EQ(pv_cpu.d[0], 0x12349ABCu);
            const std::vector<flat_bus::access> want = {{'r', 2, 0x110000, 0x9ABC},
                                              {'w', 2, 0x110000, 0x9ABC}};
            EXPECT_EQ(g_log, want);
        }
    }
}

// A routine entered at an address its entry switch does not hold stops the
// run through pv_bad_dispatch, with the value it was given, before doing
// anything.
TEST_F(Routines, UnlistedProgramCounterStopsTheRun)
{
    const uint32_t pcs[] = {
        RC_ODD + 1,            // odd: looked up at the even address below
        0x01000000 | RC_RTS,   // bits above 23
        0xC20000 | (RC_BIOS_OR & 0xFFFF),   // a system-ROM mirror
        0xFF000000 | RC_BIOS_JMP,
    };
    for (uint32_t pc : pcs) {
        SCOPED_TRACE(testing::Message() << std::hex << "pc 0x" << pc);
        base_state(pc);
        pv_recomp_fn *fn = lookup(pc);
        ASSERT_NE(fn, nullptr);
        uint32_t got = 0;
        try {
            fn();
            ADD_FAILURE() << "the routine ran";
        } catch (const bad_dispatch &b) {
            got = b.pc;
        }
        EXPECT_EQ(got, pc);
        EXPECT_EQ(pv_cycles, k_start_cycles);
        EXPECT_EQ(pv_icount, k_start_icount);
        EXPECT_TRUE(g_log.empty());
    }
}

// The generated table against the generated routines: sorted and unique,
// every listed address accepted by its routine, and no routine accepting an
// address listed for another.
TEST_F(Routines, TableAndEntrySwitchesAgree)
{
    ASSERT_GT(pv_recomp_count, 0u);
    std::map<pv_recomp_fn *, std::set<uint32_t>> by_fn;
    for (uint64_t i = 0; i < pv_recomp_count; i++) {
        const pv_recomp_entry &e = pv_recomp_table[i];
        if (i > 0) {
            EXPECT_LT(pv_recomp_table[i - 1].addr, e.addr);
        }
        EXPECT_EQ(e.addr & 1, 0u);
        by_fn[e.fn].insert(e.addr);
    }
    int runs = 0;
    g_mem = g_image;
    for (auto &kv : by_fn) {
        for (uint64_t i = 0; i < pv_recomp_count; i++) {
            const uint32_t addr = pv_recomp_table[i].addr;
            const bool own = kv.second.count(addr) != 0;
            base_state(addr, false);   // what earlier runs wrote does not matter here
            pv_next_event = pv_cycles;   // loops leave at their first budget test
            bool rejected = false;
            try {
                kv.first();
            } catch (const bad_dispatch &) {
                rejected = true;
            }
            EXPECT_EQ(rejected, !own) << std::hex << "address 0x" << addr;
            runs++;
        }
    }
    EXPECT_EQ(runs, (int)(by_fn.size() * pv_recomp_count));

    // The manifest counts what the table holds.
    std::ifstream in(KESTRUM_RC_MANIFEST);
    ASSERT_TRUE(in) << KESTRUM_RC_MANIFEST;
    std::map<std::string, uint64_t> m;
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        m[key] = value;
    EXPECT_EQ(m["routines"], by_fn.size());
    EXPECT_EQ(m["entries"], pv_recomp_count);
    EXPECT_EQ(m["entries_bios"], 2u + 1u);   // OR.B, JMP, and the JMP's target
}

} // namespace
