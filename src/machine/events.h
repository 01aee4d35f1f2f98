// What the devices tell the scheduler: a device that arms an event earlier
// than the scheduler knows of, or changes the pending interrupt levels,
// reports it here so that the 68000 stops or takes the interrupt in time.
// Declared by the machine, which calls them; defined by the execution core
// (core/exec.cpp), which runs the 68000 between events.
#pragma once

#include <cstdint>

// An event falls due at the given 68000 cycle.
void exec_event_changed(int64_t deadline);
// pv_irq_pending has changed.
void exec_irq_changed(void);
