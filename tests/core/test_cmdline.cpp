// Command-line parsing: options, values, usage text and exit statuses.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/palvane.h"

namespace {

// The outcome of one parse. A status of -1 means the options were accepted and the program may go
// on; 0 follows a help request and 2 a usage error.
struct Parsed {
    int status;
    std::string err;
    pv_options o;
};

// Puts the program name in as word 0, as main would receive it, and captures standard error around
// the call so that each test can compare the text.
Parsed parse(std::vector<std::string> args)
{
    // The option record points into the command-line words, so they must
    // outlive it: every call's words are kept to the end of the test run.
    static std::deque<std::vector<std::string>> keep;
    args.insert(args.begin(), "kestrum");
    keep.push_back(std::move(args));
    // The pointers must come from the kept words, since args has been moved from. Adding to the
    // end of a deque leaves its earlier elements where they are, so records from earlier calls
    // stay valid too.
    std::vector<std::string> &words = keep.back();
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStderr();
    p.status = pv_parse_options((int)words.size(), argv.data(), &p.o);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// Only the start of the message is compared with this line; UsageTextIsExact holds the whole text.
const char k_usage_first[] = "usage: kestrum [options]\n";

TEST(CommandLine, Defaults)
{
    Parsed p = parse({});
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.err, "");
    EXPECT_STREQ(p.o.rom_path, "roms");
    EXPECT_STREQ(p.o.bios_path, "roms");
    EXPECT_STREQ(p.o.bios, "qv-b7.qv1");
    EXPECT_EQ(p.o.scale, 3);
    EXPECT_EQ(p.o.frames, -1);
    EXPECT_EQ(p.o.headless, 0);
    EXPECT_EQ(p.o.nshots, 0);
    EXPECT_EQ(p.o.record, nullptr);
    EXPECT_EQ(p.o.wav, nullptr);
}

TEST(CommandLine, UsageTextIsExact)
{
    Parsed p = parse({"--bogus"});
    EXPECT_EQ(p.status, 2);
    // The comparison covers every character, so a changed option, default or column in the usage
    // text must be changed here too.
    const std::string want =
        "usage: kestrum [options]\n"
        "  --rom-path DIR        game ROM files (default: roms)\n"
        "  --bios-path DIR       system ROM files (default: the ROM path)\n"
        "  --bios FILE           system ROM (default: qv-b7.qv1, ZRK Asia/Europe)\n"
        "  --headless            no window; run as fast as possible\n"
        "  --record FILE.mp4     pipe frames to ffmpeg\n"
        "  --frames N            stop after N frames\n"
        "  --screenshot N:FILE   save frame N as PNG (repeatable)\n"
        "  --input FILE          scripted input (see docs/running.md)\n"
        "  --interp              run everything in the interpreter\n"
        "  --verify              re-run every recompiled block in the interpreter and compare\n"
        "  --dump-misses FILE    write interpreted entry points for the recompiler\n"
        "  --scale N             window scale (default 3)\n"
        "  --wav FILE            write the audio to a WAV file\n"
        "  --mute                no sound from the window\n";
    EXPECT_EQ(p.err, want);
}

struct StatusCase {
    std::vector<std::string> words;
    int status;
    bool usage;
};

TEST(CommandLine, StatusTable)
{
    // Words are judged from left to right and the first decisive one settles the status: --help
    // before --bogus gives 0, the reverse gives 2. A value must be a word of its own, so
    // --rom-path=x is refused.
    const StatusCase cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"--help", "--bogus"}, 0, true},
        {{"--bogus", "--help"}, 2, true},
        {{"-help"}, 2, true},
        {{"-H"}, 2, true},
        {{"--HELP"}, 2, true},
        {{"-hh"}, 2, true},
        {{"--frames"}, 2, true},
        {{"--headless", "--rom-path"}, 2, true},
        {{"--screenshot", "12"}, 2, true},
        {{"--rom-path=x"}, 2, true},
        {{"--headless", "--interp", "--verify", "--mute"}, -1, false},
        {{"--frames", "10", "--scale", "2"}, -1, false},
        {{"--scale", "0"}, 2, true},
        {{"--scale", "-3"}, 2, true},
        {{"--scale", "big"}, 2, true},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.words);
        std::string label = c.words.empty() ? "" : c.words[0];
        EXPECT_EQ(p.status, c.status) << label;
        // Searching backwards from position 0 can match only at the very start, so this is true
        // exactly when the message begins with the usage line.
        EXPECT_EQ(p.err.rfind(k_usage_first, 0) == 0, c.usage) << label;
    }
}

