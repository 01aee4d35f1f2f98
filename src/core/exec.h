// Execution core: dispatch loop, interpreter bridge, verification, missed
// entries and the run report.
#pragma once

#include <cstdint>
#include "../machine/pv_runtime.h"

void exec_init(const pv_recomp_entry *table, uint64_t count, int interp_only);
void exec_set_verify(int on);
void exec_run(int64_t target);
void exec_event_changed(int64_t deadline);
void exec_irq_changed(void);
void exec_reset(void);
void exec_report(void);
int exec_dump_misses(const char *path);
