#!/usr/bin/env bash
# Cross-builds the Windows x86-64 release on Debian with MinGW-w64: the
# libraries first (scripts/build-windows-deps.sh, once), then veltrane.exe,
# audiere.dll, IMAMgr.dll and the test programs into build-windows/, then
# dist/veltrane-<version>-windows-x64.zip (with the library DLLs, LICENSE and
# THIRD-PARTY-NOTICES.txt) and dist/veltrane-<version>-windows-x64-sources.zip
# (the Debian source packages of its libraries, as built). Installs what is
# missing.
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

# The library DLLs the release imports, and theirs: from the deps prefix.
deps_bin=$build_dir/deps/prefix/bin
pending=("${release_files[@]}")
while [ ${#pending[@]} -gt 0 ]; do
  f=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    if [ -f "$deps_bin/$dll" ] && [[ " ${release_files[*]} " != *" $dll "* ]]; then
      release_files+=("$dll")
      pending+=("$dll")
    fi
  done < <("$host-objdump" -p "$bin/$f" | sed -n 's/^\s*DLL Name: //p')
done

# Only system DLLs and the release's own may be imported.
system_dlls='^(kernel32|user32|gdi32|shell32|shlwapi|advapi32|ole32|oleaut32|comdlg32|comctl32|msvcrt|ws2_32|bcrypt|uxtheme|version)\.dll$'
for f in "${release_files[@]}"; do
  while read -r dll; do
    if ! [[ ${dll,,} =~ $system_dlls ]] && [[ " ${release_files[*]} " != *" $dll "* ]]; then
      echo "$f imports $dll, which is neither a system DLL nor in the release" >&2
      exit 1
    fi
  done < <("$host-objdump" -p "$bin/$f" | sed -n 's/^\s*DLL Name: //p')
done

version=$(sed -n 's/^project(Veltrane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=veltrane-$version-windows-x64
sources_name=$name-sources
stage=$build_dir/dist/$name
rm -rf "$stage"
mkdir -p "$stage" "$root/dist"
for f in "${release_files[@]}"; do
  "$host-strip" -o "$stage/$f" "$bin/$f"
done
# Windows line ends for Notepad.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"
sed -e 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE"
stage_binaries=()
for f in "${release_files[@]}"; do stage_binaries+=("$stage/$f"); done
python3 "$root/scripts/third-party-notices.py" windows "$build_dir" "$stage/THIRD-PARTY-NOTICES.txt" \
  "${stage_binaries[@]}" --version "$version" --deps "$build_dir/deps/prefix" \
  --sources-zip "$sources_name.zip"
sed -i 's/$/\r/' "$stage/THIRD-PARTY-NOTICES.txt"
zip_file=$root/dist/$name.zip
rm -f "$zip_file"
(cd "$build_dir/dist" && zip -q -r -X "$zip_file" "$name")
echo "Release: $zip_file ($(stat -c %s "$zip_file") bytes)" >&2

# The corresponding sources: Debian's source packages as fetched and built
# (upstream tarballs with Debian's patches), and the script that built them.
sources=$build_dir/dist/$sources_name
rm -rf "$sources"
mkdir -p "$sources/debian-sources" "$sources/build"
cp "$build_dir"/deps/sources/* "$sources/debian-sources/"
cp "$root/scripts/build-windows-deps.sh" "$root/cmake/MinGW-w64-x86_64.cmake" "$sources/build/"
cp -r "$root/scripts/windows-deps" "$sources/build/"
cat >"$sources/README.txt" <<EOF
Sources of the libraries in $name.zip

debian-sources/  Debian 12's source packages, exactly as the release was built
                 from them: each .dsc names its upstream tarball and Debian's
                 changes. Unpack one with "dpkg-source -x NAME.dsc".
build/           the script that built them with MinGW-w64 on Debian 12
                 (build-windows-deps.sh, with the toolchain file and the files
                 it adds to libvorbis), which says each library's options.
EOF
sed -i 's/$/\r/' "$sources/README.txt"
sources_zip=$root/dist/$sources_name.zip
rm -f "$sources_zip"
(cd "$build_dir/dist" && zip -q -r -X "$sources_zip" "$sources_name")
echo "Sources: $sources_zip ($(stat -c %s "$sources_zip") bytes)" >&2
