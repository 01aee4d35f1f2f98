// Execution core: the dispatch tables and the dispatch loop that runs
// translated routines and falls back to the interpreter, and the run report.
#pragma once

#include <cstdint>
#include "core/misses.h"
#include "machine/events.h"
#include "machine/pv_runtime.h"

// Fills the dispatch tables from the routine table (in interpreter-only
// mode no routine is looked up) and clears the counters, the misses and the
// profile. 0, or -1 after saying that memory ran out.
int exec_init(const pv_recomp_entry *table, uint64_t count, int interp_only);
void exec_set_verify(int on);
void exec_run(int64_t target);
void exec_report(void);

// Counters printed by the run report.
extern uint64_t exec_native_blocks;   // translated-routine calls
extern uint64_t exec_interp_instrs;   // instructions stepped in mixed mode
