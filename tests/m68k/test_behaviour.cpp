// Behaviour of the interpreter that the runtime and the translated code rely
// on: run-time timing, access order, exceptions, interrupts, STOP, the time
// slice and the register interface.
#include "flat_memory.h"

#include "m68k/m68k.h"
#include "m68k/m68k_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

constexpr uint32_t k_code = 0x1000;
constexpr uint32_t k_stack = 0x8000;

class M68k : public ::testing::Test {
protected:
    void SetUp() override {
        flat_init();
        std::memset(g_mem, 0, 0x20000);
        m68k_init();
        m68k_set_cpu_type(M68K_CPU_TYPE_68000);
        m68k_set_irq(0);
        m68k_set_stopped(0);
        m68k_set_reg(M68K_REG_SR, 0x2700);
        m68k_set_reg(M68K_REG_SSP, k_stack);
        m68k_set_reg(M68K_REG_USP, 0x6000);
        for (int i = 0; i < 15; i++)
            m68k_set_reg(i, 0);
        m68k_set_reg(M68K_REG_PC, k_code);
        // Every exception and interrupt vector points at its own handler address.
        for (uint32_t v = 2; v < 64; v++)
            flat_put32(v * 4, 0x4000 + v * 16);
        g_log.clear();
        g_logging = false;
    }
    void TearDown() override { g_logging = false; }

    static void code(std::initializer_list<uint16_t> words, uint32_t at = k_code) {
        for (uint16_t w : words) {
            flat_put16(at, w);
            at += 2;
        }
    }
    static unsigned reg(int i) { return m68k_get_reg(nullptr, i); }
    static int step() { return m68k_execute(1); }
};

TEST_F(M68k, DbraLoopCosts1918CyclesIn128Instructions) {
    // move.w #62,d0 / clr.l (a0)+ / dbra d0,*-2 / rts
    code({0x303C, 62, 0x4298, 0x51C8, 0xFFFC, 0x4E75});
    m68k_set_reg(M68K_REG_A0, 0x10000);
    m68k_set_reg(M68K_REG_SSP, k_stack - 4);
    flat_put32(k_stack - 4, 0x2000); // return address
    int cycles = 0, count = 0;
    while (reg(M68K_REG_PC) != 0x2000 && count < 1000) {
        cycles += step();
        count++;
    }
    EXPECT_EQ(cycles, 1918);
    EXPECT_EQ(count, 128);
    EXPECT_EQ(reg(M68K_REG_A0), 0x10000u + 63 * 4);
    EXPECT_EQ(reg(M68K_REG_D0) & 0xFFFF, 0xFFFFu);
}

struct timing_case {
    const char *what;
    std::initializer_list<uint16_t> words;
    int reg_index;
    uint32_t reg_value;
    uint16_t sr;
    int cycles;
};

