#!/usr/bin/env bash
# Builds the Debian package dist/veltrane_<version>_amd64.deb for Debian 12
# from this tree (a fresh clone will do; installs what is missing): the two
# programs in /usr/bin, the modules in /usr/lib/veltrane/, the desktop entry,
# the icon, the manual pages, the machine-readable copyright file and the
# third-party notices. Its dependencies are the Debian packages of the
# libraries it links (dpkg-shlibdeps). Then checks it with lintian.
#
#   scripts/package-linux.sh [BUILD_DIR]     (default: build-package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$root/build-package}")
cd "$root"
. scripts/common.sh
scripts/install-deps.sh

version=$(project_version)
package=veltrane
arch=$(dpkg --print-architecture)
maintainer="The Veltrane developers <veltrane@users.noreply.github.com>"
# Every date in the package is the last commit's, so that two builds of one
# commit give the same package.
if git rev-parse --git-dir >/dev/null 2>&1; then
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
else
  export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}
fi

# Debian's own compiler and linker flags (hardening included), as a package
# build of Debian's would use.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DVELTRANE_BUILD_TESTS=OFF -DVELTRANE_BUILD_BENCH=OFF \
  "${ccache_launcher[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

# The package's tree where dpkg-shlibdeps expects it: debian/PACKAGE.
work=$build_dir/package
stage=$work/debian/$package
rm -rf "$work"
mkdir -p "$stage"
umask 022
DESTDIR=$stage cmake --install "$build_dir" --strip >/dev/null
# The programs and modules without the sections Debian strips too.
for f in "$stage"/usr/bin/* "$stage"/usr/lib/veltrane/*; do
  strip --remove-section=.comment --remove-section=.note "$f"
done
chmod 0644 "$stage"/usr/lib/veltrane/*.so
gzip -9n "$stage"/usr/share/man/man1/*.1

doc=$stage/usr/share/doc/$package
mkdir -p "$doc"
{
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Veltrane
Upstream-Contact: $maintainer
Comment: The libraries Veltrane links are Debian packages of their own, with
 their own copyright files; THIRD-PARTY-NOTICES.txt in this folder lists them.

Files: *
Copyright: 2026 The Veltrane developers
License: Expat

License: Expat
EOF
  # The licence's text from LICENSE, in the format's indented form.
  sed -n '/^Permission is hereby granted/,$p' LICENSE | sed -e 's/^$/./' -e 's/^/ /'
} >"$doc/copyright"
date_rfc=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
cat <<EOF | gzip -9n >"$doc/changelog.gz"
$package ($version) bookworm; urgency=medium

  * Release $version.

 -- $maintainer  $date_rfc
EOF
programs=("$stage"/usr/bin/* "$stage"/usr/lib/veltrane/*.so)
python3 scripts/third-party-notices.py linux "$build_dir" "$doc/THIRD-PARTY-NOTICES.txt" \
  "${programs[@]}" --version "$version"
gzip -9n "$doc/THIRD-PARTY-NOTICES.txt"

# dpkg-shlibdeps reads the package's name from a debian/control, and knows
# the package's tree by its DEBIAN folder.
mkdir -p "$stage/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" \
  >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "${programs[@]#"$work"/}" | sed -n 's/^shlibs:Depends=//p')

installed_size=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: sound
Priority: optional
Description: convert music into XA stream files for Driv3r and Driver Parallel Lines
 Veltrane turns one or two music tracks (MP3, WAVE, Ogg Vorbis, Opus, FLAC,
 AIFF, PCM) into the XA stream files that the PC games Driv3r and Driver
 Parallel Lines play, so that you can put your own soundtrack into them.
 veltrane-gui is the window, veltrane the command line (which also converts
 many files at once and looks inside XA files).
EOF
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$root/dist"
deb=$root/dist/${package}_${version}_${arch}.deb
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "Package: $deb ($(stat -c %s "$deb") bytes)" >&2

# lintian's errors fail the script; its warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" >&2
echo "lintian: no errors" >&2
