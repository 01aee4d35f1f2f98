// The 68000 opcode table: every first word classified once, and the decoder
// of whole instructions built on it.
#include "m68k/m68k_table.h"

#include <cstring>

namespace {

// Addressing-mode classes as bit masks over m68k_ea 0-11.
constexpr unsigned k_all = 0xFFF;
// Data modes leave out An, because an address register cannot be the source of a byte or logic
// operation.
constexpr unsigned k_data = k_all & ~(1u << M68K_EA_AN);
// Control modes name a memory address without changing a register, so (An)+, -(An), the plain
// registers and immediates are out.
constexpr unsigned k_ctrl = (1u << M68K_EA_AIND) | (1u << M68K_EA_DISP) | (1u << M68K_EA_INDEX) |
                            (1u << M68K_EA_ABSW) | (1u << M68K_EA_ABSL) | (1u << M68K_EA_PCDISP) |
                            (1u << M68K_EA_PCINDEX);
// Bits 0-8, Dn up to absolute long: the modes that can be written. The PC-relative modes and the
// immediate (9-11) are left out.
constexpr unsigned k_alt = 0x1FF;
constexpr unsigned k_dalt = k_alt & ~(1u << M68K_EA_AN);
// Clearing bits 0 and 1 drops Dn and An, which leaves the alterable modes that lie in memory.
constexpr unsigned k_malt = k_alt & ~3u;
constexpr unsigned k_ctrl_alt = k_ctrl & k_alt;

// Effective-address calculation time: [long][mode].
constexpr uint8_t k_ea_time[2][12] = {
    {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4},
    {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8},
};

// Times of the control instructions by mode ((An) .. (d8,PC,Xn)), 0 = invalid.
constexpr uint8_t k_lea_time[12] = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
// Each valid entry is the LEA time plus 8 for pushing the long. The zeros are never used as times,
// because ea_of rejects those modes before the table is indexed.
constexpr uint8_t k_pea_time[12] = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20, 0};
constexpr uint8_t k_jmp_time[12] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};
// Each valid entry is the JMP time plus 8 for pushing the return address.
constexpr uint8_t k_jsr_time[12] = {0, 0, 16, 0, 0, 18, 22, 18, 20, 18, 22, 0};
// MOVEM base times: memory to registers, registers to memory.
constexpr uint8_t k_movem_mr_time[12] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18, 0};
// Registers to memory accepts -(An) but not (An)+ or the PC-relative modes; memory to registers is
// the other way round. The time per register is added in m68k_decode, once the mask is known.
constexpr uint8_t k_movem_rm_time[12] = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0};
// MOVE destination time (write), [long][mode].
constexpr uint8_t k_move_dst_time[2][9] = {
    {0, 0, 4, 4, 4, 8, 10, 8, 12},
    {0, 0, 8, 8, 8, 12, 14, 12, 16},
};

// Indexed by the opcode value, so the order here must follow the enum exactly. Conditional
// instructions have just the stem ("s", "db", "b"), since the condition is kept apart in the cond
// field.
constexpr const char *k_op_names[M68K_OP_COUNT] = {
    "dc.w", "illegal", "linea", "linef",
    "ori", "ori", "andi", "andi", "eori", "eori",
    "ori", "andi", "subi", "addi", "eori", "cmpi",
    "btst", "bchg", "bclr", "bset",
    "movep",
    "move", "movea",
    "negx", "clr", "neg", "not",
    "move", "move", "move",
    "nbcd", "swap", "pea", "ext", "movem",
    "tst", "tas", "chk", "lea",
    "trap", "link", "unlk", "move",
    "reset", "nop", "stop", "rte", "rts",
    "trapv", "rtr", "jsr", "jmp",
    "addq", "subq", "s", "db",
    "bra", "bsr", "b", "moveq",
    "or", "and", "eor", "sub", "add", "cmp",
    "suba", "adda", "cmpa", "subx", "addx",
    "cmpm", "abcd", "sbcd",
    "divu", "divs", "mulu", "muls", "exg",
    "asl", "asr", "lsl", "lsr",
    "roxl", "roxr", "rol", "ror",
};

// Indexed directly by the first instruction word; m68k_opinfo_get hands out pointers into it.
m68k_opinfo s_table[65536];
bool s_ready;

// Mode index of a mode/register pair, -1 when mode 7 has no such register.
int ea_kind(unsigned mode, unsigned reg) {
    // Modes 0-6 map to themselves. Mode 7 uses its register field as a further mode number, so
    // registers 0-4 become 7-11: mode 7 with register 4 gives 11, the immediate.
    if (mode < 7)
        return (int)mode;
    return reg <= 4 ? (int)(7 + reg) : -1;
}

// The operand in bits 5-0, checked against the allowed modes; -1 when not allowed.
int ea_of(unsigned w, unsigned allowed) {
    int k = ea_kind((w >> 3) & 7, w & 7);
    // The sign test has to come first, since shifting by -1 would be undefined.
    if (k < 0 || !(allowed & (1u << k)))
        return -1;
    return k;
}

// Bytes and words share row 0 and longs use row 1. The kind must already have passed ea_of, as a
// -1 would index outside the table.
unsigned eat(unsigned size, int kind) { return k_ea_time[size == 4][kind]; }

// Size bits 3 give 0, meaning no size. Those encodings belong to other instructions, so callers
// branch away beforehand or reject the zero.
unsigned size_of(unsigned bits) { return bits == 0 ? 1 : bits == 1 ? 2 : bits == 2 ? 4 : 0; }

// Fills the operand and timing part of a table entry. set() leaves cond, flags and vector alone,
// so a decoder may write those before or after it; they start at zero because classify clears the
// entry first.
struct builder {
    m68k_opinfo *o;
    void set(uint8_t op, uint8_t size, uint8_t src, uint8_t src_reg, uint8_t dst, uint8_t dst_reg,
             unsigned cycles) {
        o->op = op;
        o->size = size;
        o->src = src;
        o->src_reg = src_reg;
        o->dst = dst;
        o->dst_reg = dst_reg;
        // The times fit in a byte: the largest here is DIVS.W from an absolute long address, 158 +
        // 12 = 170.
        o->cycles = (uint8_t)cycles;
    }
};

void set_undef(m68k_opinfo *o) {
    *o = m68k_opinfo{M68K_OP_UNDEF, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 0, 4, 0, 0};
}

