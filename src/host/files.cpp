// Regular-file helpers of the runtime and the translator.
#include "host/files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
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

// Whether a walk of link texts ended where the kernel's walk of the path
// does: at the same file, or anywhere when the path names nothing (a link
// to a file still to be made). A link of /proc names its file by the text
// of its last known path, which may now be another file's name: the file
// was deleted and another made as "NAME (deleted)", or another mount hides
// it.
static bool walk_ends_at_file(const char *path, const std::string &end)
{
    struct stat at, e;
    if (stat(path, &at) != 0)
        return true;
    return lstat(end.c_str(), &e) == 0 && e.st_dev == at.st_dev && e.st_ino == at.st_ino;
}

int pv_file_resolve(const char *path, std::string *out)
{
    std::string p = path;
    for (int depth = 0; depth < 40; depth++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return walk_ends_at_file(path, p) ? 0 : -1;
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

pv_file_kind pv_file_output(const char *path, std::string *target, struct stat *st)
{
    struct stat at;
    bool found = stat(path, &at) == 0;
    if (!found && errno != ENOENT)
        return PV_FILE_ERROR;
    if (found && !S_ISREG(at.st_mode)) {
        *target = path;
        return PV_FILE_OTHER;
    }
    if (pv_file_resolve(path, target) != 0)
        return PV_FILE_ERROR;
    // The walk ended where the kernel did (pv_file_resolve makes sure): at
    // the same file, or at a name that holds nothing yet.
    struct stat end;
    if (lstat(target->c_str(), &end) != 0)
        return !found && errno == ENOENT ? PV_FILE_MISSING : PV_FILE_ERROR;
    if (!found || !S_ISREG(end.st_mode))
        return PV_FILE_ERROR;
    *st = end;
    return PV_FILE_REGULAR;
}

std::string pv_file_folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

mode_t pv_file_mode_for(const struct stat *old)
{
    if (old)
        return old->st_mode & 0777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The unfinished files, in slots that a signal handler can walk: a slot's
// flag is set only once its path is written, and cleared before the path
// is changed.
enum { k_unfinished_slots = 16, k_unfinished_path = 4096 };
static char s_unfinished[k_unfinished_slots][k_unfinished_path];
static volatile sig_atomic_t s_unfinished_used[k_unfinished_slots];

void pv_file_unfinished_add(const char *path)
{
    size_t n = strlen(path);
    if (n == 0 || n >= k_unfinished_path)
        return;
    for (int i = 0; i < k_unfinished_slots; i++) {
        if (s_unfinished_used[i])
            continue;
        memcpy(s_unfinished[i], path, n + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        s_unfinished_used[i] = 1;
        return;
    }
}

void pv_file_unfinished_drop(const char *path)
{
    for (int i = 0; i < k_unfinished_slots; i++) {
        if (s_unfinished_used[i] && strcmp(s_unfinished[i], path) == 0) {
            s_unfinished_used[i] = 0;
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
    }
}

void pv_file_unfinished_remove_all(void)
{
    for (int i = 0; i < k_unfinished_slots; i++) {
        if (!s_unfinished_used[i])
            continue;
        struct stat st;
        if (lstat(s_unfinished[i], &st) == 0 && S_ISREG(st.st_mode))
            unlink(s_unfinished[i]);
        s_unfinished_used[i] = 0;
    }
}

int pv_file_temp_beside(const std::string &target, mode_t mode, std::string *tmp)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = target.substr(dir.size());
    size_t dot = base.rfind('.');
    std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    if (ext.size() > 32)
        ext.clear();
    std::string name = dir + ".kestrum-XXXXXX" + ext;
    // No signal comes between making the file and listing it.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int fd = mkostemps(name.data(), (int)ext.size(), O_CLOEXEC);
    if (fd >= 0)
        pv_file_unfinished_add(name.c_str());
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0)
        return -1;
    if (fchmod(fd, mode) != 0) {
        close(fd);
        pv_file_temp_discard(name);
        return -1;
    }
    *tmp = name;
    return fd;
}

int pv_file_temp_commit(const std::string &tmp, const std::string &target)
{
    if (rename(tmp.c_str(), target.c_str()) != 0)
        return -1;
    pv_file_unfinished_drop(tmp.c_str());
    return 0;
}

void pv_file_temp_discard(const std::string &tmp)
{
    unlink(tmp.c_str());
    pv_file_unfinished_drop(tmp.c_str());
}

int pv_file_replace(const char *path, const void *data, size_t n)
{
    std::string target;
    struct stat st;
    pv_file_kind kind = pv_file_output(path, &target, &st);
    if (kind != PV_FILE_REGULAR && kind != PV_FILE_MISSING)
        return -1;
    bool exists = kind == PV_FILE_REGULAR;

    // The temporary file sits beside the target, so the rename stays on one
    // file system. Without one the target is left alone: rewriting it in
    // place could leave it cut short when the disk fills up.
    std::string tmp;
    int fd = pv_file_temp_beside(target, pv_file_mode_for(exists ? &st : nullptr), &tmp);
    if (fd < 0)
        return -1;
    bool ok = pv_file_write_all(fd, data, n) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && pv_file_temp_commit(tmp, target) == 0)
        return 0;
    pv_file_temp_discard(tmp);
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
