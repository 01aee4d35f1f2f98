// Z80 CPU kit: the interface the sound side drives. The record holds the
// four bus callbacks, the caller's user pointer, a 64-bit T-state counter,
// the registers the port callbacks look at and the two interrupt requests;
// the instruction engine behind it is z80ex.
#pragma once

#include <cstdint>

struct z80_context;

// Memory callbacks receive the record's `user` pointer and a 16-bit
// address; port callbacks receive the record itself and the low 8 bits of
// the port address.
typedef uint8_t (*z80_mem_read_fn)(void *user, uint16_t addr);
typedef void (*z80_mem_write_fn)(void *user, uint16_t addr, uint8_t value);
typedef uint8_t (*z80_port_read_fn)(z80_context *z, uint8_t port);
typedef void (*z80_port_write_fn)(z80_context *z, uint8_t port, uint8_t value);

struct z80_context {
    z80_mem_read_fn mem_read_cb;
    z80_mem_write_fn mem_write_cb;
    z80_port_read_fn port_read_cb;
    z80_port_write_fn port_write_cb;
    void *user;
    // T-states executed since z80_init; the owner may set it.
    uint64_t tstates;
    // PC, A and B: current while a port callback runs (PC already past the
    // whole input instruction, A and B as they were before it) and after
    // z80_init; steps do not refresh them (z80_get_regs reads them all).
    uint16_t pc;
    uint8_t a;
    uint8_t b;
    // Maskable-interrupt request, driven by the owner as a level; cleared
    // when the interrupt is taken.
    uint8_t irq;
    // NMI requested by z80_gen_nmi and not yet taken.
    uint8_t nmi;
    // The engine's own state, created by the first z80_init of this record.
    void *core;
};

// Reset the CPU (PC 0, interrupts disabled, mode 0, not halted), drop both
// interrupt requests, zero `tstates` and clear the callbacks and `user`.
// The record must start zeroed (static storage); the engine state it
// creates on first use is kept for every later reset.
void z80_init(z80_context *z);

// One whole instruction, prefixes included, or an idle step of 4 T-states
// while halted; a requested NMI, else an accepted maskable interrupt, is
// entered after it and counted in the same step. Returns the T-states of
// the step, which are also added to `tstates`.
int z80_step(z80_context *z);

// Request an NMI; it stays requested until the CPU enters it.
void z80_gen_nmi(z80_context *z);

// 1 when the next step is an idle step that enters nothing: the CPU is
// halted, no NMI is requested, and either no maskable interrupt is
// requested or interrupts are disabled. Until one of the requests changes,
// every step after it is the same idle step.
int z80_idling(z80_context *z);

// Exactly what `steps` calls of z80_step do while z80_idling holds
// throughout, in one go: 4 T-states each, added to `tstates`, and R
// advanced by one each (the idle step's opcode fetch). Returns the
// T-states.
uint64_t z80_idle(z80_context *z, uint64_t steps);

// The whole register file as the engine holds it at the end of the last
// step. `r` is the register as LD A,R reads it (bit 7 kept apart from the
// counting lower bits).
struct z80_regs {
    uint16_t af, bc, de, hl;
    uint16_t af2, bc2, de2, hl2;
    uint16_t ix, iy, sp, pc;
    uint8_t i, r, iff1, iff2, im, halted;
};
void z80_get_regs(z80_context *z, z80_regs *out);
