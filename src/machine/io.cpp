// I/O ports of the 68000: player inputs (active low), the sound command and
// reply port, the system latches, the board-type bit, the watchdog and the
// serial calendar chip with its time-pulse output.
#include "machine/io.h"

#include <cstring>

#include "machine/audio.h"
#include "machine/pv_runtime.h"
#include "machine/pv_timing.h"
#include "machine/video.h"

time_t (*io_internal_clock_for_tests)(void) = nullptr;

// One cycle less than eight frames.
static const int64_t k_watchdog_cycles = 8 * pv_frame_cycles - 1;

// Serial calendar chip: three input lines (data, clock, strobe), a 4-bit
// command register, and a 48-bit time/shift register read out bit by bit.
struct rtc_state {
    int32_t clk;
    int32_t stb;
    uint8_t cmd;
    uint8_t mode;
    uint64_t shift_reg;   // bits 48-63 always 0
    int64_t tp_half;      // half period of the time pulse, in 68000 cycles
};

enum {
    RTC_SHIFT = 1,
    RTC_TIME_READ = 3,
    RTC_TP_HZ_FIRST = 4,
    RTC_TP_SEC_FIRST = 8,
    RTC_TP_SEC_LAST = 11,
};

static const int32_t k_tp_hz[4] = {64, 256, 2048, 4096};
static const int32_t k_tp_sec[4] = {1, 10, 30, 60};

static pv_inputs s_in;
static int32_t s_zrk;
static int64_t s_watchdog_at;
// The pulse runs at its first rate from the start, so reading the port
// before io_reset never divides by a zero period.
static rtc_state s_rtc = {0, 0, 0, 0, 0, (pv_cpu_hz / k_tp_hz[0]) / 2};
static io_map_latches s_map;

// ---- calendar chip ---------------------------------------------------------

static uint64_t to_bcd(int v)
{
    unsigned u = (unsigned)(((v % 100) + 100) % 100);
    return (uint64_t)((u / 10) << 4 | (u % 10));
}

// Host local date and time in the chip's register layout. A clock that
// cannot be broken down reads as an all-zero date rather than garbage.
static uint64_t rtc_now(void)
{
    time_t now = io_internal_clock_for_tests ? io_internal_clock_for_tests() : time(nullptr);
    struct tm tm;
    if (!localtime_r(&now, &tm))
        memset(&tm, 0, sizeof tm);
    uint64_t r = to_bcd(tm.tm_sec);
    r |= to_bcd(tm.tm_min) << 8;
    r |= to_bcd(tm.tm_hour) << 16;
    r |= to_bcd(tm.tm_mday) << 24;
    r |= (uint64_t)((unsigned)tm.tm_wday & 0x0F) << 32;
    r |= (uint64_t)((unsigned)(tm.tm_mon + 1) & 0x0F) << 36;
    r |= to_bcd(tm.tm_year % 100) << 40;
    return r;
}

static void rtc_reset(void)
{
    s_rtc.clk = 0;
    s_rtc.stb = 0;
    s_rtc.cmd = 0;
    s_rtc.mode = 0;
    s_rtc.tp_half = (pv_cpu_hz / k_tp_hz[0]) / 2;
    s_rtc.shift_reg = rtc_now();
}

static void rtc_write(uint8_t v)
{
    uint32_t data = v & 1u;
    int32_t clk = (v >> 1) & 1;
    int32_t stb = (v >> 2) & 1;

    // Clock edge first, so a write raising both lines latches a command
    // that already holds its data bit.
    if (clk && !s_rtc.clk) {
        s_rtc.cmd = (uint8_t)((s_rtc.cmd >> 1) | (data << 3));
        if (s_rtc.mode == RTC_SHIFT)
            s_rtc.shift_reg = (s_rtc.shift_reg >> 1) | ((uint64_t)data << 47);
    }
    if (stb && !s_rtc.stb) {
        s_rtc.mode = s_rtc.cmd & 0x0F;
        if (s_rtc.mode == RTC_TIME_READ)
            s_rtc.shift_reg = rtc_now();
        else if (s_rtc.mode >= RTC_TP_HZ_FIRST && s_rtc.mode < RTC_TP_SEC_FIRST)
            s_rtc.tp_half = (pv_cpu_hz / k_tp_hz[s_rtc.mode - RTC_TP_HZ_FIRST]) / 2;
        else if (s_rtc.mode >= RTC_TP_SEC_FIRST && s_rtc.mode <= RTC_TP_SEC_LAST)
            s_rtc.tp_half = (int64_t)k_tp_sec[s_rtc.mode - RTC_TP_SEC_FIRST] * (pv_cpu_hz / 2);
    }
    s_rtc.clk = clk;
    s_rtc.stb = stb;
}

