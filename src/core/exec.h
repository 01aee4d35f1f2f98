// Execution core: dispatch loop, interpreter bridge, verification, missed
// entries and the run report.
#pragma once

#include <cstdint>
#include "machine/events.h"
#include "machine/pv_runtime.h"

void exec_init(const pv_recomp_entry *table, uint64_t count, int interp_only);
void exec_set_verify(int on);
void exec_run(int64_t target);
void exec_reset(void);
void exec_report(void);
int exec_dump_misses(const char *path);

// Counters printed by the run report.
extern uint64_t exec_native_blocks;   // translated-routine calls
extern uint64_t exec_interp_instrs;   // instructions stepped in mixed mode

// Sets T, S, the mask and the flags of a state record from a status-register
// value, without exchanging stack pointers.
void cpu_unpack_sr(pv_cpu_state *st, uint32_t sr);

// The registers, the status register and the program counter of pv_cpu
// handed to the interpreter, and taken back from it; the interpreter's
// STOP state and interrupt line are left to the caller.
void cpu_to_interpreter(void);
void cpu_from_interpreter(void);

// Interrupt entry at the given level (1-3): frame, autovector, 44 cycles;
// leaves the STOP state.
void cpu_interrupt(unsigned level);

// Records an address that had to be interpreted for want of a routine.
void note_miss(uint32_t address);

// The window tag: the program-ROM offset that the banked window shows, in
// 64 KB units (0 when the program ROM is too small to have banks). Window
// entries of the routine table and window misses carry the tag of their
// bank in bits 24-31; translated window code tests it after its writes.
uint32_t pv_window_tag(void);

// Hands the processor state to the interpreter and takes it back.
void to_musashi(void);
void from_musashi(void);

// The interpreter's STOP state.
int mus_stopped(void);
void mus_set_stopped(void);
void mus_clear_stopped(void);
