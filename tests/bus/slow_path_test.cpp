// Device decoding of the slow paths (what each device sees, in order) and
// the bus access log used by verification.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes.h"
#include "machine/io.h"
#include "machine/pv_runtime.h"

namespace {

const uint64_t MB = 0x100000;

struct access_case {
    op_kind op;
    uint32_t address;
    uint32_t value;      // written value, or the expected read result
    const char *calls;   // device calls in order
};

// Set up by the fixture: kavo_read answers 0xABCD, palette word 0x1234 at
// 0x400000, sound reply 0x5A, nothing pressed, calendar outputs low.
const access_case k_decode_cases[] = {
    {R8, 0x3C0001, 0xCD, "kavo_read(3C0000)"},
    {R8, 0x3C0000, 0xAB, "kavo_read(3C0000)"},
    {R16, 0x3C0001, 0xABCD, "kavo_read(3C0000)"},
    {R16, 0x133C0001, 0xABCD, "kavo_read(3C0000)"},
    {R32, 0x3C0000, 0xABCDABCD, "kavo_read(3C0000) kavo_read(3C0002)"},
    {R32, 0x3DFFFE, 0xABCDFFFF, "kavo_read(3DFFFE)"},
    {R8, 0x400001, 0x34, "pal_read(400000)"},
    {R8, 0x400000, 0x12, "pal_read(400000)"},
    {R16, 0x7FFFFF, 0x0000, "pal_read(7FFFFE)"},
    {R16, 0x320000, 0x5A3F, "audio_reply()"},
    {R8, 0x320001, 0x3F, ""},
    {R16, 0x3BFFFE, 0xFFFF, ""},
    {R16, 0x3E0000, 0xFFFF, ""},
    {R8, 0x800000, 0xFF, ""},
    {R16, 0xBFFFFE, 0xFFFF, ""},
    {R16, 0xE12344, 0xFFFF, ""},
    {W8, 0x3C0001, 0x12, "kavo_write(3C0000,1212)"},
    {W16, 0x3C0003, 0xBEEF, "kavo_write(3C0002,BEEF)"},
    {W32, 0x3C0000, 0x11223344, "kavo_write(3C0000,1122) kavo_write(3C0002,3344)"},
    {W8, 0x400001, 0xAB, "pal_read(400000) pal_write(400000,12AB)"},
    {W8, 0x400000, 0xAB, "pal_read(400000) pal_write(400000,AB34)"},
    {W16, 0x5FFFF1, 0x7777, "pal_write(5FFFF0,7777)"},
    {W16, 0x320000, 0x1234, "audio_command(12)"},
    {W8, 0x320001, 0x55, ""},
    {W8, 0x800000, 0x55, ""},
    {W32, 0xFFFFFE, 0x3C00, ""},
};

class SlowPath : public ::testing::Test {
protected:
    test_board tb;

    void SetUp() override
    {
        board_make(&tb, 8 * MB, 1);
        pv_cycles = 0;
        io_reset(1);
        pv_inputs none = {};
        io_set_inputs(&none);
        g_kavo_value = 0xABCD;
        g_audio_reply = 0x5A;
        fake_pal_set(0, 0x400000, 0x1234);
    }
    void TearDown() override
    {
        bus_entries();   // never leave the log on for the next test
    }

    uint64_t bus_entries(bus_log_entry **out = nullptr)
    {
        bus_log_entry *e = nullptr;
        uint64_t n = bus_log_end(&e);
        if (out)
            *out = e;
        return n;
    }
};

TEST_F(SlowPath, DeviceDecodeTable)
{
    for (const access_case &c : k_decode_cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " at " << std::hex << c.address);
        g_calls.clear();
        fake_pal_set(0, 0x400000, 0x1234);
        uint32_t r = run_access(c.op, c.address, c.value);
        if (c.op <= R32) {
            EXPECT_EQ(r, c.value);
        }
        EXPECT_EQ(fakes_calls(), c.calls);
    }
}

