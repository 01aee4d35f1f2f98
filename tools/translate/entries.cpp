// Entry discovery: the given seeds and the miss list, then what the ROMs
// themselves name as code: the exception vectors, the targets of switch jump
// tables, and code addresses held in immediates and in read-only tables.
//
// Every entry is reached from one source; the constant exits of its routine
// inherit that source. Entries of the given sources (seeds, the miss list)
// form the first tier, vectors and jump tables the second, guessed code
// addresses the third, and routines are grouped tier by tier: a found
// entry, right or wrong, can only add routines or labels; it never changes
// how code reached from a more certain source is translated.
#include "translate/translate.h"

#include "core/romload.h"

#include <deque>
#include <unordered_set>

namespace {

// How far a plausible stream may run before a return, branch or jump.
const int k_stream_insns = 128;
// Longest jump table resolved without a bound from a compare.
const unsigned k_table_max = 512;
// A pointer table is read at most this far from the address that names it,
// and ends after this many bytes without a code pointer.
const uint32_t k_scan_bytes = 4096;
const uint32_t k_scan_gap = 64;
// Tables reached through this many pointers in other tables are read too.
const int k_data_depth = 2;
// How many instructions back a switch's table load and bound are sought.
const int k_back_insns = 8;
// Code rarely starts with a word below this (ORI.B, or no instruction); a
// table of long addresses or zero padding does.
const uint16_t k_code_first_min = 0x0030;

// Whether v may name something in ROM: an even address of one of the
// three ranges, without a window tag.
bool rom_addr(uint32_t v)
{
    return !(v & 0xFF000001u) && tr_range_of(v) != TR_NONE;
}

bool stream_breaks(const m68k_insn &d)
{
    const tr_op_desc *op = tr_op_of(d.op);
    if (!op || (op->traits & TR_OP_NOT_IN_CODE))
        return true;
    return (d.flow == M68K_FLOW_EXCEPTION && d.op != M68K_OP_TRAP) ||
           (d.has_target && (d.target & 1));
}

// The instruction that runs straight into a inside r, or null.
const m68k_insn *before(const tr_routine &r, uint32_t a)
{
    auto it = r.insns.lower_bound(a);
    if (it == r.insns.begin())
        return nullptr;
    --it;
    const m68k_insn &d = it->second.d;
    if (it->first + d.length != a)
        return nullptr;
    if (d.flow != M68K_FLOW_NEXT && d.flow != M68K_FLOW_COND)
        return nullptr;
    return &d;
}

// Whether d's destination is data register reg (written, or compared).
bool dst_dn(const m68k_insn &d, unsigned reg)
{
    return d.dst.kind == M68K_EA_DN && d.dst.reg == reg;
}

bool writes_an(const m68k_insn &d, unsigned reg)
{
    // MOVEM writes the address registers of its mask only when it loads
    // registers from memory.
    bool movem_loads = d.op == M68K_OP_MOVEM && d.dst.kind == M68K_EA_REGLIST &&
                       ((d.dst.value >> (8 + reg)) & 1);
    return (d.dst.kind == M68K_EA_AN && d.dst.reg == reg) ||
           ((d.src.kind == M68K_EA_POSTINC || d.src.kind == M68K_EA_PREDEC) && d.src.reg == reg) ||
           ((d.dst.kind == M68K_EA_POSTINC || d.dst.kind == M68K_EA_PREDEC) && d.dst.reg == reg) ||
           movem_loads ||
           (d.op != M68K_OP_MOVEM && tr_op_of(d.op) && (tr_op_of(d.op)->traits & TR_OP_SETS_AN));
}

bool an_constant(const m68k_insn &d, uint32_t *out)
{
    if (d.op == M68K_OP_LEA && (d.src.kind == M68K_EA_ABSW || d.src.kind == M68K_EA_ABSL ||
                                d.src.kind == M68K_EA_PCDISP)) {
        *out = d.src.value;
        return true;
    }
    if (d.op == M68K_OP_MOVEA && d.size == 4 && d.src.kind == M68K_EA_IMM) {
        *out = d.src.value;
        return true;
    }
    return false;
}

// The constant an address register holds before a: every write of it that
// reaches a inside r (along in-place flow, without passing r's start, where
// the value comes from outside) is a LEA of an absolute or PC-relative
// address, or a MOVEA.L #imm, of one and the same value. A table base is
// often loaded once ahead of the loop that switches on it.
bool an_value(const tr_routine &r, uint32_t a, unsigned reg, uint32_t *out)
{
    std::unordered_map<uint32_t, std::vector<uint32_t>> preds;
    for (const auto &kv : r.insns) {
        const tr_insn &ti = kv.second;
        if (ti.next_in_place)
            preds[kv.first + ti.d.length].push_back(kv.first);
        if (ti.target_in_place)
            preds[ti.d.target].push_back(kv.first);
    }
    std::vector<uint32_t> work{a};
    std::unordered_set<uint32_t> seen{a};
    bool found = false;
    uint32_t value = 0;
    while (!work.empty()) {
        uint32_t x = work.back();
        work.pop_back();
        auto it = preds.find(x);
        if (x == r.start || it == preds.end())
            return false;
        for (uint32_t p : it->second) {
            const m68k_insn &d = r.insns.at(p).d;
            uint32_t v = 0;
            if (!writes_an(d, reg)) {
                if (seen.insert(p).second)
                    work.push_back(p);
            } else if (!an_constant(d, &v) || (found && v != value)) {
                return false;
            } else {
                found = true;
                value = v;
            }
        }
    }
    *out = value;
    return found;
}

// The address of the table an indexed source operand reads, or false.
bool indexed_table(const tr_routine &r, const m68k_insn &ld, uint32_t *out)
{
    if (ld.src.kind == M68K_EA_PCINDEX) {
        *out = ld.src.value;
        return true;
    }
    uint32_t base = 0;
    if (ld.src.kind != M68K_EA_INDEX || !an_value(r, ld.pc, ld.src.reg, &base))
        return false;
    *out = base + (uint32_t)ld.src.disp;
    return true;
}

// Unoptimised code adds the scaled index to the table address and reads
// through the sum: MOVEA.L Dk,Am / ADDA.L #table,Am / MOVE.W (Am),Dn. The
// index is Dk before *at.
bool summed_table(const tr_routine &r, const m68k_insn &ld, const m68k_insn **at, uint32_t *table,
                  unsigned *index)
{
    if (ld.src.kind != M68K_EA_AIND)
        return false;
    const unsigned m = ld.src.reg;
    const m68k_insn *add = before(r, ld.pc);
    if (!add || add->op != M68K_OP_ADDA || add->size != 4 || add->src.kind != M68K_EA_IMM ||
        add->dst.reg != m)
        return false;
    const m68k_insn *mv = before(r, add->pc);
    if (!mv || mv->op != M68K_OP_MOVEA || mv->size != 4 || mv->src.kind != M68K_EA_DN ||
        mv->dst.reg != m)
        return false;
    *at = mv;
    *table = add->src.value;
    *index = mv->src.reg;
    return true;
}

// A memory operand a switch index is read from and compared in place.
bool index_memory(const m68k_operand &o)
{
    return o.kind == M68K_EA_AIND || o.kind == M68K_EA_DISP || o.kind == M68K_EA_ABSW ||
           o.kind == M68K_EA_ABSL;
}

// Whether the compare operand c (of the instruction at pc) reads the byte,
// word or long that the index load reads from m: the same operand, or
// (An)/(An)+ of an An copied from m's register just before the compare.
bool same_memory(const tr_routine &r, uint32_t pc, const m68k_operand &c, const m68k_operand &m)
{
    if (c.kind == m.kind && c.reg == m.reg && c.disp == m.disp && c.value == m.value)
        return true;
    if (m.kind != M68K_EA_AIND || (c.kind != M68K_EA_AIND && c.kind != M68K_EA_POSTINC))
        return false;
    const m68k_insn *cp = before(r, pc);
    return cp && cp->op == M68K_OP_MOVEA && cp->size == 4 && cp->src.kind == M68K_EA_AN &&
           cp->src.reg == m.reg && cp->dst.reg == c.reg && c.reg != m.reg;
}

// What is known of a switch index while walking back from its table load.
struct index_walk {
    unsigned reg;                      // the data register holding it
    unsigned seen = 1;                 // scaling met so far
    uint32_t mask = 0xFFFFFFFFu;       // a zero extension met (ANDI #mask)
    const m68k_insn *load = nullptr;   // MOVE of the index from memory
    const m68k_insn *branch = nullptr; // the out-of-range branch

