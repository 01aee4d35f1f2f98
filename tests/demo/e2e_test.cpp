// End to end: the program plays the demo ROM set with the scripted session
// duel.input, headless, and its screenshots and audio are checked by rules
// that follow from what the system ROM and the cartridge draw and play.
#include "../../demo/gen/demogen.h"
#include "media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace {

// The pixel the console shows for a colour word.
uint32_t pen(uint32_t c)
{
    uint32_t d = c & 0x8000 ? 0 : 1;
    uint32_t r = (c >> 8 & 15) * 4 + (c >> 14 & 1) * 2 + d;
    uint32_t g = (c >> 4 & 15) * 4 + (c >> 13 & 1) * 2 + d;
    uint32_t b = (c & 15) * 4 + (c >> 12 & 1) * 2 + d;
    return (r * 255 / 63) << 16 | (g * 255 / 63) << 8 | (b * 255 / 63);
}

// Colours of the cartridge's and the system ROM's palettes used below.
const uint32_t k_white = 0x7FFF, k_yellow = 0x0FE0, k_bios_bg = 0x0126;
const uint32_t k_p1_jacket = 0x0D22, k_p2_jacket = 0x024E;
const uint32_t k_logo[] = {0x0FF8, 0x0FE6, 0x0FD4, 0x0FC2, 0x0EA1, 0x0D80, 0x0B60};
const uint32_t k_moon[] = {0x0444, 0x0BBA, 0x0DDC, 0x0FFE, 0x0887};

struct run_output {
    int status = -1;
    std::string err;
    std::map<int, picture> shots;
    std::vector<int16_t> wav;
};

// Each test process writes under a temporary folder of its own, removed
// when the process ends.
const std::string &out_dir()
{
    static const TempDir dir("kestrum-e2e");
    return dir.path;
}

run_output run_demo(const std::string &tag, const std::string &extra, int frames, const std::vector<int> &shots,
                    const std::string &rom_path = DEMO_ROMS, const std::string &script = DEMO_SCRIPT)
{
    run_output r;
    if (out_dir().empty()) {
        ADD_FAILURE() << "no temporary folder";
        return r;
    }
    std::string dir = out_dir() + "/" + tag;
    std::filesystem::create_directories(dir);
    // The program keeps its ROM images to the end by design: no leak report.
    std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(KESTRUM_EXE) + " --rom-path " + rom_path + " --bios-path " + DEMO_ROMS + " --headless --frames " +
                      std::to_string(frames) + " --input " + script + " --wav " + dir + "/audio.wav " + extra;
    for (int f : shots) cmd += " --screenshot " + std::to_string(f) + ":" + dir + "/" + std::to_string(f) + ".png";
    cmd += " 2>" + dir + "/stderr.txt";
    r.status = std::system(cmd.c_str());
    std::vector<uint8_t> err = read_bytes(dir + "/stderr.txt");
    r.err.assign(err.begin(), err.end());
    for (int f : shots) {
        picture p;
        if (read_png(dir + "/" + std::to_string(f) + ".png", p) && p.w == 320 && p.h == 224) r.shots[f] = p;
    }
    r.wav = read_wav(dir + "/audio.wav");
    std::filesystem::remove_all(dir);
    return r;
}

// Frames of the session (see duel.input): 30 start-up screen; 60, 75, 150
// title (logo zooming, then full; a coin at 130, service at 140); the fight
// begins after start at 160; 190-228 both walk; punch at 270 (hit: flash);
// music off at 360; punch 400, voice 450, kick 500.
const std::vector<int> k_shots = {30, 60, 75, 150, 175, 190, 228, 240, 246, 272, 276};
const int k_frames = 530;

class DemoSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        if (!s_run) s_run = new run_output(run_demo("mixed", "", k_frames, k_shots));
    }
    static void TearDownTestSuite()
    {
        delete s_run;
        s_run = nullptr;
    }
    const picture &shot(int f)
    {
        auto it = s_run->shots.find(f);
        if (it == s_run->shots.end()) {
            ADD_FAILURE() << "no screenshot of frame " << f << "; stderr:\n" << s_run->err;
            static picture blank;
            blank.w = 320, blank.h = 224, blank.px.assign(320 * 224, 0);
            return blank;
        }
        return it->second;
    }
    static run_output *s_run;
};
run_output *DemoSession::s_run = nullptr;

