// The serial calendar chip, driven as the game drives it: commands bit-banged
// into 0x380051 and data out / time pulse read from bit 7 / bit 6 of 0x320001.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "fakes.h"
#include "machine/io.h"
#include "machine/pv_runtime.h"

namespace {

time_t s_now;
time_t fake_clock(void) { return s_now; }

time_t utc_time(int year, int mon, int day, int h, int m, int s)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return timegm(&tm);
}

class Calendar : public ::testing::Test {
protected:
    test_board tb;
    uint32_t port = 0x380051;

    void SetUp() override
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        board_make(&tb, 0x100000, 1);
        io_internal_clock_for_tests = fake_clock;
        s_now = utc_time(2024, 10, 31, 23, 59, 58);
        pv_cycles = 0;
        io_reset(1);
    }
    void TearDown() override { io_internal_clock_for_tests = nullptr; }

    void lines(uint8_t v) { pv_w8(port, v); }
    int data_out() { return (pv_r8(0x320001) >> 7) & 1; }
    int time_pulse() { return (pv_r8(0x320001) >> 6) & 1; }

    // Four command bits, least significant first, then a strobe pulse.
    void command(unsigned cmd)
    {
        for (int i = 0; i < 4; i++) {
            uint8_t bit = (cmd >> i) & 1;
            lines(bit);
            lines(bit | 2);
        }
        lines(0);
        lines(4);
        lines(0);
    }

    void clock_pulse()
    {
        lines(2);
        lines(0);
    }

    uint64_t shift_out_register()
    {
        command(1);
        uint64_t r = 0;
        for (int i = 0; i < 48; i++) {
            r |= (uint64_t)data_out() << i;
            clock_pulse();
        }
        return r;
    }

    uint64_t read_time()
    {
        command(3);
        return shift_out_register();
    }
};

struct time_case {
    int year, mon, day, h, m, s;
    uint64_t expect;   // year, month<<4|weekday, day, hours, minutes, seconds
};

const time_case k_time_cases[] = {
    {2024, 10, 31, 23, 59, 58, 0x24A431235958},   // October as 0xA
    {2000, 1, 1, 0, 0, 0, 0x001601000000},
    {1999, 12, 5, 7, 8, 9, 0x99C005070809},
    {2031, 7, 15, 12, 40, 31, 0x317215124031},
};

TEST_F(Calendar, TimeReadOut)
{
    for (const time_case &c : k_time_cases) {
        SCOPED_TRACE(c.year);
        s_now = utc_time(c.year, c.mon, c.day, c.h, c.m, c.s);
        EXPECT_EQ(read_time(), c.expect);
    }
}

TEST_F(Calendar, UnbrokenClockReadsAsZeroDate)
{
    s_now = (time_t)LLONG_MAX;   // beyond what the C library can break down
    EXPECT_EQ(read_time(), 0x001000000000u);
}

TEST_F(Calendar, ResetLoadsTimeAndRegisterKeepsItUntilNextTimeRead)
{
    s_now = utc_time(2000, 1, 1, 0, 0, 0);
    io_reset(1);
    s_now = utc_time(2024, 10, 31, 23, 59, 58);
    EXPECT_EQ(shift_out_register(), 0x001601000000u);   // loaded by the reset
    // Bits shifted in during mode 1 are lost at the next time read.
    EXPECT_EQ(read_time(), 0x24A431235958u);
}

