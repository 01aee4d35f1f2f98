// The sound CPU's memory map, bank windows, ports, latches, NMI and the
// sound-ROM switch, driven by small Z80 programs.
#include "audio_harness.h"

namespace {

using SoundCpu = sound_fixture;

// Runs before any fixture has started the sound side: the 68000 side may
// reach the latches before start-up is complete without a CPU to run.
TEST(SoundBeforeStart, LatchesAnswerWithoutRunningACpu)
{
    pv_cycles = 30000;
    audio_command(0x12);
    audio_sync();
    EXPECT_EQ(audio_reply(), 0);
    int16_t buf[2];
    EXPECT_EQ(audio_take_samples(buf, 1), 0u);
    EXPECT_EQ(s_cmd, 0x12);
}

TEST_F(SoundCpu, WindowsStartAsIdentityAndSmallRomsRepeat)
{
    for (uint64_t size : {0x20000ull, 0x3000ull, 0x100ull}) {
        audio_init(cart.data(), size, bios.data(), nullptr, nullptr, 0);
        use_cart();
        for (uint32_t a = 0; a < 0xF800; a++)
            ASSERT_EQ(z_read(nullptr, (uint16_t)a), cart[a % size]) << "size " << size << " at " << a;
    }
}

// Reads go through a table of 2 KB pages when the ROM size allows it; for
// every size and bank selection they give the bytes the remainder gives.
TEST_F(SoundCpu, PagedReadsMatchTheRemainderForAnyBanks)
{
    uint32_t seed = 99;
    cart.resize(0x30000);
    pattern(cart, 0x5C);
    for (uint64_t size : {0x20000ull, 0x30000ull, 0x3000ull, 0x800ull, 0x801ull, 0x100ull}) {
        audio_init(cart.data(), size, bios.data(), nullptr, nullptr, 0);
        use_cart();
        EXPECT_EQ(s_zpaged, size % 0x800 == 0) << "size " << size;
        for (int round = 0; round < 8; round++) {
            for (int w = 0; w < 4; w++) {
                seed = seed * 1103515245u + 12345u;
                s_bank[w] = ((seed >> 16) & 0xFF) * k_bank_unit[w];
            }
            z_map_pages();
            s_ram[0x123] = (uint8_t)round;
            for (uint32_t a = 0; a < 0x10000; a++)
                ASSERT_EQ(z_read(nullptr, (uint16_t)a), z_read_slow((uint16_t)a))
                    << "size " << size << " at " << a;
        }
    }
}

TEST_F(SoundCpu, BankSelectTakesTheBankFromTheInstruction)
{
    struct row {
        const char *what;
        std::vector<uint8_t> code;
        int window;
        uint32_t offset;
    };
    const row rows[] = {
        // LD A,3; IN A,(08h); LD (F800h),A; HALT
        {"IN A,(08h) with A=3", {0x3E, 0x03, 0xDB, 0x08, 0x32, 0x00, 0xF8, 0x76}, 0, 0x1800},
        // LD B,5; LD C,0Bh; IN A,(C); HALT
        {"IN A,(C) with B=5", {0x06, 0x05, 0x0E, 0x0B, 0xED, 0x78, 0x76}, 3, 0x14000},
        // LD B,7; LD A,2; IN A,(09h); HALT
        {"IN A,(n) uses A, not B", {0x06, 0x07, 0x3E, 0x02, 0xDB, 0x09, 0x76}, 1, 0x2000},
        // LD A,7; LD B,1; LD C,09h; IN D,(C); HALT
        {"IN r,(C) uses B, not A", {0x3E, 0x07, 0x06, 0x01, 0x0E, 0x09, 0xED, 0x50, 0x76}, 1, 0x1000},
        // LD B,2; LD C,1Ah; LD HL,F810h; INI; HALT
        {"INI with B=2", {0x06, 0x02, 0x0E, 0x1A, 0x21, 0x10, 0xF8, 0xED, 0xA2, 0x76}, 2, 0x4000},
        // LD B,9; LD C,0Bh; IN A,(C); HALT: past the end of the ROM
        {"bank 9 on xB", {0x06, 0x09, 0x0E, 0x0B, 0xED, 0x78, 0x76}, 3, 0x24000},
        // LD A,0FFh; IN A,(0F8h); HALT
        {"bank 255 on port F8h", {0x3E, 0xFF, 0xDB, 0xF8, 0x76}, 0, 0x7F800},
    };
    static const uint16_t k_base[4] = {0xF000, 0xE000, 0xC000, 0x8000};
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        pattern(cart, 0x5C);
        memcpy(cart.data(), r.code.data(), r.code.size());
        start();
        use_cart();
        run_to(200);
        EXPECT_EQ(s_bank[r.window], r.offset);
        for (int w = 0; w < 4; w++) {
            if (w != r.window) {
                EXPECT_EQ(s_bank[w], k_base[w]);
            }
        }
        for (uint16_t i : {0, 0x10, 0x7FF})
            EXPECT_EQ(z_read(nullptr, (uint16_t)(k_base[r.window] + i)),
                      cart[(r.offset + i) % cart.size()]);
    }
    // The first program stored what IN A,(08h) read: 0, not the 3 in A.
    pattern(cart, 0x5C);
    load(cart, 0, {0x3E, 0x03, 0xDB, 0x08, 0x32, 0x00, 0xF8, 0x76});
    start();
    use_cart();
    s_ram[0] = 0x55;
    run_to(200);
    EXPECT_EQ(s_ram[0], 0);
}

