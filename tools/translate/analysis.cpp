// Image access, entry discovery, routine regions and grouping.
#include "translate/translate.h"

#include "core/entry_list.h"
#include "host/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

int tr_range_of(uint32_t a)
{
    a &= 0xFFFFFF;
    if (a < pv_fixed_end)
        return TR_FIXED;
    if (a >= pv_window_base && a < pv_window_end)
        return TR_BANK;
    if (a >= pv_bios_base && a < pv_bios_end)
        return TR_BIOS;
    return TR_NONE;
}

bool tr_read16(const tr_image *img, uint32_t addr, uint16_t *out)
{
    if (addr & 0xFF000000u)
        return false;
    const uint8_t *p = nullptr;
    switch (tr_range_of(addr)) {
    case TR_FIXED:
        if (addr + 1 >= img->prom_size)
            return false;
        p = img->prom + (addr & ~1u);
        break;
    case TR_BANK: {
        uint64_t o = pv_window_rom_offset(img->prom_size, img->bank, addr - pv_window_base);
        p = img->prom + (o & ~(uint64_t)1);
        break;
    }
    case TR_BIOS:
        p = img->bios + ((addr - pv_bios_base) & ~1u);
        break;
    default:
        return false;
    }
    *out = (uint16_t)((unsigned)p[0] << 8 | p[1]);
    return true;
}

// The window tag under the bank at the given bank offset.
static uint32_t window_tag(uint64_t prom_size, uint32_t bank)
{
    if (!pv_has_bank_register(prom_size))
        return 0;
    return pv_window_tag_of(pv_window_rom_offset(prom_size, bank, 0));
}

uint32_t tr_window_tag(const tr_image *img)
{
    return window_tag(img->prom_size, img->bank);
}

int tr_bank_of_tag(const tr_image *img, uint32_t tag)
{
    if (!pv_has_bank_register(img->prom_size))
        return -1;
    for (uint32_t n = 0; n < 8; n++)
        if (window_tag(img->prom_size, pv_bank_of(n)) == tag)
            return (int)n;
    return -1;
}

bool tr_seed_other_bank(const tr_image *img, uint32_t seed)
{
    uint32_t tag = seed >> 24;
    return tag != 0 && tr_range_of(seed) == TR_BANK && tag != tr_window_tag(img);
}

uint32_t tr_table_addr(const tr_image *img, uint32_t entry)
{
    return tr_range_of(entry) == TR_BANK ? tr_window_tag(img) << 24 | entry : entry;
}

uint32_t tr_seed_addr(const tr_image *img, uint32_t seed)
{
    if (tr_seed_other_bank(img, seed))
        return 1;
    return tr_range_of(seed) == TR_BANK ? seed & 0xFFFFFF : seed;
}

namespace {

struct read_ctx {
    const tr_image *img;
    int range;
    bool bad;
};

unsigned read_word(void *context, uint32_t address)
{
    read_ctx *c = (read_ctx *)context;
    uint16_t w = 0xFFFF;
    if (tr_range_of(address) != c->range || !tr_read16(c->img, address, &w))
        c->bad = true;
    return w;
}

} // namespace

bool tr_decode(const tr_image *img, uint32_t addr, m68k_insn *out)
{
    int range = tr_range_of(addr);
    if (range == TR_NONE || (addr & 0xFF000001u))
        return false;
    // The window's contents depend on the bank read; the rest does not.
    const uint64_t key = (range == TR_BANK ? (uint64_t)img->bank << 32 : 0) | addr;
    auto hit = img->decoded.find(key);
    if (hit != img->decoded.end()) {
        *out = hit->second.second;
        return hit->second.first;
    }
    read_ctx c{img, range, false};
    m68k_decode(addr, read_word, &c, out);
    img->decoded.emplace(key, std::make_pair(!c.bad, *out));
    return !c.bad;
}

