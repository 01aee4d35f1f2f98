// How a run ends: stop signals against encoders that still work, that are
// stuck or that leave children behind, the signal state the encoder starts
// with, the caller's ignored signals and SIGCHLD, an encoder that writes
// nothing, and the files a second signal removes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/files.h"
#include "host/stop_signals.h"
#include "host_test_util.h"

namespace {

const int k_stop[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const size_t k_frame = 286720;

int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Stop : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir("host_stop");
        std::string roms = dir_ + "/roms";
        mkdir(roms.c_str(), 0755);
        ASSERT_EQ(std::system((std::string(MKFIXTURE_BIN) + " " + roms + " >/dev/null").c_str()), 0);
        mkdir((dir_ + "/bin").c_str(), 0755);
        path_ = dir_ + "/bin:" + (getenv("PATH") ? getenv("PATH") : "");
    }
    void TearDown() override { remove_tree(dir_); }

    // Starts the program in the fixture folder, standard error into "err",
    // the stand-in encoder (if any) first on PATH. The stop signals and
    // SIGCHLD start at their default, bar those in `ignored`, whatever
    // this test was started with; no signal is blocked.
    pid_t start(const std::vector<std::string> &args, const std::vector<int> &ignored = {})
    {
        std::vector<std::string> words = {KESTRUM_BIN};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv = child_argv(words);
        std::string env_path = "PATH=" + path_;
        std::vector<char *> envp;
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "PATH=", 5) != 0)
                envp.push_back(*e);
        envp.push_back(env_path.data());
        envp.push_back(nullptr);
        std::string err = dir_ + "/err";
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0 || chdir(dir_.c_str()) != 0)
                _exit(127);
            for (int sig : k_stop)
                signal(sig, SIG_DFL);
            signal(SIGCHLD, SIG_DFL);
            for (int sig : ignored)
                signal(sig, SIG_IGN);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0);
        return pid;
    }
    int finish_within(pid_t pid, int seconds) { return finish_child_within(pid, seconds); }
    // Waits until the file has grown past min bytes, or the run has ended.
    bool grows_past(pid_t pid, const std::string &path, off_t min)
    {
        for (int i = 0; i < 3000; i++) {
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && st.st_size > min)
                return true;
            if (waitpid(pid, nullptr, WNOHANG) != 0)
                return false;
            usleep(10000);
        }
        return false;
    }
    // A stand-in encoder: a shell script, or with `interpreter` a script of
    // that program.
    void encoder(const std::string &body, const char *interpreter = "/bin/sh")
    {
        std::string p = dir_ + "/bin/ffmpeg";
        ASSERT_TRUE(write_text_file(p, std::string("#!") + interpreter + "\n" + body + "\n"));
        chmod(p.c_str(), 0755);
    }
    void write_text(const std::string &name, const char *text)
    {
        ASSERT_TRUE(write_text_file(dir_ + "/" + name, text));
    }
    std::string text_of(const std::string &name) { return slurp(dir_ + "/" + name); }
    std::string err() { return slurp(dir_ + "/err"); }
    // What a run may have left: everything but the ROM set, the encoder and
    // standard error.
    std::vector<std::string> left_behind() { return folder_names(dir_, {"roms", "bin", "err"}); }
    std::string dir_, path_;
};

// The stand-ins' first line: the last argument without its "file:" is the
// file to write.
const std::string k_out = "for a; do last=$a; done; out=\"${last#file:}\"\n";

// An encoder that goes on working for about six seconds after its input
// ends, busy on the processor or writing its file bit by bit, is waited for
// after a stop signal: the recording is kept.
TEST_F(Stop, EncoderAtWorkAfterAStopKeepsItsRecording)
{
    struct work_case {
        const char *name;
        const char *work;
    } cases[] = {
        {"busy", "end=$(($(date +%s) + 6)); while [ $(date +%s) -lt $end ]; do :; done"},
        {"writing", "i=0; while [ $i -lt 12 ]; do sleep 0.5; echo . >> \"$out\"; i=$((i+1)); done"},
    };
    for (const work_case &c : cases) {
        write_text("keep.mp4", "an earlier recording");
        unlink((dir_ + "/worked").c_str());
        encoder(k_out + "{ head -c " + std::to_string(k_frame) + "; kill -INT $PPID; cat; } > \"$out\"\n" +
                c.work + "\necho > worked");
        pid_t pid = start({"--headless", "--frames", "-1", "--record", "keep.mp4"});
        EXPECT_EQ(finish_within(pid, 120), 0) << c.name << ": " << err();
        EXPECT_EQ(err().find("error:"), std::string::npos) << c.name << ": " << err();
        EXPECT_GE(text_of("keep.mp4").size(), k_frame) << c.name;
        EXPECT_EQ(left_behind(), (std::vector<std::string>{"keep.mp4", "worked"})) << c.name;
    }
}

