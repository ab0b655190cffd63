#!/usr/bin/env bash
# Takes docs/screenshot-windows.png: veltrane-gui.exe from the Windows build,
# run under Wine on a private Xvfb server, after a person
# (played by xdotool, with the keyboard only) has chosen two tracks and the XA
# file through the program's own dialogs and converted them.
#
#   scripts/screenshot-windows.sh [BUILD_DIR] [OUTPUT]
#       (defaults: build-windows, docs/screenshot-windows.png)
#
# Needs the Windows build (scripts/build-windows.sh) and Debian's xvfb,
# xdotool, imagemagick, ffmpeg and fonts-wine; installs those that are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$root/build-windows}")
output=$(realpath -m "${2:-$root/docs/screenshot-windows.png}")
. "$root/scripts/common.sh"
bin=$build_dir/bin
for f in veltrane-gui.exe audiere.dll IMAMgr.dll; do
  [ -f "$bin/$f" ] || { echo "$bin/$f is missing: run scripts/build-windows.sh first" >&2; exit 1; }
done

install_packages xvfb xauth xdotool imagemagick ffmpeg fonts-wine wine64

work=$(mktemp -d)
xvfb_pid=
wine_pid=
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
"$wine" wineboot -i >/dev/null 2>&1 || true
# Wine's own Tahoma and Marlett draw the dialog font and the caption buttons.
cp /usr/share/wine/fonts/{tahoma,tahomabd,marlett}.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# The program in a folder of its own, and two songs to convert.
program=$WINEPREFIX/drive_c/Veltrane
music=$WINEPREFIX/drive_c/Music
mkdir -p "$program" "$music"
# Everything the release puts beside the programs: the modules and their libraries.
cp "$bin"/veltrane-gui.exe "$bin"/*.dll "$program/"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=220:duration=4" -f lavfi \
  -i "sine=frequency=330:duration=4" -filter_complex amerge -ar 44100 "$music/Night Drive.mp3"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=277:duration=4" -f lavfi \
  -i "sine=frequency=415:duration=4" -filter_complex amerge -ar 44100 -c:a pcm_s16le \
  "$music/Harbour Lights.wav"

# Wine draws the frames itself (there is no window manager on Xvfb), and each
# window is an X window of its own that xdotool can find by its title.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
sleep 2
(cd "$program" && exec "$wine" 'C:\Veltrane\veltrane-gui.exe') &
wine_pid=$!

# Waits for a window with exactly this title and gives it the keyboard.
focus() {
  local window=
  for _ in $(seq 60); do
    window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 1
  done
  [ -n "$window" ] || { echo "no window \"$1\" showed" >&2; exit 1; }
  xdotool windowfocus --sync "$window"
  sleep 1
  echo "$window"
}
keys() { xdotool key --delay 150 "$@"; sleep 1; }
# Presses the focused picker, types the path into its dialog and accepts it.
choose() {
  keys space
  focus "$1" >/dev/null
  xdotool type --delay 40 "$2"
  keys Return
  focus "$caption" >/dev/null
}

caption='Veltrane GUI - v1.0'
form=$(focus "$caption")
# The focus starts on "Audio 1 Path"; Tab walks the form in its tab order.
choose Open 'C:\Music\Night Drive.mp3'
keys Tab Tab
choose Open 'C:\Music\Harbour Lights.wav'
keys Tab Tab
choose 'Save As' 'C:\Music\Soundtrack.XA'
keys Tab Tab Down        # into the game group: Driver Parallel Lines
keys Tab space           # Compress Audio
keys Tab                 # "Keep pitch", left as the first start has it
keys Tab space           # Convert to XA
sleep 8
keys shift+Tab           # back from the log to "Convert to XA", enabled again

mkdir -p "$(dirname "$output")"
import -display "$display" -window "$form" "$output"
echo "Screenshot: $output ($(identify -format '%wx%h' "$output"))" >&2