// The word after --rom-path is consumed as its value, so --headless becomes a folder name and the
// headless flag stays 0.
TEST(CommandLine, ValueOptionTakesTheNextWordWhateverItIs)
{
    Parsed p = parse({"--rom-path", "--headless"});
    EXPECT_EQ(p.status, -1);
    EXPECT_STREQ(p.o.rom_path, "--headless");
    EXPECT_STREQ(p.o.bios_path, "--headless");
    EXPECT_EQ(p.o.headless, 0);
}

// The system ROM path takes its default from the last --rom-path: A and then B gives B for both. A
// --bios-path of its own is kept and does not move the ROM path.
TEST(CommandLine, BiosPathFollowsTheFinalRomPath)
{
    Parsed a = parse({"--headless", "--rom-path", "D"});
    EXPECT_STREQ(a.o.bios_path, "D");
    Parsed b = parse({"--bios-path", "S"});
    EXPECT_STREQ(b.o.rom_path, "roms");
    EXPECT_STREQ(b.o.bios_path, "S");
    Parsed c = parse({"--rom-path", "A", "--rom-path", "B"});
    EXPECT_STREQ(c.o.rom_path, "B");
    EXPECT_STREQ(c.o.bios_path, "B");
}

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit: " +12x" gives 12 and "abc" gives 0. Unlike the scale, a frame count may be zero or
// negative.
TEST(CommandLine, Numbers)
{
    EXPECT_EQ(parse({"--frames", "abc"}).o.frames, 0);
    EXPECT_EQ(parse({"--frames", "0"}).o.frames, 0);
    EXPECT_EQ(parse({"--frames", " +12x"}).o.frames, 12);
    EXPECT_EQ(parse({"--frames", "-5"}).o.frames, -5);
    EXPECT_EQ(parse({"--scale", " 4"}).o.scale, 4);
}

// The first colon splits frame from path, so "x:b:c.png" gives frame 0 and path "b:c.png", and
// "7:" gives an empty path.
TEST(CommandLine, Screenshots)
{
    Parsed p = parse({"--screenshot", "5:a.png", "--screenshot", "x:b:c.png", "--screenshot", "7:"});
    ASSERT_EQ(p.status, -1);
    // The entries below are read only once the count is known to be 3.
    ASSERT_EQ(p.o.nshots, 3);
    EXPECT_EQ(p.o.shots[0].frame, 5);
    EXPECT_STREQ(p.o.shots[0].path, "a.png");
    EXPECT_EQ(p.o.shots[1].frame, 0);
    EXPECT_STREQ(p.o.shots[1].path, "b:c.png");
    EXPECT_STREQ(p.o.shots[2].path, "");

    // Sixty-four screenshots, numbered 0 to 63, are accepted; one more is a usage error.
    std::vector<std::string> words;
    for (int i = 0; i < 64; i++) {
        words.push_back("--screenshot");
        words.push_back(std::to_string(i) + ":f" + std::to_string(i) + ".png");
    }
    Parsed full = parse(words);
    EXPECT_EQ(full.status, -1);
    EXPECT_EQ(full.o.nshots, 64);
    // parse takes its words by value, so the list still holds all 64 pairs here.
    words.push_back("--screenshot");
    words.push_back("64:x.png");
    EXPECT_EQ(parse(words).status, 2);
}

} // namespace
