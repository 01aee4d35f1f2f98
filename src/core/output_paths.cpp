// Two outputs of one run on one file would lose one of them (the later
// rename wins) or mix two streams: a run naming the same file twice is
// refused at start-up, before anything is written.
#include "core/output_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/files.h"

namespace {

// Where an output lands: the file that is there (device and inode, links
// followed), or for one not there yet the real path its folder gives it.
struct output_place {
    bool exists = false;
    bool null_device = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string where;
};

std::string name_of(const std::string &p)
{
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool is_null_device(const struct stat &st)
{
    struct stat null_st;
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null_st) == 0 &&
           S_ISCHR(null_st.st_mode) && st.st_rdev == null_st.st_rdev;
}

output_place place_of(const char *path)
{
    output_place pl;
    struct stat st;
    if (stat(path, &st) == 0) {
        pl.exists = true;
        pl.null_device = is_null_device(st);
        pl.dev = st.st_dev;
        pl.ino = st.st_ino;
        return pl;
    }
    // Through its dangling links to the name that would be made; a loop of
    // links keeps the name as written (the write fails).
    std::string p;
    if (pv_file_resolve(path, &p) != 0)
        p = path;
    char *folder = realpath(pv_file_folder_of(p).c_str(), nullptr);
    // A folder that is not there: the name as written (the write fails).
    pl.where = folder ? std::string(folder) + "/" + name_of(p) : p;
    free(folder);
    return pl;
}

bool same_place(const output_place &a, const output_place &b)
{
    if (a.exists != b.exists)
        return false;
    return a.exists ? a.dev == b.dev && a.ino == b.ino : a.where == b.where;
}

bool may_share(const pv_output &a, const output_place &pa, const pv_output &b)
{
    return pa.null_device || (!strcmp(a.option, "--screenshot") && !strcmp(b.option, "--screenshot"));
}

} // namespace

int output_paths_check(const pv_output *outs, int n)
{
    std::vector<output_place> places;
    places.reserve(n);
    for (int i = 0; i < n; i++)
        places.push_back(*outs[i].path ? place_of(outs[i].path) : output_place{});
    for (int j = 1; j < n; j++) {
        for (int i = 0; i < j; i++) {
            if (!*outs[i].path || !*outs[j].path || !same_place(places[i], places[j]) ||
                may_share(outs[i], places[i], outs[j]))
                continue;
            fprintf(stderr, "error: %s %s and %s %s name the same file\n", outs[i].option,
                    outs[i].path, outs[j].option, outs[j].path);
            return -1;
        }
    }
    return 0;
}

// 0, or -1 after "error: an empty file name for OPTION" when --record,
// --dump-misses or a screenshot names no file. Such a run would go through
// every frame and then lose what it made (or hand the encoder a name it
// cannot use), so it is refused before anything is read. --wav is left to
// fail where it opens its file.
static int check_empty_names(const pv_options &o)
{
    const char *option = nullptr;
    if (o.record && !*o.record)
        option = "--record";
    else if (o.dump_misses && !*o.dump_misses)
        option = "--dump-misses";
    if (option) {
        fprintf(stderr, "error: an empty file name for %s\n", option);
        return -1;
    }
    for (int i = 0; i < o.nshots; i++) {
        if (!*o.shots[i].path) {
            fprintf(stderr, "error: an empty file name for --screenshot %lld:\n",
                    (long long)o.shots[i].frame);
            return -1;
        }
    }
    return 0;
}

int output_paths_check_options(const pv_options &o)
{
    if (check_empty_names(o) != 0)
        return -1;
    std::vector<pv_output> outs;
    if (o.wav)
        outs.push_back({"--wav", o.wav});
    if (o.record)
        outs.push_back({"--record", o.record});
    if (o.dump_misses)
        outs.push_back({"--dump-misses", o.dump_misses});
    for (int i = 0; i < o.nshots; i++)
        outs.push_back({"--screenshot", o.shots[i].path});
    return output_paths_check(outs.data(), (int)outs.size());
}
