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
#   scripts/build-windows-deps.sh [--sources DIR] [--only NAME,...] [BUILD_DIR]
#
# BUILD_DIR (default: build-windows) gets two links into the cache:
#   BUILD_DIR/deps/prefix    the libraries, headers and package files
#   BUILD_DIR/deps/sources   the Debian source packages they were built from
#
# The cache: each build is kept in CACHE/windows-deps/KEY (CACHE is
# $VELTRANE_CACHE, else $XDG_CACHE_HOME/veltrane, else ~/.cache/veltrane).
# KEY hashes this script and the files it uses, the cross compilers' versions
# and the exact source packages, so a second run with the same ones reuses
# the entry at once. An entry appears only when its build is complete (it is
# built in a folder beside it and renamed); entries unused for 30 days go.
#
# Sources: apt-get source fetches Debian 12's current source packages, unless
# DIR holds them (each NAME_VERSION.dsc and the files it lists): then those
# are built, their checksums checked first. A debian-sources/ folder beside
# scripts/ (as in the release's sources zip) is used as DIR by default, so
# that the zip rebuilds exactly the DLLs that shipped.
#
# --only NAME,... builds only these source packages (and those they need):
# mpg123 lame opus libogg libvorbis flac libsndfile libsoxr googletest cli11.
#
# Besides the libraries, the prefix holds for the release's notices:
#   share/veltrane-deps/files.tsv        each installed file, its source
#                                        package and version
#   share/veltrane-deps/copyright/SOURCE each one's debian/copyright
#   share/veltrane-deps/maps/            linker maps of the DLLs built here
#                                        (which archives went into them)
# Its pkg-config files find the prefix from their own folder, so the prefix
# works through the links. The DLLs are the same bytes wherever they are
# built: no time stamp, no build folder inside.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/common.sh"

usage() {
  sed -n 's/^#   \(scripts\/build-windows-deps.sh .*\)/usage: \1/p' "${BASH_SOURCE[0]}" >&2
  exit 2
}
sources_dir=
only=
build_arg=
while [ $# -gt 0 ]; do
  case $1 in
  --sources) [ $# -ge 2 ] || usage; sources_dir=$(realpath "$2"); shift 2 ;;
  --only) [ $# -ge 2 ] || usage; only=$2; shift 2 ;;
  -h | --help) usage ;;
  -*) echo "Unknown option $1" >&2; usage ;;
  *) [ -z "$build_arg" ] || usage; build_arg=$1; shift ;;
  esac
done
if [ -z "$sources_dir" ] && [ -d "$root/debian-sources" ]; then
  sources_dir=$root/debian-sources
fi
build_dir=$(realpath -m "${build_arg:-$root/build-windows}")
deps=$build_dir/deps
toolchain=$root/cmake/MinGW-w64-x86_64.cmake
own_sources=$root/scripts/windows-deps
host=x86_64-w64-mingw32
jobs=$(nproc)

# --- What to build: source packages, in build order ---
all=(mpg123 lame opus libogg libvorbis flac libsndfile libsoxr googletest cli11)
declare -A needs=([libvorbis]="libogg" [libsndfile]="mpg123 lame opus libogg libvorbis flac")
declare -A wanted=()
if [ -z "$only" ]; then
  for s in "${all[@]}"; do wanted[$s]=1; done