struct area {
    int count = 0, min_x = 9999, max_x = -1;
    long sum_x = 0;
    int centre() const { return count ? int(sum_x / count) : -1; }
};

area find(const picture &p, const std::set<uint32_t> &colours, int y0 = 0, int y1 = 224)
{
    area a;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < 320; x++)
            if (colours.count(p.at(x, y))) {
                a.count++;
                a.sum_x += x;
                a.min_x = std::min(a.min_x, x);
                a.max_x = std::max(a.max_x, x);
            }
    return a;
}

template <size_t N> std::set<uint32_t> pens(const uint32_t (&words)[N])
{
    std::set<uint32_t> s;
    for (uint32_t w : words) s.insert(pen(w));
    return s;
}

// Text on the fix layer: every lit pixel of a glyph in the text pen, and no
// unlit pixel of the glyph's 5x7 box in it. col/row are fix-map cells.
int glyph_misses(const picture &p, int col, int row, char ch, uint32_t word)
{
    const uint8_t *g = gen_glyph(ch);
    int x0 = col * 8 + 1, y0 = (row - 2) * 8, wrong = 0;
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 5; x++) {
            bool lit = g && (g[y] >> (4 - x) & 1);
            if ((p.at(x0 + x, y0 + y) == pen(word)) != lit) wrong++;
        }
    return wrong;
}

void expect_text(const picture &p, int col, int row, const char *text, uint32_t word)
{
    for (int i = 0; text[i]; i++)
        EXPECT_EQ(glyph_misses(p, col + i, row, text[i], word), 0)
            << "'" << text[i] << "' of \"" << text << "\" at cell " << col + i << "," << row;
}

// The calendar as the clock shows it: "20YY-MM-DD HH:MM:SS", '#' a digit.
void expect_clock(const picture &p, int col, int row, uint32_t word)
{
    const char *form = "20##-##-## ##:##:##";
    for (int i = 0; form[i]; i++) {
        if (form[i] != '#') {
            EXPECT_EQ(glyph_misses(p, col + i, row, form[i], word), 0) << "cell " << col + i;
            continue;
        }
        int digits = 0;
        for (char d = '0'; d <= '9'; d++) digits += glyph_misses(p, col + i, row, d, word) == 0;
        EXPECT_EQ(digits, 1) << "a digit at cell " << col + i << "," << row;
    }
}

TEST_F(DemoSession, RunEndsNormally)
{
    EXPECT_EQ(s_run->status, 0) << s_run->err;
    EXPECT_EQ(s_run->err.find("error"), std::string::npos) << s_run->err;
}

TEST_F(DemoSession, StartUpScreenOfTheSystemRom)
{
    const picture &p = shot(30);
    EXPECT_EQ(p.at(300, 200), pen(k_bios_bg));
    expect_text(p, 4, 4, "KESTRUM SYSTEM ROM", k_white);
    expect_text(p, 4, 8, "SOUND OK", k_white);  // the system sound program answered
    expect_clock(p, 4, 10, k_white);           // the calendar, read at start-up
}

TEST_F(DemoSession, TitleLogoZoomsIn)
{
    std::set<uint32_t> gold = pens(k_logo);
    area a60 = find(shot(60), gold), a75 = find(shot(75), gold), a150 = find(shot(150), gold);
    EXPECT_GT(a60.count, 0);
    EXPECT_LT(a60.count, a75.count);
    EXPECT_LT(a75.count, a150.count);
    EXPECT_LT(a75.max_x - a75.min_x, a150.max_x - a150.min_x);
    EXPECT_GE(a150.max_x - a150.min_x, 100) << "full size: four letters of 32 pixels";
    EXPECT_NEAR((a150.min_x + a150.max_x) / 2, 160, 6) << "centred";
}

