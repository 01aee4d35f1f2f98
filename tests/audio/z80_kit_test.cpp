// The Z80 kit layer: whole-instruction steps, idle steps while halted,
// latched NMI, interrupt modes with an undriven vector bus, the register
// view inside port callbacks and a 64-bit T-state counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "z80/z80.h"

namespace {

uint8_t s_mem[65536];
struct port_seen {
    uint8_t port;
    uint16_t pc;
    uint8_t a, b;
};
std::vector<port_seen> s_ports;

uint8_t mem_read(void *, uint16_t addr) { return s_mem[addr]; }
void mem_write(void *, uint16_t addr, uint8_t v) { s_mem[addr] = v; }
uint8_t port_read(z80_context *z, uint8_t port)
{
    s_ports.push_back({port, z->pc, z->a, z->b});
    return 0x99;
}
void port_write(z80_context *z, uint8_t port, uint8_t) { s_ports.push_back({port, z->pc, z->a, z->b}); }

// One record for the whole executable: the engine state it owns lives on.
z80_context s_cpu;

z80_context *boot(std::initializer_list<uint8_t> program)
{
    memset(s_mem, 0, sizeof s_mem);
    std::copy(program.begin(), program.end(), s_mem);
    s_ports.clear();
    z80_init(&s_cpu);
    s_cpu.mem_read_cb = mem_read;
    s_cpu.mem_write_cb = mem_write;
    s_cpu.port_read_cb = port_read;
    s_cpu.port_write_cb = port_write;
    return &s_cpu;
}

// Registers as of the end of the last step.
uint16_t pc_of(z80_context *z)
{
    z80_regs r;
    z80_get_regs(z, &r);
    return r.pc;
}
uint8_t a_of(z80_context *z)
{
    z80_regs r;
    z80_get_regs(z, &r);
    return (uint8_t)(r.af >> 8);
}

// Step until PC reaches `pc`; fails after `limit` steps.
bool run_to(z80_context *z, uint16_t pc, int limit = 100)
{
    for (int i = 0; i < limit; i++) {
        if (pc_of(z) == pc)
            return true;
        z80_step(z);
    }
    return pc_of(z) == pc;
}

TEST(Z80Kit, InitClearsCallbacksAndCounter)
{
    z80_context *z = boot({0x00});
    z80_step(z);
    z->irq = 1;
    z80_gen_nmi(z);
    z->user = z;
    z80_init(z);
    EXPECT_EQ(z->mem_read_cb, nullptr);
    EXPECT_EQ(z->port_write_cb, nullptr);
    EXPECT_EQ(z->user, nullptr);
    EXPECT_EQ(z->tstates, 0u);
    EXPECT_EQ(z->pc, 0);
    EXPECT_EQ(z->irq, 0);
    EXPECT_EQ(z->nmi, 0);
}

TEST(Z80Kit, PrefixedInstructionsAreOneStep)
{
    struct row {
        const char *what;
        std::vector<uint8_t> code;
        int tstates;
    };
    const row rows[] = {
        {"LD IX,1234h", {0xDD, 0x21, 0x34, 0x12}, 14},
        {"SET 0,(IX+1)", {0xDD, 0xCB, 0x01, 0xC6}, 23},
        {"LD A,I", {0xED, 0x57}, 9},
        {"RLC B", {0xCB, 0x00}, 8},
    };
    for (const row &r : rows) {
        z80_context *z = boot({});
        memcpy(s_mem, r.code.data(), r.code.size());
        EXPECT_EQ(z80_step(z), r.tstates) << r.what;
        EXPECT_EQ(pc_of(z), r.code.size()) << r.what;
        EXPECT_EQ(z->tstates, (uint64_t)r.tstates) << r.what;
    }
}

TEST(Z80Kit, HaltedCpuIdlesFourTStates)
{
    z80_context *z = boot({0x76, 0x3C}); // HALT; INC A
    z80_step(z);
    uint16_t pc = pc_of(z);
    uint8_t a = a_of(z);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(z80_step(z), 4);
        EXPECT_EQ(pc_of(z), pc);
        EXPECT_EQ(a_of(z), a);
    }
}

TEST(Z80Kit, NmiIsEnteredAfterTheInstructionAndCountedInIt)
{
    z80_context *z = boot({0x31, 0x00, 0x00, 0x00}); // LD SP,0; NOP
    z80_step(z);
    z80_gen_nmi(z);
    EXPECT_EQ(z80_step(z), 4 + 11);
    EXPECT_EQ(pc_of(z), 0x66);
    EXPECT_EQ(z->nmi, 0);
    // The return address on the stack is the next instruction.
    EXPECT_EQ(s_mem[0xFFFE], 0x04);
    EXPECT_EQ(s_mem[0xFFFF], 0x00);
}