// BTST, BCHG, BCLR, BSET with the bit number in Dn or an immediate byte.
bool decode_bit(unsigned w, m68k_opinfo *o, bool imm) {
    // The two bits count BTST, BCHG, BCLR, BSET in enum order, which lets the opcode be formed by
    // addition below.
    unsigned kind = (w >> 6) & 3;
    // BTST does not write its operand, so it also takes PC-relative modes, and even an immediate
    // when the bit number is in Dn. The other three need an alterable operand.
    unsigned allowed = kind != 0 ? k_dalt : imm ? (k_data & ~(1u << M68K_EA_IMM)) : k_data;
    int ea = ea_of(w, allowed);
    if (ea < 0)
        return false;
    // An immediate bit number costs one more word fetch.
    unsigned extra = imm ? 4 : 0;
    unsigned c;
    // BCLR is the slow one on a register. BCLR #n,D0 takes 10 + 4 = 14 cycles, while BSET D1,(A0)
    // takes 8 + 4 = 12.
    if (ea == M68K_EA_DN)
        c = (kind == 0 ? 6 : kind == 2 ? 10 : 8) + extra;
    else
        c = (kind == 0 ? 4 : 8) + extra + eat(1, ea);
    // The operation is on a long in a data register and on a byte in memory. The immediate bit
    // number is still one word, which source_size takes care of.
    builder{o}.set((uint8_t)(M68K_OP_BTST + kind), ea == M68K_EA_DN ? 4 : 1, imm ? M68K_EA_IMM : M68K_EA_DN,
                   (uint8_t)(imm ? 0 : (w >> 9) & 7), (uint8_t)ea, (uint8_t)(w & 7), c);
    return true;
}

// Line 0: immediate operations, bit operations, MOVEP.
bool decode_line0(unsigned w, m68k_opinfo *o) {
    builder b{o};
    unsigned r = w & 7, dreg = (w >> 9) & 7;
    static const uint8_t k_ccr_ops[8] = {M68K_OP_ORI_CCR, M68K_OP_ANDI_CCR, 0, 0, 0, M68K_OP_EORI_CCR, 0, 0};
    // The mask ignores the operation (bits 11-9) and the size bit 6, so 0x023C and 0x027C both
    // match as ANDI to CCR and to SR. The test has to come before the general immediate forms,
    // whose k_dalt mask would refuse mode 7 register 4.
    if ((w & 0xF1BF) == 0x003C && k_ccr_ops[dreg]) { // to CCR / SR
        bool sr = w & 0x40;
        // Depends on each SR opcode following its CCR opcode directly in the enum.
        uint8_t op = (uint8_t)(k_ccr_ops[dreg] + (sr ? 1 : 0));
        b.set(op, sr ? 2 : 1, M68K_EA_IMM, 0, sr ? M68K_EA_SR : M68K_EA_CCR, 0, 20);
        if (sr)
            o->flags = M68K_F_PRIVILEGED;
        return true;
    }
    if (w & 0x100) {
        // Mode 1 would be An, which the bit operations cannot address; MOVEP uses that space.
        if (((w >> 3) & 7) == 1) { // MOVEP
            unsigned size = (w & 0x40) ? 4 : 2;
            // Bit 7 gives the direction: set for register to memory, clear for memory to register.
            if (w & 0x80)
                b.set(M68K_OP_MOVEP, (uint8_t)size, M68K_EA_DN, (uint8_t)dreg, M68K_EA_DISP, (uint8_t)r,
                      size == 4 ? 24 : 16);
            else
                b.set(M68K_OP_MOVEP, (uint8_t)size, M68K_EA_DISP, (uint8_t)r, M68K_EA_DN, (uint8_t)dreg,
                      size == 4 ? 24 : 16);
            return true;
        }
        return decode_bit(w, o, false);
    }
    if (dreg == 4) // bit operations with an immediate bit number
        return decode_bit(w, o, true);
    // A zero marks a slot without an immediate operation. Slot 4 was taken by the bit operations
    // above, and slot 7 is rejected by the !op test.
    static const uint8_t k_imm_ops[8] = {M68K_OP_ORI, M68K_OP_ANDI, M68K_OP_SUBI, M68K_OP_ADDI,
                                         0, M68K_OP_EORI, M68K_OP_CMPI, 0};
    uint8_t op = k_imm_ops[dreg];
    unsigned size = size_of((w >> 6) & 3);
    // Immediate operands are not valid destinations, so the CCR and SR words must have been
    // handled by now.
    int ea = ea_of(w, k_dalt);
    if (!op || !size || ea < 0)
        return false;
    unsigned c;
    // CMPI does not write its result back, which makes its memory forms cheaper. CMPI.L #n,(A0)
    // takes 12 + 8 = 20 cycles and ADDI.L #n,(A0) takes 20 + 8 = 28.
    if (op == M68K_OP_CMPI)
        c = ea == M68K_EA_DN ? (size == 4 ? 14 : 8) : (size == 4 ? 12 : 8) + eat(size, ea);
    else
        c = ea == M68K_EA_DN ? (size == 4 ? (op == M68K_OP_ANDI ? 14 : 16) : 8)
                             : (size == 4 ? 20 : 12) + eat(size, ea);
    b.set(op, (uint8_t)size, M68K_EA_IMM, 0, (uint8_t)ea, (uint8_t)r, c);
    return true;
}

// Lines 1-3: MOVE and MOVEA.
bool decode_move(unsigned w, m68k_opinfo *o) {
    // MOVE has its own size code, 1 for byte, 3 for word and 2 for long, so size_of cannot be used
    // here.
    unsigned size = (w >> 12) == 1 ? 1 : (w >> 12) == 2 ? 4 : 2;
    int src = ea_of(w, size == 1 ? k_data : k_all);
    // The destination fields are in the opposite order from the source: the register is in bits
    // 11-9 and the mode in bits 8-6.
    unsigned dmode = (w >> 6) & 7, dreg = (w >> 9) & 7;
    int dst = ea_kind(dmode, dreg);
    // Refusing everything past absolute long excludes the unwritable modes and also keeps dst
    // within the nine columns of k_move_dst_time. A byte cannot go to an address register.
    if (src < 0 || dst < 0 || dst > M68K_EA_ABSL || (dst == M68K_EA_AN && size == 1))
        return false;
    // Example: MOVE.L (A0),(A1) takes 4 + 8 to read + 8 to write = 20 cycles.
    unsigned c = 4 + eat(size, src) + k_move_dst_time[size == 4][dst];
    builder{o}.set(dst == M68K_EA_AN ? M68K_OP_MOVEA : M68K_OP_MOVE, (uint8_t)size, (uint8_t)src,
                   (uint8_t)(w & 7), (uint8_t)dst, (uint8_t)dreg, c);
    return true;
}

