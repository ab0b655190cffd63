#!/usr/bin/env bash
# From a fresh Debian 12 machine: builds the Windows release (scripts/
# build-windows.sh) and runs its tests under Wine, in a Wine prefix inside the
# build folder. Also builds the Linux program and modules, so that one test
# can compare the XA files both builds write from the same inputs.
#
#   scripts/test-windows.sh [BUILD_DIR]     (default: build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$root/build-windows}")
cd "$root"
. scripts/common.sh

# The Linux side of the comparison (and ffmpeg, which makes its inputs).
scripts/install-deps.sh
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ccache_launcher[@]}" >/dev/null
fi
cmake --build build -j"$(nproc)" --target veltrane audiere IMAMgr

scripts/build-windows.sh "$build_dir"
cmake -S . -B "$build_dir" -DVELTRANE_LINUX_PROGRAM_DIR="$root/build/bin" >/dev/null

export WINEPREFIX=$build_dir/wine WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX" >&2
  "$wine" wineboot --init >/dev/null 2>&1
  "$wineserver" --wait
fi
# One Wine server for the whole run: each test program starts in a fraction
# of a second instead of starting a server of its own.
"$wineserver" --persistent || true # one may be running already
# Wine's own service processes start with the first program and outlive it;
# started here, they hold /dev/null rather than the output pipe of CTest's
# test listing, which would otherwise wait for them until its time-out.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
trap '"$wineserver" --kill 2>/dev/null || true' EXIT

started=$SECONDS
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
echo "Windows tests under Wine: $((SECONDS - started)) s" >&2
