// The WAV file of a run's audio: 16-bit stereo PCM at the machine's sample
// rate, its header's sizes kept up to date as the run goes, or a streaming
// header when the output is a pipe, FIFO or device.
#include "host/wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"
#include "host/stop_signals.h"
#include "machine/pv_timing.h"

enum : uint64_t {
    kWavHeader = 44,
    kWavRate = pv_sample_rate,
    kWavSecond = kWavRate * 4,
    // Largest data size whose RIFF size (data + 36) still fits 32 bits,
    // in whole stereo frames.
    kWavMaxData = (0xFFFFFFFFull - 36) & ~3ull,
};

static int s_wav = -1;
static const char *s_wav_path;
static uint64_t s_wav_bytes;     // PCM bytes in the file
static uint64_t s_wav_patched;   // s_wav_bytes at the last size rewrite
static int s_wav_stopped;        // appending ended after a failure or at the size limit
static int s_wav_failed;         // a write to the WAV file failed
static int s_wav_stream;         // not seekable: a streaming header, never rewritten
// The open WAV file whose header a second stop signal brings up to date
// (-1: none); its handler reads nothing else of ours.
static volatile sig_atomic_t s_wav_at_signal = -1;

// Writes all n bytes; a stop signal ends a write that waits for a slow
// reader (it comes back short or interrupted), other interruptions are
// carried on. Returns the bytes written.
static size_t write_until_stopped(int fd, const void *data, size_t n)
{
    const char *p = (const char *)data;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR && !stop_requested())
            continue;
        if (w <= 0)
            break;
        done += (size_t)w;
        if (stop_requested() && done < n)
            break;
    }
    return done;
}

static void put_le16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put_le32(uint8_t *p, uint32_t v)
{
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

static void wav_header(uint8_t *h, uint32_t data_bytes)
{
    memcpy(h, "RIFF", 4);
    put_le32(h + 4, data_bytes + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);
    put_le16(h + 22, 2);
    put_le32(h + 24, kWavRate);
    put_le32(h + 28, (uint32_t)kWavSecond);
    put_le16(h + 32, 4);
    put_le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_bytes);
}

// Ends appending, saying why unless why is null; failed says that the file
// could not be written, which fails the run.
static void wav_stop_appending(const char *why, int failed)
{
    if (!s_wav_stopped && why)
        fprintf(stderr, "warning: %s %s; no more audio is written to it\n", why, s_wav_path);
    s_wav_stopped = 1;
    s_wav_failed |= failed;
}

// Rewrites the header's two size fields for the whole stereo frames of
// data_bytes. 0, or -1 when they cannot be written. Async-signal-safe.
static int wav_write_sizes(int fd, uint64_t data_bytes)
{
    uint8_t h[kWavHeader];
    wav_header(h, (uint32_t)(data_bytes & ~3ull));
    return pwrite(fd, h + 4, 4, 4) == 4 && pwrite(fd, h + 40, 4, 40) == 4 ? 0 : -1;
}

// Rewrites the two size fields for the whole frames written so far.
static void wav_patch_sizes(void)
{
    if (wav_write_sizes(s_wav, s_wav_bytes) != 0)
        wav_stop_appending("cannot write", 1);
    s_wav_patched = s_wav_bytes;
}

// A second stop signal ends the process at once, wherever the run was (in
// the middle of a batch, waiting for the encoder): the header then counts
// the whole stereo frames the file holds. Only async-signal-safe calls.
static void wav_count_all_at_signal(void)
{
    int fd = s_wav_at_signal;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || (uint64_t)st.st_size < kWavHeader)
        return;
    uint64_t data = (uint64_t)st.st_size - kWavHeader;
    wav_write_sizes(fd, data < kWavMaxData ? data : kWavMaxData);
}

