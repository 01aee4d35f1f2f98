// The real program, run from reset with a small 68000 program in the system
// ROM: it takes vertical-blank interrupts, kicks the watchdog and paints the
// background from its interrupt handler.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "test_files.h"

namespace {

struct ProgramRun {
    int status;
    std::string err;
    std::string dir;
};

// Runs a program binary headless in a fresh temporary directory on the ROM
// set in `roms` (relative to that directory), for `frames` frames with the
// given extra arguments (and environment assignments in `env`).
ProgramRun run_in_set(const char *binary, const std::string &roms, int frames,
                      const std::string &args, const std::string &env = "",
                      const std::string &prepare = "")
{
    ProgramRun r;
    r.dir = make_temp_dir("kestrum-exec");
    if (!prepare.empty()) {
        EXPECT_EQ(std::system(("cd '" + r.dir + "' && " + prepare).c_str()), 0);
    }
    // The program keeps its ROM images until exit by design; a sanitizer
    // build would report them as leaks and change the exit status.
    std::string cmd = "cd '" + r.dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                      "ASAN_OPTIONS=detect_leaks=0 " + env + " " + binary + " --rom-path '" + roms +
                      "' --headless --frames " + std::to_string(frames) + " " + args;
    CommandRun run = run_captured(cmd, r.dir + "/stderr.txt");
    r.status = run.status;
    r.err = run.err;
    return r;
}

// Builds a ROM set around the given system-ROM image and runs a program
// binary in it.
ProgramRun run_binary(const char *binary, const std::string &image, int frames,
                      const std::string &args, const std::string &env = "")
{
    std::string mk = std::string(MKFIXTURE_BIN) + " . --bios-image '" + IMAGE_DIR + "/" + image +
                     "'";
    return run_in_set(binary, ".", frames, args, env, mk);
}

// The real program in interpreter-only mode.
ProgramRun run_program(const std::string &image, int frames, const std::string &args)
{
    return run_binary(KESTRUM_BIN, image, frames, "--interp " + args);
}

void cleanup(const ProgramRun &r)
{
    remove_tree(r.dir);
}

// Colour of the top-left pixel of a screenshot, as "rrggbb". The writer
// stores its image data in uncompressed deflate blocks, so the first row's
// filter byte and first pixel follow the zlib and block headers directly.
std::string first_pixel(const std::string &png)
{
    size_t at = png.find("IDAT");
    if (at == std::string::npos || png.size() < at + 4 + 10)
        return "no image data";
    const unsigned char *z = (const unsigned char *)png.data() + at + 4;
    if ((z[2] & 0x06) != 0)
        return "compressed image data";
    char hex[8];
    snprintf(hex, sizeof hex, "%02x%02x%02x", z[8], z[9], z[10]);
    return hex;
}

struct shot_case {
    const char *image;
    int frame;
    const char *colour;
};

TEST(ExecProgram, VerticalBlankAndWatchdogShowInTheBackground)
{
    // Frame 0 is drawn before the first vertical blank; from frame 1 on the
    // handler's colour shows. Without kicks the watchdog resets the machine
    // after eight frames, and the handler switches to the second colour.
    const shot_case cases[] = {
        {"vblank_kick.bin", 0, "040404"},
        {"vblank_kick.bin", 1, "ff0404"},
        {"vblank_kick.bin", 19, "ff0404"},
        {"vblank_nokick.bin", 1, "ff0404"},
        {"vblank_nokick.bin", 7, "ff0404"},
        {"vblank_nokick.bin", 19, "04040c"},
    };
    for (const char *image : {"vblank_kick.bin", "vblank_nokick.bin"}) {
        std::string args;
        for (const shot_case &c : cases)
            if (std::string(c.image) == image)
                args += " --screenshot " + std::to_string(c.frame) + ":f" +
                        std::to_string(c.frame) + ".png";
        ProgramRun r = run_program(image, 20, args);
        SCOPED_TRACE(image);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(" recompiled entry points, interpreter only\n"), std::string::npos);
        EXPECT_NE(r.err.find("[exec] native blocks 0, interpreted instructions 0, 0 uncovered entry points\n"),
                  std::string::npos) << r.err;
        for (const shot_case &c : cases) {
            if (std::string(c.image) != image)
                continue;
            std::string png = slurp(r.dir + "/f" + std::to_string(c.frame) + ".png");
            EXPECT_EQ(first_pixel(png), c.colour) << "frame " << c.frame;
        }
        cleanup(r);
    }
}

TEST(ExecProgram, DumpMissesFailureEndsWithStatusOne)
{
    ProgramRun r = run_program("vblank_kick.bin", 1, "--dump-misses no-such-dir/list.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: cannot write no-such-dir/list.txt\n"), std::string::npos) << r.err;
    cleanup(r);
}

