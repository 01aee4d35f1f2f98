// I/O ports: the input bytes, the system latches and the watchdog.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes.h"
#include "machine/io.h"
#include "machine/pv_runtime.h"

namespace {

const uint64_t MB = 0x100000;

class IoPorts : public ::testing::Test {
protected:
    test_board tb;

    void SetUp() override
    {
        board_make(&tb, 8 * MB, 1);
        pv_cycles = 0;   // calendar outputs read 0 at cycle 0
        io_reset(1);
    }
};

struct read_case {
    // p1 p2 start start2 select select2 coin coin2 service test
    uint8_t in[10];
    int zrk;
    uint32_t address;
    uint8_t expect;
};

const read_case k_read_cases[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x300000, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x340000, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x380000, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0x380000, 0x7F},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x300001, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x300081, 0xBF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x31FF81, 0xBF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x320001, 0x3F},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x340001, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x380001, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x360000, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x3A0000, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x3E0001, 0xFF},
    {{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x300000, 0xEE},           // up + A
    {{0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x340000, 0xFF},
    {{0, 0x8A, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x340000, 0x75},           // down + right + D
    {{0, 0x8A, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0x35FFFE, 0x75},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 0x300081, 0x3F},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 0x300001, 0xFF},
    {{0, 0, 0, 0, 0, 0, 0, 1, 1, 0}, 1, 0x320001, 0x39},
    {{0, 0, 0, 0, 0, 0, 7, 0, 0, 0}, 1, 0x320001, 0x3E},
    {{0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 0x380000, 0xFE},
    {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 1, 0x380000, 0xFD},
    {{0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 1, 0x380000, 0xFB},
    {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 0x380000, 0xF7},
    {{0, 0, 0, 1, 0, 1, 0, 0, 0, 0}, 1, 0x380000, 0xF3},
    {{0, 0, 0, 1, 0, 1, 0, 0, 0, 0}, 0, 0x380000, 0x73},
};

TEST_F(IoPorts, ReadTable)
{
    for (const read_case &c : k_read_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " zrk " << c.zrk);
        io_reset(c.zrk);
        pv_inputs in;
        memcpy(&in, c.in, sizeof in);
        io_set_inputs(&in);
        EXPECT_EQ(pv_r8(c.address), c.expect);
        EXPECT_EQ(io_read8(c.address), c.expect);
    }
}

TEST_F(IoPorts, WordReadsJoinEvenThenOddByte)
{
    pv_inputs in = {};
    in.p1 = 0x01;
    in.test = 1;
    io_set_inputs(&in);
    EXPECT_EQ(pv_r16(0x300080), 0xFE3F);
    g_audio_reply = 0x77;
    EXPECT_EQ(pv_r16(0x320000), 0x773F);
    EXPECT_EQ(fakes_calls(), "audio_reply()");
    io_reset(1);
    EXPECT_EQ(pv_r16(0x300080), 0xFFBF);   // io_reset clears the inputs
}

struct latch_case {
    op_kind op;
    uint32_t address;
    int vec_before, vec_after;     // 1: vector page at 0, 0: program ROM
    int lock_before, lock_after;   // 1: backup RAM write-protected
    const char *calls;
};

const latch_case k_latch_cases[] = {
    {W8, 0x3A0001, 0, 0, 1, 1, ""},
    {W8, 0x3A0011, 1, 1, 0, 0, ""},
    {W8, 0x3A0003, 0, 1, 1, 1, ""},              // the value written is ignored
    {W8, 0x3A0013, 1, 0, 1, 1, ""},
    {W16, 0x3A0012, 1, 0, 1, 1, ""},             // through its odd byte
    {W8, 0x3A0002, 0, 0, 1, 1, ""},              // even bytes do nothing
    {W8, 0x3BFFE3, 0, 1, 1, 1, ""},              // bits 5-16 ignored
    {W8, 0x3A0005, 0, 0, 0, 0, ""},
    {W8, 0x3A0017, 1, 1, 1, 1, ""},
    {W8, 0x3A0009, 0, 0, 0, 0, ""},
    {W8, 0x3A000B, 1, 1, 1, 1, "video_set_fix_bios(1) audio_select_bios_rom(1)"},
    {W8, 0x3A001B, 1, 1, 1, 1, "video_set_fix_bios(0) audio_select_bios_rom(0)"},
    {W8, 0x3BFFEB, 1, 1, 1, 1, "video_set_fix_bios(1) audio_select_bios_rom(1)"},
    {W8, 0x3A000D, 1, 1, 0, 1, ""},
    {W8, 0x3A001D, 1, 1, 1, 0, ""},
    {W8, 0x3A000C, 1, 1, 1, 1, ""},
    {W8, 0x3A000F, 1, 1, 1, 1, "pal_select_bank(1)"},
    {W8, 0x3A001F, 1, 1, 1, 1, "pal_select_bank(0)"},
    {W16, 0x3A001E, 1, 1, 1, 1, "pal_select_bank(0)"},
    {W32, 0x3A000C, 1, 1, 0, 1, "pal_select_bank(1)"},
    {W8, 0x38000F, 1, 1, 1, 1, ""},              // not the latch block
};

TEST_F(IoPorts, SystemLatchTable)
{
    for (const latch_case &c : k_latch_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        bus_select_bios_vectors(c.vec_before);
        bus_set_backup_lock(c.lock_before);
        g_calls.clear();
        run_access(c.op, c.address, 0);
        EXPECT_EQ(pv_rmap[0] != tb.prom.data(), c.vec_after != 0);
        EXPECT_EQ(pv_wmap[0xD0] == nullptr, c.lock_after != 0);
        EXPECT_EQ(fakes_calls(), c.calls);
    }
}

struct kick_case {
    op_kind op;
    uint32_t address;
    bool kicks;
};

const kick_case k_kick_cases[] = {
    {W8, 0x300001, true},   {W8, 0x300000, false}, {W16, 0x300000, true},
    {W32, 0x300000, true},  {W8, 0x31FFFF, true},  {W8, 0x31FFFE, false},
    {W8, 0x320001, false},  {W8, 0x2FFFFF, false}, {W8, 0x340001, false},
    {W8, 0x3C0001, false},  {R8, 0x300001, false}, {R16, 0x300000, false},
};

TEST_F(IoPorts, WatchdogKicks)
{
    const int64_t period = 1622015;
    for (const kick_case &c : k_kick_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        pv_cycles = 100;
        io_watchdog_kick();
        ASSERT_EQ(io_watchdog_deadline(), 100 + period);
        pv_cycles = 5000;
        run_access(c.op, c.address, 0x5A5A);
        EXPECT_EQ(io_watchdog_deadline(), (c.kicks ? 5000 : 100) + period);
    }
}

}  // namespace
