// PNG writer: files are read back by an independent decoder (Python's zlib)
// and compared with the expected scanlines; stored-block layout, sizes and
// the failure paths are checked on the bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/png.h"
#include "host_test_util.h"

namespace {

uint32_t be32(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

// Scanlines as the file must hold them: filter 0, then R, G, B.
std::vector<uint8_t> expected_raw(const std::vector<uint32_t> &px, int w, int h)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            uint32_t p = px[(size_t)y * w + x];
            raw.push_back((uint8_t)(p >> 16));
            raw.push_back((uint8_t)(p >> 8));
            raw.push_back((uint8_t)p);
        }
    }
    return raw;
}

// Writes a 320x224 grey picture to path while files may not grow past
// 4096 bytes, as on a full disk; write_png's result.
int write_png_on_a_full_disk(const std::string &path)
{
    std::vector<uint32_t> px(320 * 224, 0xFF808080);
    file_size_limit full(4096);
    return write_png(path.c_str(), px.data(), 320, 224);
}

struct png_case {
    int w, h;
    uint64_t file_size;
    int blocks;
    uint32_t last_block;   // data bytes of the final block
};

void PrintTo(const png_case &c, std::ostream *os)
{
    *os << c.w << "x" << c.h;
}

class PngSizes : public ::testing::TestWithParam<png_case> {};

TEST_P(PngSizes, DecodesToTheScanlinesWithStoredBlocks)
{
    const png_case c = GetParam();
    std::vector<uint32_t> px((size_t)c.w * c.h);
    uint32_t seed = 12345;
    for (uint32_t &p : px) {
        seed = seed * 1103515245u + 12345u;
        p = seed;   // random alpha too: it must never reach the file
    }
    std::string dir = make_temp_dir("host_png");
    std::string path = dir + "/shot.png";
    std::string raw_path = dir + "/shot.raw";
    ASSERT_EQ(write_png(path.c_str(), px.data(), c.w, c.h), 0);

    std::vector<uint8_t> f = read_bytes(path);
    ASSERT_EQ(f.size(), c.file_size);
    // IHDR at 8, IDAT at 33: walk the stored blocks of the zlib stream.
    ASSERT_EQ(be32(f, 16), (uint32_t)c.w);
    ASSERT_EQ(be32(f, 20), (uint32_t)c.h);
    size_t idat = 33;
    uint32_t zlen = be32(f, idat);
    ASSERT_EQ(std::string(f.begin() + idat + 4, f.begin() + idat + 8), "IDAT");
    size_t z = idat + 8;
    EXPECT_EQ(f[z], 0x78);
    EXPECT_EQ(f[z + 1], 0x01);
    size_t at = z + 2;
    for (int b = 0; b < c.blocks; b++) {
        bool last = b == c.blocks - 1;
        uint32_t len = f[at + 1] | f[at + 2] << 8;
        uint32_t nlen = f[at + 3] | f[at + 4] << 8;
        EXPECT_EQ(f[at], last ? 1 : 0) << "block " << b;
        EXPECT_EQ(len, last ? c.last_block : 65535u) << "block " << b;
        EXPECT_EQ(nlen, len ^ 0xFFFFu);
        at += 5 + len;
    }
    EXPECT_EQ(at + 4, z + zlen);
    EXPECT_EQ(be32(f, f.size() - 4), 0xAE426082u);   // IEND's CRC

    std::string cmd = std::string(PYTHON3_BIN) + " " + PNG_CHECK + " " + path + " " + raw_path;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_bytes(raw_path), expected_raw(px, c.w, c.h));
    remove_tree(dir);
}

// 28x771: the raw data is exactly one full stored block.
INSTANTIATE_TEST_SUITE_P(Sizes, PngSizes,
                         ::testing::Values(png_case{320, 224, 215347, 4, 18659},
                                           png_case{28, 771, 65535 + 68, 1, 65535},
                                           png_case{1, 1, 4 + 68, 1, 4}));