TEST_F(M68k, RunTimeAndTableTimes) {
    const timing_case cases[] = {
        {"add.l d3,d1", {0xD283}, -1, 0, 0x2700, 6},
        {"addq.w #1,a0", {0x5248}, -1, 0, 0x2700, 4},
        {"addq.l #1,a0", {0x5288}, -1, 0, 0x2700, 8},
        {"add.w #imm,d0 (0xD07C)", {0xD07C, 1}, -1, 0, 0x2700, 10},
        {"addi.w #imm,d0", {0x0640, 1}, -1, 0, 0x2700, 8},
        {"rol.b d6,d4, d6 = 0x41", {0xED3C}, M68K_REG_D0 + 6, 0x41, 0x2700, 8},
        {"rol.b d6,d4, d6 = 64", {0xED3C}, M68K_REG_D0 + 6, 64, 0x2700, 6},
        {"lsr.l d0,d1, d0 = 63", {0xE0A9}, M68K_REG_D0, 63, 0x2700, 134},
        {"lsl.w #8,d1", {0xE149}, -1, 0, 0x2700, 22},
        {"beq.s not taken", {0x6702}, -1, 0, 0x2700, 8},
        {"bne.w not taken", {0x6600, 4}, -1, 0, 0x2704, 12},
        {"beq.s taken", {0x6702}, -1, 0, 0x2704, 10},
        {"bne.w taken", {0x6600, 4}, -1, 0, 0x2700, 10},
        {"dbmi d0, N = 1", {0x5BC8, 0xFFFE}, M68K_REG_D0, 5, 0x2708, 12},
        {"dbmi d0, branch", {0x5BC8, 0xFFFE}, M68K_REG_D0, 5, 0x2700, 10},
        {"dbmi d0, expires", {0x5BC8, 0xFFFE}, M68K_REG_D0, 0, 0x2700, 14},
        {"mulu d2,d3", {0xC6C2}, M68K_REG_D0 + 2, 0xFFFF, 0x2700, 38},
        {"divs (a0)+,d2", {0x85D8}, M68K_REG_A0, 0x10000, 0x2700, 162},
        {"st d0", {0x50C0}, -1, 0, 0x2700, 6},
        {"sf d0", {0x51C0}, -1, 0, 0x2700, 4},
        {"tas (a0)", {0x4AD0}, M68K_REG_A0, 0x10000, 0x2700, 18},
        {"move #$2000,sr", {0x46FC, 0x2000}, -1, 0, 0x2700, 16},
        {"move sr,-(a7)", {0x40E7}, -1, 0, 0x2700, 14},
        {"rte", {0x4E73}, -1, 0, 0x2700, 20},
        {"trap #15", {0x4E4F}, -1, 0, 0x2700, 38},
        {"line a", {0xA000}, -1, 0, 0x2700, 38},
        {"line f (0xF000 range)", {0xF000}, -1, 0, 0x2700, 34},
        {"line f", {0xF800 + 0x100}, -1, 0, 0x2700, 38},
        {"undefined word", {0x4AFB}, -1, 0, 0x2700, 34},
        {"illegal", {0x4AFC}, -1, 0, 0x2700, 38},
        {"chk (d16,a6),d3 traps", {0x47AE, 0x0010}, M68K_REG_D0 + 3, 0xFFFF, 0x2700, 52},
        {"divu d0,d1 by zero", {0x82C0}, -1, 0, 0x2700, 174},
        {"movem.l d0-d7/a0-a6,-(a7)", {0x48E7, 0xFFFE}, -1, 0, 0x2700, 128},
    };
    for (const timing_case &c : cases) {
        SetUp();
        code(c.words);
        flat_put32(k_stack, 0x3000); // RTE frame: SR word 0x0000, return address
        flat_put16(k_stack, 0x2700);
        flat_put32(k_stack + 2, 0x3000);
        flat_put16(0x10000, 1); // divisor of divs (a0)+
        if (c.reg_index >= 0)
            m68k_set_reg(c.reg_index, c.reg_value);
        m68k_set_reg(M68K_REG_SR, c.sr);
        EXPECT_EQ(step(), c.cycles) << c.what;
    }
}

struct flag_case {
    const char *what;
    std::initializer_list<uint16_t> words;
    uint32_t d1, d2; // initial D1 and D2 (the operands of every case)
    uint16_t ccr;    // initial X N Z V C
    uint32_t want_d1;
    uint16_t want_ccr;
};

