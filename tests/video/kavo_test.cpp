// Video controller: VRAM port, registers, raster timer, vertical blank,
// acknowledge and line counter.
#include <gtest/gtest.h>

#include "fakes.h"
#include "machine/kavo.h"
#include "machine/pv_runtime.h"

namespace {

const uint32_t kBase = 0x3C0000;
enum { kAddr = 0x0, kData = 0x2, kMod = 0x4, kMode = 0x6, kReloadHi = 0x8, kReloadLo = 0xA, kAck = 0xC };

// Each test needs both resets: kavo_reset leaves pending requests alone, while fakes_reset zeroes
// them along with the cycle count, frame start and call counters.
class Kavo : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes_reset();
        kavo_reset();
    }
    static void w(uint32_t reg, uint16_t v) { kavo_write(kBase + reg, v); }
    static uint16_t r(uint32_t reg) { return kavo_read(kBase + reg); }
    // The high word goes first because the low-word write is the one that can start the timer; in
    // the other order it would start with a stale high half.
    static void set_reload(uint32_t v)
    {
        w(kReloadHi, (uint16_t)(v >> 16));
        w(kReloadLo, (uint16_t)v);
    }
};

struct port_case {
    uint16_t addr, mod;
    uint32_t idx[3];  // VRAM indices of three successive data writes
};

// The step changes only the low 15 bits, and addresses with bit 15 set then fold with 0x87FF. For
// example 0x8000 plus 0xFFFF gives 0xFFFF with bit 15 kept, which lands on 0x87FF.
const port_case k_port_cases[] = {
    {0x0000, 1, {0x0000, 0x0001, 0x0002}},
    {0x7FFF, 1, {0x7FFF, 0x0000, 0x0001}},        // wraps within 15 bits
    {0x87FF, 1, {0x87FF, 0x8000, 0x8001}},        // 0x8800 lands on 0x8000
    {0x9123, 1, {0x8123, 0x8124, 0x8125}},        // upper area repeats
    {0x0000, 0xFFFF, {0x0000, 0x7FFF, 0x7FFE}},   // steps backwards
    {0x8000, 0xFFFF, {0x8000, 0x87FF, 0x87FE}},   // bit 15 kept
    {0x0100, 0x0020, {0x0100, 0x0120, 0x0140}},
    {0x7FF0, 0x0020, {0x7FF0, 0x0010, 0x0030}},
    {0x1234, 0x0000, {0x1234, 0x1234, 0x1234}},
};

TEST_F(Kavo, DataWritesAdvanceByModuloWithin15Bits)
{
    for (const port_case &c : k_port_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "addr " << c.addr << " mod " << c.mod);
        kavo_reset();
        w(kAddr, c.addr);
        w(kMod, c.mod);
        for (int i = 0; i < 3; i++) {
            uint16_t v = (uint16_t)(0xA000 + i);
            w(kData, v);
            EXPECT_EQ(kavo_vram[c.idx[i]], v) << "write " << i;
        }
    }
}

// Six reads come before the write, yet it still lands on 0x8123, so none of them moved the
// address. The write itself steps by the reset modulo of 1, which is why the last read finds the
// word at 0x8124.
TEST_F(Kavo, ReadsGiveTheAddressedWordAndNeverAdvance)
{
    kavo_vram[0x8123] = 0x5A5A;
    kavo_vram[0x8124] = 0x1111;
    w(kAddr, 0x9123);
    for (uint32_t reg : {kAddr, kData, kReloadHi, kReloadLo, kAddr, kData})
        EXPECT_EQ(r(reg), 0x5A5A) << "offset " << reg;
    w(kData, 0x7777);
    EXPECT_EQ(kavo_vram[0x8123], 0x7777);
    EXPECT_EQ(r(kData), 0x1111);
}

