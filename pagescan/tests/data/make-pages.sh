#!/bin/sh
# Engraves the pages of these tests at 300 dpi, thresholded to one bit and
# saved as Group 4 TIFF, as a scan would arrive. Needs lilypond and
# ImageMagick; the tests only read the results.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for src in *.ly; do
  name=${src%.ly}
  lilypond --png -dresolution=300 -o "$tmp/$name" "$src" >/dev/null 2>&1
  convert "$tmp/$name.png" -colorspace gray -threshold 50% +repage -type bilevel \
    -units PixelsPerInch -density 300 -compress Group4 "$name-300.tif"
done
