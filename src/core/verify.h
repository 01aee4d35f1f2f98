// Verification of translated blocks: each block runs with the bus access
// log on, is re-run in the interpreter against that log, and every block
// whose result differs is counted; the first few are reported in detail.
#pragma once

#include <cstdint>
#include "machine/pv_runtime.h"

// Clears the counts of checked and mismatched blocks.
void verify_reset(void);

// Calls the routine with the access log on, then re-runs as many
// instructions in the interpreter from the same state and compares. The
// routine's result always stands.
void verify_call(pv_recomp_fn *fn);

// The closing "[verify]" line of the run report.
void verify_print_counts(void);
