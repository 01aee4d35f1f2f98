// Platform layer: the WAV file (header bytes, sample order, size fields,
// failed writes), the stop signals of headless runs, and the recording pipe
// against a stub encoder and the real ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/platform.h"
#include "host_test_util.h"

namespace {

class Wav : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir("host_wav");
        path_ = dir_ + "/out.wav";
        ASSERT_EQ(platform_init("t", 1, 1, nullptr), 0);
    }
    void TearDown() override { remove_tree(dir_); }
    std::string dir_, path_;
};

TEST_F(Wav, HeaderSamplesAndSizes)
{
    ASSERT_EQ(platform_wav(path_.c_str()), 0);
    const uint8_t header[44] = {
        'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        16, 0, 0, 0, 1, 0, 2, 0, 0x03, 0xD9, 0, 0, 0x0C, 0x64, 0x03, 0,
        4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0,
    };
    EXPECT_EQ(read_bytes(path_), std::vector<uint8_t>(header, header + 44));

    const stereo_sample s[2] = {{0x1234, -2}, {-32768, 32767}};
    platform_audio(s, 2);
    platform_audio(s, 0);   // an empty batch writes nothing
    std::vector<uint8_t> f = read_bytes(path_);
    ASSERT_EQ(f.size(), 52u);
    const uint8_t samples[8] = {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80, 0xFF, 0x7F};
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 44, f.end()),
              std::vector<uint8_t>(samples, samples + 8));
    EXPECT_EQ(le32_at(f, 4), 36u);   // sizes are kept until a second of audio
    EXPECT_EQ(le32_at(f, 40), 0u);

    EXPECT_EQ(platform_shutdown(), 0);
    f = read_bytes(path_);
    EXPECT_EQ(le32_at(f, 4), 44u);
    EXPECT_EQ(le32_at(f, 40), 8u);
    EXPECT_EQ(f.size(), 52u);
}

TEST_F(Wav, SizeFieldsFollowAboutOnceASecond)
{
    ASSERT_EQ(platform_wav(path_.c_str()), 0);
    std::vector<stereo_sample> batch(939, stereo_sample{1, -1});
    uint64_t frames = 0;
    // 59 batches stay below one second of audio (222220 bytes); the 60th
    // crosses it and the header follows.
    for (int i = 0; i < 59; i++) {
        platform_audio(batch.data(), batch.size());
        frames += batch.size();
    }
    EXPECT_EQ(le32_at(read_bytes(path_), 40), 0u);
    platform_audio(batch.data(), batch.size());
    frames += batch.size();
    std::vector<uint8_t> f = read_bytes(path_);
    EXPECT_EQ(le32_at(f, 40), frames * 4);
    EXPECT_EQ(le32_at(f, 4), frames * 4 + 36);
    EXPECT_EQ(f.size(), 44 + frames * 4);
    platform_shutdown();
}

TEST_F(Wav, FailedWritesStopTheFileWithOneWarning)
{
    ASSERT_EQ(platform_wav(path_.c_str()), 0);
    std::vector<stereo_sample> batch(100, stereo_sample{7, 7});
    std::string err;
    {
        // The file may not grow past 146 bytes: 102 bytes of samples fit.
        file_size_limit full(146);
        ::testing::internal::CaptureStderr();
        platform_audio(batch.data(), batch.size());
        platform_audio(batch.data(), batch.size());
        err = ::testing::internal::GetCapturedStderr();
    }

    EXPECT_EQ(err, "warning: cannot write " + path_ + "; no more audio is written to it\n");
    platform_audio(batch.data(), batch.size());   // no longer appended
    EXPECT_EQ(platform_shutdown(), -1);   // the run fails
    std::vector<uint8_t> f = read_bytes(path_);
    EXPECT_EQ(f.size(), 146u);
    EXPECT_EQ(le32_at(f, 40), 100u);   // whole stereo frames only
    EXPECT_EQ(le32_at(f, 4), 136u);
}

