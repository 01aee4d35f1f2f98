// The memory map as the inline routines see it: ROM mirrors and banking for
// each program-ROM size, work RAM, system ROM, vector page, backup RAM lock,
// and the word/long/24-bit address rules of the inline routines.
#include <gtest/gtest.h>

#include "fakes.h"
#include "machine/pv_runtime.h"

namespace {

const uint64_t MB = 0x100000;

struct window_case {
    uint64_t prom_size;
    int bank_value;      // written as a word at 0x2FFFF0; -1: no write
    uint32_t address;
    uint64_t prom_offset;
};

// Fixed area, its mirrors for small ROMs, and the banked window.
const window_case k_window_cases[] = {
    {8 * MB, -1, 0x010000, 0x010000},
    {8 * MB, -1, 0x0FFFFE, 0x0FFFFE},
    {8 * MB, -1, 0x200000, 0x100000},
    {8 * MB, -1, 0x2FFFF0, 0x1FFFF0},   // reads in the register range see ROM
    {8 * MB, 1, 0x200000, 0x200000},
    {8 * MB, 1, 0x2F0002, 0x2F0002},
    {8 * MB, 6, 0x2F0000, 0x7F0000},
    {8 * MB, 7, 0x200000, 0x100000},    // bank 7 wraps to bank 0
    {8 * MB, 9, 0x200000, 0x200000},    // only the low 3 bits count
    {8 * MB, 0x10, 0x200000, 0x100000},
    {3 * MB / 2, -1, 0x0F0000, 0x0F0000},
    {3 * MB / 2, -1, 0x200000, 0x100000},
    {3 * MB / 2, -1, 0x270000, 0x170000},
    {3 * MB / 2, -1, 0x280000, 0x100000}, // banked half-megabyte repeats
    {3 * MB / 2, 1, 0x250000, 0x150000},
    {1 * MB, -1, 0x0F0000, 0x0F0000},
    {1 * MB, -1, 0x200000, 0x000000},   // window mirrors the ROM from its start
    {1 * MB, -1, 0x2F0000, 0x0F0000},
    {1 * MB, 3, 0x200000, 0x000000},    // no bank register
    {MB / 2, -1, 0x010000, 0x010000},
    {MB / 2, -1, 0x080000, 0x000000},   // fixed area repeats
    {MB / 2, -1, 0x0F0004, 0x070004},
    {MB / 2, -1, 0x280000, 0x000000},
    {MB / 2, 2, 0x270000, 0x070000},
};

class MemoryMap : public ::testing::Test {
protected:
    test_board tb;
};

TEST_F(MemoryMap, ProgramRomPagesForEachSize)
{
    for (const window_case &c : k_window_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "size " << c.prom_size << " bank "
                                        << c.bank_value << " addr " << c.address);
        board_make(&tb, c.prom_size, 1);
        if (c.bank_value >= 0)
            pv_w16(0x2FFFF0, (uint16_t)c.bank_value);
        EXPECT_EQ(pv_r16(c.address), prom_word(&tb, c.prom_offset));
        EXPECT_EQ(pv_r8(c.address + 1), tb.prom[c.prom_offset + 1]);
        // The window's formula, which the translator reads the image by,
        // gives the offset the page map shows.
        if (c.address >= pv_window_base && c.address < pv_window_end) {
            uint32_t bank = c.bank_value >= 0 && pv_has_bank_register(c.prom_size)
                                ? pv_bank_of((uint32_t)c.bank_value)
                                : 0;
            EXPECT_EQ(pv_window_rom_offset(c.prom_size, bank, c.address - pv_window_base),
                      c.prom_offset);
        }
    }
}

// The level offered for the pending requests is that of the highest one.
TEST(InterruptRequests, LevelOfTheHighestPendingRequest)
{
    const struct {
        uint8_t pending;
        unsigned level;
    } cases[] = {
        {0, 0},
        {pv_irq_vblank, 1},
        {pv_irq_timer, 2},
        {pv_irq_vblank | pv_irq_timer, 2},
        {pv_irq_power_on, 3},
        {pv_irq_power_on | pv_irq_vblank, 3},
        {pv_irq_power_on | pv_irq_timer | pv_irq_vblank, 3},
        {0xF8, 0},   // no request behind the other bits
    };
    for (const auto &c : cases)
        EXPECT_EQ(pv_irq_level(c.pending), c.level) << (unsigned)c.pending;
}

