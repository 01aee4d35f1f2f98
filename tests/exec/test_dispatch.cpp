// Dispatch loop: interrupt entry, STOP idling, routine lookup, mixed-mode
// stepping and interpreter-only slices.
#include <sys/resource.h>
#include <cstdio>
#include "harness.h"
#include "m68k/m68k.h"
#include "test_child.h"
#include "test_files.h"

using DispatchTest = ExecTest;

// An idle loop (a branch to itself) at 0x001000, handlers for the three
// autovectors at 0x002000 + 0x100 * level, and the system-ROM entry 0xC00400.
static void idle_table(std::vector<pv_recomp_entry> &t)
{
    t = {
        {0x001000, test_routine<0x001000, 10, 0x001000>},
        {0x002100, test_routine<0x002100, 10, 0x002100>},
        {0x002200, test_routine<0x002200, 10, 0x002200>},
        {0x002300, test_routine<0x002300, 10, 0x002300>},
        {0xC00400, test_routine<0xC00400, 12, 0xC00400>},
    };
}

static void set_autovectors(void)
{
    for (uint32_t level = 1; level <= 3; level++)
        fake_poke32(0x60 + 4 * level, 0x002000 + 0x100 * level);
}

TEST_F(DispatchTest, TargetNotAheadOnlySetsDeadline)
{
    idle_table(table);
    init();
    start_at(0x001000);
    pv_cycles = 500;
    exec_run(400);
    EXPECT_EQ(pv_next_event, 400);
    EXPECT_EQ(pv_cycles, 500);
    EXPECT_TRUE(g_calls.empty());
}

struct irq_case {
    uint8_t pending;
    uint8_t imask;
    uint8_t stopped;
    unsigned entered;   // level entered, 0 for none
};

TEST_F(DispatchTest, InterruptEntryTable)
{
    const irq_case cases[] = {
        {0x01, 1, 0, 0},  // level equal to the mask: not taken
        {0x01, 0, 0, 1},
        {0x03, 1, 0, 2},  // level 2 through the long at 0x68
        {0x07, 2, 0, 3},
        {0x04, 3, 1, 0},  // stopped, nothing admitted: idles
        {0x02, 1, 1, 2},  // entry from STOP
    };
    idle_table(table);
    init();
    for (const irq_case &c : cases) {
        SetUp();
        init();
        start_at(0x001000, c.imask);
        set_autovectors();
        pv_cpu.x = 1;
        pv_cpu.stopped = c.stopped;
        pv_irq_pending = c.pending;
        pv_cycles = 1000;
        exec_run(1000 + 44 + 5);
        SCOPED_TRACE(testing::Message() << "pending " << int(c.pending) << " mask " << int(c.imask));
        EXPECT_EQ(pv_irq_pending, c.pending);  // requests stay until acknowledged
        if (!c.entered) {
            EXPECT_EQ(pv_cpu.a[7], 0x10F000u);
            EXPECT_EQ(pv_cpu.stopped, c.stopped);
            EXPECT_EQ(g_calls[0x001000], c.stopped ? 0 : 5);
            EXPECT_EQ(pv_cycles, c.stopped ? 1049 : 1050);
            continue;
        }
        EXPECT_EQ(pv_cpu.stopped, 0);
        EXPECT_EQ(pv_cpu.imask, c.entered);
        EXPECT_EQ(pv_cpu.a[7], 0x10F000u - 6);
        EXPECT_EQ(fake_peek16(0x10EFFA), 0x2010 | c.imask << 8);  // old SR, X kept
        EXPECT_EQ(fake_peek32(0x10EFFC), 0x001000u);
        EXPECT_EQ(g_calls[0x002000 + 0x100 * c.entered], 1);
        EXPECT_EQ(pv_cycles, 1000 + 44 + 10);
    }
}

