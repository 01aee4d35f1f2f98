// Small helpers shared by the host tests.
#pragma once

#include "child_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "machine/io.h"
#include "test_files.h"

inline pv_inputs inputs_none()
{
    pv_inputs in;
    memset(&in, 0, sizeof in);
    return in;
}

// The ten bytes of an input record as text, for readable comparisons.
inline std::string inputs_text(const pv_inputs &in)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%02X %02X %u %u %u %u %u %u %u %u", in.p1, in.p2, in.start,
             in.start2, in.select, in.select2, in.coin, in.coin2, in.service, in.test);
    return buf;
}

// Little-endian 32-bit field of a file's bytes.
inline uint32_t le32_at(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// While alive, files may not grow past the given size: writes beyond it
// fail as on a full disk.
struct file_size_limit {
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit lim = old;
        lim.rlim_cur = bytes;
        prev = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, prev);
    }
    struct rlimit old;
    void (*prev)(int);
};

// A FIFO made at path and read to its end by a thread of its own: done()
// waits until the writer has closed it and gives what came through.
struct fifo_reader {
    std::string path;
    bool made;
    std::vector<uint8_t> got;
    std::atomic<bool> finished{false};
    std::thread thread;

    explicit fifo_reader(std::string at) : path(std::move(at)), made(mkfifo(path.c_str(), 0600) == 0)
    {
        if (made)
            thread = std::thread([this] {
                got = read_bytes(path);
                finished = true;
            });
    }
    const std::vector<uint8_t> &done()
    {
        if (thread.joinable())
            thread.join();
        return got;
    }
    // A test that stops before writing leaves the reader waiting for a
    // writer: open and close the write side until it has seen the end.
    ~fifo_reader()
    {
        while (thread.joinable() && !finished) {
            int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done();
    }
    fifo_reader(const fifo_reader &) = delete;
    fifo_reader &operator=(const fifo_reader &) = delete;
};

// Whether a process has ended (gone, or a zombie nobody reaped yet); waits
// a few seconds for one that was just ended. One still there is killed.
inline bool process_ended(pid_t pid)
{
    for (int i = 0; i < 500; i++) {
        std::string s = slurp("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = s.rfind(')');
        if (s.empty() || (paren != std::string::npos && paren + 2 < s.size() && s[paren + 2] == 'Z'))
            return true;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    return false;
}

// The pid a stand-in encoder wrote into the file, or -1.
inline pid_t pid_in(const std::string &path)
{
    std::string s = slurp(path);
    return s.empty() ? -1 : (pid_t)std::stol(s);
}
