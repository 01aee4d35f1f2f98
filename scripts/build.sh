#!/bin/sh
# Configures and builds one tree: scripts/build.sh [release|asan]
set -e
cd "$(dirname "$0")/.."
kind=${1:-release}
case "$kind" in
release) dir=build; flags="-DCMAKE_BUILD_TYPE=Release" ;;
asan) dir=build-asan; flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_SANITIZE=ON -DKESTRUM_BENCH=OFF" ;;
*) echo "usage: $0 [release|asan]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja $flags $KESTRUM_CMAKE_ARGS >/dev/null
cmake --build "$dir" -j "$(nproc)"