TEST_F(Kavo, RegistersRepeatEvery16BytesAndReadsDecodeTwoBits)
{
    w(kMod, 0x0042);
    EXPECT_EQ(r(kMod), 0x0042);
    EXPECT_EQ(r(kAck), 0x0042);
    EXPECT_EQ(kavo_read(0x3DFFF4), 0x0042);
    kavo_write(0x3D0014, 0x0033);  // another mirror of the modulo register
    EXPECT_EQ(r(kMod), 0x0033);
    pv_cycles = 16 * 768;
    EXPECT_EQ(r(kMode), r(0xE));
    EXPECT_EQ(r(kMode), 0x8800);
}

TEST_F(Kavo, WriteAtOffsetEIsIgnored)
{
    w(kMod, 3);
    w(kMode, 0x0000);
    kavo_write(kBase + 0xE, 0xFFFF);
    EXPECT_EQ(r(kMod), 3);
    kavo_vblank();  // speed and disable bit untouched: steps on the first blank
    EXPECT_EQ(kavo_anim_counter, 1);
    EXPECT_EQ(kavo_timer_deadline(), INT64_MAX);
    // Zero shows that the write was not taken as an acknowledge, and also that kavo_vblank raises
    // its request without calling exec_irq_changed.
    EXPECT_EQ(g_exec.irq_changed, 0);
}

TEST_F(Kavo, ResetClearsVramAndRegistersButNotRequests)
{
    w(kAddr, 0x0010);
    w(kMod, 7);
    w(kData, 0xBEEF);
    // Speed 0xFF plus the bit that lets a low-word write start the timer, so the reset has a long
    // countdown and an armed timer to clear.
    w(kMode, 0xFF20);
    set_reload(100);
    kavo_anim_counter = 9;
    pv_irq_pending = 7;
    kavo_reset();
    EXPECT_EQ(kavo_vram[0x10], 0);
    EXPECT_EQ(r(kMod), 1);
    EXPECT_EQ(kavo_anim_counter, 0);
    EXPECT_EQ(kavo_timer_deadline(), INT64_MAX);
    EXPECT_EQ(pv_irq_pending, 7);
    w(kData, 0x1234);
    EXPECT_EQ(kavo_vram[0], 0x1234);
    kavo_vblank();  // speed 0 again
    kavo_vblank();
    EXPECT_EQ(kavo_anim_counter, 2);
}

struct line_case {
    int64_t cycle;      // cycles since the frame's start
    uint16_t expected;  // with counter phase 5
};

const line_case k_line_cases[] = {
    {0, 0x8005},
    {1, 0x8005},
    {767, 0x8005},
    {768, 0x8085},
    {16 * 768, 0x8805},            // picture line 0
    {240 * 768 + 574, 0xF805},     // vertical blank
    {255 * 768, 0xFF85},
    {256 * 768, 0x7C05},
    {202751, 0x7F85},              // last cycle of raster line 263
    {202752, 0x8005},              // past the end, frame start not yet moved
    {202752 + 768, 0x8085},
};

TEST_F(Kavo, LineCounterCountsFromTheFrameStart)
{
    // Only the low three bits show up in the register: 0x0D gives 5.
    kavo_anim_counter = 0x0D;
    for (const line_case &c : k_line_cases) {
        // An uneven, nonzero start makes sure the counter uses the distance from pv_frame_start,
        // not the absolute cycle count.
        pv_frame_start = 5 * 202752 + 123;
        pv_cycles = pv_frame_start + c.cycle;
        EXPECT_EQ(r(kMode), c.expected) << "cycle " << c.cycle;
    }
}

