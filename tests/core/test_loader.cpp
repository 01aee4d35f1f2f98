// ROM-set loading: whole-file reads, the program-ROM layout, sprite pairs.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/romload.h"
#include "test_child.h"
#include "test_files.h"

namespace {

// A temporary folder that ROM files are written into.
struct RomDir : TempDir {
    RomDir() : TempDir("kestrum-load") {}
    void write(const std::string &name, const std::vector<uint8_t> &data) const
    {
        FILE *f = fopen((path + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!data.empty())
            fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
};

std::vector<uint8_t> ramp(size_t n, uint8_t start = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(start + i);
    return v;
}

pv_game_desc empty_game()
{
    pv_game_desc g{};
    g.name = "t";
    g.title = "T";
    return g;
}

TEST(ReadFile, WholeFileEmptyFileAndMissingFile)
{
    RomDir d;
    d.write("a.bin", ramp(300));
    d.write("empty.bin", {});
    uint64_t size = 77;
    uint8_t *b = pv_read_file(d.path.c_str(), "a.bin", &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(b[299], (uint8_t)299);
    free(b);

    size = 77;
    b = pv_read_file(d.path.c_str(), "empty.bin", &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 0u);
    free(b);

    size = 77;
    testing::internal::CaptureStderr();
    b = pv_read_file(d.path.c_str(), "none.bin", &size);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(err, "error: cannot open " + d.path + "/none.bin\n");
}

TEST(ReadFile, TrailingSlashAndLongPathsAndDirectories)
{
    RomDir d;
    d.write("a.bin", ramp(4));
    uint64_t size = 0;
    uint8_t *b = pv_read_file((d.path + "/").c_str(), "a.bin", &size);
    ASSERT_NE(b, nullptr);
    free(b);

    // A path longer than 1023 characters is used whole, not cut.
    std::string deep = d.path + "/" + std::string(200, 'x');
    std::string dir = deep;
    for (int i = 0; i < 5; i++) {
        std::system(("mkdir -p '" + dir + "'").c_str());
        dir += "/" + std::string(200, 'y');
    }
    std::system(("mkdir -p '" + dir + "'").c_str());
    ASSERT_GT(dir.size(), 1100u);
    FILE *f = fopen((dir + "/long.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("abc", f);
    fclose(f);
    size = 0;
    b = pv_read_file(dir.c_str(), "long.bin", &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 3u);
    free(b);

    // A directory given as a file is a failed read, not a crash.
    std::system(("mkdir -p '" + d.path + "/sub'").c_str());
    testing::internal::CaptureStderr();
    b = pv_read_file(d.path.c_str(), "sub", &size);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(b, nullptr);
}

// Of a file larger than can be used only the first bytes are read: the
// size stored is the number read. Sparse files stand in for huge ones.
TEST(ReadFile, OnlyTheUsablePartOfAHugeFile)
{
    RomDir d;
    d.write("huge.bin", ramp(16, 0x30));
    ASSERT_EQ(truncate((d.path + "/huge.bin").c_str(), (off_t)1 << 40), 0);
    uint64_t size = 0;
    uint8_t *b = pv_read_file_max(d.path.c_str(), "huge.bin", 32, &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x30, 0x31, 0x32, 0x33}));
    EXPECT_EQ(b[31], 0);
    free(b);

    // A smaller file is read whole.
    d.write("small.bin", ramp(5));
    b = pv_read_file_max(d.path.c_str(), "small.bin", 32, &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 5u);
    free(b);
}

// A file that ends before the size its directory entry gives (a kernel
// attribute file: 4096 bytes by its size, a few by its contents) is a
// failure that names the file and the bytes read.
TEST(ReadFile, ShortReadIsNamed)
{
    struct stat st;
    const char *dir = "/sys/kernel", *name = "uevent_seqnum";
    if (stat("/sys/kernel/uevent_seqnum", &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096)
        GTEST_SKIP() << "no kernel attribute file to read";
    uint64_t size = 77;
    testing::internal::CaptureStderr();
    uint8_t *b = pv_read_file(dir, name, &size);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(err.rfind("error: /sys/kernel/uevent_seqnum read short: ", 0), 0u) << err;
    EXPECT_NE(err.find(" of 4096 bytes\n"), std::string::npos) << err;
}

// Memory that cannot be had is a failure that names what it was for.
TEST(ReadFile, FailedAllocationIsNamed)
{
#ifdef KESTRUM_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more than the memory limit";
#else
    RomDir d;
    d.write("huge.bin", {});
    ASSERT_EQ(truncate((d.path + "/huge.bin").c_str(), (off_t)1 << 40), 0);
    std::string err;
    int rc = run_limited_child(1u << 30, d.path + "/err", [&] {
        uint64_t size = 0;
        return pv_read_file(d.path.c_str(), "huge.bin", &size) ? 1 : 0;
    }, &err);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "error: cannot allocate 1099511627776 bytes for " + d.path + "/huge.bin\n");

    pv_game_desc g = empty_game();
    g.crom_size = 0x80000000u;
    rc = run_limited_child(1u << 30, d.path + "/err",
                           [&] { return pv_load_crom(d.path.c_str(), &g) ? 1 : 0; }, &err);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "error: cannot allocate 2147483648 bytes for the sprite image\n");
#endif
}

TEST(Swap16, PairsAndOddTail)
{
    std::vector<uint8_t> v = {1, 2, 3, 4, 5};
    pv_swap16(v.data(), 5);
    EXPECT_EQ(v, (std::vector<uint8_t>{2, 1, 4, 3, 5}));
    pv_swap16(v.data(), 1);
    EXPECT_EQ(v[0], 2);
}

TEST(LoadProm, SeveralPiecesWithAndWithoutSwap)
{
    RomDir d;
    d.write("a.bin", ramp(16, 0x10));
    d.write("b.bin", ramp(8, 0x80));
    pv_game_desc g = empty_game();
    g.prom_size = 32;
    g.prom[0] = {"a.bin", 4, 0, 8, 1};
    g.prom[1] = {"b.bin", 0, 20, 8, 0};
    uint8_t *img = pv_load_prom(d.path.c_str(), &g);
    ASSERT_NE(img, nullptr);
    std::vector<uint8_t> want(32, 0);
    const uint8_t a[] = {0x15, 0x14, 0x17, 0x16, 0x19, 0x18, 0x1B, 0x1A};
    for (int i = 0; i < 8; i++) want[i] = a[i];
    for (int i = 0; i < 8; i++) want[20 + i] = (uint8_t)(0x80 + i);
    EXPECT_EQ(std::vector<uint8_t>(img, img + 32), want);
    free(img);
}

TEST(LoadProm, LayoutOutsideFileOrImage)
{
    RomDir d;
    d.write("a.bin", ramp(16));
    struct Case {
        pv_prom_piece piece;
        bool ok;
    } cases[] = {
        {{"a.bin", 0, 0, 16, 1}, true},
        {{"a.bin", 1, 0, 16, 1}, false},   // past the file's end
        {{"a.bin", 0, 8, 16, 0}, false},   // past the image's end
        {{"a.bin", 8, 8, 8, 0}, true},
    };
    for (const auto &c : cases) {
        pv_game_desc g = empty_game();
        g.prom_size = 16;
        g.prom[0] = c.piece;
        testing::internal::CaptureStderr();
        uint8_t *img = pv_load_prom(d.path.c_str(), &g);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(img != nullptr, c.ok);
        EXPECT_EQ(err, c.ok ? "" : "error: a.bin is smaller than the layout expects\n");
        free(img);
    }
}

TEST(LoadCrom, PairsInterleaveAndFailByName)
{
    RomDir d;
    d.write("c1", ramp(4, 0x00));
    d.write("c2", ramp(4, 0x40));
    d.write("c3", ramp(2, 0x80));
    d.write("c4", ramp(2, 0xC0));
    d.write("short", ramp(3, 0xC0));
    pv_game_desc g = empty_game();
    g.crom_size = 16;
    g.crom[0] = {"c1", "c2"};
    g.crom[1] = {"c3", "c4"};
    uint8_t *img = pv_load_crom(d.path.c_str(), &g);
    ASSERT_NE(img, nullptr);
    const uint8_t want[16] = {0x00, 0x40, 0x01, 0x41, 0x02, 0x42, 0x03, 0x43,
                              0x80, 0xC0, 0x81, 0xC1, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(img, img + 16), std::vector<uint8_t>(want, want + 16));
    free(img);

    // Unequal pair, a pair past the image, a missing first file: none, and
    // each failure says which files and why. The second file is still
    // opened when the first is missing.
    struct Case {
        pv_crom_pair pair;
        uint32_t crom_size;
        std::string err;
    } cases[] = {
        {{"c1", "short"}, 16,
         "error: c1 and short differ in size (4 and 3 bytes); the two files of a sprite ROM "
         "pair must match\n"},
        {{"c1", "c2"}, 6, "error: c1 and c2 hold 4 bytes each; at most 3 each fit in the sprite image\n"},
        {{"missing", "gone"}, 16,
         "error: cannot open " + d.path + "/missing\nerror: cannot open " + d.path + "/gone\n"},
        {{"missing", "c2"}, 16, "error: cannot open " + d.path + "/missing\n"},
        {{"c1", "missing"}, 16, "error: cannot open " + d.path + "/missing\n"},
    };
    for (const auto &c : cases) {
        pv_game_desc h = empty_game();
        h.crom_size = c.crom_size;
        h.crom[0] = c.pair;
        testing::internal::CaptureStderr();
        uint8_t *none = pv_load_crom(d.path.c_str(), &h);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(none, nullptr);
    }
}

} // namespace

namespace {

// The digest that tells the loaded ROMs from those translated: any one byte
// changed, wherever it lies (in a 32-byte block or the tail), and any
// change of length give another digest; the same bytes the same one.
TEST(RomDigest, EveryByteAndTheLengthCount)
{
    std::vector<uint8_t> rom(0x10000 + 13);
    for (size_t i = 0; i < rom.size(); i++)
        rom[i] = (uint8_t)(i * 7 + (i >> 8));
    const uint64_t base = pv_rom_digest(rom.data(), rom.size());
    EXPECT_EQ(pv_rom_digest(rom.data(), rom.size()), base);
    for (size_t at : {(size_t)0, (size_t)7, (size_t)8, (size_t)31, (size_t)0x8000,
                      rom.size() - 14, rom.size() - 13, rom.size() - 1}) {
        for (uint8_t flip : {0x01, 0x80}) {
            std::vector<uint8_t> other = rom;
            other[at] ^= flip;
            EXPECT_NE(pv_rom_digest(other.data(), other.size()), base) << at << " " << (int)flip;
        }
    }
    const std::vector<uint8_t> zeros(64);
    std::vector<uint64_t> by_length;
    for (size_t n = 0; n <= zeros.size(); n++)
        by_length.push_back(pv_rom_digest(zeros.data(), n));
    std::sort(by_length.begin(), by_length.end());
    EXPECT_EQ(std::unique(by_length.begin(), by_length.end()), by_length.end());
}

} // namespace