// A one-operand instruction on the operand in bits 5-0: 'dn' cycles on a
// data register, 'mem' + EA on memory.
bool unary(unsigned w, m68k_opinfo *o, unsigned allowed, uint8_t op, unsigned size, unsigned dn, unsigned mem) {
    int ea = ea_of(w, allowed);
    if (ea < 0)
        return false;
    // The operand is recorded as the destination with no source, except for MOVE from SR, where
    // the status register is the source.
    builder{o}.set(op, (uint8_t)size, op == M68K_OP_MOVE_FROM_SR ? M68K_EA_SR : M68K_EA_NONE, 0, (uint8_t)ea,
                   (uint8_t)(w & 7), ea == M68K_EA_DN ? dn : mem + eat(size, ea));
    return true;
}

// Line 4 with bit 8 set: LEA and CHK.W.
bool decode_lea_chk(unsigned w, m68k_opinfo *o) {
    builder b{o};
    unsigned r = w & 7, dreg = (w >> 9) & 7;
    // Bits 8-6 separate the two: 7 is LEA and 6 is CHK.W. The values 4 and 5 are no 68000
    // instruction and end in the final return.
    if ((w & 0x1C0) == 0x1C0) { // LEA
        int ea = ea_of(w, k_ctrl);
        if (ea < 0)
            return false;
        b.set(M68K_OP_LEA, 4, (uint8_t)ea, (uint8_t)r, M68K_EA_AN, (uint8_t)dreg, k_lea_time[ea]);
        return true;
    }
    if ((w & 0x1C0) == 0x180) { // CHK.W
        int ea = ea_of(w, k_data);
        if (ea < 0)
            return false;
        b.set(M68K_OP_CHK, 2, (uint8_t)ea, (uint8_t)r, M68K_EA_DN, (uint8_t)dreg, 10 + eat(2, ea));
        // The trap depends on the register's value, so the entry has a flag and no vector;
        // decode_flow then treats CHK as running on to the next instruction.
        o->flags = M68K_F_MAY_TRAP;
        return true;
    }
    return false;
}

// 0x40xx-0x46xx: NEGX, CLR, NEG, NOT; with size bits 3, MOVE from SR and
// MOVE to CCR or SR.
bool decode_line4_unary(unsigned w, m68k_opinfo *o, unsigned sz) {
    static const uint8_t k_ops[4] = {M68K_OP_NEGX, M68K_OP_CLR, M68K_OP_NEG, M68K_OP_NOT};
    // The caller passes only words whose bits 11-8 are 0, 2, 4 or 6, so bits 10-9 pick the row.
    unsigned sel = (w >> 9) & 3;
    if (sz == 3) {
        // On the 68000 reading SR is allowed in user mode, so this form gets no privileged flag,
        // unlike the write to SR below.
        if (sel == 0)
            return unary(w, o, k_dalt, M68K_OP_MOVE_FROM_SR, 2, 6, 8);
        if (sel == 1)
            return false;
        // The operand is read here, so immediates and PC-relative modes are allowed, unlike in the
        // other instructions of this group.
        int ea = ea_of(w, k_data);
        if (ea < 0)
            return false;
        bool sr = sel == 3;
        builder{o}.set(sr ? M68K_OP_MOVE_TO_SR : M68K_OP_MOVE_TO_CCR, 2, (uint8_t)ea, (uint8_t)(w & 7),
                       sr ? M68K_EA_SR : M68K_EA_CCR, 0, 12 + eat(2, ea));
        if (sr)
            o->flags = M68K_F_PRIVILEGED;
        return true;
    }
    unsigned size = size_of(sz);
    return unary(w, o, k_dalt, k_ops[sel], size, size == 4 ? 6 : 4, size == 4 ? 12 : 8);
}

// 0x48xx: NBCD, SWAP, PEA, EXT and MOVEM registers to memory.
bool decode_line4_48(unsigned w, m68k_opinfo *o, unsigned sz) {
    builder b{o};
    unsigned r = w & 7, mode = (w >> 3) & 7;
    if (sz == 0)
        return unary(w, o, k_dalt, M68K_OP_NBCD, 1, 6, 8);
    if (sz == 1) {
        // PEA takes control modes, which exclude Dn, so mode 0 is free for SWAP.
        if (mode == 0) {
            b.set(M68K_OP_SWAP, 4, M68K_EA_NONE, 0, M68K_EA_DN, (uint8_t)r, 4);
            return true;
        }
        int ea = ea_of(w, k_ctrl);
        if (ea < 0)
            return false;
        b.set(M68K_OP_PEA, 4, (uint8_t)ea, (uint8_t)r, M68K_EA_NONE, 0, k_pea_time[ea]);
        return true;
    }
    // In the same way, EXT takes the Dn mode that MOVEM cannot use. Size bits 2 extend a byte to a
    // word, and 3 a word to a long.
    if (mode == 0) {
        b.set(M68K_OP_EXT, sz == 2 ? 2 : 4, M68K_EA_NONE, 0, M68K_EA_DN, (uint8_t)r, 4);
        return true;
    }
    int ea = ea_of(w, k_ctrl_alt | (1u << M68K_EA_PREDEC));
    if (ea < 0)
        return false;
    // Putting the register list in src marks the direction; decode_operands and m68k_decode rely
    // on that to find the mask. The time is just the base, hence the flag.
    b.set(M68K_OP_MOVEM, sz == 2 ? 2 : 4, M68K_EA_REGLIST, 0, (uint8_t)ea, (uint8_t)r, k_movem_rm_time[ea]);
    o->flags = M68K_F_TIME_VARIES;
    return true;
}

