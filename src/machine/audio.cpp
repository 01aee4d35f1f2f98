// Sound side: the Z80 sound CPU with its memory map, bank windows, ports and
// latches; the lazy sound clock that follows the 68000 at a third of its
// rate; the YM2610 register shadow and timer model; and the ring of stereo
// frames that the frame loop empties.
#include "machine/audio.h"

#include <cstring>

#include "machine/pv_runtime.h"
#include "machine/pv_timing.h"
#include "machine/ym2610.h"
#include "z80/z80.h"

// One output frame stands for this many Z80 cycles.
static const int64_t k_cycles_per_frame = pv_sample_z80_cycles;
static const uint64_t k_ring_frames = 16384;
static const uint64_t k_bios_rom_size = 0x20000;

// Size of one bank of each window, by window index (select port & 3).
static const uint32_t k_bank_unit[4] = {0x800, 0x1000, 0x2000, 0x4000};
static_assert(k_bios_rom_size == AUDIO_BIOS_ROM_USED);
static_assert(AUDIO_MROM_USED == 256 * 0x4000, "bank numbers have 8 bits");
// After a reset each window shows the ROM at its own Z80 address.
static const uint32_t k_bank_reset[4] = {0xF000, 0xE000, 0xC000, 0x8000};

// YM2610 register shadow and timer model.
struct ym_state {
    uint8_t addr_latch[2];
    uint8_t shadow[2][256];
    uint8_t timer_ctrl;
    uint8_t timer_flags;
    int64_t timer_a_deadline;
    int64_t timer_b_deadline;
};

static z80_context s_z;

static int s_use_bios_rom = 1;
static const uint8_t *s_tz4;
static const uint8_t *s_m1;
static uint64_t s_m1_size;
static uint32_t s_bank[4];
static uint8_t s_ram[2048];

// The mapped sound ROM and its size, and the Z80 address space as 32 pages
// of 2 KB (the smallest window) for reads, used while s_zpaged is set.
static const uint32_t k_zpage_size = 0x800;
static const uint8_t *s_zrom;
static uint64_t s_zrom_size;
static int s_zpaged;
static const uint8_t *s_zpage[32];

static uint8_t s_cmd;
static uint8_t s_reply;
static int s_nmi_enabled;
static int s_nmi_pending;
static int s_nmi_line;

static ym_state s_ym;

static int64_t s_z80_clock;
static int64_t s_samples_done;
static stereo_sample s_ring[k_ring_frames];
static uint64_t s_ring_head;
static uint64_t s_ring_count;

// ---------------------------------------------------------------------------
// Sample ring

// Generate every frame due up to the sound clock. The chip always advances
// by the full elapsed time; past a full ring only the newest frames stay.
static void ym_fill_ring(void)
{
    int64_t due = s_z80_clock / k_cycles_per_frame;
    while (s_samples_done < due) {
        uint64_t pos = (s_ring_head + s_ring_count) % k_ring_frames;
        uint64_t n = k_ring_frames - pos;
        uint64_t left = (uint64_t)(due - s_samples_done);
        if (left < n)
            n = left;
        ym2610_generate(&s_ring[pos], n);
        s_samples_done += (int64_t)n;
        s_ring_count += n;
        if (s_ring_count > k_ring_frames) {
            s_ring_head = (s_ring_head + s_ring_count) % k_ring_frames;
            s_ring_count = k_ring_frames;
        }
    }
}

// ---------------------------------------------------------------------------
// YM2610 timers

static int64_t ym_period_a(void)
{
    int64_t ta = (int64_t)s_ym.shadow[0][0x24] * 4 + (s_ym.shadow[0][0x25] & 3);
    return (1024 - ta) * k_cycles_per_frame;
}

static int64_t ym_period_b(void)
{
    int64_t tb = s_ym.shadow[0][0x26];
    return (256 - tb) * 16 * k_cycles_per_frame;
}

// Move a passed deadline on by whole periods so the timer keeps its phase;
// returns 1 when it had passed.
static int ym_timer_overflow(int64_t *deadline, int64_t period, int64_t now)
{
    if (*deadline > now)
        return 0;
    *deadline += ((now - *deadline) / period + 1) * period;
    return 1;
}

// Bring both timers up to the sound clock. An overflow sets its flag once,
// however many periods passed, and only while its flag enable is on.
static void ym_update_timers(void)
{
    int64_t now = s_z80_clock;
    if (s_ym.timer_a_deadline <= now &&
        ym_timer_overflow(&s_ym.timer_a_deadline, ym_period_a(), now) &&
        (s_ym.timer_ctrl & 0x04))
        s_ym.timer_flags |= 1;
    if (s_ym.timer_b_deadline <= now &&
        ym_timer_overflow(&s_ym.timer_b_deadline, ym_period_b(), now) &&
        (s_ym.timer_ctrl & 0x08))
        s_ym.timer_flags |= 2;
}

