// Verification: native block with the access log on, interpreted replay
// against the log, comparison and the mismatch report.
#include <cstring>
#include <functional>
#include "harness.h"
#include "m68k/m68k.h"

// The block under test: one routine at 0x004000 whose body each test sets.
static std::function<void()> g_body;

// Stands in for a translated block. It does not advance the PC itself, so a body that leaves
// pv_cpu.pc alone is entered again at 0x004000 until the cycle target is reached.
static void block_routine(void)
{
    if (pv_cpu.pc != 0x004000)
        pv_bad_dispatch(pv_cpu.pc);
    // Calling an empty std::function throws, so a test has to assign g_body before it calls run().
    g_body();
}

// Counts one native instruction of the given cycles.
static void insn(int cycles)
{
    pv_cycles += cycles;
    // The instruction count sets how many steps the replay takes at most, so a body calls insn()
    // once for every interpreter step it should be compared with. Two calls give two replayed
    // steps; a body without calls gives none.
    pv_icount += 1;
}

class VerifyTest : public ExecTest {
protected:
    void SetUp() override
    {
        ExecTest::SetUp();
        // The table has to be filled before init(), and a test that needs another table must
        // repeat the calls below as well.
        table = {{0x004000, block_routine}};
        init();
        exec_set_verify(1);
        start_at(0x004000);
        // Several tests read this long as two words: 0x1234 at 0x100000 and 0x5678 at 0x100002.
        fake_poke32(0x100000, 0x12345678);
    }

    // Runs the dispatcher to the target and returns what it printed.
    std::string run(int64_t target)
    {
        // The target is in cycles and decides how many blocks run: a 4-cycle body that leaves the
        // PC in place runs 25 times for a target of 100. An empty result means that no mismatch
        // was reported.
        testing::internal::CaptureStderr();
        exec_run(target);
        return testing::internal::GetCapturedStderr();
    }

    std::string totals(void)
    {
        // Cuts the report at its first newline, which leaves the verification totals while
        // verification is on.
        std::string r = report();
        return r.substr(0, r.find('\n'));
    }
};

TEST_F(VerifyTest, AgreementPrintsNothingAndDeviceIsReadOnce)
{
    int device_reads = 0;
    // The device gives a new value on every read, 0x4001 and then 0x4002. If the replay reached it
    // instead of the log, the count would be 2 and D0 would differ.
    fake_devices[0x3C0002] = [&] { return (uint16_t)(0x4000 + ++device_reads); };
    // Level 1 is pending but masked by level 7, so the block runs uninterrupted while the replay
    // still has a pending interrupt to be kept away from.
    pv_irq_pending = 1;
    pv_cpu.imask = 7;
    g_body = [] {
        insn(12);
        pv_cpu.d[0] = (pv_cpu.d[0] & 0xFFFF0000) | pv_r16(0x3C0002);
        insn(8);
        pv_w16(0x100020, (uint16_t)pv_cpu.d[0]);
        pv_cpu.pc = 0x004008;
    };
    fk.program[0x004000] = [] {
        fk.d[0] = (fk.d[0] & 0xFFFF0000) | m68k_read_memory_16(0x3C0002);
        fk.pc = 0x004004;
        return 100;  // the interpreter's cycles are ignored
    };
    // The write is only matched against the logged one. It agrees because D0 was loaded with the
    // logged 0x4001 in the step before.
    fk.program[0x004004] = [] {
        m68k_write_memory_16(0x100020, fk.d[0]);
        fk.pc = 0x004008;
        return 100;
    };
    EXPECT_EQ(run(20), "");
    EXPECT_EQ(device_reads, 1);
    EXPECT_EQ(pv_cpu.d[0], 0x4001u);
    EXPECT_EQ(fake_slow.size(), 2u);  // the replay wrote nothing
    EXPECT_EQ(fake_peek16(0x100020), 0x4001);
    // Only the native 12 + 8 cycles count; the 200 returned by the two replay steps are not added.
    EXPECT_EQ(pv_cycles, 20);
    EXPECT_EQ(fk.steps, 2);
    EXPECT_EQ(fk.irq_calls, (std::vector<unsigned>{1, 0}));  // no interrupt in a replay
    EXPECT_EQ(exec_native_blocks, 1u);
    EXPECT_EQ(totals(), "[verify] 1 blocks checked, 0 mismatches");
}

TEST_F(VerifyTest, TraceBitAndHighPcBitsAreNotCompared)
{
    // The two PCs agree in their low 24 bits, 0x004008, and differ only above them. The replay
    // also sets SR bit 15, the trace bit, which the native side leaves clear.
    g_body = [] { insn(4); pv_cpu.pc = 0x01004008; };
    fk.program[0x004000] = [] { fk.sr |= 0x8000; fk.pc = 0x004008; return 4; };
    EXPECT_EQ(run(4), "");
    EXPECT_EQ(pv_cpu.pc, 0x01004008u);  // the native result stands
    EXPECT_EQ(pv_cpu.t, 0);
    EXPECT_EQ(totals(), "[verify] 1 blocks checked, 0 mismatches");
}