// 0x4Axx: ILLEGAL, TAS and TST.
bool decode_line4_4a(unsigned w, m68k_opinfo *o, unsigned sz) {
    // Must be tested first: the word has the shape of TAS with an immediate operand, which k_dalt
    // would refuse, leaving it undefined.
    if (w == 0x4AFC) {
        builder{o}.set(M68K_OP_ILLEGAL, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 4);
        // A non-zero vector is what makes decode_flow report an exception.
        o->vector = 4;
        return true;
    }
    if (sz == 3)
        return unary(w, o, k_dalt, M68K_OP_TAS, 1, 4, 14);
    int ea = ea_of(w, k_dalt);
    if (ea < 0)
        return false;
    unsigned size = size_of(sz);
    // TST does not change its operand, so unlike the unary group it is recorded as the source.
    builder{o}.set(M68K_OP_TST, (uint8_t)size, (uint8_t)ea, (uint8_t)(w & 7), M68K_EA_NONE, 0, 4 + eat(size, ea));
    return true;
}

// 0x4Cxx: MOVEM memory to registers.
bool decode_line4_4c(unsigned w, m68k_opinfo *o, unsigned sz) {
    if (sz < 2)
        return false;
    int ea = ea_of(w, k_ctrl | (1u << M68K_EA_POSTINC));
    if (ea < 0)
        return false;
    // Here the register list is the destination, the sign that the mask word comes before the
    // address words.
    builder{o}.set(M68K_OP_MOVEM, sz == 2 ? 2 : 4, (uint8_t)ea, (uint8_t)(w & 7), M68K_EA_REGLIST, 0,
                   k_movem_mr_time[ea]);
    o->flags = M68K_F_TIME_VARIES;
    return true;
}

// 0x4E40-0x4E7F: TRAP, LINK, UNLK, MOVE USP and the instructions without
// operands (RESET, NOP, STOP, RTE, RTS, TRAPV, RTR).
bool decode_line4_misc(unsigned w, m68k_opinfo *o) {
    builder b{o};
    unsigned r = w & 7, low = w & 0x3F;
    // The ranges are tested in rising order, so each comparison relies on the ones before it
    // having returned.
    if (low < 0x10) {
        b.set(M68K_OP_TRAP, 0, M68K_EA_QUICK, (uint8_t)(w & 15), M68K_EA_NONE, 0, 4);
        // TRAP #n uses vector 32 + n, so 0x4E4F (TRAP #15) gives 47.
        o->vector = (uint8_t)(32 + (w & 15));
        return true;
    }
    if (low < 0x18) {
        b.set(M68K_OP_LINK, 0, M68K_EA_AN, (uint8_t)r, M68K_EA_IMM, 0, 16);
        return true;
    }
    if (low < 0x20) {
        b.set(M68K_OP_UNLK, 0, M68K_EA_NONE, 0, M68K_EA_AN, (uint8_t)r, 12);
        return true;
    }
    if (low < 0x28) {
        // Bit 3 of the word gives the direction: 0x4E60-0x4E67 write USP and 0x4E68-0x4E6F read
        // it.
        b.set(M68K_OP_MOVE_USP, 4, M68K_EA_AN, (uint8_t)r, M68K_EA_USP, 0, 4);
        o->flags = M68K_F_PRIVILEGED;
        return true;
    }
    if (low < 0x30) {
        b.set(M68K_OP_MOVE_USP, 4, M68K_EA_USP, 0, M68K_EA_AN, (uint8_t)r, 4);
        o->flags = M68K_F_PRIVILEGED;
        return true;
    }
    // What is left is 0x30-0x3F, single words without a register field. Values not listed here,
    // such as 0x34, are undefined on the 68000.
    switch (low) {
    case 0x30: b.set(M68K_OP_RESET, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 132);
        o->flags = M68K_F_PRIVILEGED; return true;
    case 0x31: b.set(M68K_OP_NOP, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 4); return true;
    case 0x32: b.set(M68K_OP_STOP, 2, M68K_EA_IMM, 0, M68K_EA_SR, 0, 4);
        o->flags = M68K_F_PRIVILEGED; return true;
    case 0x33: b.set(M68K_OP_RTE, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 20);
        o->flags = M68K_F_PRIVILEGED; return true;
    case 0x35: b.set(M68K_OP_RTS, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 16); return true;
    case 0x36: b.set(M68K_OP_TRAPV, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 4);
        o->flags = M68K_F_MAY_TRAP; return true;
    case 0x37: b.set(M68K_OP_RTR, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 20); return true;
    default: return false;
    }
}

// 0x4Exx: the group above, JSR and JMP.
bool decode_line4_4e(unsigned w, m68k_opinfo *o, unsigned sz) {
    if (sz == 1)
        return decode_line4_misc(w, o);
    // Size bits 0 are unassigned here; 2 is JSR and 3 is JMP.
    if (sz < 2)
        return false;
    int ea = ea_of(w, k_ctrl);
    if (ea < 0)
        return false;
    bool jsr = sz == 2;
    builder{o}.set(jsr ? M68K_OP_JSR : M68K_OP_JMP, 0, (uint8_t)ea, (uint8_t)(w & 7), M68K_EA_NONE, 0,
                   jsr ? k_jsr_time[ea] : k_jmp_time[ea]);
    return true;
}

// Line 4: miscellaneous, by bits 11-8 and the size bits 7-6.
bool decode_line4(unsigned w, m68k_opinfo *o) {
    // With bit 8 out of the way the value switched on below is even, and the eight cases cover all
    // the even values.
    if (w & 0x100)
        return decode_lea_chk(w, o);
    unsigned sz = (w >> 6) & 3;
    switch ((w >> 8) & 0xF) {
    case 0x0:
    case 0x2:
    case 0x4:
    case 0x6: return decode_line4_unary(w, o, sz);
    case 0x8: return decode_line4_48(w, o, sz);
    case 0xA: return decode_line4_4a(w, o, sz);
    case 0xC: return decode_line4_4c(w, o, sz);
    case 0xE: return decode_line4_4e(w, o, sz);
    default: return false;
    }
}

