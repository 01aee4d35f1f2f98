// Emission of one C++ function per routine.
//
// A routine keeps the 68000 registers and flags in locals, loaded before the
// entry switch and stored at its one exit block; memory goes through the
// runtime header's inline routines. Every instruction adds its time and its
// count before its first memory access.
#include "translate/translate.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Collects the routine's body as text, together with the facts that only the finished body can
// tell: which registers and flags it writes. The code after the exit label is built from those
// masks, so a handler that emits a write must also record it here.
struct Out {
    std::string text;
    // Runs through the whole routine and is never reset, so two temporaries never share a name,
    // even in nested blocks.
    int tmp = 0;
    unsigned dirty = 0;      // registers written: bits 0-7 D, 8-15 A
    // Bit i stands for the i-th of x, n, z, v, c, the order in which the exit code and spill()
    // walk the flags.
    unsigned dirty_flags = 0;
    bool uses_osp = false;

    // Appends one indented line. The format attribute counts the implicit this as argument 1,
    // hence 2 and 3. The text is formatted into 512 bytes and anything past 511 characters is cut,
    // so a long statement has to be split over several calls.
    void line(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        text += "    ";
        text += buf;
        text += '\n';
    }
    // Names a new temporary, t0, t1 and so on; the caller emits the declaration itself.
    std::string t()
    {
        std::string s = std::to_string(tmp++);
        s.insert(s.begin(), 't');
        return s;
    }
};

const char *k_d[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
const char *k_a[8] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};

// Short names for the flag masks. F() tests these against the live mask, while spill(), reload()
// and the exit code take bit 0 as X, bit 1 as N and so on up to bit 4 as C. Both views must agree.
enum {
    FX = M68K_FLAG_X, FN = M68K_FLAG_N, FZ = M68K_FLAG_Z, FV = M68K_FLAG_V, FC = M68K_FLAG_C,
    F_NZVC = M68K_FLAG_NZVC, F_ALL = M68K_FLAG_ALL
};

const char *mask_of(int w)
{
    return w == 1 ? "0xFFu" : w == 2 ? "0xFFFFu" : "0xFFFFFFFFu";
}

// Formats an unsigned literal. Negative displacements arrive cast to uint32_t, so -4 becomes
// 0xFFFFFFFCu and the addition in the emitted code wraps to the right address.
std::string hex(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%Xu", v);
    return b;
}

// The address is not masked here, so a goto finds its label only when both were made from the same
// 32-bit value.
std::string label(uint32_t a)
{
    char b[16];
    snprintf(b, sizeof b, "L_%06X", a);
    return b;
}

// Where an operand lives once its address is computed.
struct Loc {
    int kind = 0;          // 0 D register, 1 A register, 2 memory, 3 constant
    int reg = 0;
    std::string expr;      // memory address temp, or constant value
    bool const_addr = false;   // memory at a translation-time address
    uint32_t addr = 0;         // that address
};

// Translates the instructions of one routine, one insn() call each. insn() sets the
// per-instruction fields, the family handler reads them and appends text to the shared Out, and
// fall(), take() or an exit helper ends the block with a jump. Only the error outlives an
// instruction.
class Emitter {
public:
    Emitter(Out &o, const tr_routine &r) : o(o), r(r) {}
    void insn(uint32_t a, const tr_insn &ti);

private:
    Out &o;
    const tr_routine &r;
    // This and d point into the routine's own instruction table, so they are good only while that
    // routine is unchanged.
    const tr_insn *cur = nullptr;
    const m68k_insn *d = nullptr;
    uint32_t pc = 0;
    uint32_t next = 0;       // address of the next instruction
    int w = 2;               // operand size in bytes (2 for unsized operations)
    unsigned live = 31;      // flags observed after this instruction
    bool bank_write = false; // the instruction made a write that may switch banks

public:
    std::string error;       // why the routine cannot be translated (the first reason)
    uint32_t error_pc = 0;   // at which instruction

private:
    // Records that the instruction cannot be translated; emission goes on
    // harmlessly and the routine's text is dropped.
    void fail(const std::string &why)
    {
        // Later failures are often consequences of the first, so only the first is kept along with
        // its address.
        if (error.empty()) {
            error = why;
            error_pc = pc;
        }
    }
    // An operation routed to a family handler that does not know it.
    void unexpected()
    {
        fail(std::string("operation ") + m68k_op_name(d->op) + " has no handler in its family");
    }
    // A data or address register operand.
    std::string reg_name(const m68k_operand &op)
    {
        if (op.kind == M68K_EA_DN)
            return k_d[op.reg & 7];
        if (op.kind != M68K_EA_AN)
            fail("operand kind " + std::to_string(op.kind) + " where a register belongs");
        // After a failure this still yields a valid name through the mask, so the handler can run
        // to its end.
        return k_a[op.reg & 7];
    }
    // Replaces all 32 bits whichever register it is, as an exchange needs.
    void set_reg(const m68k_operand &op, const std::string &v)
    {
        if (op.kind == M68K_EA_DN)
            setd(op.reg, v, 4);
        else
            seta(op.reg, v);
    }

    // The variable a flag result goes to: its own when someone reads it
    // later, else a sink the compiler drops.
    std::string F(unsigned bit) const
    {
        static const char *names[5] = {"fx", "fn", "fz", "fv", "fc"};
        // Expects exactly one bit; anything that is not X, N, Z or V is taken for C.
        int i = bit == FX ? 0 : bit == FN ? 1 : bit == FZ ? 2 : bit == FV ? 3 : 4;
        return (live & bit) ? names[i] : "fdead";
    }
    std::string all5() const
    {
        // The order X, N, Z, V, C is the argument order of the arithmetic helpers, which assign
        // their results straight to these names.
        return F(FX) + ", " + F(FN) + ", " + F(FZ) + ", " + F(FV) + ", " + F(FC);
    }
    std::string nzvc() const
    {
        return F(FN) + ", " + F(FZ) + ", " + F(FV) + ", " + F(FC);
    }
    // X and Z as inputs stay real; the rest may go to the sink.
    std::string xz_in() const
    {
        // Extended arithmetic adds X in, and on the 68000 it leaves Z alone when the result is
        // zero, so a chain of them can test a long number. Passing fdead for either would feed in
        // a wrong input even when nobody reads the flag afterwards.
        return "fx, " + F(FN) + ", fz, " + F(FV) + ", " + F(FC);
    }
    void logic(const std::string &v, int w)
    {
        // With none of the four observed later the call is left out, but the flags are still
        // marked as written. X is not touched by logical results.
        if (live & F_NZVC)
            o.line("m68k_logic<%d>(%s, %s);", w, v.c_str(), nzvc().c_str());
        flags_written(F_NZVC);
    }

    void setd(int reg, const std::string &v, int w)
    {
        // The mark is made at translation time and holds for every exit. An exit reached without
        // this write stores back the value loaded at entry, which changes nothing.
        o.dirty |= 1u << reg;
        if (w == 4)
            o.line("%s = %s;", k_d[reg], v.c_str());
        else
            o.line("%s = tr_merge(%s, %s, %d);", k_d[reg], k_d[reg], v.c_str(), w);
    }
    // Has no size, since a write to an address register always replaces all 32 bits. Callers
    // sign-extend word values first.
    void seta(int reg, const std::string &v)
    {
        o.dirty |= 1u << (reg + 8);
        o.line("%s = %s;", k_a[reg], v.c_str());
    }
    void flags_written(unsigned f) { o.dirty_flags |= f; }

