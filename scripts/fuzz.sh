#!/usr/bin/env bash
# Fuzzes with libFuzzer, for a bounded time each: the XA readers of the
# command-line front end (`info` and `extract`), the decoder module as the
# engine loads it, the removal of a leading ID3v2 tag and the jobs file of
# `batch`. Builds its own
# clang build folder with AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [SECONDS_PER_FUZZER [FUZZER...]]    (default 60, all)
#
# The fuzzers: XAInfoFuzzer XAExtractFuzzer DecoderFuzzer Id3v2StripFuzzer
# JobsFileFuzzer.
# VELTRANE_FUZZ_RUNS=N also ends each run after N executions.
# Findings (crash-*, leak-*, oom-*, timeout-* files) land in the build
# folder's fuzz/ folder; the status is non-zero when any fuzzer found
# something. `scripts/fuzz.sh 60` (the CI smoke run) is four minutes of
# fuzzing after the build.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
seconds="${1:-60}"
shift || true
fuzzers=("$@")
if [ "${#fuzzers[@]}" -eq 0 ]; then
    fuzzers=(XAInfoFuzzer XAExtractFuzzer DecoderFuzzer Id3v2StripFuzzer JobsFileFuzzer)
fi
runs="${VELTRANE_FUZZ_RUNS:--1}"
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
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja "${ccache_launcher[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELTRANE_BUILD_UI=OFF -DVELTRANE_BUILD_TESTS=OFF -DVELTRANE_BUILD_BENCH=OFF \
    -DVELTRANE_FUZZ=ON \
    -DCMAKE_C_FLAGS="$sanitizers $machine -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="$sanitizers $machine -fsanitize=fuzzer-no-link -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$linking" \
    -DCMAKE_SHARED_LINKER_FLAGS="$linking" >/dev/null
cmake --build "$build" -j2 --target "${fuzzers[@]}" XASeedWriter InputSeedWriter IMAMgr audiere

work="$build/fuzz"
mkdir -p "$work/seeds" "$work/input-seeds" "$work/jobs-seeds"
"$build/bin/XASeedWriter" "$work/seeds"
"$build/bin/InputSeedWriter" "$work/input-seeds"
# Jobs files as users write them: comments, quotes of both kinds, escapes,
# switches, a byte-order mark and CR LF line ends.
printf '%s\n' '# soundtrack' 'out.xa a.mp3 --game dpl --compress' \
    '"my music/b.xa" "my music/x.ogg" y.wav --game driv3r --resample --adapt' \
    "'c d.xa' e\\ f.mp3 --game dpl --no-backup # keep" >"$work/jobs-seeds/posix"
printf '\xEF\xBB\xBFC:\\xa\\o.xa "D:\\m\\a b.mp3" --game dpl\r\n\r\nout.xa in.wav\r\n' \
    >"$work/jobs-seeds/windows"

# A small quarantine, kept mapped: a use after free is still caught soon
# after the free, and the decoders' short-lived buffers no longer cost fresh
# pages on every input (three times the executions).
export ASAN_OPTIONS="quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# The decoder and tag fuzzers write every input to a file: on a RAM disk
# when there is one.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
export LSAN_OPTIONS="suppressions=$PWD/fuzz/leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

status=0
for fuzzer in "${fuzzers[@]}"; do
    # XA files up to 1 MiB; audio files up to 64 KiB, which decode to some
    # seconds of audio, read four times over.
    case "$fuzzer" in
    XA*) seeds=seeds maxLength=1048576 ;;
    JobsFile*) seeds=jobs-seeds maxLength=16384 ;;
    *) seeds=input-seeds maxLength=65536 ;;
    esac
    corpus="$work/corpus-$fuzzer"
    mkdir -p "$corpus"
    echo "== $fuzzer: $seconds s" >&2
    # Any single allocation above 64 MiB, a resident size above 1 GiB, an
    # input that takes 30 s, and leaks count as findings.
    # libFuzzer puts the C++ library ahead of the sanitizer runtime, which
    # must come first: preload it.
    if ! (cd "$work" && LD_PRELOAD="$runtime" "../bin/$fuzzer" "corpus-$fuzzer" "$seeds" \
            -max_total_time="$seconds" -runs="$runs" -max_len="$maxLength" -timeout=30 \
            -malloc_limit_mb=64 -rss_limit_mb=1024 -detect_leaks=1 \
            -print_final_stats=1 2>"$fuzzer.log"); then
        status=1
        echo "$fuzzer found a problem; see $work/$fuzzer.log" >&2
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' "$work/$fuzzer.log" >&2 || true
done
exit "$status"