TEST_F(SlowPath, LogRecordsAndPerformsEveryAccess)
{
    uint8_t *wram = bus_wram();
    wram[0x10] = 0x12;
    wram[0x11] = 0x34;

    bus_log_begin();
    for (int i = 0; i < 256; i++)
        ASSERT_TRUE(pv_rmap[i] == nullptr && pv_wmap[i] == nullptr) << i;
    EXPECT_EQ(pv_r16(0x100011), 0x1234);
    pv_w8(0x000101, 0x99);                  // ROM: logged, not performed
    pv_w32(0x100020, 0x01020304);
    EXPECT_EQ(pv_r8(0x3C0001), 0xCD);
    pv_w16(0x2FFFF0, 1);                    // bank switch lands in the saved map
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x200000));
    EXPECT_EQ(pv_r8(0xFFFFFF), 0xFF);

    bus_log_entry *e = nullptr;
    uint64_t n = bus_entries(&e);
    const bus_log_entry expect[] = {
        {0, 2, 0x100010, 0x1234},  {1, 1, 0x000101, 0x99}, {1, 2, 0x100020, 0x0102},
        {1, 2, 0x100022, 0x0304},  {0, 1, 0x3C0001, 0xCD}, {1, 2, 0x2FFFF0, 0x0001},
        {0, 2, 0x200000, prom_word(&tb, 0x200000)},       {0, 1, 0xFFFFFF, 0xFF},
    };
    ASSERT_EQ(n, sizeof expect / sizeof expect[0]);
    for (uint64_t i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].is_write, expect[i].is_write);
        EXPECT_EQ(e[i].size, expect[i].size);
        EXPECT_EQ(e[i].address, expect[i].address);
        EXPECT_EQ(e[i].value, expect[i].value);
    }
    EXPECT_EQ(fakes_calls(), "kavo_read(3C0000)");
    EXPECT_EQ(pv_r8(0x000101), tb.prom[0x101]);
    EXPECT_EQ(pv_r32(0x100020), 0x01020304u);
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x200000));
}

// The same accesses with and without the log must leave the same memory map.
void map_changing_script(void)
{
    pv_w16(0x2FFFF0, 3);        // bank 3
    pv_w8(0x3A0013, 0);         // program ROM's vectors
    pv_w8(0x3A001D, 0);         // backup RAM unlocked
    pv_w16(0xD00010, 0xFACE);
    pv_w32(0x2FFFF0, 0x00040005); // bank 5
    pv_w8(0x100040, pv_r8(0x200001));
}

TEST_F(SlowPath, LogOnAndOffGiveTheSameMaps)
{
    map_changing_script();
    pv_page_map plain_r, plain_w;
    memcpy(plain_r, pv_rmap, sizeof plain_r);
    memcpy(plain_w, pv_wmap, sizeof plain_w);
    uint8_t plain_ram = bus_wram()[0x40];

    board_make(&tb, 8 * MB, 1);
    bus_wram()[0x40] = 0;
    bus_log_begin();
    map_changing_script();
    bus_log_entry *e = nullptr;
    EXPECT_EQ(bus_entries(&e), 8u);
    EXPECT_EQ(memcmp(plain_r, pv_rmap, sizeof plain_r), 0);
    EXPECT_EQ(memcmp(plain_w, pv_wmap, sizeof plain_w), 0);
    EXPECT_EQ(bus_wram()[0x40], plain_ram);
    EXPECT_EQ(pv_r16(0xD00010), 0xFACE);
    EXPECT_EQ(pv_r16(0), prom_word(&tb, 0));
}

TEST_F(SlowPath, LogGrowsWithoutLosingEntries)
{
    bus_log_begin();
    for (uint32_t i = 0; i < 10000; i++)
        pv_w16(0x100000 + 2 * (i & 0x7FFF), (uint16_t)i);
    bus_log_entry *e = nullptr;
    ASSERT_EQ(bus_entries(&e), 10000u);
    for (uint32_t i = 0; i < 10000; i++) {
        ASSERT_EQ(e[i].value, i);
        ASSERT_EQ(e[i].address, 0x100000 + 2 * (i & 0x7FFF));
    }

    bus_log_begin();   // the next block starts empty
    pv_r16(0x100002);
    EXPECT_EQ(bus_entries(&e), 1u);
    EXPECT_EQ(e[0].address, 0x100002u);
    EXPECT_EQ(e[0].value, 1u);
}

TEST_F(SlowPath, PeekTouchesNoDeviceAndLogsNothing)
{
    EXPECT_EQ(bus_peek16(0x3C0000), 0xFFFFFFFFu);
    EXPECT_EQ(bus_peek16(0x800000), 0xFFFFFFFFu);
    EXPECT_EQ(bus_peek16(0xC00001), bios_word(&tb, 0));
    EXPECT_EQ(bus_peek16(0x0000FF), prom_word(&tb, 0xFE));
    bus_wram()[0x60] = 0xAB;
    bus_wram()[0x61] = 0xCD;
    bus_log_begin();
    EXPECT_EQ(bus_peek16(0x100060), 0xABCDu);
    EXPECT_EQ(bus_peek16(0x3C0002), 0xFFFFFFFFu);
    EXPECT_EQ(bus_entries(), 0u);
    EXPECT_EQ(fakes_calls(), "");
}

}  // namespace