    std::string index_expr(const m68k_operand &op)
    {
        // Index numbers 0 to 7 are data registers and 8 to 15 address registers, so 10 means a2. A
        // word index is signed: 0xFFFE moves the address back by 2.
        std::string reg = op.index < 8 ? k_d[op.index] : k_a[op.index - 8];
        if (op.index_long)
            return reg;
        return "tr_sext16(" + reg + ")";
    }

    // Computes the operand's address (with its register change), or names
    // its register or constant.
    Loc locate(const m68k_operand &op, int w)
    {
        // Emits its code at once, so the order of locate() calls is the order of the address
        // register changes in the translated program. It must run once per operand; a
        // read-modify-write hands the same Loc to read() and write(), or the register would step
        // twice.
        Loc l;
        std::string t;
        switch (op.kind) {
        case M68K_EA_DN:
            l.kind = 0;
            l.reg = op.reg;
            return l;
        case M68K_EA_AN:
            l.kind = 1;
            l.reg = op.reg;
            return l;
        case M68K_EA_IMM:
        case M68K_EA_QUICK:
            l.kind = 3;
            l.expr = hex(op.value);
            return l;
        default:
            break;
        }
        l.kind = 2;
        t = o.t();
        unsigned step = (unsigned)w;
        // The 68000 keeps its stack pointer even, so a byte through A7 moves it by 2. With a7 at
        // 0x1000, a byte push goes to 0xFFE, while through another register it would go to 0xFFF.
        if (w == 1 && op.reg == 7)
            step = 2;
        switch (op.kind) {
        case M68K_EA_AIND:
            o.line("uint32_t %s = %s;", t.c_str(), k_a[op.reg]);
            break;
        case M68K_EA_POSTINC:
            // The old address is copied before the register is raised, because the access uses the
            // value from before the step.
            o.line("uint32_t %s = %s;", t.c_str(), k_a[op.reg]);
            seta(op.reg, std::string(k_a[op.reg]) + " + " + std::to_string(step) + "u");
            break;
        case M68K_EA_PREDEC:
            // Here the register is lowered first and the access uses the new value.
            seta(op.reg, std::string(k_a[op.reg]) + " - " + std::to_string(step) + "u");
            o.line("uint32_t %s = %s;", t.c_str(), k_a[op.reg]);
            break;
        case M68K_EA_DISP:
            o.line("uint32_t %s = %s + %s;", t.c_str(), k_a[op.reg], hex((uint32_t)op.disp).c_str());
            break;
        case M68K_EA_INDEX:
            o.line("uint32_t %s = %s + %s + %s;", t.c_str(), k_a[op.reg],
                   hex((uint32_t)op.disp).c_str(), index_expr(op).c_str());
            break;
        case M68K_EA_ABSW:
        case M68K_EA_ABSL:
        case M68K_EA_PCDISP:
            // The address is known now, which lets write() decide at translation time whether a
            // bank register is hit.
            o.line("const uint32_t %s = %s;", t.c_str(), hex(op.value).c_str());
            l.const_addr = true;
            l.addr = op.value;
            break;
        // The base in op.value is fixed but the index is not, so this address does not count as
        // constant.
        case M68K_EA_PCINDEX:
            o.line("uint32_t %s = %s + %s;", t.c_str(), hex(op.value).c_str(),
                   index_expr(op).c_str());
            break;
        default:
            fail("unknown operand kind " + std::to_string(op.kind));
            break;
        }
        l.expr = t;
        return l;
    }

    // For a register the result is an expression, not a copy: it gives the value at the place
    // where the text is used. A caller that changes the register in between must copy it first. A
    // memory read is emitted here, once, into a temporary. Constants come back unmasked.
    std::string read(const Loc &l, int w)
    {
        switch (l.kind) {
        case 0:
            return w == 4 ? k_d[l.reg] : "(" + std::string(k_d[l.reg]) + " & " + mask_of(w) + ")";
        case 1:
            return w == 4 ? k_a[l.reg] : "(" + std::string(k_a[l.reg]) + " & " + mask_of(w) + ")";
        case 3:
            return l.expr;
        }
        std::string t = o.t();
        const char *fn = w == 1 ? "pv_r8" : w == 2 ? "pv_r16" : "pv_r32";
        o.line("const uint32_t %s = %s(%s);", t.c_str(), fn, l.expr.c_str());
        return t;
    }

    // Stores v at a located operand. A data register is merged by size, an address register is
    // replaced whole, and a write to a constant does nothing. low_first matters only for long
    // memory writes.
    void write(const Loc &l, const std::string &v, int w, bool low_first = false)
    {
        switch (l.kind) {
        case 0:
            setd(l.reg, v, w);
            return;
        case 1:
            seta(l.reg, v);
            return;
        case 3:
            return;
        }
        // A computed address might be a bank register, so it counts as a possible switch; a
        // constant one counts only when it is known to be such a register. fall() turns this into
        // a check after the instruction.
        if (!l.const_addr || tr_bank_register_addr(l.addr))
            bank_write = true;
        if (w == 1)
            o.line("pv_w8(%s, (uint8_t)(%s));", l.expr.c_str(), v.c_str());
        else if (w == 2)
            o.line("pv_w16(%s, (uint16_t)(%s));", l.expr.c_str(), v.c_str());
        else if (low_first) {
            // The value is copied so that it is evaluated once, then the low word goes out before
            // the high one. For 0x11223344 at 0x1000, 0x3344 goes to 0x1002 first and 0x1122 to
            // 0x1000 second.
            std::string t = o.t();
            o.line("const uint32_t %s = %s;", t.c_str(), v.c_str());
            o.line("pv_w16(%s + 2u, (uint16_t)%s);", l.expr.c_str(), t.c_str());
            o.line("pv_w16(%s, (uint16_t)(%s >> 16));", l.expr.c_str(), t.c_str());
        } else
            o.line("pv_w32(%s, %s);", l.expr.c_str(), v.c_str());
    }

    // A condition as an expression over the local flags.
    static std::string cond(unsigned cc)
    {
        std::string e = "(";
        // Each flag letter in the table's text gets an f in front, so !z would turn into (!fz).
        // The table may therefore use n, z, v and c only as flag names. The parentheses let the
        // result stand inside a larger expression.
        for (const char *p = m68k_cond_table[cc & 15].expr; *p; p++) {
            if (*p == 'n' || *p == 'z' || *p == 'v' || *p == 'c')
                e += 'f';
            e += *p;
        }
        return e + ")";
    }

    void count(int cycles)
    {
        o.line("pv_cycles += %d; pv_icount += 1;", cycles);
    }
    void count_expr(const std::string &cycles)
    {
        o.line("pv_cycles += %s; pv_icount += 1;", cycles.c_str());
    }

