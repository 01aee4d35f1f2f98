// Our 68000 interpreter.
//
// Dispatch: a handler for each of the 65536 first words, chosen at m68k_init
// from the shared opcode table. Handlers are templates specialised on the
// operation, the size and the addressing mode(s), so the common instructions
// run without decoding at run time. Each instruction's base time comes from
// the shared table; handlers add only the times decided at run time.
#include "m68k/m68k.h"
#include "m68k/m68k_ops.h"
#include "m68k/m68k_table.h"

#include <array>
#include <bit>
#include <cstddef>
#include <utility>

namespace {

// Handlers receive the whole first word and run with s_cpu.pc already past it, so an extension
// word is the next thing fetch16 returns.
typedef void (*handler)(uint32_t op);

// Registers sit in one array so that a 4-bit number, as in index words and MOVEM lists, reaches
// D0-A7 directly. Condition flags are kept apart and only joined into an SR word by get_sr.
struct cpu_state {
    uint32_t r[16];   // D0-D7, A0-A7; A7 is the active stack pointer
    uint32_t pc;      // address of the next word to fetch
    uint32_t ppc;     // address of the instruction being run
    // Which pointer this is depends on s: the user one while s is 1, the supervisor one while s is
    // 0. Code that changes s must exchange it with A7, except m68k_set_reg, which loads the parts
    // separately.
    uint32_t osp;     // the inactive stack pointer
    uint32_t x, n, z, v, c;
    uint32_t s, t, imask;
    uint32_t stopped;
    // 0 means none is waiting. Only one level is held: a later m68k_set_irq replaces it, and
    // taking the interrupt clears it.
    uint32_t irq;     // latched interrupt level
};

cpu_state s_cpu;
// Goes below zero when the last instruction costs more than was left, since an instruction is
// never cut short.
int s_left;   // cycles left in the current m68k_execute
// Cycles used so far are s_budget - s_left, so the two must change together when a slice is
// shortened.
int s_budget; // cycles the current m68k_execute may use (lowered when the slice ends early)
handler s_handlers[65536];
uint8_t s_cycles[65536];

inline uint32_t &D(unsigned i) { return s_cpu.r[i]; }
inline uint32_t &A(unsigned i) { return s_cpu.r[8 + i]; }

// ---- memory --------------------------------------------------------------

inline uint32_t rd8(uint32_t a) { return m68k_read_memory_8(a & 0xFFFFFF) & 0xFF; }
// Registers keep all 32 bits, but only the low 24 reach the memory functions: a sign-extended
// short address 0xFFFF8000 reads at 0xFF8000.
inline uint32_t rd16(uint32_t a) { return m68k_read_memory_16(a & 0xFFFFFF) & 0xFFFF; }
inline uint32_t rd32(uint32_t a) { return m68k_read_memory_32(a & 0xFFFFFF); }
inline void wr8(uint32_t a, uint32_t v) { m68k_write_memory_8(a & 0xFFFFFF, v & 0xFF); }
inline void wr16(uint32_t a, uint32_t v) { m68k_write_memory_16(a & 0xFFFFFF, v & 0xFFFF); }
inline void wr32(uint32_t a, uint32_t v) { m68k_write_memory_32(a & 0xFFFFFF, v); }

// The value comes back zero-extended for SZ 1 and 2; a caller that needs the signed value passes
// it through sext.
template <int SZ> inline uint32_t rd(uint32_t a) {
    if constexpr (SZ == 1)
        return rd8(a);
    else if constexpr (SZ == 2)
        return rd16(a);
    else
        return rd32(a);
}
template <int SZ> inline void wr(uint32_t a, uint32_t v) {
    if constexpr (SZ == 1)
        wr8(a, v);
    else if constexpr (SZ == 2)
        wr16(a, v);
    else
        wr32(a, v);
}
// PC-relative operands have read functions of their own, so code handling the PC modes must come
// here and not to rd; ea_read and h_movem both make that choice.
template <int SZ> inline uint32_t rd_pc(uint32_t a) {
    if constexpr (SZ == 1)
        return m68k_read_pcrelative_8(a & 0xFFFFFF) & 0xFF;
    else if constexpr (SZ == 2)
        return m68k_read_pcrelative_16(a & 0xFFFFFF) & 0xFFFF;
    else
        return m68k_read_pcrelative_32(a & 0xFFFFFF);
}

// Each fetch moves pc on, so extension words must be fetched in the order they stand in the
// instruction, and each just once.
inline uint32_t fetch16() {
    uint32_t v = m68k_read_immediate_16(s_cpu.pc & 0xFFFFFF) & 0xFFFF;
    s_cpu.pc += 2;
    return v;
}
inline uint32_t fetch32() {
    uint32_t v = m68k_read_immediate_32(s_cpu.pc & 0xFFFFFF);
    s_cpu.pc += 4;
    return v;
}

// The push and pull helpers use whichever stack is active, so a mode change has to come before or
// after them on purpose, as in exception_frame and op_rte.
inline void push16(uint32_t v) {
    A(7) -= 2;
    wr16(A(7), v);
}
inline void push32(uint32_t v) {
    A(7) -= 4;
    wr32(A(7), v);
}
inline uint32_t pull16() {
    uint32_t v = rd16(A(7));
    A(7) += 2;
    return v;
}
inline uint32_t pull32() {
    uint32_t v = rd32(A(7));
    A(7) += 4;
    return v;
}

// ---- sizes and flags -----------------------------------------------------

template <int SZ> constexpr uint32_t mask() { return m68k_mask<SZ>(); }
template <int SZ> constexpr int bits() { return (int)m68k_bits<SZ>(); }
template <int SZ> inline uint32_t msb(uint32_t v) { return m68k_msb<SZ>(v); }
// Repeats the top bit of the operand upwards: word 0x8000 becomes 0xFFFF8000, while 0x7FFF stays
// 0x00007FFF.
template <int SZ> inline uint32_t sext(uint32_t v) {
    if constexpr (SZ == 1)
        return (uint32_t)(int32_t)(int8_t)v;
    else if constexpr (SZ == 2)
        return (uint32_t)(int32_t)(int16_t)v;
    else
        return v;
}

inline uint32_t get_sr() {
    return m68k_sr_pack(s_cpu.t, s_cpu.s, s_cpu.imask, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c);
}
inline void set_ccr(uint32_t v) { m68k_ccr_unpack(v, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c); }
// A whole-SR write by an instruction: exchanges the stack pointers when S changes.
void set_sr(uint32_t v) {
    set_ccr(v);
    s_cpu.t = m68k_sr_t(v);
    s_cpu.imask = m68k_sr_imask(v);
    uint32_t ns = m68k_sr_s(v);
    // The comparison needs the old S, so s_cpu.s is assigned last. Exchanging without a change of
    // S would put the other mode's stack pointer in A7.
    if (ns != s_cpu.s) {
        uint32_t t = A(7);
        A(7) = s_cpu.osp;
        s_cpu.osp = t;
        s_cpu.s = ns;
    }
}

// X is not handed over, so logic operations and moves leave it as it was; multi-word arithmetic
// relies on X surviving between its steps.
template <int SZ> inline void flags_logic(uint32_t r) { m68k_logic<SZ>(r, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c); }

template <int SZ> inline uint32_t do_add(uint32_t src, uint32_t dst) {
    return m68k_add<SZ>(src, dst, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c);
}
template <int SZ> inline uint32_t do_sub(uint32_t src, uint32_t dst) {
    return m68k_sub<SZ>(src, dst, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c);
}
// Unlike do_sub, this gives no result and does not pass X, so a compare cannot disturb an extended
// subtraction in progress.
template <int SZ> inline void do_cmp(uint32_t src, uint32_t dst) {
    m68k_cmp<SZ>(src, dst, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c);
}
template <int SZ> inline uint32_t do_addx(uint32_t src, uint32_t dst) {
    return m68k_addx<SZ>(src, dst, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c);
}
template <int SZ> inline uint32_t do_subx(uint32_t src, uint32_t dst) {
    return m68k_subx<SZ>(src, dst, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c);
}

[[gnu::always_inline]] inline bool cond(unsigned cc) { return m68k_cond_holds(cc, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c); }

// ---- exceptions and interrupts -------------------------------------------

// Enters supervisor state and pushes the six-byte frame: the return address
// with one long write, then the old SR with one word write.
void exception_frame(uint32_t return_pc) {
    // Taken before S and T change, so that the stacked word describes the interrupted program and
    // RTE can restore it.
    uint32_t sr = get_sr();
    // The exchange comes before the pushes, so the frame lands on the supervisor stack even when
    // user code was running. If S was already 1, A7 is the right pointer and stays.
    if (!s_cpu.s) {
        uint32_t t = A(7);
        A(7) = s_cpu.osp;
        s_cpu.osp = t;
        s_cpu.s = 1;
    }
    s_cpu.t = 0;
    push32(return_pc);
    push16(sr);
}

// The caller chooses the return address: the faulting instruction itself (ppc) or the one after it
// (pc). The new pc is the long at vector * 4, so vector 8 reads address 0x20. The time is added to
// what the instruction was already charged.
void exception(unsigned vector, uint32_t return_pc) {
    exception_frame(return_pc);
    s_cpu.pc = rd32(vector * 4);
    s_left -= M68K_TIME_EXCEPTION;
}

void take_interrupt() {
    unsigned level = s_cpu.irq;
    s_cpu.stopped = 0;
    exception_frame(s_cpu.pc);
    // Raised only after the frame holds the old SR. Since check_interrupt wants a level above the
    // mask, the same level cannot interrupt its own handler until the mask drops.
    s_cpu.imask = level;
    // Levels use the autovectors from 24 up: level 4 is vector 28, read at address 0x70.
    s_cpu.pc = rd32((24 + level) * 4);
    // The request is used up here, so a device that still wants service has to be signalled again
    // through m68k_set_irq.
    s_cpu.irq = 0;
    s_left -= M68K_TIME_INTERRUPT;
}

// Run at the start of a slice and after instructions that write SR. Between those points a new
// request just waits, even when its level is above the mask. A level equal to the mask is held
// back, and level 0 never passes.
inline void check_interrupt() {
    if (s_cpu.irq > s_cpu.imask)
        take_interrupt();
}

// Privileged instruction in user state: vector 8 in place of the instruction,
// which costs nothing of its own.
inline bool privilege_fails(uint32_t op) {
    if (s_cpu.s)
        return false;
    // m68k_execute charged the base time before calling the handler, so it is given back and only
    // the exception's own time remains.
    s_left += s_cycles[op];
    s_cpu.pc = s_cpu.ppc;
    exception(8, s_cpu.ppc);
    return true;
}

// ---- effective addresses -------------------------------------------------

inline uint32_t index_ext(uint32_t base) {
    // The top four bits of the extension word number the index register straight into r[]. With
    // 0x9804 that is 9, A1; bit 0x800 is set, so all of A1 counts, and the displacement is +4.
    uint32_t ext = fetch16();
    uint32_t x = s_cpu.r[ext >> 12];
    // A word index is signed: a register holding 0x0000FFFF moves the address back by 1.
    if (!(ext & 0x800))
        x = (uint32_t)(int32_t)(int16_t)x;
    return base + (uint32_t)(int32_t)(int8_t)ext + x;
}

// Address of a memory operand; applies (An)+ and -(An).
template <int SZ, int K> inline uint32_t ea_addr(unsigned reg) {
    // Calling this has side effects: it may consume extension words and step An, so it must run
    // once per operand. Kinds without a memory address yield 0; they are instantiated because pick
    // builds a handler for all twelve kinds.
    if constexpr (K == M68K_EA_AIND)
        return A(reg);
    else if constexpr (K == M68K_EA_POSTINC) {
        uint32_t a = A(reg);
        // A byte step on A7 is 2, not 1, which keeps the stack pointer even; on A0-A6 it is 1.
        A(reg) += SZ == 1 ? (reg == 7 ? 2 : 1) : SZ;
        return a;
    } else if constexpr (K == M68K_EA_PREDEC) {
        A(reg) -= SZ == 1 ? (reg == 7 ? 2 : 1) : SZ;
        return A(reg);
    } else if constexpr (K == M68K_EA_DISP)
        return A(reg) + (uint32_t)(int32_t)(int16_t)fetch16();
    else if constexpr (K == M68K_EA_INDEX)
        return index_ext(A(reg));
    else if constexpr (K == M68K_EA_ABSW)
        return (uint32_t)(int32_t)(int16_t)fetch16();
    else if constexpr (K == M68K_EA_ABSL)
        return fetch32();
    else if constexpr (K == M68K_EA_PCDISP) {
        // The displacement counts from its own extension word, so pc has to be read before fetch16
        // moves it. index_ext gets the same base because its argument is evaluated before it
        // fetches.
        uint32_t base = s_cpu.pc;
        return base + (uint32_t)(int32_t)(int16_t)fetch16();
    } else if constexpr (K == M68K_EA_PCINDEX)
        return index_ext(s_cpu.pc);
    else
        return 0;
}

// Reads an operand (value in the low SZ bytes).
template <int SZ, int K> inline uint32_t ea_read(unsigned reg) {
    if constexpr (K == M68K_EA_DN)
        return D(reg) & mask<SZ>();
    else if constexpr (K == M68K_EA_AN)
        return A(reg) & mask<SZ>();
    else if constexpr (K == M68K_EA_IMM) {
        // A byte immediate still takes a whole word in the instruction, of which the high byte is
        // dropped: 0x1234 gives 0x34.
        if constexpr (SZ == 4)
            return fetch32();
        else
            return fetch16() & mask<SZ>();
    } else if constexpr (K == M68K_EA_PCDISP || K == M68K_EA_PCINDEX)
        return rd_pc<SZ>(ea_addr<SZ, K>(reg));
    else
        return rd<SZ>(ea_addr<SZ, K>(reg));
}

// Data registers keep the bits above the operand size: writing byte 0xFF to 0x11223344 leaves
// 0x112233FF.
template <int SZ> inline void set_dn(unsigned reg, uint32_t v) {
    if constexpr (SZ == 4)
        D(reg) = v;
    else
        D(reg) = (D(reg) & ~mask<SZ>()) | (v & mask<SZ>());
}

// Reads the operand of a read-modify-write; 'addr' receives its address.
template <int SZ, int K> inline uint32_t rmw_read(unsigned reg, uint32_t &addr) {
    // For a data register addr is left untouched, and rmw_write ignores it; this is why callers
    // start it at 0.
    if constexpr (K == M68K_EA_DN)
        return D(reg) & mask<SZ>();
    else {
        // The address is worked out once and kept for rmw_write. Working it out again would step
        // (An)+ or -(An) twice and fetch extension words that belong to the next instruction.
        addr = ea_addr<SZ, K>(reg);
        return rd<SZ>(addr);
    }
}
template <int SZ, int K> inline void rmw_write(unsigned reg, uint32_t addr, uint32_t v) {
    if constexpr (K == M68K_EA_DN)
        set_dn<SZ>(reg, v);
    else
        wr<SZ>(addr, v);
}

// ---- handlers --------------------------------------------------------------

enum { ALU_ADD, ALU_SUB, ALU_AND, ALU_OR, ALU_EOR, ALU_CMP };

// s is the source and d the destination, so SUB and CMP work out d - s. CMP returns a 0 that means
// nothing: callers must not store it.
template <int OP, int SZ> inline uint32_t alu(uint32_t s, uint32_t d) {
    if constexpr (OP == ALU_ADD)
        return do_add<SZ>(s, d);
    else if constexpr (OP == ALU_SUB)
        return do_sub<SZ>(s, d);
    else if constexpr (OP == ALU_CMP) {
        do_cmp<SZ>(s, d);
        return 0;
    }
    else {
        uint32_t r = OP == ALU_AND ? (s & d) : OP == ALU_OR ? (s | d) : (s ^ d);
        r &= mask<SZ>();
        flags_logic<SZ>(r);
        return r;
    }
}

// Every handler family is a template of three ints with a static run().

template <int SZ, int S, int K> struct h_move {
    static void run(uint32_t op) {
        // The source is finished before the destination address is formed. Its extension words
        // come first in the instruction, and a step of An by the source must show when the
        // destination uses the same register.
        uint32_t v = ea_read<SZ, S>(op & 7);
        flags_logic<SZ>(v);
        unsigned dreg = (op >> 9) & 7;
        // The branches cover the data register and the memory modes that can be written; with
        // other K the handler stores nothing and is there only to fill the table.
        if constexpr (K == M68K_EA_DN)
            set_dn<SZ>(dreg, v);
        else if constexpr (K == M68K_EA_PREDEC && SZ == 4) {
            // A long move to -(An) stores its low word first.
            A(dreg) -= 4;
            // With A0 at 0x1000 the low word goes to 0xFFE and then the high word to 0xFFC, where
            // A0 ends.
            uint32_t a = A(dreg);
            wr16(a + 2, v & 0xFFFF);
            wr16(a, v >> 16);
        } else if constexpr (K >= M68K_EA_AIND && K <= M68K_EA_ABSL)
            wr<SZ>(ea_addr<SZ, K>(dreg), v);
    }
};

template <int SZ, int U, int K> struct h_movea {
    // Address registers are written whole, so a word is sign-extended, and no flag changes. With
    // (An)+ into the same An, the loaded value replaces the stepped one.
    static void run(uint32_t op) { A((op >> 9) & 7) = sext<SZ>(ea_read<SZ, K>(op & 7)); }
};

// <ea>,Dn: ADD SUB AND OR CMP
template <int OP, int SZ, int S> struct h_alu_er {
    static void run(uint32_t op) {
        unsigned dreg = (op >> 9) & 7;
        uint32_t r = alu<OP, SZ>(ea_read<SZ, S>(op & 7), D(dreg));
        if constexpr (OP != ALU_CMP)
            set_dn<SZ>(dreg, r);
    }
};

// Dn,<ea>: ADD SUB AND OR EOR
template <int OP, int SZ, int K> struct h_alu_re {
    static void run(uint32_t op) {
        // With K a data register select_arith picks this form for EOR alone; the other operations
        // then go to h_alu_er.
        uint32_t src = D((op >> 9) & 7);
        uint32_t addr = 0;
        uint32_t d = rmw_read<SZ, K>(op & 7, addr);
        rmw_write<SZ, K>(op & 7, addr, alu<OP, SZ>(src, d));
    }
};

// #imm,<ea>: ORI ANDI SUBI ADDI EORI CMPI
template <int OP, int SZ, int K> struct h_alu_imm {
    static void run(uint32_t op) {
        // The immediate stands before the destination's extension words, so it has to be fetched
        // before rmw_read.
        uint32_t src = ea_read<SZ, M68K_EA_IMM>(0);
        uint32_t addr = 0;
        uint32_t d = rmw_read<SZ, K>(op & 7, addr);
        uint32_t r = alu<OP, SZ>(src, d);
        if constexpr (OP != ALU_CMP)
            rmw_write<SZ, K>(op & 7, addr, r);
    }
};

// ADDA SUBA CMPA
template <int OP, int SZ, int S> struct h_alu_a {
    static void run(uint32_t op) {
        // The arithmetic is on all 32 bits whatever SZ is: ADDA.W of 0xFFFF lowers the register by
        // 1. Only CMPA touches the flags.
        uint32_t src = sext<SZ>(ea_read<SZ, S>(op & 7));
        uint32_t &a = A((op >> 9) & 7);
        if constexpr (OP == ALU_ADD)
            a += src;
        else if constexpr (OP == ALU_SUB)
            a -= src;
        else
            do_cmp<4>(src, a);
    }
};

// ADDQ SUBQ
template <int OP, int SZ, int K> struct h_quick {
    static void run(uint32_t op) {
        // The three-bit field holds 1-7, and 0 stands for 8.
        uint32_t q = (op >> 9) & 7;
        if (!q)
            q = 8;
        // On an address register the whole 32 bits change, whatever the size, and the flags stay
        // as they were.
        if constexpr (K == M68K_EA_AN) {
            if constexpr (OP == ALU_ADD)
                A(op & 7) += q;
            else
                A(op & 7) -= q;
        } else {
            uint32_t addr = 0;
            uint32_t d = rmw_read<SZ, K>(op & 7, addr);
            rmw_write<SZ, K>(op & 7, addr, alu<OP, SZ>(q, d));
        }
    }
};

enum { UN_NEGX, UN_CLR, UN_NEG, UN_NOT };

template <int OP, int SZ, int K> struct h_unary {
    static void run(uint32_t op) {
        uint32_t addr = 0;
        // CLR writes its zero without a read, so a device at that address sees a single write.
        if constexpr (OP == UN_CLR) {
            if constexpr (K == M68K_EA_DN)
                set_dn<SZ>(op & 7, 0);
            else
                wr<SZ>(ea_addr<SZ, K>(op & 7), 0);
            s_cpu.n = s_cpu.v = s_cpu.c = 0;
            s_cpu.z = 1;
            return;
        }
        uint32_t d = rmw_read<SZ, K>(op & 7, addr);
        uint32_t r;
        // Both negations are subtractions from zero, with the operand as source and 0 as
        // destination. NEGX also takes X in, which lets it continue a negation over several words.
        if constexpr (OP == UN_NEGX)
            r = do_subx<SZ>(d, 0);
        else if constexpr (OP == UN_NEG)
            r = do_sub<SZ>(d, 0);
        else {
            r = ~d & mask<SZ>();
            flags_logic<SZ>(r);
        }
        rmw_write<SZ, K>(op & 7, addr, r);
    }
};

template <int SZ, int U, int K> struct h_tst {
    static void run(uint32_t op) { flags_logic<SZ>(ea_read<SZ, K>(op & 7)); }
};

template <int U1, int U2, int K> struct h_tas {
    static void run(uint32_t op) {
        uint32_t addr = 0;
        uint32_t d = rmw_read<1, K>(op & 7, addr);
        // The flags describe the operand as it was before bit 7 is set; a program tests them to
        // learn whether it was the one to set it.
        flags_logic<1>(d);
        rmw_write<1, K>(op & 7, addr, d | 0x80);
    }
};

template <int U1, int U2, int K> struct h_nbcd {
    static void run(uint32_t op) {
        uint32_t addr = 0;
        uint32_t d = rmw_read<1, K>(op & 7, addr);
        uint32_t r = 0;
        // The operand is written back only when m68k_nbcd reports that there is a result to store.
        if (m68k_nbcd(d, r, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c))
            rmw_write<1, K>(op & 7, addr, r);
    }
};

template <int U1, int U2, int K> struct h_scc {
    static void run(uint32_t op) {
        bool t = cond((op >> 8) & 15);
        if constexpr (K == M68K_EA_DN) {
            set_dn<1>(op & 7, t ? 0xFF : 0);
            // 4 cycles are taken as already charged from s_cycles, so only the rest is added. The
            // memory form adds nothing here.
            s_left -= m68k_time_scc(t) - 4;
        } else
            wr8(ea_addr<1, K>(op & 7), t ? 0xFF : 0);
    }
};

// Register shifts; K = 1 for a count register, 0 for an immediate count.
// KIND is an M68K_SHIFT_* kind.
template <int KIND, int SZ, int K> struct h_shift_r {
    static void run(uint32_t op) {
        unsigned n;
        if constexpr (K) {
            // The count is 0-63, taken from the low six bits: a register holding 0x45 shifts by 5
            // and adds 10 cycles. A count of 0 stays 0 here, while a 0 in the immediate field
            // below means 8.
            n = D((op >> 9) & 7) & 63;
            s_left -= 2 * n;
        } else {
            n = (op >> 9) & 7;
            if (!n)
                n = 8;
        }
        set_dn<SZ>(op & 7, m68k_shift<KIND, SZ>(D(op & 7), n, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c));
    }
};

template <int KIND, int U, int K> struct h_shift_m {
    static void run(uint32_t op) {
        // Memory shifts are always one place on a word; the address is kept for the write so that
        // An steps only once.
        uint32_t a = ea_addr<2, K>(op & 7);
        wr16(a, m68k_shift<KIND, 2>(rd16(a), 1, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c));
    }
};

enum { BIT_TST, BIT_CHG, BIT_CLR, BIT_SET };

// Bit operations; IMM = 1 for an immediate bit number.
template <int OP, int IMM, int K> struct h_bit {
    static void run(uint32_t op) {
        // An immediate bit number precedes the operand's extension words, so it must be fetched
        // before the operand is addressed.
        uint32_t bit = IMM ? fetch16() : D((op >> 9) & 7);
        if constexpr (K == M68K_EA_DN) {
            uint32_t m = 1u << (bit & 31);
            uint32_t &d = D(op & 7);
            // Z reports the bit as it was before the change, so the test comes before the register
            // is altered.
            s_cpu.z = (d & m) == 0;
            if constexpr (OP == BIT_CHG)
                d ^= m;
            else if constexpr (OP == BIT_CLR)
                d &= ~m;
            else if constexpr (OP == BIT_SET)
                d |= m;
        } else {
            // Memory operands are bytes, so the number wraps at 8 and not at 32: bit number 10 is
            // bit 10 of a register but bit 2 in memory.
            uint32_t m = 1u << (bit & 7);
            if constexpr (OP == BIT_TST) {
                // BTST only reads, so it goes through ea_read, which also handles immediate and
                // PC-relative operands; the branch below can only address data memory.
                s_cpu.z = (ea_read<1, K>(op & 7) & m) == 0;
            } else {
                uint32_t a = ea_addr<1, K>(op & 7);
                uint32_t d = rd8(a);
                s_cpu.z = (d & m) == 0;
                wr8(a, OP == BIT_CHG ? d ^ m : OP == BIT_CLR ? d & ~m : d | m);
            }
        }
    }
};

enum { MD_MULU, MD_MULS, MD_DIVU, MD_DIVS, MD_CHK };

template <int OP, int U, int S> struct h_muldiv {
    static void run(uint32_t op) {
        uint32_t src = ea_read<2, S>(op & 7);
        uint32_t &d = D((op >> 9) & 7);
        if constexpr (OP == MD_MULU) {
            // Only the low words are multiplied, and the product fills the register: the largest,
            // 0xFFFF * 0xFFFF = 0xFFFE0001, still fits in 32 bits.
            d = (d & 0xFFFF) * src;
            flags_logic<4>(d);
        } else if constexpr (OP == MD_MULS) {
            d = (uint32_t)((int32_t)(int16_t)d * (int32_t)(int16_t)src);
            flags_logic<4>(d);
        } else if constexpr (OP == MD_DIVU) {
            // A false return means division by zero. The stacked pc is already past the operand,
            // so the exception handler returns to the following instruction.
            if (!m68k_divu(d, src, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c))
                exception(5, s_cpu.pc);
        } else if constexpr (OP == MD_DIVS) {
            if (!m68k_divs(d, src, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c))
                exception(5, s_cpu.pc);
        } else {
            // Both words are signed. With a bound of 10, values 0-10 pass and leave N alone; -1
            // traps with N set and 11 traps with N clear.
            int32_t v = (int16_t)d, bound = (int16_t)src;
            s_cpu.z = v == 0;
            s_cpu.v = s_cpu.c = 0;
            if (v < 0 || v > bound) {
                s_cpu.n = v < 0;
                exception(6, s_cpu.pc);
            }
        }
    }
};

enum { CT_LEA, CT_PEA, CT_JMP, CT_JSR };

template <int OP, int U, int S> struct h_control {
    static void run(uint32_t op) {
        // Only the address is formed; nothing is read from it. Its extension words are consumed
        // here, which makes s_cpu.pc the correct return address for JSR below.
        uint32_t a = ea_addr<4, S>(op & 7);
        if constexpr (OP == CT_LEA)
            A((op >> 9) & 7) = a;
        else if constexpr (OP == CT_PEA)
            push32(a);
        else if constexpr (OP == CT_JMP)
            s_cpu.pc = a;
        else {
            push32(s_cpu.pc);
            s_cpu.pc = a;
        }
    }
};

// MOVEM; DIR 0 registers to memory, 1 memory to registers.
template <int DIR, int SZ, int K> struct h_movem {
    static void run(uint32_t op) {
        // The register list comes directly after the first word, ahead of extension words of the
        // address.
        uint32_t list = fetch16();
        unsigned reg = op & 7;
        // The whole time, registers included, is taken before the first
        // access, so that a device sees the instruction as done.
        s_left -= m68k_time_movem(SZ, (unsigned)std::popcount(list));
        // In this mode the list is reversed: bit 0 is A7 and bit 15 is D0. Registers go downwards
        // from A7 to D0, so memory ends up in the same order as in the upward forms and (An)+ can
        // load it back.
        if constexpr (DIR == 0 && K == M68K_EA_PREDEC) {
            uint32_t a = A(reg);
            for (int i = 0; i < 16; i++) {
                if (!(list & (1u << i)))
                    continue;
                uint32_t v = s_cpu.r[15 - i];
                a -= SZ;
                if constexpr (SZ == 4) {
                    // Addresses fall throughout, so the low word of a long is written before the
                    // high one.
                    wr16(a + 2, v & 0xFFFF);
                    wr16(a, v >> 16);
                } else
                    wr16(a, v);
            }
            // An is updated after the loop, so if it is in the list its starting value is what
            // gets stored.
            A(reg) = a;
        } else if constexpr (DIR == 0) {
            uint32_t a = ea_addr<SZ, K>(reg);
            for (int i = 0; i < 16; i++) {
                if (!(list & (1u << i)))
                    continue;
                wr<SZ>(a, s_cpu.r[i]);
                a += SZ;
            }
        } else {
            // For (An)+ the step is put off to the end, because ea_addr would move An by one
            // operand and not by the length of the list.
            uint32_t a = K == M68K_EA_POSTINC ? A(reg) : ea_addr<SZ, K>(reg);
            for (int i = 0; i < 16; i++) {
                if (!(list & (1u << i)))
                    continue;
                uint32_t v;
                if constexpr (K == M68K_EA_PCDISP || K == M68K_EA_PCINDEX)
                    v = rd_pc<SZ>(a);
                else
                    v = rd<SZ>(a);
                // A word load fills all 32 bits, in data registers as well: 0x8000 becomes
                // 0xFFFF8000.
                s_cpu.r[i] = sext<SZ>(v);
                a += SZ;
            }
            if constexpr (K == M68K_EA_POSTINC)
                A(reg) = a;
        }
    }
};

// MOVE from SR (K = destination), MOVE to CCR (OP 1), MOVE to SR (OP 2).
template <int OP, int U, int K> struct h_sr {
    static void run(uint32_t op) {
        if constexpr (OP == 0) {
            uint32_t sr = get_sr();
            if constexpr (K == M68K_EA_DN)
                set_dn<2>(op & 7, sr);
            else
                wr16(ea_addr<2, K>(op & 7), sr);
        } else if constexpr (OP == 1) {
            set_ccr(ea_read<2, K>(op & 7));
        } else {
            // The test comes before the operand is read, so a refused instruction steps no
            // register and touches no memory.
            if (privilege_fails(op))
                return;
            set_sr(ea_read<2, K>(op & 7));
            // The new mask may be lower than the old one, so a waiting interrupt is taken now and
            // returns to the next instruction.
            check_interrupt();
        }
    }
};

// ---- handlers without addressing-mode variants -----------------------------

// Undefined words, ILLEGAL, line A and line F: the address of the word itself is stacked.
void op_illegal(uint32_t op) { exception(m68k_opinfo_get(op)->vector, s_cpu.ppc); }

// Bcc, BRA, BSR and DBcc have a handler for each condition CC, so the test
// compiles to the few flag reads of that condition.
template <unsigned CC> void op_bcc(uint32_t op) {
    // Both displacement sizes count from the word after the opcode. A branch at 0x1000 with byte
    // 0xFE has base 0x1002 and displacement -2, so it loops on itself.
    uint32_t base = s_cpu.pc;
    int32_t disp = (int8_t)(op & 0xFF);
    bool word = disp == 0;
    // Fetched before the condition is tested, so that pc is past the word when the branch is not
    // taken. For BSR this also makes pc the return address.
    if (word)
        disp = (int16_t)fetch16();
    if constexpr (CC == M68K_CC_F) { // BSR
        push32(s_cpu.pc);
        s_cpu.pc = base + (uint32_t)disp;
        return;
    }
    if (cond(CC)) {
        s_cpu.pc = base + (uint32_t)disp;
        return;
    }
    // The base time already charged is taken as 10, the time of a taken branch; only the
    // difference is applied.
    s_left -= m68k_time_branch(0, word) - 10;
}

template <unsigned CC> void op_dbcc(uint32_t op) {
    uint32_t base = s_cpu.pc;
    int32_t disp = (int16_t)fetch16();
    // A true condition ends the loop and leaves the counter as it was.
    if (cond(CC)) {
        s_left -= m68k_time_dbcc(1, 0) - 10;
        return;
    }
    uint32_t &d = D(op & 7);
    // Only the low word counts, and the loop ends when it passes from 0 to 0xFFFF. A counter of 2
    // therefore runs the loop body three times; the high word of the register is kept.
    uint32_t lo = (d - 1) & 0xFFFF;
    d = (d & 0xFFFF0000u) | lo;
    if (lo == 0xFFFF) {
        s_left -= m68k_time_dbcc(0, 1) - 10;
        return;
    }
    s_cpu.pc = base + (uint32_t)disp;
}

void op_moveq(uint32_t op) {
    uint32_t v = (uint32_t)(int32_t)(int8_t)(op & 0xFF);
    D((op >> 9) & 7) = v;
    flags_logic<4>(v);
}

void op_exg(uint32_t op) {
    unsigned rx = (op >> 9) & 7, ry = op & 7;
    // Modes 0x08 and 0x09 exchange registers of one kind, and others exchange Dx with Ay. Adding 8
    // turns an address register number into its place in r[].
    unsigned mode = (op >> 3) & 0x1F;
    unsigned a = mode == 0x09 ? 8 + rx : rx; // Ax,Ay
    unsigned b = mode == 0x08 ? ry : 8 + ry; // Dx,Dy
    uint32_t t = s_cpu.r[a];
    s_cpu.r[a] = s_cpu.r[b];
    s_cpu.r[b] = t;
}

void op_ext(uint32_t op) {
    uint32_t &d = D(op & 7);
    // Bit 0x40 chooses word to long. Otherwise a byte is extended to a word and the high half is
    // kept: 0x12340080 becomes 0x1234FF80.
    if (op & 0x40) {
        d = (uint32_t)(int32_t)(int16_t)d;
        flags_logic<4>(d);
    } else {
        d = (d & 0xFFFF0000u) | ((uint32_t)(int32_t)(int8_t)d & 0xFFFF);
        flags_logic<2>(d);
    }
}

void op_swap(uint32_t op) {
    uint32_t &d = D(op & 7);
    d = d << 16 | d >> 16;
    flags_logic<4>(d);
}

void op_link(uint32_t op) {
    unsigned reg = op & 7;
    // With A7 at 0x2000 and displacement -8, the old register is saved at 0x1FFC, the register
    // becomes 0x1FFC and A7 ends at 0x1FF4. A7 moves before the register is read, so linking A7
    // itself stores the lowered value.
    A(7) -= 4;
    wr32(A(7), A(reg));
    A(reg) = A(7);
    A(7) += (uint32_t)(int32_t)(int16_t)fetch16();
}

void op_unlk(uint32_t op) {
    unsigned reg = op & 7;
    A(7) = A(reg);
    uint32_t v = rd32(A(7));
    A(7) += 4;
    // Written last, so that when reg is A7 the value loaded from the stack stands and not the
    // stepped pointer.
    A(reg) = v;
}

// Uses vectors 32-47; the stacked pc is the next instruction, so RTE continues after the trap.
void op_trap(uint32_t op) { exception(32 + (op & 15), s_cpu.pc); }

void op_trapv(uint32_t) {
    if (s_cpu.v)
        exception(7, s_cpu.pc);
}

void op_rts(uint32_t) { s_cpu.pc = pull32(); }

void op_rtr(uint32_t) {
    // Only the condition codes are taken from the stacked word; S and the mask stay, so this needs
    // no privilege check.
    set_ccr(pull16());
    s_cpu.pc = pull32();
}

void op_rte(uint32_t op) {
    if (privilege_fails(op))
        return;
    // Both pulls must come before set_sr: a return to user state exchanges A7, and a later pull
    // would read the user stack.
    uint32_t sr = pull16();
    s_cpu.pc = pull32();
    set_sr(sr);
    check_interrupt();
}

void op_nop(uint32_t) {}

// In supervisor state nothing happens beyond the time charged; no device is told.
void op_reset(uint32_t op) { privilege_fails(op); }

void op_stop(uint32_t op) {
    if (privilege_fails(op))
        return;
    uint32_t sr = fetch16();
    set_sr(sr);
    // Set before check_interrupt, because take_interrupt clears it. A waiting interrupt above the
    // new mask thus resumes at once and the slice goes on.
    s_cpu.stopped = 1;
    check_interrupt();
    if (s_cpu.stopped)
        m68k_end_timeslice();
}

void op_move_usp(uint32_t op) {
    if (privilege_fails(op))
        return;
    // Past the privilege check S is 1, so osp is the user stack pointer. Bit 8 chooses the
    // direction, set for reading it into An.
    if (op & 8)
        A(op & 7) = s_cpu.osp;
    else
        s_cpu.osp = A(op & 7);
}

// ORI/ANDI/EORI to CCR and SR.
void op_sr_imm(uint32_t op) {
    // Bit 0x40 tells the two forms apart: 0x007C works on SR and is privileged, 0x003C works on
    // CCR and is open to user code.
    bool sr = op & 0x40;
    if (sr && privilege_fails(op))
        return;
    uint32_t imm = fetch16();
    uint32_t cur = get_sr();
    unsigned kind = (op >> 9) & 7;
    // Kind 0 is OR and 1 is AND; what is left is exclusive OR. The CCR form may carry upper SR
    // bits in v, as only set_ccr receives it.
    uint32_t v = kind == 0 ? cur | imm : kind == 1 ? cur & imm : cur ^ imm;
    if (sr) {
        set_sr(v);
        check_interrupt();
    } else
        set_ccr(v);
}

template <int SZ> void op_addx_t(uint32_t op) {
    unsigned ry = op & 7, rx = (op >> 9) & 7;
    bool sub = (op >> 12) == 0x9;
    if (op & 8) {
        // The source steps and is read before the destination. With the same register for both, it
        // steps twice and the two operands are neighbours in memory.
        uint32_t s = rd<SZ>(ea_addr<SZ, M68K_EA_PREDEC>(ry));
        uint32_t a = ea_addr<SZ, M68K_EA_PREDEC>(rx);
        uint32_t d = rd<SZ>(a);
        wr<SZ>(a, sub ? do_subx<SZ>(s, d) : do_addx<SZ>(s, d));
    } else {
        set_dn<SZ>(rx, sub ? do_subx<SZ>(D(ry), D(rx)) : do_addx<SZ>(D(ry), D(rx)));
    }
}

template <int SZ> void op_cmpm_t(uint32_t op) {
    // Kept as separate statements so that the source is read and stepped first, also when both
    // operands use one register.
    uint32_t s = rd<SZ>(ea_addr<SZ, M68K_EA_POSTINC>(op & 7));
    uint32_t d = rd<SZ>(ea_addr<SZ, M68K_EA_POSTINC>((op >> 9) & 7));
    do_cmp<SZ>(s, d);
}

uint32_t bcd_add(uint32_t src, uint32_t dst) {
    return m68k_abcd(src, dst, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c);
}

uint32_t bcd_sub(uint32_t src, uint32_t dst) {
    return m68k_sbcd(src, dst, s_cpu.x, s_cpu.n, s_cpu.z, s_cpu.v, s_cpu.c);
}

void op_bcd(uint32_t op) {
    unsigned ry = op & 7, rx = (op >> 9) & 7;
    // The top digit of the opcode separates SBCD (0x8) from ABCD, which shares this handler.
    bool sub = (op >> 12) == 0x8;
    if (op & 8) {
        // ea_addr<1> is used for its A7 rule: there the byte step is 2.
        uint32_t s = rd8(ea_addr<1, M68K_EA_PREDEC>(ry));
        uint32_t a = ea_addr<1, M68K_EA_PREDEC>(rx);
        uint32_t d = rd8(a);
        wr8(a, sub ? bcd_sub(s, d) : bcd_add(s, d));
    } else {
        set_dn<1>(rx, sub ? bcd_sub(D(ry), D(rx)) : bcd_add(D(ry), D(rx)));
    }
}

void op_movep(uint32_t op) {
    // The bytes go to every second address, high byte first, to suit 8-bit devices on half of the
    // 16-bit bus. Storing 0x11223344 from 0x1001 puts 0x11, 0x22, 0x33 and 0x44 at 0x1001, 0x1003,
    // 0x1005 and 0x1007.
    uint32_t a = A(op & 7) + (uint32_t)(int32_t)(int16_t)fetch16();
    uint32_t &d = D((op >> 9) & 7);
    bool lng = op & 0x40;
    if (op & 0x80) {
        if (lng) {
            wr8(a, d >> 24);
            wr8(a + 2, d >> 16);
            wr8(a + 4, d >> 8);
            wr8(a + 6, d);
        } else {
            wr8(a, d >> 8);
            wr8(a + 2, d);
        }
    } else if (lng) {
        uint32_t v = rd8(a) << 24;
        v |= rd8(a + 2) << 16;
        v |= rd8(a + 4) << 8;
        v |= rd8(a + 6);
        d = v;
    } else {
        uint32_t v = rd8(a) << 8;
        v |= rd8(a + 2);
        // A word load replaces the low half only.
        d = (d & 0xFFFF0000u) | v;
    }
}

// ---- handler selection -------------------------------------------------------

template <template <int, int, int> class F, int P, int Q, std::size_t... K>
constexpr std::array<handler, sizeof...(K)> row(std::index_sequence<K...>) {
    // Instantiates run() for each K in the sequence, so a handler template has to compile even for
    // modes its instruction cannot have.
    return {{&F<P, Q, (int)K>::run...}};
}

// F<P, Q, kind> for a kind 0-11.
template <template <int, int, int> class F, int P, int Q> handler pick(unsigned kind) {
    // The table is built at compile time, once for each F, P and Q. kind is not checked, so it
    // must be below 12.
    static constexpr std::array<handler, 12> t = row<F, P, Q>(std::make_index_sequence<12>{});
    return t[kind];
}

// F<P, size, kind>.
template <template <int, int, int> class F, int P> handler pick_sz(unsigned size, unsigned kind) {
    // Turns a run-time size into a template argument; anything other than 1 or 2 is treated as 4.
    return size == 1 ? pick<F, P, 1>(kind) : size == 2 ? pick<F, P, 2>(kind) : pick<F, P, 4>(kind);
}

template <template <int, int, int> class F> handler pick_alu(unsigned alu, unsigned size, unsigned kind) {
    switch (alu) {
    case ALU_ADD: return pick_sz<F, ALU_ADD>(size, kind);
    case ALU_SUB: return pick_sz<F, ALU_SUB>(size, kind);
    case ALU_AND: return pick_sz<F, ALU_AND>(size, kind);
    case ALU_OR: return pick_sz<F, ALU_OR>(size, kind);
    case ALU_EOR: return pick_sz<F, ALU_EOR>(size, kind);
    default: return pick_sz<F, ALU_CMP>(size, kind);
    }
}

template <int SZ, std::size_t... S>
constexpr std::array<std::array<handler, 12>, sizeof...(S)> move_table(std::index_sequence<S...>) {
    return {{row<h_move, SZ, (int)S>(std::make_index_sequence<12>{})...}};
}

handler pick_move(unsigned size, unsigned src, unsigned dst) {
    // One table of 12 by 12 handlers for each size, 432 in all, indexed by source and then
    // destination.
    static constexpr auto b = move_table<1>(std::make_index_sequence<12>{});
    static constexpr auto w = move_table<2>(std::make_index_sequence<12>{});
    static constexpr auto l = move_table<4>(std::make_index_sequence<12>{});
    return size == 1 ? b[src][dst] : size == 2 ? w[src][dst] : l[src][dst];
}

template <template <int, int, int> class F> handler pick_type(unsigned type2, unsigned size, unsigned kind) {
    switch (type2) {
    case 0: return pick_sz<F, 0>(size, kind);
    case 1: return pick_sz<F, 1>(size, kind);
    case 2: return pick_sz<F, 2>(size, kind);
    case 3: return pick_sz<F, 3>(size, kind);
    case 4: return pick_sz<F, 4>(size, kind);
    case 5: return pick_sz<F, 5>(size, kind);
    case 6: return pick_sz<F, 6>(size, kind);
    default: return pick_sz<F, 7>(size, kind);
    }
}

unsigned alu_of(unsigned op) {
    switch (op) {
    case M68K_OP_ADD: case M68K_OP_ADDI: case M68K_OP_ADDA: case M68K_OP_ADDQ: return ALU_ADD;
    case M68K_OP_SUB: case M68K_OP_SUBI: case M68K_OP_SUBA: case M68K_OP_SUBQ: return ALU_SUB;
    case M68K_OP_AND: case M68K_OP_ANDI: return ALU_AND;
    case M68K_OP_OR: case M68K_OP_ORI: return ALU_OR;
    case M68K_OP_EOR: case M68K_OP_EORI: return ALU_EOR;
    // Compares end up here, but so would an operation missing from the cases above; callers pass
    // only arithmetic and logic operations.
    default: return ALU_CMP;
    }
}

// Handlers of the operations without addressing-mode variants; null for the others.
handler select_plain(unsigned op) {
    switch (op) {
    case M68K_OP_UNDEF: case M68K_OP_ILLEGAL: case M68K_OP_LINEA: case M68K_OP_LINEF: return op_illegal;
    case M68K_OP_ORI_CCR: case M68K_OP_ORI_SR: case M68K_OP_ANDI_CCR: case M68K_OP_ANDI_SR:
    case M68K_OP_EORI_CCR: case M68K_OP_EORI_SR: return op_sr_imm;
    case M68K_OP_MOVEP: return op_movep;
    case M68K_OP_SWAP: return op_swap;
    case M68K_OP_EXT: return op_ext;
    case M68K_OP_TRAP: return op_trap;
    case M68K_OP_LINK: return op_link;
    case M68K_OP_UNLK: return op_unlk;
    case M68K_OP_MOVE_USP: return op_move_usp;
    case M68K_OP_RESET: return op_reset;
    case M68K_OP_NOP: return op_nop;
    case M68K_OP_STOP: return op_stop;
    case M68K_OP_RTE: return op_rte;
    case M68K_OP_RTS: return op_rts;
    case M68K_OP_TRAPV: return op_trapv;
    case M68K_OP_RTR: return op_rtr;
    case M68K_OP_MOVEQ: return op_moveq;
    case M68K_OP_ABCD: case M68K_OP_SBCD: return op_bcd;
    case M68K_OP_EXG: return op_exg;
    default: return nullptr;
    }
}

// BTST, BCHG, BCLR, BSET by the bit number's source and the operand's mode.
handler select_bit(const m68k_opinfo &o) {
    // Relies on the four operations having consecutive numbers in the order BTST, BCHG, BCLR,
    // BSET. BCLR with its bit number in a register gives 2 * 2 + 0, case 4.
    unsigned bop = o.op - M68K_OP_BTST;
    bool imm = o.src == M68K_EA_IMM;
    switch (bop * 2 + imm) {
    case 0: return pick<h_bit, BIT_TST, 0>(o.dst);
    case 1: return pick<h_bit, BIT_TST, 1>(o.dst);
    case 2: return pick<h_bit, BIT_CHG, 0>(o.dst);
    case 3: return pick<h_bit, BIT_CHG, 1>(o.dst);
    case 4: return pick<h_bit, BIT_CLR, 0>(o.dst);
    case 5: return pick<h_bit, BIT_CLR, 1>(o.dst);
    case 6: return pick<h_bit, BIT_SET, 0>(o.dst);
    default: return pick<h_bit, BIT_SET, 1>(o.dst);
    }
}

// The arithmetic and logic operations: immediate, quick, the two-operand
// forms, address arithmetic, extended, multiply and divide; null for the others.
handler select_arith(const m68k_opinfo &o) {
    switch (o.op) {
    case M68K_OP_ORI: case M68K_OP_ANDI: case M68K_OP_SUBI: case M68K_OP_ADDI: case M68K_OP_EORI:
    case M68K_OP_CMPI: return pick_alu<h_alu_imm>(alu_of(o.op), o.size, o.dst);
    case M68K_OP_ADDQ: return pick_sz<h_quick, ALU_ADD>(o.size, o.dst);
    case M68K_OP_SUBQ: return pick_sz<h_quick, ALU_SUB>(o.size, o.dst);
    case M68K_OP_OR: case M68K_OP_AND: case M68K_OP_EOR: case M68K_OP_SUB: case M68K_OP_ADD:
    case M68K_OP_CMP:
        // EOR has no <ea>,Dn form, so even with a data register as destination it needs the
        // handler that takes its source from bits 9-11.
        if (o.dst == M68K_EA_DN && o.op != M68K_OP_EOR)
            return pick_alu<h_alu_er>(alu_of(o.op), o.size, o.src);
        return pick_alu<h_alu_re>(alu_of(o.op), o.size, o.dst);
    case M68K_OP_SUBA: case M68K_OP_ADDA: case M68K_OP_CMPA:
        return pick_alu<h_alu_a>(alu_of(o.op), o.size, o.src);
    case M68K_OP_SUBX: case M68K_OP_ADDX:
        return o.size == 1 ? op_addx_t<1> : o.size == 2 ? op_addx_t<2> : op_addx_t<4>;
    case M68K_OP_CMPM: return o.size == 1 ? op_cmpm_t<1> : o.size == 2 ? op_cmpm_t<2> : op_cmpm_t<4>;
    case M68K_OP_DIVU: return pick<h_muldiv, MD_DIVU, 0>(o.src);
    case M68K_OP_DIVS: return pick<h_muldiv, MD_DIVS, 0>(o.src);
    case M68K_OP_MULU: return pick<h_muldiv, MD_MULU, 0>(o.src);
    case M68K_OP_MULS: return pick<h_muldiv, MD_MULS, 0>(o.src);
    case M68K_OP_CHK: return pick<h_muldiv, MD_CHK, 0>(o.src);
    default: return nullptr;
    }
}

// Moves, one-operand operations, the status register and the address
// (control) operations; null for the others.
handler select_data(const m68k_opinfo &o) {
    switch (o.op) {
    case M68K_OP_MOVE: return pick_move(o.size, o.src, o.dst);
    case M68K_OP_MOVEA: return o.size == 2 ? pick<h_movea, 2, 0>(o.src) : pick<h_movea, 4, 0>(o.src);
    case M68K_OP_MOVEM:
        // A register list as destination means a load, and the memory mode is then in src; for a
        // store it is in dst.
        if (o.dst == M68K_EA_REGLIST)
            return o.size == 2 ? pick<h_movem, 1, 2>(o.src) : pick<h_movem, 1, 4>(o.src);
        return o.size == 2 ? pick<h_movem, 0, 2>(o.dst) : pick<h_movem, 0, 4>(o.dst);
    case M68K_OP_NEGX: return pick_sz<h_unary, UN_NEGX>(o.size, o.dst);
    case M68K_OP_CLR: return pick_sz<h_unary, UN_CLR>(o.size, o.dst);
    case M68K_OP_NEG: return pick_sz<h_unary, UN_NEG>(o.size, o.dst);
    case M68K_OP_NOT: return pick_sz<h_unary, UN_NOT>(o.size, o.dst);
    case M68K_OP_TST: return o.size == 1 ? pick<h_tst, 1, 0>(o.src) : o.size == 2 ? pick<h_tst, 2, 0>(o.src)
                                                                                : pick<h_tst, 4, 0>(o.src);
    case M68K_OP_TAS: return pick<h_tas, 0, 0>(o.dst);
    case M68K_OP_NBCD: return pick<h_nbcd, 0, 0>(o.dst);
    case M68K_OP_SCC: return pick<h_scc, 0, 0>(o.dst);
    case M68K_OP_MOVE_FROM_SR: return pick<h_sr, 0, 0>(o.dst);
    case M68K_OP_MOVE_TO_CCR: return pick<h_sr, 1, 0>(o.src);
    case M68K_OP_MOVE_TO_SR: return pick<h_sr, 2, 0>(o.src);
    case M68K_OP_PEA: return pick<h_control, CT_PEA, 0>(o.src);
    case M68K_OP_LEA: return pick<h_control, CT_LEA, 0>(o.src);
    case M68K_OP_JSR: return pick<h_control, CT_JSR, 0>(o.src);
    case M68K_OP_JMP: return pick<h_control, CT_JMP, 0>(o.src);
    default: return nullptr;
    }
}

// Shifts and rotates: on a data register by a count, or on a memory word by one.
handler select_shift(const m68k_opinfo &o) {
    // Works only while the shift operations are numbered from ASL in the same order as the
    // M68K_SHIFT_* kinds.
    unsigned kind = o.op - M68K_OP_ASL; // M68K_SHIFT_*
    if (o.dst != M68K_EA_DN)
        return pick_type<h_shift_m>(kind, 2, o.dst);
    return pick_type<h_shift_r>(kind, o.size, o.src == M68K_EA_DN ? 1 : 0);
}

// Handlers here are class templates with a static run(), since function templates cannot be passed
// as a template argument; h_bcc and h_dbcc wrap op_bcc and op_dbcc for this.
template <template <unsigned> class F, std::size_t... C>
constexpr std::array<handler, sizeof...(C)> cond_row(std::index_sequence<C...>) {
    return {{&F<(unsigned)C>::run...}};
}
template <unsigned CC> struct h_bcc {
    static void run(uint32_t op) { op_bcc<CC>(op); }
};
template <unsigned CC> struct h_dbcc {
    static void run(uint32_t op) { op_dbcc<CC>(op); }
};

// The branches: the handler for the instruction's condition.
handler select_branch(const m68k_opinfo &o) {
    static constexpr std::array<handler, 16> bcc = cond_row<h_bcc>(std::make_index_sequence<16>{});
    static constexpr std::array<handler, 16> dbcc = cond_row<h_dbcc>(std::make_index_sequence<16>{});
    switch (o.op) {
    case M68K_OP_DBCC: return dbcc[o.cond & 15];
    case M68K_OP_BRA: case M68K_OP_BSR: case M68K_OP_BCC: return bcc[o.cond & 15];
    default: return nullptr;
    }
}

// Each selector returns null for operations it does not know, and the next is asked. select_shift
// comes last and never returns null, so an operation that no earlier selector claims would be
// treated as a shift.
handler select(const m68k_opinfo &o) {
    if (handler h = select_branch(o))
        return h;
    if (handler h = select_plain(o.op))
        return h;
    if (o.op >= M68K_OP_BTST && o.op <= M68K_OP_BSET)
        return select_bit(o);
    if (handler h = select_arith(o))
        return h;
    if (handler h = select_data(o))
        return h;
    return select_shift(o);
}

} // namespace