TEST_F(Wav, UnwritableFileIsAnError)
{
    // A file that cannot be created, and one on a full disk (a size limit
    // stands in for it) where even the header does not fit, new or
    // replacing an earlier file: the earlier file stays whole, and no file
    // is left behind.
    // Standard error goes through a pipe, which the limit does not touch.
    struct wav_case {
        std::string path;
        const char *old;   // the file's contents before, or null
    } cases[] = {{"/nonexistent/dir/out.wav", nullptr}, {path_, nullptr},
                 {path_, "an earlier recording that must stay"}};
    for (const wav_case &c : cases) {
        if (c.old) {
            FILE *f = fopen(c.path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(c.old, f);
            fclose(f);
        }
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fflush(stderr);
        int saved = dup(2);
        dup2(fds[1], 2);
        close(fds[1]);
        int rc;
        {
            file_size_limit full(10);
            rc = platform_wav(c.path.c_str());
        }
        dup2(saved, 2);
        close(saved);
        char buf[512];
        ssize_t n = read(fds[0], buf, sizeof buf);
        close(fds[0]);
        std::string err(buf, n > 0 ? (size_t)n : 0);
        EXPECT_EQ(rc, -1) << c.path;
        EXPECT_EQ(err, "error: cannot write " + c.path + "\n");
        std::vector<uint8_t> now = read_bytes(c.path);
        EXPECT_EQ(std::string(now.begin(), now.end()), c.old ? c.old : "") << c.path;
        struct stat st;
        EXPECT_EQ(stat(c.path.c_str(), &st) == 0, c.old != nullptr) << c.path;
        std::string cmd = "test $(ls -A '" + dir_ + "' | wc -l) -eq " + (c.old ? "1" : "0");
        EXPECT_EQ(std::system(cmd.c_str()), 0) << c.path;
    }
    platform_shutdown();
}

// Through a symbolic link the link stays and its target becomes the WAV
// file, with the target's permissions.
TEST_F(Wav, LinkIsFollowed)
{
    std::string real = dir_ + "/real.wav";
    FILE *f = fopen(real.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("old", f);
    fclose(f);
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink("real.wav", path_.c_str()), 0);
    ASSERT_EQ(platform_wav(path_.c_str()), 0);
    const stereo_sample s[1] = {{1, 2}};
    platform_audio(s, 1);
    EXPECT_EQ(platform_shutdown(), 0);
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::vector<uint8_t> b = read_bytes(real);
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(le32_at(b, 40), 4u);
}

// A pipe or FIFO cannot have its header rewritten: it gets one streaming
// header, with sizes that say "unknown", and then every sample.
TEST(WavStream, NonSeekableOutputGetsEveryFrameOfAudio)
{
    std::string dir = make_temp_dir("host_wav_fifo");
    fifo_reader reader(dir + "/w.fifo");
    ASSERT_TRUE(reader.made);
    ASSERT_EQ(platform_init("t", 1, 1, nullptr), 0);
    ::testing::internal::CaptureStderr();
    int rc = platform_wav(reader.path.c_str());
    std::vector<stereo_sample> batch(939, stereo_sample{5, -5});
    for (int i = 0; i < 120; i++)   // about two seconds
        platform_audio(batch.data(), batch.size());
    platform_shutdown();
    std::string err = ::testing::internal::GetCapturedStderr();
    std::vector<uint8_t> got = reader.done();
    remove_tree(dir);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "");
    ASSERT_EQ(got.size(), 44u + 120 * 939 * 4);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "RIFF");
    EXPECT_EQ(le32_at(got, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(got.begin() + 36, got.begin() + 40), "data");
    EXPECT_EQ(le32_at(got, 40), 0xFFFFFFFFu);
    EXPECT_EQ(le32_at(got, 24), 55555u);
    const uint8_t last[4] = {0x05, 0x00, 0xFB, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(got.end() - 4, got.end()), std::vector<uint8_t>(last, last + 4));
}

