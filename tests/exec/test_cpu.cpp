// 68000 state: status-register writes, exception frames, reset, the
// interpreter bridge and the memory callbacks.
#include "harness.h"
#include "core/cpu.h"
#include "core/musashi_glue.h"
#include "m68k/m68k.h"

// Checks the 68000 state layer by setting the global pv_cpu, making one call and comparing
// registers, cycle count and memory traffic. The cases cover pv_set_sr, pv_exception, exec_reset,
// the to_musashi and from_musashi pair and the m68k memory callbacks. Memory is faked: pages given
// with fake_map are accessed directly, while other accesses are logged in fake_slow, so a test can
// check both the route and the order of bus words. g_calls is defined here but used by the
// dispatch tests, which read it as a call count keyed by routine address.
std::map<uint32_t, int> g_calls;

using CpuTest = ExecTest;

struct sr_case {
    uint8_t s;
    // Wider than the 16-bit register so that a case can pass bits above bit 15 and show that they
    // are dropped.
    uint32_t sr;
    uint32_t a7, osp;       // expected afterwards
    uint16_t read_back;
};

TEST_F(CpuTest, SetSrSwapsStackPointersOnlyWhenSChanges)
{
    const sr_case cases[] = {
        {1, 0x2700, 0x1000, 0x2000, 0x2700}, // S stays 1: nothing exchanged
        {0, 0x0000, 0x1000, 0x2000, 0x0000}, // S stays 0
        {1, 0x0000, 0x2000, 0x1000, 0x0000}, // leaving supervisor state
        {0, 0x2000, 0x2000, 0x1000, 0x2000}, // entering it
        {1, 0xFFFF, 0x1000, 0x2000, 0xA71F}, // only the bits of 0xA71F count
        {1, 0x1234A71F, 0x1000, 0x2000, 0xA71F},
    };
    for (const sr_case &c : cases) {
        // Every case starts from a zeroed state, and S is written directly rather than through
        // pv_set_sr, so the setup itself exchanges no stack pointers.
        pv_cpu = pv_cpu_state{};
        pv_cpu.s = c.s;
        pv_cpu.a[7] = 0x1000;
        pv_cpu.osp = 0x2000;
        pv_set_sr(c.sr);
        EXPECT_EQ(pv_cpu.a[7], c.a7) << std::hex << c.sr;
        EXPECT_EQ(pv_cpu.osp, c.osp) << std::hex << c.sr;
        EXPECT_EQ(pv_get_sr(), c.read_back) << std::hex << c.sr;
    }
    pv_set_sr(0xFFFF);
    // Seven one-bit fields each holding 1 add up to 7; the three-bit interrupt mask is checked on
    // its own.
    EXPECT_EQ(pv_cpu.t + pv_cpu.s + pv_cpu.x + pv_cpu.n + pv_cpu.z + pv_cpu.v + pv_cpu.c, 7);
    EXPECT_EQ(pv_cpu.imask, 7);
}

TEST_F(CpuTest, ExceptionFromUserStatePushesOnSupervisorStack)
{
    fake_map(0x10, true, true);
    fake_map(0x00, true, false);
    // A vector's address is four times its number: 40 * 4 = 0xA0.
    fake_poke32(0x0000A0, 0x00C0FFEE);  // vector 40
    pv_cpu.s = 0;
    pv_cpu.imask = 3;
    pv_cpu.t = 1;
    pv_cpu.z = 1;
    pv_cpu.a[7] = 0x10F800;  // user stack
    pv_cpu.osp = 0x10F000;   // supervisor stack
    pv_cycles = 100;
    pv_exception(40, 0x00123456);
    EXPECT_EQ(pv_cpu.s, 1);
    EXPECT_EQ(pv_cpu.t, 0);
    EXPECT_EQ(pv_cpu.imask, 3);
    // Entering supervisor state exchanges the pointers before the push, so osp now holds the
    // untouched user stack and the six-byte frame lies below 0x10F000.
    EXPECT_EQ(pv_cpu.osp, 0x10F800u);
    EXPECT_EQ(pv_cpu.a[7], 0x10F000u - 6);
    // The SR is saved as it was before entry: 0x8000 for T, 0x0300 for mask 3 and 0x0004 for Z. It
    // sits at the lowest address, with the return address two bytes above.
    EXPECT_EQ(fake_peek16(0x10EFFA), 0x8304);  // T=1, S=0, mask 3, Z
    EXPECT_EQ(fake_peek32(0x10EFFC), 0x00123456u);
    EXPECT_EQ(pv_cpu.pc, 0x00C0FFEEu);
    EXPECT_EQ(pv_cycles, 134);
}