TEST_F(M68k, DataOperationFlags) {
    const flag_case cases[] = {
        // shifts and rotates with register counts
        {"asr.l d1,d1, count 32, negative", {0xE2A1}, 0x80000020, 0, 0x00, 0xFFFFFFFF, 0x19},
        {"lsl.w d2,d1, count 64 = 0", {0xE569}, 0x00008000, 0x40, 0x10, 0x00008000, 0x18},
        {"roxr.b d2,d1, count 9", {0xE431}, 0x000000A5, 9, 0x10, 0x000000A5, 0x19},
        {"rol.b d2,d1, count 8", {0xE539}, 0x000000A5, 8, 0x00, 0x000000A5, 0x09},
        {"asl.l d2,d1, count 31, sign changes", {0xE5A1}, 0x00000001, 31, 0x00, 0x80000000, 0x0A},
        {"asl.l d2,d1, count 31, sign kept", {0xE5A1}, 0xFFFFFFFF, 31, 0x00, 0x80000000, 0x19},
        {"asl.b d2,d1, count 9", {0xE521}, 0x00000001, 9, 0x00, 0x00000000, 0x06},
        {"lsr.l d2,d1, count 33", {0xE4A9}, 0xFFFFFFFF, 33, 0x00, 0x00000000, 0x04},
        {"lsr.l d2,d1, count 32", {0xE4A9}, 0x80000000, 32, 0x00, 0x00000000, 0x15},
        {"roxl.w d2,d1, count 17", {0xE571}, 0x00001234, 17, 0x10, 0x00001234, 0x11},
        {"ror.l d2,d1, count 0", {0xE4B9}, 0x80000000, 0, 0x11, 0x80000000, 0x18},
        // extended arithmetic keeps Z on a zero result
        {"addx.l d2,d1, zero result", {0xD382}, 0xFFFFFFFF, 1, 0x04, 0x00000000, 0x15},
        {"addx.l d2,d1, non-zero result", {0xD382}, 1, 1, 0x04, 0x00000002, 0x00},
        {"negx.w d1 of 0 with X = 0", {0x4041}, 0, 0, 0x04, 0, 0x04},
        {"negx.w d1 of 0 with X = 1", {0x4041}, 0, 0, 0x14, 0xFFFF, 0x19},
        // bit numbers: modulo 32 on a register
        {"bset d1,d1 (35 = bit 3)", {0x03C1}, 0x23, 0, 0x00, 0x2B, 0x04},
        {"bchg d2,d1 (bit 9)", {0x0541}, 0x200, 9, 0x00, 0x0, 0x00},
        // multiply
        {"mulu d2,d1, 0xFFFF * 0xFFFF", {0xC2C2}, 0xFFFF, 0xFFFF, 0x13, 0xFFFE0001, 0x18},
        {"muls d2,d1, 0x8000 * 0x8000", {0xC3C2}, 0x8000, 0x8000, 0x00, 0x40000000, 0x00},
        // compare leaves X
        {"cmp.b d2,d1", {0xB202}, 0x00, 0x01, 0x00, 0x00, 0x09},
        {"addq.b #1,d1 of 0xFF", {0x5201}, 0xFF, 0, 0x00, 0x00, 0x15},
        {"addq.b #1,d1 of 0x7F", {0x5201}, 0x7F, 0, 0x00, 0x80, 0x0A},
        // CHK: passing leaves N, sets Z; failing sets N by the side
        {"chk d2,d1 with 0 and bound 5", {0x4382}, 0, 5, 0x0B, 0, 0x0C},
        // DIVU
        {"divu d2,d1, 5 / 10", {0x82C2}, 5, 10, 0x00, 0x50000, 0x04},
        {"divu d2,d1, 0x20000 / 1 overflows", {0x82C2}, 0x20000, 1, 0x19, 0x20000, 0x1B},
        {"divu d2,d1, 100 / 7", {0x82C2}, 100, 7, 0x10, 0x2000E, 0x10},
        // DIVS, including the one quotient that does not fit 32 signed bits
        {"divs d2,d1, 0x80000000 / -1", {0x83C2}, 0x80000000, 0xFFFF, 0x1F, 0, 0x14},
        {"divs d2,d1, 0x10000 / 1 overflows", {0x83C2}, 0x10000, 1, 0x00, 0x10000, 0x02},
        {"divs d2,d1, -7 / 2", {0x83C2}, 0xFFFFFFF9, 2, 0x00, 0xFFFFFFFD, 0x08},
        // ABCD / SBCD
        {"abcd d2,d1, 0x38 + 0x45", {0xC302}, 0x38, 0x45, 0x04, 0x83, 0x0A},
        {"abcd d2,d1, 0x01 + 0x99 with Z", {0xC302}, 0x01, 0x99, 0x04, 0x00, 0x15},
        {"abcd d2,d1, 0xFF + 0xFF + X", {0xC302}, 0xFF, 0xFF, 0x10, 0x65, 0x11},
        {"sbcd d2,d1, 0x00 - 0x01", {0x8302}, 0x00, 0x01, 0x00, 0x99, 0x19},
        {"sbcd d2,d1, 0x95 - 0x01", {0x8302}, 0x95, 0x01, 0x00, 0x94, 0x0A},
        {"sbcd d2,d1, 0x00 - 0xFF", {0x8302}, 0x00, 0xFF, 0x00, 0x9B, 0x19},
    };
    for (const flag_case &c : cases) {
        SetUp();
        code(c.words);
        m68k_set_reg(M68K_REG_D0 + 1, c.d1);
        m68k_set_reg(M68K_REG_D0 + 2, c.d2);
        m68k_set_reg(M68K_REG_SR, 0x2700u | c.ccr);
        step();
        EXPECT_EQ(reg(M68K_REG_D0 + 1), c.want_d1) << c.what;
        EXPECT_EQ(reg(M68K_REG_SR) & 0x1F, c.want_ccr) << c.what;
    }
}