else
  for s in ${only//,/ }; do
    [[ " ${all[*]} " == *" $s "* ]] || { echo "Unknown library $s (one of: ${all[*]})" >&2; exit 2; }
    wanted[$s]=1
    for n in ${needs[$s]:-}; do wanted[$n]=1; done
  done
fi
wants() { [ -n "${wanted[$1]:-}" ]; }
# Those built from a Debian source package here; googletest's comes installed.
sources=()
for s in "${all[@]}"; do
  if wants "$s" && [ "$s" != googletest ]; then sources+=("$s"); fi
done

# --- Debian packages: cross compilers, Wine, tools ---
install_packages gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 wine64 zip cmake ninja-build make pkg-config dpkg-dev xz-utils \
  bzip2 googletest libcli11-dev
cli11_version=$(dpkg-query -W -f='${Version}' libcli11-dev)

# --- The source packages' .dsc files, named with their SHA-256 ---
declare -A dsc_name
if [ -n "$sources_dir" ]; then
  for s in "${sources[@]}"; do
    found=("$sources_dir/${s}_"*.dsc)
    if [ ! -f "${found[0]}" ] || [ ${#found[@]} -ne 1 ]; then
      echo "$sources_dir must hold one ${s}_VERSION.dsc" >&2
      exit 1
    fi
    dsc_name[$s]=$(basename "${found[0]}")
  done
  dsc_list=$(cd "$sources_dir" && for s in "${sources[@]}"; do
    echo "${dsc_name[$s]} SHA256:$(sha256sum <"${dsc_name[$s]}" | cut -d' ' -f1)"
  done)
else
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
  # CLI11's headers come from the installed libcli11-dev; its source package
  # is fetched (at that version) for the release's sources only.
  requests=()
  for s in "${sources[@]}"; do
    if [ "$s" = cli11 ]; then requests+=("cli11=$cli11_version"); else requests+=("$s"); fi
  done
  # What apt-get source would fetch, without fetching it.
  dsc_list=$(apt-get source --print-uris "${requests[@]}" 2>/dev/null |
    sed -n "s/^'[^']*' \([^ ]*\.dsc\) [0-9]* \(SHA256:[0-9a-f]*\)$/\1 \2/p")
  for s in "${sources[@]}"; do
    dsc_name[$s]=$(sed -n "s/^\(${s}_[^ ]*\.dsc\) .*/\1/p" <<<"$dsc_list")
    if [ -z "${dsc_name[$s]}" ]; then
      echo "apt-get source knows no source package $s" >&2
      exit 1
    fi
  done
fi

# --- The cache entry: known before anything is built ---
key=$(
  cat "${BASH_SOURCE[0]}" "$root/scripts/common.sh" "$toolchain" "$own_sources"/* | sha256sum
  dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev cmake \
    googletest libcli11-dev 2>/dev/null || true
  "$host-gcc-posix" --version | head -1
  echo "${!wanted[@]}" | tr ' ' '\n' | sort
  echo "$dsc_list"
)
key=$(sha256sum <<<"$key" | cut -c1-16)
mkdir -p "$veltrane_cache/windows-deps"
cache=$(realpath "$veltrane_cache/windows-deps")
entry=$cache/$key

# BUILD_DIR/deps/prefix and sources become links to the entry.
link_entry() {
  mkdir -p "$deps"
  rm -rf "$deps/prefix" "$deps/sources"
  ln -s "$entry/prefix" "$deps/prefix"
  ln -s "$entry/sources" "$deps/sources"
  touch "$entry"
  # Entries unused for 30 days (this script changed, or Debian updated a
  # source package) go.
  find "$cache" -mindepth 1 -maxdepth 1 -type d -name '[0-9a-f]*' -mtime +30 \
    -exec rm -rf {} + 2>/dev/null || true
  find "$cache" -mindepth 1 -maxdepth 1 -name '*.lock' -mtime +30 -delete 2>/dev/null || true
}
if [ -d "$entry" ]; then
  link_entry
  echo "Windows libraries: reused $entry" >&2
  exit 0
fi

# One build per entry at a time: a second run waits for the first.
exec 9>"$cache/$key.lock"
if ! flock -n 9; then
  echo "Waiting for another build of $entry" >&2
  flock 9
fi
if [ -d "$entry" ]; then
  link_entry
  echo "Windows libraries: reused $entry" >&2
  exit 0
fi
# Builds of this entry that were killed left their folders.
rm -rf "$cache/.$key".partial.*

started=$SECONDS
work=$(mktemp -d "$cache/.$key.partial.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/entry/prefix
info=$prefix/share/veltrane-deps
mkdir -p "$work/src" "$work/build" "$work/entry/sources" "$info/copyright" "$info/maps" "$deps"
log=$deps/build.log
: >"$log"
echo "Building the Windows libraries into $entry (log: $log)" >&2
run() {
  if ! "$@" >>"$log" 2>&1; then
    echo "Failed: $*" >&2
    tail -40 "$log" >&2
    exit 1
  fi
}

# --- Sources: apt-get source fails when the archive lacks an upstream
# tarball's .asc, so fetch only, then unpack without checking signatures
# (apt-get has checked the files; a sources folder's are checked here) ---
if [ -n "$sources_dir" ]; then
  echo "Using the source packages in $sources_dir: ${sources[*]}" >&2
  download=$sources_dir
else
  echo "Fetching Debian sources: ${sources[*]}" >&2
  download=$work/download
  mkdir -p "$download"
  (cd "$download" && apt-get source --download-only "${requests[@]}" >>"$log" 2>&1) || true
fi
declare -A srcdir srcversion
for s in "${sources[@]}"; do
  dsc=$download/${dsc_name[$s]}
  if [ ! -f "$dsc" ]; then
    echo "Could not fetch the source package $s (${dsc_name[$s]})" >&2
    tail -20 "$log" >&2
    exit 1
  fi
  # The source package: the .dsc and the files it lists (but an upstream
  # signature the archive lacks), each with the checksum the .dsc gives.
  cp "$dsc" "$work/entry/sources/"
  while read -r sum _ f; do
    if [ -f "$download/$f" ]; then
      if [ "$(sha256sum <"$download/$f" | cut -d' ' -f1)" != "$sum" ]; then
        echo "$f does not match its checksum in ${dsc_name[$s]}" >&2
        exit 1
      fi
      cp "$download/$f" "$work/entry/sources/"
    elif [[ $f != *.asc ]]; then
      echo "Missing from $s: $f" >&2
      exit 1
    fi
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) /\1 /p' "$dsc")
  (cd "$work/src" && run dpkg-source -x --no-check "$work/entry/sources/${dsc_name[$s]}")
  srcversion[$s]=$(sed -n 's/^Version: //p' "$dsc")
  upstream=${srcversion[$s]#*:}
  srcdir[$s]=$work/src/$s-${upstream%-*}
  cp "${srcdir[$s]}/debian/copyright" "$info/copyright/$s"
done

# Each file installed since the last call belongs to source package $1.
: >"$info/files.tsv"
record() { # source-package
  (cd "$prefix" && find . -type f ! -path './share/veltrane-deps/*' | sed 's|^\./||' | sort) \
    >"$work/files.now"
  cut -f1 "$info/files.tsv" | sort >"$work/files.known"
  comm -23 "$work/files.now" "$work/files.known" |
    sed "s|\$|\t$1\t${srcversion[$1]}|" >>"$info/files.tsv"
}

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
# The same optimisation Debian builds its own packages with. The build
# folder's name stays out of the objects.
opt="-O2 -DNDEBUG -ffile-prefix-map=$work=. -ffile-prefix-map=$own_sources=windows-deps"
# A DLL of ours imports only system DLLs and its fellows: the compiler's
# runtime is linked in. Its linker map names the archives that went into it.
# No time stamp in it, so that two builds give the same bytes.
dll_ldflags() { # name
  echo "-static-libgcc -Wl,--no-insert-timestamp -Wl,-Map=$info/maps/$1.map"
}

cmake_build() { # name source-dir options...
  local name=$1 src=$2
  shift 2
  echo "Building $name" >&2
  run cmake -S "$src" -B "$work/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELTRANE_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$opt" -DCMAKE_CXX_FLAGS_RELEASE="$opt" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  run cmake --build "$work/build/$name" -j"$jobs"
  run cmake --install "$work/build/$name"
}

configure_build() { # name source-dir configure-options...
  local name=$1 src=$2
  shift 2
  echo "Building $name" >&2
  mkdir -p "$work/build/$name"
  (cd "$work/build/$name" && run "$src/configure" --host=$host --prefix="$prefix" \
    --disable-dependency-tracking CFLAGS="$opt" "$@")
}

if wants mpg123; then
  # MPEG audio: the library alone, none of mpg123's programs or output modules.
  configure_build mpg123 "${srcdir[mpg123]}" --enable-shared --disable-static \
    LDFLAGS="$(dll_ldflags mpg123)" --disable-modules --with-audio=dummy \
    --with-default-audio=dummy --disable-network --disable-ipv6
  run make -C "$work/build/mpg123" -j"$jobs" lib_LTLIBRARIES=src/libmpg123/libmpg123.la \
    pkgconfig_DATA=libmpg123.pc nodist_include_HEADERS=src/libmpg123/mpg123.h \
    install-libLTLIBRARIES install-pkgconfigDATA install-includeHEADERS \
    install-nodist_includeHEADERS
  record mpg123
fi

if wants lame; then
  # MP3 encoding for libsndfile: the library alone.
  configure_build lame "${srcdir[lame]}" --enable-shared --disable-static \
    LDFLAGS="$(dll_ldflags lame)" --disable-frontend --disable-decoder \
    --disable-gtktest --disable-analyzer-hooks
  # Its list of exports names functions of the decoder left out here (and one
  # that 3.100 lacks): a DLL cannot export what it lacks, so it exports
  # everything it has instead.
  run make -C "$work/build/lame/libmp3lame" -j"$jobs" \
    libmp3lame_la_LDFLAGS="-version-info 0:0 -no-undefined" install
  run make -C "$work/build/lame/include" install
  record lame
fi

if wants opus; then
  # Opus through its configure script: the release tarball lacks a file its
  # CMake build needs. No stack protector and no _FORTIFY_SOURCE (a defined
  # value keeps configure from adding its own): both need MinGW's libssp.
  configure_build opus "${srcdir[opus]}" --disable-shared --enable-static --disable-doc \
    --disable-extra-programs --disable-stack-protector CPPFLAGS=-D_FORTIFY_SOURCE=0
  run make -C "$work/build/opus" -j"$jobs" install
  record opus
fi

if wants libogg; then
  cmake_build ogg "${srcdir[libogg]}" -DINSTALL_DOCS=OFF
  record libogg
fi
if wants libvorbis; then
  # Vorbis decodes in floating point, so its samples match Debian's only with
  # the code Debian compiles: its configure script puts "-O3 -ffast-math
  # -mno-ieee-fp -D_REENTRANT -fsigned-char" first and dpkg's -O2 after, which
  # wins (with -O3 some samples come out a step apart). Its cos() and sin()
  # come from vorbis-trig.c, not from MinGW-w64's x87 code: see vorbis-trig.h.
  cmake_build vorbis "${srcdir[libvorbis]}" -DCMAKE_C_FLAGS_RELEASE="$opt -ffast-math \
-mno-ieee-fp -fsigned-char -D_REENTRANT -include $own_sources/vorbis-trig.h"
  run "$CC" -O2 -c "$own_sources/vorbis-trig.c" -o "$work/build/vorbis-trig.o"
  run "$AR" rs "$prefix/lib/libvorbis.a" "$work/build/vorbis-trig.o"
  record libvorbis
fi
if wants flac; then
  cmake_build flac "${srcdir[flac]}" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
    -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
  record flac
fi
if wants libsndfile; then
  # WAVE, AIFF, Ogg Vorbis, Ogg Opus, FLAC and MPEG, as Debian's libsndfile: a
  # DLL with the BSD-style codecs inside, importing libmpg123's and
  # libmp3lame's. FLAC__NO_DLL: libFLAC is linked statically, not imported.
  cmake_build sndfile "${srcdir[libsndfile]}" -DCMAKE_C_FLAGS=-DFLAC__NO_DLL \
    -DBUILD_SHARED_LIBS=ON -DCMAKE_SHARED_LINKER_FLAGS="$(dll_ldflags sndfile)" \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DENABLE_MPEG=ON -DENABLE_EXTERNAL_LIBS=ON \
    -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=OFF
  record libsndfile
fi
if wants libsoxr; then
  cmake_build soxr "${srcdir[libsoxr]}" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_SHARED_LIBS=ON -DCMAKE_SHARED_LINKER_FLAGS="$(dll_ldflags soxr)" \
    -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
  # libsoxr writes no pkg-config file for Windows.
  soxr_version=${srcversion[libsoxr]%-*}
  cat >"$prefix/lib/pkgconfig/soxr.pc" <<EOF
prefix=$prefix
Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: ${soxr_version#*:}
Libs: -L\${prefix}/lib -lsoxr
Cflags: -I\${prefix}/include
EOF
  record libsoxr
fi
if wants googletest; then
  srcversion[googletest]=$(dpkg-query -W -f='${Version}' googletest)
  cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  record googletest
fi
if wants cli11; then
  # CLI11 is headers only; its package file finds them relative to itself.
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -r /usr/include/CLI "$prefix/include/"
  cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  record cli11
fi

# --- Into the cache: nothing may name the folder it was built in ---
# pkg-config files find the prefix from their own place; libtool's archives
# are not needed past this build; the linker maps name the final entry.
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  sed -i -e "s|^prefix=$prefix\$|prefix=\${pcfiledir}/../..|" -e "s|$prefix|\${prefix}|g" "$pc"
done
find "$prefix" -name '*.la' -delete
sed -i '/\.la\t/d' "$info/files.tsv"
sed -i -e "s|$work/entry|$entry|g" -e "s|$work/|./|g" "$info"/maps/*.map
if left=$(grep -rlF "$work" "$work/entry"); then
  echo "These files still name the build folder $work:" >&2
  echo "$left" >&2
  exit 1
fi
mv "$work/entry" "$entry"
link_entry
echo "Windows libraries built in $((SECONDS - started)) s into $entry" >&2