TEST(Png, AlphaNeverReachesTheFile)
{
    std::string dir = make_temp_dir("host_png");
    const uint32_t a[2] = {0x00123456, 0xFF123456};
    const uint32_t b[2] = {0xFF123456, 0x80123456};
    ASSERT_EQ(write_png((dir + "/a.png").c_str(), a, 2, 1), 0);
    ASSERT_EQ(write_png((dir + "/b.png").c_str(), b, 2, 1), 0);
    EXPECT_EQ(read_bytes(dir + "/a.png"), read_bytes(dir + "/b.png"));
    remove_tree(dir);
}

TEST(Png, FailuresReturnMinusOneAndLeaveNothing)
{
    std::string dir = make_temp_dir("host_png");
    const uint32_t px[4] = {};
    struct stat st;

    // (A write that fails after the file was made is the full-disk case
    // below, under a file-size limit rather than a real device.)
    EXPECT_EQ(write_png((dir + "/no/such/dir/x.png").c_str(), px, 2, 2), -1);
    EXPECT_NE(stat((dir + "/no").c_str(), &st), 0);

    EXPECT_EQ(write_png((dir + "/w0.png").c_str(), px, 0, 2), -1);
    EXPECT_EQ(write_png((dir + "/h0.png").c_str(), px, 2, 0), -1);
    EXPECT_NE(stat((dir + "/w0.png").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/h0.png").c_str(), &st), 0);
    remove_tree(dir);
}

TEST(Png, PartialFileIsRemovedWhenTheDiskFills)
{
    std::string dir = make_temp_dir("host_png");
    std::string path = dir + "/big.png";
    EXPECT_EQ(write_png_on_a_full_disk(path), -1);
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    remove_tree(dir);
}

TEST(Png, ReplacesAnExistingFile)
{
    std::string dir = make_temp_dir("host_png");
    std::string path = dir + "/r.png";
    std::vector<uint32_t> big(64 * 64, 0xFFFFFFFF);
    const uint32_t one = 0xFF000000;
    ASSERT_EQ(write_png(path.c_str(), big.data(), 64, 64), 0);
    ASSERT_EQ(write_png(path.c_str(), &one, 1, 1), 0);
    EXPECT_EQ(read_bytes(path).size(), 72u);
    remove_tree(dir);
}

// A screenshot through a symbolic link replaces the link's target and
// keeps the link; one that does not fit the disk leaves both as they were
// and no file beside them.
TEST(Png, LinksAreFollowedAndFailuresLeaveTheOldPicture)
{
    std::string dir = make_temp_dir("host_png");
    std::string real = dir + "/real.png", link = dir + "/link.png";
    const uint32_t one = 0xFF000000;
    ASSERT_EQ(write_png(real.c_str(), &one, 1, 1), 0);
    std::vector<uint8_t> old = read_bytes(real);
    ASSERT_EQ(symlink("real.png", link.c_str()), 0);

    EXPECT_EQ(write_png_on_a_full_disk(link), -1);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(real), old);

    std::vector<uint32_t> px(320 * 224, 0xFF808080);
    ASSERT_EQ(write_png(link.c_str(), px.data(), 320, 224), 0);
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(real).size(), 215347u);
    std::string cmd = "test $(ls -A '" + dir + "' | wc -l) -eq 2";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    remove_tree(dir);
}

// A FIFO is written as it is, neither replaced nor removed.
TEST(Png, FifoGetsThePicture)
{
    std::string dir = make_temp_dir("host_png");
    fifo_reader reader(dir + "/p.fifo");
    ASSERT_TRUE(reader.made);
    const uint32_t one = 0xFF000000;
    EXPECT_EQ(write_png(reader.path.c_str(), &one, 1, 1), 0);
    EXPECT_EQ(reader.done().size(), 72u);
    struct stat st;
    ASSERT_EQ(lstat(reader.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    remove_tree(dir);
}

}  // namespace
