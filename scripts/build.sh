#!/bin/sh
# Configures and builds one tree: scripts/build.sh [release|asan|clang] [TARGET...]
# Without targets it builds everything; JOBS sets the parallel jobs (default:
# all cores). The tree is configured for the demo every time, whatever was
# configured there before: the ROM set built from demo/ (in the tree's
# demo/roms), no missed-entry list, and the demo's own bank (an empty bank is
# the set's own). A build for other ROMs belongs in a tree of its own.
set -e
cd "$(dirname "$0")/.."
kind=${1:-release}
[ $# -gt 0 ] && shift
case "$kind" in
release) dir=build; flags="-DCMAKE_BUILD_TYPE=Release" ;;
asan) dir=build-asan; flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_SANITIZE=ON -DKESTRUM_BENCH=OFF" ;;
clang) dir=build-clang; flags="-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" ;;
*) echo "usage: $0 [release|asan|clang] [TARGET...]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja $flags "-DKESTRUM_ROM_DIR=$PWD/$dir/demo/roms" -DKESTRUM_MISSES= \
    -DKESTRUM_BANK= $KESTRUM_CMAKE_ARGS >/dev/null
targets=""
for t in "$@"; do targets="$targets --target $t"; done
cmake --build "$dir" -j "${JOBS:-$(nproc)}" $targets
