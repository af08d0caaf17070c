#!/bin/sh
# Regenerates the engraved test pages: each .ly here is engraved at 300 dpi,
# thresholded (not dithered) to one bit and saved as a small PNG, plus 200 and
# 600 dpi and rotated variants of the piano page. Needs lilypond and
# ImageMagick; the tests only read the results.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for src in *.ly; do
  name=${src%.ly}
  lilypond --png -dresolution=300 -o "$tmp/$name" "$src" >/dev/null 2>&1
  convert "$tmp/$name.png" -colorspace gray -threshold 50% -density 300 -units PixelsPerInch \
    -type bilevel "$name-300.png"
done
for dpi in 200 600; do
  lilypond --png -dresolution=$dpi -o "$tmp/piano$dpi" piano.ly >/dev/null 2>&1
  convert "$tmp/piano$dpi.png" -colorspace gray -threshold 50% -density $dpi -units PixelsPerInch \
    -type bilevel "piano-$dpi.png"
done
convert "$tmp/piano.png" -colorspace gray -background white -rotate 0.8 -threshold 50% \
  -density 300 -units PixelsPerInch -type bilevel piano-300-rot08.png
