#!/usr/bin/env bash
# Builds the libraries the Windows release links, from Debian's own source
# packages, with the MinGW-w64 cross compilers:
#   libmpg123, libsndfile with libogg / libvorbis / libFLAC / libopus, libsoxr,
#   plus GoogleTest (from Debian's googletest sources) and CLI11 (headers only).
# libmp3lame joins libsndfile as on Debian (the tests write their MP3 fixtures
# through it). The LGPL libraries (libsndfile, libmpg123, libmp3lame, libsoxr)
# are DLLs of their own, so that a user can replace them; the BSD-style codec
# libraries are static, linked into libsndfile's DLL. Only the libraries and
# the codecs in use are built: no programs, no documentation, no tests of theirs.
#
#   scripts/build-windows-deps.sh [BUILD_DIR]     (default: build-windows)
#
# Installs into BUILD_DIR/deps/prefix; a stamp there makes a second run return
# at once, until this script changes. For the release's notices and sources it
# also keeps:
#   BUILD_DIR/deps/sources/               the Debian source packages, as fetched
#   prefix/share/veltrane-deps/files.tsv  each installed file, its source
#                                         package and version
#   prefix/share/veltrane-deps/copyright/SOURCE  each one's debian/copyright
#   prefix/share/veltrane-deps/maps/      linker maps of the DLLs built here
#                                         (which archives went into them)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$root/build-windows}")
deps=$build_dir/deps
prefix=$deps/prefix
stamp=$prefix/.veltrane-deps
toolchain=$root/cmake/MinGW-w64-x86_64.cmake
host=x86_64-w64-mingw32
jobs=$(nproc)

if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 "$@"
}

# --- Debian packages: cross compilers, Wine, tools, and the source recipes ---
packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 zip cmake ninja-build make pkg-config dpkg-dev xz-utils bzip2
  googletest libcli11-dev
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

own_sources=$root/scripts/windows-deps
sig=$(cat "$0" "$toolchain" "$own_sources"/* | sha256sum | cut -c1-16)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sig" ]; then
  echo "Windows libraries: up to date in $prefix" >&2
  exit 0
fi

# apt-get source needs a deb-src line for the suite this machine runs.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  . /etc/os-release
  echo "Adding deb-src lines for $VERSION_CODENAME" >&2
  "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/veltrane-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME $VERSION_CODENAME-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $VERSION_CODENAME-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_get update -qq
fi

started=$SECONDS
rm -rf "$deps"
info=$prefix/share/veltrane-deps
mkdir -p "$deps/src" "$deps/build" "$deps/sources" "$info/copyright" "$info/maps"
log=$deps/build.log
: >"$log"
run() {
  if ! "$@" >>"$log" 2>&1; then
    echo "Failed: $*" >&2
    tail -40 "$log" >&2
    exit 1
  fi
}

# --- Sources: apt-get source fails when the archive lacks an upstream
# tarball's .asc, so fetch only, then unpack without checking signatures ---
# CLI11's headers come from the installed libcli11-dev; its source package is
# fetched (at that version) for the release's sources only.
cli11_version=$(dpkg-query -W -f='${Version}' libcli11-dev)
sources=(mpg123 lame libsndfile libogg libvorbis flac opus libsoxr)
echo "Fetching Debian sources: ${sources[*]} cli11" >&2
(cd "$deps/src" && apt-get source --download-only "${sources[@]}" "cli11=$cli11_version" \
  >>"$log" 2>&1) || true
declare -A srcdir srcversion
for s in "${sources[@]}" cli11; do
  dsc=$(ls "$deps/src/${s}_"*.dsc 2>/dev/null | head -1)
  if [ -z "$dsc" ]; then
    echo "Could not fetch the source package $s" >&2
    tail -20 "$log" >&2
    exit 1
  fi
  (cd "$deps/src" && run dpkg-source -x --no-check "$(basename "$dsc")")
  srcdir[$s]=$(ls -d "$deps/src/${s}-"*/ | head -1)
  srcversion[$s]=$(sed -n 's/^Version: //p' "$dsc")
  cp "${srcdir[$s]}/debian/copyright" "$info/copyright/$s"
  # The source package exactly as fetched: the .dsc and the files it lists
  # (but an upstream signature the archive lacks).
  for f in "$(basename "$dsc")" $(sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} [0-9]* //p' "$dsc"); do
    if [ -f "$deps/src/$f" ]; then cp "$deps/src/$f" "$deps/sources/"
    elif [[ $f != *.asc ]]; then echo "Missing from $s: $f" >&2; exit 1
    fi
  done
done

# Each file installed since the last call belongs to source package $1.
: >"$info/files.tsv"
record() { # source-package
  (cd "$prefix" && find . -type f ! -path './share/veltrane-deps/*' | sed 's|^\./||' | sort) \
    >"$deps/files.now"
  cut -f1 "$info/files.tsv" | sort >"$deps/files.known"
  comm -23 "$deps/files.now" "$deps/files.known" |
    sed "s|\$|\t$1\t${srcversion[$1]}|" >>"$info/files.tsv"
}

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
# The same optimisation Debian builds its own packages with.
opt="-O2 -DNDEBUG"
# A DLL of ours imports only system DLLs and its fellows: the compiler's
# runtime is linked in. Its linker map names the archives that went into it.
dll_ldflags() { # name
  echo "-static-libgcc -Wl,-Map=$info/maps/$1.map"
}

