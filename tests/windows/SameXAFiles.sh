#!/usr/bin/env bash
# The same generated inputs converted by the Linux build and by the Windows
# build under Wine give byte-identical XA files, compressed and not; `info` and
# `extract` under Wine read them, and extract the same WAV files as on Linux.
# One input has a non-ASCII name in a folder with spaces. Vorbis decodes in
# floating point: the two Ogg inputs (44.1 kHz tones, and 22.05 kHz music at a
# low quality) hold the Windows libvorbis to Debian's, bit for bit.
#   SameXAFiles.sh LINUX_BIN WINDOWS_BIN WINE_COMMAND...
set -euo pipefail
linux=$1/veltrane
windows=$2/veltrane.exe
shift 2
wine=("$@")
export LC_ALL=C.UTF-8 # Wine turns the arguments into UTF-16 by the locale's charset

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
music="$work/My Music"
mkdir -p "$music"
mp3="$music/Mélodie — 曲 ü.mp3"
ogg="$music/night.ogg"
song="$music/song.ogg"
wav="$music/day.wav"
signal="aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*660*t)|0.25*sin(2*PI*554*t):s=44100:d=4"
ffmpeg -nostdin -loglevel error -f lavfi -i "$signal" -c:a libmp3lame -b:a 160k \
  -id3v2_version 3 -write_id3v1 0 -metadata title="Mélodie" -metadata artist=Veltrane "$mp3"
ffmpeg -nostdin -loglevel error -f lavfi -i "$signal" -c:a libvorbis -q:a 5 "$ogg"
ffmpeg -nostdin -loglevel error -f lavfi -i "$signal" -c:a pcm_s16le "$wav"
# Notes with overtones and a decay, a bass line and noise bursts.
note="220*pow(2,mod(floor(t*4)*5,12)/12)"
music="0.3*exp(-4*mod(t,0.25))*(sin(2*PI*t*$note)+0.4*sin(4*PI*t*$note)+0.2*sin(6*PI*t*$note))"
music="$music+0.15*(random(0)-0.5)*exp(-30*mod(t,0.5))+0.1*sin(2*PI*55*t)"
ffmpeg -nostdin -loglevel error -f lavfi -i "aevalsrc='$music':s=22050:d=6" -ac 2 \
  -c:a libvorbis -q:a 1 "$song"
if [ "$(head -c 3 "$mp3")" != ID3 ]; then
  echo "the MP3 input has no ID3v2 tag" >&2
  exit 1
fi

winpath() { local p=${1//\//\\}; echo "Z:$p"; }
failures=0
check() { # name, then the convert arguments after the inputs
  local name=$1
  shift
  local inputs=() win_inputs=() options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do inputs+=("$1"); win_inputs+=("$(winpath "$1")"); shift; done
  shift
  options=("$@")
  "$linux" convert "${inputs[@]}" -o "$work/$name.linux.xa" "${options[@]}" 2>"$work/$name.linux.log" ||
    { echo "$name: the Linux build failed:" >&2; cat "$work/$name.linux.log" >&2; failures=$((failures + 1)); return; }
  "${wine[@]}" "$windows" convert "${win_inputs[@]}" -o "$(winpath "$work/$name.windows.xa")" \
    "${options[@]}" 2>"$work/$name.windows.log" ||
    { echo "$name: the Windows build failed:" >&2; cat "$work/$name.windows.log" >&2; failures=$((failures + 1)); return; }
  local a=$work/$name.linux.xa b=$work/$name.windows.xa size
  size=$(stat -c %s "$a")
  if cmp -s "$a" "$b"; then
    echo "$name: identical ($size bytes)"
  else
    echo "$name: the XA files differ: $(cmp "$a" "$b" || true)" >&2
    failures=$((failures + 1))
  fi
}

check mp3-driv3r "$mp3" -- --game driv3r
check mp3-driv3r-compressed "$mp3" -- --game driv3r --compress
check wav-mp3-dpl "$wav" "$mp3" -- --game dpl
check wav-mp3-dpl-compressed "$wav" "$mp3" -- --game dpl --compress
check ogg-mp3-dpl "$ogg" "$mp3" -- --game dpl
check ogg-mp3-dpl-compressed "$ogg" "$mp3" -- --game dpl --compress
check ogg-22050-driv3r "$song" -- --game driv3r
# Resampled ("Keep pitch" in the window): no dither, so the same bytes on every
# run and on both systems.
check ogg-resampled-compressed "$ogg" -- --game dpl --compress --adapt --resample
check ogg22050-mp3-resampled "$song" "$mp3" -- --game driv3r --compress --adapt --resample
"$linux" convert "$ogg" -o "$work/again.xa" --game dpl --compress --adapt --resample 2>/dev/null
if ! cmp -s "$work/again.xa" "$work/ogg-resampled-compressed.linux.xa"; then
  echo "ogg-resampled-compressed: a second run gave other bytes" >&2
  failures=$((failures + 1))
fi

# info and extract under Wine, on a compressed file with two tracks.
xa=$work/wav-mp3-dpl-compressed.windows.xa
if [ -f "$xa" ]; then
  "${wine[@]}" "$windows" info "$(winpath "$xa")" >"$work/info.txt" ||
    { echo "info failed under Wine" >&2; failures=$((failures + 1)); }
  grep -q . "$work/info.txt" || { echo "info printed nothing" >&2; failures=$((failures + 1)); }
  mkdir -p "$work/wav-linux" "$work/wav-windows"
  "$linux" extract "$xa" -o "$work/wav-linux" 2>/dev/null
  "${wine[@]}" "$windows" extract "$(winpath "$xa")" -o "$(winpath "$work/wav-windows")" 2>/dev/null ||
    { echo "extract failed under Wine" >&2; failures=$((failures + 1)); }
  for f in "$work/wav-linux"/*.wav; do
    if ! cmp -s "$f" "$work/wav-windows/$(basename "$f")"; then
      echo "extract: $(basename "$f") differs from the Linux build's" >&2
      failures=$((failures + 1))
    fi
  done
fi

exit $((failures > 0))
