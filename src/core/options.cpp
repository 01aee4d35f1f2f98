// The command line: options, their values and the usage text.
#include "core/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/game.h"

// Used as a printf format with one argument, the program name for the single %s, so a literal
// percent sign added here must be doubled.
static const char k_usage[] =
    "usage: %s [options]\n"
    "  --rom-path DIR        game ROM files (default: roms)\n"
    "  --bios-path DIR       system ROM files (default: the ROM path)\n"
    "  --bios FILE           system ROM (default: qv-b7.qv1, ZRK Asia/Europe)\n"
    "  --headless            no window; run as fast as possible\n"
    "  --record FILE.mp4     pipe frames to ffmpeg\n"
    "  --frames N            stop after N frames\n"
    "  --screenshot N:FILE   save frame N as PNG (repeatable)\n"
    "  --input FILE          scripted input (see docs/running.md)\n"
    "  --interp              run everything in the interpreter\n"
    "  --verify              re-run every recompiled block in the interpreter and compare\n"
    "  --dump-misses FILE    write interpreted entry points for the recompiler\n"
    "  --scale N             window scale (default 3)\n"
    "  --wav FILE            write the audio to a WAV file\n"
    "  --mute                no sound from the window\n";

static void usage(const char *prog)
{
    fprintf(stderr, k_usage, prog);
}

// Stores the value of an option that takes a number: --frames, --scale or
// --screenshot (N:FILE). 0, or -1 when the value is refused.
static int parse_number_option(const char *w, const char *val, pv_options *o)
{
    if (!strcmp(w, "--frames")) {
        o->frames = strtol(val, nullptr, 10);
        return 0;
    }
    if (!strcmp(w, "--scale")) {
        // A scale below 1 would open a window of no size: refuse it, as
        // we do a value with no number at all.
        char *end = nullptr;
        long v = strtol(val, &end, 10);
        o->scale = (int32_t)(uint32_t)(unsigned long)v;
        return (end == val || o->scale < 1) ? -1 : 0;
    }
    // Only --screenshot gets this far, as the caller lets in just the three numeric options. The
    // split is at the first colon: "120:a:b.png" gives frame 120 and path "a:b.png". The limit of
    // 64 is the size of the shots array, so a 65th screenshot is refused.
    const char *colon = strchr(val, ':');
    if (!colon || o->nshots >= 64)
        return -1;
    o->shots[o->nshots].frame = strtol(val, nullptr, 10);
    o->shots[o->nshots].path = colon + 1;
    o->nshots++;
    return 0;
}

// Scans left to right: a repeated option overrides its earlier value, while screenshots add up.
// Strings are kept as pointers into argv, not copied, so argv must outlive the options.
int pv_parse_options(int argc, char **argv, pv_options *o)
{
    // Clearing leaves the text options null, which is how later code tells an option not given
    // from one given an empty name.
    memset(o, 0, sizeof *o);
    o->rom_path = "roms";
    o->bios = pv_bios_file;
    o->scale = 3;
    o->frames = -1;
    const char *prog = argc > 0 ? argv[0] : "kestrum";

    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        // Only a look ahead: i moves past the value once the option is known to take one, so in
        // "--mute --wav a.wav" the flag leaves --wav to be parsed next.
        const char *val = i + 1 < argc ? argv[i + 1] : nullptr;
        const char **text = nullptr;
        int32_t *flag = nullptr;

        if (!strcmp(w, "--help") || !strcmp(w, "-h")) {
            usage(prog);
            return 0;
        }
        if (!strcmp(w, "--rom-path")) text = &o->rom_path;
        else if (!strcmp(w, "--bios-path")) text = &o->bios_path;
        else if (!strcmp(w, "--bios")) text = &o->bios;
        else if (!strcmp(w, "--record")) text = &o->record;
        else if (!strcmp(w, "--input")) text = &o->input;
        else if (!strcmp(w, "--dump-misses")) text = &o->dump_misses;
        else if (!strcmp(w, "--wav")) text = &o->wav;
        else if (!strcmp(w, "--headless")) flag = &o->headless;
        else if (!strcmp(w, "--interp")) flag = &o->interp;
        else if (!strcmp(w, "--verify")) flag = &o->verify;
        else if (!strcmp(w, "--mute")) flag = &o->mute;

        if (flag) {
            *flag = 1;
            continue;
        }
        bool numeric = !strcmp(w, "--frames") || !strcmp(w, "--scale") ||
                       !strcmp(w, "--screenshot");
        // Catches both an unknown option and a missing value. A value may itself start with
        // dashes: "--wav --mute" writes to a file named "--mute".
        if ((!text && !numeric) || !val) {
            usage(prog);
            return 2;
        }
        i++;
        if (text) {
            *text = val;
        } else if (parse_number_option(w, val, o) != 0) {
            usage(prog);
            return 2;
        }
    }
    // Waits until the whole line is read, so that --rom-path counts wherever it stands.
    if (!o->bios_path)
        o->bios_path = o->rom_path;
    return -1;
}