    void exit_to(const std::string &pcv)
    {
        // These are two statements on one line, so under an emitted condition they need braces.
        // out_kind stays 0, which makes this a plain exit.
        o.line("out_pc = %s; goto out;", pcv.c_str());
    }
    void exit_const(uint32_t a) { exit_to(hex(a)); }
    void exception(unsigned vec, uint32_t ret)
    {
        // The exception is only noted here. It is raised after the exit block has stored the
        // registers, so the runtime sees the state at this instruction.
        o.line("out_vec = %uu; out_pc = %s; goto out_exception;", vec, hex(ret).c_str());
    }
    void sr_write(const std::string &sr, const std::string &pcv)
    {
        // A new status register can change the processor mode, so it is applied in the exit block
        // once the locals are stored. sr is evaluated before pcv.
        o.line("out_sr = (uint16_t)(%s); out_pc = %s; goto out_sr;", sr.c_str(), pcv.c_str());
    }
    // The runtime's routines work on the flags of pv_cpu: the local copies
    // go there before and come back after.
    void spill(unsigned f)
    {
        static const char *names[5] = {"x", "n", "z", "v", "c"};
        std::string s;
        // Real locals are copied whether or not they are live afterwards, since the runtime
        // routine may read them as inputs.
        for (int i = 0; i < 5; i++)
            if (f & (1u << i))
                s += std::string(s.empty() ? "" : " ") + "pv_cpu." + names[i] + " = f" + names[i] + ";";
        o.line("%s", s.c_str());
    }
    void reload(unsigned f)
    {
        static const char *names[5] = {"x", "n", "z", "v", "c"};
        std::string s;
        // A flag nobody reads later is not loaded back and its local keeps the old value. The
        // whole set is still marked as written.
        for (int i = 0; i < 5; i++)
            if (f & live & (1u << i))
                s += std::string(s.empty() ? "" : " ") + F(1u << i) + " = pv_cpu." + names[i] + ";";
        if (!s.empty())
            o.line("%s", s.c_str());
        flags_written(f);
    }
    // The whole status register, now.
    std::string sr_now()
    {
        // The spill is emitted now, while the returned text reads pv_cpu where the caller places
        // it. The caller must use it before a flag changes again.
        spill(F_ALL);
        return "pv_get_sr()";
    }
    void set_ccr(const std::string &v)
    {
        // The copy fixes the value before the unpacking overwrites the flags it may have been
        // computed from. All five real flags are assigned, with no sink.
        std::string t = o.t();
        o.line("const uint32_t %s = %s;", t.c_str(), v.c_str());
        o.line("m68k_ccr_unpack(%s, fx, fn, fz, fv, fc);", t.c_str());
        flags_written(F_ALL);
    }

    // A branch to target: in place (with the budget test when backward) or
    // an exit.
    void take(const tr_insn &ti, uint32_t target)
    {
        if (ti.target_in_place) {
            // A loop that stays inside the routine would otherwise never return to its caller and
            // a due event would wait for ever. Leaving with out_pc at the target lets execution
            // resume exactly there.
            if (ti.budget)
                o.line("if (pv_cycles >= pv_next_event) { out_pc = %s; goto out; }",
                       hex(target).c_str());
            o.line("goto %s;", label(target).c_str());
        } else {
            exit_const(target);
        }
    }
    // Ends the block by going on with the following instruction. The bank check comes first,
    // because after a switch the code behind the next label may no longer match what the window
    // shows; leaving with the next address lets it be looked up again.
    void fall(const tr_insn &ti, uint32_t next)
    {
        // Window code goes on only while the window shows its bank.
        if (bank_write && r.window_tag)
            o.line("if (tr_bank_moved(window_page, %s)) { out_pc = %s; goto out; }",
                   hex(r.window_tag).c_str(), hex(next).c_str());
        if (ti.next_in_place)
            o.line("goto %s;", label(next).c_str());
        else
            exit_const(next);
    }

    // The operand of a one-operand instruction.
    const m68k_operand &one_operand() const
    {
        // Gives the destination when there is one, else the source, so the handlers need not know
        // where the decoder put a single operand.
        return d->dst.kind != M68K_EA_NONE ? d->dst : d->src;
    }

    void family(tr_family f);
    void op_exception();
    void op_move();
    void op_negate();
    void op_byte_unary();
    void op_address();
    void op_movep();
    void op_arith();
    void op_muldiv();
    void op_movem();
    void op_shift();
    void op_bit();
    void op_scc();
    void op_status();
    void op_transfer();
    void op_branch();
};

// Compares return after setting flags, and the address register forms return after a full 32-bit
// operation without flags. Everything else computes into a temporary and shares the write at the
// end.
void Emitter::op_arith()
{
    // Two-operand data operations: source read first, then the destination
    // (read-modify-write when it is memory).
    const unsigned op = d->op;
    // The source is read before the destination is located, which matters when both step the same
    // register. A word compare of (A0)+ with (A0)+ at 0x1000 takes its source from 0x1000 and its
    // destination from 0x1002.
    Loc sl = locate(d->src, w);
    std::string s = read(sl, w);
    Loc dl = locate(d->dst, w);
    const std::string all = all5(), xz = xz_in();
    switch (op) {
    case M68K_OP_CMP:
    case M68K_OP_CMPI:
    case M68K_OP_CMPM:
        // The read is an argument here, so its line is already emitted when this one is appended.
        o.line("m68k_cmp<%d>(%s, %s, %s);", w, s.c_str(), read(dl, w).c_str(), nzvc().c_str());
        flags_written(F_NZVC);
        return;
    case M68K_OP_CMPA: {
        // A word source is extended and the compare runs on all 32 bits: 0x8000 is compared as
        // 0xFFFF8000.
        std::string sv = w == 2 ? "tr_sext16(" + s + ")" : s;
        o.line("m68k_cmp<4>(%s, %s, %s);", sv.c_str(), k_a[d->dst.reg], nzvc().c_str());
        flags_written(F_NZVC);
        return;
    }
    case M68K_OP_ADDA:
    case M68K_OP_SUBA: {
        std::string sv = w == 2 ? "tr_sext16(" + s + ")" : s;
        seta(d->dst.reg, std::string(k_a[d->dst.reg]) + (op == M68K_OP_ADDA ? " + " : " - ") + sv);
        return;
    }
    default:
        break;
    }
    // On an address register the quick forms work on all 32 bits whatever the size, and leave the
    // flags alone.
    if ((op == M68K_OP_ADDQ || op == M68K_OP_SUBQ) && dl.kind == 1) {
        seta(dl.reg, std::string(k_a[dl.reg]) + (op == M68K_OP_ADDQ ? " + " : " - ") + s);
        return;
    }
    std::string dv = read(dl, w);
    std::string res = o.t();
    switch (op) {
    case M68K_OP_ADD:
    case M68K_OP_ADDI:
    case M68K_OP_ADDQ:
        // The helpers take the source first and the destination second; for the subtraction that
        // means destination minus source.
        o.line("const uint32_t %s = m68k_add<%d>(%s, %s, %s);", res.c_str(), w, s.c_str(), dv.c_str(), all.c_str());
        flags_written(F_ALL);
        break;
    case M68K_OP_SUB:
    case M68K_OP_SUBI:
    case M68K_OP_SUBQ:
        o.line("const uint32_t %s = m68k_sub<%d>(%s, %s, %s);", res.c_str(), w, s.c_str(), dv.c_str(), all.c_str());
        flags_written(F_ALL);
        break;
    case M68K_OP_ADDX:
        o.line("const uint32_t %s = m68k_addx<%d>(%s, %s, %s);", res.c_str(), w, s.c_str(), dv.c_str(), xz.c_str());
        flags_written(F_ALL);
        break;
    case M68K_OP_SUBX:
        o.line("const uint32_t %s = m68k_subx<%d>(%s, %s, %s);", res.c_str(), w, s.c_str(), dv.c_str(), xz.c_str());
        flags_written(F_ALL);
        break;
    case M68K_OP_AND:
    case M68K_OP_ANDI:
    case M68K_OP_OR:
    case M68K_OP_ORI:
    case M68K_OP_EOR:
    case M68K_OP_EORI: {
        const char *sym = (op == M68K_OP_AND || op == M68K_OP_ANDI) ? "&"
                          : (op == M68K_OP_OR || op == M68K_OP_ORI) ? "|" : "^";
        // The mask is needed because a constant operand comes back from read() at full width.
        o.line("const uint32_t %s = (%s %s %s) & %s;", res.c_str(), s.c_str(), sym, dv.c_str(), mask_of(w));
        logic(res, w);
        break;
    }
    case M68K_OP_ABCD:
    case M68K_OP_SBCD:
        // The decimal routines take X and Z from pv_cpu, so these two go there first. Afterwards
        // the flags that are still observed are loaded back.
        spill(FX | FZ);
        o.line("const uint32_t %s = pv_%s((uint8_t)%s, (uint8_t)%s);", res.c_str(),
               op == M68K_OP_ABCD ? "abcd" : "sbcd", s.c_str(), dv.c_str());
        reload(F_ALL);
        break;
    default:
        unexpected();
        return;
    }
    // The result sits in its own temporary, so it does not matter that the flags were updated
    // before the memory write.
    write(dl, res, w);
}