TEST_F(DemoSession, RasterTimerPaintsTheSkyInTheFightOnly)
{
    std::set<uint32_t> title, fight;
    for (int y = 16; y < 150; y++) title.insert(shot(150).at(316, y));
    for (int y = 16; y < 150; y++) fight.insert(shot(240).at(316, y));
    EXPECT_EQ(title.size(), 1u) << "plain background on the title";
    EXPECT_EQ(fight.size(), 9u) << "one colour a band of 16 lines";
    // Bands begin at picture lines 10, 26, 42 ...
    for (int y = 26; y < 150; y += 16) {
        EXPECT_NE(shot(240).at(316, y - 1), shot(240).at(316, y)) << "edge at line " << y;
        EXPECT_EQ(shot(240).at(316, y), shot(240).at(316, y + 15)) << "band from line " << y;
    }
}

TEST_F(DemoSession, HudOnTheFixLayer)
{
    expect_text(shot(150), 1, 28, "CREDITS", k_white);
    expect_clock(shot(150), 20, 28, k_white);
    expect_clock(shot(240), 20, 28, k_white);
    expect_text(shot(150), 9, 28, "02", k_yellow);  // coin and service, counted in backup RAM
    expect_text(shot(175), 9, 28, "01", k_yellow);  // start took one
    expect_text(shot(175), 19, 3, "99", k_yellow);  // round timer
    expect_text(shot(175), 1, 3, "P1", k_white);
    expect_text(shot(175), 37, 3, "P2", k_white);
    expect_text(shot(175), 17, 6, "FIGHT!", k_yellow);
}

TEST_F(DemoSession, FightersFollowTheirPlayers)
{
    std::set<uint32_t> red = {pen(k_p1_jacket)}, blue = {pen(k_p2_jacket)};
    area r0 = find(shot(190), red), r1 = find(shot(228), red);
    area b0 = find(shot(190), blue), b1 = find(shot(228), blue);
    ASSERT_GT(r0.count, 50);
    ASSERT_GT(b0.count, 50);
    EXPECT_GT(r1.centre() - r0.centre(), 40) << "player 1 walked right";
    EXPECT_GT(b0.centre() - b1.centre(), 40) << "player 2 walked left";
    EXPECT_NEAR(r1.count, r0.count, r0.count / 4) << "the same fighter, not a smear";
}

TEST_F(DemoSession, HitFlashSwitchesThePaletteBank)
{
    std::set<uint32_t> red = {pen(k_p1_jacket)}, flashed = {pen(0x0FFF - k_p1_jacket)};
    EXPECT_EQ(find(shot(272), red).count, 0);
    EXPECT_GT(find(shot(272), flashed).count, 50);
    EXPECT_GT(find(shot(276), red).count, 50) << "back to bank 0";
    EXPECT_EQ(find(shot(276), flashed).count, 0);
}

TEST_F(DemoSession, MoonShrinksAndGrows)
{
    std::set<uint32_t> moon = pens(k_moon);
    area m0 = find(shot(190), moon, 0, 150), m1 = find(shot(240), moon, 0, 150);
    ASSERT_GT(m0.count, 100);
    EXPECT_GT(m1.max_x - m1.min_x, m0.max_x - m0.min_x + 4);
    EXPECT_GT(m1.count, m0.count);
}

TEST_F(DemoSession, FlamesAnimateByThemselves)
{
    auto region_differs = [&](int y0, int y1) {
        int diff = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 8; x < 24; x++) diff += shot(240).at(x, y) != shot(246).at(x, y);
        return diff;
    };
    EXPECT_GT(region_differs(160, 176), 4) << "the flame tile steps";
    EXPECT_EQ(region_differs(176, 192), 0) << "the post below it does not";
}

// Peak of both channels over frames [f0, f1).
int peak(const std::vector<int16_t> &s, int f0, int f1)
{
    const double per_frame = 55555.0 / (12000000.0 / 202752.0);
    size_t a = size_t(f0 * per_frame) * 2, b = std::min(s.size(), size_t(f1 * per_frame) * 2);
    int m = 0;
    for (size_t i = a; i < b; i++) m = std::max(m, std::abs(int(s[i])));
    return m;
}