TEST_F(SoundCpu, RamTakesWritesRomIgnoresThemAndResetClearsRam)
{
    // LD A,0ABh; LD (F900h),A; LD (1234h),A; LD (F7FFh),A; LD (FFFFh),A; HALT
    load(cart, 0, {0x3E, 0xAB, 0x32, 0x00, 0xF9, 0x32, 0x34, 0x12, 0x32, 0xFF, 0xF7,
                   0x32, 0xFF, 0xFF, 0x76});
    use_cart();
    run_to(200);
    EXPECT_EQ(z_read(nullptr, 0xF900), 0xAB);
    EXPECT_EQ(z_read(nullptr, 0xFFFF), 0xAB);
    EXPECT_EQ(z_read(nullptr, 0x1234), cart[0x1234]);
    EXPECT_EQ(z_read(nullptr, 0xF7FF), cart[0xF7FF]);
    pv_cycles = 3 * 300;
    audio_reset();
    EXPECT_EQ(z_read(nullptr, 0xF900), 0);
    EXPECT_EQ(z_read(nullptr, 0xFFFF), 0);
}

TEST_F(SoundCpu, PortsWithoutAFunctionReadZeroAndIgnoreWrites)
{
    s_cmd = 0x42;
    for (uint8_t port : {0x01, 0x02, 0x03, 0x0C, 0x0D, 0x0E, 0x0F, 0x21, 0xFD})
        EXPECT_EQ(z_in(&s_z, port), 0) << int(port);
    EXPECT_EQ(s_nmi_pending, 0);

    struct row {
        uint8_t port;
        uint8_t cmd, reply;
        int nmi_enabled;
    };
    const row rows[] = {
        {0x09, 0x42, 0xEE, 0}, {0x0B, 0x42, 0xEE, 0}, {0x03, 0x42, 0xEE, 0},
        {0x0D, 0x42, 0xEE, 0}, {0x0C, 0x42, 0x77, 0}, {0x3C, 0x42, 0x77, 0},
        {0x00, 0x00, 0xEE, 0}, {0xF0, 0x00, 0xEE, 0}, {0x08, 0x42, 0xEE, 1},
        {0x28, 0x42, 0xEE, 1}, {0x18, 0x42, 0xEE, 0},
    };
    for (const row &r : rows) {
        start();
        s_cmd = 0x42;
        s_reply = 0xEE;
        z_out(&s_z, r.port, 0x77);
        EXPECT_EQ(s_cmd, r.cmd) << "port " << int(r.port);
        EXPECT_EQ(s_reply, r.reply) << "port " << int(r.port);
        EXPECT_EQ(s_nmi_enabled, r.nmi_enabled) << "port " << int(r.port);
        EXPECT_EQ(s_bank[1], 0xE000u) << "port " << int(r.port);
    }
}

// NMI handler at 0x66: counts NMIs at F802h, waits a while (B = F803h,
// 0 by default), reads the command twice, stores both reads at F800h and
// F801h and, when F804h is non-zero, enables the NMI again as many sound
// drivers do. The main program ends in a HALT loop at 0x0B.
struct SoundNmi : sound_fixture {
    void SetUp() override
    {
        sound_fixture::SetUp();
        load(cart, 0x66, {
            0x21, 0x02, 0xF8, // LD HL,F802h
            0x34,             // INC (HL)
            0x3A, 0x03, 0xF8, // LD A,(F803h)
            0x47,             // LD B,A
            0x04,             // INC B
            0x10, 0xFE,       // DJNZ $
            0xDB, 0x00,       // IN A,(00h)
            0x32, 0x00, 0xF8, // LD (F800h),A
            0xDB, 0x10,       // IN A,(10h)
            0x32, 0x01, 0xF8, // LD (F801h),A
            0x3A, 0x04, 0xF8, // LD A,(F804h)
            0xB7,             // OR A
            0x28, 0x02,       // JR Z,$+4
            0xD3, 0x08,       // OUT (08h),A
            0xED, 0x45,       // RETN
        });
        load(cart, 0x0B, {0x76, 0x18, 0xFD}); // HALT; JR 0Bh
    }
    void program_enable_at_once()
    {
        load(cart, 0, {0x31, 0x00, 0x00,  // LD SP,0
                       0xD3, 0x08,        // OUT (08h),A: enable
                       0xC3, 0x0B, 0x00}); // JP 0Bh
        use_cart();
    }
    int count() const { return s_ram[2]; }
};