uint32_t tr_vector(const tr_image *img, int table, unsigned vector)
{
    uint32_t base = table ? pv_bios_base : 0;
    uint16_t hi = 0, lo = 0;
    if (!tr_read16(img, base + vector * 4, &hi) || !tr_read16(img, base + vector * 4 + 2, &lo))
        return 1;   // odd: never an entry
    return (uint32_t)hi << 16 | lo;
}

std::vector<uint32_t> tr_default_seeds(const tr_image *img)
{
    std::vector<uint32_t> s;
    s.push_back(tr_vector(img, 1, 1));            // reset PC of the system ROM
    s.push_back(tr_vector(img, 0, 1));
    for (int t = 0; t < 2; t++) {
        for (unsigned v = 25; v <= 31; v++)       // autovectors
            s.push_back(tr_vector(img, t, v));
        for (unsigned v = 32; v <= 47; v++)       // TRAP #0-15
            s.push_back(tr_vector(img, t, v));
    }
    for (uint32_t a : {0x000122u, 0x000128u, 0x00012Eu, 0x000134u})
        s.push_back(a);
    return s;
}

static int list_add(void *ctx, uint32_t value)
{
    ((std::vector<uint32_t> *)ctx)->push_back(value);
    return 0;
}

bool tr_read_list(const char *path, std::vector<uint32_t> *out)
{
    // Only a regular file is read: a FIFO or a device at the path neither
    // blocks nor feeds an endless list.
    int fd = -1;
    if (pv_file_open_regular(path, &fd) != PV_FILE_REGULAR)
        return false;
    bool ok = entry_list_read(fd, list_add, out) == 0;
    close(fd);
    return ok;
}

bool tr_in_vector_area(uint32_t addr)
{
    return addr < pv_vector_area_end;
}

bool tr_zero_run(const tr_image *img, uint32_t addr)
{
    // Eight zero words where an instruction would start decode as four
    // ORI.B #0,D0 in a row, which no program runs: padding, or zeros of a
    // table.
    const int k_zero_words = 8;
    for (int k = 0; k < k_zero_words; k++) {
        uint16_t w = 1;
        if (!tr_read16(img, addr + 2 * (uint32_t)k, &w) || w != 0)
            return false;
    }
    return true;
}

bool tr_entry_ok(const tr_image *img, uint32_t addr)
{
    if ((addr & 1) || (addr & 0xFF000000u) || tr_range_of(addr) == TR_NONE ||
        tr_in_vector_area(addr) || tr_zero_run(img, addr))
        return false;
    m68k_insn d;
    if (!tr_decode(img, addr, &d))
        return false;
    // STOP is left to the interpreter: a routine starting there could not
    // make progress.
    return d.op != M68K_OP_STOP;
}

namespace {

bool ends_flow(const m68k_insn &d)
{
    const tr_op_desc *op = tr_op_of(d.op);
    return !op || (op->traits & TR_OP_ENDS_FLOW);
}

bool is_local_branch(const m68k_insn &d)
{
    return (d.op == M68K_OP_BRA || d.op == M68K_OP_BCC || d.op == M68K_OP_DBCC) && d.has_target;
}

// The flags live on entry to the instruction at a (every flag when the
// routine does not hold it).
unsigned live_in_of(const tr_routine &r, uint32_t a)
{
    auto it = r.insns.find(a);
    if (it == r.insns.end())
        return TR_F_ALL;
    unsigned use, def;
    tr_flag_effects(it->second.d, &use, &def);
    return use | (it->second.live_out & ~def);
}

} // namespace

