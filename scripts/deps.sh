#!/bin/sh
# Installs the Debian packages the build, the demo ROM set and the tests need.
set -e
PKGS="cmake ninja-build g++ pkg-config libsdl2-dev libx11-dev libgtest-dev libgmock-dev libbenchmark-dev
clang libz80ex-dev ffmpeg binutils-m68k-linux-gnu gcc-m68k-linux-gnu binutils-z80 python3 xvfb xauth"
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
    $SUDO apt-get update -q || true
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi
