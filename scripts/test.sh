#!/bin/sh
# Installs what is missing, builds, and runs every test: scripts/test.sh [release|asan]
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
kind=${1:-release}
scripts/build.sh "$kind"
if [ "$kind" = asan ]; then dir=build-asan; else dir=build; fi
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
