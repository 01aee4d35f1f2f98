// Files the program reads whole or replaces: only regular files are read or
// replaced, nothing else at a path is opened in a way that can block (a
// FIFO, a device) or is ever replaced (a device node, a directory).
//
// Shared by the runtime (the missed-entry list, the ROM files) and the
// offline translator (its units and manifest), so it lives in the ROM-set
// library that both link.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <unistd.h>   // close() for the descriptors handed out

enum pv_file_kind {
    PV_FILE_REGULAR,   // a regular file, opened for reading
    PV_FILE_MISSING,   // nothing at the path
    PV_FILE_OTHER,     // a directory, FIFO, device or socket
    PV_FILE_ERROR,     // the path cannot be examined or opened (errno says why)
};

// Opens the path for reading when it names a regular file (symbolic links
// followed) and stores the descriptor in fd. The kind is tested before the
// open and again on the open descriptor, which is opened without blocking,
// so a FIFO or a device at the path neither blocks nor is read.
pv_file_kind pv_file_open_regular(const char *path, int *fd);

// The file a path finally names once symbolic links in its last component
// are followed: replacing that file updates the link's target instead of
// putting a plain file in place of the link. Returns 0, or -1 when the links
// go round in a loop or cannot be read, or when the walk does not end at the
// file the path names (a link of /proc whose text names another file, or
// none, as for a deleted or hidden file or a pipe).
int pv_file_resolve(const char *path, std::string *out);

// How an output goes to path. The kernel follows the path's links first:
// what is there and is not a regular file (a pipe, as /dev/stdout may be, a
// FIFO, socket, device or directory) gives PV_FILE_OTHER, and is written at
// path itself as a stream. A regular file (PV_FILE_REGULAR, its status in
// st) or nothing (PV_FILE_MISSING) is replaced through a new file beside
// target, the name the link walk of pv_file_resolve ends at. PV_FILE_ERROR:
// the links go round in a loop, the path cannot be examined, or the walk
// does not end at the file the path names (a link of /proc to a deleted or
// anonymous file), which is then never replaced.
pv_file_kind pv_file_output(const char *path, std::string *target, struct stat *st);

// The folder a file at path is made in: all of path up to its last '/'
// ("/" for a file in the root, "." for a bare name).
std::string pv_file_folder_of(const std::string &path);

// Writes all n bytes to fd, carrying on after interruptions. Returns 0 or -1.
int pv_file_write_all(int fd, const void *data, size_t n);

// The mode a new file replacing `old` gets: old's permission bits (0777),
// never its set-user-ID, set-group-ID or sticky bit, or for a new file 0666
// less the umask.
mode_t pv_file_mode_for(const struct stat *old);

// Makes a new empty file beside target, with its extension (an encoder picks
// its container by the name) and the given mode. Its name does not grow with
// the target's, so any name that fits the folder has one. Returns the
// descriptor and stores the name, or -1. The file counts as unfinished (see
// below) until pv_file_temp_commit or pv_file_temp_discard.
int pv_file_temp_beside(const std::string &target, mode_t mode, std::string *tmp);
// Renames the temporary file over target. Returns 0, or -1 with the
// temporary file still there and still unfinished.
int pv_file_temp_commit(const std::string &tmp, const std::string &target);
// Removes the temporary file.
void pv_file_temp_discard(const std::string &tmp);

// Unfinished files: files a run has begun and would not leave behind if it
// ended at once (the temporary files above, a recording made straight at its
// path), listed so that a process ending on a signal can remove them. The
// list holds a few at a time; a path too long for it is not listed.
void pv_file_unfinished_add(const char *path);
void pv_file_unfinished_drop(const char *path);
// Removes every listed file that is still a regular file. Only
// async-signal-safe calls: a signal handler may call it.
void pv_file_unfinished_remove_all(void);

// Writes the bytes into the file at path (followed through symbolic links,
// as pv_file_output finds it), which must be a regular file or missing. The bytes go to a temporary file
// beside it that is then renamed over it, so a failed write leaves the old
// contents whole; where no temporary file can be made there (a read-only
// folder), nothing is written. Anything but a regular file is left
// untouched. Returns 0 or -1.
int pv_file_replace(const char *path, const void *data, size_t n);

// 1 when the path names a regular file holding exactly these bytes, else 0.
// Only a file of the same size is read, and no further than that size.
int pv_file_holds(const char *path, const void *data, size_t n);
