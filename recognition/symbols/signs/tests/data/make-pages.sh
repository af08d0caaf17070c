#!/bin/sh
# Regenerates the engraved sign pages: each .ly here engraved at 300 dpi,
# thresholded to one bit and saved as a Group 4 TIFF; the sources named on
# the command line, or all of them. Needs lilypond and ImageMagick; the tests
# only read the results.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ $# -gt 0 ] || set -- *.ly
for src in "$@"; do
  name=${src%.ly}
  lilypond --png -dresolution=300 -o "$tmp/$name" "$src" >/dev/null 2>&1
  convert "$tmp/$name.png" -colorspace gray -threshold 50% +repage -type bilevel \
    -units PixelsPerInch -density 300 -compress Group4 "$name-300.tif"
done