// The operand holding the register list decides the direction. These loops emit their own memory
// accesses instead of using write(), so the possible bank switch is set by hand for stores.
void Emitter::op_movem()
{
    const unsigned step = (unsigned)w;
    const char *rd = w == 2 ? "pv_r16" : "pv_r32";
    if (d->src.kind == M68K_EA_REGLIST) {
        // Registers to memory.
        bank_write = true;
        uint32_t mask = d->src.value;
        const m68k_operand &ea = d->dst;
        if (ea.kind == M68K_EA_PREDEC) {
            // Stored A7 first, downwards; An lowered once after the writes.
            std::string base = o.t();
            // All stores are relative to this copy. The register itself changes only after the
            // last one, so if it is in the list its initial value is stored.
            o.line("const uint32_t %s = %s;", base.c_str(), k_a[ea.reg]);
            unsigned k = 0;
            // Mask 0x8001 here stores A7 first, from bit 0, and D0 last, from bit 15.
            for (int i = 15; i >= 0; i--) {
                // In the predecrement form bit 0 of the mask is A7.
                if (!(mask & (1u << (15 - i))))
                    continue;
                k++;
                const char *reg = i < 8 ? k_d[i] : k_a[i - 8];
                if (w == 2) {
                    o.line("pv_w16(%s - %uu, (uint16_t)%s);", base.c_str(), 2 * k, reg);
                } else {
                    // k counts the registers stored so far, this one included. The first long puts
                    // its low word at base - 2 and its high word at base - 4, the second uses base
                    // - 6 and base - 8.
                    o.line("pv_w16(%s - %uu, (uint16_t)%s);", base.c_str(), 4 * k - 2, reg);
                    o.line("pv_w16(%s - %uu, (uint16_t)(%s >> 16));", base.c_str(), 4 * k, reg);
                }
            }
            // Three long registers lower the address by 12. An empty mask leaves k at 0 and the
            // register as it was.
            seta(ea.reg, base + " - " + std::to_string(k * step) + "u");
            return;
        }
        Loc l = locate(ea, w);
        unsigned k = 0;
        // In the other forms bit 0 is D0, and the registers go upwards in memory from D0 to A7.
        for (int i = 0; i < 16; i++) {
            if (!(mask & (1u << i)))
                continue;
            const char *reg = i < 8 ? k_d[i] : k_a[i - 8];
            if (w == 2)
                o.line("pv_w16(%s + %uu, (uint16_t)%s);", l.expr.c_str(), k * step, reg);
            else
                o.line("pv_w32(%s + %uu, %s);", l.expr.c_str(), k * step, reg);
            k++;
        }
        return;
    }
    // Memory to registers.
    uint32_t mask = d->dst.value;
    const m68k_operand &ea = d->src;
    std::string base = o.t();
    // locate() would step the register once by a single operand size, so this mode takes the
    // address itself and leaves the step for the end.
    if (ea.kind == M68K_EA_POSTINC) {
        o.line("const uint32_t %s = %s;", base.c_str(), k_a[ea.reg]);
    } else {
        Loc l = locate(ea, w);
        o.line("const uint32_t %s = %s;", base.c_str(), l.expr.c_str());
    }
    unsigned k = 0;
    for (int i = 0; i < 16; i++) {
        if (!(mask & (1u << i)))
            continue;
        std::string v = std::string(rd) + "(" + base + " + " + std::to_string(k * step) + "u)";
        // Loaded words fill the whole register, data registers included, so 0x8000 arrives as
        // 0xFFFF8000 and setd() gets size 4.
        if (w == 2)
            v = "tr_sext16(" + v + ")";
        if (i < 8)
            setd(i, v, 4);
        else
            seta(i - 8, v);
        k++;
    }
    // Comes after the loads on purpose: when the address register is itself in the list, the final
    // address replaces the loaded value.
    if (ea.kind == M68K_EA_POSTINC)
        seta(ea.reg, base + " + " + std::to_string(k * step) + "u");
}

// Emits shifts and rotates, with the kind and size as template arguments of one helper. The time
// of a register count is known only at run time, so all paths count here and the operation must
// have TR_OP_SELF_TIMED, or it would be counted twice.
void Emitter::op_shift()
{
    // The kinds (M68K_SHIFT_*) follow the operations' order.
    const int kind = d->op - M68K_OP_ASL;
    // The rotates through X read it.
    const std::string fls = kind == 4 || kind == 5 ? "fx, " + F(FN) + ", " + F(FZ) + ", " + F(FV) + ", " + F(FC) : all5();
    // Kinds 4 and 5 need the real fx in this list even when X is not read later, because it is an
    // input to them. The string fls has to outlive this pointer.
    const char *fl = fls.c_str();
    if (d->dst.kind == M68K_EA_DN) {
        std::string n;
        if (d->src.kind == M68K_EA_DN) {
            // The count is the register modulo 64, copied first because the same register may be
            // the one shifted. A word shifted by 5 takes 6 + 2 * 5 = 16 cycles, a long 18.
            n = o.t();
            o.line("const unsigned %s = %s & 63u;", n.c_str(), k_d[d->src.reg]);
            o.line("pv_cycles += %d + 2 * (int)%s; pv_icount += 1;", w == 4 ? 8 : 6, n.c_str());
        } else {
            n = std::to_string(d->src.value) + "u";
            count(d->cycles);
        }
        std::string res = o.t();
        // The register is passed at full width with the size as a template argument, and setd()
        // puts back only the low w bytes.
        o.line("const uint32_t %s = m68k_shift<%d, %d>(%s, %s, %s);", res.c_str(), kind, w,
               k_d[d->dst.reg], n.c_str(), fl);
        flags_written(F_ALL);
        setd(d->dst.reg, res, w);
        return;
    }
    // A memory word shifted by one.
    count(d->cycles);
    // The memory form handles words only, so size 2 is fixed here instead of taken from w.
    Loc l = locate(d->dst, 2);
    std::string v = read(l, 2);
    std::string res = o.t();
    o.line("const uint32_t %s = m68k_shift<%d, 2>(%s, 1u, %s);", res.c_str(), kind, v.c_str(), fl);
    flags_written(F_ALL);
    write(l, res, 2);
}

