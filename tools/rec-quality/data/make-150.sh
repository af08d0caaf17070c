#!/bin/sh
# Makes the 150-dpi pages of this folder from their LilyPond sources, as the
# generated sets make theirs: LilyPond's PDF through Ghostscript's bilevel
# G4 device (no smoothing), trimmed to the music with a small margin.
# usage: make-150.sh NAME.ly...   (needs lilypond, gs and ImageMagick)
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for src in "$@"; do
  name=$(basename "$src" .ly)
  lilypond -o "$tmp/$name" "$src" >/dev/null 2>&1
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r150 -dFirstPage=1 -dLastPage=1 \
    -sOutputFile="$tmp/$name.tif" "$tmp/$name.pdf"
  convert "$tmp/$name.tif" -trim +repage -bordercolor white -border 20 -type bilevel \
    -units PixelsPerInch -density 150 -compress Group4 "$name-150.tif"
done