TEST_F(VerifyTest, OddWordAddressesMatchTheEvenLogEntry)
{
    // Bit 0 of a word address is dropped: the read at 0x100001 returns 0x1234, the word at
    // 0x100000. Both sides use the same odd addresses, so the replay must drop the bit too before
    // it compares with the log.
    g_body = [] {
        insn(8);
        pv_cpu.d[1] = pv_r16(0x100001);
        pv_w16(0x100005, 0x1111);
        pv_cpu.pc = 0x004004;
    };
    fk.program[0x004000] = [] {
        fk.d[1] = m68k_read_memory_16(0x100001);
        m68k_write_memory_16(0x100005, 0x1111);
        fk.pc = 0x004004;
        return 8;
    };
    EXPECT_EQ(run(8), "");
    EXPECT_EQ(pv_cpu.d[1], 0x1234u);
}

TEST_F(VerifyTest, ZeroInstructionBlocksMatch)
{
    // Cycles pass but no instruction is counted, so the replay takes no step and the unchanged
    // state matches. The PC stays put, and 8 cycles at 4 per block make two blocks.
    g_body = [] { pv_cycles += 4; };
    EXPECT_EQ(run(8), "");
    EXPECT_EQ(fk.steps, 0);
    EXPECT_EQ(totals(), "[verify] 2 blocks checked, 0 mismatches");
}

TEST_F(VerifyTest, FewerInterpreterAccesses)
{
    g_body = [] {
        insn(8);
        pv_cpu.d[2] = pv_r16(0x100000);
        pv_cpu.d[2] = pv_r16(0x100002);
        pv_cpu.pc = 0x004002;
    };
    fk.program[0x004000] = [] {
        // Sets the value that the native side's second read leaves in D2, so the registers agree
        // and only the number of accesses differs.
        fk.d[2] = 0x5678;
        m68k_read_memory_16(0x100000);
        fk.pc = 0x004002;
        return 8;
    };
    // Interpreter reads are listed with the value 0, whatever the replay was given. A side with no
    // access in a row is left blank.
    EXPECT_EQ(run(8),
              "[verify] MISMATCH in block entered at $004000 (1 instructions)\n"
              "  bus: interpreter made 1 accesses, native 2\n"
              "    native R16 $100000=1234         interp R16 $100000=0\n"
              "    native R16 $100002=5678         interp \n"
              "    004000  dc.w $0000\n");
    EXPECT_EQ(totals(), "[verify] 1 blocks checked, 1 mismatches");
}

TEST_F(VerifyTest, ReadAfterLogIsUsedUpGivesZero)
{
    // Native reads one word and supplies the low half as a constant, while the replay reads a
    // long, which is two word reads. The second finds no log entry and yields 0, hence 12340000 in
    // D1.
    g_body = [] {
        insn(16);
        pv_cpu.d[1] = (uint32_t)pv_r16(0x100000) << 16 | 0x5678;
        pv_cpu.pc = 0x004004;
    };
    fk.program[0x004000] = [] {
        fk.d[1] = m68k_read_memory_32(0x100000);
        fk.pc = 0x004004;
        return 16;
    };
    EXPECT_EQ(run(16),
              "[verify] MISMATCH in block entered at $004000 (1 instructions)\n"
              "  bus: interpreter read16 $100002 after native's last access\n"
              "    native R16 $100000=1234         interp R16 $100000=0\n"
              "    native                          interp R16 $100002=0\n"
              "  D1 native 12345678 interp 12340000\n"
              "    004000  dc.w $0000\n");
    EXPECT_EQ(pv_cpu.d[1], 0x12345678u);
}

TEST_F(VerifyTest, LongWriteHalvesAreMatchedSeparately)
{
    // The long write is logged as a word at 0x100010 and one at 0x100012. Only the high halves
    // differ, so the report names the first write and still lists the second, matching one.
    g_body = [] { insn(20); pv_w32(0x100010, 0xAAAA5555); pv_cpu.pc = 0x004006; };
    fk.program[0x004000] = [] {
        m68k_write_memory_32(0x100010, 0xBBBB5555);
        fk.pc = 0x004006;
        return 20;
    };
    EXPECT_EQ(run(20),
              "[verify] MISMATCH in block entered at $004000 (1 instructions)\n"
              "  bus: interpreter write16 $100010=BBBB where native did write16 $100010=AAAA\n"
              "    native W16 $100010=AAAA         interp W16 $100010=BBBB\n"
              "    native W16 $100012=5555         interp W16 $100012=5555\n"
              "    004000  dc.w $0000\n");
    // Memory keeps the native value; the replay's 0xBBBB is never stored.
    EXPECT_EQ(fake_peek32(0x100010), 0xAAAA5555u);
}