// Bit 7 data out, bit 6 time pulse, both sampled at the current cycle.
static uint8_t rtc_outputs(void)
{
    uint32_t dout;
    if (s_rtc.mode == RTC_SHIFT)
        dout = (uint32_t)(s_rtc.shift_reg & 1);
    else
        dout = (uint32_t)((pv_cycles / (pv_cpu_hz / 2)) & 1);
    uint32_t tp = (uint32_t)((pv_cycles / s_rtc.tp_half) & 1);
    return (uint8_t)(dout << 7 | tp << 6);
}

// ---- ports -----------------------------------------------------------------

static uint8_t low_if(uint8_t pressed, uint8_t bit) { return pressed ? 0 : bit; }

uint8_t io_read8(uint32_t a)
{
    int odd = a & 1;
    switch (a & 0xFE0000) {
    case 0x300000:
        if (!odd)
            return (uint8_t)~s_in.p1;
        if (a & 0x80)
            return s_in.test ? 0x3F : 0xBF;
        return 0xFF;
    case 0x320000:
        if (!odd)
            return audio_reply();
        return (uint8_t)(low_if(s_in.coin, 0x01) | low_if(s_in.coin2, 0x02) |
                         low_if(s_in.service, 0x04) | 0x38 | rtc_outputs());
    case 0x340000:
        return odd ? 0xFF : (uint8_t)~s_in.p2;
    case 0x380000:
        if (odd)
            return 0xFF;
        return (uint8_t)(low_if(s_in.start, 0x01) | low_if(s_in.select, 0x02) |
                         low_if(s_in.start2, 0x04) | low_if(s_in.select2, 0x08) | 0x70 |
                         (s_zrk ? 0x80 : 0x00));
    default:
        return 0xFF;
    }
}

// System latch r at 0x3A0001 + 2r (set) or 0x3A0011 + 2r (clear).
static void write_latch(uint32_t r, int f)
{
    switch (r) {
    case 1:
        if (s_map.select_bios_vectors)
            s_map.select_bios_vectors(f);
        break;
    case 5:
        video_set_fix_bios(f);
        audio_select_bios_rom(f);
        break;
    case 6:
        if (s_map.set_backup_lock)
            s_map.set_backup_lock(f);
        break;
    case 7:
        pal_select_bank(f);
        break;
    default:
        break;
    }
}

void io_write8(uint32_t a, uint8_t v)
{
    int odd = a & 1;
    switch (a & 0xFE0000) {
    case 0x300000:
        if (odd)
            io_watchdog_kick();
        break;
    case 0x320000:
        if (!odd)
            audio_command(v);
        break;
    case 0x380000:
        if ((a & 0x7F) == 0x51)
            rtc_write(v);
        break;
    case 0x3A0000:
        if (odd)
            write_latch((a >> 1) & 7, (a & 0x10) ? 0 : 1);
        break;
    default:
        break;
    }
}

void io_reset(int board_type)
{
    s_zrk = board_type;
    memset(&s_in, 0, sizeof s_in);
    rtc_reset();
}

void io_set_inputs(const pv_inputs *in) { s_in = *in; }

void io_connect_map_latches(const io_map_latches *latches) { s_map = *latches; }

void io_watchdog_kick(void) { s_watchdog_at = pv_cycles + k_watchdog_cycles; }

int64_t io_watchdog_deadline(void) { return s_watchdog_at; }