TEST(Headless, StopSignalsEndTheRunNormally)
{
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    // At their default whatever this test was started with: an ignored one
    // would stay ignored.
    for (int sig : sigs)
        signal(sig, SIG_DFL);
    for (int sig : sigs) {
        platform_early_init();
        ASSERT_EQ(platform_init("t", 1, 1, nullptr), 0);
        pv_inputs in = inputs_none();
        EXPECT_EQ(platform_frame(nullptr, &in), 1);
        EXPECT_EQ(inputs_text(in), inputs_text(inputs_none()));
        raise(sig);
        EXPECT_EQ(platform_frame(nullptr, &in), 0) << sig;
        EXPECT_EQ(platform_frame(nullptr, &in), 0) << sig;
        platform_shutdown();
    }
    // Every run starts afresh.
    platform_early_init();
    ASSERT_EQ(platform_init("t", 1, 1, nullptr), 0);
    pv_inputs in = inputs_none();
    EXPECT_EQ(platform_frame(nullptr, &in), 1);
    platform_shutdown();
    for (int sig : sigs)
        signal(sig, SIG_DFL);
}

// After the first stop signal, a second one of any kind ends the process.
TEST(Headless, SecondStopSignalEndsTheProcess)
{
    const int pairs[][2] = {{SIGINT, SIGINT}, {SIGHUP, SIGTERM}, {SIGTERM, SIGQUIT}};
    for (const auto &p : pairs) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                signal(sig, SIG_DFL);
            alarm(10);
            if (platform_init("t", 1, 1, nullptr) != 0)
                _exit(10);
            pv_inputs in = inputs_none();
            raise(p[0]);
            if (platform_frame(nullptr, &in) != 0)
                _exit(11);
            raise(p[1]);
            _exit(12);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == p[1])
            << p[0] << " then " << p[1] << ": status " << st;
    }
}

TEST(Window, MutedRunStillWritesTheWav)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string dir = make_temp_dir("host_mute");
    std::string path = dir + "/m.wav";
    ASSERT_EQ(platform_init("t", 1, 0, nullptr), 0);
    platform_mute();
    ASSERT_EQ(platform_wav(path.c_str()), 0);
    std::vector<stereo_sample> batch(938, stereo_sample{3, 4});
    pv_inputs in = inputs_none();
    EXPECT_EQ(platform_frame(nullptr, &in), 1);
    platform_audio(batch.data(), batch.size());
    platform_shutdown();
    std::vector<uint8_t> f = read_bytes(path);
    EXPECT_EQ(f.size(), 44u + 938 * 4);
    EXPECT_EQ(le32_at(f, 40), 938u * 4);
    remove_tree(dir);
}

// ---------------------------------------------------------------- recording

// A stub ffmpeg first on PATH: it stores its arguments (NUL-separated) and
// everything it reads from its standard input.
class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_temp_dir("host_rec");
        bin_ = dir_ + "/bin";
        mkdir(bin_.c_str(), 0755);
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        setenv("STUB_OUT", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", old_path_.c_str(), 1);
        EXPECT_EQ(chdir(old_cwd_), 0);
        remove_tree(dir_);
    }
    void stub(const char *body)
    {
        std::string p = bin_ + "/ffmpeg";
        FILE *f = fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "#!/bin/sh\n%s\n", body);
        fclose(f);
        chmod(p.c_str(), 0755);
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
    }
    std::vector<std::string> stub_args()
    {
        std::vector<uint8_t> raw = read_bytes(dir_ + "/args");
        std::vector<std::string> out;
        std::string cur;
        for (uint8_t c : raw) {
            if (c == 0) {
                out.push_back(cur);
                cur.clear();
            } else {
                cur.push_back((char)c);
            }
        }
        return out;
    }
    std::string dir_, bin_, old_path_;
    char old_cwd_[4096];
};

// Stores the stub's arguments and writes what it reads into its output
// file, the last argument without its "file:".
const char *k_recording_stub =
    "for a in \"$(basename \"$0\")\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"$STUB_OUT/args\"\n"
    "for a; do last=$a; done\n"
    "cat > \"${last#file:}\"";

std::vector<std::string> expected_args(const std::string &out)
{
    return {"ffmpeg", "-loglevel", "error", "-y", "-xerror", "-f", "rawvideo", "-pixel_format", "bgra",
            "-video_size", "320x224", "-framerate", "59.185606", "-i", "-",
            "-vf", "scale=640:448:flags=neighbor", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            "-crf", "18", out};
}

void write_text(const std::string &path, const char *text)
{
    ASSERT_TRUE(write_text_file(path, text));
}

