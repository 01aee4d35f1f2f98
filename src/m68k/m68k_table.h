// The 68000 opcode table shared by the interpreter, the disassembler and the
// offline translator.
//
// Two levels:
//  - m68k_opinfo_get(word): what the first word of an instruction says by
//    itself: the operation, its size and condition, the two operands'
//    addressing modes, the base time and the exception a word raises
//    unconditionally. Built once (m68k_table_init, also run by m68k_init).
//  - m68k_decode(pc, ...): the whole instruction at an address: extension
//    words, operand values, length, base time (MOVEM registers included),
//    control-flow kind and static target. Nothing is executed; memory is read
//    only through the caller's word reader.
//
// Times that depend on run-time data are given by the m68k_time_* helpers.
#pragma once

#include <cstdint>

#include "m68k/m68k_ops.h"

// Operations. Conditions of Bcc, DBcc and Scc (m68k_cc) are in m68k_opinfo::cond.
enum m68k_op : uint8_t {
    M68K_OP_UNDEF = 0, // not an instruction of the 68000: vector 4
    M68K_OP_ILLEGAL,   // the ILLEGAL instruction (0x4AFC): vector 4
    M68K_OP_LINEA,     // 0xAxxx: vector 10
    M68K_OP_LINEF,     // 0xFxxx: vector 11
    M68K_OP_ORI_CCR, M68K_OP_ORI_SR, M68K_OP_ANDI_CCR, M68K_OP_ANDI_SR,
    M68K_OP_EORI_CCR, M68K_OP_EORI_SR,
    M68K_OP_ORI, M68K_OP_ANDI, M68K_OP_SUBI, M68K_OP_ADDI, M68K_OP_EORI, M68K_OP_CMPI,
    M68K_OP_BTST, M68K_OP_BCHG, M68K_OP_BCLR, M68K_OP_BSET,
    M68K_OP_MOVEP,
    M68K_OP_MOVE, M68K_OP_MOVEA,
    M68K_OP_NEGX, M68K_OP_CLR, M68K_OP_NEG, M68K_OP_NOT,
    M68K_OP_MOVE_FROM_SR, M68K_OP_MOVE_TO_CCR, M68K_OP_MOVE_TO_SR,
    M68K_OP_NBCD, M68K_OP_SWAP, M68K_OP_PEA, M68K_OP_EXT, M68K_OP_MOVEM,
    M68K_OP_TST, M68K_OP_TAS, M68K_OP_CHK, M68K_OP_LEA,
    M68K_OP_TRAP, M68K_OP_LINK, M68K_OP_UNLK, M68K_OP_MOVE_USP,
    M68K_OP_RESET, M68K_OP_NOP, M68K_OP_STOP, M68K_OP_RTE, M68K_OP_RTS,
    M68K_OP_TRAPV, M68K_OP_RTR, M68K_OP_JSR, M68K_OP_JMP,
    M68K_OP_ADDQ, M68K_OP_SUBQ, M68K_OP_SCC, M68K_OP_DBCC,
    M68K_OP_BRA, M68K_OP_BSR, M68K_OP_BCC, M68K_OP_MOVEQ,
    M68K_OP_OR, M68K_OP_AND, M68K_OP_EOR, M68K_OP_SUB, M68K_OP_ADD, M68K_OP_CMP,
    M68K_OP_SUBA, M68K_OP_ADDA, M68K_OP_CMPA, M68K_OP_SUBX, M68K_OP_ADDX,
    M68K_OP_CMPM, M68K_OP_ABCD, M68K_OP_SBCD,
    M68K_OP_DIVU, M68K_OP_DIVS, M68K_OP_MULU, M68K_OP_MULS, M68K_OP_EXG,
    M68K_OP_ASL, M68K_OP_ASR, M68K_OP_LSL, M68K_OP_LSR,
    M68K_OP_ROXL, M68K_OP_ROXR, M68K_OP_ROL, M68K_OP_ROR,
    M68K_OP_COUNT
};

// Operand kinds. 0-11 are the addressing modes of an effective-address field
// (mode 7 split by its register field); the rest are operands implied by the
// instruction.
enum m68k_ea : uint8_t {
    M68K_EA_DN = 0,      // Dn
    M68K_EA_AN,          // An
    M68K_EA_AIND,        // (An)
    M68K_EA_POSTINC,     // (An)+
    M68K_EA_PREDEC,      // -(An)
    M68K_EA_DISP,        // (d16,An)
    M68K_EA_INDEX,       // (d8,An,Xn)
    M68K_EA_ABSW,        // (xxx).W
    M68K_EA_ABSL,        // (xxx).L
    M68K_EA_PCDISP,      // (d16,PC)
    M68K_EA_PCINDEX,     // (d8,PC,Xn)
    M68K_EA_IMM,         // #imm from the extension words
    M68K_EA_QUICK,       // a constant held in the first word (opinfo reg = value)
    M68K_EA_CCR,
    M68K_EA_SR,
    M68K_EA_USP,
    M68K_EA_REGLIST,     // MOVEM register mask (extension word)
    M68K_EA_BRANCH,      // branch displacement (byte in the first word, or a word)
    M68K_EA_NONE,
};