    // Whether the operand o at pc is the index as the compare sees it.
    bool is_index(const tr_routine &r, uint32_t pc, const m68k_operand &o) const
    {
        if (load)
            return same_memory(r, pc, o, load->src);
        return o.kind == M68K_EA_DN && o.reg == reg;
    }

    // Takes d, an instruction between the table load and the branch; false
    // when it makes the index unknown.
    bool step(const m68k_insn &d, unsigned scale)
    {
        if (d.op == M68K_OP_BCC) {
            branch = &d;
            return true;
        }
        if (load) {
            // MOVEQ #0 clears the register the load then fills.
            if (d.op == M68K_OP_MOVEQ && dst_dn(d, reg) && d.src.value == 0)
                return true;
            return !dst_dn(d, reg) &&
                   !(load->src.kind != M68K_EA_ABSW && load->src.kind != M68K_EA_ABSL &&
                     writes_an(d, load->src.reg));
        }
        if (seen < scale && d.op == M68K_OP_ADD && d.src.kind == M68K_EA_DN && d.src.reg == reg &&
            dst_dn(d, reg)) {
            seen *= 2;
            return true;
        }
        if (seen < scale && d.op == M68K_OP_LSL && d.src.kind == M68K_EA_QUICK && dst_dn(d, reg)) {
            seen <<= d.src.value & 7;
            return true;
        }
        if (d.op == M68K_OP_ANDI && dst_dn(d, reg) && d.size >= 2) {
            mask &= d.src.value;
            return true;
        }
        if (d.op == M68K_OP_MOVE && dst_dn(d, reg) && index_memory(d.src)) {
            load = &d;
            return true;
        }
        return !dst_dn(d, reg);
    }
};

// The number of table slots a switch index in data register reg selects,
// from the scaling (by scale) and the bounds test before a: a compare of
// the register, or of the memory it was loaded from, against a constant,
// then an unsigned branch out of range; 0 when unknown.
unsigned table_bound(const tr_routine &r, uint32_t a, unsigned reg, unsigned scale)
{
    index_walk w;
    w.reg = reg;
    for (int k = 0; k < k_back_insns; k++) {
        const m68k_insn *d = before(r, a);
        if (!d)
            return 0;
        a = d->pc;
        if (!w.branch) {
            if (!w.step(*d, scale))
                return 0;
            continue;
        }
        // The compare right before the branch: index - N or N - index.
        uint32_t n = 0;
        bool index_first;
        if ((d->op == M68K_OP_CMPI || d->op == M68K_OP_CMP) && w.is_index(r, d->pc, d->dst) &&
            (d->src.kind == M68K_EA_IMM || d->src.kind == M68K_EA_QUICK)) {
            n = d->src.value;
            index_first = true;
        } else if (d->op == M68K_OP_CMP && w.is_index(r, d->pc, d->src) &&
                   d->dst.kind == M68K_EA_DN) {
            // N was loaded into the other register just before.
            const m68k_insn *ld = before(r, d->pc);
            if (!ld || ld->op != M68K_OP_MOVEQ || !dst_dn(*ld, d->dst.reg))
                return 0;
            n = ld->src.value;
            index_first = false;
        } else {
            return 0;
        }
        if (w.seen != scale || n >= k_table_max || (w.load && w.load->size != d->size))
            return 0;
        // Out of range when index > N (HI, or CS with N first), or when
        // index >= N (CC/HS, or LS with N first).
        unsigned count = 0;
        switch (w.branch->cond) {
        case M68K_CC_HI: count = index_first ? n + 1 : 0; break;
        case M68K_CC_CC: count = index_first ? n : 0; break;
        case M68K_CC_CS: count = index_first ? 0 : n + 1; break;
        case M68K_CC_LS: count = index_first ? 0 : n; break;
        default: break;
        }
        // A zero extension narrower than the bound leaves fewer slots.
        return w.mask < count ? w.mask + 1 : count;
    }
    return 0;
}

} // namespace

