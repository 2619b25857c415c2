#!/usr/bin/env bash
# Renders the committed PNG icons from svirac.svg. Run it after changing the
# SVG; the packaging tests fail while the PNGs still show the old drawing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$here/${size}x${size}"
  rsvg-convert --width "$size" --height "$size" --output "$here/${size}x${size}/svirac.png" \
    "$here/svirac.svg"
done