// A data register is tested as 32 bits and memory as one byte, so the same number can mean
// different bits: 40 is bit 8 of a register but bit 0 of a memory byte.
void Emitter::op_bit()
{
    const m68k_operand &bitop = d->src;
    std::string bit;
    if (bitop.kind == M68K_EA_DN)
        bit = k_d[bitop.reg];
    else
        bit = hex(bitop.value);
    if (d->dst.kind == M68K_EA_DN) {
        int reg = d->dst.reg;
        std::string m = o.t();
        // The mask is computed before the register changes, which keeps it right when the bit
        // number comes from that same register.
        o.line("const uint32_t %s = 1u << (%s & 31u);", m.c_str(), bit.c_str());
        // Z describes the bit before the change, so the test is emitted ahead of the write. No
        // other flag is affected.
        if (live & FZ)
            o.line("fz = (%s & %s) == 0;", k_d[reg], m.c_str());
        flags_written(FZ);
        switch (d->op) {
        case M68K_OP_BCHG: setd(reg, std::string(k_d[reg]) + " ^ " + m, 4); break;
        case M68K_OP_BCLR: setd(reg, std::string(k_d[reg]) + " & ~" + m, 4); break;
        case M68K_OP_BSET: setd(reg, std::string(k_d[reg]) + " | " + m, 4); break;
        case M68K_OP_BTST: break;
        default: unexpected(); break;
        }
        return;
    }
    Loc l = locate(d->dst, 1);
    std::string v = read(l, 1);
    std::string m = o.t();
    o.line("const uint32_t %s = 1u << (%s & 7u);", m.c_str(), bit.c_str());
    if (live & FZ)
        o.line("fz = (%s & %s) == 0;", v.c_str(), m.c_str());
    flags_written(FZ);
    switch (d->op) {
    case M68K_OP_BCHG: write(l, v + " ^ " + m, 1); break;
    // The complement has its upper 24 bits set; the byte cast in write() removes them.
    case M68K_OP_BCLR: write(l, v + " & ~" + m, 1); break;
    case M68K_OP_BSET: write(l, v + " | " + m, 1); break;
    case M68K_OP_BTST: break;
    default: unexpected(); break;
    }
}

// Each family handler emits one instruction of its family; whether the
// instruction continues with the next one is the operation's trait
// (TR_OP_ENDS_FLOW), except for the branches, which place their own ways.

void Emitter::op_exception()
{
    switch (d->op) {
    case M68K_OP_UNDEF:
    case M68K_OP_ILLEGAL:
    case M68K_OP_LINEA:
    case M68K_OP_LINEF:
    case M68K_OP_TRAP:
        // The undefined words stack their own address, TRAP the next one.
        if (!d->vector)
            fail("no exception vector");
        // The choice decides where a return from the handler resumes: after a TRAP with the next
        // instruction, after an undefined word at that same word.
        exception(d->vector, d->op == M68K_OP_TRAP ? next : pc);
        return;
    case M68K_OP_TRAPV:
        // Only a set V leaves the routine, with vector 7; otherwise control runs on to the jump
        // that insn() adds.
        o.line("if (fv) { out_vec = 7u; out_pc = %s; goto out_exception; }", hex(next).c_str());
        return;
    default:
        unexpected();
        return;
    }
}

// MOVE, MOVEA, MOVEQ, CLR and TST.
void Emitter::op_move()
{
    switch (d->op) {
    case M68K_OP_MOVE: {
        Loc sl = locate(d->src, w);
        std::string s = read(sl, w);
        std::string v = o.t();
        // The value is fixed before the destination is located. In a long move of A0 to -(A0),
        // read() yields just the name a0, and without the copy the lowered address would be
        // stored.
        o.line("const uint32_t %s = %s;", v.c_str(), s.c_str());
        Loc dl = locate(d->dst, w);
        write(dl, v, w, w == 4 && d->dst.kind == M68K_EA_PREDEC);
        logic(v, w);
        break;
    }
    case M68K_OP_MOVEA: {
        Loc sl = locate(d->src, w);
        std::string s = read(sl, w);
        // Words are sign-extended to the full register and no flag changes.
        seta(d->dst.reg, w == 2 ? "tr_sext16(" + s + ")" : s);
        break;
    }
    case M68K_OP_MOVEQ: {
        const uint32_t v = d->src.value;   // sign-extended by the decoder
        setd(d->dst.reg, hex(v), 4);
        // The value is known, so the flags become constants: for -1, N is 1 and Z is 0. Unobserved
        // ones are assigned to the sink.
        if (live & F_NZVC)
            o.line("%s = %d; %s = %d; %s = 0; %s = 0;", F(FN).c_str(), (v >> 31) & 1,
                   F(FZ).c_str(), v == 0, F(FV).c_str(), F(FC).c_str());
        flags_written(F_NZVC);
        break;
    }
    case M68K_OP_CLR: {
        Loc l = locate(d->dst, w);
        write(l, "0u", w);
        if (live & F_NZVC)
            o.line("%s = 0; %s = 1; %s = 0; %s = 0;", F(FN).c_str(), F(FZ).c_str(),
                   F(FV).c_str(), F(FC).c_str());
        flags_written(F_NZVC);
        break;
    }
    case M68K_OP_TST: {
        Loc l = locate(one_operand(), w);
        logic(read(l, w), w);
        break;
    }
    default:
        unexpected();
        break;
    }
}

// NEG, NEGX and NOT: read-modify-write of one operand.
void Emitter::op_negate()
{
    // The code below treats anything that is not NOT or NEG as NEGX, so other operations are
    // refused before any text is emitted.
    if (d->op != M68K_OP_NOT && d->op != M68K_OP_NEG && d->op != M68K_OP_NEGX)
        return unexpected();
    Loc l = locate(one_operand(), w);
    std::string v = read(l, w);
    std::string res = o.t();
    if (d->op == M68K_OP_NOT) {
        // The complement binds tighter than the mask: a byte 0x0F gives 0xF0, not 0xFFFFFFF0.
        o.line("const uint32_t %s = ~%s & %s;", res.c_str(), v.c_str(), mask_of(w));
        logic(res, w);
    } else {
        // Negation is subtraction from a zero destination, so a byte 1 gives 0xFF with the flags
        // of 0 - 1. NEGX also takes X off and therefore needs the real X and Z.
        o.line("const uint32_t %s = m68k_%s<%d>(%s, 0u, %s);", res.c_str(),
               d->op == M68K_OP_NEG ? "sub" : "subx", w, v.c_str(),
               d->op == M68K_OP_NEG ? all5().c_str() : xz_in().c_str());
        flags_written(F_ALL);
    }
    write(l, res, w);
}

// NBCD, TAS, EXT and SWAP.
void Emitter::op_byte_unary()
{
    switch (d->op) {
    case M68K_OP_NBCD: {
        Loc l = locate(one_operand(), 1);
        std::string v = read(l, 1);
        std::string b = o.t();
        o.line("uint32_t %s = 0;", b.c_str());
        // The helper fills in the result and its return value tells whether to store it. The write
        // is emitted between these braces, so it happens only then.
        o.line("if (m68k_nbcd(%s, %s, %s)) {", v.c_str(), b.c_str(), xz_in().c_str());
        flags_written(F_ALL);
        write(l, b, 1);
        o.line("}");
        break;
    }
    case M68K_OP_TAS: {
        Loc l = locate(one_operand(), 1);
        std::string v = read(l, 1);
        // The flags describe the byte before bit 7 is set. For a register v is still an expression
        // over that register, so this must come before the write.
        logic(v, 1);
        write(l, v + " | 0x80u", 1);
        break;
    }
    case M68K_OP_EXT: {
        const int reg = d->dst.reg;
        std::string res = o.t();
        // The word form extends the low byte, so 0x80 becomes 0xFF80 and the upper half stays. The
        // long form extends the low word over the whole register.
        if (w == 2)
            o.line("const uint32_t %s = tr_sext8(%s) & 0xFFFFu;", res.c_str(), k_d[reg]);
        else
            o.line("const uint32_t %s = tr_sext16(%s);", res.c_str(), k_d[reg]);
        setd(reg, res, w);
        logic(res, w);
        break;
    }
    case M68K_OP_SWAP: {
        const int reg = d->dst.reg;
        setd(reg, std::string("(") + k_d[reg] + " << 16) | (" + k_d[reg] + " >> 16)", 4);
        // The flags come from the swapped register, so this has to follow the assignment.
        logic(k_d[reg], 4);
        break;
    }
    default:
        unexpected();
        break;
    }
}