// Control flow of an instruction, for the translator.
enum m68k_flow : uint8_t {
    M68K_FLOW_NEXT = 0,   // falls through to the next instruction
    M68K_FLOW_BRANCH,     // BRA: always goes to the target
    M68K_FLOW_COND,       // Bcc, DBcc: the target or the next instruction
    M68K_FLOW_CALL,       // BSR, JSR: pushes the next address, goes to the target
    M68K_FLOW_JUMP,       // JMP: goes to the target
    M68K_FLOW_RETURN,     // RTS, RTR, RTE: target taken from the stack
    M68K_FLOW_EXCEPTION,  // always raises opinfo::vector (TRAP, ILLEGAL, undefined, line A/F)
    M68K_FLOW_SR_WRITE,   // writes the whole SR (MOVE, ANDI, ORI, EORI to SR)
    M68K_FLOW_STOP,       // STOP
};

// Flag bits of m68k_opinfo::flags.
enum {
    M68K_F_PRIVILEGED = 1, // vector 8 when run in user state
    M68K_F_MAY_TRAP = 2,   // may raise an exception depending on data (CHK 6, DIVU/DIVS 5, TRAPV 7)
    M68K_F_TIME_VARIES = 4 // time decided at run time (branches, DBcc, register-count shifts, Scc, MOVEM)
};

// What the first word of an instruction says.
struct m68k_opinfo {
    uint8_t op;        // m68k_op
    uint8_t size;      // operand size in bytes (1, 2, 4), 0 when none
    uint8_t src;       // m68k_ea of the source operand
    uint8_t src_reg;   // its register (0-7), or the value of a QUICK operand
    uint8_t dst;       // m68k_ea of the destination operand
    uint8_t dst_reg;   // its register (0-7)
    uint8_t cycles;    // base time in clock cycles (MOVEM: without its registers)
    uint8_t vector;    // exception vector raised unconditionally, else 0
    uint8_t cond;      // condition 0-15 of Bcc, DBcc, Scc
    uint8_t flags;     // M68K_F_*
};

// One decoded operand.
struct m68k_operand {
    uint8_t kind;       // m68k_ea
    uint8_t reg;        // register 0-7 of register-based modes
    uint8_t index;      // index register of INDEX/PCINDEX: 0-7 D0-D7, 8-15 A0-A7
    uint8_t index_long; // 1: Xn.L, 0: Xn.W
    int32_t disp;       // displacement of DISP, INDEX, PCDISP, PCINDEX, BRANCH
    uint32_t value;     // IMM and QUICK value (QUICK sign-extended for MOVEQ),
                        // REGLIST mask, ABSW/ABSL address (sign-extended for .W),
                        // PCDISP address, PCINDEX base (index added at run time),
                        // BRANCH target
};

// A whole instruction.
struct m68k_insn {
    uint32_t pc;        // its address
    uint16_t words[5];  // the first word and its extension words
    uint8_t nwords;
    uint8_t length;     // in bytes (2 * nwords)
    m68k_op op;
    uint8_t size, cond, flags, flow, vector;
    uint8_t has_target; // target is a constant address
    uint32_t target;    // branch, call or jump target when has_target
    int cycles;         // base time, MOVEM registers included
    m68k_operand src, dst;
};

typedef unsigned (*m68k_read16_fn)(void *context, uint32_t address);

void m68k_table_init(void);
const m68k_opinfo *m68k_opinfo_get(unsigned word);
// Decodes the instruction at pc (instruction words read with read16);
// returns its length in bytes.
unsigned m68k_decode(uint32_t pc, m68k_read16_fn read16, void *context, m68k_insn *out);
const char *m68k_op_name(unsigned op);

// Times decided at run time, inline for the interpreter's handlers.
// Bcc/BRA/BSR: taken 10 (BSR 18 is its table time); not taken .B 8, .W 12.
inline int m68k_time_branch(int taken, int word_displacement) { return taken ? 10 : word_displacement ? 12 : 8; }
// DBcc: condition true 12; counter expired 14; branch taken 10.
inline int m68k_time_dbcc(int condition_true, int expired) { return condition_true ? 12 : expired ? 14 : 10; }
// Register-count shift or rotate: 6 + 2n (.B, .W), 8 + 2n (.L), n = count & 63.
inline int m68k_time_shift(unsigned size, unsigned count_register) {
    return (size == 4 ? 8 : 6) + 2 * (int)(count_register & 63);
}
// Scc to a data register: 6 when the condition holds, else 4.
inline int m68k_time_scc(int condition_true) { return condition_true ? 6 : 4; }
// MOVEM per register: 4 (.W) or 8 (.L).
inline int m68k_time_movem(unsigned size, unsigned register_count) {
    return (size == 4 ? 8 : 4) * (int)register_count;
}
// Exception entry added to the instruction's own time.
enum { M68K_TIME_EXCEPTION = 34, M68K_TIME_INTERRUPT = 44 };
