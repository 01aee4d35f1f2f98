// Our 68000 interpreter: the operations the runtime drives it with, and the
// memory callbacks that the runtime supplies.
#pragma once

#include <cstdint>

enum {
    M68K_CPU_TYPE_68000 = 1,
};

// Register indices for m68k_set_reg / m68k_get_reg.
enum {
    M68K_REG_D0 = 0,   // D0-D7: 0-7
    M68K_REG_A0 = 8,   // A0-A6: 8-14
    M68K_REG_SP = 15,  // the active stack pointer
    M68K_REG_PC = 16,
    M68K_REG_SR = 17,  // only the bits of 0xA71F; setting it never swaps stack pointers
    M68K_REG_USP = 19, // the user stack pointer (inactive while S = 1)
    M68K_REG_SSP = 20, // the supervisor stack pointer (inactive while S = 0)
};

void m68k_init(void);
void m68k_set_cpu_type(unsigned type);
// Takes a due interrupt, then runs whole instructions (at least one unless
// stopped) until the budget is used or the time slice is ended. Returns the
// cycles used; a stopped processor returns the whole budget.
int m68k_execute(int cycles);
// Cycles the running m68k_execute has used so far. Each instruction's whole
// time, run-time parts included, is taken before its first memory access, so
// from a memory callback this counts the accessing instruction as done.
int m68k_cycles_used(void);
void m68k_end_timeslice(void);
// Latches an interrupt level 0-7 (0 = none); taken by autovector.
void m68k_set_irq(unsigned level);
void m68k_set_reg(int index, unsigned value);
unsigned m68k_get_reg(void *context, int index);
// Writes the text of the instruction at pc; returns its length in bytes.
unsigned m68k_disassemble(char *buffer, unsigned pc, unsigned cpu_type);
// The longest text m68k_disassemble writes, terminating zero included.
enum { M68K_DISASM_MAX = 64 };

// The STOP state; only the runtime's interpreter glue touches these.
int m68k_is_stopped(void);
void m68k_set_stopped(int stopped);

// Memory callbacks, defined by the program that embeds the interpreter.
// Reads return the value in the low 8, 16 or 32 bits.
unsigned m68k_read_memory_8(unsigned address);
unsigned m68k_read_memory_16(unsigned address);
unsigned m68k_read_memory_32(unsigned address);
void m68k_write_memory_8(unsigned address, unsigned value);
void m68k_write_memory_16(unsigned address, unsigned value);
void m68k_write_memory_32(unsigned address, unsigned value);
unsigned m68k_read_immediate_16(unsigned address);
unsigned m68k_read_immediate_32(unsigned address);
unsigned m68k_read_pcrelative_8(unsigned address);
unsigned m68k_read_pcrelative_16(unsigned address);
unsigned m68k_read_pcrelative_32(unsigned address);
unsigned m68k_read_disassembler_16(unsigned address);
unsigned m68k_read_disassembler_32(unsigned address);
