#!/usr/bin/env bash
# Checks that the Windows release's sources zip rebuilds what shipped, as a
# user would: unzips dist/veltrane-<version>-windows-x64-sources.zip into a
# scratch folder, runs its own scripts/build-windows-deps.sh there (from its
# debian-sources/, with a cache of its own, so that nothing built before is
# reused) for the libraries named, and requires each DLL it builds, once
# stripped as the release strips them (without a time stamp), to be byte for
# byte the one in dist/veltrane-<version>-windows-x64.zip.
# scripts/build-windows.sh makes both.
#
#   scripts/check-windows-sources.sh [NAME,...]     (default: mpg123,libsoxr)
#
# NAME: a source package the deps script knows (--only); "all" builds every one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
libraries=${1:-mpg123,libsoxr}
host=x86_64-w64-mingw32
install_packages unzip binutils-mingw-w64-x86-64

name=veltrane-$(project_version)-windows-x64
release_zip=$root/dist/$name.zip
sources_zip=$root/dist/$name-sources.zip
for f in "$release_zip" "$sources_zip"; do
  [ -f "$f" ] || { echo "$f is missing: run scripts/build-windows.sh first" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$release_zip" -d "$scratch/release"
unzip -q "$sources_zip" -d "$scratch"
sources=$scratch/$name-sources
only=()
if [ "$libraries" != all ]; then only=(--only "$libraries"); fi
started=$SECONDS
if ! VELTRANE_CACHE=$scratch/cache "$sources/scripts/build-windows-deps.sh" "${only[@]}" \
  "$sources/build-windows" 2>"$scratch/deps.err"; then
  cat "$scratch/deps.err" >&2
  echo "check-windows-sources: the sources zip's build-windows-deps.sh failed" >&2
  exit 1
fi
if ! grep -q "^Using the source packages in $sources/debian-sources" "$scratch/deps.err"; then
  cat "$scratch/deps.err" >&2
  echo "check-windows-sources: the build did not use the zip's debian-sources/" >&2
  exit 1
fi

status=0
count=0
for dll in "$sources"/build-windows/deps/prefix/bin/*.dll; do
  base=$(basename "$dll")
  shipped=$scratch/release/$name/$base
  if [ ! -f "$shipped" ]; then
    echo "check-windows-sources: $base was rebuilt but is not in $name.zip" >&2
    status=1
    continue
  fi
  SOURCE_DATE_EPOCH=0 "$host-strip" -o "$scratch/$base" "$dll"
  if cmp -s "$scratch/$base" "$shipped"; then
    echo "Same bytes as shipped: $base" >&2
    count=$((count + 1))
  else
    echo "check-windows-sources: $base rebuilt from the sources zip differs from the release's" >&2
    status=1
  fi
done
if [ $count -eq 0 ] && [ $status -eq 0 ]; then
  echo "check-windows-sources: no DLL was rebuilt" >&2
  status=1
fi
if [ $status -eq 0 ]; then
  echo "Sources zip: $count DLLs rebuilt from it as shipped in $((SECONDS - started)) s" >&2
fi
exit $status
