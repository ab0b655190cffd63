#!/usr/bin/env bash
# Fuzzes the XA readers of the command-line front end (`info` and `extract`)
# with libFuzzer for a bounded time each. Builds its own clang build folder
# with AddressSanitizer and UndefinedBehaviorSanitizer; not part of the tests.
#
#   scripts/fuzz.sh [SECONDS_PER_FUZZER]    (default 60)
#
# Findings (crash-*, leak-*, oom-* files) land in the build folder's fuzz/
# folder; the status is non-zero when any fuzzer found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${VELTRANE_FUZZ_BUILD:-build-fuzz}"

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
# This build runs only on this machine, so it may use what its processor has:
# the compressor's vectorised search is then fuzzed in its AVX2 form.
machine=""
if grep -qw avx2 /proc/cpuinfo 2>/dev/null; then
    machine="-mavx2"
fi
# The compressor module is instrumented too and links with --no-undefined, so
# programs and module share the sanitizer runtime as a shared library.
runtime="$(clang -print-file-name=libclang_rt.asan-x86_64.so)"
linking="$sanitizers -shared-libasan -Wl,-rpath,$(dirname "$runtime")"
# Every library is instrumented for coverage; only the fuzzers link libFuzzer.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTRANE_BUILD_UI=OFF -DVELTRANE_BUILD_TESTS=OFF -DVELTRANE_BUILD_BENCH=OFF \
    -DVELTRANE_FUZZ=ON \
    -DCMAKE_C_FLAGS="$sanitizers $machine -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="$sanitizers $machine -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$linking" \
    -DCMAKE_SHARED_LINKER_FLAGS="$linking" >/dev/null
cmake --build "$build" --target XAInfoFuzzer XAExtractFuzzer XASeedWriter IMAMgr -j2

work="$build/fuzz"
seeds="$work/seeds"
mkdir -p "$seeds"
"$build/bin/XASeedWriter" "$seeds"

status=0
for fuzzer in XAInfoFuzzer XAExtractFuzzer; do
    corpus="$work/corpus-$fuzzer"
    mkdir -p "$corpus"
    echo "== $fuzzer: $seconds s" >&2
    # Inputs up to 1 MiB; any single allocation above 64 MiB or a resident
    # size above 1 GiB counts as a finding, as do leaks.
    # libFuzzer puts the C++ library ahead of the sanitizer runtime, which
    # must come first: preload it.
    if ! (cd "$work" && LD_PRELOAD="$runtime" "../bin/$fuzzer" "corpus-$fuzzer" seeds \
            -max_total_time="$seconds" -max_len=1048576 \
            -malloc_limit_mb=64 -rss_limit_mb=1024 -detect_leaks=1 \
            -print_final_stats=1 2>"$fuzzer.log"); then
        status=1
        echo "$fuzzer found a problem; see $work/$fuzzer.log" >&2
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' "$work/$fuzzer.log" >&2 || true
done
exit "$status"