// Register 0x27 of bank 0: load bits start a stopped timer (a running one
// goes on untouched) or stop it, reset bits clear the flags.
static void ym_timer_control(uint8_t v, int64_t now)
{
    uint8_t old = s_ym.timer_ctrl;
    if (!(v & 0x01))
        s_ym.timer_a_deadline = INT64_MAX;
    else if (!(old & 0x01))
        s_ym.timer_a_deadline = now + ym_period_a();
    if (!(v & 0x02))
        s_ym.timer_b_deadline = INT64_MAX;
    else if (!(old & 0x02))
        s_ym.timer_b_deadline = now + ym_period_b();
    if (v & 0x10)
        s_ym.timer_flags &= (uint8_t)~1u;
    if (v & 0x20)
        s_ym.timer_flags &= (uint8_t)~2u;
    s_ym.timer_ctrl = v;
}

// Ports x4-x7, offset = port & 3: address and data of banks 0 and 1. Every
// write reaches the chip after the output up to now has been generated
// with the chip's old register state.
static void ym_port_write(int offset, uint8_t v)
{
    ym_update_timers();
    int bank = offset >> 1;
    if (!(offset & 1)) {
        s_ym.addr_latch[bank] = v;
    } else {
        uint8_t reg = s_ym.addr_latch[bank];
        s_ym.shadow[bank][reg] = v;
        if (bank == 0 && reg == 0x27)
            ym_timer_control(v, s_z80_clock);
    }
    ym_fill_ring();
    ym2610_write(offset, v);
}