bool tr_plausible_code(const tr_image *img, uint32_t a)
{
    if (!tr_entry_ok(img, a))
        return false;
    uint16_t first = 0;
    // A table of long addresses starts with a word below 0x0030 (ORI.B or
    // no instruction); code very rarely does.
    if (!tr_read16(img, a, &first) || first < k_code_first_min)
        return false;
    const int range = tr_range_of(a);
    for (int n = 0; n < k_stream_insns; n++) {
        m68k_insn d;
        if (!tr_decode(img, a, &d) || stream_breaks(d))
            return false;
        // A conditional branch first tests flags nobody set: data, mostly.
        if (d.flow == M68K_FLOW_COND)
            return n > 0;
        // A TRAP (a system call) or a status-register write ends code too.
        if (d.flow == M68K_FLOW_RETURN || d.flow == M68K_FLOW_BRANCH || d.flow == M68K_FLOW_JUMP ||
            d.op == M68K_OP_TRAP || d.flow == M68K_FLOW_SR_WRITE)
            return true;
        a += d.length;
        if (tr_range_of(a) != range)
            return false;
    }
    return false;
}

void tr_vector_entries(const tr_image *img, std::vector<uint32_t> *out)
{
    for (int t = 0; t < 2; t++)
        for (unsigned v = 1; v < 64; v++) {
            uint32_t a = tr_vector(img, t, v);
            if (tr_plausible_code(img, a))
                out->push_back(a);
        }
}