// Line 5: ADDQ, SUBQ, Scc, DBcc.
bool decode_line5(unsigned w, m68k_opinfo *o) {
    builder b{o};
    unsigned r = w & 7;
    unsigned sz = (w >> 6) & 3;
    if (sz == 3) {
        // Stored before the form is known, which works because set() does not touch cond. If the
        // word turns out invalid, set_undef clears it again.
        o->cond = (uint8_t)((w >> 8) & 15);
        // Scc cannot write to An, so mode 1 is DBcc.
        if (((w >> 3) & 7) == 1) {
            b.set(M68K_OP_DBCC, 2, M68K_EA_DN, (uint8_t)r, M68K_EA_BRANCH, 0, 10);
            o->flags = M68K_F_TIME_VARIES;
            return true;
        }
        if (!unary(w, o, k_dalt, M68K_OP_SCC, 1, 4, 8))
            return false;
        // On a data register the time depends on whether the condition holds; in memory it does
        // not.
        if (o->dst == M68K_EA_DN)
            o->flags = M68K_F_TIME_VARIES;
        return true;
    }
    unsigned size = size_of(sz);
    // Address registers are allowed for words and longs but not for bytes.
    int ea = ea_of(w, size == 1 ? k_dalt : k_alt);
    if (ea < 0)
        return false;
    bool sub = w & 0x100;
    unsigned q = (w >> 9) & 7;
    unsigned c;
    if (ea == M68K_EA_DN)
        c = size == 4 ? 8 : 4;
    else if (ea == M68K_EA_AN)
        c = (size == 4 || sub) ? 8 : 4;
    else
        c = (size == 4 ? 12 : 8) + eat(size, ea);
    // A count field of 0 stands for 8: 0x5048 is ADDQ.W #8,A0.
    b.set(sub ? M68K_OP_SUBQ : M68K_OP_ADDQ, (uint8_t)size, M68K_EA_QUICK, (uint8_t)(q ? q : 8), (uint8_t)ea,
          (uint8_t)r, c);
    return true;
}

// Lines 8-9, B-D with opmode 3 or 7: DIVU/DIVS and MULU/MULS (lines 8, C),
// ADDA, SUBA and CMPA (lines D, 9, B).
bool decode_arith_word_long(unsigned w, m68k_opinfo *o) {
    builder b{o};
    unsigned line = w >> 12;
    unsigned r = w & 7, dreg = (w >> 9) & 7, opmode = (w >> 6) & 7;
    // This holds for the address-register forms. For multiply and divide, opmode 7 means signed
    // instead, and the operand stays a word.
    unsigned size = opmode == 3 ? 2 : 4;
    if (line == 0x8 || line == 0xC) { // DIVU/DIVS, MULU/MULS
        int ea = ea_of(w, k_data);
        if (ea < 0)
            return false;
        bool sign = opmode == 7;
        uint8_t op = line == 0x8 ? (sign ? M68K_OP_DIVS : M68K_OP_DIVU) : (sign ? M68K_OP_MULS : M68K_OP_MULU);
        unsigned base = line == 0xC ? 38 : sign ? 158 : 140;
        b.set(op, 2, (uint8_t)ea, (uint8_t)r, M68K_EA_DN, (uint8_t)dreg, base + eat(2, ea));
        // Division traps on a zero divisor, which depends on the data, so it is flagged rather
        // than given a vector.
        if (line == 0x8)
            o->flags = M68K_F_MAY_TRAP;
        return true;
    }
    // The address-register forms accept all twelve modes, An and immediates included.
    int ea = ea_of(w, k_all);
    if (ea < 0)
        return false;
    uint8_t op = line == 0xD ? M68K_OP_ADDA : line == 0x9 ? M68K_OP_SUBA : M68K_OP_CMPA;
    unsigned c;
    if (op == M68K_OP_CMPA)
        c = 6 + eat(size, ea);
    else if (size == 2)
        c = 8 + eat(2, ea) + (ea == M68K_EA_IMM ? 2 : 0);
    else
        c = ea <= M68K_EA_AN ? 6 : ea == M68K_EA_IMM ? 16 : 6 + eat(4, ea);
    b.set(op, (uint8_t)size, (uint8_t)ea, (uint8_t)r, M68K_EA_AN, (uint8_t)dreg, c);
    return true;
}

// What a decoder of one form made of a word.
enum form_result { FORM_OTHER, FORM_INVALID, FORM_DECODED };

// Lines 8-9, B-D with opmode 4-6 on Dn or -(An): ABCD/SBCD, EXG, ADDX/SUBX,
// CMPM. Words of the shape that are none of these are the general forms
// (FORM_OTHER).
form_result decode_arith_pairs(unsigned w, m68k_opinfo *o) {
    builder b{o};
    unsigned line = w >> 12;
    unsigned r = w & 7, dreg = (w >> 9) & 7, opmode = (w >> 6) & 7;
    // Expects opmode 4-6, as decode_arith ensures; the low two bits are then 0-2 and the size is
    // never 0.
    unsigned size = size_of(opmode & 3);
    // One bit separates the two shapes: register to register, or memory to memory. For EXG the
    // same bit selects An instead of Dn.
    bool mem = ((w >> 3) & 7) == 1;
    uint8_t ea = mem ? M68K_EA_PREDEC : M68K_EA_DN;
    switch (line) {
    case 0x8:
    case 0xC:
        if (opmode == 4) {
            b.set(line == 0x8 ? M68K_OP_SBCD : M68K_OP_ABCD, 1, ea, (uint8_t)r, ea, (uint8_t)dreg, mem ? 18 : 6);
            return FORM_DECODED;
        }
        if (line == 0xC && (opmode == 5 || opmode == 6)) { // EXG
            // Opmode 5 exchanges two registers of the same kind and opmode 6 a data with an
            // address register. So 0xC140 is EXG D0,D0, 0xC188 is EXG D0,A0, and opmode 6 with
            // mode 0 is nothing.
            if (opmode == 5)
                b.set(M68K_OP_EXG, 4, mem ? M68K_EA_AN : M68K_EA_DN, (uint8_t)dreg, mem ? M68K_EA_AN : M68K_EA_DN,
                      (uint8_t)r, 6);
            else if (mem)
                b.set(M68K_OP_EXG, 4, M68K_EA_DN, (uint8_t)dreg, M68K_EA_AN, (uint8_t)r, 6);
            else
                return FORM_INVALID;
            return FORM_DECODED;
        }
        return FORM_OTHER; // AND/OR Dn,Dn-shaped words with mode 0/1 are not memory forms
    case 0x9:
    case 0xD: {
        // The memory forms read two operands and write one back, hence 18 cycles against 4 for a
        // byte or word.
        unsigned c = mem ? (size == 4 ? 30 : 18) : (size == 4 ? 8 : 4);
        b.set(line == 0xD ? M68K_OP_ADDX : M68K_OP_SUBX, (uint8_t)size, ea, (uint8_t)r, ea, (uint8_t)dreg, c);
        return FORM_DECODED;
    }
    case 0xB:
        if (mem) {
            b.set(M68K_OP_CMPM, (uint8_t)size, M68K_EA_POSTINC, (uint8_t)r, M68K_EA_POSTINC, (uint8_t)dreg,
                  size == 4 ? 20 : 12);
            return FORM_DECODED;
        }
        // Line B with mode 0 is EOR Dn,Dn, which the general path in decode_arith handles.
        return FORM_OTHER;
    default:
        return FORM_OTHER;
    }
}

