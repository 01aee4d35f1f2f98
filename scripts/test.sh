#!/bin/sh
# Installs what is missing, builds, and runs every test: scripts/test.sh [release|asan|clang]
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
kind=${1:-release}
scripts/build.sh "$kind"
case "$kind" in
asan) dir=build-asan ;;
clang) dir=build-clang ;;
*) dir=build ;;
esac
ctest --test-dir "$dir" --output-on-failure -j "${JOBS:-$(nproc)}"
