// What the translator knows of each 68000 operation, one row per operation
// in the order of m68k_op. The emitter picks its handler by the family; the
// analysis takes the flags and the end of the flow from here; the entry
// finder asks which operations set address registers.
#include "translate/translate.h"

namespace {

// Short names for the flag masks, so that a row of the table fits on one line. NZVC leaves X out:
// a row that writes NZVC, such as MOVE or CMP, lets an X set earlier pass through to a later ADDX
// or ROXL, while ADD and SUB write ALL and replace it. A flag belongs in the written column only
// if the operation sets it whenever the flow goes on, since the liveness analysis may then treat
// the earlier value as unneeded.
constexpr unsigned X = M68K_FLAG_X, N = M68K_FLAG_N, Z = M68K_FLAG_Z, V = M68K_FLAG_V,
                   C = M68K_FLAG_C, NZVC = M68K_FLAG_NZVC, ALL = M68K_FLAG_ALL;
// Short names for the traits, which are single bits and combine with |. The JSR row, ENDS | PUSHES
// | READ_DST, is 1 + 128 + 256 = 385, which is why the traits field has 16 bits where the flag
// masks have 8. A constant too large for its field is a narrowing error in the braces of the
// table, so it cannot be cut short silently.
constexpr unsigned ENDS = TR_OP_ENDS_FLOW, SELF = TR_OP_SELF_TIMED, SETS_AN = TR_OP_SETS_AN,
                   AN_NONE = TR_OP_AN_NO_FLAGS, KEEP_X = TR_OP_COUNT_KEEPS_X,
                   COND = TR_OP_READS_COND, NOT_CODE = TR_OP_NOT_IN_CODE, PUSHES = TR_OP_PUSHES,
                   READ_DST = TR_OP_DST_READ_ONLY;

// op, family, flags read, flags written, traits
constexpr tr_op_desc k_ops[] = {
    {M68K_OP_UNDEF, TR_FAM_EXCEPTION, 0, 0, ENDS | NOT_CODE},
    {M68K_OP_ILLEGAL, TR_FAM_EXCEPTION, 0, 0, ENDS | NOT_CODE},
    {M68K_OP_LINEA, TR_FAM_EXCEPTION, 0, 0, ENDS | NOT_CODE},
    {M68K_OP_LINEF, TR_FAM_EXCEPTION, 0, 0, ENDS | NOT_CODE},
    {M68K_OP_ORI_CCR, TR_FAM_STATUS, ALL, ALL, 0},
    {M68K_OP_ORI_SR, TR_FAM_STATUS, 0, 0, ENDS},
    {M68K_OP_ANDI_CCR, TR_FAM_STATUS, ALL, ALL, 0},
    {M68K_OP_ANDI_SR, TR_FAM_STATUS, 0, 0, ENDS},
    {M68K_OP_EORI_CCR, TR_FAM_STATUS, ALL, ALL, 0},
    {M68K_OP_EORI_SR, TR_FAM_STATUS, 0, 0, ENDS},
    {M68K_OP_ORI, TR_FAM_ARITH, 0, NZVC, 0},
    {M68K_OP_ANDI, TR_FAM_ARITH, 0, NZVC, 0},
    {M68K_OP_SUBI, TR_FAM_ARITH, 0, ALL, 0},
    {M68K_OP_ADDI, TR_FAM_ARITH, 0, ALL, 0},
    {M68K_OP_EORI, TR_FAM_ARITH, 0, NZVC, 0},
    {M68K_OP_CMPI, TR_FAM_ARITH, 0, NZVC, READ_DST},
    {M68K_OP_BTST, TR_FAM_BIT, 0, Z, READ_DST},
    {M68K_OP_BCHG, TR_FAM_BIT, 0, Z, 0},
    {M68K_OP_BCLR, TR_FAM_BIT, 0, Z, 0},
    {M68K_OP_BSET, TR_FAM_BIT, 0, Z, 0},
    {M68K_OP_MOVEP, TR_FAM_MOVEP, 0, 0, 0},
    {M68K_OP_MOVE, TR_FAM_MOVE, 0, NZVC, 0},
    {M68K_OP_MOVEA, TR_FAM_MOVE, 0, 0, 0},
    // Z is only ever cleared by the extended and BCD operations; X feeds them.
    {M68K_OP_NEGX, TR_FAM_NEGATE, X | Z, X | N | V | C, 0},
    {M68K_OP_CLR, TR_FAM_MOVE, 0, NZVC, 0},
    {M68K_OP_NEG, TR_FAM_NEGATE, 0, ALL, 0},
    {M68K_OP_NOT, TR_FAM_NEGATE, 0, NZVC, 0},
    {M68K_OP_MOVE_FROM_SR, TR_FAM_STATUS, ALL, 0, 0},
    {M68K_OP_MOVE_TO_CCR, TR_FAM_STATUS, 0, ALL, 0},
    {M68K_OP_MOVE_TO_SR, TR_FAM_STATUS, 0, 0, ENDS},
    {M68K_OP_NBCD, TR_FAM_UNARY, X | Z, X | N | V | C, 0},
    {M68K_OP_SWAP, TR_FAM_UNARY, 0, NZVC, 0},
    {M68K_OP_PEA, TR_FAM_ADDRESS, 0, 0, PUSHES},
    {M68K_OP_EXT, TR_FAM_UNARY, 0, NZVC, 0},
    {M68K_OP_MOVEM, TR_FAM_MOVEM, 0, 0, SETS_AN},
    {M68K_OP_TST, TR_FAM_MOVE, 0, NZVC, READ_DST},
    {M68K_OP_TAS, TR_FAM_UNARY, 0, NZVC, 0},
    // May leave in the middle (CHK, zero divide, TRAPV): every flag is read.
    {M68K_OP_CHK, TR_FAM_MULDIV, ALL, Z | V | C, READ_DST},
    {M68K_OP_LEA, TR_FAM_ADDRESS, 0, 0, READ_DST},
    {M68K_OP_TRAP, TR_FAM_EXCEPTION, 0, 0, ENDS},
    {M68K_OP_LINK, TR_FAM_ADDRESS, 0, 0, SETS_AN | PUSHES},
    {M68K_OP_UNLK, TR_FAM_ADDRESS, 0, 0, SETS_AN},
    {M68K_OP_MOVE_USP, TR_FAM_ADDRESS, 0, 0, SETS_AN},
    {M68K_OP_RESET, TR_FAM_TIME_ONLY, 0, 0, NOT_CODE},
    {M68K_OP_NOP, TR_FAM_TIME_ONLY, 0, 0, 0},
    // Left to the interpreter, which alone has a stopped state.
    {M68K_OP_STOP, TR_FAM_STOP, 0, 0, ENDS | SELF | NOT_CODE},
    {M68K_OP_RTE, TR_FAM_STATUS, 0, 0, ENDS},
    {M68K_OP_RTS, TR_FAM_TRANSFER, 0, 0, ENDS},
    {M68K_OP_TRAPV, TR_FAM_EXCEPTION, ALL, 0, 0},
    {M68K_OP_RTR, TR_FAM_TRANSFER, 0, 0, ENDS},
    {M68K_OP_JSR, TR_FAM_TRANSFER, 0, 0, ENDS | PUSHES | READ_DST},
    {M68K_OP_JMP, TR_FAM_TRANSFER, 0, 0, ENDS | READ_DST},
    {M68K_OP_ADDQ, TR_FAM_ARITH, 0, ALL, AN_NONE},
    {M68K_OP_SUBQ, TR_FAM_ARITH, 0, ALL, AN_NONE},
    {M68K_OP_SCC, TR_FAM_SCC, 0, 0, SELF | COND},
    {M68K_OP_DBCC, TR_FAM_BRANCH, 0, 0, SELF | COND},
    {M68K_OP_BRA, TR_FAM_BRANCH, 0, 0, ENDS},
    {M68K_OP_BSR, TR_FAM_TRANSFER, 0, 0, ENDS | PUSHES},
    {M68K_OP_BCC, TR_FAM_BRANCH, 0, 0, SELF | COND},
    {M68K_OP_MOVEQ, TR_FAM_MOVE, 0, NZVC, 0},
    {M68K_OP_OR, TR_FAM_ARITH, 0, NZVC, 0},
    {M68K_OP_AND, TR_FAM_ARITH, 0, NZVC, 0},
    {M68K_OP_EOR, TR_FAM_ARITH, 0, NZVC, 0},
    {M68K_OP_SUB, TR_FAM_ARITH, 0, ALL, 0},
    {M68K_OP_ADD, TR_FAM_ARITH, 0, ALL, 0},
    {M68K_OP_CMP, TR_FAM_ARITH, 0, NZVC, READ_DST},
    {M68K_OP_SUBA, TR_FAM_ARITH, 0, 0, 0},
    {M68K_OP_ADDA, TR_FAM_ARITH, 0, 0, 0},
    {M68K_OP_CMPA, TR_FAM_ARITH, 0, NZVC, READ_DST},
    {M68K_OP_SUBX, TR_FAM_ARITH, X | Z, X | N | V | C, 0},
    {M68K_OP_ADDX, TR_FAM_ARITH, X | Z, X | N | V | C, 0},
    {M68K_OP_CMPM, TR_FAM_ARITH, 0, NZVC, READ_DST},
    {M68K_OP_ABCD, TR_FAM_ARITH, X | Z, X | N | V | C, 0},
    {M68K_OP_SBCD, TR_FAM_ARITH, X | Z, X | N | V | C, 0},
    {M68K_OP_DIVU, TR_FAM_MULDIV, ALL, V, 0},
    {M68K_OP_DIVS, TR_FAM_MULDIV, ALL, V, 0},
    {M68K_OP_MULU, TR_FAM_MULDIV, 0, NZVC, 0},
    {M68K_OP_MULS, TR_FAM_MULDIV, 0, NZVC, 0},
    {M68K_OP_EXG, TR_FAM_ADDRESS, 0, 0, SETS_AN},
    // A register count of 0 leaves X alone.
    {M68K_OP_ASL, TR_FAM_SHIFT, 0, ALL, SELF | KEEP_X},
    {M68K_OP_ASR, TR_FAM_SHIFT, 0, ALL, SELF | KEEP_X},
    {M68K_OP_LSL, TR_FAM_SHIFT, 0, ALL, SELF | KEEP_X},
    {M68K_OP_LSR, TR_FAM_SHIFT, 0, ALL, SELF | KEEP_X},
    {M68K_OP_ROXL, TR_FAM_SHIFT, X, ALL, SELF | KEEP_X},
    {M68K_OP_ROXR, TR_FAM_SHIFT, X, ALL, SELF | KEEP_X},
    {M68K_OP_ROL, TR_FAM_SHIFT, 0, NZVC, SELF},
    {M68K_OP_ROR, TR_FAM_SHIFT, 0, NZVC, SELF},
};

// Compares each row's own op with its index while compiling, so the check costs nothing at run
// time. The array takes its length from its rows, so nothing else ties it to the enumeration.
constexpr bool rows_in_order()
{
    // Finds a row that is swapped, repeated or left out before the end: without row 5, the row of
    // operation 6 stands at index 5 and the test fails there.
    for (unsigned i = 0; i < sizeof k_ops / sizeof k_ops[0]; i++)
        if (k_ops[i].op != i)
            return false;
    // The loop cannot notice rows missing at the end, because those that remain still match their
    // indexes; only the count shows them.
    return sizeof k_ops / sizeof k_ops[0] == M68K_OP_COUNT;
}
// A new operation in m68k_op therefore stops the build until its row is added at the same
// position. The lookup below depends on this, as it indexes the table without comparing op again.
static_assert(rows_in_order(), "one row per operation, in the order of m68k_op");

} // namespace

// The row belongs to the constant table: it stays valid for the whole run and is never freed.
const tr_op_desc *tr_op_of(unsigned op)
{
    // The bound is the enumeration's count, which the assertion makes equal to the number of rows,
    // so the last valid op is M68K_OP_COUNT - 1. As op is unsigned, a negative value passed in
    // arrives as a huge one and also gives null.
    return op < M68K_OP_COUNT ? &k_ops[op] : nullptr;
}
