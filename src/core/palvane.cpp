// Start-up sequence, frame loop, scheduler and the reset.
#include "core/palvane.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu.h"
#include "core/exec.h"
#include "core/output_paths.h"
#include "core/rom_images.h"
#include "core/romload.h"
#include "core/script.h"
#include "host/early_exit.h"
#include "host/platform.h"
#include "host/png.h"
#include "machine/audio.h"
#include "machine/bus.h"
#include "machine/io.h"
#include "machine/kavo.h"
#include "machine/pv_timing.h"
#include "machine/video.h"
#include "machine/ym2610.h"

static uint32_t s_fb[pv_screen_width * pv_screen_height];
// At most this many stereo frames of sound are taken after each frame.
static const uint64_t k_sample_batch = 4096;
static stereo_sample s_samples[k_sample_batch];

// The reset line, pulled at power-on and by the watchdog: the memory map,
// the video controller, the palette bank, the system ROM's fix tiles and
// sound ROM, the sound side and the 68000 go back to their reset state, and
// the watchdog starts counting again. The clock runs on.
static void reset_machine(void)
{
    bus_reset();
    kavo_reset();
    pal_select_bank(0);
    video_set_fix_bios(1);
    audio_select_bios_rom(1);
    audio_reset();
    exec_reset();
    io_watchdog_kick();
}

void run_until(int64_t target)
{
    for (;;) {
        if (pv_cycles >= target)
            return;
        int64_t deadline = target;
        int64_t t = kavo_timer_deadline();
        if (t < deadline)
            deadline = t;
        int64_t w = io_watchdog_deadline();
        if (w < deadline)
            deadline = w;
        if (pv_cycles < deadline)
            exec_run(deadline);
        if (kavo_timer_deadline() <= pv_cycles)
            kavo_timer_fire();
        if (io_watchdog_deadline() <= pv_cycles)
            reset_machine();
    }
}

void pv_power_on_reset(void)
{
    pv_cycles = 0;
    pv_frame_start = 0;
    reset_machine();
    pv_irq_pending = pv_irq_power_on;
}

// One frame of 264 lines: each line of the picture is drawn as the beam
// reaches it, the vertical blank comes early in the first line below it;
// then the frame's sound is handed to the platform.
static void run_frame(void)
{
    int64_t fs = pv_frame_start;
    for (int k = -pv_lines_above; k < pv_frame_lines - pv_lines_above; k++) {
        int64_t slot = fs + (int64_t)(k + pv_lines_above) * pv_line_cycles;
        run_until(slot);
        if (k >= 0 && k < pv_screen_height)
            video_render_line(k, s_fb + k * pv_screen_width);
        if (k == pv_screen_height) {
            run_until(slot + pv_vblank_cycle);
            kavo_vblank();
        }
    }
    run_until(fs + pv_frame_cycles);
    pv_frame_start += pv_frame_cycles;

    audio_sync();
    uint64_t n = audio_take_samples(&s_samples[0].left, k_sample_batch);
    platform_audio(s_samples, n);
}

// Saves the screenshots asked for this frame. 0, or -1 when one of them
// could not be written (the others are still tried).
static int save_screenshots(int64_t frame, const pv_screenshot *shots, int nshots)
{
    int rc = 0;
    for (int i = 0; i < nshots; i++) {
        if (shots[i].frame != frame)
            continue;
        if (write_png(shots[i].path, s_fb, pv_screen_width, pv_screen_height) == 0) {
            fprintf(stderr, "[kestrum] frame %" PRId64 " -> %s\n", frame, shots[i].path);
        } else {
            fprintf(stderr, "error: cannot write %s\n", shots[i].path);
            rc = -1;
        }
    }
    return rc;
}

int pv_frame_loop(int64_t frames, const pv_screenshot *shots, int nshots)
{
    pv_inputs inputs;
    int rc = 0;
    int64_t ran = 0;
    // A screenshot that cannot be written is reported and the run goes on,
    // so that the later screenshots, the WAV and the recording are still
    // made; the run's result says that one failed.
    while (frames != 0) {
        memset(&inputs, 0, sizeof inputs);
        if (!(platform_frame(ran == 0 ? nullptr : s_fb, &inputs) & 0xFF))
            break;
        script_apply(ran, &inputs);
        io_set_inputs(&inputs);
        run_frame();
        if (save_screenshots(ran, shots, nshots) != 0)
            rc = -1;
        if (++ran == frames)
            break;
    }
    // The last picture, when a frame was made: a run of no frames shows and
    // records none.
    memset(&inputs, 0, sizeof inputs);
    platform_frame(ran ? s_fb : nullptr, &inputs);
    return rc;
}

// Without translated routines, or when asked, the interpreter runs it all.
static int interp_only(const pv_options &o, uint64_t count)
{
    return (o.interp || count == 0) ? 1 : 0;
}

// The routines this build holds, and the digests of the ROM images they
// were translated from (none: not checked).
struct pv_routines {
    const pv_recomp_entry *table;
    uint64_t count;
    const pv_recomp_origin *origin;
};

// Which loaded ROMs are those the routines were translated from.
struct pv_rom_check {
    bool prom_ok, bios_ok;
};

// Compares the loaded program ROM and system ROM with the digests recorded
// with the routines. With "--interp" no routine runs, and nothing is checked.
static pv_rom_check check_roms(const pv_options &o, const pv_game_desc *game,
                               const pv_routines &rt, const pv_rom_images &r)
{
    pv_rom_check c{true, true};
    if (rt.origin && rt.count && !o.interp) {
        c.prom_ok = pv_rom_digest(r.prom, game->prom_size) == rt.origin->prom_digest;
        c.bios_ok = pv_rom_digest(r.bios, PV_BIOS_DIGEST_SIZE) == rt.origin->bios_digest;
    }
    return c;
}