TEST_F(M68k, NbcdOfZeroWritesNothing) {
    code({0x4810}); // nbcd (a0)
    m68k_set_reg(M68K_REG_A0, 0x10000);
    g_mem[0x10000] = 0;
    m68k_set_reg(M68K_REG_SR, 0x2704); // Z set, X clear
    g_logging = true;
    EXPECT_EQ(step(), 12);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].kind, 'r');
    EXPECT_EQ(reg(M68K_REG_SR) & 0x1F, 0x0Cu); // N = 1, Z kept, X C V clear

    SetUp();
    code({0x4800}); // nbcd d0
    m68k_set_reg(M68K_REG_D0, 0x01);
    m68k_set_reg(M68K_REG_SR, 0x2704);
    step();
    EXPECT_EQ(reg(M68K_REG_D0) & 0xFF, 0x99u);
    EXPECT_EQ(reg(M68K_REG_SR) & 0x1F, 0x19u); // X N C, Z cleared
}

TEST_F(M68k, MovemToPredecrementWritesLowWordsFirstFromA6Down) {
    code({0x48E7, 0xFFFE}); // movem.l d0-d7/a0-a6,-(a7)
    for (int i = 0; i < 15; i++)
        m68k_set_reg(i, (uint32_t)(i + 1) * 0x00010001u);
    g_logging = true;
    EXPECT_EQ(step(), 128);
    ASSERT_EQ(g_log.size(), 30u);
    // A6 low word at A7 - 2, A6 high word at A7 - 4, ... D0 high word last at A7 - 60.
    EXPECT_EQ(g_log[0].addr, k_stack - 2);
    EXPECT_EQ(g_log[0].value, 15u);
    EXPECT_EQ(g_log[1].addr, k_stack - 4);
    EXPECT_EQ(g_log[29].addr, k_stack - 60);
    EXPECT_EQ(g_log[29].value, 1u);
    for (auto &a : g_log)
        EXPECT_EQ(a.size, 2);
    EXPECT_EQ(reg(M68K_REG_SP), k_stack - 60);
}

TEST_F(M68k, AccessOrderOfLongWritesAndReads) {
    struct order_case {
        const char *what;
        std::initializer_list<uint16_t> words;
        std::initializer_list<flat_access> want;
    };
    // a1 = 0x10FD84, a0 = 0x10FD84, d0 = 0x12345678
    const order_case cases[] = {
        {"move.l d0,-(a1)", {0x2300}, {{'w', 2, 0x10FD82, 0x5678}, {'w', 2, 0x10FD80, 0x1234}}},
        {"clr.l -(a1)", {0x42A1}, {{'w', 4, 0x10FD80, 0}}},
        {"pea (a1)", {0x4851}, {{'w', 4, k_stack - 4, 0x10FD84}}},
        {"move.l -(a0),-(a1)", {0x2320}, {{'r', 4, 0x10FD80, 0}, {'w', 2, 0x10FD82, 0}, {'w', 2, 0x10FD80, 0}}},
        {"addq.w #1,(a0)", {0x5250}, {{'r', 2, 0x10FD84, 0}, {'w', 2, 0x10FD84, 1}}},
        {"move.w $2(pc),d0", {0x303A, 0x0002}, {{'p', 2, k_code + 4, 0}}},
        {"cmpm.b (a0)+,(a1)+", {0xB308}, {{'r', 1, 0x10FD84, 0}, {'r', 1, 0x10FD84, 0}}},
        {"move.l (a0),d1", {0x2210}, {{'r', 4, 0x10FD84, 0}}},
    };
    for (const order_case &c : cases) {
        SetUp();
        code(c.words);
        m68k_set_reg(M68K_REG_A0, 0x10FD84);
        m68k_set_reg(M68K_REG_A0 + 1, 0x10FD84);
        m68k_set_reg(M68K_REG_D0, 0x12345678);
        g_logging = true;
        step();
        g_logging = false;
        ASSERT_EQ(g_log.size(), c.want.size()) << c.what;
        size_t i = 0;
        for (const flat_access &w : c.want) {
            EXPECT_EQ(g_log[i].kind, w.kind) << c.what << " #" << i;
            EXPECT_EQ(g_log[i].size, w.size) << c.what << " #" << i;
            EXPECT_EQ(g_log[i].addr, w.addr) << c.what << " #" << i;
            if (w.kind == 'w') {
                EXPECT_EQ(g_log[i].value, w.value) << c.what << " #" << i;
            }
            i++;
        }
    }
}

