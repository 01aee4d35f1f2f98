// The state the 68000 side shares between its modules and translated code:
// the register record, the master clock and the interrupt levels pending.
#include "machine/pv_runtime.h"

pv_cpu_state pv_cpu;
int64_t pv_cycles;
int64_t pv_next_event;
uint64_t pv_icount;
int64_t pv_frame_start;
uint8_t pv_irq_pending;