// Lines 8-9, B-D: the two-operand arithmetic and logic groups.
bool decode_arith(unsigned w, m68k_opinfo *o) {
    builder b{o};
    unsigned line = w >> 12;
    unsigned r = w & 7, dreg = (w >> 9) & 7, opmode = (w >> 6) & 7, mode = (w >> 3) & 7;
    bool is_add = line == 0xD, is_sub = line == 0x9;
    // Has to be first, since size_of would give 0 for these opmodes.
    if (opmode == 3 || opmode == 7)
        return decode_arith_word_long(w, o);
    unsigned size = size_of(opmode & 3);
    if (opmode >= 4 && mode <= 1) { // register / predecrement forms
        form_result f = decode_arith_pairs(w, o);
        // FORM_OTHER falls through to the Dn,<ea> code below; the other two results are final.
        if (f != FORM_OTHER)
            return f == FORM_DECODED;
    }
    if (opmode < 3) { // <ea>,Dn
        bool logic = line == 0x8 || line == 0xC;
        // An may be a source for ADD, SUB and CMP in word and long size, but not for bytes or for
        // AND and OR.
        int ea = ea_of(w, logic ? k_data : (size == 1 ? k_data : k_all));
        if (ea < 0)
            return false;
        uint8_t op = line == 0x8 ? M68K_OP_OR : line == 0xC ? M68K_OP_AND : is_add ? M68K_OP_ADD
                                                                      : is_sub ? M68K_OP_SUB : M68K_OP_CMP;
        unsigned c;
        if (size == 4)
            c = ea <= M68K_EA_AN ? 6 : ea == M68K_EA_IMM && op != M68K_OP_CMP ? 16
                                                                                 : 6 + eat(4, ea);
        else
            c = 4 + eat(size, ea) + (ea == M68K_EA_IMM && op != M68K_OP_CMP ? 2 : 0);
        b.set(op, (uint8_t)size, (uint8_t)ea, (uint8_t)r, M68K_EA_DN, (uint8_t)dreg, c);
        return true;
    }
    // Dn,<ea>
    int ea = ea_of(w, line == 0xB ? k_dalt : k_malt);
    if (ea < 0)
        return false;
    uint8_t op = line == 0x8 ? M68K_OP_OR : line == 0xC ? M68K_OP_AND : is_add ? M68K_OP_ADD
                                                                  : is_sub ? M68K_OP_SUB : M68K_OP_EOR;
    // Example: ADD.L D0,(A0) takes 12 + 8 = 20 cycles, since the long is read and written back.
    unsigned c = ea == M68K_EA_DN ? (size == 4 ? 8 : 4) : (size == 4 ? 12 : 8) + eat(size, ea);
    b.set(op, (uint8_t)size, M68K_EA_DN, (uint8_t)dreg, (uint8_t)ea, (uint8_t)r, c);
    return true;
}

// Line E: shifts and rotates.
bool decode_shift(unsigned w, m68k_opinfo *o) {
    builder b{o};
    unsigned sz = (w >> 6) & 3;
    unsigned left = (w >> 8) & 1;
    // Size bits 3 are the memory forms, which shift one word by one bit.
    if (sz == 3) {
        if (w & 0x800)
            return false;
        int ea = ea_of(w, k_malt);
        if (ea < 0)
            return false;
        // The memory forms keep the shift type in bits 10-9, whereas the register forms below have
        // it in bits 4-3.
        unsigned type = (w >> 9) & 3;
        // The enum must list the eight shifts as left/right pairs by type. Type 3 to the right
        // gives ASL + 7, which is ROR.
        b.set((uint8_t)(M68K_OP_ASL + type * 2 + (left ? 0 : 1)), 2, M68K_EA_QUICK, 1, (uint8_t)ea,
              (uint8_t)(w & 7), 8 + eat(2, ea));
        return true;
    }
    unsigned size = size_of(sz);
    unsigned type = (w >> 3) & 3;
    unsigned cnt = (w >> 9) & 7;
    uint8_t op = (uint8_t)(M68K_OP_ASL + type * 2 + (left ? 0 : 1));
    unsigned base = size == 4 ? 8 : 6;
    // Bit 5 says that the count is in a data register. It is unknown until run time, so just the
    // base time is stored and flagged.
    if (w & 0x20) {
        b.set(op, (uint8_t)size, M68K_EA_DN, (uint8_t)cnt, M68K_EA_DN, (uint8_t)(w & 7), base);
        o->flags = M68K_F_TIME_VARIES;
    } else {
        // A count of 0 means 8: 0xE188 is LSL.L #8,D0 and takes 8 + 2 * 8 = 24 cycles.
        unsigned n = cnt ? cnt : 8;
        b.set(op, (uint8_t)size, M68K_EA_QUICK, (uint8_t)n, M68K_EA_DN, (uint8_t)(w & 7), base + 2 * n);
    }
    return true;
}