TEST_F(M68k, AddressesReachTheCallbacksCutTo24Bits) {
    code({0x3010}); // move.w (a0),d0
    m68k_set_reg(M68K_REG_A0, 0xFF012344);
    g_logging = true;
    step();
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].addr, 0x012344u);
    EXPECT_EQ(reg(M68K_REG_A0), 0xFF012344u);
}

TEST_F(M68k, ExceptionFrameAndStackedAddresses) {
    struct exc_case {
        const char *what;
        std::initializer_list<uint16_t> words;
        uint16_t sr;
        unsigned vector;
        uint32_t stacked; // offset from k_code
    };
    const exc_case cases[] = {
        {"trap #3", {0x4E43}, 0x2700, 35, 2},
        {"undefined", {0x4AFB}, 0x2700, 4, 0},
        {"line a", {0xA123}, 0x2700, 10, 0},
        {"line f", {0xF123}, 0x2700, 11, 0},
        {"divu d1,d0 by zero", {0x80C1}, 0x2700, 5, 2},
        {"chk d1,d0 with d0 = -1", {0x4181}, 0x2700, 6, 2},
        {"trapv with V", {0x4E76}, 0x2702, 7, 2},
        {"move #0,sr in user state", {0x46FC, 0}, 0x0000, 8, 0},
        {"stop in user state", {0x4E72, 0x2000}, 0x0000, 8, 0},
        {"move usp,a0 in user state", {0x4E68}, 0x0000, 8, 0},
    };
    for (const exc_case &c : cases) {
        SetUp();
        code(c.words);
        m68k_set_reg(M68K_REG_SR, c.sr | 0x8000); // trace bit: stacked, then cleared
        m68k_set_reg(M68K_REG_SSP, k_stack);
        m68k_set_reg(M68K_REG_USP, 0x6000);
        m68k_set_reg(M68K_REG_D0, 0xFFFF);
        g_logging = true;
        step();
        g_logging = false;
        EXPECT_EQ(reg(M68K_REG_PC), 0x4000 + c.vector * 16) << c.what;
        EXPECT_EQ(reg(M68K_REG_SSP), k_stack - 6) << c.what;
        EXPECT_EQ(reg(M68K_REG_SR) & 0xA000, 0x2000u) << c.what;
        EXPECT_EQ(flat_get16(k_stack - 6) & 0xA700u, (c.sr | 0x8000u) & 0xA700u) << c.what;
        EXPECT_EQ(reg(M68K_REG_USP), 0x6000u) << c.what;
        EXPECT_EQ(flat_get16(k_stack - 4) << 16 | flat_get16(k_stack - 2), k_code + c.stacked) << c.what;
        // the frame: one long write of the return address, one word write of SR, one long vector read
        ASSERT_GE(g_log.size(), 3u) << c.what;
        size_t n = g_log.size();
        EXPECT_EQ(g_log[n - 3].kind, 'w');
        EXPECT_EQ(g_log[n - 3].size, 4);
        EXPECT_EQ(g_log[n - 2].size, 2);
        EXPECT_EQ(g_log[n - 1].kind, 'r');
        EXPECT_EQ(g_log[n - 1].size, 4);
        EXPECT_EQ(g_log[n - 1].addr, c.vector * 4);
    }
}

TEST_F(M68k, UserStateExceptionSwapsStacks) {
    code({0x4E40}); // trap #0
    m68k_set_reg(M68K_REG_SR, 0x0000);
    m68k_set_reg(M68K_REG_USP, 0x6000);
    m68k_set_reg(M68K_REG_SSP, k_stack);
    step();
    EXPECT_EQ(reg(M68K_REG_USP), 0x6000u);
    EXPECT_EQ(reg(M68K_REG_SP), k_stack - 6);
    EXPECT_EQ(flat_get16(k_stack - 6), 0x0000u);
}