void m68k_init(void) {
    // Must come first, as the loop reads the opcode table that this fills.
    m68k_table_init();
    for (unsigned w = 0; w < 65536; w++) {
        const m68k_opinfo *o = m68k_opinfo_get(w);
        s_handlers[w] = select(*o);
        s_cycles[w] = o->cycles;
    }
    // Starts in supervisor state with mask 7. No reset vectors are read: pc and the stack pointers
    // are 0 until the host sets them with m68k_set_reg.
    s_cpu = cpu_state{};
    s_cpu.s = 1;
    s_cpu.imask = 7;
}

void m68k_set_cpu_type(unsigned) {}

int m68k_execute(int cycles) {
    s_budget = cycles;
    s_left = cycles;
    // Comes before the stopped test because an interrupt is what wakes a stopped processor.
    check_interrupt();
    // A stopped processor lets the whole slice pass, so the full amount is reported as used.
    if (s_cpu.stopped)
        return cycles;
    do {
        s_cpu.ppc = s_cpu.pc;
        uint32_t op = m68k_read_immediate_16(s_cpu.pc & 0xFFFFFF) & 0xFFFF;
        s_cpu.pc += 2;
        // Charged before the handler runs, so that a device asking m68k_cycles_used during a
        // memory access sees this instruction's base time included.
        s_left -= s_cycles[op];
        s_handlers[op](op);
    } while (s_left > 0);
    // Includes the overrun of the last instruction: a request for 100 that ends with s_left at -6
    // returns 106. At least one instruction runs, even for a request of 0.
    return s_budget - s_left;
}