TEST_F(DispatchTest, InterruptFromUserStateSwapsStacks)
{
    idle_table(table);
    init();
    start_at(0x001000, 0);
    set_autovectors();
    pv_cpu.s = 0;
    pv_cpu.t = 1;
    pv_cpu.a[7] = 0x10E800;  // user stack
    pv_cpu.osp = 0x10F000;   // supervisor stack
    pv_irq_pending = 1;
    exec_run(50);
    EXPECT_EQ(pv_cpu.s, 1);
    EXPECT_EQ(pv_cpu.t, 0);
    EXPECT_EQ(pv_cpu.osp, 0x10E800u);
    EXPECT_EQ(pv_cpu.a[7], 0x10EFFAu);
    EXPECT_EQ(fake_peek16(0x10EFFA), 0x8000);
}

TEST_F(DispatchTest, PendingInterruptReenteredWhenMaskDrops)
{
    idle_table(table);
    init();
    start_at(0x001000, 0);
    set_autovectors();
    pv_irq_pending = 1;
    exec_run(100);  // entered once, then the handler idles at mask 1
    EXPECT_EQ(g_calls[0x002100], 6);
    EXPECT_EQ(pv_cpu.a[7], 0x10F000u - 6);
    pv_set_sr(0x2000);
    exec_run(200);
    EXPECT_EQ(pv_cpu.a[7], 0x10F000u - 12);
    pv_set_sr(0x2000);
    pv_irq_pending = 0;  // acknowledged
    exec_run(300);
    EXPECT_EQ(pv_cpu.a[7], 0x10F000u - 12);
}

TEST_F(DispatchTest, InterruptReachingDeadline)
{
    // A handler with a routine is still called once ...
    idle_table(table);
    init();
    start_at(0x001000, 0);
    set_autovectors();
    pv_irq_pending = 1;
    exec_run(44);
    EXPECT_EQ(g_calls[0x002100], 1);
    EXPECT_EQ(pv_cycles, 54);

    // ... one without gets no interpreted step, but is a missed entry.
    SetUp();
    idle_table(table);
    init();
    start_at(0x001000, 0);
    fake_poke32(0x64, 0x003000);
    pv_irq_pending = 1;
    exec_run(40);
    EXPECT_EQ(pv_cycles, 44);
    EXPECT_EQ(pv_cpu.pc, 0x003000u);
    EXPECT_EQ(fk.steps, 0);
    EXPECT_TRUE(fk.budgets.empty());
    EXPECT_NE(report().find("interpreted instructions 0, 1 uncovered"), std::string::npos);
}

TEST_F(DispatchTest, StoppedIdlesToDeadline)
{
    idle_table(table);
    init();
    start_at(0x001000, 0);
    pv_cpu.stopped = 1;
    pv_cycles = 10;
    exec_run(5000);
    EXPECT_EQ(pv_cycles, 5000);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(fk.steps, 0);
}

TEST_F(DispatchTest, InexactProgramCountersAreInterpreted)
{
    idle_table(table);
    // Each of these would abort in the routine's entry switch if dispatched.
    const uint32_t pcs[] = {0x001001, 0x01001000, 0xC20400, 0xCE0400, 0x100000};
    for (uint32_t pc : pcs) {
        SetUp();
        init();
        start_at(pc);
        fk.program[pc] = [] { fk.pc = 0x001000; return 8; };  // then reaches the routine
        exec_run(20);
        EXPECT_EQ(fk.steps, 1) << std::hex << pc;
        EXPECT_EQ(g_calls[0x001000], 2) << std::hex << pc;
        EXPECT_EQ(exec_interp_instrs, 1u);
    }
    // The exact addresses are dispatched to their routines.
    SetUp();
    init();
    start_at(0xC00400);
    exec_run(20);
    EXPECT_EQ(g_calls[0xC00400], 2);
    EXPECT_EQ(fk.steps, 0);
}

TEST_F(DispatchTest, EmptyTableAndInterpOnlyNeverCallRoutines)
{
    idle_table(table);
    init(1);
    start_at(0x001000);
    exec_run(400);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(exec_native_blocks, 0u);
    EXPECT_EQ(exec_interp_instrs, 0u);  // not counted in interpreter-only mode
    EXPECT_EQ(fk.steps, 100);
    EXPECT_NE(report().find("0 uncovered"), std::string::npos);
}