cmake_build() { # name source-dir options...
  local name=$1 src=$2
  shift 2
  echo "Building $name" >&2
  run cmake -S "$src" -B "$deps/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELTRANE_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$opt" -DCMAKE_CXX_FLAGS_RELEASE="$opt" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  run cmake --build "$deps/build/$name" -j"$jobs"
  run cmake --install "$deps/build/$name"
}

configure_build() { # name source-dir configure-options...
  local name=$1 src=$2
  shift 2
  echo "Building $name" >&2
  mkdir -p "$deps/build/$name"
  (cd "$deps/build/$name" && run "$src/configure" --host=$host --prefix="$prefix" \
    --disable-dependency-tracking CFLAGS="$opt" "$@")
}

# MPEG audio: the library alone, none of mpg123's programs or output modules.
configure_build mpg123 "${srcdir[mpg123]}" --enable-shared --disable-static \
  LDFLAGS="$(dll_ldflags mpg123)" --disable-modules --with-audio=dummy \
  --with-default-audio=dummy --disable-network --disable-ipv6
run make -C "$deps/build/mpg123" -j"$jobs" lib_LTLIBRARIES=src/libmpg123/libmpg123.la \
  pkgconfig_DATA=libmpg123.pc nodist_include_HEADERS=src/libmpg123/mpg123.h \
  install-libLTLIBRARIES install-pkgconfigDATA install-includeHEADERS \
  install-nodist_includeHEADERS
record mpg123

# MP3 encoding for libsndfile: the library alone.
configure_build lame "${srcdir[lame]}" --enable-shared --disable-static \
  LDFLAGS="$(dll_ldflags lame)" --disable-frontend --disable-decoder \
  --disable-gtktest --disable-analyzer-hooks
# Its list of exports names functions of the decoder left out here (and one
# that 3.100 lacks): a DLL cannot export what it lacks, so it exports
# everything it has instead.
run make -C "$deps/build/lame/libmp3lame" -j"$jobs" \
  libmp3lame_la_LDFLAGS="-version-info 0:0 -no-undefined" install
run make -C "$deps/build/lame/include" install
record lame

# Opus through its configure script: the release tarball lacks a file its CMake
# build needs. No stack protector and no _FORTIFY_SOURCE (a defined value keeps
# configure from adding its own): both need MinGW's libssp.
configure_build opus "${srcdir[opus]}" --disable-shared --enable-static --disable-doc \
  --disable-extra-programs --disable-stack-protector CPPFLAGS=-D_FORTIFY_SOURCE=0
run make -C "$deps/build/opus" -j"$jobs" install
record opus

cmake_build ogg "${srcdir[libogg]}" -DINSTALL_DOCS=OFF
record libogg
# Vorbis decodes in floating point, so its samples match Debian's only with the
# code Debian compiles: its configure script puts "-O3 -ffast-math -mno-ieee-fp
# -D_REENTRANT -fsigned-char" first and dpkg's -O2 after, which wins (with
# -O3 some samples come out a step apart). Its cos() and sin() come from
# vorbis-trig.c, not from MinGW-w64's x87 code: see vorbis-trig.h.
cmake_build vorbis "${srcdir[libvorbis]}" -DCMAKE_C_FLAGS_RELEASE="-O2 -ffast-math -mno-ieee-fp \
-fsigned-char -D_REENTRANT -DNDEBUG -include $own_sources/vorbis-trig.h"
run "$CC" -O2 -c "$own_sources/vorbis-trig.c" -o "$deps/build/vorbis-trig.o"
run "$AR" rs "$prefix/lib/libvorbis.a" "$deps/build/vorbis-trig.o"
record libvorbis
cmake_build flac "${srcdir[flac]}" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
  -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
record flac
# WAVE, AIFF, Ogg Vorbis, Ogg Opus, FLAC and MPEG, as Debian's libsndfile: a
# DLL with the BSD-style codecs inside, importing libmpg123's and libmp3lame's.
# FLAC__NO_DLL: libFLAC is linked statically, not imported from a DLL.
cmake_build sndfile "${srcdir[libsndfile]}" -DCMAKE_C_FLAGS=-DFLAC__NO_DLL \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_SHARED_LINKER_FLAGS="$(dll_ldflags sndfile)" \
  -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DENABLE_MPEG=ON -DENABLE_EXTERNAL_LIBS=ON \
  -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=OFF
record libsndfile
cmake_build soxr "${srcdir[libsoxr]}" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_SHARED_LINKER_FLAGS="$(dll_ldflags soxr)" \
  -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
# libsoxr writes no pkg-config file for Windows.
soxr_version=$(basename "${srcdir[libsoxr]}")
cat >"$prefix/lib/pkgconfig/soxr.pc" <<EOF
prefix=$prefix
Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: ${soxr_version#libsoxr-}
Libs: -L\${prefix}/lib -lsoxr
Cflags: -I\${prefix}/include
EOF
record libsoxr
srcversion[googletest]=$(dpkg-query -W -f='${Version}' googletest)
cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
record googletest

# CLI11 is headers only; its package file finds them relative to itself.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/CLI "$prefix/include/"
cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
record cli11

rm -rf "$deps/src" "$deps/build"
echo "$sig" >"$stamp"
echo "Windows libraries built in $((SECONDS - started)) s into $prefix" >&2