void tr_flag_effects(const m68k_insn &d, unsigned *use, unsigned *def)
{
    unsigned u = 0, f = 0;
    if (const tr_op_desc *op = tr_op_of(d.op)) {
        u = op->reads;
        f = op->writes;
        if (op->traits & TR_OP_READS_COND)
            u = m68k_cond_table[d.cond & 15].reads;
        if ((op->traits & TR_OP_AN_NO_FLAGS) && d.dst.kind == M68K_EA_AN)
            f = 0;
        if ((op->traits & TR_OP_COUNT_KEEPS_X) && d.src.kind == M68K_EA_DN)
            f &= ~(unsigned)TR_F_X;
    } else {
        u = TR_F_ALL;   // no operation: nothing may be assumed
    }
    // In user state a privileged instruction leaves through the privilege
    // violation before it does anything.
    if (d.flags & M68K_F_PRIVILEGED)
        u = TR_F_ALL;
    *use = u;
    *def = f;
}

bool tr_bank_register_addr(uint32_t addr)
{
    addr &= 0xFFFFFF;
    return addr >= pv_bank_reg_first - 2 && addr <= pv_bank_reg_last;
}

namespace {

bool may_reach_bank(const m68k_operand &ea)
{
    switch (ea.kind) {
    case M68K_EA_AIND: case M68K_EA_POSTINC: case M68K_EA_PREDEC: case M68K_EA_DISP:
    case M68K_EA_INDEX:
        return true;
    case M68K_EA_ABSW: case M68K_EA_ABSL:
        return tr_bank_register_addr(ea.value);
    default:
        return false;
    }
}

} // namespace

bool tr_may_write_bank(const m68k_insn &d)
{
    const tr_op_desc *op = tr_op_of(d.op);
    if (!op || (op->traits & TR_OP_PUSHES))
        return true;
    // A register list stored to memory may run into the register from any
    // address below it; a list loaded from memory writes none.
    if (d.op == M68K_OP_MOVEM)
        return d.src.kind == M68K_EA_REGLIST;
    return !(op->traits & TR_OP_DST_READ_ONLY) && may_reach_bank(d.dst);
}

namespace {

// Decodes the routine's instructions: straight-line runs are followed to
// their end; branch targets are taken in place while the routine is below
// its size limit.
void decode_region(const tr_image *img, const tr_options &opt, tr_routine *r)
{
    const int range = tr_range_of(r->start);
    std::deque<uint32_t> pending{r->start};
    std::set<uint32_t> queued{r->start};
    while (!pending.empty()) {
        const uint32_t run = pending.front();
        pending.pop_front();
        uint32_t a = run;
        while (!r->insns.count(a)) {
            // Long straight runs (data decoded as code, mostly) are cut by
            // an exit to the next instruction.
            if (r->insns.size() >= 4 * (size_t)opt.max_insns) {
                if (a != run)
                    r->cut = a;
                break;
            }
            tr_insn ti;
            if ((a != r->start && tr_zero_run(img, a)) || !tr_decode(img, a, &ti.d))
                break;   // the instruction before exits to a
            r->insns[a] = ti;
            const m68k_insn &d = ti.d;
            if (is_local_branch(d) && d.target != a && !(d.target & 1) &&
                tr_range_of(d.target) == range && !tr_in_vector_area(d.target) &&
                r->insns.size() < opt.max_insns && !queued.count(d.target)) {
                queued.insert(d.target);
                pending.push_back(d.target);
            }
            if (ends_flow(d))
                break;
            uint32_t next = a + d.length;
            if (tr_range_of(next) != range)
                break;
            a = next;
        }
    }
}

// Decides the in-place branches and fallthroughs of the instruction at a,
// and collects its constant exits.
void place_flow(tr_routine *r, uint32_t a, tr_insn *ti)
{
    const m68k_insn &d = ti->d;
    const uint32_t next = a + d.length;
    if (is_local_branch(d)) {
        // A DBcc onto itself loops in place; other branches onto themselves
        // exit.
        ti->target_in_place = (d.target != a || d.op == M68K_OP_DBCC) &&
                              r->insns.count(d.target) != 0;
        if (ti->target_in_place && d.target <= a) {
            ti->budget = true;
            r->budget_tests++;
            r->exit_targets.insert(d.target);   // the loop head of a budget exit
        } else if (!ti->target_in_place) {
            r->exit_targets.insert(d.target);
        }
    } else if (d.has_target) {
        r->exit_targets.insert(d.target);       // JMP/JSR/BSR constant targets
    }
    bool falls = !ends_flow(d) || d.flow == M68K_FLOW_CALL || d.op == M68K_OP_BCC ||
                 d.op == M68K_OP_DBCC;
    if (d.flow == M68K_FLOW_CALL || d.flow == M68K_FLOW_SR_WRITE ||
        (d.flags & M68K_F_MAY_TRAP) || d.op == M68K_OP_TRAP)
        r->exit_targets.insert(next);           // return addresses, resumption points
    if (falls && d.flow != M68K_FLOW_CALL) {
        ti->next_in_place = r->insns.count(next) != 0;
        if (!ti->next_in_place)
            r->exit_targets.insert(next);
    } else {
        ti->next_in_place = false;
    }
}

// The flags live after the instruction at a, from its successors' live-in
// sets. Exits observe every flag.
unsigned live_out_of(const tr_routine &r, uint32_t a, const tr_insn &ti)
{
    const m68k_insn &d = ti.d;
    unsigned out = 0;
    bool falls = !ends_flow(d) || d.op == M68K_OP_BCC || d.op == M68K_OP_DBCC;
    bool exits = ends_flow(d) && !(d.op == M68K_OP_BRA && ti.target_in_place);
    if (falls && ti.next_in_place)
        out |= live_in_of(r, a + d.length);
    else if (falls)
        exits = true;
    if (is_local_branch(d)) {
        if (ti.target_in_place)
            out |= live_in_of(r, d.target);
        else
            exits = true;
        if (ti.budget)
            exits = true;
    }
    // Window code may leave right after a bank switch.
    if (r.window_tag && tr_may_write_bank(d))
        exits = true;
    return exits ? (unsigned)TR_F_ALL : out;
}

// Flag liveness, backwards to a fixed point.
void flag_liveness(tr_routine *r)
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (auto it = r->insns.rbegin(); it != r->insns.rend(); ++it) {
            unsigned out = live_out_of(*r, it->first, it->second);
            if (out != it->second.live_out) {
                it->second.live_out = out;
                changed = true;
            }
        }
    }
}

} // namespace

