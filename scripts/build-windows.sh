#!/usr/bin/env bash
# Cross-builds the Windows x86-64 release on Debian with MinGW-w64: the
# libraries first (scripts/build-windows-deps.sh, once), then veltrane.exe,
# audiere.dll, IMAMgr.dll and the test programs into build-windows/, then
# dist/veltrane-<version>-windows-x64.zip. Installs what is missing.
#
#   scripts/build-windows.sh [BUILD_DIR]     (default: build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$root/build-windows}")
host=x86_64-w64-mingw32

"$root/scripts/build-windows-deps.sh" "$build_dir"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
started=$SECONDS
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW-w64-x86_64.cmake" \
  -DVELTRANE_WINDOWS_DEPS="$build_dir/deps/prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
echo "Windows project built in $((SECONDS - started)) s" >&2

# --- The release: the program and its two modules side by side ---
bin=$build_dir/bin
release_files=(veltrane.exe audiere.dll IMAMgr.dll)
# The Win32 window, veltrane-gui.exe, joins the release here once it is built.
for optional in veltrane-gui.exe; do
  if [ -f "$bin/$optional" ]; then release_files+=("$optional"); fi
done

# Only system DLLs may be imported: everything else is linked in statically.
system_dlls='^(kernel32|user32|gdi32|shell32|shlwapi|advapi32|ole32|oleaut32|comdlg32|comctl32|msvcrt|ws2_32|bcrypt|uxtheme|version)\.dll$'
for f in "${release_files[@]}"; do
  while read -r dll; do
    if ! [[ ${dll,,} =~ $system_dlls ]]; then
      echo "$f imports $dll, which is not a system DLL" >&2
      exit 1
    fi
  done < <("$host-objdump" -p "$bin/$f" | sed -n 's/^\s*DLL Name: //p')
done

version=$(sed -n 's/^project(Veltrane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=veltrane-$version-windows-x64
stage=$build_dir/dist/$name
rm -rf "$stage"
mkdir -p "$stage" "$root/dist"
for f in "${release_files[@]}"; do
  "$host-strip" -o "$stage/$f" "$bin/$f"
done
# Windows line ends for Notepad.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"
zip_file=$root/dist/$name.zip
rm -f "$zip_file"
(cd "$build_dir/dist" && zip -q -r -X "$zip_file" "$name")
echo "Release: $zip_file ($(stat -c %s "$zip_file") bytes)" >&2