TEST_F(VerifyTest, ByteReadAgainstWordEntry)
{
    // The byte at 0x100001 lies inside the logged word at 0x100000, yet access width is compared
    // as well, so this counts as a mismatch.
    g_body = [] { insn(8); pv_r16(0x100000); pv_cpu.pc = 0x004002; };
    fk.program[0x004000] = [] {
        fk.d[0] = m68k_read_memory_8(0x100001);
        fk.pc = 0x004002;
        return 8;
    };
    std::string out = run(8);
    EXPECT_NE(out.find("  bus: interpreter read8 $100001 where native did read16 $100000\n"),
              std::string::npos);
    EXPECT_NE(out.find("    native R16 $100000=1234         interp R8 $100001=0\n"),
              std::string::npos);
}

TEST_F(VerifyTest, RegisterLinesInOrder)
{
    // Values are set out of report order on purpose: data and address registers are listed
    // interleaved by number (D3, A3, D5), followed by PC, the other stack pointer and SR. The
    // carry flag is bit 0 of SR, which turns 2000 into 2001.
    g_body = [] {
        insn(4);
        pv_cpu.d[3] = 0x11;
        pv_cpu.a[3] = 0x22;
        pv_cpu.d[5] = 0x44;
        pv_cpu.osp = 0x33;
        pv_cpu.c = 1;
        pv_cpu.pc = 0x004002;
    };
    fk.program[0x004000] = [] { fk.pc = 0x004004; return 4; };
    EXPECT_EQ(run(4),
              "[verify] MISMATCH in block entered at $004000 (1 instructions)\n"
              "  D3 native 00000011 interp 00000000\n"
              "  A3 native 00000022 interp 00000000\n"
              "  D5 native 00000044 interp 00000000\n"
              "  PC native 004002 interp 004004\n"
              "  other SP native 00000033 interp 0010E000\n"
              "  SR native 2001 interp 2000 (XNZVC)\n"
              "    004000  dc.w $0000\n");
    EXPECT_EQ(pv_cpu.d[3], 0x11u);  // the native result stands
    EXPECT_EQ(pv_cpu.osp, 0x33u);
}

// A window routine of the block below.
static void window_routine(void)
{
    if (pv_cpu.pc != 0x200000)
        pv_bad_dispatch(pv_cpu.pc);
    g_body();
}

// A block that switched banks is listed with the instructions of the bank it
// began in, not with those the window shows when the report is written.
TEST_F(VerifyTest, TraceListsTheBankTheBlockBeganIn)
{
    // Static storage lets the captureless lambda below use the array, and it starts zeroed. A
    // listing taken from the second bank would therefore show $0000 instead of $13C0 and $4E71.
    static uint8_t began[0x10000], now[0x10000];
    const uint8_t code[4] = {0x13, 0xC0, 0x4E, 0x71};
    memcpy(began, code, sizeof code);
    table = {{0x200000, window_routine}};
    init();
    exec_set_verify(1);
    start_at(0x200000);
    // Entry 0x20 covers the 64 KB from 0x200000, since 0x200000 >> 16 is 0x20.
    pv_rmap[0x20] = began;
    g_body = [] {
        insn(4);
        insn(4);
        // The replay leaves D0 at 0, so this forces the mismatch without which no instructions
        // would be listed.
        pv_cpu.d[0] = 1;
        pv_cpu.pc = 0x200004;
    };
    // Only the first step is scripted. At 0x200002 the fake interpreter's default step moves the
    // PC on by 2, so both sides end at 0x200004.
    fk.program[0x200000] = [] {
        pv_rmap[0x20] = now;   // the bank the block selected
        fk.pc = 0x200002;
        return 4;
    };
    EXPECT_EQ(run(8),
              "[verify] MISMATCH in block entered at $200000 (2 instructions)\n"
              "  D0 native 00000001 interp 00000000\n"
              "    200000  dc.w $13C0\n"
              "    200002  dc.w $4E71\n");
}

TEST_F(VerifyTest, StopEndsTheReplayEarly)
{
    // 0x4E72 is the STOP opcode. The native side claims three instructions, but the replay stops
    // in its second step, so the PCs differ and only two instructions are listed under a heading
    // that says three.
    fake_poke16(0x004002, 0x4E72);
    g_body = [] { insn(4); insn(4); insn(4); pv_cpu.pc = 0x00400A; };
    fk.program[0x004002] = [] { fk.stopped = 1; fk.pc = 0x004006; return 4; };
    EXPECT_EQ(run(12),
              "[verify] MISMATCH in block entered at $004000 (3 instructions)\n"
              "  PC native 00400A interp 004006\n"
              "    004000  dc.w $0000\n"
              "    004002  dc.w $4E72\n");
    EXPECT_EQ(fk.steps, 2);
    EXPECT_EQ(pv_cpu.stopped, 0);
}

