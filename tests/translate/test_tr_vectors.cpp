// Every single-step vector runs twice: in the interpreter, and as the
// translated routine the translator's emitter made of its instruction. Both
// must end with the same registers, flags, program counter, memory, cycle
// count and the same bus accesses in the same order (the order verification
// mode replays). Translated code has no privilege test and no STOP, so
// vectors that run a privileged instruction in user state, and STOP, are
// left out; each skipped class is counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/exec.h"
#include "m68k/m68k.h"
#include "m68k/m68k_table.h"
#include "machine/pv_runtime.h"
#include "flat_bus.h"
#include "registers_text.h"
#include "vectors.h"
#include "../testdata.h"

typedef void vec_fn(void);
extern vec_fn *const vec_routines[];
extern const size_t vec_routine_count;

using namespace flat_bus;

namespace {

struct result {
    uint32_t d[8], a[7], usp, ssp, sr, pc;
    int cycles;
    bool bad_dispatch = false;
    std::vector<flat_bus::access> log;
    std::map<uint32_t, uint8_t> mem;   // the bytes the vector lists, plus every byte written
};

void load_memory(const vec_test &t)
{
    for (auto &b : t.mem_in)
        g_mem[b.first & 0xFFFFFF] = b.second;
}

void clear_memory(const vec_test &t, const result &r)
{
    for (auto &b : t.mem_in)
        g_mem[b.first & 0xFFFFFF] = 0;
    for (auto &kv : r.mem)
        g_mem[kv.first] = 0;
}

void snapshot_memory(const vec_test &t, result *r)
{
    for (auto &b : t.mem_out)
        r->mem[b.first & 0xFFFFFF] = (uint8_t)get8(b.first);
    for (auto &acc : r->log)
        if (acc.kind == 'w')
            for (int i = 0; i < acc.size; i++)
                r->mem[(acc.addr + (uint32_t)i) & 0xFFFFFF] = (uint8_t)get8(acc.addr + (uint32_t)i);
}

// The processor record set to a vector's start state.
void load_state(const vec_state &s)
{
    pv_cpu = pv_cpu_state{};
    for (int i = 0; i < 8; i++)
        pv_cpu.d[i] = s.d[i];
    for (int i = 0; i < 7; i++)
        pv_cpu.a[i] = s.a[i];
    cpu_unpack_sr(&pv_cpu, s.sr);
    pv_cpu.a[7] = pv_cpu.s ? s.ssp : s.usp;
    pv_cpu.osp = pv_cpu.s ? s.usp : s.ssp;
    pv_cpu.pc = s.pc;
}

// The registers of the processor record as a result.
void store_state(result *r)
{
    for (int i = 0; i < 8; i++)
        r->d[i] = pv_cpu.d[i];
    for (int i = 0; i < 7; i++)
        r->a[i] = pv_cpu.a[i];
    r->sr = pv_get_sr();
    r->usp = pv_cpu.s ? pv_cpu.osp : pv_cpu.a[7];
    r->ssp = pv_cpu.s ? pv_cpu.a[7] : pv_cpu.osp;
    r->pc = pv_cpu.pc & 0xFFFFFF;
}

result run_interpreter(const vec_test &t)
{
    load_memory(t);
    g_log.clear();
    load_state(t.in);
    m68k_set_irq(0);
    m68k_set_stopped(0);
    cpu_to_interpreter();
    result r;
    r.cycles = m68k_execute(1);
    cpu_from_interpreter();
    store_state(&r);
    r.log = g_log;
    snapshot_memory(t, &r);
    return r;
}

result run_translated(const vec_test &t, vec_fn *fn)
{
    load_memory(t);
    g_log.clear();
    load_state(t.in);
    pv_cycles = 0;
    pv_icount = 0;
    pv_next_event = INT64_MAX;
    result r;
    try {
        fn();
    } catch (const bad_dispatch &) {
        r.bad_dispatch = true;
    }
    store_state(&r);
    r.cycles = (int)pv_cycles;
    r.log = g_log;
    snapshot_memory(t, &r);
    EXPECT_EQ(pv_icount, 1u);
    return r;
}

std::string describe(const result &r)
{
    char b[128];
    snprintf(b, sizeof b, " usp %08X ssp %08X sr %04X pc %06X cycles %d accesses %zu", r.usp, r.ssp,
             r.sr, r.pc, r.cycles, r.log.size());
    return registers_text(r.d, r.a, 7) + b;
}

bool same(const result &x, const result &y)
{
    return !memcmp(x.d, y.d, sizeof x.d) && !memcmp(x.a, y.a, sizeof x.a) && x.usp == y.usp &&
           x.ssp == y.ssp && x.sr == y.sr && x.pc == y.pc && x.cycles == y.cycles &&
           x.log == y.log && x.mem == y.mem;
}

TEST(TranslatedVectors, EveryVectorAgreesWithTheInterpreter)
{
    KESTRUM_NEED_VECTORS(KESTRUM_TESTDATA);
    std::vector<vec_test> tests;
    ASSERT_TRUE(vec_load_all(KESTRUM_M68000_DATA, &tests));
    ASSERT_EQ(tests.size(), vec_routine_count) << "generated routines out of date";
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);

    std::map<std::string, int> failures, skipped;
    int shown = 0, checked = 0;
    for (size_t i = 0; i < tests.size(); i++) {
        const vec_test &t = tests[i];
        // The instruction word, for the classes translated code leaves out.
        uint16_t op = 0;
        for (auto &b : t.mem_in) {
            if ((b.first & 0xFFFFFF) == (t.in.pc & 0xFFFFFF))
                op = (uint16_t)(op | b.second << 8);
            if ((b.first & 0xFFFFFF) == ((t.in.pc + 1) & 0xFFFFFF))
                op = (uint16_t)(op | b.second);
        }
        const m68k_opinfo *info = m68k_opinfo_get(op);
        bool user = !((t.in.sr >> 13) & 1);
        if (info->op == M68K_OP_STOP) {
            skipped["STOP"]++;
            continue;
        }
        if (user && (info->flags & M68K_F_PRIVILEGED)) {
            skipped["privileged in user state"]++;
            continue;
        }
        result ri = run_interpreter(t);
        clear_memory(t, ri);
        result rt = run_translated(t, vec_routines[i]);
        clear_memory(t, rt);
        checked++;
        if (rt.bad_dispatch || !same(ri, rt)) {
            failures[t.file]++;
            if (shown++ < 30)
                ADD_FAILURE() << t.file << " " << t.name << "\n  interpreter " << describe(ri)
                              << "\n  translated  " << describe(rt)
                              << (rt.bad_dispatch ? "\n  (bad dispatch)" : "");
        }
    }
    for (auto &kv : failures)
        ADD_FAILURE() << kv.first << ": " << kv.second << " vectors differ";
    for (auto &kv : skipped)
        printf("skipped %s: %d\n", kv.first.c_str(), kv.second);
    printf("checked %d vectors\n", checked);
}

} // namespace