TEST_F(MemoryMap, BankRegisterByteWritesAtEitherParity)
{
    board_make(&tb, 8 * MB, 1);
    pv_w8(0x2FFFFF, 9);
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x200000));
    pv_w8(0x2FFFF4, 3);
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x400000));
    pv_w8(0x2FFFEF, 5);   // just below the register: ignored
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x400000));
}

TEST_F(MemoryMap, LongWriteToBankRegisterKeepsTheLowWordsBank)
{
    board_make(&tb, 8 * MB, 1);
    pv_w32(0x2FFFF0, 0x00030001);
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x200000));
    pv_w32(0x2FFFF0, 0x00010005);
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x600000));
}

TEST_F(MemoryMap, WorkRamSystemRomAndUnmappedPages)
{
    board_make(&tb, 8 * MB, 1);
    pv_w8(0x100000, 0x5C);
    EXPECT_EQ(pv_r8(0x1F0000), 0x5C);
    EXPECT_EQ(bus_wram()[0], 0x5C);

    const struct {
        uint32_t address;
        uint64_t bios_offset;
    } rom[] = {{0xC00000, 0}, {0xC20000, 0}, {0xC40000, 0}, {0xC10000, 0x10000},
               {0xCF1234, 0x11234}, {0xCE0002, 0x00002}};
    for (const auto &r : rom)
        EXPECT_EQ(pv_r16(r.address), bios_word(&tb, r.bios_offset)) << std::hex << r.address;

    pv_w16(0xC00000, 0);   // ROM is read-only
    EXPECT_EQ(pv_r16(0xC00000), bios_word(&tb, 0));
    pv_w16(0x000100, 0);
    pv_w8(0x010101, 0);
    EXPECT_EQ(pv_r16(0x000100), prom_word(&tb, 0x100));
    EXPECT_EQ(pv_r8(0x010101), tb.prom[0x10101]);

    for (uint32_t a : {0x800000u, 0xBFFFFEu, 0xE00000u, 0xFFFFFEu}) {
        EXPECT_EQ(pv_r8(a), 0xFF) << std::hex << a;
        EXPECT_EQ(pv_r16(a), 0xFFFF) << std::hex << a;
        pv_w16(a, 0x1234);
        EXPECT_EQ(pv_r16(a), 0xFFFF) << std::hex << a;
    }
    EXPECT_EQ(fakes_calls(), "");
}

TEST_F(MemoryMap, AddressRulesOfTheInlineRoutines)
{
    board_make(&tb, 8 * MB, 1);
    uint8_t *wram = bus_wram();

    pv_w16(0x100001, 0xA1B2);   // odd word address: the word containing it
    EXPECT_EQ(wram[0], 0xA1);
    EXPECT_EQ(wram[1], 0xB2);
    pv_w8(0x100001, 0x77);      // odd byte: low byte only
    EXPECT_EQ(pv_r16(0x100000), 0xA177);
    EXPECT_EQ(pv_r16(0x100001), 0xA177);

    pv_w8(0xFF100003, 0x42);    // bits 24-31 ignored
    EXPECT_EQ(pv_r8(0x100003), 0x42);
    EXPECT_EQ(pv_r16(0x7F100002), pv_r16(0x100002));
    pv_w32(0x80100004, 0xDEADBEEF);
    EXPECT_EQ(pv_r32(0x100004), 0xDEADBEEFu);
    EXPECT_EQ(pv_r32(0x01100005), 0xDEADBEEFu);

    // A long across a page edge takes each half from its own page.
    wram[0xFFFE] = 0x11;
    wram[0xFFFF] = 0x22;
    wram[0x0000] = 0x33;
    wram[0x0001] = 0x44;
    EXPECT_EQ(pv_r32(0x10FFFE), 0x11223344u);
    EXPECT_EQ(pv_r32(0x0FFFFE), (uint32_t)prom_word(&tb, 0xFFFFE) << 16 | 0x3344);
    EXPECT_EQ(pv_r32(0x1FFFFE), 0x11220000u | prom_word(&tb, 0x100000));
    // ... and wraps at 24 bits: the low word comes from address 0.
    EXPECT_EQ(pv_r32(0xFFFFFE), 0xFFFF0000u | bios_word(&tb, 0));
    pv_w32(0x1FFFFE, 0xCAFEF00D);
    EXPECT_EQ(wram[0xFFFE], 0xCA);
    EXPECT_EQ(wram[0xFFFF], 0xFE);
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x100000));
}

