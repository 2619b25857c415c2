#!/usr/bin/env bash
# The committed PNG icons are renderings of the current SVG, not of an older
# drawing (data/icons/render-pngs.sh renders them again).
# usage: check_icons_match_svg.sh ICON_DIR SCRATCH
source "$(dirname "$0")/common.sh"
need_tool rsvg-convert
need_tool compare
icons=$1
make_scratch "$2"
for size in "${icon_sizes[@]}"; do
  committed=$icons/${size}x${size}/svirac.png
  fresh=$scratch/$size.png
  rsvg-convert --width "$size" --height "$size" --output "$fresh" "$icons/svirac.svg"
  # The fuzz absorbs anti-aliasing differences between librsvg versions.
  differing=$(compare -metric AE -fuzz 10% "$committed" "$fresh" null: 2>&1) || true
  [ "$differing" = 0 ] || fail "$committed differs from the SVG in $differing pixels"
done
finish