// Chooses a decoder by the top four bits. The entry is cleared first, because cond, flags and
// vector are written only by the decoders that need them.
void classify(unsigned w, m68k_opinfo *o) {
    *o = m68k_opinfo{M68K_OP_UNDEF, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 0, 0, 0, 0};
    bool ok = false;
    switch (w >> 12) {
    case 0x0: ok = decode_line0(w, o); break;
    case 0x1:
    case 0x2:
    case 0x3: ok = decode_move(w, o); break;
    case 0x4: ok = decode_line4(w, o); break;
    case 0x5: ok = decode_line5(w, o); break;
    case 0x6: {
        unsigned c = (w >> 8) & 15;
        uint8_t op = c == 0 ? M68K_OP_BRA : c == 1 ? M68K_OP_BSR : M68K_OP_BCC;
        // A zero low byte means that a displacement word follows, so the size is 2; otherwise the
        // displacement is in the byte and the size is 1.
        builder{o}.set(op, (w & 0xFF) ? 1 : 2, M68K_EA_BRANCH, 0, M68K_EA_NONE, 0, op == M68K_OP_BSR ? 18 : 10);
        o->cond = (uint8_t)c;
        if (op == M68K_OP_BCC)
            o->flags = M68K_F_TIME_VARIES;
        ok = true;
        break;
    }
    case 0x7:
        if (!(w & 0x100)) {
            // The register field holds the raw data byte; decode_operands extends its sign later.
            builder{o}.set(M68K_OP_MOVEQ, 4, M68K_EA_QUICK, (uint8_t)(w & 0xFF), M68K_EA_DN, (uint8_t)((w >> 9) & 7), 4);
            ok = true;
        }
        break;
    case 0x8:
    case 0x9:
    case 0xB:
    case 0xC:
    case 0xD: ok = decode_arith(w, o); break;
    case 0xA:
        builder{o}.set(M68K_OP_LINEA, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, 4);
        // Line A words count as decoded, with their own opcode and exception vector, and so do the
        // line F words below.
        o->vector = 10;
        ok = true;
        break;
    case 0xE: ok = decode_shift(w, o); break;
    case 0xF: {
        // Words the 68000's table leaves to later processors' coprocessor
        // forms cost nothing before the exception.
        unsigned hi = (w >> 8) & 0xF;
        bool zero = hi <= 4 || w == 0xF518 || hi == 6 || hi == 8 || hi == 0xA || hi == 0xC || hi == 0xE;
        builder{o}.set(M68K_OP_LINEF, 0, M68K_EA_NONE, 0, M68K_EA_NONE, 0, zero ? 0 : 4);
        o->vector = 11;
        ok = true;
        break;
    }
    }
    if (!ok)
        set_undef(o);
}

} // namespace

// May be called more than once: after the first full pass it returns at once.
void m68k_table_init(void) {
    if (s_ready)
        return;
    for (unsigned w = 0; w < 65536; w++)
        classify(w, &s_table[w]);
    s_ready = true;
}

// Builds the table on first use, so an explicit init call is optional. The mask makes any argument
// a valid index, and the result is never null.
const m68k_opinfo *m68k_opinfo_get(unsigned word) {
    if (!s_ready)
        m68k_table_init();
    return &s_table[word & 0xFFFF];
}

const char *m68k_op_name(unsigned op) { return op < M68K_OP_COUNT ? k_op_names[op] : "?"; }

namespace {

// Reading state for one instruction. The length in the output record doubles as the read position,
// so each call of word() moves on by two bytes and the order of calls must match the order of
// words in memory.
struct decoder {
    uint32_t pc;
    m68k_read16_fn read16;
    void *context;
    m68k_insn *out;

    unsigned word() {
        // Addresses wrap at 24 bits, the width of the 68000's address bus.
        unsigned v = read16(context, (pc + out->length) & 0xFFFFFF) & 0xFFFF;
        // Five words is the longest 68000 instruction, for example MOVE.L between two absolute
        // long addresses: 1 + 2 + 2. The bound keeps the store within that.
        if (out->nwords < 5)
            out->words[out->nwords] = (uint16_t)v;
        out->nwords++;
        out->length += 2;
        return v;
    }
    // The address of the next unread word. PC-relative operands count from their extension word,
    // so this must be taken before word() moves on.
    uint32_t next_addr() const { return pc + out->length; }

