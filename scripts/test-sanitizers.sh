#!/usr/bin/env bash
# Builds the engine, the modules, the command line and their tests with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs those tests, then
# gives every fuzzer a short run (SECONDS each, default 60).
#
#   scripts/test-sanitizers.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
seconds="${1:-60}"
scripts/install-deps.sh
# The window's tests stay in the plain build: Qt's own libraries are not
# instrumented.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRANE_SANITIZE=ON \
    -DVELTRANE_BUILD_UI=OFF -DVELTRANE_BUILD_BENCH=OFF "${ccache_launcher[@]}" >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
scripts/fuzz.sh "$seconds"
