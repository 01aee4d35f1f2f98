// The dispatch tables, the dispatch loop and the run report.
#include "core/exec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include "core/cpu.h"
#include "core/misses.h"
#include "core/musashi_glue.h"
#include "core/slots.h"
#include "core/verify.h"
#include "machine/bus.h"
#include "machine/events.h"

uint64_t exec_native_blocks;
uint64_t exec_interp_instrs;

enum : uint32_t {
    k_interp_slice = 100000,
};

// Dispatch tables: one slot per even address of the three code ranges, held
// in one allocation.
static pv_recomp_fn **s_tabs;
static uint8_t *s_win_tags;   // per window slot: the window tag its routine was read under
static int s_interp_only;
static int s_verify;

// A routine is only ever entered at an address its entry switch holds: the
// even address itself, with no bits above 23 and outside the system-ROM
// mirrors. Any other program counter runs in the interpreter instead.
static int64_t exact_slot(uint32_t pc)
{
    if (pc & 0xFF000001u)
        return -1;
    if (pc >= pv_bios_end && pc < pv_bios_mirror_end)
        return -1;
    return slot_of(pc);
}

uint32_t pv_window_tag(void)
{
    return pv_window_tag_of(bus_window_offset());
}

// A window routine runs only while the window shows the bytes it was
// translated from; under any other bank the interpreter runs that code.
static pv_recomp_fn *lookup(uint32_t pc)
{
    int64_t slot = exact_slot(pc);
    if (slot < 0 || !s_tabs[slot])
        return nullptr;
    if (slot_in_window(pc) && s_win_tags[slot - k_slots_fixed] != pv_window_tag())
        return nullptr;
    return s_tabs[slot];
}

int exec_init(const pv_recomp_entry *table, uint64_t count, int interp_only)
{
    free(s_tabs);
    free(s_win_tags);
    s_tabs = (pv_recomp_fn **)calloc(k_slots_total, sizeof(pv_recomp_fn *));
    s_win_tags = (uint8_t *)calloc(k_slots_bank, 1);
    if (!s_tabs || !s_win_tags || misses_init() != 0) {
        fprintf(stderr, "fatal: out of memory for the dispatch tables\n");
        return -1;
    }
    exec_native_blocks = 0;
    exec_interp_instrs = 0;
    verify_reset();
    s_interp_only = interp_only;

    // Entries that no dispatch could ever reach exactly (odd, above 24 bits,
    // in a mirror, outside the three ranges) are left out. A window entry
    // carries in bits 24-31 the window tag of the bank its code was read
    // from.
    for (uint64_t i = 0; i < count; i++) {
        uint32_t addr = table[i].addr;
        uint32_t tag = 0;
        if (slot_in_window(addr & 0xFFFFFF)) {
            tag = addr >> 24;
            addr &= 0xFFFFFF;
        }
        int64_t slot = exact_slot(addr);
        if (slot < 0)
            continue;
        s_tabs[slot] = table[i].fn;
        if (slot_in_window(addr))
            s_win_tags[slot - k_slots_fixed] = (uint8_t)tag;
    }

    mus_init();
    return 0;
}

void exec_set_verify(int on)
{
    s_verify = on;
}

// ---------------------------------------------------------------------------
// Dispatch loop.

// Runs the interpreter from the current program counter: slices up to the
// deadline in interpreter-only mode; otherwise single steps until the
// program counter has a routine again, recording missed entries.
static void run_interpreter(void)
{
    to_musashi();
    if (s_interp_only) {
        while (pv_cycles < pv_next_event && !mus_stopped()) {
            int64_t budget = std::min<int64_t>(pv_next_event - pv_cycles, k_interp_slice);
            mus_execute((int)budget);
        }
    } else {
        uint32_t entry = pv_cpu.pc;
        uint32_t prev = entry;
        uint64_t first = exec_interp_instrs;
        note_miss(entry);
        if (pv_cycles < pv_next_event) {
            while (!mus_stopped()) {
                mus_execute(1);
                exec_interp_instrs++;
                uint32_t now = mus_pc();
                if (lookup(now))
                    break;
                if (now < prev || (uint64_t)now > (uint64_t)prev + 10)
                    note_miss(now);
                if (pv_cycles >= pv_next_event)
                    break;
                prev = now;
            }
        }
        profile_add(entry, exec_interp_instrs - first);
    }
    from_musashi();
}

void exec_run(int64_t target)
{
    pv_next_event = target;
    if (pv_cycles >= target)
        return;
    for (;;) {
        unsigned level = cpu_pending_level();
        if (level > pv_cpu.imask) {
            cpu_interrupt(level);
        } else if (pv_cpu.stopped) {
            pv_cycles = pv_next_event;
            return;
        }
        pv_recomp_fn *fn = s_interp_only ? nullptr : lookup(pv_cpu.pc);
        if (fn) {
            if (s_verify)
                verify_call(fn);
            else
                fn();
            exec_native_blocks++;
        } else {
            run_interpreter();
        }
        if (pv_cycles >= pv_next_event)
            return;
    }
}

void exec_event_changed(int64_t deadline)
{
    if (deadline >= pv_next_event)
        return;
    pv_next_event = deadline;
    mus_deadline_moved();
}

void exec_irq_changed(void)
{
    mus_irq_changed();
}

void pv_bad_dispatch(uint32_t pc)
{
    fprintf(stderr, "fatal: recompiled routine entered at $%06X, which it does not contain\n",
            (unsigned)pc);
    abort();
}

// ---------------------------------------------------------------------------
// Run report.

void exec_report(void)
{
    if (s_verify)
        verify_print_counts();
    profile_print();
    fprintf(stderr, "[exec] native blocks %llu, interpreted instructions %llu, %zu uncovered entry points\n",
            (unsigned long long)exec_native_blocks, (unsigned long long)exec_interp_instrs,
            misses_count());
}
