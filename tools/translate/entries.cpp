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

// Whether v may name something in ROM: an even address of one of the
// three ranges, without a window tag.
bool rom_addr(uint32_t v)
{
    return !(v & 0xFF000001u) && tr_range_of(v) != TR_NONE;
}

bool stream_breaks(const m68k_insn &d)
{
    switch (d.op) {
    case M68K_OP_UNDEF: case M68K_OP_ILLEGAL: case M68K_OP_LINEA: case M68K_OP_LINEF:
    case M68K_OP_STOP: case M68K_OP_RESET:
        return true;
    default:
        return d.flow == M68K_FLOW_EXCEPTION || (d.has_target && (d.target & 1));
    }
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
    return (d.dst.kind == M68K_EA_AN && d.dst.reg == reg) ||
           ((d.src.kind == M68K_EA_POSTINC || d.src.kind == M68K_EA_PREDEC) && d.src.reg == reg) ||
           ((d.dst.kind == M68K_EA_POSTINC || d.dst.kind == M68K_EA_PREDEC) && d.dst.reg == reg) ||
           (tr_op_of(d.op) && (tr_op_of(d.op)->traits & TR_OP_SETS_AN));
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

// The constant an address register holds before a: set by a LEA of an
// absolute or PC-relative address, or by MOVEA.L #imm, in the straight run
// before a, or else by the only instruction of r that writes it (a table
// base loaded ahead of a loop).
bool an_value(const tr_routine &r, uint32_t a, unsigned reg, uint32_t *out)
{
    for (int k = 0; k < k_back_insns; k++) {
        const m68k_insn *d = before(r, a);
        if (!d)
            break;
        a = d->pc;
        if (writes_an(*d, reg))
            return an_constant(*d, out);
    }
    const m68k_insn *only = nullptr;
    for (const auto &kv : r.insns) {
        if (!writes_an(kv.second.d, reg))
            continue;
        if (only)
            return false;
        only = &kv.second.d;
    }
    return only && an_constant(*only, out);
}

// The address of the table an indexed source operand reads (its index in
// a data register), or false.
bool indexed_table(const tr_routine &r, const m68k_insn &ld, uint32_t *out)
{
    if (ld.src.index >= 8)
        return false;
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

// The number of table slots a switch index in data register reg selects,
// from the scaling (by scale) and the bounds test before a; 0 when unknown.
unsigned table_bound(const tr_routine &r, uint32_t a, unsigned reg, unsigned scale)
{
    unsigned seen = 1;
    const m68k_insn *branch = nullptr;
    for (int k = 0; k < k_back_insns; k++) {
        const m68k_insn *d = before(r, a);
        if (!d)
            return 0;
        a = d->pc;
        if (seen < scale) {
            // ADD Dn,Dn or LSL #k,Dn scaling the index
            if (d->op == M68K_OP_ADD && d->src.kind == M68K_EA_DN && d->src.reg == reg &&
                dst_dn(*d, reg)) {
                seen *= 2;
                continue;
            }
            if (d->op == M68K_OP_LSL && d->src.kind == M68K_EA_QUICK && dst_dn(*d, reg)) {
                seen <<= d->src.value & 7;
                continue;
            }
            if (dst_dn(*d, reg))
                return 0;
            continue;
        }
        if (!branch) {
            if (d->op == M68K_OP_BCC)
                branch = d;
            else if (dst_dn(*d, reg))
                return 0;
            continue;
        }
        // The compare right before the branch: index - N or N - index.
        uint32_t n = 0;
        bool index_first;
        if ((d->op == M68K_OP_CMPI || d->op == M68K_OP_CMP) && dst_dn(*d, reg) &&
            (d->src.kind == M68K_EA_IMM || d->src.kind == M68K_EA_QUICK)) {
            n = d->src.value;
            index_first = true;
        } else if (d->op == M68K_OP_CMP && d->src.kind == M68K_EA_DN && d->src.reg == reg &&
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
        if (seen != scale || n >= k_table_max)
            return 0;
        // Out of range when index > N (HI, or CS with N first), or when
        // index >= N (CC/HS, or LS with N first).
        switch (branch->cond) {
        case M68K_CC_HI: return index_first ? n + 1 : 0;
        case M68K_CC_CC: return index_first ? n : 0;
        case M68K_CC_CS: return index_first ? 0 : n + 1;
        case M68K_CC_LS: return index_first ? 0 : n;
        default: return 0;
        }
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
    if (!tr_read16(img, a, &first) || first < 0x0030)
        return false;
    const int range = tr_range_of(a);
    for (int n = 0; n < k_stream_insns; n++) {
        m68k_insn d;
        if (!tr_decode(img, a, &d) || stream_breaks(d))
            return false;
        // A conditional branch first tests flags nobody set: data, mostly.
        if (d.flow == M68K_FLOW_COND)
            return n > 0;
        if (d.flow == M68K_FLOW_RETURN || d.flow == M68K_FLOW_BRANCH || d.flow == M68K_FLOW_JUMP)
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

void tr_table_entries(const tr_image *img, const tr_routine &r, std::vector<uint32_t> *out)
{
    for (const auto &kv : r.insns) {
        const m68k_insn &j = kv.second.d;
        if (j.op != M68K_OP_JMP || j.has_target)
            continue;
        uint32_t table = 0, base = 0;
        unsigned scale = 0, index = 0, count = 0;
        if (j.src.kind == M68K_EA_PCINDEX && j.src.index < 8) {
            // MOVE.W (table,PC/An,Dk),Dn  then  JMP (base,PC,Dn.W): word offsets
            const m68k_insn *ld = before(r, j.pc);
            if (!ld || ld->op != M68K_OP_MOVE || ld->size != 2 || !dst_dn(*ld, j.src.index) ||
                !indexed_table(r, *ld, &table))
                continue;
            base = j.src.value;
            scale = 2;
            index = ld->src.index;
            count = table_bound(r, ld->pc, index, scale);
        } else if (j.src.kind == M68K_EA_AIND) {
            // MOVEA.L (table,PC/An,Dk),An  then  JMP (An): long addresses
            const m68k_insn *ld = before(r, j.pc);
            if (!ld || ld->op != M68K_OP_MOVEA || ld->size != 4 || ld->dst.reg != j.src.reg ||
                !indexed_table(r, *ld, &table))
                continue;
            scale = 4;
            index = ld->src.index;
            count = table_bound(r, ld->pc, index, scale);
            if (!count)
                continue;   // unbounded: left to the pointer-table scan
        } else {
            continue;
        }
        if (!rom_addr(table))
            continue;
        // With a bound every slot is a case; without one, a table of offsets
        // ends at its first implausible slot or where its first case begins
        // (compilers put the cases after the table).
        uint32_t end = table + (count ? count * scale : k_table_max * scale);
        for (uint32_t at = table; at < end; at += scale) {
            uint16_t hi = 0, lo = 0;
            if (!tr_read16(img, at, &hi) || (scale == 4 && !tr_read16(img, at + 2, &lo)))
                break;
            uint32_t target = scale == 2 ? base + (uint32_t)(int32_t)(int16_t)hi
                                         : (uint32_t)hi << 16 | lo;
            if (count ? !tr_entry_ok(img, target) : !tr_plausible_code(img, target)) {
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
    std::vector<uint32_t> tables, pointers;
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
            if (!tr_entry_ok(img, a))
                return false;
            src.emplace(a, s);
        }
        work.push_back(a);
        return true;
    }

    void drain()
    {
        while (!work.empty()) {
            uint32_t a = work.front();
            work.pop_front();
            tr_routine r = tr_explore(img, a, opt);
            tr_source s = src.at(a);
            for (uint32_t t : r.exit_targets)
                add(t, s);
            if (!opt.find)
                continue;
            if (tr_source_tier(s) < 2)
                for (const auto &kv : r.insns)
                    code.insert(kv.first);
            tr_table_entries(img, r, &tables);
            std::vector<uint32_t> named;
            tr_pointer_entries(img, r, &pointers, &named);
            for (uint32_t at : named)
                refs.emplace_back(at, 0);
        }
    }

    // Adds what a source found; true when an entry was new.
    bool take(std::vector<uint32_t> *found, tr_source s)
    {
        bool any = false;
        for (uint32_t a : *found)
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

tr_program tr_analyse(const tr_image *img, const std::vector<uint32_t> &seeds,
                      const tr_options &opt, const std::vector<uint32_t> &misses)
{
    std::map<uint32_t, tr_source> src;
    finder f{img, opt, src, {}, {}, {}, {}, {}, {}};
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
        for (const tr_routine &r : p.routines) {
            tr_source s = src.at(r.start);
            for (uint32_t t : r.exit_targets)
                more |= f.add(t, s);
        }
        if (!more) {
            for (const auto &e : p.table) {
                p.sources.push_back(src.at(e.first & 0xFFFFFF));   // without its window tag
                p.by_source[p.sources.back()]++;
            }
            return p;
        }
        f.run();
    }
}
