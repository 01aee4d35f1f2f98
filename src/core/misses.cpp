// Missed entry points, the interpreter profile and the missed-entry list
// file.
#include "core/misses.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include "core/entry_list.h"
#include "core/musashi_glue.h"
#include "core/slots.h"
#include "host/files.h"
#include "machine/pv_runtime.h"

enum : uint32_t {
    k_max_misses = 65536,
    k_prof_slots = 4096,
};

// How long a merge waits for another run's merge into the same list, and
// how often it tries for the lock meanwhile.
static int s_lock_wait_ms = 20000;
static const long k_lock_poll_ms = 20;

struct prof_slot {
    uint32_t entry_pc;
    uint64_t instr_count;
};

static uint32_t s_miss[k_max_misses];
static size_t s_nmiss;
static uint8_t *s_miss_seen;
// Window addresses seen under a non-zero window tag, one bitmap per tag,
// made when first needed.
static uint8_t *s_win_seen[256];
static prof_slot s_prof[k_prof_slots];

// A window miss is recorded with the window tag in bits 24-31, so that the
// translator reads its code from the bank it was met in.
void note_miss(uint32_t address)
{
    uint32_t m = address & 0xFFFFFE;
    int64_t slot = slot_of(m);
    if (slot < 0)
        return;
    uint8_t *seen = s_miss_seen;
    uint32_t tag = slot_in_window(m) ? pv_window_tag() & 0xFF : 0;
    if (tag) {
        if (!s_win_seen[tag]) {
            s_win_seen[tag] = (uint8_t *)calloc(k_slots_bank / 8, 1);
            if (!s_win_seen[tag])
                return;
        }
        seen = s_win_seen[tag];
        slot -= k_slots_fixed;
    }
    uint8_t bit = (uint8_t)(1u << (slot & 7));
    if (seen[slot >> 3] & bit)
        return;
    seen[slot >> 3] |= bit;
    if (s_nmiss < k_max_misses)
        s_miss[s_nmiss++] = tag << 24 | m;
}

void profile_add(uint32_t entry, uint64_t n)
{
    if (n == 0)
        return;
    uint32_t h = (entry * 0x9E3779B1u) & (k_prof_slots - 1);
    for (unsigned probe = 0; probe < k_prof_slots; probe++) {
        prof_slot &slot = s_prof[h];
        if (slot.instr_count == 0) {
            slot.entry_pc = entry;
            slot.instr_count = n;
            return;
        }
        if (slot.entry_pc == entry) {
            slot.instr_count += n;
            return;
        }
        h = (h + 1) & (k_prof_slots - 1);
    }
}

int misses_init(void)
{
    free(s_miss_seen);
    for (uint8_t *&seen : s_win_seen) {
        free(seen);
        seen = nullptr;
    }
    s_miss_seen = (uint8_t *)calloc(k_slots_total / 8, 1);
    s_nmiss = 0;
    memset(s_prof, 0, sizeof s_prof);
    return s_miss_seen ? 0 : -1;
}

size_t misses_count(void)
{
    return s_nmiss;
}

void profile_print(void)
{
    if (!getenv("PV_PROFILE"))
        return;
    for (int line = 0; line < 20; line++) {
        prof_slot *best = &s_prof[0];
        for (prof_slot &slot : s_prof)
            if (slot.instr_count > best->instr_count)
                best = &slot;
        if (best->instr_count == 0)
            break;
        char text[256];
        mus_disassemble(text, best->entry_pc);
        fprintf(stderr, "[profile] %10llu interpreted from $%06X  %s\n",
                (unsigned long long)best->instr_count, (unsigned)best->entry_pc, text);
        best->instr_count = 0;
    }
}