TEST_F(M68k, InterruptEntryAndStop) {
    code({0x4E72, 0x2000, 0x4E71}); // stop #$2000 / nop
    EXPECT_EQ(step(), 4);
    EXPECT_TRUE(m68k_is_stopped());
    EXPECT_EQ(m68k_execute(500), 500); // stopped: the whole budget
    m68k_set_irq(1);
    m68k_set_reg(M68K_REG_SR, 0x2100); // mask 1 does not admit level 1
    EXPECT_EQ(m68k_execute(500), 500);
    m68k_set_reg(M68K_REG_SR, 0x2000);
    g_logging = true;
    int used = m68k_execute(1); // interrupt entry, then exactly one instruction
    g_logging = false;
    EXPECT_FALSE(m68k_is_stopped());
    ASSERT_GE(g_log.size(), 3u);
    EXPECT_EQ(g_log[0].kind, 'w');
    EXPECT_EQ(g_log[0].size, 4);
    EXPECT_EQ(g_log[0].value, k_code + 4); // after the STOP
    EXPECT_EQ(g_log[1].size, 2);
    EXPECT_EQ(g_log[1].value, 0x2000u);
    EXPECT_EQ(g_log[2].kind, 'r');
    EXPECT_EQ(g_log[2].addr, 25u * 4);
    // The handler's first instruction (a zero word: ori.b #0,d0 = 8 cycles) ran.
    EXPECT_EQ(used, 44 + 8);
    EXPECT_EQ(reg(M68K_REG_SR) & 0x0700, 0x0100u);
    // the latched level was dropped
    m68k_set_reg(M68K_REG_SR, 0x2000);
    m68k_set_reg(M68K_REG_PC, k_code + 4);
    EXPECT_EQ(step(), 4);
}

TEST_F(M68k, InterruptTakenRightAfterWholeSrWrite) {
    struct sr_case {
        const char *what;
        std::initializer_list<uint16_t> words;
        int cycles;
        uint32_t stacked; // return address pushed by the interrupt
    };
    const sr_case cases[] = {
        {"move #$2000,sr", {0x46FC, 0x2000}, 16, k_code + 4},
        {"andi #$f8ff,sr", {0x027C, 0xF8FF}, 20, k_code + 4},
        {"eori #$0700,sr", {0x0A7C, 0x0700}, 20, k_code + 4},
        {"rte", {0x4E73}, 20, 0x3000},
        {"stop #$2000", {0x4E72, 0x2000}, 4, k_code + 4},
    };
    for (const sr_case &c : cases) {
        SetUp();
        code(c.words);
        flat_put16(k_stack, 0x2000); // RTE frame
        flat_put32(k_stack + 2, 0x3000);
        m68k_set_irq(2);
        // the mask 7 holds the request back at the start of execute
        EXPECT_EQ(m68k_execute(1), c.cycles + 44) << c.what;
        EXPECT_EQ(reg(M68K_REG_PC), 0x4000u + 26 * 16) << c.what;
        uint32_t sp = reg(M68K_REG_SP);
        EXPECT_EQ(flat_get16(sp + 2) << 16 | flat_get16(sp + 4), c.stacked) << c.what;
        EXPECT_FALSE(m68k_is_stopped()) << c.what;
    }
    // a whole-SR write that keeps the mask at 7 lets nothing in
    SetUp();
    code({0x007C, 0x0010}); // ori #$0010,sr
    m68k_set_irq(2);
    EXPECT_EQ(m68k_execute(1), 20);
    EXPECT_EQ(reg(M68K_REG_PC), k_code + 4);
}

TEST_F(M68k, EndTimesliceReportsCyclesUsed) {
    // ten nops, then a write whose device ends the time slice, then more nops
    for (int i = 0; i < 100; i++)
        flat_put16(k_code + 2 * i, 0x4E71);
    flat_put16(k_code + 20, 0x3080); // move.w d0,(a0): 8 cycles
    m68k_set_reg(M68K_REG_A0, 0x3C0000);
    g_write_hook = [](uint32_t) { m68k_end_timeslice(); };
    int used = m68k_execute(1000);
    g_write_hook = nullptr;
    EXPECT_EQ(used, 10 * 4 + 8);
    EXPECT_EQ(reg(M68K_REG_PC), k_code + 22);
    // a new execute runs on normally
    EXPECT_EQ(m68k_execute(8), 8);
    EXPECT_EQ(reg(M68K_REG_PC), k_code + 26);
}

// What m68k_cycles_used says at each data write of one instruction.
std::vector<int> g_used_at_writes;