TEST_F(DispatchTest, MixedModeRecordsJumpsOverTenBytes)
{
    idle_table(table);
    init();
    start_at(0x003000);
    // +10: straight on; +12: a jump; backwards: a jump; then a routine.
    fk.program[0x003000] = [] { fk.pc = 0x00300A; return 4; };
    fk.program[0x00300A] = [] { fk.pc = 0x003016; return 4; };
    fk.program[0x003016] = [] { fk.pc = 0x003010; return 4; };
    fk.program[0x003010] = [] { fk.pc = 0x001000; return 4; };
    exec_run(16 + 10);
    EXPECT_EQ(fk.steps, 4);
    EXPECT_EQ(exec_interp_instrs, 4u);
    EXPECT_EQ(exec_native_blocks, 1u);
    EXPECT_EQ(g_calls[0x001000], 1);

    std::string path = testing::TempDir() + "exec_jumps.txt";
    remove(path.c_str());
    testing::internal::CaptureStderr();
    ASSERT_EQ(exec_dump_misses(path.c_str()), 0);
    testing::internal::GetCapturedStderr();
    std::string list = slurp(path);
    remove(path.c_str());
    EXPECT_EQ(list, "003000\n003010\n003016\n");
}

TEST_F(DispatchTest, MixedModeStopsAtDeadlineAndStop)
{
    init();
    start_at(0x003000);
    exec_run(10);  // 4-cycle steps: three reach the deadline
    EXPECT_EQ(fk.steps, 3);
    EXPECT_EQ(pv_cycles, 12);
    EXPECT_EQ(pv_cpu.pc, 0x003006u);

    fk.program[0x003006] = [] { fk.stopped = 1; fk.pc = 0x00300A; return 4; };
    exec_run(100);
    EXPECT_EQ(fk.steps, 4);
    EXPECT_EQ(pv_cpu.stopped, 1);
    EXPECT_EQ(pv_cycles, 100);  // idled after the STOP
}

TEST_F(DispatchTest, InterpOnlySlicesAreAtMost100000Cycles)
{
    init(1);
    start_at(0x100000);
    fk.default_cycles = 6;  // slices overshoot by 2; the next is shortened
    exec_run(250000);
    EXPECT_EQ(fk.budgets, (std::vector<int>{100000, 100000, 49996}));
    EXPECT_EQ(pv_cycles, 250002);

    // A deadline of exactly three slices, no overshoot.
    SetUp();
    init(1);
    start_at(0x100000);
    fk.default_cycles = 50000;
    exec_run(250000);
    EXPECT_EQ(fk.budgets, (std::vector<int>{100000, 100000, 50000}));
}

TEST_F(DispatchTest, EventChangedEndsTheSlice)
{
    init(1);
    start_at(0x100000);
    fk.program[0x100010] = [] {
        exec_event_changed(pv_cycles + 5000);
        exec_event_changed(pv_cycles + 9000);  // later: ignored
        fk.pc += 2;
        return 4;
    };
    exec_run(250000);
    // The first slice ends after the ninth instruction; the next one runs
    // only to the new deadline.
    EXPECT_EQ(fk.end_slice_calls, 1);
    EXPECT_EQ(fk.budgets, (std::vector<int>{100000, 5000 - 36}));
    EXPECT_EQ(pv_next_event, 5000);
    EXPECT_EQ(pv_cycles, 5000);
    // Between runs only the stale deadline moves.
    exec_event_changed(10);
    EXPECT_EQ(fk.end_slice_calls, 1);
    EXPECT_EQ(pv_next_event, 10);
}

TEST_F(DispatchTest, DeviceAccessesOfInterpretedCodeSeeTheInstructionDone)
{
    // Two 4-cycle instructions, then one of 12 cycles that reads a device
    // twice: the device sees the clock with all three counted, in slices
    // as in single steps.
    for (int interp_only : {1, 0}) {
        SCOPED_TRACE(interp_only ? "interpreter only" : "mixed");
        SetUp();
        init(interp_only);
        start_at(0x100000);
        pv_cycles = 1000;
        static std::vector<int64_t> seen;
        seen.clear();
        fake_devices[0x3C0006] = [] {
            seen.push_back(pv_cycles);
            return (uint16_t)0;
        };
        fk.program[0x100004] = [] {
            fk.used += 12;
            m68k_read_memory_16(0x3C0006);
            m68k_read_memory_8(0x3C0007);
            fk.pc += 2;
            return 0;
        };
        exec_run(1100);
        EXPECT_EQ(seen, (std::vector<int64_t>{1020, 1020}));
        EXPECT_EQ(pv_cycles, 1100);
    }
}