// A pipe, FIFO or device: it cannot have its header rewritten, so it gets
// a streaming header whose sizes say "unknown", written once. Opening a
// FIFO waits for its reader, or for a stop signal.
static int wav_open_stream(const char *path, uint8_t *h)
{
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    put_le32(h + 4, 0xFFFFFFFFu);
    put_le32(h + 40, 0xFFFFFFFFu);
    if (write_until_stopped(fd, h, kWavHeader) != kWavHeader) {
        close(fd);
        return -1;
    }
    s_wav_stream = 1;
    return fd;
}

// A regular file: the header goes into a new file beside it, which then
// takes its place, so a file that cannot be written leaves an existing one
// whole. The samples are appended to the renamed file.
static int wav_open_file(const std::string &target, const struct stat *old, const uint8_t *h)
{
    std::string tmp;
    int fd = pv_file_temp_beside(target, pv_file_mode_for(old), &tmp);
    if (fd < 0)
        return -1;
    if (write_until_stopped(fd, h, kWavHeader) != kWavHeader ||
        pv_file_temp_commit(tmp, target) != 0) {
        close(fd);
        pv_file_temp_discard(tmp);
        return -1;
    }
    s_wav_stream = 0;
    return fd;
}

int wav_open(const char *path)
{
    uint8_t h[kWavHeader];
    wav_header(h, 0);
    std::string target;
    struct stat st;
    int fd = -1;
    pv_file_kind kind = pv_file_output(path, &target, &st);
    if (kind == PV_FILE_OTHER)
        fd = wav_open_stream(path, h);
    else if (kind != PV_FILE_ERROR)
        fd = wav_open_file(target, kind == PV_FILE_REGULAR ? &st : nullptr, h);
    if (fd < 0) {
        fprintf(stderr, "error: cannot write %s\n", path);
        return -1;
    }
    s_wav = fd;
    s_wav_path = path;
    s_wav_bytes = 0;
    s_wav_patched = 0;
    s_wav_stopped = 0;
    s_wav_failed = 0;
    if (!s_wav_stream) {
        s_wav_at_signal = fd;
        stop_signals_at_second(wav_count_all_at_signal);
    }
    return 0;
}

void wav_append(const stereo_sample *samples, uint64_t count)
{
    if (s_wav < 0)
        return;
    uint8_t buf[4096];
    uint64_t i = 0;
    while (i < count && !s_wav_stopped) {
        // A stream's header names no size, so it has no size limit.
        uint64_t room = s_wav_stream ? UINT64_MAX : (kWavMaxData - s_wav_bytes) / 4;
        if (room == 0) {
            wav_stop_appending("4 GB of audio reached in", 0);
            break;
        }
        uint64_t n = count - i;
        if (n > sizeof buf / 4)
            n = sizeof buf / 4;
        if (n > room)
            n = room;
        for (uint64_t k = 0; k < n; k++) {
            put_le16(buf + 4 * k, (uint16_t)samples[i + k].left);
            put_le16(buf + 4 * k + 2, (uint16_t)samples[i + k].right);
        }
        size_t want = (size_t)(n * 4);
        size_t got = write_until_stopped(s_wav, buf, want);
        s_wav_bytes += got;
        // A stop signal may cut a write that waits for a slow reader: the
        // run is ending, and what was written stands.
        if (got != want && stop_requested())
            wav_stop_appending(nullptr, 0);
        else if (got != want)
            wav_stop_appending("cannot write", 1);
        i += n;
    }
    if (!s_wav_stream && s_wav_bytes - s_wav_patched >= kWavSecond)
        wav_patch_sizes();
}

int wav_finish(void)
{
    if (s_wav < 0)
        return 0;
    if (!s_wav_stream)
        wav_patch_sizes();
    // The descriptor is not the handler's to use once it may be closed.
    s_wav_at_signal = -1;
    stop_signals_at_second(nullptr);
    if (close(s_wav) != 0 && !s_wav_failed) {
        fprintf(stderr, "warning: cannot write %s\n", s_wav_path);
        s_wav_failed = 1;
    }
    s_wav = -1;
    return s_wav_failed ? -1 : 0;
}