    void operand(m68k_operand *op, uint8_t kind, uint8_t reg, unsigned size) {
        op->kind = kind;
        op->reg = reg;
        op->index = 0;
        op->index_long = 0;
        op->disp = 0;
        op->value = 0;
        // Kinds that need no extension word, such as Dn or (An), fall to the default and read
        // nothing.
        switch (kind) {
        case M68K_EA_DISP:
            op->disp = (int16_t)word();
            break;
        case M68K_EA_INDEX:
        case M68K_EA_PCINDEX: {
            uint32_t base = next_addr();
            unsigned ext = word();
            // The top four bits are the index register, 0-7 for D0-D7 and 8-15 for A0-A7.
            op->index = (uint8_t)(ext >> 12);
            op->index_long = (ext >> 11) & 1;
            op->disp = (int8_t)(ext & 0xFF);
            // The value leaves out the index register, which is unknown here; decode_flow
            // therefore does not use it as a target.
            if (kind == M68K_EA_PCINDEX)
                op->value = base + (uint32_t)op->disp;
            break;
        }
        case M68K_EA_ABSW:
            // The short address is sign-extended, so 0x8000 becomes 0xFFFF8000.
            op->value = (uint32_t)(int32_t)(int16_t)word();
            break;
        case M68K_EA_ABSL: {
            // The high word comes first in memory, so it is read in a statement of its own.
            uint32_t hi = word();
            op->value = hi << 16 | word();
            break;
        }
        case M68K_EA_PCDISP: {
            uint32_t base = next_addr();
            op->disp = (int16_t)word();
            // With the instruction at 0x1000 and the extension word at 0x1002, a displacement of
            // 0x10 gives 0x1012.
            op->value = base + (uint32_t)op->disp;
            break;
        }
        case M68K_EA_IMM:
            if (size == 4) {
                uint32_t hi = word();
                op->value = hi << 16 | word();
            } else {
                // A byte immediate still takes up a whole word, with the data in the low half.
                op->value = word();
                if (size == 1)
                    op->value &= 0xFF;
            }
            break;
        case M68K_EA_QUICK:
            // The table keeps small constants in the register field; they are moved to value here
            // so that reg does not look like a register number.
            op->value = reg;
            op->reg = 0;
            break;
        case M68K_EA_REGLIST:
            // The mask is kept as read. For -(An) the 68000 reverses its bit order, which does not
            // affect the count of registers.
            op->value = word();
            break;
        default:
            break;
        }
    }
};

unsigned popcount16(unsigned v) {
    unsigned n = 0;
    // Each step clears the lowest set bit, so 0b1011 takes three rounds and 0 takes none.
    for (; v; v &= v - 1)
        n++;
    return n;
}

// The size of an immediate source operand, where it differs from the
// operation's size.
unsigned source_size(const m68k_opinfo *info) {
    switch (info->op) {
    // Without this case a bit operation on Dn, whose size is 4 in the table, would read a two-word
    // immediate and upset the length.
    case M68K_OP_BTST: case M68K_OP_BCHG: case M68K_OP_BCLR: case M68K_OP_BSET:
    case M68K_OP_ORI_CCR: case M68K_OP_ANDI_CCR: case M68K_OP_EORI_CCR:
        return 1;
    case M68K_OP_MOVE_TO_CCR: case M68K_OP_MOVE_TO_SR: case M68K_OP_STOP: case M68K_OP_LINK:
    case M68K_OP_ORI_SR: case M68K_OP_ANDI_SR: case M68K_OP_EORI_SR:
        return 2;
    default:
        return info->size;
    }
}

// The two operands with their extension words, in the order the words
// follow the first word w.
void decode_operands(decoder &d, const m68k_opinfo *info, unsigned w) {
    m68k_insn *out = d.out;
    // For the opposite direction the general branch below already reads the mask first, because
    // there it is the source.
    if (info->op == M68K_OP_MOVEM && info->dst == M68K_EA_REGLIST) {
        // memory to registers: the mask comes before the address operand
        d.operand(&out->dst, M68K_EA_REGLIST, 0, 2);
        d.operand(&out->src, info->src, info->src_reg, info->size);
    } else if (info->op == M68K_OP_DBCC) {
        d.operand(&out->src, info->src, info->src_reg, 2);
        // The displacement counts from its own word, so the base is taken before that word is
        // read.
        uint32_t base = d.next_addr();
        out->dst.kind = M68K_EA_BRANCH;
        out->dst.disp = (int16_t)d.word();
        out->dst.value = base + (uint32_t)out->dst.disp;
    } else if (info->src == M68K_EA_BRANCH) {
        // The base is the instruction's address plus 2 for both branch sizes. At 0x1000 the word
        // 0x60FE has a displacement of -2, so its target is 0x1002 - 2 = 0x1000.
        uint32_t base = d.next_addr();
        out->src.kind = M68K_EA_BRANCH;
        out->src.disp = (int8_t)(w & 0xFF);
        if ((w & 0xFF) == 0)
            out->src.disp = (int16_t)d.word();
        out->src.value = base + (uint32_t)out->src.disp;
    } else {
        // Source words come before destination words in the instruction, so these calls must keep
        // their order.
        d.operand(&out->src, info->src, info->src_reg, source_size(info));
        if (info->op == M68K_OP_LINK)
            d.operand(&out->dst, info->dst, info->dst_reg, 2);
        else
            d.operand(&out->dst, info->dst, info->dst_reg, info->size);
        // The table holds the byte unsigned; 0xFF has to become 0xFFFFFFFF, the long that MOVEQ
        // loads.
        if (info->op == M68K_OP_MOVEQ)
            out->src.value = (uint32_t)(int32_t)(int8_t)out->src.value;
    }
    // The frame displacement is read as an immediate, so its signed form is added here: 0xFFF8
    // gives a disp of -8.
    if (info->op == M68K_OP_LINK) {
        out->dst.value = out->dst.value & 0xFFFF;
        out->dst.disp = (int16_t)out->dst.value;
    }
}

// Control flow, and the target when it is a constant address.
void decode_flow(const m68k_opinfo *info, m68k_insn *out) {
    // The target operand is the source, except for DBcc, whose source is the counter register.
    const m68k_operand *ea = &out->src;
    switch (info->op) {
    case M68K_OP_BRA: out->flow = M68K_FLOW_BRANCH; break;
    case M68K_OP_BSR: out->flow = M68K_FLOW_CALL; break;
    case M68K_OP_BCC: out->flow = M68K_FLOW_COND; break;
    case M68K_OP_DBCC: out->flow = M68K_FLOW_COND; ea = &out->dst; break;
    case M68K_OP_JSR: out->flow = M68K_FLOW_CALL; break;
    case M68K_OP_JMP: out->flow = M68K_FLOW_JUMP; break;
    case M68K_OP_RTS: case M68K_OP_RTR: case M68K_OP_RTE: out->flow = M68K_FLOW_RETURN; break;
    case M68K_OP_STOP: out->flow = M68K_FLOW_STOP; break;
    // Execution goes on to the next word, but with a new status register, so this gets a flow kind
    // of its own.
    case M68K_OP_MOVE_TO_SR: case M68K_OP_ANDI_SR: case M68K_OP_ORI_SR: case M68K_OP_EORI_SR:
        out->flow = M68K_FLOW_SR_WRITE;
        break;
    default:
        out->flow = info->vector ? M68K_FLOW_EXCEPTION : M68K_FLOW_NEXT;
        break;
    }
    // The range test relies on the enum keeping the branch, call, conditional and jump kinds
    // together between these two.
    if (out->flow >= M68K_FLOW_BRANCH && out->flow <= M68K_FLOW_JUMP) {
        switch (ea->kind) {
        // These kinds have their address fully in the instruction. Forms such as (An) or an
        // indexed one depend on registers, so has_target stays 0.
        case M68K_EA_BRANCH: case M68K_EA_ABSW: case M68K_EA_ABSL: case M68K_EA_PCDISP:
            out->has_target = 1;
            out->target = ea->value;
            break;
        default:
            break;
        }
    }
}

} // namespace

// Decodes one instruction at pc and returns its length in bytes. The record is cleared first
// because the decoder reads length as its position and needs it to start at 0.
unsigned m68k_decode(uint32_t pc, m68k_read16_fn read16, void *context, m68k_insn *out) {
    std::memset(out, 0, sizeof *out);
    out->pc = pc;
    decoder d{pc, read16, context, out};
    unsigned w = d.word();
    const m68k_opinfo *info = m68k_opinfo_get(w);
    out->op = (m68k_op)info->op;
    out->size = info->size;
    out->cond = info->cond;
    out->flags = info->flags;
    out->vector = info->vector;
    out->cycles = info->cycles;
    // The branch path fills in just one operand, so both kinds must start as none rather than as
    // the zero left by memset.
    out->src.kind = out->dst.kind = M68K_EA_NONE;
    decode_operands(d, info, w);
    if (info->op == M68K_OP_MOVEM) {
        // The mask is in whichever operand is the register list, and it is known only after
        // decode_operands has run.
        unsigned mask = info->dst == M68K_EA_REGLIST ? out->dst.value : out->src.value;
        out->cycles += m68k_time_movem(info->size, popcount16(mask));
    }
    // Comes last, since the target is taken from the operand values.
    decode_flow(info, out);
    return out->length;
}
