// The bridge to the 68000 interpreter: hands the processor state over and
// back, runs and steps it, and serves its memory callbacks. The only code
// that talks to the interpreter.
#pragma once

#include <cstdint>

// Sets the interpreter up for the 68000.
void mus_init(void);

// Hands the processor state to the interpreter, offering it the pending
// interrupt level, and takes it back.
void to_musashi(void);
void from_musashi(void);

// Runs the interpreter for up to `budget` cycles from pv_cycles and adds the
// cycles it used to pv_cycles.
void mus_execute(int budget);
// Runs one instruction without keeping time (a verification replay).
void mus_step(void);
// The interpreter's program counter.
uint32_t mus_pc(void);
// Offers an interrupt level to the interpreter.
void mus_set_irq(unsigned level);
// Disassembles the instruction at pc into text (256 bytes).
void mus_disassemble(char *text, uint32_t pc);

// The interpreter's STOP state.
int mus_stopped(void);
void mus_set_stopped(void);
void mus_clear_stopped(void);

// While the interpreter holds the state: a moved deadline ends its time
// slice, a changed interrupt request is offered to it at once.
void mus_deadline_moved(void);
void mus_irq_changed(void);

// While a translated block is re-run for verification, the interpreter's
// data accesses and instruction fetches go here instead of to memory.
struct mus_replay_ops {
    uint32_t (*read)(uint32_t address, unsigned size);
    void (*write)(uint32_t address, unsigned size, uint32_t value);
    unsigned (*fetch)(unsigned address);
};
// Null: accesses reach memory again.
void mus_set_replay(const mus_replay_ops *ops);

// Where the disassembler reads a word: a source that stores it and returns
// 1, or 0 for the memory map. Null: the memory map alone.
typedef int (*mus_listing_fn)(uint32_t address, unsigned *word);
void mus_set_listing(mus_listing_fn fn);