// EXG, LEA, PEA, LINK, UNLK and MOVE USP: address registers and the stack.
void Emitter::op_address()
{
    switch (d->op) {
    case M68K_OP_EXG: {
        // Rx is the source, Ry the destination.
        const std::string x = reg_name(d->src), y = reg_name(d->dst);
        std::string t = o.t();
        // The first register is saved because the next line overwrites it.
        o.line("const uint32_t %s = %s;", t.c_str(), x.c_str());
        set_reg(d->src, y);
        set_reg(d->dst, t);
        break;
    }
    case M68K_OP_LEA: {
        // Only the address is wanted, so no read is emitted.
        Loc l = locate(d->src, 4);
        seta(d->dst.reg, l.expr);
        break;
    }
    case M68K_OP_PEA: {
        // The address is in a temporary before A7 is lowered, so an operand relative to A7 uses
        // the old stack pointer.
        Loc l = locate(d->src.kind != M68K_EA_NONE ? d->src : d->dst, 4);
        std::string t = o.t();
        o.line("const uint32_t %s = %s;", t.c_str(), l.expr.c_str());
        seta(7, "a7 - 4u");
        o.line("pv_w32(a7, %s);", t.c_str());
        // The push does not go through write(), so the possible bank switch is recorded here.
        bank_write = true;
        break;
    }
    case M68K_OP_LINK: {
        // LINK An,#disp
        const int reg = d->src.reg;
        // With a7 at 0x1000 and a displacement of -8, the old register goes to 0xFFC, the register
        // becomes 0xFFC and a7 ends at 0xFF4.
        const int32_t disp = d->dst.disp;
        std::string t = o.t();
        // A7 is lowered before the register is read, so linking A7 itself stores the lowered
        // value.
        seta(7, "a7 - 4u");
        o.line("const uint32_t %s = %s;", t.c_str(), k_a[reg]);
        o.line("pv_w32(a7, %s);", t.c_str());
        bank_write = true;
        seta(reg, "a7");
        seta(7, "a7 + " + hex((uint32_t)disp));
        break;
    }
    case M68K_OP_UNLK: {
        const int reg = d->dst.reg;
        std::string t = o.t();
        // The saved value is read before either register changes. For the frame at 0xFFC, a7
        // returns to 0x1000 and the register gets its old content last, so that value stays when
        // the register is A7.
        o.line("const uint32_t %s = pv_r32(%s);", t.c_str(), k_a[reg]);
        seta(7, std::string(k_a[reg]) + " + 4u");
        seta(reg, t);
        break;
    }
    case M68K_OP_MOVE_USP:
        o.uses_osp = true;
        if (d->dst.kind == M68K_EA_AN) {
            // USP to An.
            seta(d->dst.reg, "(pv_cpu.s ? pv_cpu.osp : a7)");
        } else {
            std::string t = o.t();
            o.line("const uint32_t %s = %s;", t.c_str(), reg_name(d->src).c_str());
            o.line("if (pv_cpu.s) pv_cpu.osp = %s; else a7 = %s;", t.c_str(), t.c_str());
            // The line above may assign a7 without seta(), so bit 15, which stands for A7, is set
            // by hand.
            o.dirty |= 1u << 15;
        }
        break;
    default:
        unexpected();
        break;
    }
}

void Emitter::op_movep()
{
    // MOVEP Dx,(d16,Ay) or (d16,Ay),Dx: alternate bytes, high byte first.
    const bool to_memory = d->src.kind == M68K_EA_DN;
    const m68k_operand &reg = to_memory ? d->src : d->dst, &mem = to_memory ? d->dst : d->src;
    // Checks both operands, because the direction was guessed from the source alone and the code
    // below takes the kinds for granted.
    if (reg.kind != M68K_EA_DN || mem.kind != M68K_EA_DISP)
        return fail("MOVEP operands of kinds " + std::to_string(d->src.kind) + " and " +
                    std::to_string(d->dst.kind));
    const int dx = reg.reg, ay = mem.reg;
    const int32_t disp = mem.disp;
    std::string base = o.t();
    o.line("const uint32_t %s = %s + %s;", base.c_str(), k_a[ay], hex((uint32_t)disp).c_str());
    int nbytes = w == 4 ? 4 : 2;
    if (to_memory) {
        bank_write = true;
        // Every second address is written, high byte first. The long 0x11223344 at 0x1000 puts
        // 0x11 at 0x1000, 0x22 at 0x1002, 0x33 at 0x1004 and 0x44 at 0x1006.
        for (int i = 0; i < nbytes; i++)
            o.line("pv_w8(%s + %du, (uint8_t)(%s >> %d));", base.c_str(), 2 * i, k_d[dx],
                   8 * (nbytes - 1 - i));
    } else {
        std::string v = o.t();
        o.line("uint32_t %s = 0;", v.c_str());
        for (int i = 0; i < nbytes; i++)
            o.line("%s |= (uint32_t)pv_r8(%s + %du) << %d;", v.c_str(), base.c_str(), 2 * i,
                   8 * (nbytes - 1 - i));
        // The word form gathers two bytes and leaves the register's upper half alone.
        setd(dx, v, nbytes);
    }
}

// MULU, MULS, DIVU, DIVS and CHK: a word source against a data register.
void Emitter::op_muldiv()
{
    Loc sl = locate(d->src, 2);
    std::string s = read(sl, 2);
    int reg = d->dst.reg;
    switch (d->op) {
    case M68K_OP_MULU:
    case M68K_OP_MULS: {
        std::string res = o.t();
        // Both factors are cut to 16 bits, so the product fits: 0xFFFF times 0xFFFF is 0xFFFE0001.
        // The signed form goes through int16_t, so 0xFFFE times 3 gives -6, or 0xFFFFFFFA.
        if (d->op == M68K_OP_MULU)
            o.line("const uint32_t %s = (%s & 0xFFFFu) * (%s & 0xFFFFu);", res.c_str(), s.c_str(), k_d[reg]);
        else
            o.line("const uint32_t %s = (uint32_t)((int32_t)(int16_t)(uint16_t)%s * "
                   "(int32_t)(int16_t)(uint16_t)%s);", res.c_str(), s.c_str(), k_d[reg]);
        setd(reg, res, 4);
        logic(res, 4);
        break;
    }
    case M68K_OP_DIVU:
    case M68K_OP_DIVS:
        // A zero divisor changes nothing and raises the zero-divide exception.
        o.line("if ((%s & 0xFFFFu) == 0) { out_vec = 5u; out_pc = %s; goto out_exception; }",
               s.c_str(), hex(next).c_str());
        // Both division helpers change the register directly, bypassing setd(), so the mark is
        // made here.
        o.dirty |= 1u << reg;
        if (d->op == M68K_OP_DIVU) {
            // The current flags go to pv_cpu first, so that one the routine leaves alone comes
            // back with its own value and not a stale one.
            spill(F_NZVC);
            o.line("pv_divu((uint16_t)%s, &%s);", s.c_str(), k_d[reg]);
            reload(F_NZVC);
        } else {
            o.line("m68k_divs(%s, %s, %s);", k_d[reg], s.c_str(), nzvc().c_str());
            flags_written(F_NZVC);
        }
        break;
    case M68K_OP_CHK: {
        std::string v = o.t(), b = o.t();
        // Both values are taken as signed words; the upper halves play no part.
        o.line("const int32_t %s = (int16_t)(uint16_t)%s;", v.c_str(), k_d[reg]);
        o.line("const int32_t %s = (int16_t)(uint16_t)%s;", b.c_str(), s.c_str());
        // The real flags are used instead of the sink, because the exception exit below stores
        // them for the handler.
        o.line("fz = %s == 0; fv = 0; fc = 0;", v.c_str());
        flags_written(F_NZVC);
        // The register must lie between 0 and the bound. With a bound of 5, the value 10 leaves
        // with N clear and -1 leaves with N set, both through vector 6. In range, N keeps its
        // value.
        o.line("if (%s < 0 || %s > %s) { fn = %s < 0; out_vec = 6u; out_pc = %s; goto out_exception; }",
               v.c_str(), v.c_str(), b.c_str(), v.c_str(), hex(next).c_str());
        break;
    }
    default:
        unexpected();
        break;
    }
}