TEST_F(CpuTest, ExceptionFrameGoesThroughSlowPathsInOrder)
{
    // No host pages: three word writes (high, low, SR) then two vector reads.
    pv_cpu.s = 1;
    pv_cpu.t = 1;
    pv_cpu.a[7] = 0x10F001;  // odd: words land at the even addresses below
    fake_poke32(0x000014, 0x00001234);  // vector 5
    pv_exception(5, 0xABCD0102);
    // The register keeps its odd value, 0x10EFFB; only the bus addresses lose bit 0, which puts
    // the SR word at 0x10EFFA.
    EXPECT_EQ(pv_cpu.a[7], 0x10F001u - 6);
    EXPECT_EQ(pv_cpu.osp, 0u);
    // An assertion rather than an expectation, because the loop below indexes five entries.
    ASSERT_EQ(fake_slow.size(), 5u);
    const slow_access expect[] = {
        {'w', 2, 0x10EFFC, 0xABCD}, {'w', 2, 0x10EFFE, 0x0102}, {'w', 2, 0x10EFFA, 0xA000},
        {'r', 2, 0x000014, 0x0000}, {'r', 2, 0x000016, 0x1234},
    };
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(fake_slow[i].kind, expect[i].kind) << i;
        EXPECT_EQ(fake_slow[i].addr, expect[i].addr) << i;
        EXPECT_EQ(fake_slow[i].value, expect[i].value) << i;
    }
    EXPECT_EQ(pv_cpu.t, 0);
    EXPECT_EQ(pv_cpu.pc, 0x1234u);
}

TEST_F(CpuTest, EveryVectorCosts34Cycles)
{
    fake_map(0x10, true, true);
    for (uint32_t vec : {4u, 5u, 6u, 10u, 11u, 32u, 47u}) {
        pv_cpu.s = 1;
        pv_cpu.a[7] = 0x10F000;
        // pv_cycles keeps running across the loop, so the cost is measured as a difference.
        int64_t before = pv_cycles;
        pv_exception(vec, 0);
        EXPECT_EQ(pv_cycles - before, 34) << vec;
    }
}

TEST_F(CpuTest, ResetReadsStackAndPcFromPageZero)
{
    // Page 0 without host memory: four word reads in order.
    fake_poke32(0, 0x0010F300);
    fake_poke32(4, 0x00C00402);
    // Leftover values that the reset has to clear, along with the STOP state.
    pv_cpu.d[3] = 5;
    pv_cpu.osp = 9;
    pv_cpu.stopped = 1;
    exec_reset();
    EXPECT_EQ(pv_get_sr(), 0x2700);
    EXPECT_EQ(pv_cpu.a[7], 0x0010F300u);
    EXPECT_EQ(pv_cpu.pc, 0x00C00402u);
    EXPECT_EQ(pv_cpu.osp, 0u);
    EXPECT_EQ(pv_cpu.d[3], 0u);
    EXPECT_EQ(pv_cpu.stopped, 0);
    ASSERT_EQ(fake_slow.size(), 4u);
    // The stack pointer's two words at 0 and 2 come before the PC's at 4 and 6.
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(fake_slow[i].addr, 2 * i);

    // With a host page the same values come straight from it.
    fake_slow.clear();
    fake_map(0x00, true, false);
    exec_reset();
    EXPECT_EQ(pv_cpu.pc, 0x00C00402u);
    EXPECT_TRUE(fake_slow.empty());
}

