#!/usr/bin/env bash
# Checks the Debian package without installing it: unpacks it into a scratch
# root (dpkg-deb -x), runs the programs from there (they must find their
# modules in the unpacked usr/lib/veltrane), converts a generated track, and
# validates the desktop entry. scripts/package-linux.sh has run lintian.
#
#   scripts/check-package.sh [DEB]     (default: the one in dist/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls "$root"/dist/veltrane_*_"$(dpkg --print-architecture)".deb | tail -1)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
usr=$scratch/root/usr

fail() { echo "check-package: $*" >&2; exit 1; }
for f in bin/veltrane bin/veltrane-gui lib/veltrane/libaudiere.so lib/veltrane/libIMAMgr.so \
  share/applications/veltrane-gui.desktop share/icons/hicolor/64x64/apps/veltrane-gui.png \
  share/man/man1/veltrane.1.gz share/man/man1/veltrane-gui.1.gz \
  share/doc/veltrane/copyright share/doc/veltrane/THIRD-PARTY-NOTICES.txt.gz; do
  [ -f "$usr/$f" ] || fail "the package lacks /usr/$f"
done
for f in "$usr"/bin/* "$usr"/lib/veltrane/*; do
  if ldd "$f" | grep -q "not found"; then fail "$f needs a library that is not installed"; fi
done
desktop-file-validate "$usr/share/applications/veltrane-gui.desktop"

version=$(dpkg-deb -f "$deb" Version)
[ "$("$usr/bin/veltrane" --version)" = "veltrane $version" ] || fail "veltrane --version"
# One second of a stereo 16-bit tone at 44.1 kHz, compressed: both modules.
python3 - "$scratch/tone.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
        (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(44100))))
EOF
"$usr/bin/veltrane" convert "$scratch/tone.wav" -o "$scratch/tone.xa" --game dpl --compress
"$usr/bin/veltrane" info "$scratch/tone.xa" >/dev/null
# The window starts and keeps running until it is stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$usr/bin/veltrane-gui" >"$scratch/gui.log" 2>&1 || status=$?
[ $status -eq 124 ] || fail "veltrane-gui ended with status $status: $(cat "$scratch/gui.log")"
echo "Package checked: $deb" >&2
