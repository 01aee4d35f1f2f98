// 68000 processor operations on the shared register record pv_cpu: whole
// status-register writes and exception entry (declared with the translated
// code's runtime), interrupt entry and the processor reset.
#pragma once

#include <cstdint>
#include "machine/pv_runtime.h"

// Sets T, S, the mask and the flags of a state record from a status-register
// value, without exchanging stack pointers.
void cpu_unpack_sr(pv_cpu_state *st, uint32_t sr);

// The registers, the status register and the program counter of pv_cpu
// handed to the interpreter, and taken back from it; the interpreter's
// STOP state and interrupt line are left to the caller.
void cpu_to_interpreter(void);
void cpu_from_interpreter(void);

// The pending interrupt level: 3, 2 or 1 for the highest request bit of
// pv_irq_pending (bit 2, 1, 0), 0 when none is set.
static inline unsigned cpu_pending_level(void)
{
    return pv_irq_level(pv_irq_pending);
}

// Interrupt entry at the given level (1-3): frame, autovector, 44 cycles;
// leaves the STOP state.
void cpu_interrupt(unsigned level);

// The processor reset: supervisor state, mask 7, the stack pointer and the
// program counter from the reset vectors.
void exec_reset(void);
