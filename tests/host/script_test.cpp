// Scripted input: the file's line forms, ranges, names, comments, long
// lines and saturating frame numbers, and the two failure messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/script.h"
#include "host_test_util.h"

namespace {

// The caller owns the file and unlinks it. The checks are EXPECT because gtest's ASSERT macros
// return without a value, which a function returning a string can't do.
std::string write_script(const std::string &text)
{
    // mkstemp overwrites the six X characters in place, so the template has to be a writable
    // array; returning it copies the finished name into the string.
    char path[] = "/tmp/host_script_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    return path;
}

// A script holding text loaded from a file of its own, which is removed
// after: script_load's result, the file's name and its standard error.
struct load_run {
    int rc;
    std::string path, err;
};

// Standard error is captured around script_load alone. The random file name is kept in the result
// because the callers need it to build the message they expect.
load_run load_text(const std::string &text)
{
    load_run r;
    r.path = write_script(text);
    ::testing::internal::CaptureStderr();
    r.rc = script_load(r.path.c_str());
    r.err = ::testing::internal::GetCapturedStderr();
    unlink(r.path.c_str());
    return r;
}

pv_inputs p1(uint8_t bits)
{
    pv_inputs in = inputs_none();
    in.p1 = bits;
    return in;
}

pv_inputs with_start()
{
    pv_inputs in = inputs_none();
    in.start = 1;
    return in;
}

// Starts from empty inputs, so the result holds just what the script loaded last presses on that
// frame. It takes no script argument: script_load must have succeeded first.
pv_inputs at(int64_t frame)
{
    pv_inputs in = inputs_none();
    script_apply(frame, &in);
    return in;
}

// The whole record is compared, so a button pressed in the wrong field fails the probe as well as
// a missing one.
struct probe {
    int64_t frame;
    pv_inputs want;
};

struct script_case {
    const char *name;
    std::string text;
    std::vector<probe> probes;
};

// The '#' and 254 x's make exactly 255 characters, so a reader that took lines in pieces of that
// size would see "12 start" as a new line. The case probes frame 12 and expects nothing.
std::string long_comment_then_data()
{
    // The part after 255 characters looks like an entry of its own.
    return "#" + std::string(254, 'x') + "12 start\n";
}

// The word is 150 times "a+" and then "b", 301 characters. As b comes last, the expected 0x30 (a
// 0x10, b 0x20) appears only if the word is read to its end.
std::string long_button_word()
{
    std::string w = "5 ";
    for (int i = 0; i < 150; i++)
        w += "a+";
    return w + "b\n";
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of script_case;
// failures then show the case's name.
void PrintTo(const script_case &c, std::ostream *os)
{
    *os << c.name;
}

const int64_t kMax = INT64_MAX;

class ScriptLines : public ::testing::TestWithParam<script_case> {};

TEST_P(ScriptLines, PressesTheRightFrames)
{
    const script_case &c = GetParam();
    std::string path = write_script(c.text);
    ASSERT_EQ(script_load(path.c_str()), 0);
    for (const probe &p : c.probes)
        EXPECT_EQ(inputs_text(at(p.frame)), inputs_text(p.want)) << c.name << " frame " << p.frame;
    unlink(path.c_str());
}

// An entry with one frame number holds for six frames: "3 left" covers 3 to 8, so at frame 4 it
// joins "4-4 right" as 0x04 + 0x08 = 0x0C. In the saturating case both ends of a's range become
// INT64_MAX, while b starts one frame earlier and its six-frame end must stop at INT64_MAX instead
// of wrapping: a and b give 0x30 on the last frame, b alone 0x20 before it. Tests are named by
// index because gtest names can't hold the blanks in the case names.
INSTANTIATE_TEST_SUITE_P(
    Edges, ScriptLines,
    ::testing::Values(
        script_case{"single frame lasts six", "100 start\n",
                    {{99, inputs_none()}, {100, with_start()}, {105, with_start()}, {106, inputs_none()}}},
        script_case{"one-frame range", "100-100 start\n",
                    {{99, inputs_none()}, {100, with_start()}, {101, inputs_none()}}},
        script_case{"reversed range never applies", "20-10 start\n",
                    {{10, inputs_none()}, {15, inputs_none()}, {20, inputs_none()}}},
        script_case{"names joined by plus", "10 a+b+right\n",
                    {{10, p1(0x38)}, {15, p1(0x38)}, {16, inputs_none()}}},
        script_case{"overlapping events add up", "10-20 a\n15 b\n",
                    {{12, p1(0x10)}, {15, p1(0x30)}, {20, p1(0x30)}, {21, inputs_none()}}},
        script_case{"second word ignored", "10 start coin\n", {{10, with_start()}}},
        script_case{"plus signs only press nothing", "10 +++\n10 ++a++\n", {{10, p1(0x10)}}},
        script_case{"comments, blanks and text skipped",
                    "# header\n\nhello world\n  7 up # trailing comment\n#8 down\n",
                    {{7, p1(0x01)}, {8, p1(0x01)}, {13, inputs_none()}}},
        script_case{"long comment is one line", long_comment_then_data(), {{12, inputs_none()}}},
        script_case{"long word read whole", long_button_word(), {{5, p1(0x30)}}},
        script_case{"CRLF line ends", "3 left\r\n4-4 right\r\n", {{3, p1(0x04)}, {4, p1(0x0C)}}},
        script_case{"no newline at the end", "3 d", {{3, p1(0x80)}}},
        script_case{"range without blank before names", "30-31a\n", {{30, p1(0x10)}, {32, inputs_none()}}},
        script_case{"huge numbers saturate",
                    "99999999999999999999-99999999999999999999 a\n9223372036854775806 b\n"
                    "-99999999999999999999--1 c\n",
                    {{kMax, p1(0x30)}, {kMax - 1, p1(0x20)}, {INT64_MIN, p1(0x40)},
                     {-1, p1(0x40)}, {0, inputs_none()}}}),
    [](const ::testing::TestParamInfo<script_case> &i) { return std::to_string(i.index); });

TEST(Script, EveryButtonNameSetsItsField)
{
    struct named {
        const char *name;
        size_t offset;   // byte of the record
        uint8_t value;
    };
    const named names[] = {
        {"up", 0, 0x01},      {"down", 0, 0x02},    {"left", 0, 0x04},    {"right", 0, 0x08},
        {"a", 0, 0x10},       {"b", 0, 0x20},       {"c", 0, 0x40},       {"d", 0, 0x80},
        {"p2up", 1, 0x01},    {"p2down", 1, 0x02},  {"p2left", 1, 0x04},  {"p2right", 1, 0x08},
        {"p2a", 1, 0x10},     {"p2b", 1, 0x20},     {"p2c", 1, 0x40},     {"p2d", 1, 0x80},
        {"start", offsetof(pv_inputs, start), 1},   {"start2", offsetof(pv_inputs, start2), 1},
        {"select", offsetof(pv_inputs, select), 1}, {"coin", offsetof(pv_inputs, coin), 1},
        {"coin2", offsetof(pv_inputs, coin2), 1},   {"service", offsetof(pv_inputs, service), 1},
        {"test", offsetof(pv_inputs, test), 1},
    };
    // Each pass loads a new script for the same frame 0 and expects one button alone, so a load
    // must replace the earlier script's events, not add to them.
    for (const named &n : names) {
        std::string path = write_script(std::string("0 ") + n.name + "\n");
        ASSERT_EQ(script_load(path.c_str()), 0) << n.name;
        pv_inputs want = inputs_none();
        ((uint8_t *)&want)[n.offset] = n.value;
        EXPECT_EQ(inputs_text(at(0)), inputs_text(want)) << n.name;
        unlink(path.c_str());
    }
}

// script_apply must merge into the record it is given: up (0x01) from the host and b (0x20) from
// the script make 0x21, and the host's coin survives beside the script's start.
TEST(Script, PressesAreAddedToWhatTheHostGave)
{
    std::string path = write_script("0 b+start\n");
    ASSERT_EQ(script_load(path.c_str()), 0);
    pv_inputs in = inputs_none();
    in.p1 = 0x01;
    in.coin = 1;
    script_apply(0, &in);
    pv_inputs want = p1(0x21);
    want.start = 1;
    want.coin = 1;
    EXPECT_EQ(inputs_text(in), inputs_text(want));
    unlink(path.c_str());
}

struct bad_case {
    std::string text;
    int line;
    const char *name;
};

TEST(Script, UnknownButtonNamesFileLineAndName)
{
    // Names are case-sensitive, so "Start" and "A" are unknown. A range with no names after it is
    // reported with "-200" as the name. Comments and blank lines count towards the line number,
    // and the 601-character comment counts as one line.
    const bad_case cases[] = {
        {"10 Start\n", 1, "Start"},
        {"100-200\n", 1, "-200"},
        {"# c\n\n5 a+bogus+b\n", 3, "bogus"},
        {"#" + std::string(600, 'y') + "\n1 a\n2 A\n", 3, "A"},
    };
    for (const bad_case &c : cases) {
        load_run r = load_text(c.text);
        EXPECT_EQ(r.rc, -1) << c.name;
        EXPECT_EQ(r.err, r.path + ":" + std::to_string(c.line) + ": unknown button '" + c.name + "'\n");
    }
}

// A name from the file reaches the message escaped and cut: no control
// sequence reaches the terminal, and a huge name prints as about 60
// characters.
TEST(Script, UnknownButtonNamesAreEscapedAndCut)
{
    // Only the unknown name is quoted, not the valid "a+" before it. The cut counts the name's own
    // bytes, not the printed ones: 59 q's and \x01 make 60, so that escape is printed whole and
    // "..." stands for the \x02. A name of exactly 60 bytes gets no dots.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"1 \x1b[2J\x1b]0;owned\x07\n", "\\x1B[2J\\x1B]0;owned\\x07"},
        {"1 a+b\\c\xff\n", "b\\\\c\\xFF"},
        {std::string("1 ").append(900000, 'q') + "\n", std::string(60, 'q') + "..."},
        {std::string("1 ").append(59, 'q') + "\x01\x02\n", std::string(59, 'q') + "\\x01..."},
        {std::string("1 ").append(60, 'q') + "\n", std::string(60, 'q')},
    };
    for (const auto &c : cases) {
        load_run r = load_text(c.text);
        EXPECT_EQ(r.rc, -1) << c.shown;
        EXPECT_EQ(r.err, r.path + ":1: unknown button '" + c.shown + "'\n");
    }
}

// A line longer than 1 MB is refused with its line number; one of exactly
// 1 MB is still read.
TEST(Script, OverlongLinesAreRefused)
{
    // The pad is exactly 1 MB (1048576 blanks), so one more character makes a line too long, even
    // in a comment or without a newline. With one blank dropped and a '#' added the line is
    // exactly 1 MB; the newline after it isn't counted.
    std::string pad(1u << 20, ' ');
    const struct {
        std::string text;
        int rc;
        std::string err;
    } cases[] = {
        {"10 start\n" + pad + "x", -1, ":2: line longer than 1 MB\n"},
        {"10 start\n#" + pad + "\n", -1, ":2: line longer than 1 MB\n"},
        {"10 start\n" + pad.substr(1) + "#\n20 coin\n", 0, ""},
        {"10 start\n" + pad.substr(1) + "#", 0, ""},
    };
    for (const auto &c : cases) {
        load_run r = load_text(c.text);
        EXPECT_EQ(r.rc, c.rc);
        // The table holds just the part after the random file name; an empty entry means that
        // nothing may be printed.
        EXPECT_EQ(r.err, c.err.empty() ? "" : r.path + c.err);
    }
}

// Calls script_load directly, since load_text always creates its file. With no line to point at,
// this message starts with "error:" instead of a file and line number.
TEST(Script, MissingFile)
{
    ::testing::internal::CaptureStderr();
    int rc = script_load("/nonexistent/script.txt");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, "error: cannot open /nonexistent/script.txt\n");
}

}  // namespace
