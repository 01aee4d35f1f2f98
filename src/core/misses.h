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
// lists. 0, or -1 after saying why not.
int exec_dump_misses(const char *path);
