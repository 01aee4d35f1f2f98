// 68000 disassembler: Motorola syntax in lower case ("move.l (a0)+,d1"),
// hexadecimal numbers with "$", "dc.w $XXXX" for words that are no 68000
// instruction. The text fits M68K_DISASM_MAX bytes.
#include "m68k/m68k.h"
#include "m68k/m68k_table.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Adapts the disassembler memory callback to the reader signature m68k_decode takes. The context
// pointer is unused, and the mask is needed because the callback only defines the low 16 bits.
unsigned read_dasm(void *, uint32_t address) { return m68k_read_disassembler_16(address) & 0xFFFF; }

// An append cursor over a fixed buffer: p stays on the terminating zero, where the next put
// continues, and end is one past the last byte.
struct text {
    char *p;
    char *end;
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};

void text::put(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(p, (size_t)(end - p), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so the advance is clamped to what
    // was stored. With 5 bytes left, a 9-character text stores 4 characters and moves p by 4,
    // which leaves room for the zero.
    if (n > 0)
        p += n < end - p ? n : end - p - 1;
}

// A signed number as "$1f" or "-$1f".
void put_signed(text &t, int32_t v) {
    // Widening before the negation keeps the most negative value defined: it prints as -$80000000.
    if (v < 0)
        t.put("-$%x", (unsigned)-(int64_t)v);
    else
        t.put("$%x", (unsigned)v);
}

// Finishes an operand whose opening parenthesis and base the caller has already written. Index 0-7
// is a data register and 8-15 an address register, so 10 prints as a2.
void put_index(text &t, const m68k_operand &o) {
    t.put(",%c%u.%c)", o.index < 8 ? 'd' : 'a', o.index & 7u, o.index_long ? 'l' : 'w');
}

// MOVEM register list; 'reversed' for the -(An) form, whose mask runs A7..D0.
void put_reglist(text &t, unsigned mask, bool reversed) {
    // Mirrors the mask so that bit 0 means D0 in both forms; 0x8000 becomes 0x0001.
    if (reversed) {
        unsigned m = 0;
        for (int i = 0; i < 16; i++)
            if (mask & (1u << i))
                m |= 1u << (15 - i);
        mask = m;
    }
    bool first = true;
    for (int i = 0; i < 16;) {
        if (!(mask & (1u << i))) {
            i++;
            continue;
        }
        int j = i;
        // A run ends at register 7 of its bank, so D7 and A0 never join: mask 0x0307 gives
        // d0-d2/a0-a1, and 0x0180 gives d7/a0.
        while (j + 1 < 16 && (j + 1) % 8 != 0 && (mask & (1u << (j + 1))))
            j++;
        t.put("%s%c%d", first ? "" : "/", i < 8 ? 'd' : 'a', i & 7);
        if (j > i)
            t.put("-%c%d", j < 8 ? 'd' : 'a', j & 7);
        first = false;
        i = j + 1;
    }
    // An empty mask still needs an operand in the text.
    if (first)
        t.put("0");
}

void put_operand(text &t, const m68k_insn &in, const m68k_operand &o) {
    switch (o.kind) {
    case M68K_EA_DN: t.put("d%u", o.reg); break;
    case M68K_EA_AN: t.put("a%u", o.reg); break;
    case M68K_EA_AIND: t.put("(a%u)", o.reg); break;
    case M68K_EA_POSTINC: t.put("(a%u)+", o.reg); break;
    case M68K_EA_PREDEC: t.put("-(a%u)", o.reg); break;
    case M68K_EA_DISP:
        put_signed(t, o.disp);
        t.put("(a%u)", o.reg);
        break;
    case M68K_EA_INDEX:
        put_signed(t, o.disp);
        t.put("(a%u", o.reg);
        put_index(t, o);
        break;
    case M68K_EA_ABSW: t.put("$%x.w", o.value & 0xFFFF); break;
    case M68K_EA_ABSL: t.put("$%x.l", o.value); break;
    // The 68000 has a 24-bit address bus, so the upper byte is dropped from PC-relative and branch
    // addresses.
    case M68K_EA_PCDISP: t.put("$%x(pc)", o.value & 0xFFFFFF); break;
    case M68K_EA_PCINDEX:
        t.put("$%x(pc", o.value & 0xFFFFFF);
        put_index(t, o);
        break;
    case M68K_EA_IMM: t.put("#$%x", o.value); break;
    case M68K_EA_QUICK:
        t.put("#%d", in.op == M68K_OP_MOVEQ ? (int)(int32_t)o.value : (int)o.value);
        break;
    case M68K_EA_CCR: t.put("ccr"); break;
    case M68K_EA_SR: t.put("sr"); break;
    case M68K_EA_USP: t.put("usp"); break;
    // The mask's bit order depends on the other operand, so the destination has to be consulted
    // here.
    case M68K_EA_REGLIST: put_reglist(t, o.value, in.dst.kind == M68K_EA_PREDEC); break;
    case M68K_EA_BRANCH: t.put("$%x", o.value & 0xFFFFFF); break;
    default: break;
    }
}

// False where the mnemonic is written without a size suffix, even if the decoder filled in a size;
// the bit operations, for example, take theirs from the operand.
bool shows_size(const m68k_insn &in) {
    switch (in.op) {
    case M68K_OP_MOVEQ: case M68K_OP_LEA: case M68K_OP_PEA: case M68K_OP_JMP: case M68K_OP_JSR:
    case M68K_OP_EXG: case M68K_OP_SWAP: case M68K_OP_TRAP: case M68K_OP_LINK: case M68K_OP_UNLK:
    case M68K_OP_RESET: case M68K_OP_NOP: case M68K_OP_STOP: case M68K_OP_RTE: case M68K_OP_RTS:
    case M68K_OP_TRAPV: case M68K_OP_RTR: case M68K_OP_ILLEGAL: case M68K_OP_SCC: case M68K_OP_DBCC:
    case M68K_OP_NBCD: case M68K_OP_TAS: case M68K_OP_ABCD: case M68K_OP_SBCD:
    case M68K_OP_MULU: case M68K_OP_MULS: case M68K_OP_DIVU: case M68K_OP_DIVS:
        return false;
    case M68K_OP_BTST: case M68K_OP_BCHG: case M68K_OP_BCLR: case M68K_OP_BSET:
        return false;
    default:
        return in.size != 0;
    }
}

} // namespace