namespace {

// A switch jump table: where it lies, what its slots are added to (word
// offsets) and how many slots the bound allows (0: unknown).
struct switch_table {
    uint32_t table = 0, base = 0;
    unsigned scale = 0, count = 0;
    bool assumed = false;   // the table is taken to follow the jump
};

// MOVE.W (table,PC/An,Xk),Dn  then  JMP (base,PC,Dn.W), or
// MOVEA.W (table,PC/An,Xk),Am  then  JMP (base,PC,Am.W): word offsets. An
// An whose value is not known here (set before a call, say) leaves the
// table where compilers put it: right after the jump, at its base.
bool offset_switch(const tr_routine &r, const m68k_insn &j, switch_table *t)
{
    const m68k_insn *ld = before(r, j.pc);
    const unsigned x = j.src.index;
    if (!ld || ld->size != 2)
        return false;
    if (!(ld->op == M68K_OP_MOVE && x < 8 && dst_dn(*ld, x)) &&
        !(ld->op == M68K_OP_MOVEA && x >= 8 && ld->dst.reg == x - 8))
        return false;
    t->base = j.src.value;
    t->scale = 2;
    const m68k_insn *at = ld;
    unsigned index = ld->src.index;
    if (!indexed_table(r, *ld, &t->table) && !summed_table(r, *ld, &at, &t->table, &index)) {
        if (ld->src.kind != M68K_EA_INDEX || t->base != j.pc + j.length)
            return false;
        t->table = t->base;
        t->assumed = true;
    }
    t->count = index < 8 ? table_bound(r, at->pc, index, t->scale) : 0;
    return true;
}

// MOVEA.L (table,PC/An,Dk),An  then  JMP (An): long addresses, only with a
// bound (without one the pointer-table scan reads them).
bool address_switch(const tr_routine &r, const m68k_insn &j, switch_table *t)
{
    const m68k_insn *ld = before(r, j.pc);
    if (!ld || ld->op != M68K_OP_MOVEA || ld->size != 4 || ld->dst.reg != j.src.reg ||
        !indexed_table(r, *ld, &t->table))
        return false;
    t->scale = 4;
    t->count = table_bound(r, ld->pc, ld->src.index, t->scale);
    return t->count != 0;
}

} // namespace