tr_routine tr_explore(const tr_image *img, uint32_t start, const tr_options &opt)
{
    tr_routine r;
    r.start = start;
    r.window_tag = tr_range_of(start) == TR_BANK ? tr_window_tag(img) : 0;
    decode_region(img, opt, &r);
    for (auto &kv : r.insns)
        place_flow(&r, kv.first, &kv.second);
    flag_liveness(&r);
    r.entries.push_back(start);
    return r;
}

tr_program tr_group(const tr_image *img, const std::map<uint32_t, tr_source> &entries,
                    const tr_options &opt)
{
    // In ascending order, an entry that is not yet placed starts a routine,
    // and the routine takes every unplaced entry that lies on one of its
    // instructions in its own range. The given entries come first, then the
    // other tiers, so a found entry never changes how the more certain
    // ones are grouped.
    tr_program p;
    std::set<uint32_t> placed;
    for (int tier = 0; tier < TR_TIERS; tier++) {
        for (const auto &e : entries) {
            if (tr_source_tier(e.second) != tier || placed.count(e.first))
                continue;
            tr_routine r = tr_explore(img, e.first, opt);
            r.entries.clear();
            for (auto &kv : r.insns) {
                if (entries.count(kv.first) && placed.insert(kv.first).second)
                    r.entries.push_back(kv.first);
            }
            p.routines.push_back(std::move(r));
        }
    }
    std::sort(p.routines.begin(), p.routines.end(),
              [](const tr_routine &a, const tr_routine &b) { return a.start < b.start; });
    for (const tr_routine &r : p.routines)
        for (uint32_t e : r.entries)
            p.table.emplace_back(tr_table_addr(img, e), r.start);
    std::sort(p.table.begin(), p.table.end());
    return p;
}
