// The YM2610 register shadow and timer model: periods, load edges, flags,
// phase-keeping overflows, the status and shadow reads, and a Z80 program
// that counts timer interrupts in IM 1.
#include "audio_harness.h"

namespace {

struct YmTimers : sound_fixture {
    // Bank-0 register write through ports x4/x5 at the present sound clock.
    static void reg(uint8_t r, uint8_t v)
    {
        ym_port_write(0, r);
        ym_port_write(1, v);
    }
    static void set_ta(unsigned ta)
    {
        reg(0x24, (uint8_t)(ta >> 2));
        reg(0x25, (uint8_t)(ta & 3));
    }
    // Move the sound clock to c and let the timers catch up.
    static void at(int64_t c)
    {
        s_z80_clock = c;
        ym_update_timers();
    }
    static void write_ctrl_at(int64_t c, uint8_t v)
    {
        s_z80_clock = c;
        reg(0x27, v);
    }
};

TEST_F(YmTimers, PeriodsAtBothExtremes)
{
    struct row {
        uint8_t r24, r25, r26;
        int64_t period_a, period_b;
    };
    const row rows[] = {
        {0xFF, 0x03, 0xFF, 72, 1152},
        {0x00, 0x00, 0x00, 73728, 294912},
        {0xFA, 0x00, 0x80, 1728, 147456},
        {0x00, 0xFF, 0x01, 73512, 293760}, // only the low two bits of 0x25 count
    };
    for (const row &r : rows) {
        start();
        s_z80_clock = 500;
        reg(0x24, r.r24);
        reg(0x25, r.r25);
        reg(0x26, r.r26);
        reg(0x27, 0x03);
        EXPECT_EQ(s_ym.timer_a_deadline, 500 + r.period_a) << int(r.r24) << "/" << int(r.r25);
        EXPECT_EQ(s_ym.timer_b_deadline, 500 + r.period_b) << int(r.r26);
    }
}

TEST_F(YmTimers, LoadEdgeStartsTimerAAndOverflowSetsItsFlag)
{
    set_ta(1000);
    write_ctrl_at(1000, 0x05);
    EXPECT_EQ(s_ym.timer_a_deadline, 2728);
    EXPECT_EQ(s_ym.timer_b_deadline, INT64_MAX);
    at(2727);
    EXPECT_EQ(s_ym.timer_flags, 0);
    at(2728);
    EXPECT_EQ(s_ym.timer_flags, 1);
    EXPECT_EQ(s_ym.timer_a_deadline, 4456);
}

TEST_F(YmTimers, RunningTimerIsNotRestartedAndKeepsItsPhase)
{
    set_ta(1000);
    write_ctrl_at(1000, 0x05);
    write_ctrl_at(2000, 0x05);
    EXPECT_EQ(s_ym.timer_a_deadline, 2728);
    at(2740); // the instruction ended 12 cycles after the deadline
    EXPECT_EQ(s_ym.timer_a_deadline, 4456);
    write_ctrl_at(2800, 0x15); // goes on, flag cleared
    EXPECT_EQ(s_ym.timer_flags, 0);
    EXPECT_EQ(s_ym.timer_a_deadline, 4456);
    at(10000); // several periods at once: one flag, phase kept
    EXPECT_EQ(s_ym.timer_flags, 1);
    EXPECT_EQ(s_ym.timer_a_deadline, 1000 + 6 * 1728);
}

TEST_F(YmTimers, NewValueTakesEffectAtTheNextOverflow)
{
    set_ta(1000);
    write_ctrl_at(1000, 0x05);
    s_z80_clock = 2000;
    set_ta(1023);
    EXPECT_EQ(s_ym.timer_a_deadline, 2728);
    at(2728);
    EXPECT_EQ(s_ym.timer_a_deadline, 2800);
}

TEST_F(YmTimers, EnableGatesOnlyTheFlag)
{
    set_ta(1000);
    write_ctrl_at(1000, 0x01); // load without enable
    at(3000);
    EXPECT_EQ(s_ym.timer_flags, 0);
    EXPECT_EQ(s_ym.timer_a_deadline, 4456); // it ran on
    write_ctrl_at(3000, 0x05);
    at(4456);
    EXPECT_EQ(s_ym.timer_flags, 1);
    write_ctrl_at(4500, 0x01); // dropping the enable leaves the flag set
    EXPECT_EQ(s_ym.timer_flags, 1);
}

TEST_F(YmTimers, ControlWriteSeesOverflowsDueBeforeIt)
{
    // Timer A overflowed at 2728 but nothing looked until the write at
    // 2800: the flag rises under the old enable, then the write's own reset
    // bit may clear it.
    struct row {
        uint8_t value;
        uint8_t flags;
    };
    const row rows[] = {{0x01, 1}, {0x11, 0}, {0x05, 1}, {0x00, 1}, {0x25, 1}};
    for (const row &r : rows) {
        start();
        set_ta(1000);
        write_ctrl_at(1000, 0x05);
        write_ctrl_at(2800, r.value);
        EXPECT_EQ(s_ym.timer_flags, r.flags) << "value " << int(r.value);
    }
}

TEST_F(YmTimers, TimerBAndStoppingBoth)
{
    reg(0x26, 0xFF); // period 1152
    set_ta(1023);    // period 72
    write_ctrl_at(100, 0x0F);
    at(100 + 1151);
    EXPECT_EQ(s_ym.timer_flags, 1);
    at(100 + 1152);
    EXPECT_EQ(s_ym.timer_flags, 3);
    write_ctrl_at(2000, 0x20);
    EXPECT_EQ(s_ym.timer_flags, 1);
    EXPECT_EQ(s_ym.timer_a_deadline, INT64_MAX);
    EXPECT_EQ(s_ym.timer_b_deadline, INT64_MAX);
    at(1000000);
    EXPECT_EQ(s_ym.timer_flags, 1);
}

TEST_F(YmTimers, BankOneRegisterIsShadowedAndForwardedOnly)
{
    ym_port_write(2, 0x27);
    ym_port_write(3, 0x05);
    EXPECT_EQ(s_ym.shadow[1][0x27], 0x05);
    EXPECT_EQ(s_ym.shadow[0][0x27], 0x00);
    EXPECT_EQ(s_ym.timer_ctrl, 0);
    EXPECT_EQ(s_ym.timer_a_deadline, INT64_MAX);
    ASSERT_EQ(fake_ym::g_writes.size(), 2u);
    EXPECT_EQ(fake_ym::g_writes[0].offset, 2);
    EXPECT_EQ(fake_ym::g_writes[1].offset, 3);
    EXPECT_EQ(fake_ym::g_writes[1].value, 0x05);
}

TEST_F(YmTimers, StatusShadowAndChipReads)
{
    reg(0x27, 0x3F);
    s_ym.timer_flags = 3;
    fake_ym::g_status = 0x81;
    s_z80_clock = 720;
    EXPECT_EQ(z_in(&s_z, 0x04), 0x03);
    EXPECT_EQ(z_in(&s_z, 0x05), 0x3F);
    EXPECT_EQ(z_in(&s_z, 0x07), 0x00);
    EXPECT_EQ(fake_ym::g_frames_made, 0); // status and shadow need no output
    EXPECT_EQ(z_in(&s_z, 0x16), 0x81);
    EXPECT_EQ(fake_ym::g_frames_made, 10); // the chip status is read current
}

TEST_F(YmTimers, ResetStopsTimersAndClearsEverything)
{
    set_ta(1023);
    write_ctrl_at(0, 0x05);
    at(100);
    ASSERT_EQ(s_ym.timer_flags, 1);
    audio_reset();
    EXPECT_EQ(s_ym.timer_flags, 0);
    EXPECT_EQ(s_ym.timer_ctrl, 0);
    EXPECT_EQ(s_ym.shadow[0][0x24], 0);
    EXPECT_EQ(s_ym.timer_a_deadline, INT64_MAX);
}

// IM 1 program: sets the timer registers, starts one timer with its flag
// enabled, then loops on HALT; the handler at 0x38 clears the flag and
// counts at F800h. Run once for each timer, once from time 0 and once with
// the sound clock and the kit's counter just below 2^32.
TEST_F(YmTimers, Im1HandlerCountsTimerPeriods)
{
    struct row {
        const char *what;
        uint8_t r24, r25, r26, start, clear;
        int64_t period;
        int64_t base;
    };
    const int64_t high = ((int64_t)1 << 32) - 5000;
    const row rows[] = {
        {"timer A", 0xFA, 0x00, 0x00, 0x05, 0x15, 1728, 0},
        {"timer A", 0xFA, 0x00, 0x00, 0x05, 0x15, 1728, high},
        {"timer B", 0x00, 0x00, 0xFE, 0x0A, 0x2A, 2304, 0},
        {"timer B", 0x00, 0x00, 0xFE, 0x0A, 0x2A, 2304, high},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        SCOPED_TRACE(r.base);
        load(cart, 0, {
            0x31, 0x00, 0x00, // LD SP,0
            0xED, 0x56,       // IM 1
            0x3E, 0x24,       // LD A,24h
            0xD3, 0x04,       // OUT (04h),A
            0x3E, r.r24,      // LD A,r24
            0xD3, 0x05,       // OUT (05h),A
            0x3E, 0x25,       // LD A,25h
            0xD3, 0x04,       // OUT (04h),A
            0x3E, r.r25,      // LD A,r25
            0xD3, 0x05,       // OUT (05h),A
            0x3E, 0x26,       // LD A,26h
            0xD3, 0x04,       // OUT (04h),A
            0x3E, r.r26,      // LD A,r26
            0xD3, 0x05,       // OUT (05h),A
            0x3E, 0x27,       // LD A,27h
            0xD3, 0x04,       // OUT (04h),A
            0x3E, r.start,    // LD A,start
            0xD3, 0x05,       // OUT (05h),A: the timer starts, 151 T-states in
            0xFB,             // EI
            0x76,             // HALT
            0x18, 0xFD,       // JR $-1
        });
        load(cart, 0x38, {
            0xF5,             // PUSH AF
            0x3E, 0x27,       // LD A,27h
            0xD3, 0x04,       // OUT (04h),A
            0x3E, r.clear,    // LD A,clear
            0xD3, 0x05,       // OUT (05h),A: clear the flag, keep running
            0x21, 0x00, 0xF8, // LD HL,F800h
            0x34,             // INC (HL)
            0xF1,             // POP AF
            0xFB,             // EI
            0xED, 0x4D,       // RETI
        });
        use_cart();
        pv_cycles = 3 * r.base;
        audio_reset();
        s_z.tstates = (uint64_t)r.base;
        const int64_t start_at = r.base + 151;
        run_to(start_at + r.period - 1);
        EXPECT_EQ(s_ram[0], 0);
        run_to(start_at + 10 * r.period + 500);
        EXPECT_EQ(s_ram[0], 10);
        int64_t deadline = r.start == 0x05 ? s_ym.timer_a_deadline : s_ym.timer_b_deadline;
        EXPECT_EQ(deadline, start_at + 11 * r.period);
        EXPECT_EQ(s_ym.timer_flags, 0);
    }
}

} // namespace
