#!/usr/bin/env bash
# Runs one Windows test program that opens windows, under Wine on a private
# Xvfb server, in a Wine prefix of its own: the prefix's server and desktop
# start on this display and end with it, so that no desktop left from a run
# without a display (or with another one) takes the windows.
#
#   run-with-display.sh WINE WINESERVER PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
wine=$1 wineserver=$2
export WINEPREFIX=$3 WINEDEBUG=-all WINESERVER=$wineserver
shift 3
"$wineserver" -k 2>/dev/null || true

exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash -c '
  wine=$1; shift
  # Without a window manager, Wine waits two seconds for one to let go of each
  # managed window it closes; unmanaged windows it draws and closes itself.
  # (The first run also makes the prefix.)
  "$wine" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
  status=0
  "$wine" "$@" || status=$?
  "$WINESERVER" -w
  exit $status' bash "$wine" "$@"