// While a working encoder is waited for after a stop, a second signal
// still ends everything at once: the program, the encoder and its
// unfinished file.
TEST_F(Stop, SecondSignalEndsTheWaitForAWorkingEncoder)
{
    write_text("keep.mp4", "an earlier recording");
    encoder(k_out + "echo $$ > enc.pid\n{ head -c " + std::to_string(k_frame) +
            "; kill -INT $PPID; cat; } > \"$out\"\necho > working\nwhile :; do :; done");
    pid_t pid = start({"--headless", "--frames", "-1", "--record", "keep.mp4"});
    struct stat st;
    for (int i = 0; i < 6000 && stat((dir_ + "/working").c_str(), &st) != 0; i++)
        usleep(10000);
    kill(pid, SIGTERM);
    EXPECT_EQ(finish_within(pid, 30), 128 + SIGTERM);
    pid_t enc = pid_in(dir_ + "/enc.pid");
    ASSERT_GT(enc, 0);
    EXPECT_TRUE(process_ended(enc));
    EXPECT_EQ(text_of("keep.mp4"), "an earlier recording");
    EXPECT_EQ(left_behind(), (std::vector<std::string>{"enc.pid", "keep.mp4", "working"}));
}

// A stuck encoder is ended after a stop signal, its whole process group
// with it, and the recording fails with the earlier file kept: one that
// stalls after a few frames (the stop signals must be let through again
// after each frame), and ones whose child would outlive it.
TEST_F(Stop, StuckEncoderIsEndedWithItsWholeGroup)
{
    struct stuck_case {
        const char *name;
        std::string body;
        const char *pid_file;   // the process that must be gone
    } cases[] = {
        {"stalls after three frames",
         "head -c " + std::to_string(3 * k_frame) +
             " > /dev/null; echo $$ > enc.pid; kill -INT $PPID; exec sleep 100",
         "enc.pid"},
        {"child outlives it",
         "head -c 1 > /dev/null; sleep 100 & echo $! > child.pid; kill -INT $PPID; wait",
         "child.pid"},
        // The leader goes on SIGTERM; the child, which ignores it (and
        // holds the program's standard error), goes with it.
        {"child ignores SIGTERM",
         "head -c 1 > /dev/null; (trap '' TERM; exec sleep 100) & echo $! > child.pid; "
         "kill -INT $PPID; wait",
         "child.pid"},
    };
    for (const stuck_case &c : cases) {
        write_text("keep.mp4", "an earlier recording");
        encoder(c.body);
        pid_t pid = start({"--headless", "--frames", "-1", "--record", "keep.mp4"});
        EXPECT_EQ(finish_within(pid, 60), 1) << c.name;
        EXPECT_NE(err().find("error: ffmpeg failed to record keep.mp4\n"), std::string::npos)
            << c.name << ": " << err();
        pid_t left = pid_in(dir_ + "/" + c.pid_file);
        ASSERT_GT(left, 0) << c.name;
        EXPECT_TRUE(process_ended(left)) << c.name;
        EXPECT_EQ(text_of("keep.mp4"), "an earlier recording") << c.name;
        EXPECT_EQ(left_behind(), (std::vector<std::string>{c.pid_file, "keep.mp4"})) << c.name;
        unlink((dir_ + "/" + c.pid_file).c_str());
    }
}

// The encoder starts with no signal blocked, whatever the program blocks
// around starting it. The stand-in is no shell (a shell clears its mask).
TEST_F(Stop, EncoderStartsWithNoSignalBlocked)
{
    encoder("import sys\n"
            "for line in open('/proc/self/status'):\n"
            "    if line.startswith('SigBlk:'):\n"
            "        open('sigblk', 'w').write(line.split()[1])\n"
            "data = sys.stdin.buffer.read()\n"
            "open(sys.argv[-1][len('file:'):], 'wb').write(data)\n",
            PYTHON3_BIN);
    pid_t pid = start({"--headless", "--frames", "2", "--record", "v.mp4"});
    EXPECT_EQ(finish_within(pid, 60), 0) << err();
    EXPECT_EQ(text_of("sigblk"), "0000000000000000");
    EXPECT_EQ(text_of("v.mp4").size(), 2 * k_frame);
}

