// Pinned output: the program, run in this process on the demo ROM set with
// the scripted sessions and the calendar's clock held still, must draw and
// play exactly what it drew and played when these digests were taken. Any
// change that is meant to make the program faster, and not different, keeps
// them; a change that alters the picture or the sound on purpose must take
// them again (each failure prints the digest it found).
#include "core/game.h"
#include "core/palvane.h"
#include "machine/io.h"
#include "media.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

time_t fixed_clock(void)
{
    return 1700000000;
}

uint64_t fnv1a(uint64_t h, const void *data, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

const uint64_t k_fnv_seed = 0xCBF29CE484222325ull;

struct shot_digest {
    int frame;
    uint64_t digest;
};

struct session {
    const char *name;
    const char *script;
    bool interp;
    int frames;
    std::vector<shot_digest> shots;
    uint64_t wav;
};

// Runs the program in a child of this process (the machine's state is the
// program's own, for one run) and returns its exit status.
int run_program(const std::vector<std::string> &args, const std::string &log)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        FILE *err = std::freopen(log.c_str(), "w", stderr);
        if (!err)
            _exit(120);
        io_internal_clock_for_tests = fixed_clock;
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        int st = pv_main(int(args.size()), argv.data(), &k_tarnwick, pv_recomp_table, pv_recomp_count,
                         &pv_recomp_roms);
        fflush(nullptr);
        _exit(st);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void check_session(const session &s)
{
    TempDir tmp("kestrum_identical");
    ASSERT_FALSE(tmp.path.empty());
    const std::string dir = tmp.path;
    std::vector<std::string> args = {"kestrum", "--rom-path", DEMO_ROMS, "--headless", "--mute",
                                     "--frames", std::to_string(s.frames), "--input", s.script,
                                     "--wav", dir + "/audio.wav"};
    if (s.interp)
        args.push_back("--interp");
    for (const shot_digest &d : s.shots) {
        args.push_back("--screenshot");
        args.push_back(std::to_string(d.frame) + ":" + dir + "/" + std::to_string(d.frame) + ".png");
    }
    int status = run_program(args, dir + "/stderr.txt");
    std::vector<uint8_t> log = read_bytes(dir + "/stderr.txt");
    EXPECT_EQ(status, 0) << std::string(log.begin(), log.end());

    for (const shot_digest &d : s.shots) {
        picture p;
        bool ok = read_png(dir + "/" + std::to_string(d.frame) + ".png", p);
        EXPECT_TRUE(ok) << "frame " << d.frame;
        if (!ok)
            continue;
        uint64_t h = fnv1a(k_fnv_seed, p.px.data(), p.px.size() * sizeof p.px[0]);
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%016" PRIX64, h);
        EXPECT_EQ(h, d.digest) << s.name << ": frame " << d.frame << " now draws " << buf;
    }
    std::vector<int16_t> wav = read_wav(dir + "/audio.wav");
    EXPECT_FALSE(wav.empty());
    uint64_t h = fnv1a(k_fnv_seed, wav.data(), wav.size() * sizeof wav[0]);
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016" PRIX64, h);
    EXPECT_EQ(h, s.wav) << s.name << ": the sound now digests to " << buf << " (" << wav.size()
                        << " samples)";
}

// Frames of duel.input: 60 the logo zooming, 150 the full title, 228 both
// fighters walking, 272 a punch landing (flash). ko.input: 420 the knock-out.
const char *k_duel = DEMO_SCRIPT;
const char *k_ko = DEMO_KO_SCRIPT;

std::vector<session> sessions()
{
    const std::vector<shot_digest> duel = {{60, 0x69AC054F536159C4ull}, {150, 0x6EA968105F425E34ull},
                                           {228, 0x1945FCF27E7A4D3Eull}, {272, 0x09836D169B3EA9A4ull}};
    return {
        {"duel", k_duel, false, 300, duel, 0xC8416686A07F02E5ull},
        {"duel --interp", k_duel, true, 300, duel, 0xBB850032000F09D1ull},
        {"ko", k_ko, false, 430, {{420, 0x852196D6918D7189ull}}, 0x6DE06C85DB238F45ull},
        {"ko --interp", k_ko, true, 430, {{420, 0x852196D6918D7189ull}}, 0xC17D13D0A276C021ull},
    };
}

class IdenticalOutput : public ::testing::TestWithParam<int> {};

TEST_P(IdenticalOutput, FramesAndSoundAreUnchanged)
{
    std::vector<session> all = sessions();
    if (!all[size_t(GetParam())].interp && pv_recomp_count == 0)
        GTEST_SKIP() << "built without translated routines";
    check_session(all[size_t(GetParam())]);
}

INSTANTIATE_TEST_SUITE_P(Demo, IdenticalOutput, ::testing::Range(0, 4));

} // namespace