struct clock_case {
    const char *what;
    std::initializer_list<uint16_t> words;
    uint16_t sr;
    unsigned irq;
    int used_at_writes; // the same at every write of the instruction
    size_t writes;
    int total;
};

TEST_F(M68k, MemoryAccessesSeeTheWholeInstructionDone) {
    // A device reached from a callback sees the clock with the accessing
    // instruction's whole time, run-time parts included; the 34 or 44
    // cycles of an exception or interrupt entry follow its frame. (The
    // flat memory takes a long access as one callback.)
    const clock_case cases[] = {
        {"move.l d0,(a0)", {0x2080}, 0x2700, 0, 12, 1, 12},
        {"movem.l d0-d1,-(a0)", {0x48E0, 0xC000}, 0x2700, 0, 24, 4, 24},
        {"movem.w d0-d2,(a0)", {0x4890, 0x0007}, 0x2700, 0, 20, 3, 20},
        {"lsl.w (a0)", {0xE3D0}, 0x2700, 0, 12, 1, 12},
        {"jsr (a0)", {0x4E90}, 0x2700, 0, 16, 1, 16},
        {"trap #0", {0x4E40}, 0x2700, 0, 4, 2, 38},
        {"divu d1,d0 by zero", {0x80C1}, 0x2700, 0, 140, 2, 174},
        {"move #0,sr in user state", {0x46FC, 0x0000}, 0x0000, 0, 0, 2, 34},
        {"interrupt, then the handler's ori.b #0,d0", {0x4E71}, 0x2000, 2, 0, 2, 52},
    };
    for (const clock_case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        code(c.words);
        m68k_set_reg(M68K_REG_SR, c.sr);
        m68k_set_reg(M68K_REG_SP, k_stack);
        m68k_set_reg(M68K_REG_A0, 0x10000);
        m68k_set_reg(M68K_REG_D0, 0x12345678);
        m68k_set_irq(c.irq);
        g_used_at_writes.clear();
        g_write_hook = [](uint32_t) { g_used_at_writes.push_back(m68k_cycles_used()); };
        int used = m68k_execute(1);
        g_write_hook = nullptr;
        EXPECT_EQ(g_used_at_writes, std::vector<int>(c.writes, c.used_at_writes));
        EXPECT_EQ(used, c.total);
        EXPECT_EQ(m68k_cycles_used(), c.total);
    }
}

TEST_F(M68k, RegisterInterface) {
    // SR writes through set_reg never exchange the stack pointers
    m68k_set_reg(M68K_REG_SR, 0x2700);
    m68k_set_reg(M68K_REG_SP, 0x1111);
    m68k_set_reg(M68K_REG_USP, 0x2222);
    EXPECT_EQ(reg(M68K_REG_SSP), 0x1111u);
    m68k_set_reg(M68K_REG_SR, 0x0000);
    EXPECT_EQ(reg(M68K_REG_SP), 0x1111u); // now named the user stack pointer, value kept
    EXPECT_EQ(reg(M68K_REG_USP), 0x1111u);
    EXPECT_EQ(reg(M68K_REG_SSP), 0x2222u);
    m68k_set_reg(M68K_REG_SR, 0xFFFF);
    EXPECT_EQ(reg(M68K_REG_SR), 0xA71Fu);
    m68k_set_stopped(1);
    EXPECT_TRUE(m68k_is_stopped());
    m68k_set_stopped(0);
    EXPECT_FALSE(m68k_is_stopped());
}

TEST_F(M68k, PrivilegedInstructionsRunInSupervisorState) {
    // move.l a0,usp / move usp,a1 / rte
    code({0x4E60, 0x4E69});
    m68k_set_reg(M68K_REG_A0, 0x5555);
    step();
    EXPECT_EQ(reg(M68K_REG_USP), 0x5555u);
    step();
    EXPECT_EQ(reg(M68K_REG_A0 + 1), 0x5555u);
    // RTE to user state: the frame is popped from the supervisor stack first
    SetUp();
    code({0x4E73});
    flat_put16(k_stack, 0x0000);
    flat_put32(k_stack + 2, 0x3000);
    m68k_set_reg(M68K_REG_USP, 0x6000);
    step();
    EXPECT_EQ(reg(M68K_REG_PC), 0x3000u);
    EXPECT_EQ(reg(M68K_REG_SP), 0x6000u);
    EXPECT_EQ(reg(M68K_REG_SSP), k_stack + 6);
}

} // namespace