TEST_F(SoundNmi, CommandRaisesOneNmiAndTheHandlerReadsIt)
{
    program_enable_at_once();
    run_to(100);
    audio_command(0x42);
    run_to(1000);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(s_ram[0], 0x42);
    EXPECT_EQ(s_ram[1], 0x42); // a read does not clear the latch
}

TEST_F(SoundNmi, TwoCommandsBeforeTheReadGiveOneNmi)
{
    program_enable_at_once();
    run_to(100);
    audio_command(0x41);
    audio_command(0x42);
    run_to(1000);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(s_ram[0], 0x42);
}

// A command that arrives while the handler runs but before it has read the
// latch finds the line still high: no second NMI, and the handler reads
// the newer command.
TEST_F(SoundNmi, CommandDuringTheHandlerBeforeItsReadRaisesNoNmi)
{
    program_enable_at_once();
    s_ram[3] = 0x40; // about 830 T-states before the read
    run_to(100);
    audio_command(0x41);
    run_to(300);
    ASSERT_EQ(count(), 1);
    audio_command(0x42);
    run_to(3000);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(s_ram[0], 0x42);
}

TEST_F(SoundNmi, ReadingTheLatchRearmsForTheNextCommand)
{
    for (uint8_t reenable : {0, 1}) {
        SCOPED_TRACE(reenable ? "handler enables again" : "handler leaves the enable");
        start();
        program_enable_at_once();
        s_ram[4] = reenable;
        run_to(100);
        audio_command(0x41);
        run_to(1000);
        EXPECT_EQ(count(), 1);
        audio_command(0x42);
        run_to(2000);
        EXPECT_EQ(count(), 2);
        EXPECT_EQ(s_ram[0], 0x42);
        EXPECT_EQ(s_ram[1], 0x42);
    }
}

TEST_F(SoundNmi, DisabledNmiWaitsForReEnable)
{
    load(cart, 0, {0x31, 0x00, 0x00, // LD SP,0
                   0xD3, 0x18,       // OUT (18h),A: disable
                   0x06, 0x00,       // LD B,0
                   0x10, 0xFE,       // DJNZ $: about 3300 T-states
                   0xD3, 0x08,       // OUT (08h),A: enable, the line rises
                   0x76, 0x18, 0xFD}); // HALT; JR $-1
    load(cart, 0x0B, {0x76, 0x18, 0xFD});
    use_cart();
    run_to(100);
    audio_command(0x42);
    run_to(2000);
    EXPECT_EQ(count(), 0);
    run_to(5000);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(s_ram[0], 0x42);
}

TEST_F(SoundNmi, CommandBeforeTheProgramEnablesIsNotLost)
{
    program_enable_at_once();
    audio_command(0x33);
    run_to(500);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(s_ram[0], 0x33);
}

TEST_F(SoundCpu, ReplyLatchCatchesUpAndSurvivesResets)
{
    load(cart, 0, {0x3E, 0x5A, 0xD3, 0x0C, 0x76}); // LD A,5Ah; OUT (0Ch),A; HALT
    use_cart();
    pv_cycles = 3 * 100;
    EXPECT_EQ(audio_reply(), 0x5A); // the Z80 ran up to the present first
    EXPECT_GE(s_z80_clock, 100);
    audio_command(0x33);
    audio_reset();
    audio_select_bios_rom(1);
    EXPECT_EQ(audio_reply(), 0x5A);
    EXPECT_EQ(s_cmd, 0x33);
}

TEST_F(SoundCpu, RomSwitchFinishesTheOldRomFirstThenRestarts)
{
    load(bios, 0, {0x3E, 0x11, 0xD3, 0x0C, 0x76}); // LD A,11h; OUT (0Ch),A; HALT
    load(cart, 0, {0x3E, 0x22, 0xD3, 0x0C, 0x76}); // LD A,22h; OUT (0Ch),A; HALT
    audio_command(0x77);
    pv_cycles = 3 * 100;
    s_nmi_enabled = 1;
    s_ram[5] = 9;
    s_ym.timer_a_deadline = 5000;
    audio_select_bios_rom(0);
    EXPECT_EQ(s_reply, 0x11);
    EXPECT_EQ(s_ram[5], 0);
    EXPECT_EQ(s_nmi_enabled, 0);
    EXPECT_EQ(s_nmi_pending, 0);
    EXPECT_EQ(s_ym.timer_a_deadline, INT64_MAX);
    EXPECT_EQ(s_cmd, 0x77);
    EXPECT_EQ(s_z.pc, 0);
    EXPECT_EQ(s_z80_clock, 100);

    run_to(200);
    EXPECT_EQ(s_reply, 0x22);

    // Selecting the ROM already mapped does nothing at all.
    s_ram[5] = 9;
    int64_t clock = s_z80_clock;
    pv_cycles += 3000;
    audio_select_bios_rom(0);
    EXPECT_EQ(s_z80_clock, clock);
    EXPECT_EQ(s_ram[5], 9);
}

} // namespace