void Emitter::op_scc()
{
    // The condition is evaluated once and then serves both the time and the stored byte.
    std::string c = o.t();
    o.line("const int %s = %s;", c.c_str(), cond(d->cond).c_str());
    const m68k_operand &ea = one_operand();
    if (ea.kind == M68K_EA_DN) {
        // On a data register a true condition takes 2 cycles more, so the time depends on the run
        // and is counted here. In memory both outcomes take the same time.
        o.line("pv_cycles += %s ? %d : %d; pv_icount += 1;", c.c_str(), d->cycles + 2, d->cycles);
    } else {
        count(d->cycles);
    }
    Loc l = locate(ea, 1);
    write(l, c + " ? 0xFFu : 0u", 1);
}

// The status register and the condition codes: reads, CCR writes in line,
// whole-SR writes (and RTE) as exits.
void Emitter::op_status()
{
    switch (d->op) {
    case M68K_OP_MOVE_FROM_SR: {
        Loc l = locate(one_operand(), 2);
        // sr_now() runs while the arguments are built, so the spill is emitted before the write
        // that reads the status register.
        write(l, sr_now(), 2);
        return;
    }
    case M68K_OP_MOVE_TO_CCR: {
        Loc l = locate(d->src, 2);
        set_ccr(read(l, 2));
        return;
    }
    case M68K_OP_ANDI_CCR:
    case M68K_OP_ORI_CCR:
    case M68K_OP_EORI_CCR: {
        const char *sym = d->op == M68K_OP_ANDI_CCR ? "&" : d->op == M68K_OP_ORI_CCR ? "|" : "^";
        // The whole status register goes into the operation, but set_ccr() unpacks only the five
        // flags, so the rest of it does not change.
        set_ccr("(uint32_t)" + sr_now() + " " + sym + " " + hex(d->src.value));
        return;
    }
    case M68K_OP_MOVE_TO_SR: {
        Loc l = locate(d->src, 2);
        // The exit names the next instruction, which resumes under the new status.
        sr_write(read(l, 2), hex(next));
        return;
    }
    case M68K_OP_ANDI_SR:
    case M68K_OP_ORI_SR:
    case M68K_OP_EORI_SR: {
        const char *sym = d->op == M68K_OP_ANDI_SR ? "&" : d->op == M68K_OP_ORI_SR ? "|" : "^";
        sr_write("(uint32_t)" + sr_now() + " " + sym + " " + hex(d->src.value), hex(next));
        return;
    }
    case M68K_OP_RTE: {
        // The frame is the status word followed by the return address. From a7 at 0x1000 they are
        // read at 0x1000 and 0x1002, and a7 ends at 0x1006. It must be final before the exit, as
        // the new status is applied after the registers are stored.
        std::string sr = o.t(), ret = o.t();
        o.line("const uint32_t %s = pv_r16(a7);", sr.c_str());
        seta(7, "a7 + 2u");
        o.line("const uint32_t %s = pv_r32(a7);", ret.c_str());
        seta(7, "a7 + 4u");
        sr_write(sr, ret);
        return;
    }
    default:
        unexpected();
        return;
    }
}

// Returns, jumps and calls: always exits.
void Emitter::op_transfer()
{
    switch (d->op) {
    case M68K_OP_RTS: {
        std::string ret = o.t();
        o.line("const uint32_t %s = pv_r32(a7);", ret.c_str());
        seta(7, "a7 + 4u");
        exit_to(ret);
        return;
    }
    case M68K_OP_RTR: {
        // Same frame as RTE, but only the five flags are taken from its first word, so this is a
        // plain exit that needs no privilege.
        std::string ccr = o.t(), ret = o.t();
        o.line("const uint32_t %s = pv_r16(a7);", ccr.c_str());
        seta(7, "a7 + 2u");
        o.line("const uint32_t %s = pv_r32(a7);", ret.c_str());
        seta(7, "a7 + 4u");
        set_ccr(ccr);
        exit_to(ret);
        return;
    }
    case M68K_OP_JMP:
    case M68K_OP_JSR: {
        std::string target;
        // A target known at translation time becomes a constant. Otherwise its address is computed
        // here, before a call lowers A7, so a target relative to A7 uses the old stack pointer.
        if (d->has_target) {
            target = hex(d->target);
        } else {
            Loc l = locate(d->src.kind != M68K_EA_NONE ? d->src : d->dst, 4);
            target = o.t();
            o.line("const uint32_t %s = %s;", target.c_str(), l.expr.c_str());
        }
        if (d->op == M68K_OP_JSR) {
            seta(7, "a7 - 4u");
            // Stacks the address after the call. No bank check is needed, since the routine is
            // left right after the push.
            o.line("pv_w32(a7, %s);", hex(next).c_str());
        }
        exit_to(target);
        return;
    }
    case M68K_OP_BSR:
        seta(7, "a7 - 4u");
        o.line("pv_w32(a7, %s);", hex(next).c_str());
        exit_const(d->target);
        return;
    default:
        unexpected();
        return;
    }
}

// BRA, Bcc and DBcc: in place or exits, each path counting its own time.
void Emitter::op_branch()
{
    const tr_insn &ti = *cur;
    switch (d->op) {
    case M68K_OP_BRA:
        // A branch to itself leaves with its own address instead of looping inside the routine, so
        // the caller regains control on each pass.
        if (d->target == pc) {
            exit_const(pc);
            return;
        }
        take(ti, d->target);
        return;
    case M68K_OP_BCC: {
        const bool word_disp = d->size == 2;   // a displacement word follows
        // take() and fall() both end in a jump, so the lines after the closing brace run only when
        // the condition is false. The path taken adds its own time, once.
        o.line("if (%s) {", cond(d->cond).c_str());
        count(m68k_time_branch(1, 0));
        take(ti, d->target);
        o.line("}");
        // Only the untaken time depends on whether a displacement word follows.
        count(m68k_time_branch(0, word_disp));
        fall(ti, next);
        return;
    }
    case M68K_OP_DBCC: {
        const int reg = d->src.reg;
        // A true condition ends the loop at once and leaves the counter alone. Otherwise the
        // counter is lowered, and the loop goes on unless it has passed zero.
        o.line("if (%s) {", cond(d->cond).c_str());
        count(m68k_time_dbcc(1, 0));
        fall(ti, next);
        o.line("}");
        std::string cnt = o.t();
        // Only the low word counts. From 0 it becomes 0xFFFF and the loop ends, so a counter
        // starting at 3 branches back three times. The upper half of the register is kept.
        o.line("const uint32_t %s = (%s - 1u) & 0xFFFFu;", cnt.c_str(), k_d[reg]);
        setd(reg, cnt, 2);
        o.line("if (%s != 0xFFFFu) {", cnt.c_str());
        count(m68k_time_dbcc(0, 0));
        take(ti, d->target);
        o.line("}");
        count(m68k_time_dbcc(0, 1));
        fall(ti, next);
        return;
    }
    default:
        unexpected();
        return;
    }
}