// The buffer must hold M68K_DISASM_MAX bytes, because that bound is assumed rather than passed in.
unsigned m68k_disassemble(char *buffer, unsigned pc, unsigned) {
    m68k_insn in;
    m68k_decode(pc, read_dasm, nullptr, &in);
    text t{buffer, buffer + M68K_DISASM_MAX};
    buffer[0] = 0;
    // Only the first word is consumed, so a caller stepping through memory resumes at the very
    // next word.
    if (in.op == M68K_OP_UNDEF || in.op == M68K_OP_LINEA || in.op == M68K_OP_LINEF) {
        t.put("dc.w $%04x", in.words[0]);
        return 2;
    }
    const char *name = m68k_op_name(in.op);
    switch (in.op) {
    case M68K_OP_BCC: t.put("b%s", m68k_cond_table[in.cond].name); break;
    // DBcc with the false condition loops on the counter alone and is written dbra.
    case M68K_OP_DBCC: t.put("db%s", in.cond == M68K_CC_F ? "ra" : m68k_cond_table[in.cond].name); break;
    case M68K_OP_SCC: t.put("s%s", m68k_cond_table[in.cond].name); break;
    default: t.put("%s", name); break;
    }
    if (in.op == M68K_OP_BRA || in.op == M68K_OP_BSR || in.op == M68K_OP_BCC)
        t.put(in.size == 1 ? ".s" : ".w");
    else if (shows_size(in))
        t.put(".%c", in.size == 1 ? 'b' : in.size == 2 ? 'w' : 'l');
    // Operands implied by the operation that the table leaves out.
    bool has_src = in.src.kind != M68K_EA_NONE;
    bool has_dst = in.dst.kind != M68K_EA_NONE;
    if (in.op == M68K_OP_STOP)
        has_dst = false;
    // The range test relies on the shift and rotate operations being contiguous from ASL to ROR.
    if (in.op >= M68K_OP_ASL && in.op <= M68K_OP_ROR && in.dst.kind != M68K_EA_DN)
        has_src = false; // memory shifts: the count of 1 is implied
    if (has_src || has_dst)
        t.put(" ");
    if (has_src)
        put_operand(t, in, in.src);
    if (has_src && has_dst)
        t.put(",");
    if (has_dst) {
        // LINK keeps its frame size as a signed displacement, so -8 prints as #-$8.
        if (in.op == M68K_OP_LINK)
            t.put("#"), put_signed(t, in.dst.disp);
        else
            put_operand(t, in, in.dst);
    }
    // The length covers extension words too, and does not depend on how much text fitted.
    return in.length;
}