static void warn_foreign_rom(const char *dir, const char *file)
{
    fprintf(stderr,
            "warning: %s/%s is not the ROM translated into this build; its code runs in the "
            "interpreter\n",
            dir, file);
}

static void warn_foreign_roms(const pv_options &o, const pv_game_desc *game, pv_rom_check c)
{
    if (!c.prom_ok)
        warn_foreign_rom(o.rom_path, game->prom[0].file);
    if (!c.bios_ok)
        warn_foreign_rom(o.bios_path, o.bios);
}

// The entries of the routine table that the run may use: the routines of a
// ROM whose loaded image is not the one they were translated from would run
// in the middle of other code, so they are left out and that ROM's code runs
// in the interpreter.
static std::vector<pv_recomp_entry> usable_routines(const pv_routines &rt, pv_rom_check c)
{
    std::vector<pv_recomp_entry> kept;
    kept.reserve(rt.count);
    for (uint64_t i = 0; i < rt.count; i++) {
        bool in_bios = (rt.table[i].addr & 0xFFFFFF) >= pv_bios_base;
        if (in_bios ? c.bios_ok : c.prom_ok)
            kept.push_back(rt.table[i]);
    }
    return kept;
}

// Hands the images to the memory bus, the video and the sound side, and
// sets up the execution core. The sprite image is decoded and freed here.
// 0, or -1 after saying why not.
static int start_machine(const pv_options &o, const pv_game_desc *game,
                         const pv_recomp_entry *table, uint64_t count, pv_rom_images &r)
{
    pv_board board;
    board.prom = r.prom;
    board.prom_size = game->prom_size;
    board.bios = r.bios;
    board.has_backup = 1;
    bus_init(&board);
    io_reset(1);
    if (video_load(r.spr, game->crom_size, r.srom, r.srom_size, r.fixb, r.shrink) != 0)
        return -1;
    free(r.spr);
    r.spr = nullptr;
    audio_init(r.mrom, r.mrom_size, r.smrom, r.vrom, r.vrom_size, r.nvrom);
    if (exec_init(table, count, interp_only(o, count)) != 0)
        return -1;
    exec_set_verify(o.verify ? 1 : 0);
    return 0;
}

// Opens the window (or not) with its recordings. 0, or -1 with the platform
// shut down again where it had started.
static int start_platform(const pv_options &o, const pv_game_desc *game)
{
    if (platform_init(game->title, o.scale, o.headless, o.record) != 0)
        return -1;
    if (o.mute)
        platform_mute();
    // From here on every way out shuts the platform down, so the encoder
    // is waited for and the window closed.
    if (o.wav && platform_wav(o.wav) != 0) {
        platform_shutdown();
        return -1;
    }
    return 0;
}

// After the last frame: the run report, the shutdown of the platform, the
// missed-entry list and the shutdown of the devices. The recording and the
// WAV file are finished before the list is merged, which may wait for
// another run's lock: the wait costs them nothing. The exit status: status,
// or 1 when an output could not be written.
static int finish_run(const pv_options &o, int status)
{
    exec_report();
    if (platform_shutdown() != 0)
        status = 1;
    if (o.dump_misses && exec_dump_misses(o.dump_misses) != 0)
        status = 1;
    video_shutdown();
    return status;
}

// Start-up after the command line: reads the script and the ROM set, starts
// the subsystems and the platform, runs the frames and shuts down. The
// images are the caller's to free.
static int run_game(const pv_options &o, const pv_game_desc *game, const pv_routines &rt,
                    pv_rom_images &r)
{
    if (output_paths_check_options(o) != 0)
        return 1;
    if (o.input && script_load(o.input) != 0)
        return 1;
    // A list that would be refused at the end is refused before the run.
    if (o.dump_misses && misses_check_list(o.dump_misses) != 0)
        return 1;
    if (pv_load_rom_images(o, game, r) != 0)
        return 1;
    const pv_rom_check roms = check_roms(o, game, rt, r);
    std::vector<pv_recomp_entry> table = usable_routines(rt, roms);
    const uint64_t count = table.size();
    if (start_machine(o, game, table.data(), count, r) != 0)
        return 1;
    // From here to the end of the run, a library that ends the process
    // (the X library when the display goes away) still has the outputs
    // finished on the way out.
    early_exit_arm();
    if (start_platform(o, game) != 0) {
        early_exit_disarm();
        return 1;
    }
    warn_foreign_roms(o, game, roms);
    fprintf(stderr, "[kestrum] %s: %zu recompiled entry points%s\n", game->name, (size_t)count,
            interp_only(o, count) ? ", interpreter only" : "");
    pv_power_on_reset();
    int shots_failed = pv_frame_loop(o.frames, o.shots, o.nshots) != 0;
    int status = finish_run(o, shots_failed ? 1 : 0);
    early_exit_disarm();
    return status;
}

int pv_main(int argc, char **argv, const pv_game_desc *game, const pv_recomp_entry *table,
            uint64_t count, const pv_recomp_origin *origin)
{
    platform_early_init();

    pv_options o;
    int st = pv_parse_options(argc, argv, &o);
    if (st >= 0)
        return st;

    pv_rom_images r;
    memset(&r, 0, sizeof r);
    st = run_game(o, game, pv_routines{table, count, origin}, r);
    pv_free_rom_images(&r);
    return st;
}
