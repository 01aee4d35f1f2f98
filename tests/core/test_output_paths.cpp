// Two outputs of one run naming one file (--wav, --record, --dump-misses, a
// screenshot): by the same name, through links, as hard links, or not made
// yet under two spellings. The run is refused at start-up with one line
// naming both, status 1, and nothing in the folder changes; screenshots may
// share a file. An empty name for --record, --dump-misses or a screenshot is
// refused the same way, before the run reads anything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/output_paths.h"
#include "test_files.h"

namespace {

// The plain files of a folder with their contents, the names of the others.
std::map<std::string, std::string> folder_state(const std::string &dir)
{
    std::map<std::string, std::string> state;
    for (const std::string &name : folder_names(dir)) {
        struct stat st;
        std::string path = dir + "/" + name;
        bool plain = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        state[name] = plain ? slurp(path) : "(not a plain file)";
    }
    return state;
}

enum stdout_kind { TO_FILE, TO_PIPE };

struct path_case {
    const char *name;
    const char *setup;    // shell commands run in the output folder first
    const char *args;     // the outputs, named from the output folder
    stdout_kind out;      // the run's standard output
    const char *refusal;  // the whole standard error of a refused run; null: it runs
};

const path_case k_cases[] = {
    {"one name for --wav and --record", "", "--wav same.mp4 --record same.mp4", TO_FILE,
     "error: --wav same.mp4 and --record same.mp4 name the same file\n"},
    {"--wav and a screenshot", "", "--wav s.png --screenshot 1:s.png", TO_FILE,
     "error: --wav s.png and --screenshot s.png name the same file\n"},
    {"--record and the list", "printf '000400\\n' > m.txt", "--record m.txt --dump-misses m.txt",
     TO_FILE, "error: --record m.txt and --dump-misses m.txt name the same file\n"},
    {"a link to the other", "echo old > real.wav && ln -s real.wav l.wav",
     "--wav l.wav --record real.wav", TO_FILE,
     "error: --wav l.wav and --record real.wav name the same file\n"},
    {"a hard link", "echo old > real.png && ln real.png h.png", "--wav h.png --screenshot 1:real.png",
     TO_FILE, "error: --wav h.png and --screenshot real.png name the same file\n"},
    {"not made yet, two spellings", "mkdir sub", "--wav sub/../a.wav --dump-misses ./a.wav", TO_FILE,
     "error: --wav sub/../a.wav and --dump-misses ./a.wav name the same file\n"},
    {"a link to a file not made yet", "ln -s new.wav d.wav", "--record new.wav --wav d.wav", TO_FILE,
     "error: --wav d.wav and --record new.wav name the same file\n"},
    {"a link to the folder", "mkdir sub && ln -s sub ls", "--wav ls/x.wav --screenshot 1:sub/x.wav",
     TO_FILE, "error: --wav ls/x.wav and --screenshot sub/x.wav name the same file\n"},
    {"a FIFO by two names", "mkfifo p", "--wav p --screenshot 1:./p", TO_FILE,
     "error: --wav p and --screenshot ./p name the same file\n"},
    {"standard output, a file", "", "--wav /dev/stdout --record /dev/fd/1", TO_FILE,
     "error: --wav /dev/stdout and --record /dev/fd/1 name the same file\n"},
    {"standard output, a pipe", "", "--wav /dev/stdout --screenshot 1:/dev/stdout", TO_PIPE,
     "error: --wav /dev/stdout and --screenshot /dev/stdout name the same file\n"},
    {"screenshots share a file", "", "--screenshot 0:s.png --screenshot 1:s.png --wav a.wav", TO_FILE,
     nullptr},
    {"each its own file", "mkdir sub && ln -s sub ls",
     "--wav a.wav --screenshot 1:ls/a.wav --dump-misses sub/m.txt", TO_FILE, nullptr},
};

TEST(OutputPaths, TwoOutputsOnOneFileAreRefusedBeforeAnythingIsWritten)
{
    TempDir set("kestrum-paths");
    ASSERT_EQ(std::system((std::string(MKFIXTURE_BIN) + " '" + set.path + "'").c_str()), 0);
    for (const path_case &c : k_cases) {
        SCOPED_TRACE(c.name);
        TempDir out("kestrum-paths-out");
        ASSERT_EQ(std::system(("cd '" + out.path + "' && true " + (*c.setup ? "&& " : "") +
                               c.setup).c_str()), 0);
        const auto before = folder_state(out.path);
        TempDir side("kestrum-paths-side");
        std::string run = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL 60 " +
                          std::string(KESTRUM_BIN) + " --rom-path '" + set.path +
                          "' --headless --frames 2 --interp " + c.args;
        std::string cmd = "cd '" + out.path + "' && ";
        if (c.out == TO_FILE)
            cmd += run + " >'" + side / "stdout" + "'";
        else
            cmd += "{ " + run + "; echo $? >'" + side / "status" + "'; } | cat >'" + side / "stdout" + "'";
        // In a subshell, whose standard output the helper's own redirection
        // leaves alone.
        CommandRun r = run_captured("(" + cmd + ")", side / "stderr");
        int status = c.out == TO_FILE ? r.status : std::atoi(slurp(side / "status").c_str());
        if (c.refusal) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(r.err, c.refusal);
            EXPECT_EQ(folder_state(out.path), before);
            EXPECT_EQ(slurp(side / "stdout"), "");
        } else {
            EXPECT_EQ(status, 0) << r.err;
            EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
        }
    }
}

