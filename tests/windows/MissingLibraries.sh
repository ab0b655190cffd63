#!/usr/bin/env bash
# A release folder with one library DLL taken away: the programs still start
# (they import only system DLLs), and the error names the DLL that is missing
# and the module that needs it.
#   MissingLibraries.sh PROGRAM_DIR OBJDUMP WINE_COMMAND...
set -euo pipefail
bin=$1
objdump=$2
shift 2
wine=("$@")
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# Silent 16-bit stereo WAVE files of 2,000 frames at a given rate.
wav() {
  local rate=$1 bytes=8000
  {
    printf 'RIFF'; printf '%08x' $((36 + bytes)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf
    printf 'WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00'
    printf '%08x' "$rate" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf
    printf '%08x' $((rate * 4)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf
    printf '\x04\x00\x10\x00data'
    printf '%08x' "$bytes" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/' | xargs -0 printf
    head -c "$bytes" /dev/zero
  } >"$2"
}
wav 44100 "$work/a.wav"
wav 22050 "$work/b.wav"
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

for program in veltrane.exe veltrane-gui.exe; do
  if "$objdump" -p "$bin/$program" | grep -qi 'DLL Name: libsoxr'; then
    fail "$program imports libsoxr.dll: it would not start without it"
  fi
done

# Each row: the DLL taken away | a line the run must print.
while IFS='|' read -r removed expected; do
  release="$work/release-$removed"
  mkdir -p "$release"
  cp "$bin"/veltrane.exe "$bin"/veltrane-gui.exe "$bin"/audiere.dll "$bin"/IMAMgr.dll "$bin"/lib*.dll "$release"/
  rm "$release/$removed"
  out="$work/$removed.xa"
  set +e
  err=$("${wine[@]}" "$release/veltrane.exe" convert "$(winpath "$work/a.wav")" "$(winpath "$work/b.wav")" \
    -o "$(winpath "$out")" --game dpl --adapt 2>&1 >/dev/null | tr -d '\r')
  status=$?
  set -e
  if [ "$status" -eq 0 ] || [ -e "$out" ]; then
    fail "without $removed the conversion succeeded"
  fi
  if ! grep -qF -- "$expected" <<<"$err"; then
    fail "without $removed: expected the line \"$expected\", got:"$'\n'"$err"
  fi
  release_win=$(winpath "$release")
  if ! grep -qF "is missing from \"$release_win\"" <<<"$err"; then
    fail "without $removed: the folder is not named:"$'\n'"$err"
  fi
done <<'CASES'
libsndfile.dll|Reason: "libsndfile.dll", which "audiere.dll" needs
libmpg123-0.dll|Reason: "libmpg123-0.dll", which "audiere.dll" needs
libmp3lame-0.dll|Reason: "libmp3lame-0.dll", which "libsndfile.dll" needs
libsoxr.dll|Reason: "libsoxr.dll", which "audiere.dll" needs
CASES

exit $((failures > 0))