TEST_F(CpuTest, BridgeRoundTripKeepsEveryField)
{
    init();
    for (uint8_t s = 0; s < 2; s++) {
        for (uint8_t stopped = 0; stopped < 2; stopped++) {
            pv_cpu_state st{};
            for (int i = 0; i < 8; i++) {
                // Each register gets a different value, for example d[1] = 0x11111112 and a[1] =
                // 0x01020307, so exchanged registers would show up in the comparison.
                st.d[i] = 0x11111111u * (uint32_t)i + 1;
                st.a[i] = 0x01020304u * (uint32_t)i + 3;
            }
            st.osp = 0x00ABCDEF;
            st.pc = 0xFF123456;  // high bits survive the round trip
            st.x = 1; st.v = 1; st.t = 1;
            st.s = s;
            st.imask = 5;
            st.stopped = stopped;
            pv_cpu = st;
            to_musashi();
            EXPECT_EQ(fk.a[7], st.a[7]);
            EXPECT_EQ(fk.other_sp, st.osp);  // USP while S=1, SSP while S=0
            EXPECT_EQ(fk.stopped, stopped);
            // Clearing the state in between proves that the values compared below came back from
            // the interpreter and were not simply left in place.
            pv_cpu = pv_cpu_state{};
            from_musashi();
            EXPECT_EQ(memcmp(&pv_cpu, &st, sizeof st), 0) << int(s) << int(stopped);
        }
    }
}

TEST_F(CpuTest, BridgeOffersHighestPendingLevel)
{
    init();
    // Bit n - 1 of the pending mask requests level n, so 0x05 asks for levels 1 and 3 and level 3
    // is offered.
    const std::pair<uint8_t, unsigned> cases[] = {{0x05, 3}, {0x02, 2}, {0x03, 2}, {0x01, 1}, {0, 0}};
    for (auto [pending, level] : cases) {
        pv_irq_pending = pending;
        to_musashi();
        EXPECT_EQ(fk.irq, level) << int(pending);
        from_musashi();
    }
}

TEST_F(CpuTest, CallbacksDropBitZeroAndSplitLongs)
{
    fake_map(0x10, true, true);
    fake_poke32(0x100010, 0x11223344);
    EXPECT_EQ(m68k_read_memory_16(0x100011), 0x1122u);
    EXPECT_EQ(m68k_read_memory_32(0x100011), 0x11223344u);
    // Byte reads keep bit 0: the odd address selects the low byte of the word 0x1122.
    EXPECT_EQ(m68k_read_memory_8(0x100011), 0x22u);
    EXPECT_EQ(m68k_read_immediate_32(0xFF100010), 0x11223344u);  // 24-bit addresses
    EXPECT_EQ(m68k_read_pcrelative_8(0x100013), 0x44u);
    m68k_write_memory_16(0x100021, 0xBEEF);
    EXPECT_EQ(fake_peek16(0x100020), 0xBEEF);
    m68k_write_memory_8(0x100023, 0x5A);
    // Only the low byte changes; the high byte at 0x100022 is still zero.
    EXPECT_EQ(fake_peek16(0x100022), 0x005A);
    EXPECT_TRUE(fake_slow.empty());

    // Without a write page: two word writes, high word first.
    m68k_write_memory_32(0x320001, 0xCAFEF00D);
    ASSERT_EQ(fake_slow.size(), 2u);
    EXPECT_EQ(fake_slow[0].addr, 0x320000u);
    EXPECT_EQ(fake_slow[0].value, 0xCAFEu);
    EXPECT_EQ(fake_slow[1].addr, 0x320002u);
    EXPECT_EQ(fake_slow[1].value, 0xF00Du);

    // The disassembler reaches devices like any other read.
    fake_slow.clear();
    int reads = 0;
    // The counter shows that one disassembler read triggers the device's handler exactly once.
    fake_devices[0x3C0000] = [&] { reads++; return (uint16_t)0x4E71; };
    EXPECT_EQ(m68k_read_disassembler_16(0x3C0000), 0x4E71u);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(fake_slow.size(), 1u);
    EXPECT_EQ(fake_slow[0].addr, 0x3C0000u);
}