void tr_table_entries(const tr_image *img, const tr_routine &r, std::vector<uint32_t> *out)
{
    for (const auto &kv : r.insns) {
        const m68k_insn &j = kv.second.d;
        if (j.op != M68K_OP_JMP || j.has_target)
            continue;
        switch_table t;
        if (!(j.src.kind == M68K_EA_PCINDEX && offset_switch(r, j, &t)) &&
            !(j.src.kind == M68K_EA_AIND && address_switch(r, j, &t)))
            continue;
        if (!rom_addr(t.table))
            continue;
        // With a bound every slot is a case (of an assumed table, every
        // plausible one); without one, a table of offsets ends at its first
        // implausible slot or where its first case begins (compilers put
        // the cases after the table).
        const unsigned count = t.count, scale = t.scale;
        uint32_t end = t.table + (count ? count * scale : k_table_max * scale);
        for (uint32_t at = t.table; at < end; at += scale) {
            uint16_t hi = 0, lo = 0;
            if (!tr_read16(img, at, &hi) || (scale == 4 && !tr_read16(img, at + 2, &lo)))
                break;
            uint32_t target = scale == 2 ? t.base + (uint32_t)(int32_t)(int16_t)hi
                                         : (uint32_t)hi << 16 | lo;
            bool sure = count && !t.assumed;
            if (sure ? !tr_entry_ok(img, target) : !tr_plausible_code(img, target)) {
                if (!count)
                    break;
                continue;
            }
            out->push_back(target);
            if (!count && target > at && target < end)
                end = target;
        }
    }
}

void tr_pointer_entries(const tr_image *img, const tr_routine &r, std::vector<uint32_t> *code,
                        std::vector<uint32_t> *data)
{
    for (const auto &kv : r.insns) {
        const m68k_insn &d = kv.second.d;
        const m68k_operand &s = d.src;
        bool addr = s.kind == M68K_EA_ABSW || s.kind == M68K_EA_ABSL || s.kind == M68K_EA_PCDISP;
        uint32_t v;
        if ((d.op == M68K_OP_LEA || d.op == M68K_OP_PEA) && addr)
            v = s.value;
        else if ((d.op == M68K_OP_MOVE || d.op == M68K_OP_MOVEA) && d.size == 4 &&
                 s.kind == M68K_EA_IMM)
            v = s.value;
        else if ((d.op == M68K_OP_MOVE || d.op == M68K_OP_MOVEA) && d.size == 4 && addr) {
            // a long read from a table in ROM (a callback of a constant record)
            if (rom_addr(s.value))
                data->push_back(s.value);
            continue;
        } else
            continue;
        if (!rom_addr(v))
            continue;
        if (tr_plausible_code(img, v))
            code->push_back(v);
        data->push_back(v);
    }
}

void tr_resume_entries(const tr_image *img, const tr_routine &r, std::vector<uint32_t> *out)
{
    for (const auto &kv : r.insns) {
        const m68k_insn &d = kv.second.d;
        // A return never resumes after itself, whatever its privilege.
        bool skipped = d.op == M68K_OP_ILLEGAL || d.op == M68K_OP_LINEA ||
                       d.op == M68K_OP_LINEF || d.op == M68K_OP_STOP ||
                       ((d.flags & M68K_F_PRIVILEGED) && d.flow != M68K_FLOW_RETURN);
        uint32_t next = kv.first + d.length;
        if (skipped && tr_range_of(next) == tr_range_of(kv.first) && tr_plausible_code(img, next))
            out->push_back(next);
    }
}

