// Small helpers shared by the host tests.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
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