TEST_F(MemoryMap, VectorPageAfterInitResetAndLatch)
{
    board_make(&tb, 8 * MB, 1);
    auto check_bios_vectors = [&]() {
        EXPECT_EQ(pv_r32(0), (uint32_t)bios_word(&tb, 0) << 16 | bios_word(&tb, 2));
        EXPECT_EQ(pv_r32(4), (uint32_t)bios_word(&tb, 4) << 16 | bios_word(&tb, 6));
        EXPECT_EQ(pv_r16(0x7E), bios_word(&tb, 0x7E));
        EXPECT_EQ(pv_r16(0x80), prom_word(&tb, 0x80));   // TRAP vectors stay the game's
        EXPECT_EQ(pv_r16(0xFFFE), prom_word(&tb, 0xFFFE));
    };
    check_bios_vectors();
    bus_select_bios_vectors(0);
    EXPECT_EQ(pv_r16(0), prom_word(&tb, 0));
    EXPECT_EQ(pv_r16(0x7E), prom_word(&tb, 0x7E));
    bus_select_bios_vectors(1);
    check_bios_vectors();

    bus_select_bios_vectors(0);
    pv_w16(0x2FFFF0, 2);
    pv_w16(0x100020, 0xBEEF);
    bus_reset();
    check_bios_vectors();
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0x100000));
    EXPECT_EQ(pv_r16(0x100020), 0xBEEF);   // work RAM survives a reset
}

TEST_F(MemoryMap, SmallRomKeepsWindowOffTheVectorPage)
{
    board_make(&tb, MB / 2, 1);
    EXPECT_EQ(pv_r16(0), bios_word(&tb, 0));
    EXPECT_EQ(pv_r16(0x200000), prom_word(&tb, 0));
    bus_select_bios_vectors(0);
    EXPECT_EQ(pv_r16(0), prom_word(&tb, 0));
}

TEST_F(MemoryMap, BackupRamLock)
{
    board_make(&tb, 8 * MB, 1);
    uint16_t before = pv_r16(0xD00000);
    pv_w16(0xD00000, (uint16_t)(before ^ 0xFFFF));
    EXPECT_EQ(pv_r16(0xD00000), before);   // locked after init
    bus_set_backup_lock(0);
    pv_w16(0xD00000, 0x1234);
    EXPECT_EQ(pv_r16(0xD10000), 0x1234);
    EXPECT_EQ(bus_backup_ram()[1], 0x34);
    bus_set_backup_lock(1);
    pv_w16(0xD00000, 0x5678);
    EXPECT_EQ(pv_r16(0xDF0000), 0x1234);
    bus_set_backup_lock(0);
    bus_reset();
    pv_w8(0xD00000, 0x99);
    EXPECT_EQ(pv_r8(0xD00000), 0x12);

    bus_set_backup_lock(0);
    pv_w16(0xD00000, 0);
    board_make(&tb, 8 * MB, 0);
    bus_set_backup_lock(0);
    pv_w16(0xD00000, 0x4321);
    EXPECT_EQ(pv_r8(0xD00000), 0xFF);
    EXPECT_EQ(pv_r16(0xDFFFFE), 0xFFFF);
    EXPECT_EQ(bus_backup_ram()[0], 0x00);
}

}  // namespace