TEST_F(DispatchTest, IrqChangedReachesRunningInterpreter)
{
    init(1);
    start_at(0x100000, 3);
    pv_irq_pending = 0x05;
    fk.program[0x100004] = [] {
        pv_irq_pending &= ~4;  // acknowledged through the video controller
        exec_irq_changed();
        fk.pc += 2;
        return 4;
    };
    exec_run(40);
    EXPECT_EQ(fk.irq_calls, (std::vector<unsigned>{3, 1}));
    exec_irq_changed();  // not in the interpreter: nothing
    EXPECT_EQ(fk.irq_calls.size(), 2u);
}

TEST_F(DispatchTest, TableEntriesOutsideRangesAreSkipped)
{
    table = {
        {0x001000, test_routine<0x001000, 10, 0x001000>},
        {0x100000, test_routine<0x100000, 10, 0x100000>},  // work RAM: never dispatched
        {0x200010, test_routine<0x200010, 10, 0x200010>},
    };
    init();
    start_at(0x100000);
    exec_run(8);
    EXPECT_EQ(g_calls[0x100000], 0);
    EXPECT_EQ(fk.steps, 2);
    start_at(0x200010);
    exec_run(20);
    EXPECT_EQ(g_calls[0x200010], 2);
}

// A window entry names in bits 24-31 the window tag of the bank its code was
// read from; it runs only while the window shows that bank, else the
// interpreter runs the code. The vector area is never dispatched.
TEST_F(DispatchTest, WindowRoutinesRunOnlyUnderTheirBank)
{
    table = {
        {0x000040, test_routine<0x000040, 10, 0x000040>},
        {0x20200010, test_routine<0x200010, 10, 0x200010>},
    };
    init();
    struct window_case {
        uint32_t offset;   // what the window shows
        int calls;         // routine calls in a run of 20 cycles
    };
    const window_case cases[] = {
        {0x200000, 2},   // bank 1 of an 8 MB program ROM: the routine's own
        {0x300000, 0},   // bank 2
        {0x100000, 0},   // bank 0
        {0x200000, 2},
    };
    for (const window_case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "window at 0x" << c.offset);
        g_calls.clear();
        fk.steps = 0;
        fake_window_offset = c.offset;
        start_at(0x200010);
        pv_cycles = 0;
        exec_run(20);
        EXPECT_EQ(g_calls[0x200010], c.calls);
        EXPECT_EQ(fk.steps, c.calls ? 0 : 5);
    }
    start_at(0x000040);
    fk.steps = 0;
    pv_cycles = 0;
    exec_run(8);
    EXPECT_EQ(g_calls[0x000040], 0);
    EXPECT_EQ(fk.steps, 2);
}

TEST(DispatchDeathTest, BadDispatchNamesTheAddress)
{
    EXPECT_DEATH(pv_bad_dispatch(0xC20400),
                 "fatal: recompiled routine entered at \\$C20400, which it does not contain");
}

#ifndef KESTRUM_ASAN
// Caps the address space a little above what the process uses now.
static void cap_address_space(void)
{
    long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f || fscanf(f, "%ld", &pages) != 1)
        _exit(3);
    fclose(f);
    rlimit rl{};
    rl.rlim_cur = rl.rlim_max = (rlim_t)pages * 4096 + (1u << 20);
    setrlimit(RLIMIT_AS, &rl);
}
#endif

TEST(DispatchDeathTest, TablesThatCannotBeAllocatedEndTheRunCleanly)
{
#ifdef KESTRUM_ASAN
    GTEST_SKIP() << "the sanitizer's allocator reserves its own address space";
#else
    EXPECT_EXIT(
        {
            cap_address_space();
            // The failure is said where it is known and handed up: the
            // start-up sequence ends the run with status 1.
            _exit(exec_init(nullptr, 0, 0) == -1 ? 1 : 0);
        },
        testing::ExitedWithCode(1), "^fatal: out of memory for the dispatch tables\n$");
#endif
}