// z80ex holds off interrupts right after EI; a requested NMI must survive
// that and be entered exactly once.
TEST(Z80Kit, NmiRequestedAroundEiIsNeverDropped)
{
    z80_context *z = boot({0xFB, 0xFB, 0xFB, 0x00, 0x00, 0x76}); // EI EI EI NOP NOP HALT
    // LD HL,8000h; INC (HL); HALT
    memcpy(s_mem + 0x66, "\x21\x00\x80\x34\x76", 5);
    z80_gen_nmi(z);
    ASSERT_TRUE(run_to(z, 0x66, 6));
    for (int i = 0; i < 8; i++)
        z80_step(z);
    EXPECT_EQ(s_mem[0x8000], 1);
    EXPECT_EQ(z->nmi, 0);
}

TEST(Z80Kit, HaltIsLeftByAnNmi)
{
    z80_context *z = boot({0x31, 0x00, 0x00, 0x76, 0x00}); // LD SP,0; HALT; NOP
    for (int i = 0; i < 3; i++)
        z80_step(z);
    z80_gen_nmi(z);
    z80_step(z);
    EXPECT_EQ(pc_of(z), 0x66);
    // Returns to the instruction after HALT.
    EXPECT_EQ(s_mem[0xFFFE], 0x04);
}

TEST(Z80Kit, MaskableInterruptModesWithUndrivenVectorBus)
{
    struct row {
        uint8_t im_opcode; // second byte of IM n
        uint16_t handler;
    };
    // Mode 2 reads the handler address from I * 256 + 0xFF.
    const row rows[] = {{0x46, 0x0038}, {0x56, 0x0038}, {0x5E, 0x2345}};
    for (const row &r : rows) {
        // LD A,12h; LD I,A; IM n; EI; HALT
        z80_context *z = boot({0x3E, 0x12, 0xED, 0x47, 0xED, r.im_opcode, 0xFB, 0x76});
        s_mem[0x12FF] = 0x45;
        s_mem[0x1300] = 0x23;
        for (int i = 0; i < 6; i++)
            z80_step(z);
        EXPECT_EQ(pc_of(z), 7) << "IM opcode " << int(r.im_opcode);
        z->irq = 1;
        z80_step(z);
        EXPECT_EQ(pc_of(z), r.handler) << "IM opcode " << int(r.im_opcode);
        EXPECT_EQ(z->irq, 0);
    }
}

TEST(Z80Kit, MaskableRequestWaitsWhileInterruptsAreDisabled)
{
    z80_context *z = boot({0x00, 0x00, 0xFB, 0x00, 0x00}); // NOP NOP EI NOP NOP
    z->irq = 1;
    z80_step(z);
    z80_step(z);
    EXPECT_EQ(z->irq, 1);
    z80_step(z); // EI: not accepted right after it
    EXPECT_EQ(pc_of(z), 3);
    z80_step(z);
    EXPECT_EQ(pc_of(z), 0x38);
    EXPECT_EQ(z->irq, 0);
}

TEST(Z80Kit, PortCallbacksSeeRegistersFromBeforeTheInstruction)
{
    // LD A,55h; LD B,66h; LD C,0Bh; IN A,(09h); IN D,(C); INI; OUT (0Ch),A
    z80_context *z = boot({0x3E, 0x55, 0x06, 0x66, 0x0E, 0x0B, 0xDB, 0x09, 0xED, 0x50,
                           0xED, 0xA2, 0xD3, 0x0C});
    for (int i = 0; i < 7; i++)
        z80_step(z);
    ASSERT_EQ(s_ports.size(), 4u);
    EXPECT_EQ(s_ports[0].port, 0x09);
    EXPECT_EQ(s_ports[0].pc, 8);
    EXPECT_EQ(s_ports[0].a, 0x55);
    EXPECT_EQ(s_ports[1].port, 0x0B);
    EXPECT_EQ(s_ports[1].pc, 10);
    EXPECT_EQ(s_ports[1].a, 0x99);
    EXPECT_EQ(s_ports[1].b, 0x66);
    EXPECT_EQ(s_ports[2].pc, 12);
    EXPECT_EQ(s_ports[2].b, 0x66); // INI counts B down after the transfer
    EXPECT_EQ(s_ports[3].port, 0x0C);
    EXPECT_EQ(z->b, 0x65);
}

TEST(Z80Kit, TStateCounterCrosses32Bits)
{
    z80_context *z = boot({0x00, 0x00, 0x00});
    z->tstates = 0xFFFFFFFAull;
    z80_step(z);
    z80_step(z);
    EXPECT_EQ(z->tstates, 0x100000002ull);
}

} // namespace