// The period is 2 * (reload + 1) cycles: from cycle 1000, reload 9 gives 1020. Bit 0x20 must be
// set when the low word is written; 0x00D0 sets its neighbours but not that bit. A reload of all
// ones means no deadline.
TEST_F(Kavo, ReloadLowWriteRestartsOnlyWithControlBit)
{
    struct {
        uint16_t mode;
        uint32_t reload;
        int64_t deadline;  // from cycle 1000
        int notified;
    } const cases[] = {
        {0x0020, 0, 1002, 1},                         // shortest period
        {0x0020, 9, 1020, 1},
        {0x0020, 0xFFFFFFFE, 1000 + 0x1FFFFFFFEll, 1}, // period beyond 32 bits
        {0x0020, 0xFFFFFFFF, INT64_MAX, 0},            // stops, no notice
        {0x0000, 9, INT64_MAX, 0},
        {0x00D0, 9, INT64_MAX, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " reload " << c.reload);
        fakes_reset();
        kavo_reset();
        pv_cycles = 1000;
        w(kMode, c.mode);
        set_reload(c.reload);
        EXPECT_EQ(kavo_timer_deadline(), c.deadline);
        EXPECT_EQ(g_exec.event_changed, c.notified);
        if (c.notified) {
            EXPECT_EQ(g_exec.last_deadline, c.deadline);
        }
    }
}

// The armed deadline is 500 + 2 * 100 = 700. Clearing bit 0x20 or changing the high word leaves it
// alone; only the low-word write with the bit set again acts on the new value, now all ones.
TEST_F(Kavo, ArmedTimerSurvivesModeAndHighWordWritesAndStopsOnAllOnes)
{
    pv_cycles = 500;
    w(kMode, 0x0020);
    set_reload(99);
    ASSERT_EQ(kavo_timer_deadline(), 700);
    w(kMode, 0x0090);
    w(kReloadHi, 0xFFFF);
    EXPECT_EQ(kavo_timer_deadline(), 700);
    w(kMode, 0x0020);
    w(kReloadLo, 0xFFFF);
    EXPECT_EQ(kavo_timer_deadline(), INT64_MAX);
}

// Bit 0x10 raises the request and bit 0x80 rearms. The next deadline is 1020 + 20, not 1033 + 20,
// so late firing adds no drift. Rearming sends a second notice, while a single shot that ends
// sends none.
TEST_F(Kavo, ExpiryRaisesLevel2AndRepeatsFromTheExpiredDeadline)
{
    struct {
        uint16_t ctrl;
        uint8_t pending;
        int64_t next;
    } const cases[] = {
        {0x30, 2, INT64_MAX},        // single shot with interrupt
        {0x20, 0, INT64_MAX},        // single shot, silent
        {0xA0, 0, 1020 + 20},        // repeat without interrupt
        {0xB0, 2, 1020 + 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "ctrl " << c.ctrl);
        fakes_reset();
        kavo_reset();
        pv_cycles = 1000;
        w(kMode, c.ctrl);
        set_reload(9);
        pv_cycles = 1033;  // the CPU ran past the deadline
        kavo_timer_fire();
        EXPECT_EQ(pv_irq_pending, c.pending);
        EXPECT_EQ(kavo_timer_deadline(), c.next);
        EXPECT_EQ(g_exec.event_changed, c.next == INT64_MAX ? 1 : 2);
    }
}

// Deadlines 100, 200 up to 600 have passed at cycle 601, so six calls are due and 700 remains.
// Each call handles one period; the caller has to loop.
TEST_F(Kavo, OverrunFiresOncePerElapsedPeriod)
{
    pv_cycles = 0;
    w(kMode, 0x00A0);
    set_reload(49);  // period 100, first deadline 100
    pv_cycles = 100 + 5 * 100 + 1;
    int fires = 0;
    while (kavo_timer_deadline() <= pv_cycles) {
        kavo_timer_fire();
        fires++;
        // Ends the loop if the deadline ever stops moving forward.
        ASSERT_LT(fires, 100);
    }
    EXPECT_EQ(fires, 6);
    EXPECT_EQ(kavo_timer_deadline(), 700);
}

TEST_F(Kavo, RepeatEndsWhenReloadBecomesAllOnes)
{
    w(kMode, 0x00B0);
    set_reload(9);
    w(kReloadHi, 0xFFFF);
    // Dropping bit 0x20 keeps the deadline of 20 armed while the reload turns to all ones. The
    // expiry still raises its request, and only the rearm that follows reads the new value and
    // stops.
    w(kMode, 0x0090);  // no restart on the low word
    w(kReloadLo, 0xFFFF);
    pv_cycles = 20;
    kavo_timer_fire();
    EXPECT_EQ(pv_irq_pending, 2);
    EXPECT_EQ(kavo_timer_deadline(), INT64_MAX);
}

