// Scripted stand-in for the 68000 interpreter, driven by the tests.
#include <cstdio>
#include <gtest/gtest.h>
#include "fake.h"
#include "m68k/m68k.h"

fake_cpu fk;

void fake_cpu_reset(void)
{
    // Also drops the script and the recorded calls of the previous test.
    fk = fake_cpu{};
    fk.default_cycles = 4;
}

void m68k_init(void) { fk.inits++; }
void m68k_set_cpu_type(unsigned type) { fk.cpu_type = type; }
void m68k_end_timeslice(void)
{
    fk.end_slice = 1;
    fk.end_slice_calls++;
}

void m68k_set_irq(unsigned level)
{
    fk.irq = level;
    fk.irq_calls.push_back(level);
}

int m68k_is_stopped(void) { return fk.stopped; }
void m68k_set_stopped(int stopped) { fk.stopped = stopped; }

// Bit 13 of the status register is the supervisor bit.
static bool fake_s(void) { return (fk.sr >> 13) & 1; }

// The mask 0xA71F keeps the status bits a 68000 has. Only the inactive stack pointer can be set by
// name, USP in supervisor mode and SSP in user mode, so SR must be set first; the active one is
// register 15.
void m68k_set_reg(int index, unsigned value)
{
    if (index < 8)
        fk.d[index] = value;
    else if (index < 16)
        fk.a[index - 8] = value;
    else if (index == M68K_REG_PC)
        fk.pc = value;
    else if (index == M68K_REG_SR)
        fk.sr = (uint16_t)(value & 0xA71F);
    else if (index == M68K_REG_USP && fake_s())
        fk.other_sp = value;
    else if (index == M68K_REG_SSP && !fake_s())
        fk.other_sp = value;
    else
        ADD_FAILURE() << "set of register " << index << " with S=" << fake_s();
}

unsigned m68k_get_reg(void *context, int index)
{
    EXPECT_EQ(context, nullptr);
    if (index < 8)
        return fk.d[index];
    if (index < 16)
        return fk.a[index - 8];
    if (index == M68K_REG_PC)
        return fk.pc;
    if (index == M68K_REG_SR)
        return fk.sr;
    if ((index == M68K_REG_USP && fake_s()) || (index == M68K_REG_SSP && !fake_s()))
        return fk.other_sp;
    ADD_FAILURE() << "get of register " << index << " with S=" << fake_s();
    return 0;
}

int m68k_execute(int cycles)
{
    fk.budgets.push_back(cycles);
    // A request to end the slice counts only if made while this call runs.
    fk.end_slice = 0;
    // A stopped processor uses up its whole budget without running an instruction.
    if (fk.stopped)
        return cycles;
    fk.used = 0;
    // At least one instruction runs, and the last may overshoot: a budget of 10 with 4-cycle
    // instructions runs three and returns 12.
    do {
        auto it = fk.program.find(fk.pc);
        if (it != fk.program.end()) {
            // A scripted instruction must move fk.pc itself, or it is found again on the next
            // turn.
            fk.used += it->second();
        } else {
            fk.pc += 2;
            fk.used += fk.default_cycles;
        }
        fk.steps++;
    } while (fk.used < cycles && !fk.end_slice && !fk.stopped);
    return fk.used;
}

int m68k_cycles_used(void) { return fk.used; }

unsigned m68k_disassemble(char *buffer, unsigned pc, unsigned cpu_type)
{
    EXPECT_EQ(cpu_type, 1u);
    sprintf(buffer, "dc.w $%04X", m68k_read_disassembler_16(pc));
    return 2;
}
