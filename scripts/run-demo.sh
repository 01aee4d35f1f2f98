#!/bin/sh
# Installs what is missing, builds only the program and the demo ROM set (no
# tests or benchmarks) and plays the demo in a window. Where no window can be
# opened (no DISPLAY or WAYLAND_DISPLAY, or one naming a display that cannot
# be reached) it says why and plays a scripted round headless (a coin,
# start, player 1 kicks player 2 down), saving screenshots of the title, the
# fight and the knock-out and the round's audio into out/. JOBS sets the
# parallel build jobs (default: all cores).
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release kestrum demo_roms
roms=build/demo/roms
# The program's own refusal of a window run, made at start-up before
# anything else when SDL reaches no display.
refusal="error: no display to open a window on; use --headless"
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ] || [ -n "$SDL_VIDEODRIVER" ]; then
    # The window run is the test of the display: its messages reach the
    # terminal as they come, and a copy tells its refusal from any other
    # failure. tee, a background job, ignores the terminal's Ctrl-C and
    # copies to the run's last line; the shell waits for the run either way.
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    trap : INT
    mkfifo "$tmp/stderr"
    tee "$tmp/stderr.txt" <"$tmp/stderr" >&2 &
    status=0
    build/kestrum --rom-path "$roms" "$@" 2>"$tmp/stderr" || status=$?
    wait
    if [ "$status" -ne 1 ] || ! grep -qxF "$refusal" "$tmp/stderr.txt"; then
        exit "$status"
    fi
    trap - INT
    named=""
    for v in DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER; do
        eval "value=\${$v-}"
        if [ -n "$value" ]; then named="$named, $v=$value"; fi
    done
    echo "run-demo: no window can be opened (${named#, }); playing the scripted round headless" >&2
else
    echo "run-demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); playing the" \
         "scripted round headless" >&2
fi
out=$PWD/out
mkdir -p "$out"
build/kestrum --rom-path "$roms" --headless --frames 620 --input tests/demo/ko.input \
    --screenshot 90:"$out/title.png" --screenshot 250:"$out/fight.png" \
    --screenshot 420:"$out/knockout.png" --wav "$out/demo.wav" "$@"
echo "run-demo: screenshots $out/title.png, $out/fight.png, $out/knockout.png; audio $out/demo.wav"