TEST_F(Calendar, OnlyRisingClockEdgesShift)
{
    s_now = utc_time(2024, 10, 31, 12, 34, 55);   // seconds 0101 0101, minutes 0011 0100
    command(3);
    command(1);
    EXPECT_EQ(data_out(), 1);   // bit 0
    lines(1);                   // data line only
    lines(0);
    EXPECT_EQ(data_out(), 1);
    lines(3);                   // rising edge: bit 1
    EXPECT_EQ(data_out(), 0);
    lines(3);                   // clock held high, data changing
    lines(2);
    EXPECT_EQ(data_out(), 0);
    lines(0);
    for (int i = 0; i < 7; i++)
        clock_pulse();
    EXPECT_EQ(data_out(), 0);   // bit 8: bit 0 of the minutes
    clock_pulse();
    EXPECT_EQ(data_out(), 0);   // bit 1 of the minutes

    // Writes outside the port's low-7-bit decode never reach the chip;
    // mirrors inside 0x380000-0x39FFFF do.
    pv_w8(0x380001, 2);
    pv_w8(0x380001, 0);
    pv_w8(0x380050, 2);
    pv_w8(0x380050, 0);
    EXPECT_EQ(data_out(), 0);
    pv_w8(0x39FFD1, 2);
    pv_w8(0x39FFD1, 0);
    EXPECT_EQ(data_out(), 1);   // bit 2 of the minutes
}

TEST_F(Calendar, ClockEdgeIsTakenBeforeStrobeInOneWrite)
{
    s_now = utc_time(2000, 1, 1, 0, 0, 0);
    io_reset(1);
    s_now = utc_time(2024, 10, 31, 23, 59, 58);
    lines(1);
    lines(3);
    lines(1);
    lines(3);
    lines(0);
    lines(2);
    lines(0);
    lines(2 | 4);   // fourth bit (0) and strobe together: command 3
    lines(0);
    EXPECT_EQ(shift_out_register(), 0x24A431235958u);
}

struct output_case {
    int64_t cycles;
    int data_out;
    int time_pulse;
};

TEST_F(Calendar, OutputsAfterReset)
{
    const output_case cases[] = {
        {0, 0, 0},         {93749, 0, 0},        {93750, 0, 1},        {187499, 0, 1},
        {187500, 0, 0},    {5999999, 0, 1},      {6000000, 1, 0},      {11999999, 1, 1},
        {12000000, 0, 0},
    };
    for (const output_case &c : cases) {
        pv_cycles = c.cycles;
        EXPECT_EQ(data_out(), c.data_out) << c.cycles;
        EXPECT_EQ(time_pulse(), c.time_pulse) << c.cycles;
    }
}

TEST_F(Calendar, TimePulseRates)
{
    const struct {
        unsigned cmd;
        int64_t half;
    } rates[] = {{4, 93750},   {5, 23437},    {6, 2929},      {7, 1464},
                 {8, 6000000}, {9, 60000000}, {10, 180000000}, {11, 360000000}};
    for (const auto &r : rates) {
        SCOPED_TRACE(r.cmd);
        command(r.cmd);
        pv_cycles = r.half - 1;
        EXPECT_EQ(time_pulse(), 0);
        pv_cycles = r.half;
        EXPECT_EQ(time_pulse(), 1);
        pv_cycles = 3 * r.half;   // phase counted from cycle 0
        EXPECT_EQ(time_pulse(), 1);
        pv_cycles = 4 * r.half;
        EXPECT_EQ(time_pulse(), 0);
    }

    command(5);
    command(12);   // neither the pulse nor the register changes
    command(2);    // setting the time has no effect
    pv_cycles = 23437;
    EXPECT_EQ(time_pulse(), 1);
    EXPECT_EQ(shift_out_register(), 0x24A431235958u);
}

// Reads the time pulse at cycles straddling the first rate's half period
// and exits with the number of wrong answers.
void exit_with_pulse_errors(void)
{
    const output_case cases[] = {{0, 0, 0}, {93749, 0, 0}, {93750, 0, 1}, {187500, 0, 0}};
    int wrong = 0;
    for (const output_case &c : cases) {
        pv_cycles = c.cycles;
        wrong += ((io_read8(0x320001) >> 6) & 1) != c.time_pulse;
    }
    std::exit(wrong);
}

// Before io_reset the time pulse already runs at its first rate. The check
// runs in a freshly started copy of this test program, so no earlier test has
// reset the calendar.
TEST(CalendarBeforeReset, TimePulseRunsAtFirstRate)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with_pulse_errors(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