TEST_F(VerifyTest, TraceShowsTheLast48Instructions)
{
    // Fifty default steps of 2 bytes run from 0x004000 to 0x004062 and end at 0x004064, the PC set
    // here. Keeping the last 48 drops 0x004000 and 0x004002. D0 forces the report.
    g_body = [] {
        for (int i = 0; i < 50; i++)
            insn(4);
        pv_cpu.pc = 0x004000 + 100;
        pv_cpu.d[0] = 1;
    };
    std::string out = run(200);
    EXPECT_EQ(out.find("    004000  "), std::string::npos);
    EXPECT_EQ(out.find("    004002  "), std::string::npos);
    EXPECT_NE(out.find("    004004  dc.w $0000\n"), std::string::npos);
    EXPECT_NE(out.find("    004062  dc.w $0000\n"), std::string::npos);
    size_t lines = 0;
    for (size_t p = out.find("\n    00"); p != std::string::npos; p = out.find("\n    00", p + 1))
        lines++;
    EXPECT_EQ(lines, 48u);
}

TEST_F(VerifyTest, OnlyTwentyReportsButEveryMismatchCounted)
{
    // The PC never moves, so the same block repeats. Each replay starts from the state before its
    // block and leaves D0 alone, so it is off by one every time, and 100 cycles give 25
    // mismatches.
    g_body = [] { insn(4); pv_cpu.d[0] += 1; };
    fk.program[0x004000] = [] { return 4; };
    std::string out = run(4 * 25);
    size_t reports = 0;
    for (size_t p = out.find("[verify] MISMATCH"); p != std::string::npos;
         p = out.find("[verify] MISMATCH", p + 1))
        reports++;
    EXPECT_EQ(reports, 20u);
    EXPECT_EQ(totals(), "[verify] 25 blocks checked, 25 mismatches");
    EXPECT_EQ(pv_cpu.d[0], 25u);
}

TEST_F(VerifyTest, AtMost64LogRows)
{
    g_body = [] {
        insn(4);
        for (uint32_t i = 0; i < 70; i++)
            pv_w8(0x100100 + i, (uint8_t)i);
        pv_cpu.pc = 0x004002;
    };
    fk.program[0x004000] = [] { fk.pc = 0x004002; return 4; };
    std::string out = run(4);
    EXPECT_NE(out.find("  bus: interpreter made 0 accesses, native 70\n"), std::string::npos);
    size_t rows = 0;
    for (size_t p = out.find("\n    native "); p != std::string::npos;
         p = out.find("\n    native ", p + 1))
        rows++;
    EXPECT_EQ(rows, 64u);
    // The native column is padded to 24 characters and this entry takes 13. It is the 64th write,
    // i = 63 = 0x3F; the 65th, at 0x100140, must not appear.
    std::string last = "    native W8 $10013F=3F" + std::string(24 - 13, ' ') + " interp \n";
    EXPECT_NE(out.find(last), std::string::npos);
    EXPECT_EQ(out.find("$100140"), std::string::npos);
}

TEST_F(VerifyTest, ReplayFetchesComeFromPeekWithoutAccesses)
{
    g_body = [] { insn(4); pv_cpu.pc = 0x004004; };
    uint32_t fetched = 0;
    uint32_t unmapped = 0;
    fake_poke16(0x004002, 0x1234);
    // The native block makes no accesses, so a fetch that went through the log would be reported
    // as a mismatch. Unmapped addresses read as all ones without reaching the bus.
    fk.program[0x004000] = [&] {
        fetched = m68k_read_immediate_16(0x004002);
        unmapped = m68k_read_immediate_32(0x3C0000);
        fk.pc = 0x004004;
        return 4;
    };
    EXPECT_EQ(run(4), "");
    EXPECT_EQ(fetched, 0x1234u);
    EXPECT_EQ(unmapped, 0xFFFFFFFFu);
    EXPECT_TRUE(fake_slow.empty());
}

TEST_F(VerifyTest, NoVerificationLineWithoutVerify)
{
    // Undoes the setting made in SetUp(); no block is run, so the remaining line shows zero
    // counts.
    exec_set_verify(0);
    std::string r = report();
    EXPECT_EQ(r.find("[verify]"), std::string::npos);
    EXPECT_EQ(r, "[exec] native blocks 0, interpreted instructions 0, 0 uncovered entry points\n");
}
