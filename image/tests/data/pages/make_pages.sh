#!/bin/sh
# Regenerates the test pages: engraves each .ly here at 300 dpi, thresholds
# (never dithers) the first page to one bit and stores it as a Group 4 TIFF.
# Needs lilypond and ImageMagick; the tests only read the committed TIFFs.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ly in *.ly; do
  name=${ly%.ly}
  lilypond --png -dresolution=300 -dno-point-and-click -o "$work/$name" "$ly" >/dev/null 2>&1
  png="$work/$name.png"
  [ -f "$png" ] || png="$work/$name-page1.png"
  convert "$png" -colorspace Gray -threshold 50% -type bilevel \
    -units PixelsPerInch -density 300 -compress Group4 "$name.tif"
done