std::string text_of(const std::string &path)
{
    std::vector<uint8_t> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

// The encoder writes a new file beside the one asked for, with the same
// extension, and that file takes the name asked for once it is finished.
TEST_F(Recording, ArgumentsAndFramesReachTheEncoder)
{
    stub(k_recording_stub);
    write_text("out.mp4", "an earlier recording");
    ASSERT_EQ(platform_init("t", 1, 1, "out.mp4"), 0);
    std::vector<uint32_t> a(320 * 224), b(320 * 224);
    for (size_t i = 0; i < a.size(); i++) {
        a[i] = 0xFF000000u | (uint32_t)i;
        b[i] = (uint32_t)(i * 2654435761u);
    }
    pv_inputs in = inputs_none();
    EXPECT_EQ(platform_frame(nullptr, &in), 1);   // the first call sends nothing
    EXPECT_EQ(platform_frame(a.data(), &in), 1);
    EXPECT_EQ(text_of("out.mp4"), "an earlier recording");   // kept while recording
    EXPECT_EQ(platform_frame(b.data(), &in), 1);
    EXPECT_EQ(platform_shutdown(), 0);

    std::vector<std::string> args = stub_args();
    ASSERT_EQ(args.size(), 24u);
    std::string out = args.back();
    EXPECT_EQ(out.substr(0, 5), "file:");
    EXPECT_EQ(out.find('/'), std::string::npos) << out;   // in the same folder
    EXPECT_EQ(out.substr(out.size() - 4), ".mp4") << out;
    args.back() = "file:out.mp4";
    EXPECT_EQ(args, expected_args("file:out.mp4"));
    std::vector<uint8_t> want((const uint8_t *)a.data(), (const uint8_t *)(a.data() + a.size()));
    want.insert(want.end(), (const uint8_t *)b.data(), (const uint8_t *)(b.data() + b.size()));
    std::vector<uint8_t> got = read_bytes(dir_ + "/out.mp4");
    EXPECT_EQ(got.size(), 2u * 286720);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"args", "bin", "out.mp4"}));
}

TEST_F(Recording, AwkwardPathsAreRecordedUnderTheirName)
{
    stub(k_recording_stub);
    // A path longer than any command buffer, through folders.
    std::string deep;
    for (int i = 0; i < 6; i++) {
        deep += std::string(200, 'd') + "/";
        mkdir(deep.c_str(), 0755);
    }
    const std::string paths[] = {
        "with space.mp4",
        "quo\"te's.mp4",
        "$(touch PWNED).mp4",
        "`touch PWNED`.mp4",
        "a;touch PWNED;b.mp4",
        "a|touch PWNED&&x.mp4",
        "line\nbreak.mp4",
        "\\back slash*.mp4",
        deep + "x.mp4",
        // Neither an option of the encoder nor one of its protocols.
        "-y.mp4",
        "rec-12:30.mp4",
        "pipe:1",
        "file:x.mp4",
    };
    std::vector<uint32_t> fb(320 * 224, 0xFF405060);
    pv_inputs in = inputs_none();
    for (const std::string &p : paths) {
        ASSERT_EQ(platform_init("t", 1, 1, p.c_str()), 0) << p;
        EXPECT_EQ(platform_frame(fb.data(), &in), 1) << p;
        EXPECT_EQ(platform_shutdown(), 0) << p;
        EXPECT_EQ(read_bytes(p).size(), 286720u) << p;
        std::string out = stub_args().back();
        EXPECT_EQ(out.substr(0, 5), "file:") << p;
        EXPECT_GE(out.size(), 5 + p.size() - p.substr(p.rfind('/') + 1).size()) << p;
        struct stat st;
        EXPECT_NE(stat((dir_ + "/PWNED").c_str(), &st), 0) << p;
    }
}

TEST_F(Recording, MissingEncoderIsAStartupError)
{
    setenv("PATH", bin_.c_str(), 1);   // empty: no ffmpeg anywhere
    ::testing::internal::CaptureStderr();
    int rc = platform_init("t", 1, 1, "out.mp4");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, "error: cannot start ffmpeg for --record\n");
    EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"bin"}));
}