TEST_F(DemoSession, AudioMusicAndEffectsInTheirWindows)
{
    const std::vector<int16_t> &s = s_run->wav;
    ASSERT_GE(s.size(), size_t(k_frames * 900 * 2)) << "audio of every frame";
    EXPECT_LT(peak(s, 0, 40), 100) << "start-up is silent";
    EXPECT_GT(peak(s, 60, 120), 2000) << "title music (FM and tone generator)";
    EXPECT_LT(peak(s, 390, 399), 500) << "music off";
    EXPECT_GT(peak(s, 400, 410), 2000) << "punch: sample channel";
    EXPECT_LT(peak(s, 420, 449), 500);
    EXPECT_GT(peak(s, 450, 470), 2000) << "voice: delta sample player";
    EXPECT_LT(peak(s, 490, 499), 500);
    EXPECT_GT(peak(s, 500, 510), 2000) << "kick: sample channel";
}

// Interpreter only, the same pictures: every frame equal but the calendar.
TEST_F(DemoSession, InterpreterOnlyRunDrawsTheSameFrames)
{
    std::vector<int> frames = {30, 150, 240, 272};
    run_output r = run_demo("interp", "--interp", 300, frames);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("interpreter only"), std::string::npos);
    for (int f : frames) {
        ASSERT_TRUE(r.shots.count(f)) << f;
        const picture &a = shot(f), &b = r.shots[f];
        int diff = 0;
        for (int y = 0; y < 224; y++) {
            if ((y >= 64 && y < 72) || (y >= 208 && y < 216)) continue;  // calendar lines
            for (int x = 0; x < 320; x++) diff += a.at(x, y) != b.at(x, y);
        }
        EXPECT_EQ(diff, 0) << "frame " << f;
    }
}

// Kicks until player 2 falls: the result, then the title again.
TEST(DemoRound, KnockOutEndsTheRound)
{
    run_output r = run_demo("ko", "", 620, {420, 610}, DEMO_ROMS, DEMO_KO_SCRIPT);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.shots.size(), 2u) << r.err;
    expect_text(r.shots[420], 16, 6, "P1 WINS", k_yellow);
    // Health bars (fix cells 4-15 and 24-35 of row 3): player 2's is empty,
    // player 1's full.
    auto bar = [&](int col) {
        int lit = 0;
        for (int y = 9; y < 15; y++)
            for (int x = col * 8; x < (col + 12) * 8; x++) lit += r.shots[420].at(x, y) == pen(0x02C2);
        return lit;
    };
    EXPECT_EQ(bar(24), 0);
    EXPECT_EQ(bar(4), 12 * 8 * 6);
    expect_text(r.shots[610], 13, 24, "A KESTRUM DEMO", 0x08EF);
    EXPECT_GT(find(r.shots[610], pens(k_logo)).count, 500) << "the logo is back";
}

// A cartridge without the header: the system ROM says so and waits, feeding
// the watchdog, so the screen stays.
TEST(DemoSystemRom, RefusesAProgramRomWithoutTheHeader)
{
    namespace fs = std::filesystem;
    ASSERT_FALSE(out_dir().empty());
    std::string dir = out_dir() + "/blank_cart";
    fs::create_directories(dir);
    for (const auto &e : fs::directory_iterator(DEMO_ROMS))
        if (e.path().filename() != "906-p1.bin") fs::create_symlink(e.path(), dir + "/" + e.path().filename().string());
    {
        std::vector<char> zeros(0x800000, 0);
        FILE *f = std::fopen((dir + "/906-p1.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
    run_output r = run_demo("blank", "--interp", 600, {100, 599}, dir);
    fs::remove_all(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.shots.size(), 2u) << r.err;
    for (int f : {100, 599}) {
        expect_text(r.shots[f], 4, 4, "KESTRUM SYSTEM ROM", k_white);
        expect_text(r.shots[f], 4, 14, "NO CARTRIDGE", k_white);
    }
}

TEST(DemoVerify, TranslatedCodeMatchesTheInterpreter)
{
    run_output r = run_demo("verify", "--verify", 300, {});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.err.find("[verify] ");
    ASSERT_NE(at, std::string::npos) << r.err;
    std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_NE(line.find(", 0 mismatches"), std::string::npos) << line;
}

} // namespace