int m68k_cycles_used(void) { return s_budget - s_left; }

void m68k_end_timeslice(void) {
    // Lowering the budget by what is left keeps the used count right: with 100 budgeted and 30
    // left, it becomes 70 - 0. The current instruction still finishes, and time it adds later is
    // counted too.
    s_budget -= s_left;
    s_left = 0;
}

// Only records the level; the interrupt is taken at the next check_interrupt. Level 0 withdraws a
// request not yet taken.
void m68k_set_irq(unsigned level) { s_cpu.irq = level & 7; }

void m68k_set_reg(int index, unsigned value) {
    if (index >= 0 && index < 16) {
        s_cpu.r[index] = value;
        return;
    }
    switch (index) {
    case M68K_REG_PC: s_cpu.pc = value; break;
    // Unlike set_sr, this changes S without exchanging the stack pointers. When a state is loaded,
    // SR should be set before USP and SSP, because those two use S to decide which one is A7.
    case M68K_REG_SR:
        set_ccr(value);
        s_cpu.t = m68k_sr_t(value);
        s_cpu.s = m68k_sr_s(value);
        s_cpu.imask = m68k_sr_imask(value);
        break;
    case M68K_REG_USP:
        if (s_cpu.s)
            s_cpu.osp = value;
        else
            A(7) = value;
        break;
    case M68K_REG_SSP:
        if (s_cpu.s)
            A(7) = value;
        else
            s_cpu.osp = value;
        break;
    default: break;
    }
}

unsigned m68k_get_reg(void *, int index) {
    // Index 15 gives the active stack pointer, so it equals either USP or SSP depending on S. An
    // unknown index reads as 0.
    if (index >= 0 && index < 16)
        return s_cpu.r[index];
    switch (index) {
    case M68K_REG_PC: return s_cpu.pc;
    case M68K_REG_SR: return get_sr();
    case M68K_REG_USP: return s_cpu.s ? s_cpu.osp : A(7);
    case M68K_REG_SSP: return s_cpu.s ? A(7) : s_cpu.osp;
    default: return 0;
    }
}

int m68k_is_stopped(void) { return s_cpu.stopped != 0; }

void m68k_set_stopped(int stopped) { s_cpu.stopped = stopped ? 1 : 0; }