static uint8_t ym_port_read(int offset)
{
    ym_update_timers();
    switch (offset) {
    case 0:
        return s_ym.timer_flags;
    case 1:
        return s_ym.shadow[0][s_ym.addr_latch[0]];
    case 2:
        ym_fill_ring();
        return ym2610_read(2);
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Z80 bus

// Offset into the mapped ROM of a Z80 address below 0xF800, before the
// remainder: window sums are 32-bit.
static uint32_t z_rom_offset(uint32_t addr)
{
    if (addr >= 0xF000)
        return (addr & 0x07FFu) + s_bank[0];
    if (addr >= 0xE000)
        return (addr & 0x0FFFu) + s_bank[1];
    if (addr >= 0xC000)
        return (addr & 0x1FFFu) + s_bank[2];
    if (addr >= 0x8000)
        return (addr & 0x3FFFu) + s_bank[3];
    return addr;
}

// The byte at a Z80 address through the remainder, for any ROM size: ROM
// sizes need not be powers of two and small ROMs repeat.
static uint8_t z_read_slow(uint16_t addr)
{
    if (addr >= 0xF800)
        return s_ram[addr & 0x7FF];
    if (!s_zrom || s_zrom_size == 0)
        return 0xFF;
    return s_zrom[z_rom_offset(addr) % s_zrom_size];
}

// Rebuild the page table from the ROM selection and the bank offsets. Every
// window and bank unit is a whole number of pages, so when the ROM size is
// too, no page straddles the ROM's end and one remainder per page gives the
// same bytes as one per access.
static void z_map_pages(void)
{
    s_zrom = s_use_bios_rom ? s_tz4 : s_m1;
    s_zrom_size = s_use_bios_rom ? k_bios_rom_size : s_m1_size;
    s_zpaged = s_zrom && s_zrom_size != 0 && s_zrom_size % k_zpage_size == 0;
    if (!s_zpaged)
        return;
    for (uint32_t p = 0; p < 31; p++)
        s_zpage[p] = s_zrom + z_rom_offset(p * k_zpage_size) % s_zrom_size;
    s_zpage[31] = s_ram;
}

static uint8_t z_read(void *, uint16_t addr)
{
    if (s_zpaged)
        return s_zpage[addr >> 11][addr & (k_zpage_size - 1)];
    return z_read_slow(addr);
}

static void z_write(void *, uint16_t addr, uint8_t value)
{
    if (addr >= 0xF800)
        s_ram[addr & 0x7FF] = value;
}

// The NMI fires on the rising edge of (command pending AND NMI enabled).
static void audio_update_nmi(void)
{
    int level = s_nmi_pending & s_nmi_enabled;
    if (level && !s_nmi_line)
        z80_gen_nmi(&s_z);
    s_nmi_line = level;
}

static uint8_t z_in(z80_context *z, uint8_t port)
{
    switch (port & 0x0F) {
    case 0x0:
        s_nmi_pending = 0;
        s_nmi_line = 0;
        return s_cmd;
    case 0x4: case 0x5: case 0x6: case 0x7:
        return ym_port_read(port & 3);
    case 0x8: case 0x9: case 0xA: case 0xB: {
        // The bank number travels on the upper half of the port address,
        // which the kit does not pass on: IN A,(n) puts A there, IN r,(C)
        // and the block inputs put B there.
        uint8_t opcode = z_read(nullptr, (uint16_t)(z->pc - 2));
        uint32_t bank = (opcode == 0xDB) ? z->a : z->b;
        s_bank[port & 3] = bank * k_bank_unit[port & 3];
        z_map_pages();
        return 0;
    }
    default:
        return 0;
    }
}

static void z_out(z80_context *, uint8_t port, uint8_t value)
{
    switch (port & 0x0F) {
    case 0x0:
        s_cmd = 0;
        break;
    case 0x4: case 0x5: case 0x6: case 0x7:
        ym_port_write(port & 3, value);
        break;
    case 0x8:
        s_nmi_enabled = (port & 0x10) ? 0 : 1;
        audio_update_nmi();
        break;
    case 0xC:
        s_reply = value;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Sound clock

// Idle steps of a halted Z80 are taken in one go (0 forces single steps, so
// tests can compare both ways).
static int s_z80_idle_skip = 1;

// Run the Z80 up to the 68000's present time. The maskable request follows
// the timer flags as a level; timers are brought up to date after every
// instruction so an overflow is seen before the next one.
//
// While the Z80 is halted and nothing can wake it, the idle steps up to the
// first one that reaches the target or a timer deadline are made at once:
// before that step no overflow can change the flags (and so the request),
// the loop cannot end, and an NMI is only raised from outside the catch-up,
// so stepping would repeat the same idle step. The timers are then brought
// up to the same clock as after that step.
static void audio_catch_up(void)
{
    int64_t target = pv_cycles / pv_z80_divisor;
    // Before the first reset there is no sound CPU to run.
    if (s_z80_clock >= target || !s_z.mem_read_cb)
        return;
    uint64_t prev = s_z.tstates;
    do {
        s_z.irq = (s_ym.timer_flags & 3) ? 1 : 0;
        int64_t stop = target;
        if (s_ym.timer_a_deadline < stop)
            stop = s_ym.timer_a_deadline;
        if (s_ym.timer_b_deadline < stop)
            stop = s_ym.timer_b_deadline;
        if (s_z80_idle_skip && stop - s_z80_clock > 4 && z80_idling(&s_z))
            z80_idle(&s_z, (uint64_t)(stop - s_z80_clock + 3) / 4);
        else
            z80_step(&s_z);
        s_z80_clock += (int64_t)(s_z.tstates - prev);
        prev = s_z.tstates;
        ym_update_timers();
    } while (s_z80_clock < target);
}

// ---------------------------------------------------------------------------
// Public entry points

void audio_init(const uint8_t *mrom, uint64_t mrom_size, const uint8_t *bios_mrom,
                const uint8_t *const *vrom, const uint64_t *vrom_size, int nvrom)
{
    ym2610_init(vrom, vrom_size, nvrom);
    s_m1 = mrom;
    s_m1_size = mrom ? mrom_size : 0;
    s_tz4 = bios_mrom;
    s_cmd = 0;
    s_reply = 0;
    audio_reset();
}

void audio_reset(void)
{
    z80_init(&s_z);
    s_nmi_enabled = 0;
    s_nmi_pending = 0;
    s_nmi_line = 0;
    memset(s_ram, 0, sizeof s_ram);
    memset(&s_ym, 0, sizeof s_ym);
    s_z.mem_read_cb = z_read;
    s_z.mem_write_cb = z_write;
    s_z.port_read_cb = z_in;
    s_z.port_write_cb = z_out;
    s_z.tstates = 0;
    memcpy(s_bank, k_bank_reset, sizeof s_bank);
    z_map_pages();
    s_ym.timer_a_deadline = INT64_MAX;
    s_ym.timer_b_deadline = INT64_MAX;
    s_z80_clock = pv_cycles / pv_z80_divisor;
    ym2610_reset();
    s_samples_done = s_z80_clock / k_cycles_per_frame;
}

void audio_sync(void)
{
    audio_catch_up();
}

void audio_select_bios_rom(int flag)
{
    flag = flag ? 1 : 0;
    if (flag == s_use_bios_rom)
        return;
    audio_catch_up();
    s_use_bios_rom = flag;
    audio_reset();
}

uint64_t audio_take_samples(int16_t *out, uint64_t max_frames)
{
    ym_fill_ring();
    uint64_t n = max_frames < s_ring_count ? max_frames : s_ring_count;
    for (uint64_t i = 0; i < n; i++) {
        out[2 * i] = s_ring[s_ring_head].left;
        out[2 * i + 1] = s_ring[s_ring_head].right;
        s_ring_head = (s_ring_head + 1) % k_ring_frames;
    }
    s_ring_count -= n;
    return n;
}

void audio_command(uint8_t cmd)
{
    audio_catch_up();
    s_cmd = cmd;
    s_nmi_pending = 1;
    audio_update_nmi();
}

uint8_t audio_reply(void)
{
    audio_catch_up();
    return s_reply;
}