// A caller that ignores SIGCHLD: the encoder can still be waited for, and
// the recording is made.
TEST_F(Stop, CallerIgnoringSigchldStillRecords)
{
    encoder(k_out + "cat > \"$out\"");
    pid_t pid = start({"--headless", "--frames", "3", "--record", "v.mp4"}, {SIGCHLD});
    EXPECT_EQ(finish_within(pid, 60), 0) << err();
    EXPECT_EQ(err().find("error:"), std::string::npos) << err();
    EXPECT_EQ(text_of("v.mp4").size(), 3 * k_frame);
}

// A stop signal the caller left ignored (nohup's SIGHUP, a background job's
// SIGINT and SIGQUIT) stays ignored, with a window too; another one still
// ends the run normally.
TEST_F(Stop, IgnoredStopSignalStaysIgnored)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct ignored_case {
        int sig;
        bool headless;
    } cases[] = {{SIGHUP, true}, {SIGINT, true}, {SIGQUIT, true}, {SIGTERM, true}, {SIGINT, false}};
    for (const ignored_case &c : cases) {
        std::string wav = dir_ + "/run.wav";
        unlink(wav.c_str());
        std::vector<std::string> args = {"--frames", "-1", "--wav", "run.wav"};
        if (c.headless)
            args.push_back("--headless");
        pid_t pid = start(args, {c.sig});
        ASSERT_TRUE(grows_past(pid, wav, 44 + 4 * 4000)) << c.sig;
        kill(pid, c.sig);
        struct stat st;
        ASSERT_EQ(stat(wav.c_str(), &st), 0);
        // A signal that is caught ends the run within a frame; this one
        // is still going a second of audio later.
        EXPECT_TRUE(grows_past(pid, wav, st.st_size + 222220)) << c.sig;
        kill(pid, c.sig == SIGTERM ? SIGINT : SIGTERM);
        EXPECT_EQ(finish_within(pid, 60), 0) << c.sig << ": " << err();
        std::vector<uint8_t> f = read_bytes(wav);
        ASSERT_GT(f.size(), 44u);
        EXPECT_EQ(le32_at(f, 40), f.size() - 44) << c.sig;
    }
}

// An encoder that ends with status 0 but leaves its file empty made no
// recording: the run fails and an earlier file is kept.
TEST_F(Stop, EmptyRecordingFails)
{
    encoder("cat > /dev/null; exit 0");
    for (bool earlier : {true, false}) {
        if (earlier)
            write_text("v.mp4", "an earlier recording");
        pid_t pid = start({"--headless", "--frames", "3", "--record", "v.mp4"});
        EXPECT_EQ(finish_within(pid, 60), 1) << earlier;
        EXPECT_NE(err().find("error: ffmpeg failed to record v.mp4\n"), std::string::npos) << err();
        EXPECT_EQ(left_behind(), earlier ? std::vector<std::string>{"v.mp4"} : std::vector<std::string>{});
        if (earlier) {
            EXPECT_EQ(text_of("v.mp4"), "an earlier recording");
        }
        unlink((dir_ + "/v.mp4").c_str());
    }
}

// The processes a pid has started (its main thread's children).
std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> kids;
    std::string s = slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(' ', at);
        if (end == std::string::npos)
            end = s.size();
        if (end > at)
            kids.push_back((pid_t)std::stol(s.substr(at, end - at)));
        at = end + 1;
    }
    return kids;
}

const char *k_kept_too =
    "warning: ffmpeg was stopped by the signal too; v.mkv is kept, but its last moments may be "
    "missing\n";

