// A halted Z80 is advanced over its idle steps in one go. These tests run
// the same sound programs and the same 68000-side calls twice, once with
// that shortcut and once forced to single steps, and require the same
// registers (R included), clocks, timers, NMI state, RAM, chip writes and
// output frames after every call.
#include "audio_harness.h"

#include <cstdio>
#include <string>

namespace {

// The program's parameters: timer values, timer control, NMI enable port,
// and whether the main loop enables interrupts before halting.
struct program {
    const char *what;
    uint8_t ta_hi, ta_lo, tb, ctrl;
    uint8_t nmi_port; // 0x08 enables the NMI, 0x18 disables it
    bool ei;
    bool irqs, nmis; // the program takes timer interrupts / NMIs
};

void load_program(std::vector<uint8_t> &rom, const program &p)
{
    const auto load = sound_fixture::load;
    std::fill(rom.begin(), rom.begin() + 0x100, 0x00);
    // LD SP,0; IM 1; YM registers 24h-27h; NMI enable; EI or NOP
    load(rom, 0x00, {0x31, 0x00, 0x00, 0xED, 0x56});
    load(rom, 0x05, {0x3E, 0x24, 0xD3, 0x04, 0x3E, p.ta_hi, 0xD3, 0x05});
    load(rom, 0x0D, {0x3E, 0x25, 0xD3, 0x04, 0x3E, p.ta_lo, 0xD3, 0x05});
    load(rom, 0x15, {0x3E, 0x26, 0xD3, 0x04, 0x3E, p.tb, 0xD3, 0x05});
    load(rom, 0x1D, {0x3E, 0x27, 0xD3, 0x04, 0x3E, p.ctrl, 0xD3, 0x05});
    load(rom, 0x25, {0xD3, p.nmi_port, (uint8_t)(p.ei ? 0xFB : 0x00)});
    // 28h: HALT; LD A,R; LD (F803h),A; JR 28h
    load(rom, 0x28, {0x76, 0xED, 0x5F, 0x32, 0x03, 0xF8, 0x18, 0xF8});
    // 38h: PUSH AF; IN A,(04h); LD HL,F800h; INC (HL); LD (F801h),A;
    // LD A,R; LD (F802h),A; reset both flags (control | 30h); POP AF; EI; RETI
    load(rom, 0x38, {0xF5, 0xDB, 0x04, 0x21, 0x00, 0xF8, 0x34, 0x32, 0x01, 0xF8, 0xED, 0x5F,
                     0x32, 0x02, 0xF8, 0x3E, 0x27, 0xD3, 0x04, 0x3E, (uint8_t)(p.ctrl | 0x30),
                     0xD3, 0x05, 0xF1, 0xFB, 0xED, 0x4D});
    // 66h: PUSH AF; IN A,(00h); LD (F804h),A; register 10h = command;
    // IN A,(06h); LD (F805h),A; LD A,R; LD (F806h),A; POP AF; RETN
    load(rom, 0x66, {0xF5, 0xDB, 0x00, 0x32, 0x04, 0xF8, 0x3E, 0x10, 0xD3, 0x04, 0x3A, 0x04,
                     0xF8, 0xD3, 0x05, 0xDB, 0x06, 0x32, 0x05, 0xF8, 0xED, 0x5F, 0x32, 0x06,
                     0xF8, 0xF1, 0xED, 0x45});
}

uint64_t s_reads;
uint8_t counting_read(void *user, uint16_t addr)
{
    s_reads++;
    return z_read(user, addr);
}

// Everything of the sound side that stepping could leave differently.
std::string snapshot(const char *event)
{
    z80_regs r;
    z80_get_regs(&s_z, &r);
    char buf[512];
    snprintf(buf, sizeof buf,
             "%s: af=%04x bc=%04x de=%04x hl=%04x alt=%04x/%04x/%04x/%04x ix=%04x iy=%04x "
             "sp=%04x pc=%04x i=%02x r=%02x iff=%d%d im=%d halt=%d irq=%d nmi=%d "
             "t=%llu clock=%lld ta=%lld tb=%lld ctrl=%02x flags=%02x nmi=%d%d%d "
             "done=%lld ring=%llu/%llu",
             event, r.af, r.bc, r.de, r.hl, r.af2, r.bc2, r.de2, r.hl2, r.ix, r.iy, r.sp, r.pc,
             r.i, r.r, r.iff1, r.iff2, r.im, r.halted, s_z.irq, s_z.nmi,
             (unsigned long long)s_z.tstates, (long long)s_z80_clock,
             (long long)s_ym.timer_a_deadline, (long long)s_ym.timer_b_deadline,
             s_ym.timer_ctrl, s_ym.timer_flags, s_nmi_enabled, s_nmi_pending, s_nmi_line,
             (long long)s_samples_done, (unsigned long long)s_ring_head,
             (unsigned long long)s_ring_count);
    std::string s = buf;
    for (int i = 0; i < 8; i++) {
        snprintf(buf, sizeof buf, " %02x", s_ram[i]);
        s += buf;
    }
    // FNV-1a over the whole RAM and register shadow
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : s_ram)
        h = (h ^ b) * 1099511628211ull;
    for (const auto &bank : s_ym.shadow)
        for (uint8_t b : bank)
            h = (h ^ b) * 1099511628211ull;
    snprintf(buf, sizeof buf, " mem=%016llx", (unsigned long long)h);
    return s + buf;
}