// An output with an empty name would be found out only after the run (the
// list, a screenshot) or by the encoder: the run is refused before the
// scripted input or any ROM is read. Neither is there here, so a later check
// would give their error instead.
TEST(OutputPaths, AnEmptyNameIsRefusedBeforeAnythingIsRead)
{
    struct empty_case {
        const char *args;
        const char *refusal;
    };
    const empty_case cases[] = {
        {"--record ''", "error: an empty file name for --record\n"},
        {"--dump-misses ''", "error: an empty file name for --dump-misses\n"},
        {"--screenshot 2:shot.png --screenshot 5:", "error: an empty file name for --screenshot 5:\n"},
    };
    // Without a script the ROM set is the first thing read.
    const char *const inputs[] = {"", "--input none.txt "};
    for (const empty_case &c : cases) {
        for (const char *input : inputs) {
            SCOPED_TRACE(std::string(input) + c.args);
            TempDir out("kestrum-empty-out");
            TempDir side("kestrum-empty-side");
            std::string cmd = "cd '" + out.path + "' && SDL_VIDEODRIVER=dummy " +
                              "SDL_AUDIODRIVER=dummy timeout -s KILL 60 " + KESTRUM_BIN +
                              " --rom-path nowhere " + input + "--headless --frames 2 " + c.args +
                              " >'" + side / "stdout" + "'";
            CommandRun r = run_captured(cmd, side / "stderr");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.refusal);
            EXPECT_EQ(folder_names(out.path), std::vector<std::string>{});
            EXPECT_EQ(slurp(side / "stdout"), "");
        }
    }
}

// The check on a parsed command line: the first empty name is the one
// named, a screenshot by the frame it asked for; an empty --wav name is
// left to fail where its file is opened.
TEST(OutputPaths, EmptyNamesOfACommandLine)
{
    struct line_case {
        std::vector<std::string> args;
        const char *refusal;   // the whole standard error; null: passed
    };
    const line_case cases[] = {
        {{"--record", "", "--dump-misses", ""}, "error: an empty file name for --record\n"},
        {{"--wav", "", "--dump-misses", ""}, "error: an empty file name for --dump-misses\n"},
        {{"--screenshot", "007:"}, "error: an empty file name for --screenshot 7:\n"},
        {{"--screenshot", "1:a.png", "--screenshot", "-3:"},
         "error: an empty file name for --screenshot -3:\n"},
        {{"--wav", ""}, nullptr},
        {{"--record", "r.mp4", "--dump-misses", "m.txt", "--screenshot", "4:s.png"}, nullptr},
    };
    // Run from an empty folder, which must stay empty.
    TempDir dir("kestrum-empty-line");
    char *was = getcwd(nullptr, 0);
    ASSERT_NE(was, nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (const line_case &c : cases) {
        std::vector<std::string> words = {"kestrum"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        pv_options o;
        ASSERT_EQ(pv_parse_options((int)argv.size(), argv.data(), &o), -1);
        testing::internal::CaptureStderr();
        int got = output_paths_check_options(o);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.refusal ? -1 : 0) << err;
        EXPECT_EQ(err, c.refusal ? c.refusal : "");
    }
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{});
    EXPECT_EQ(chdir(was), 0);
    free(was);
}

// The null device keeps nothing: any outputs may go there. One pipe named
// twice would mix two streams.
TEST(OutputPaths, TheNullDeviceMayTakeSeveralOutputsAPipeOne)
{
    const pv_output to_null[] = {{"--wav", "/dev/null"}, {"--record", "/dev/null"}};
    EXPECT_EQ(output_paths_check(to_null, 2), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string a = "/dev/fd/" + std::to_string(fds[1]);
    std::string b = "/proc/self/fd/" + std::to_string(fds[1]);
    const pv_output to_pipe[] = {{"--wav", a.c_str()}, {"--screenshot", b.c_str()}};
    EXPECT_EQ(output_paths_check(to_pipe, 2), -1);
    const pv_output empty[] = {{"--wav", ""}, {"--record", ""}};
    EXPECT_EQ(output_paths_check(empty, 2), 0);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