// A service manager stops a service by sending SIGTERM to each of its
// processes: the real encoder then finishes its file and ends with status
// 255. The recording is kept, the run says that it may lack its last
// moments, and the status is a stopped run's.
TEST_F(Stop, RecordingTheRealEncoderFinishedWhenStoppedWithTheRunIsKept)
{
    if (!command_on_path("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed (scripts/deps.sh installs it)";
    write_text("v.mkv", "an earlier recording");
    pid_t pid = start({"--headless", "--frames", "-1", "--record", "v.mkv", "--wav", "a.wav"});
    // A second of audio: the encoder has had its frames for a while.
    ASSERT_TRUE(grows_past(pid, dir_ + "/a.wav", 44 + 222220)) << err();
    std::vector<pid_t> kids = children_of(pid);
    ASSERT_EQ(kids.size(), 1u);
    kill(pid, SIGTERM);
    kill(kids[0], SIGTERM);
    EXPECT_EQ(finish_within(pid, 60), 0) << err();
    EXPECT_NE(err().find(k_kept_too), std::string::npos) << err();
    EXPECT_EQ(err().find("error:"), std::string::npos) << err();
    EXPECT_EQ(left_behind(), (std::vector<std::string>{"a.wav", "v.mkv"}));
    std::string v = text_of("v.mkv");
    ASSERT_GT(v.size(), 4u);
    EXPECT_EQ(v.substr(0, 4), "\x1A\x45\xDF\xA3");
    if (command_on_path("ffprobe")) {
        std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames -of csv=p=0 '" + dir_ + "/v.mkv' >'" + dir_ +
                            "/probe' 2>&1";
        ASSERT_EQ(std::system(probe.c_str()), 0) << text_of("probe");
        EXPECT_GT(std::atoi(text_of("probe").c_str()), 10) << text_of("probe");
        unlink((dir_ + "/probe").c_str());
    }
}

// Only an encoder that ended with status 255 when the run was stopped too,
// leaving a file that is not empty, has its recording kept that way: one
// ended by the signal itself, one with another status, one that left its
// file empty, and one that ended with 255 when the run was not stopped all
// fail the recording, the earlier file kept.
TEST_F(Stop, OnlyAFinishedRecordingOfAnEncoderStoppedWithTheRunIsKept)
{
    // Takes frames into its file until its input ends or SIGTERM comes,
    // then ends as `on_term` says.
    auto stand_in = [](const std::string &on_term, const std::string &into) {
        return k_out + "echo $$ > enc.pid\n" + on_term + "\nwhile :; do got=$(head -c " +
               std::to_string(k_frame) + " | tee -a \"" + into + "\" | wc -c); [ $got -gt 0 ] || break; done";
    };
    struct end_case {
        const char *name;
        std::string body;
        bool stop_both;   // SIGTERM to the program and the encoder alike
        int status;
    } cases[] = {
        {"status 255, stopped with the run", stand_in("trap 'exit 255' TERM", "$out"), true, 0},
        {"ended by the signal", stand_in("", "$out"), true, 1},
        {"status 1, stopped with the run", stand_in("trap 'exit 1' TERM", "$out"), true, 1},
        {"status 255, its file empty", stand_in("trap 'exit 255' TERM", "/dev/null"), true, 1},
        {"status 255 of its own", k_out + "head -c " + std::to_string(3 * k_frame) +
                                      " > \"$out\"; echo $$ > enc.pid; exit 255",
         false, 1},
    };
    for (const end_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_text("v.mkv", "an earlier recording");
        unlink((dir_ + "/enc.pid").c_str());
        encoder(c.body);
        pid_t pid = start({"--headless", "--frames", "-1", "--record", "v.mkv"});
        if (c.stop_both) {
            for (int i = 0; i < 3000 && pid_in(dir_ + "/enc.pid") <= 0; i++)
                usleep(10000);
            usleep(300000);
            kill(pid, SIGTERM);
            kill(pid_in(dir_ + "/enc.pid"), SIGTERM);
        }
        EXPECT_EQ(finish_within(pid, 60), c.status) << err();
        if (c.status == 0) {
            EXPECT_NE(err().find(k_kept_too), std::string::npos) << err();
            EXPECT_GE(text_of("v.mkv").size(), k_frame);
            EXPECT_EQ(text_of("v.mkv").size() % k_frame, 0u);
        } else {
            EXPECT_NE(err().find("error: ffmpeg failed to record v.mkv\n"), std::string::npos) << err();
            EXPECT_EQ(err().find("warning: ffmpeg was stopped"), std::string::npos) << err();
            EXPECT_EQ(text_of("v.mkv"), "an earlier recording");
        }
        EXPECT_EQ(left_behind(), (std::vector<std::string>{"enc.pid", "v.mkv"}));
    }
}

// However many stop signals come, the WAV file's header counts every byte
// the file holds: a second signal while the encoder is waited for at the
// end (it works on after its input ends), and one while a frame waits for
// an encoder that has stopped reading but still works, ending the run
// before its first signal was seen.
TEST_F(Stop, TwoSignalsLeaveAWavHeaderThatCountsEveryByte)
{
    const std::string busy = "end=$(($(date +%s) + 20)); while [ $(date +%s) -lt $end ]; do :; done";
    struct wait_case {
        const char *name;
        std::string body;
    } cases[] = {
        {"waited for at the end", k_out + "cat > \"$out\"; echo > working\n" + busy},
        {"waited for with a frame",
         k_out + "head -c " + std::to_string(100 * k_frame) + " > \"$out\"; echo > working\n" + busy},
    };
    for (const wait_case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink((dir_ + "/working").c_str());
        unlink((dir_ + "/a.wav").c_str());
        encoder(c.body);
        pid_t pid = start({"--headless", "--frames", "-1", "--record", "v.mp4", "--wav", "a.wav"});
        bool at_end = c.body.find("cat >") != std::string::npos;
        if (at_end) {
            // Over a second of audio (one rewrite of the header's sizes)
            // and then some, then the first signal.
            ASSERT_TRUE(grows_past(pid, dir_ + "/a.wav", 44 + 222220 + 100000)) << err();
            kill(pid, SIGTERM);
        }
        struct stat st;
        for (int i = 0; i < 3000 && stat((dir_ + "/working").c_str(), &st) != 0; i++)
            usleep(10000);
        usleep(200000);
        kill(pid, SIGTERM);
        if (!at_end) {
            usleep(50000);
            kill(pid, SIGTERM);
        }
        EXPECT_EQ(finish_within(pid, 30), 128 + SIGTERM) << err();
        std::vector<uint8_t> f = read_bytes(dir_ + "/a.wav");
        ASSERT_GT(f.size(), 44u + 222220u);
        EXPECT_EQ(le32_at(f, 40), f.size() - 44);
        EXPECT_EQ(le32_at(f, 4), f.size() - 8);
        EXPECT_EQ(left_behind(), (std::vector<std::string>{"a.wav", "working"}));
    }
}

// A wait for an encoder that makes no progress, because its output is a
// FIFO that nothing reads, is announced once after about 3 s, while a frame
// is handed over and at the end of the run; the wait goes on until a stop
// signal gives the recording up.
TEST_F(Stop, WaitForAnEncoderThatDoesNotMoveIsAnnounced)
{
    const char *told = "warning: ffmpeg has made no progress with f.mkv for 3 s; still waiting for "
                       "it (a stop signal, Ctrl-C, gives up the recording)\n";
    struct fifo_case {
        const char *name;
        std::string body;   // empty: the real encoder
        const char *frames;
    } cases[] = {
        {"opens its output first, while a frame is handed over", k_out + "exec > \"$out\"; cat", "60"},
        {"opens its output after its input ends, at the end of the run",
         k_out + "cat > /dev/null; exec > \"$out\"", "3"},
        {"the real encoder, while a frame is handed over", "", "60"},
    };
    for (const fifo_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.body.empty() && !command_on_path("ffmpeg")) {
            std::printf("[  SKIPPED ] the real encoder's case: ffmpeg is not installed\n");
            continue;
        }
        unlink((dir_ + "/bin/ffmpeg").c_str());
        if (!c.body.empty())
            encoder(c.body);
        unlink((dir_ + "/f.mkv").c_str());
        ASSERT_EQ(mkfifo((dir_ + "/f.mkv").c_str(), 0644), 0);
        pid_t pid = start({"--headless", "--frames", c.frames, "--record", "f.mkv"});
        bool said = false;
        for (int i = 0; i < 1500 && !said; i++) {
            said = err().find(told) != std::string::npos;
            if (!said)
                usleep(10000);
        }
        EXPECT_TRUE(said) << err();
        // Still waiting, and saying it once.
        usleep(500000);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
        kill(pid, SIGTERM);
        EXPECT_EQ(finish_within(pid, 30), 1) << err();
        std::string e = err();
        EXPECT_EQ(e.find(told), e.rfind(told)) << e;
        EXPECT_NE(e.find("error: ffmpeg failed to record f.mkv\n"), std::string::npos) << e;
    }
}

// A second stop signal removes every unfinished file of the process: the
// temporary files of a list, a WAV file, a screenshot and a recording, and
// a recording made straight at its path; a file already put in place stays.
TEST(SecondStop, RemovesEveryUnfinishedFile)
{
    TempDir d("host_second_stop");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        for (int sig : k_stop)
            signal(sig, SIG_DFL);
        alarm(20);
        stop_signals_init();
        std::string tmp;
        for (const char *name : {"m.txt", "a.wav", "s.png", "v.mp4", "done.txt"}) {
            int fd = pv_file_temp_beside(d / name, 0644, &tmp);
            if (fd < 0)
                _exit(10);
            close(fd);
        }
        if (pv_file_temp_commit(tmp, d / "done.txt") != 0 || !write_text_file(d / "new.mp4", "x"))
            _exit(11);
        pv_file_unfinished_add((d / "new.mp4").c_str());
        raise(SIGINT);
        if (!stop_requested())
            _exit(12);
        raise(SIGTERM);
        _exit(13);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(exit_code(st), 128 + SIGTERM);
    EXPECT_EQ(folder_names(d.path), std::vector<std::string>{"done.txt"});
}

}  // namespace