// Emits the instruction by its family's handler.
void Emitter::family(tr_family f)
{
    switch (f) {
    case TR_FAM_EXCEPTION: op_exception(); return;
    // Nothing to emit beyond the time that insn() has added.
    case TR_FAM_TIME_ONLY: return;
    case TR_FAM_MOVE: op_move(); return;
    case TR_FAM_NEGATE: op_negate(); return;
    case TR_FAM_UNARY: op_byte_unary(); return;
    case TR_FAM_ADDRESS: op_address(); return;
    case TR_FAM_MOVEM: op_movem(); return;
    case TR_FAM_MOVEP: op_movep(); return;
    case TR_FAM_ARITH: op_arith(); return;
    case TR_FAM_MULDIV: op_muldiv(); return;
    case TR_FAM_BIT: op_bit(); return;
    case TR_FAM_SHIFT: op_shift(); return;
    case TR_FAM_SCC: op_scc(); return;
    case TR_FAM_STATUS: op_status(); return;
    case TR_FAM_TRANSFER: op_transfer(); return;
    case TR_FAM_BRANCH: op_branch(); return;
    case TR_FAM_STOP:
        // Left to the interpreter, which alone has a stopped state.
        exit_const(pc);
        return;
    }
    // Reached only by a family value without a case above.
    fail("no handler for family " + std::to_string(f));
}

// Sets the per-instruction state, then emits in a fixed order: the privilege check, the time, the
// operation, and the way on. All handlers rely on the state set here.
void Emitter::insn(uint32_t a, const tr_insn &ti)
{
    d = &ti.d;
    cur = &ti;
    pc = a;
    live = ti.live_out;
    bank_write = false;
    // Operations without a size are treated as words.
    w = d->size ? d->size : 2;
    next = a + d->length;

    const tr_op_desc *op = tr_op_of(d->op);
    if (!op)
        return fail("unknown operation " + std::to_string((unsigned)d->op));
    // Must come before the time is added, so that the refused instruction costs none. The stacked
    // address is its own.
    if (d->flags & M68K_F_PRIVILEGED) {
        // In user state the privilege violation takes the instruction's
        // place: counted as executed, with no time of its own.
        o.line("if (!pv_cpu.s) { pv_icount += 1; out_vec = 8u; out_pc = %s; goto out_exception; }",
               hex(a).c_str());
    }
    // Instructions whose time is decided at run time count themselves.
    if (!(op->traits & TR_OP_SELF_TIMED))
        count(d->cycles);
    family(op->family);
    // The branches place their own ways on.
    if (!(op->traits & TR_OP_ENDS_FLOW) && op->family != TR_FAM_BRANCH)
        fall(ti, next);
}

} // namespace

// The default name of a routine's function. It uses the low 24 bits, the width of the 68000
// address bus.
std::string tr_routine_name(uint32_t start)
{
    char b[16];
    snprintf(b, sizeof b, "r_%06X", start & 0xFFFFFF);
    return b;
}

// Appends the finished function to *out and returns 0, or returns -1 and leaves *out as it was.
// The body is emitted first because the stores at the exit depend on the registers and flags it
// turned out to write.
int tr_emit_routine(const tr_routine &r, std::string *out)
{
    Out body;
    Emitter em(body, r);
    for (const auto &kv : r.insns) {
        // The label stands outside the braces and the temporaries inside them. C++ forbids a goto
        // into the scope of an initialised variable, so without the braces the jumps between
        // instructions would not compile.
        body.text += label(kv.first) + ": {\n";
        em.insn(kv.first, kv.second);
        body.text += "}\n";
        // Stops at the first instruction that cannot be translated; the text collected so far is
        // dropped with body.
        if (!em.error.empty()) {
            fprintf(stderr, "error: cannot translate the instruction at 0x%06X (%s): %s\n",
                    em.error_pc & 0xFFFFFF, m68k_op_name(kv.second.d.op), em.error.c_str());
            return -1;
        }
    }

    std::string s;
    s += "void " + (r.name.empty() ? tr_routine_name(r.start) : r.name) + "(void)\n{\n";
    for (int i = 0; i < 8; i++)
        s += "    uint32_t " + std::string(k_d[i]) + " = pv_cpu.d[" + std::to_string(i) + "];\n";
    for (int i = 0; i < 8; i++)
        s += "    uint32_t " + std::string(k_a[i]) + " = pv_cpu.a[" + std::to_string(i) + "];\n";
    s += "    uint8_t fx = pv_cpu.x, fn = pv_cpu.n, fz = pv_cpu.z, fv = pv_cpu.v, fc = pv_cpu.c;\n";
    s += "    uint8_t fdead = 0;\n";
    // Remembers the page the window shows on entry. The check in fall() compares against it, so it
    // is declared only for routines that carry a tag.
    if (r.window_tag)
        s += "    const uint8_t *const window_page = pv_rmap[pv_window_first_page];\n";
    // Declared ahead of the switch, because the jumps to the exit block may not cross an
    // initialisation.
    s += "    uint32_t out_pc, out_vec = 0;\n    uint16_t out_sr = 0;\n    int out_kind = 0;\n";
    s += "    switch (pv_cpu.pc) {\n";
    // Only these addresses can be entered from outside, and each needs an instruction in the body
    // or its label is undefined. Any other pc goes to pv_bad_dispatch.
    for (uint32_t e : r.entries)
        s += "    case " + hex(e) + ": goto " + label(e) + ";\n";
    s += "    default: pv_bad_dispatch(pv_cpu.pc);\n    }\n";
    s += body.text;
    // Each instruction block ends in a jump, so control does not run into this label from above.
    // Exceptions set kind 1 and jump on, status writes set kind 2 and run into the common exit,
    // and plain exits arrive there with 0.
    s += "out_exception:\n    out_kind = 1;\n    goto out;\n";
    s += "out_sr:\n    out_kind = 2;\n";
    s += "out:\n";
    // Registers that no instruction writes are still equal to pv_cpu, so their stores are left
    // out.
    for (int i = 0; i < 8; i++)
        if (body.dirty & (1u << i))
            s += "    pv_cpu.d[" + std::to_string(i) + "] = " + k_d[i] + ";\n";
    for (int i = 0; i < 8; i++)
        if (body.dirty & (1u << (i + 8)))
            s += "    pv_cpu.a[" + std::to_string(i) + "] = " + k_a[i] + ";\n";
    const char *fnames[5] = {"x", "n", "z", "v", "c"};
    for (int i = 0; i < 5; i++)
        if (body.dirty_flags & (1u << i))
            s += std::string("    pv_cpu.") + fnames[i] + " = f" + fnames[i] + ";\n";
    // The pc and all registers are stored before the runtime is called, because raising the
    // exception or changing the status works on pv_cpu and must not be overwritten by stale
    // locals.
    s += "    pv_cpu.pc = out_pc;\n";
    s += "    if (out_kind == 1)\n        pv_exception(out_vec, out_pc);\n";
    s += "    else if (out_kind == 2)\n        pv_set_sr(out_sr);\n";
    s += "}\n";
    *out += s;
    return 0;
}