void tr_data_entries(const tr_image *img, uint32_t at, const std::unordered_set<uint32_t> &code,
                     std::vector<uint32_t> *out, std::vector<uint32_t> *tables)
{
    const int range = tr_range_of(at);
    uint32_t last = at;
    for (uint32_t a = at; a < at + k_scan_bytes && a - last < k_scan_gap; a += 2) {
        if (a != at && code.count(a))
            break;   // the table ends where code begins
        uint16_t hi = 0, lo = 0;
        if (tr_range_of(a + 2) != range || !tr_read16(img, a, &hi) || !tr_read16(img, a + 2, &lo))
            break;
        uint32_t v = (uint32_t)hi << 16 | lo;
        if (tr_plausible_code(img, v)) {
            out->push_back(v);
            last = a;
        } else if (rom_addr(v) && !tr_in_vector_area(v) && !code.count(v)) {
            tables->push_back(v);   // a record or table this one points to
        }
    }
}

namespace {

// The discovery state: every entry with its source, the entries still to be
// explored, and what explored code named for later rounds.
struct finder {
    const tr_image *img;
    const tr_options &opt;
    std::map<uint32_t, tr_source> &src;
    std::deque<uint32_t> work;
    // Instruction addresses of the routines not reached through a guessed
    // code address: a table is not read where they lie.
    std::unordered_set<uint32_t> code;
    std::vector<uint32_t> tables, pointers, resumes;
    std::vector<std::pair<uint32_t, int>> refs;   // ROM data named, and how indirectly
    std::set<uint32_t> scanned;

    // Adds a (or moves it to a more certain source, which its exits then
    // follow).
    bool add(uint32_t a, tr_source s)
    {
        auto it = src.find(a);
        if (it != src.end()) {
            if (tr_source_tier(s) >= tr_source_tier(it->second))
                return false;
            it->second = s;
        } else {
            if (tr_in_vector_area(a) && !(a & 1))
                return add_past_vectors(a, s);
            m68k_insn d;
            // STOP is left to the interpreter; the program resumes after it.
            if (opt.find && tr_decode(img, a, &d) && d.op == M68K_OP_STOP &&
                tr_plausible_code(img, a + d.length))
                resumes.push_back(a + d.length);
            if (!tr_entry_ok(img, a))
                return false;
            src.emplace(a, s);
        }
        work.push_back(a);
        return true;
    }

    // Code in the vector area runs in the interpreter; where it runs on
    // past the vectors, or branches out, the code it reaches is an entry
    // of the same source, so the interpreter hands over there at once.
    // Unless the interpreter was met there, the vector area must look like
    // code: a vector of 0 names zero words, which are data.
    bool add_past_vectors(uint32_t a, tr_source s)
    {
        uint16_t first = 0;
        if (s != TR_SRC_MISS && (!tr_read16(img, a, &first) || first < k_code_first_min))
            return false;
        bool any = false;
        while (tr_in_vector_area(a)) {
            m68k_insn d;
            if (!tr_decode(img, a, &d) || stream_breaks(d))
                return any;
            if (d.has_target && !tr_in_vector_area(d.target))
                any |= add(d.target, s);
            if (d.flow != M68K_FLOW_NEXT && d.flow != M68K_FLOW_COND && d.flow != M68K_FLOW_CALL)
                return any;
            a += d.length;
        }
        return add(a, s) || any;
    }

    // Adds r's constant exits with its entry's source s; true when one was
    // new. Where the size limit cut a straight run, the rest is taken only
    // when it looks like code, as a guessed address is.
    bool add_exits(const tr_routine &r, tr_source s)
    {
        bool any = false;
        for (uint32_t t : r.exit_targets)
            if (t != r.cut || tr_plausible_code(img, t))
                any |= add(t, s);
        return any;
    }