TEST_F(Kavo, FireWithoutArmedTimerDoesNothing)
{
    w(kMode, 0x00B0);
    kavo_timer_fire();
    EXPECT_EQ(pv_irq_pending, 0);
    EXPECT_EQ(kavo_timer_deadline(), INT64_MAX);
}

// Mode 0 leaves the timer unarmed although a reload is set. With bit 0x40 the blank starts it from
// the current cycle: 2 * (999 + 1) = 2000 later.
TEST_F(Kavo, VblankRaisesLevel1AndRestartsTimerWithControlBit)
{
    set_reload(999);
    pv_cycles = 184894;
    kavo_vblank();
    EXPECT_EQ(pv_irq_pending, 1);
    EXPECT_EQ(kavo_timer_deadline(), INT64_MAX);
    w(kMode, 0x0040);
    pv_cycles = 2 * 202752 + 184894;
    kavo_vblank();
    EXPECT_EQ(kavo_timer_deadline(), pv_cycles + 2000);
    EXPECT_EQ(g_exec.last_deadline, pv_cycles + 2000);
}

// The bit order is reversed: value bit 0 clears request 4, bit 1 clears 2 and bit 2 clears 1, so
// 0x0005 turns 7 into 2. Higher bits do nothing, and the core is notified even when nothing is
// cleared.
TEST_F(Kavo, AcknowledgeClearsMappedRequestBits)
{
    struct {
        uint16_t value;
        uint8_t after;
    } const cases[] = {
        {0x0007, 0}, {0x0000, 7}, {0x0001, 3}, {0x0002, 5}, {0x0004, 6}, {0xFFF8, 7}, {0x0005, 2},
    };
    for (const auto &c : cases) {
        g_exec.irq_changed = 0;
        pv_irq_pending = 7;
        w(kAck, c.value);
        EXPECT_EQ(pv_irq_pending, c.after) << "value " << c.value;
        EXPECT_EQ(g_exec.irq_changed, 1);
    }
}

// The speed is the high byte of the mode and bit 0x08 stops the counter. The countdown is zero
// after a reset, so speed 2 steps on blank 1, then on 4, 7 and 10.
TEST_F(Kavo, AutoAnimationStepsEverySpeedPlusOneBlanks)
{
    struct {
        uint16_t mode;
        const char *steps;  // '+' where the counter steps, blanks 1..10
    } const cases[] = {
        {0x0200, "+..+..+..+"},
        {0x0000, "++++++++++"},
        {0x0208, ".........."},
        {0x0108, ".........."},
    };
    for (const auto &c : cases) {
        kavo_reset();
        w(kMode, c.mode);
        std::string got;
        for (int i = 0; i < 10; i++) {
            uint8_t before = kavo_anim_counter;
            kavo_vblank();
            got += kavo_anim_counter != before ? '+' : '.';
        }
        EXPECT_EQ(got, c.steps) << "mode " << c.mode;
    }
}

// The new speed is picked up only when the countdown runs out: three blanks use up the old 3, and
// the fourth steps. From then on speed 0 steps on every blank, and the counter wraps from 255 to
// 0.
TEST_F(Kavo, ModeWriteKeepsTheAnimationCountdown)
{
    w(kMode, 0x0300);
    kavo_vblank();  // steps, countdown 3
    w(kMode, 0x0000);
    kavo_vblank();
    kavo_vblank();
    kavo_vblank();
    EXPECT_EQ(kavo_anim_counter, 1);
    kavo_vblank();
    EXPECT_EQ(kavo_anim_counter, 2);
    kavo_anim_counter = 255;
    kavo_vblank();
    EXPECT_EQ(kavo_anim_counter, 0);
}

}  // namespace