struct run_log {
    std::vector<std::string> states;
    std::vector<fake_ym::write_rec> writes;
    std::vector<uint64_t> stretches;
    std::vector<int16_t> samples;
    uint64_t reads;
    uint8_t irq_count, last_cmd;
};

// The same 68000-side calls for every run: catch-ups at irregular times
// (not multiples of 3 or 4), commands, reply reads and sample hand-offs.
struct IdleSkip : sound_fixture {
    run_log run(const program &p, int skip)
    {
        load_program(bios, p);
        s_ring_head = 0;
        s_ring_count = 0;
        start();
        s_z80_idle_skip = skip;
        s_z.mem_read_cb = counting_read;
        s_reads = 0;
        run_log log;
        uint32_t seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xFFFF;
        };
        int64_t cycles = 0;
        for (int i = 0; i < 400; i++) {
            uint32_t n = next();
            cycles += 1 + (n % 6) * (n % 7) * 331 + (n % 5);
            pv_cycles = cycles;
            const char *event;
            switch (n % 9) {
            case 0:
            case 1:
                audio_command((uint8_t)(n >> 4));
                event = "command";
                break;
            case 2:
                audio_reply();
                event = "reply";
                break;
            case 3: {
                int16_t buf[2 * 4096];
                uint64_t got = audio_take_samples(buf, 4096);
                log.samples.insert(log.samples.end(), buf, buf + 2 * got);
                event = "take";
                break;
            }
            default:
                audio_sync();
                event = "sync";
                break;
            }
            log.states.push_back(snapshot(event));
        }
        log.writes = fake_ym::g_writes;
        log.stretches = fake_ym::g_stretches;
        log.reads = s_reads;
        log.irq_count = s_ram[0];
        log.last_cmd = s_ram[4];
        s_z80_idle_skip = 1;
        return log;
    }
};

TEST_F(IdleSkip, IdleShortcutEqualsSingleSteps)
{
    const program programs[] = {
        {"timer A interrupts", 0xFA, 0x00, 0x00, 0x05, 0x18, true, true, false},
        {"timer B interrupts", 0x00, 0x00, 0xF0, 0x0A, 0x18, true, true, false},
        {"both timers and NMIs", 0xF8, 0x01, 0xC0, 0x0F, 0x08, true, true, true},
        {"NMI from the latch, interrupts disabled", 0x00, 0x00, 0x00, 0x00, 0x08, false, false,
         true},
        {"flags set while interrupts are disabled", 0xFE, 0x02, 0xFE, 0x0F, 0x08, false, false,
         true},
        {"timers running without flag enables", 0xF0, 0x00, 0xF8, 0x03, 0x08, true, false, true},
        {"NMI disabled, nothing wakes the CPU", 0x00, 0x00, 0x00, 0x00, 0x18, false, false,
         false},
    };
    for (const program &p : programs) {
        SCOPED_TRACE(p.what);
        fake_ym::clear();
        run_log stepped = run(p, 0);
        fake_ym::clear();
        run_log skipped = run(p, 1);
        ASSERT_EQ(stepped.states.size(), skipped.states.size());
        for (size_t i = 0; i < stepped.states.size(); i++)
            ASSERT_EQ(stepped.states[i], skipped.states[i]) << "after call " << i;
        ASSERT_EQ(stepped.writes.size(), skipped.writes.size());
        for (size_t i = 0; i < stepped.writes.size(); i++) {
            const fake_ym::write_rec &a = stepped.writes[i], &b = skipped.writes[i];
            EXPECT_EQ(a.offset, b.offset) << "write " << i;
            EXPECT_EQ(a.value, b.value) << "write " << i;
            EXPECT_EQ(a.frames_made, b.frames_made) << "write " << i;
            EXPECT_EQ(a.clock, b.clock) << "write " << i;
        }
        EXPECT_EQ(stepped.stretches, skipped.stretches);
        EXPECT_EQ(stepped.samples, skipped.samples);
        EXPECT_FALSE(stepped.samples.empty());
        // The programs did what they are there for.
        EXPECT_EQ(skipped.irq_count != 0, p.irqs) << int(skipped.irq_count);
        EXPECT_EQ(skipped.last_cmd != 0, p.nmis) << int(skipped.last_cmd);
        // The shortcut is taken: most of the single steps' opcode fetches
        // were idle fetches that it leaves out.
        EXPECT_LT(skipped.reads * 4, stepped.reads) << skipped.reads << " vs " << stepped.reads;
    }
}

} // namespace