    void drain()
    {
        while (!work.empty()) {
            uint32_t a = work.front();
            work.pop_front();
            tr_routine r = tr_explore(img, a, opt);
            tr_source s = src.at(a);
            add_exits(r, s);
            if (!opt.find)
                continue;
            if (tr_source_tier(s) < 2)
                for (const auto &kv : r.insns)
                    code.insert(kv.first);
            tr_table_entries(img, r, &tables);
            tr_resume_entries(img, r, &resumes);
            std::vector<uint32_t> named;
            tr_pointer_entries(img, r, &pointers, &named);
            for (uint32_t at : named)
                refs.emplace_back(at, 0);
        }
    }

    // Adds what a source found, where it looks like code; true when an
    // entry was new.
    bool take(std::vector<uint32_t> *found, tr_source s)
    {
        bool any = false;
        for (uint32_t a : *found)
            if (tr_plausible_code(img, a))
                any |= add(a, s);
        found->clear();
        return any;
    }

    // Rounds of found sources until none adds an entry.
    void run()
    {
        drain();
        while (opt.find) {
            bool any = take(&tables, TR_SRC_TABLE);
            any |= take(&pointers, TR_SRC_POINTER);
            any |= take(&resumes, TR_SRC_RESUME);
            drain();
            std::vector<uint32_t> from_data;
            std::vector<std::pair<uint32_t, int>> named;
            named.swap(refs);
            for (size_t i = 0; i < named.size(); i++) {
                uint32_t at = named[i].first;
                if (code.count(at) || !scanned.insert(at).second || tr_plausible_code(img, at))
                    continue;
                std::vector<uint32_t> deeper;
                tr_data_entries(img, at, code, &from_data, &deeper);
                if (named[i].second < k_data_depth)
                    for (uint32_t d : deeper)
                        named.emplace_back(d, named[i].second + 1);
            }
            any |= take(&from_data, TR_SRC_DATA);
            drain();
            if (!any)
                break;
        }
    }
};

} // namespace

tr_origin tr_origin_of(const tr_image *img)
{
    tr_origin o;
    if (img->prom)
        o.prom = pv_rom_digest(img->prom, img->prom_size);
    if (img->bios)
        o.bios = pv_rom_digest(img->bios, PV_BIOS_DIGEST_SIZE);
    return o;
}

tr_program tr_analyse(const tr_image *img, const std::vector<uint32_t> &seeds,
                      const tr_options &opt, const std::vector<uint32_t> &misses)
{
    std::map<uint32_t, tr_source> src;
    finder f{img, opt, src, {}, {}, {}, {}, {}, {}, {}};
    // Window seeds tagged with another bank's tag become an address no
    // routine can start at, so no bank's entry is read from another's bytes.
    for (uint32_t a : seeds)
        f.add(tr_seed_addr(img, a), TR_SRC_SEED);
    for (uint32_t a : misses)
        f.add(tr_seed_addr(img, a), TR_SRC_MISS);
    f.drain();
    if (opt.find && opt.vectors) {
        std::vector<uint32_t> v;
        tr_vector_entries(img, &v);
        f.take(&v, TR_SRC_VECTOR);
    }
    f.run();
    // A grouped routine may exit to targets that no exploration from its
    // own entries met; they join (with what they lead to) and the grouping
    // runs again until nothing new appears.
    for (;;) {
        tr_program p = tr_group(img, src, opt);
        bool more = false;
        for (const tr_routine &r : p.routines)
            more |= f.add_exits(r, src.at(r.start));
        if (!more) {
            for (const auto &e : p.table) {
                p.sources.push_back(src.at(e.first & 0xFFFFFF));   // without its window tag
                p.by_source[p.sources.back()]++;
            }
            p.origin = tr_origin_of(img);
            return p;
        }
        f.run();
    }
}
