#!/usr/bin/env bash
# Builds the libraries the Windows release links statically, from Debian's own
# source packages, with the MinGW-w64 cross compilers:
#   libmpg123, libsndfile with libogg / libvorbis / libFLAC / libopus, libsoxr,
#   plus GoogleTest (from Debian's googletest sources) and CLI11 (headers only).
# libmp3lame joins libsndfile as on Debian, so that the tests can write their
# MP3 fixtures through it. Only the static libraries and the codecs in use are
# built: no programs, no documentation, no tests of theirs.
#
#   scripts/build-windows-deps.sh [BUILD_DIR]     (default: build-windows)
#
# Installs into BUILD_DIR/deps/prefix; a stamp there makes a second run return
# at once, until this script changes.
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
mkdir -p "$deps/src" "$deps/build" "$prefix"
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
sources=(mpg123 lame libsndfile libogg libvorbis flac opus libsoxr)
echo "Fetching Debian sources: ${sources[*]}" >&2
(cd "$deps/src" && apt-get source --download-only "${sources[@]}" >>"$log" 2>&1) || true
declare -A srcdir
for s in "${sources[@]}"; do
  dsc=$(ls "$deps/src/${s}_"*.dsc 2>/dev/null | head -1)
  if [ -z "$dsc" ]; then
    echo "Could not fetch the source package $s" >&2
    tail -20 "$log" >&2
    exit 1
  fi
  (cd "$deps/src" && run dpkg-source -x --no-check "$(basename "$dsc")")
  srcdir[$s]=$(ls -d "$deps/src/${s}-"*/ | head -1)
done

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
# The same optimisation Debian builds its own packages with.
opt="-O2 -DNDEBUG"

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
    --disable-shared --enable-static --disable-dependency-tracking \
    CFLAGS="$opt" "$@")
}

# MPEG audio: the library alone, none of mpg123's programs or output modules.
configure_build mpg123 "${srcdir[mpg123]}" --disable-modules --with-audio=dummy \
  --with-default-audio=dummy --disable-network --disable-ipv6
run make -C "$deps/build/mpg123" -j"$jobs" lib_LTLIBRARIES=src/libmpg123/libmpg123.la \
  pkgconfig_DATA=libmpg123.pc nodist_include_HEADERS=src/libmpg123/mpg123.h \
  install-libLTLIBRARIES install-pkgconfigDATA install-includeHEADERS \
  install-nodist_includeHEADERS

# MP3 encoding for libsndfile: the library alone.
configure_build lame "${srcdir[lame]}" --disable-frontend --disable-decoder \
  --disable-gtktest --disable-analyzer-hooks
run make -C "$deps/build/lame/libmp3lame" -j"$jobs" install
run make -C "$deps/build/lame/include" install

# Opus through its configure script: the release tarball lacks a file its CMake
# build needs. No stack protector and no _FORTIFY_SOURCE (a defined value keeps
# configure from adding its own): both need MinGW's libssp.
configure_build opus "${srcdir[opus]}" --disable-doc --disable-extra-programs \
  --disable-stack-protector CPPFLAGS=-D_FORTIFY_SOURCE=0
run make -C "$deps/build/opus" -j"$jobs" install

cmake_build ogg "${srcdir[libogg]}" -DINSTALL_DOCS=OFF
# Vorbis decodes in floating point, so its samples match Debian's only with the
# code Debian compiles: its configure script puts "-O3 -ffast-math -mno-ieee-fp
# -D_REENTRANT -fsigned-char" first and dpkg's -O2 after, which wins (with
# -O3 some samples come out a step apart). Its cos() and sin() come from
# vorbis-trig.c, not from MinGW-w64's x87 code: see vorbis-trig.h.
cmake_build vorbis "${srcdir[libvorbis]}" -DCMAKE_C_FLAGS_RELEASE="-O2 -ffast-math -mno-ieee-fp \
-fsigned-char -D_REENTRANT -DNDEBUG -include $own_sources/vorbis-trig.h"
run "$CC" -O2 -c "$own_sources/vorbis-trig.c" -o "$deps/build/vorbis-trig.o"
run "$AR" rs "$prefix/lib/libvorbis.a" "$deps/build/vorbis-trig.o"
cmake_build flac "${srcdir[flac]}" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
  -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
# WAVE, AIFF, Ogg Vorbis, Ogg Opus, FLAC and MPEG, as Debian's libsndfile.
# FLAC__NO_DLL: libFLAC is linked statically, not imported from a DLL.
cmake_build sndfile "${srcdir[libsndfile]}" -DCMAKE_C_FLAGS=-DFLAC__NO_DLL \
  -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DENABLE_MPEG=ON -DENABLE_EXTERNAL_LIBS=ON \
  -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=OFF
cmake_build soxr "${srcdir[libsoxr]}" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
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
cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# CLI11 is headers only; its package file finds them relative to itself.
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/CLI "$prefix/include/"
cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"

rm -rf "$deps/src" "$deps/build"
echo "$sig" >"$stamp"
echo "Windows libraries built in $((SECONDS - started)) s into $prefix" >&2