// A recording that the encoder did not finish fails the run: an encoder
// that stops reading ends it at once, one that fails at its end fails it
// there. The file asked for is left as it was, and nothing else remains.
TEST_F(Recording, UnfinishedRecordingFailsTheRunAndKeepsTheOldFile)
{
    struct fail_case {
        const char *body;
        int frames_taken;   // frame calls that still go on
    } cases[] = {
        {"exit 1", 0},
        {"for a; do last=$a; done; head -c 286720 > \"${last#file:}\"", 1},
        {"head -c 286720 > /dev/null; exit 1", 1},
        {"for a; do last=$a; done; cat > \"${last#file:}\"; exit 3", 3},
        {"cat > /dev/null; exit 1", 3},
        // As the encoder does when the disk fills while it finishes the
        // file: it has read every frame and written a cut file, and only
        // -xerror turns its complaint into a failure status.
        {"for a; do last=$a; done; head -c 1000 > \"${last#file:}\"; cat > /dev/null; "
         "case \" $* \" in *' -xerror '*) exit 1;; esac",
         3},
    };
    std::vector<uint32_t> fb(320 * 224, 0xFF102030);
    for (const fail_case &c : cases) {
        stub(c.body);
        write_text("out.mp4", "an earlier recording");
        ASSERT_EQ(platform_init("t", 1, 1, "out.mp4"), 0);
        pv_inputs in = inputs_none();
        ::testing::internal::CaptureStderr();
        int go_on = 0;
        for (int i = 0; i < 3; i++)
            go_on += platform_frame(fb.data(), &in) != 0;
        int rc = platform_shutdown();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(go_on, c.frames_taken) << c.body;
        EXPECT_EQ(rc, -1) << c.body;
        EXPECT_EQ(err, "error: ffmpeg failed to record out.mp4\n") << c.body;
        EXPECT_EQ(text_of("out.mp4"), "an earlier recording") << c.body;
        EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"bin", "out.mp4"})) << c.body;
    }
}

// A run that ends before its first frame (a later start-up failure, no
// frame asked for) leaves no recording behind and an existing file as it was.
TEST_F(Recording, RecordingWithoutFramesLeavesNothing)
{
    stub("for a; do last=$a; done; cat > /dev/null; echo junk > \"${last#file:}\"; "
         "echo junk > other.mp4");
    ASSERT_EQ(platform_init("t", 1, 1, "out.mp4"), 0);
    EXPECT_EQ(platform_shutdown(), 0);
    EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"bin", "other.mp4"}));

    write_text("kept.mp4", "an earlier recording");
    ASSERT_EQ(platform_init("t", 1, 1, "kept.mp4"), 0);
    EXPECT_EQ(platform_shutdown(), 0);
    EXPECT_EQ(text_of("kept.mp4"), "an earlier recording");
    EXPECT_EQ(folder_names(dir_), (std::vector<std::string>{"bin", "kept.mp4", "other.mp4"}));
}