static int cmp_u32(const void *a, const void *b)
{
    uint32_t x = *(const uint32_t *)a;
    uint32_t y = *(const uint32_t *)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

struct addr_list {
    uint32_t *v;
    size_t n, cap;
};

static bool list_push(addr_list &l, uint32_t value)
{
    if (l.n == l.cap) {
        uint32_t *grown = (uint32_t *)realloc(l.v, l.cap * 2 * sizeof *grown);
        if (!grown)
            return false;
        l.v = grown;
        l.cap *= 2;
    }
    l.v[l.n++] = value;
    return true;
}


static int list_add(void *ctx, uint32_t value)
{
    return list_push(*(addr_list *)ctx, value) ? 0 : -1;
}

// Sorts the list and drops its repeats.
static void list_sort_unique(addr_list &l)
{
    qsort(l.v, l.n, sizeof *l.v, cmp_u32);
    size_t kept = 0;
    for (size_t i = 0; i < l.n; i++)
        if (kept == 0 || l.v[i] != l.v[kept - 1])
            l.v[kept++] = l.v[i];
    l.n = kept;
}

// The list as the file's text: one "%06X" line an entry.
static std::string list_text(const addr_list &l)
{
    std::string text;
    text.reserve(l.n * 7);
    for (size_t i = 0; i < l.n; i++) {
        char buf[16];
        snprintf(buf, sizeof buf, "%06X\n", (unsigned)l.v[i]);
        text += buf;
    }
    return text;
}

int misses_set_lock_wait(int ms)
{
    int was = s_lock_wait_ms;
    s_lock_wait_ms = ms;
    return was;
}

static int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Why a list could not be had for a merge.
enum list_fault { LIST_OK, LIST_UNREADABLE, LIST_UNWRITABLE, LIST_LOCKED, LIST_NOT_A_LIST };

// Says why the list at path (as the user gave it) is refused. -1.
static int list_refused(list_fault fault, const char *path)
{
    if (fault == LIST_NOT_A_LIST) {
        fprintf(stderr, "error: %s is not a missed-entry list\n", path);
        return -1;
    }
    const char *what = fault == LIST_LOCKED       ? "lock"
                       : fault == LIST_UNREADABLE ? "read"
                                                  : "write";
    fprintf(stderr, "error: cannot %s %s\n", what, path);
    return -1;
}

// Opens the list at path (the file its symbolic links finally name), made
// empty when there is none (an empty file is a list), and takes its lock.
// Runs merging into one list take turns: each holds the lock from its read
// to the rename of the new list over the old, and the path then names a new
// file, so a run that was waiting on the old one goes again for the file
// the path now names. The first time the lock is held by another run, a
// line naming the list (as the user gave it: shown) says that this run
// waits for it. On success fd holds the open, locked list and created says
// whether this call made it.
static list_fault lock_list(const std::string &path, const char *shown, int *fd, bool *created)
{
    const int64_t give_up = now_ms() + s_lock_wait_ms;
    bool said = false;
    for (;;) {
        *created = false;
        pv_file_kind kind = pv_file_open_regular(path.c_str(), fd);
        if (kind == PV_FILE_MISSING) {
            *fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
            if (*fd < 0 && errno == EEXIST && now_ms() < give_up)
                continue;   // another run made it first
            if (*fd < 0)
                return LIST_UNWRITABLE;
            *created = true;
        } else if (kind != PV_FILE_REGULAR) {
            return kind == PV_FILE_OTHER ? LIST_UNWRITABLE : LIST_UNREADABLE;
        }
        while (flock(*fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || now_ms() >= give_up) {
                close(*fd);
                return LIST_LOCKED;
            }
            if (errno == EWOULDBLOCK && !said) {
                fprintf(stderr, "[exec] waiting for the lock on %s, held by another run (at most %d s)\n",
                        shown, (s_lock_wait_ms + 999) / 1000);
                said = true;
            }
            struct timespec pause = {0, k_lock_poll_ms * 1000000};
            nanosleep(&pause, nullptr);
        }
        struct stat held, named;
        if (fstat(*fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return LIST_OK;
        close(*fd);
    }
}

// Reads the entries of the list open on fd into l (made with room for
// `room` more), sorted without repeats. 1, 0 when the file is not a list,
// -1 when it cannot be read or there is no memory; l.v is the caller's to
// free either way.
static int read_list(int fd, addr_list &l, size_t room)
{
    int is_list = entry_list_check(fd);
    if (is_list != 1)
        return is_list;
    l.cap = room + 4096;
    l.v = (uint32_t *)malloc(l.cap * sizeof *l.v);
    if (!l.v || entry_list_read(fd, list_add, &l) != 0)
        return -1;
    list_sort_unique(l);
    return 1;
}

// The list's entries and this run's misses, sorted, as the new list's text.
// 1 with the text, 0 when the file is not a list, -1 when it cannot be read
// or there is no memory.
static int merged_text(int fd, std::string *text, size_t *lines)
{
    addr_list l{nullptr, 0, 0};
    int rc = read_list(fd, l, s_nmiss);
    for (size_t i = 0; rc == 1 && i < s_nmiss; i++)
        rc = list_push(l, s_miss[i]) ? 1 : -1;
    if (rc == 1) {
        list_sort_unique(l);
        *text = list_text(l);
        *lines = l.n;
    }
    free(l.v);
    return rc;
}

// Whether the list already holds every miss of this run, read as it is now
// and without its lock: a merge only ever adds entries, and the list's file
// is only ever replaced whole, so what it holds now it holds after any merge
// under way. 1 with the number of entries it lists, 0 when it lacks one
// (or is not a list, or cannot be read: the merge says so).
static int holds_every_miss(const std::string &target, size_t *lines)
{
    int fd = -1;
    if (pv_file_open_regular(target.c_str(), &fd) != PV_FILE_REGULAR)
        return 0;
    addr_list l{nullptr, 0, 0};
    int rc = read_list(fd, l, 0);
    close(fd);
    for (size_t i = 0; rc == 1 && i < s_nmiss; i++)
        if (!bsearch(&s_miss[i], l.v, l.n, sizeof *l.v, cmp_u32))
            rc = 0;
    *lines = l.n;
    free(l.v);
    return rc == 1;
}

// Only a regular file (or none) is read and replaced, symbolic links
// followed; a list that exists but cannot be read is left as it is rather
// than rewritten without its entries. A list that already holds every miss
// of the run is not touched at all: not rewritten, not locked.
int exec_dump_misses(const char *path)
{
    int fd = -1;
    bool created = false;
    std::string target;
    size_t lines = 0;
    if (pv_file_resolve(path, &target) == 0 && holds_every_miss(target, &lines)) {
        fprintf(stderr, "[exec] %zu new entry points; %s now lists %zu\n", s_nmiss, path, lines);
        return 0;
    }
    list_fault fault = target.empty() ? LIST_UNWRITABLE : lock_list(target, path, &fd, &created);
    if (fault != LIST_OK)
        return list_refused(fault, path);
    std::string text;
    int merged = merged_text(fd, &text, &lines);
    bool written = merged == 1 && pv_file_replace(target.c_str(), text.data(), text.size()) == 0;
    // A list made empty here and not written is not left behind.
    if (!written && created)
        unlink(target.c_str());
    close(fd);
    // A file that is not a list (a ROM, a WAV, notes) is never replaced.
    if (merged != 1)
        return list_refused(merged == 0 ? LIST_NOT_A_LIST : LIST_UNREADABLE, path);
    if (!written)
        return list_refused(LIST_UNWRITABLE, path);
    fprintf(stderr, "[exec] %zu new entry points; %s now lists %zu\n", s_nmiss, path, lines);
    return 0;
}

int misses_check_list(const char *path)
{
    // The merge reads the file the path's links name and replaces it
    // through a new file in that file's folder (or makes it there).
    std::string target;
    if (pv_file_resolve(path, &target) != 0)
        return list_refused(LIST_UNWRITABLE, path);
    int fd = -1;
    list_fault fault = LIST_OK;
    switch (pv_file_open_regular(target.c_str(), &fd)) {
    case PV_FILE_REGULAR: {
        int is_list = entry_list_check(fd);
        close(fd);
        fault = is_list == 0 ? LIST_NOT_A_LIST : is_list < 0 ? LIST_UNREADABLE : LIST_OK;
        break;
    }
    case PV_FILE_MISSING:
        break;
    case PV_FILE_OTHER:   // a directory, FIFO, device or socket
        fault = LIST_UNWRITABLE;
        break;
    case PV_FILE_ERROR:   // a file it may not read, or a path it cannot follow
        fault = errno == EACCES && access(target.c_str(), F_OK) == 0 ? LIST_UNREADABLE
                                                                     : LIST_UNWRITABLE;
        break;
    }
    if (fault == LIST_OK && access(pv_file_folder_of(target).c_str(), W_OK | X_OK) != 0)
        fault = LIST_UNWRITABLE;
    return fault == LIST_OK ? 0 : list_refused(fault, path);
}
