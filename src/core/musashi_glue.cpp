// The bridge to the 68000 interpreter and its memory callbacks.
#include "core/musashi_glue.h"

#include "core/cpu.h"
#include "m68k/m68k.h"

static int s_in_musashi;
static const mus_replay_ops *s_replay;
static mus_listing_fn s_listing;

void mus_init(void)
{
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
}

void to_musashi(void)
{
    cpu_to_interpreter();
    if (pv_cpu.stopped)
        mus_set_stopped();
    else
        mus_clear_stopped();
    s_in_musashi = 1;
    m68k_set_irq(cpu_pending_level());
}

void from_musashi(void)
{
    s_in_musashi = 0;
    cpu_from_interpreter();
    pv_cpu.stopped = (uint8_t)mus_stopped();
}

// The cycle count at which the running m68k_execute began. Interpreted code
// keeps time as translated code does: a device reached by an access sees
// pv_cycles with the whole time of the accessing instruction and of all
// before it. Devices are reached only off the page maps, so only those
// accesses bring pv_cycles up to date; the rest of the slice is added when
// m68k_execute returns.
static int64_t s_slice_start;

static inline void clock_for(const pv_page_map &map, uint32_t address)
{
    if (!map[(address >> 16) & 0xFF])
        pv_cycles = s_slice_start + m68k_cycles_used();
}

void mus_execute(int budget)
{
    s_slice_start = pv_cycles;
    pv_cycles = s_slice_start + m68k_execute(budget);
}

void mus_step(void)
{
    m68k_execute(1);
}

uint32_t mus_pc(void)
{
    return m68k_get_reg(nullptr, M68K_REG_PC);
}

void mus_set_irq(unsigned level)
{
    m68k_set_irq(level);
}

void mus_disassemble(char *text, uint32_t pc)
{
    m68k_disassemble(text, pc, M68K_CPU_TYPE_68000);
}

int mus_stopped(void)
{
    return m68k_is_stopped() ? 1 : 0;
}

void mus_set_stopped(void)
{
    m68k_set_stopped(1);
}

void mus_clear_stopped(void)
{
    m68k_set_stopped(0);
}

void mus_deadline_moved(void)
{
    if (s_in_musashi)
        m68k_end_timeslice();
}

void mus_irq_changed(void)
{
    if (s_in_musashi)
        m68k_set_irq(cpu_pending_level());
}

void mus_set_replay(const mus_replay_ops *ops)
{
    s_replay = ops;
}

void mus_set_listing(mus_listing_fn fn)
{
    s_listing = fn;
}

// ---------------------------------------------------------------------------
// Memory callbacks of the interpreter.

unsigned m68k_read_memory_8(unsigned address)
{
    if (s_replay)
        return s_replay->read(address, 1) & 0xFF;
    clock_for(pv_rmap, address);
    return pv_r8(address);
}

unsigned m68k_read_memory_16(unsigned address)
{
    if (s_replay)
        return s_replay->read(address, 2) & 0xFFFF;
    clock_for(pv_rmap, address);
    return pv_r16(address);
}

unsigned m68k_read_memory_32(unsigned address)
{
    unsigned hi = m68k_read_memory_16(address);
    unsigned lo = m68k_read_memory_16(address + 2);
    return hi << 16 | lo;
}

void m68k_write_memory_8(unsigned address, unsigned value)
{
    if (s_replay) {
        s_replay->write(address, 1, value);
    } else {
        clock_for(pv_wmap, address);
        pv_w8(address, (uint8_t)value);
    }
}

void m68k_write_memory_16(unsigned address, unsigned value)
{
    if (s_replay) {
        s_replay->write(address, 2, value);
    } else {
        clock_for(pv_wmap, address);
        pv_w16(address, (uint16_t)value);
    }
}

void m68k_write_memory_32(unsigned address, unsigned value)
{
    m68k_write_memory_16(address, value >> 16);
    m68k_write_memory_16(address + 2, value & 0xFFFF);
}

unsigned m68k_read_immediate_16(unsigned address)
{
    if (s_replay)
        return s_replay->fetch(address);
    clock_for(pv_rmap, address);
    return pv_r16(address);
}

unsigned m68k_read_immediate_32(unsigned address)
{
    unsigned hi = m68k_read_immediate_16(address);
    unsigned lo = m68k_read_immediate_16(address + 2);
    return hi << 16 | lo;
}

unsigned m68k_read_pcrelative_8(unsigned address)
{
    return m68k_read_memory_8(address);
}

unsigned m68k_read_pcrelative_16(unsigned address)
{
    return m68k_read_memory_16(address);
}

unsigned m68k_read_pcrelative_32(unsigned address)
{
    return m68k_read_memory_32(address);
}

unsigned m68k_read_disassembler_16(unsigned address)
{
    unsigned word = 0;
    if (s_listing && s_listing(address & 0xFFFFFE, &word))
        return word;
    return pv_r16(address);
}

unsigned m68k_read_disassembler_32(unsigned address)
{
    unsigned hi = m68k_read_disassembler_16(address);
    unsigned lo = m68k_read_disassembler_16(address + 2);
    return hi << 16 | lo;
}
