// The files a run writes: each must be named, and no two of its outputs
// may be one file.
#pragma once

#include "core/options.h"

// One output of the run: the option that names it and its path.
struct pv_output {
    const char *option;
    const char *path;
};

// 0 when no two of the outputs are one file, else -1 after
// "error: OPTION PATH and OPTION PATH name the same file". A file is the
// same by name, through symbolic links or as a hard link; one not made yet
// is the same when its folder and name are, links followed. Screenshots may
// share a file (the later replaces the earlier), and so may outputs to the
// null device, which keeps nothing. An empty path is skipped: it names no
// file and fails on its own.
int output_paths_check(const pv_output *outs, int n);

// The same for the outputs of a command line: --wav, --record,
// --dump-misses and the screenshots, in that order. Before that, an empty
// name for --record, --dump-misses or a screenshot is refused with
// "error: an empty file name for --record" (or --dump-misses, or
// "--screenshot N:" with the frame of that request): -1, nothing read or
// written. An empty --wav name is not refused here; its file fails to open.
int output_paths_check_options(const pv_options &o);
