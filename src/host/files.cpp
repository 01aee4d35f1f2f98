// Regular-file helpers of the runtime and the translator.
#include "host/files.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

pv_file_kind pv_file_open_regular(const char *path, int *fd)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno == ENOENT ? PV_FILE_MISSING : PV_FILE_ERROR;
    if (!S_ISREG(st.st_mode))
        return PV_FILE_OTHER;
    int f = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (f < 0)
        return errno == ENOENT ? PV_FILE_MISSING : PV_FILE_ERROR;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(f);
        return PV_FILE_OTHER;
    }
    // Regular files ignore the flag; it goes so that reads behave as usual.
    fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
    *fd = f;
    return PV_FILE_REGULAR;
}

int pv_file_resolve(const char *path, std::string *out)
{
    std::string p = path;
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return 0;
        }
        char target[4096];
        ssize_t n = readlink(p.c_str(), target, sizeof target);
        if (n <= 0 || (size_t)n >= sizeof target)
            return -1;
        std::string t(target, (size_t)n);
        size_t slash = p.rfind('/');
        if (t[0] != '/' && slash != std::string::npos)
            t = p.substr(0, slash + 1) + t;
        p = t;
    }
    errno = ELOOP;
    return -1;
}

int pv_file_write_all(int fd, const void *data, size_t n)
{
    const char *p = (const char *)data;
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int pv_file_replace(const char *path, const void *data, size_t n)
{
    std::string target;
    if (pv_file_resolve(path, &target) != 0)
        return -1;
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return -1;
    if (exists && !S_ISREG(st.st_mode))
        return -1;
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    // The temporary file sits beside the target, so the rename stays on one
    // file system; a name too long to take the suffix is shortened first.
    size_t slash = target.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string tmp = target;
    if (tmp.size() - base > NAME_MAX - 7)
        tmp.resize(base + NAME_MAX - 7);
    tmp += ".XXXXXX";
    // Without a temporary file the target is left alone: rewriting it in
    // place could leave it cut short when the disk fills up.
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    bool ok = pv_file_write_all(fd, data, n) == 0 && fchmod(fd, mode) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), target.c_str()) == 0)
        return 0;
    unlink(tmp.c_str());
    return -1;
}

int pv_file_holds(const char *path, const void *data, size_t n)
{
    int fd;
    if (pv_file_open_regular(path, &fd) != PV_FILE_REGULAR)
        return 0;
    struct stat st;
    int same = fstat(fd, &st) == 0 && (uint64_t)st.st_size == n;
    char buf[65536];
    for (size_t at = 0; same && at < n;) {
        size_t want = n - at < sizeof buf ? n - at : sizeof buf;
        ssize_t got = read(fd, buf, want);
        if (got < 0 && errno == EINTR)
            continue;
        same = got > 0 && memcmp(buf, (const char *)data + at, (size_t)got) == 0;
        at += got > 0 ? (size_t)got : 0;
    }
    close(fd);
    return same;
}
