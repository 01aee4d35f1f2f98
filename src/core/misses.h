// Missed entry points: the addresses the interpreter had to run for want of
// a routine, the interpreter profile of where it ran, and the merge of the
// misses into the list file for the translator's next run.
#pragma once

#include <cstddef>
#include <cstdint>

// Forgets the misses and the profile of an earlier run. 0, or -1 when the
// miss bitmap cannot be had.
int misses_init(void);

// Records an address that had to be interpreted for want of a routine.
void note_miss(uint32_t address);

// Adds n instructions interpreted from the given entry to the profile.
void profile_add(uint32_t entry, uint64_t n);

// The "[profile]" lines of the run report, when PV_PROFILE is set.
void profile_print(void);

// The number of misses recorded this run.
size_t misses_count(void);

// Merges this run's misses into the list file at path and says how many it
// lists. 0, or -1 after saying why not. A list that already holds every
// miss of the run is left as it is, byte for byte. Otherwise the list is
// locked (flock, exclusive) from its read to the rename of the new list
// over it, so runs merging into one list at once take turns and every run's
// entries are kept; while another run holds the lock a line says that this
// one waits, and a run that cannot have the lock within the wait (20 s)
// leaves the list as it is and says so.
int exec_dump_misses(const char *path);

// Checks at start-up that the merge at exit can read and replace the list
// at path: when it is there, a missed-entry list it may read (through its
// links); anything else there (a directory, a FIFO, a device) is refused,
// and so is a folder that is missing or may not be written. 0, or -1 after
// saying why not.
int misses_check_list(const char *path);

// Sets how long a merge waits for the list's lock, in milliseconds, and
// returns the wait set before (for tests).
int misses_set_lock_wait(int ms);
