// The built demo ROM set: names, sizes, byte order and the fixed addresses
// the system ROM and the cartridge agree on.
#include "media.h"

#include <gtest/gtest.h>

namespace {

// Reads one file of the set whole from the DEMO_ROMS folder. Every check below works on these raw
// file bytes, so offsets are file offsets, not bus addresses.
std::vector<uint8_t> rom(const char *name)
{
    return read_bytes(std::string(DEMO_ROMS) + "/" + name);
}

// 68000 word at a byte offset of a file stored low byte first.
uint32_t word_lbf(const std::vector<uint8_t> &d, size_t off)
{
    // The file bytes F9 4E read as 0x4EF9.
    return uint32_t(d[off + 1]) << 8 | d[off];
}

uint32_t long_lbf(const std::vector<uint8_t> &d, size_t off)
{
    // Only the bytes within a word are swapped; the high word still comes first. The bytes 10 00
    // 00 FD give the words 0x0010 and 0xFD00, hence 0x10FD00.
    return word_lbf(d, off) << 16 | word_lbf(d, off + 2);
}

TEST(DemoRomSet, FilesAndSizes)
{
    struct {
        const char *name;
        size_t size;
    } const files[] = {
        {"qv-b7.qv1", 0x20000},   {"glyf.glyf", 0x20000},   {"tz4.tz4", 0x20000},     {"777-wr.wr", 0x10000},
        {"906-p1.bin", 0x800000}, {"906-s1.bin", 0x20000},  {"906-m1.bin", 0x20000},  {"906-v1d.bin", 0x80000},
        {"906-v2d.bin", 0x80000}, {"906-c1d.bin", 0x10000}, {"906-c2d.bin", 0x10000}, {"906-c3d.bin", 0x10000},
        {"906-c4d.bin", 0x10000}, {"906-c5d.bin", 0x10000}, {"906-c6d.bin", 0x10000}, {"906-c7d.bin", 0x10000},
        {"906-c8d.bin", 0x10000},
    };
    for (const auto &f : files) EXPECT_EQ(rom(f.name).size(), f.size) << f.name;
}

TEST(DemoRomSet, SystemRomVectorsAndEntries)
{
    std::vector<uint8_t> b = rom("qv-b7.qv1");
    // Fatal, because the reads below index the vector without a bounds check.
    ASSERT_EQ(b.size(), 0x20000u);
    EXPECT_EQ(long_lbf(b, 0), 0x10FD00u) << "reset stack pointer";
    EXPECT_EQ(long_lbf(b, 4), 0xC00402u) << "reset program counter";
    EXPECT_EQ(long_lbf(b, 0x64), 0xC00438u) << "vertical-blank autovector";
    // Entry table: absolute JMPs at fixed places.
    for (size_t at : {0x402u, 0x408u, 0x40Eu, 0x414u, 0x438u}) {
        // 0x4EF9 is the opcode of JMP with an absolute long address; the target fills the next
        // four bytes, so an entry takes six, as from 0x402 to 0x408.
        EXPECT_EQ(word_lbf(b, at), 0x4EF9u) << std::hex << at;
        uint32_t target = long_lbf(b, at + 2);
        // The last entry, at 0x438, ends at 0x43E, so a valid target lies past the table and below
        // the end of the 0x20000-byte ROM at 0xC00000.
        EXPECT_GE(target, 0xC00440u) << std::hex << at;
        EXPECT_LT(target, 0xC20000u) << std::hex << at;
    }
}

TEST(DemoRomSet, CartridgeHeaderAndBanks)
{
    std::vector<uint8_t> p = rom("906-p1.bin");
    ASSERT_EQ(p.size(), 0x800000u);
    std::string magic;
    for (size_t i = 0x100; i < 0x10C; i += 2) {
        // Characters are swapped in pairs, so the odd file byte is taken first; six words give the
        // twelve characters.
        magic += char(p[i + 1]);
        magic += char(p[i]);
    }
    EXPECT_EQ(magic, "KESTRUM-DEMO");
    for (size_t at : {0x122u, 0x128u, 0x12Eu, 0x134u}) {
        EXPECT_EQ(word_lbf(p, at), 0x4EF9u) << std::hex << at;
        EXPECT_LT(long_lbf(p, at + 2), 0x100000u) << "header entries lead into the fixed area";
    }
    // A shift by 20 leaves zero only for an address below 0x100000, the same limit as for the
    // header entries.
    EXPECT_EQ(long_lbf(p, 0x64) >> 20, 0u) << "vertical-blank handler in the fixed area";
    // The fight's code in bank 1 (ROM offset 0x200000), the title's tables in
    // bank 2 (0x300000).
    for (size_t base : {0x200000u, 0x300000u}) {
        size_t nonzero = 0;
        for (size_t i = base; i < base + 0x200; i++) nonzero += p[i] != 0;
        // More than 64 of the 512 bytes must be set, so a few stray values do not pass for a
        // filled bank.
        EXPECT_GT(nonzero, 64u) << std::hex << base;
    }
}

TEST(DemoRomSet, SoundProgramsStartAndServeTheirVectors)
{
    for (const char *name : {"tz4.tz4", "906-m1.bin"}) {
        std::vector<uint8_t> z = rom(name);
        ASSERT_GE(z.size(), 0x100u) << name;
        // On the Z80, 0xF3 is DI, 0xC3 is JP, and 0x66 is the fixed non-maskable interrupt
        // address, where the command handler must begin.
        EXPECT_EQ(z[0], 0xF3) << name << ": starts with interrupts off";
        EXPECT_EQ(z[1], 0xC3) << name << ": then jumps to its set-up";
        EXPECT_NE(z[0x66], 0x00) << name << ": has a command handler";
    }
}

} // namespace