// The idle loop and the vertical-blank handler as translated routines; the
// reset code has none and runs in the interpreter.
TEST(ExecProgram, RoutinesAgreeWithTheInterpreter)
{
    ProgramRun r = run_binary(ROUTINES_BIN, "vblank_kick.bin", 20,
                              "--verify --dump-misses misses.txt --screenshot 19:f19.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[kestrum] tarnwick: 2 recompiled entry points\n"), std::string::npos);
    EXPECT_EQ(r.err.find("MISMATCH"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" blocks checked, 0 mismatches\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[verify] 0 blocks"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", 1 uncovered entry points\n"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(r.dir + "/misses.txt"), "C00400\n");
    EXPECT_EQ(first_pixel(slurp(r.dir + "/f19.png")), "ff0404");
    cleanup(r);
}

TEST(ExecProgram, VerificationCatchesAWrongFlag)
{
    ProgramRun r = run_binary(ROUTINES_BIN, "vblank_kick.bin", 2, "--verify --screenshot 1:f1.png",
                              "EXEC_TEST_FAULT=1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[verify] MISMATCH in block entered at $C00412 ("), std::string::npos);
    EXPECT_NE(r.err.find("\n  SR native 2000 interp 2004 (XNZVC)\n    C00412  "), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("  bus: "), std::string::npos) << r.err;
    // The routine's result stands: the run goes on as without verification.
    EXPECT_EQ(first_pixel(slurp(r.dir + "/f1.png")), "ff0404");
    cleanup(r);
}

// The banked window (program/banked_*.S): window code of three banks called
// through one call site, banks switched by window code itself (and the
// other bank reading the flags the switching instruction left). Every way of
// running it stores the interpreter's results: translated with bank 1,
// interpreted, verified, and translated again with the entry points a run
// had to interpret.
TEST(ExecProgram, BankedWindowRunsTheSelectedBank)
{
    const std::string want =
        "[results] 00000011 00000022 00000066 00000022 00000011 00000066 00000066 00000011 "
        "00000022 00000011 00000055 00000057 00000000 00000000 00000001 000000FF 600DF00D "
        "00000000 00000000 00000000\n";
    struct banked_run {
        const char *binary;
        const char *args;
    };
    const banked_run runs[] = {
        {BANKED_BIN, ""},
        {BANKED_BIN, "--interp"},
        {BANKED_BIN, "--verify"},
        {BANKED_FED_BIN, ""},
        {BANKED_FED_BIN, "--verify"},
    };
    for (const banked_run &b : runs) {
        SCOPED_TRACE(std::string(b.binary) + " " + b.args);
        ProgramRun r = run_in_set(b.binary, std::string(BANKED_DIR) + "/roms", 2, b.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
        if (std::string(b.args) == "--verify") {
            EXPECT_NE(r.err.find(" blocks checked, 0 mismatches\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("MISMATCH"), std::string::npos) << r.err;
        }
        if (!*b.args) {
            // The window routines (bank 1) ran: the interpreter took only
            // the other banks' code.
            EXPECT_NE(r.err.find(", interpreted instructions 30, 8 uncovered entry points\n"),
                      std::string::npos) << r.err;
        }
        cleanup(r);
    }
    // The entry points met under banks 0 and 2 name their bank, so the
    // translation of bank 1 did not take them.
    EXPECT_EQ(slurp(std::string(BANKED_DIR) + "/misses.txt"),
              "10200000\n30200000\n30200108\n30200202\n30200306\n30200402\n30200504\n"
              "3020060A\n");
}

// Device time (program/timing_bios.S): a raster timer restarted on reload
// by a word write, a long write and a MOVEM, then by a word write from work
// RAM, counts 200 DBRA turns of 10 cycles in its 2000-cycle period; sums of
// 1000 line-counter reads from system-ROM code and from work RAM. The
// translated run (work-RAM code stepped in the interpreter), the
// interpreter-only run and the verified run all see the same clock.
TEST(ExecProgram, DevicesSeeTheSameClockTranslatedAndInterpreted)
{
    const std::string want =
        "[results] 000000C8 000000C8 000000C8 0222C000 000000C8 02670C00 600DF00D 00000000 "
        "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000";
    for (const char *args : {"", "--interp", "--verify"}) {
        SCOPED_TRACE(args);
        ProgramRun r = run_in_set(TIMING_BIN, std::string(TIMING_DIR) + "/roms", 2,
                                  std::string("--mute ") + args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
        if (std::string(args) == "--verify") {
            EXPECT_NE(r.err.find(" blocks checked, 0 mismatches\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("MISMATCH"), std::string::npos) << r.err;
        }
        cleanup(r);
    }
}

}  // namespace
