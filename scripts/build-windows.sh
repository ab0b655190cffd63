#!/usr/bin/env bash
# Cross-builds the Windows x86-64 release on Debian with MinGW-w64: the
# libraries first (scripts/build-windows-deps.sh, once), then veltrane.exe,
# audiere.dll, IMAMgr.dll and the test programs into build-windows/, then
# dist/veltrane-<version>-windows-x64.zip (with the library DLLs, LICENSE and
# THIRD-PARTY-NOTICES.txt) and dist/veltrane-<version>-windows-x64-sources.zip
# (the Debian source packages of its libraries, as built, and the scripts that
# rebuild the same DLLs from them: scripts/check-windows-sources.sh checks
# that). Installs what is missing.
#
#   scripts/build-windows.sh [BUILD_DIR]     (default: build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$root/build-windows}")
host=x86_64-w64-mingw32
. "$root/scripts/common.sh"

"$root/scripts/build-windows-deps.sh" "$build_dir"

started=$SECONDS
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW-w64-x86_64.cmake" \
  -DVELTRANE_WINDOWS_DEPS="$build_dir/deps/prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${ccache_launcher[@]}" >/dev/null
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

version=$(project_version)
name=veltrane-$version-windows-x64
sources_name=$name-sources
stage=$build_dir/dist/$name
rm -rf "$stage"
mkdir -p "$stage" "$root/dist"
# strip writes a time stamp into each file: the libraries keep none, as they
# were built (so that the sources zip rebuilds them byte for byte), and ours
# get the last commit's date.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  ours_date=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
else
  ours_date=${SOURCE_DATE_EPOCH:-$(date +%s)}
fi
for f in "${release_files[@]}"; do
  stamp=$ours_date
  if [ -f "$deps_bin/$f" ]; then stamp=0; fi
  SOURCE_DATE_EPOCH=$stamp "$host-strip" -o "$stage/$f" "$bin/$f"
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
# (upstream tarballs with Debian's patches), and what built them, at the
# paths the script expects: from the unzipped folder alone,
# scripts/build-windows-deps.sh builds the same DLLs from debian-sources/.
sources=$build_dir/dist/$sources_name
rm -rf "$sources"
mkdir -p "$sources/debian-sources" "$sources/scripts" "$sources/cmake"
cp -L "$build_dir"/deps/sources/* "$sources/debian-sources/"
cp "$root/scripts/build-windows-deps.sh" "$root/scripts/common.sh" "$sources/scripts/"
cp -r "$root/scripts/windows-deps" "$sources/scripts/"
cp "$root/cmake/MinGW-w64-x86_64.cmake" "$sources/cmake/"
cat >"$sources/README.txt" <<EOF
Sources of the libraries in $name.zip

debian-sources/  Debian 12's source packages, exactly as the release was built
                 from them: each .dsc names its upstream tarball and Debian's
                 changes. Unpack one with "dpkg-source -x NAME.dsc".
scripts/         build-windows-deps.sh, the script that built them with
                 MinGW-w64 on Debian 12 (it says each library's options), the
                 helper it uses and the files it adds to libvorbis
cmake/           the CMake toolchain file it builds with

To rebuild the DLLs, on Debian 12 (amd64), in this folder:

    scripts/build-windows-deps.sh

It installs the MinGW-w64 cross compilers and the tools it needs (with sudo
when not run as root), builds every library from debian-sources/ (it fetches
nothing), and leaves them in build-windows/deps/prefix: bin/ holds
libsndfile.dll, libmpg123-0.dll, libmp3lame-0.dll and libsoxr.dll, the same
bytes as the release's once stripped as the release strips them, without a
time stamp: "SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip FILE".
"scripts/build-windows-deps.sh --only mpg123" builds one library (the names
are the source packages'). Replace a DLL in the release with your own build
of the same interface to use it.
EOF
sed -i 's/$/\r/' "$sources/README.txt"
sources_zip=$root/dist/$sources_name.zip
rm -f "$sources_zip"
(cd "$build_dir/dist" && zip -q -r -X "$sources_zip" "$sources_name")
echo "Sources: $sources_zip ($(stat -c %s "$sources_zip") bytes)" >&2
