#!/bin/sh
# Installs what is missing, builds the program and the demo ROM set, and plays it.
# Without a display it runs headless for 600 frames and saves screenshots.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release
roms=build/demo/roms
if [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ]; then
    exec build/kestrum --rom-path "$roms" "$@"
fi
mkdir -p out
exec build/kestrum --rom-path "$roms" --headless --frames 600 \
    --screenshot 120:out/frame120.png --screenshot 599:out/frame599.png --wav out/demo.wav "$@"
