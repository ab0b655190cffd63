#!/usr/bin/env bash
# Regenerates veltrane-gui.ico (MAINICON) from the window's icon
# ui/veltrane-gui.png, in the sizes Windows asks for (small icon, large icon,
# taskbar and Explorer views). Needs ImageMagick (Debian: imagemagick).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
convert=$(command -v convert-im6.q16 || command -v magick || echo /usr/bin/convert)
"$convert" "$here/../veltrane-gui.png" -background none \
    -define icon:auto-resize=64,48,32,24,16 "$here/veltrane-gui.ico"
