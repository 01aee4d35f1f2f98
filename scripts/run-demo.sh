#!/bin/sh
# Installs what is missing, builds only the program and the demo ROM set (no
# tests or benchmarks) and plays the demo; JOBS sets the parallel build jobs
# (default: all cores). Without a display it plays a scripted round headless
# (a coin, start, player 1 kicks player 2 down) and saves screenshots of the
# title, the fight and the knock-out and the round's audio into out/.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release kestrum demo_roms
roms=build/demo/roms
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then
    exec build/kestrum --rom-path "$roms" "$@"
fi
out=$PWD/out
mkdir -p "$out"
build/kestrum --rom-path "$roms" --headless --frames 620 --input tests/demo/ko.input \
    --screenshot 90:"$out/title.png" --screenshot 250:"$out/fight.png" \
    --screenshot 420:"$out/knockout.png" --wav "$out/demo.wav" "$@"
echo "run-demo: screenshots $out/title.png, $out/fight.png, $out/knockout.png; audio $out/demo.wav"