// Through a symbolic link the link stays and its target gets the
// recording; a FIFO is written as it is.
TEST_F(Recording, LinksAreFollowedAndFifosWrittenDirectly)
{
    stub(k_recording_stub);
    mkdir("real", 0755);
    write_text("real/t.mp4", "old");
    ASSERT_EQ(symlink("real/t.mp4", "link.mp4"), 0);
    std::vector<uint32_t> fb(320 * 224, 0xFF0000FF);
    pv_inputs in = inputs_none();
    ASSERT_EQ(platform_init("t", 1, 1, "link.mp4"), 0);
    EXPECT_EQ(platform_frame(fb.data(), &in), 1);
    EXPECT_EQ(platform_shutdown(), 0);
    struct stat st;
    ASSERT_EQ(lstat("link.mp4", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes("real/t.mp4").size(), 286720u);
    EXPECT_EQ(folder_names(dir_ + "/real"), (std::vector<std::string>{"t.mp4"}));

    ASSERT_EQ(mkfifo("f.mp4", 0600), 0);
    std::vector<uint8_t> got;
    std::thread reader([&] { got = read_bytes(dir_ + "/f.mp4"); });
    ASSERT_EQ(platform_init("t", 1, 1, "f.mp4"), 0);
    EXPECT_EQ(platform_frame(fb.data(), &in), 1);
    EXPECT_EQ(platform_shutdown(), 0);
    reader.join();
    EXPECT_EQ(got.size(), 286720u);
    EXPECT_EQ(stub_args().back(), "file:f.mp4");
    ASSERT_EQ(lstat("f.mp4", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Finishing the outputs puts the recording in place and writes the WAV
// header, says once that a recording failed, and gives the same result
// when called again.
TEST_F(Recording, FinishingTheOutputsIsDoneOnce)
{
    std::vector<uint32_t> fb(320 * 224, 0xFF102030);
    const stereo_sample s[1] = {{1, 2}};
    pv_inputs in = inputs_none();
    struct finish_case {
        const char *body;
        int rc;
        const char *err;
    } cases[] = {
        {k_recording_stub, 0, ""},
        {"cat > /dev/null; exit 1", -1, "error: ffmpeg failed to record out.mp4\n"},
    };
    for (const finish_case &c : cases) {
        stub(c.body);
        ASSERT_EQ(platform_init("t", 1, 1, "out.mp4"), 0);
        ASSERT_EQ(platform_wav("out.wav"), 0);
        EXPECT_EQ(platform_frame(fb.data(), &in), 1);
        platform_audio(s, 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(platform_finish_outputs(), c.rc) << c.body;
        EXPECT_EQ(platform_finish_outputs(), c.rc) << c.body;
        EXPECT_EQ(platform_shutdown(), c.rc) << c.body;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.body;
        EXPECT_EQ(read_bytes("out.mp4").size(), c.rc == 0 ? 286720u : 0u) << c.body;
        EXPECT_EQ(le32_at(read_bytes("out.wav"), 40), 4u) << c.body;
        unlink("out.mp4");
    }
}

// The real encoder: three solid frames come back in their colours, which
// catches a swap of the red and blue channels.
TEST_F(Recording, RealEncoderKeepsTheColours)
{
    if (system("ffmpeg -hide_banner -loglevel error -h encoder=libx264 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg with libx264 not available";
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    ASSERT_EQ(platform_init("t", 1, 1, "solid.mp4"), 0);
    pv_inputs in = inputs_none();
    for (uint32_t c : colours) {
        std::vector<uint32_t> fb(320 * 224, c);
        EXPECT_EQ(platform_frame(fb.data(), &in), 1);
    }
    platform_shutdown();

    FILE *p = popen("ffmpeg -v error -i solid.mp4 -f rawvideo -pix_fmt rgb24 -", "r");
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> rgb;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        rgb.insert(rgb.end(), buf, buf + n);
    EXPECT_EQ(pclose(p), 0);
    const size_t frame = 640 * 448 * 3;
    ASSERT_EQ(rgb.size(), 3 * frame);
    for (int k = 0; k < 3; k++) {
        const uint8_t *px = &rgb[k * frame + (224 * 640 + 320) * 3];
        for (int ch = 0; ch < 3; ch++) {
            int want = (int)(colours[k] >> (16 - 8 * ch)) & 0xFF;
            EXPECT_NEAR(px[ch], want, 12) << "frame " << k << " channel " << ch;
        }
    }
}

// The real encoder writes files whose names hold ':', and fails the run
// when it cannot make its file.
TEST_F(Recording, RealEncoderWritesAnyNameAndFailsWithoutAFile)
{
    if (system("ffmpeg -hide_banner -loglevel error -h encoder=libx264 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg with libx264 not available";
    std::vector<uint32_t> fb(320 * 224, 0xFF0000FF);
    pv_inputs in = inputs_none();
    const char *names[] = {"rec-12:30.mp4", "pipe:1.mp4", "-y.mp4"};
    for (const char *name : names) {
        ASSERT_EQ(platform_init("t", 1, 1, name), 0);
        EXPECT_EQ(platform_frame(fb.data(), &in), 1);
        EXPECT_EQ(platform_shutdown(), 0) << name;
        EXPECT_GT(read_bytes(name).size(), 1000u) << name;
    }

    ASSERT_EQ(platform_init("t", 1, 1, "no-such-dir/x.mp4"), 0);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++)
        platform_frame(fb.data(), &in);
    int rc = platform_shutdown();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, "error: ffmpeg failed to record no-such-dir/x.mp4\n");
}

}  // namespace
