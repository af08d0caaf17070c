#!/bin/sh
# Engraves the pieces of tuning/ and heldout/ into pages recognition is
# measured on, kept outside the clone (they are large): the default
# engraving at 300 dpi, at 200 and 600 dpi, turned by +1 and -1.2 degrees,
# with scanner specks, and at staff sizes 16 and 26, whose font designs
# have other proportions; and the ABC pieces of abc/, abc-tuning/ and
# abc-heldout/ as a second engraver
# (abcm2ps, its own music font) draws them, at 300, 200 and 600 dpi,
# turned and specked; and the MusicXML pieces of fonts-tuning/ and
# fonts-heldout/ as a third engraver (mscore3) draws them in each of its
# music fonts, handwritten-style among them, the same ways. Needs lilypond,
# abcm2ps, mscore3, ghostscript and ImageMagick.
# usage: make-pages.sh [OUT [SET...]]   (default ~/.cache/quavertone-rec-pages,
# every set; a new set can be engraved alone without remaking the others)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/quavertone-rec-pages}
[ $# -gt 0 ] && shift
sets=${*:-tuning heldout heldout2 heldout3 abc abc-tuning abc-heldout fonts-tuning fonts-heldout}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g4() {  # grey PNG, dpi, output, extra options
  in=$1 dpi=$2 dest=$3
  shift 3
  convert "$in" -colorspace gray "$@" -threshold 50% +repage -type bilevel \
    -units PixelsPerInch -density "$dpi" -compress Group4 "$dest"
}
engrave() {  # source, dpi, output stem, staff size
  echo "#(set-global-staff-size $4)" >"$tmp/size.ly"
  lilypond --png -dresolution="$2" -dinclude-settings="$tmp/size.ly" -o "$3" "$1" >/dev/null 2>&1
  # A piece longer than a page comes out as NAME-page1.png: keep page one.
  [ -f "$3.png" ] || mv "$3-page1.png" "$3.png"
}
for set in $sets; do
  for src in "$here/$set"/*.ly; do
    [ -f "$src" ] || continue
    mkdir -p "$out/$set"
    name=$(basename "$src" .ly)
    t=$tmp/$name
    engrave "$src" 300 "$t" 20
    g4 "$t.png" 300 "$out/$set/$name-300.tif"
    g4 "$t.png" 300 "$out/$set/$name-300-rot+1.tif" -background white -rotate 1
    g4 "$t.png" 300 "$out/$set/$name-300-rot-1.2.tif" -background white -rotate -1.2
    g4 "$t.png" 300 "$out/$set/$name-300-noise.tif" -seed 11 -attenuate 0.1 +noise Impulse
    for dpi in 200 600; do
      engrave "$src" $dpi "$t$dpi" 20
      g4 "$t$dpi.png" $dpi "$out/$set/$name-$dpi.tif"
    done
    for size in 16 26; do
      engrave "$src" 300 "$t-s$size" $size
      g4 "$t-s$size.png" 300 "$out/$set/$name-300-size$size.tif"
    done
  done
done
for src in $(for set in $sets; do echo "$here/$set"/*.abc; done); do
  [ -f "$src" ] || continue
  set=$(basename "$(dirname "$src")")
  mkdir -p "$out/$set"
  name=$(basename "$src" .abc)
  t=$tmp/$name
  # One cropped EPS a page: the first page only, with a margin round it.
  abcm2ps -q -E -O "$t" "$src" >/dev/null 2>&1
  for dpi in 300 200 600; do
    gs -q -dNOPAUSE -dBATCH -dSAFER -dEPSCrop -sDEVICE=pnggray -r$dpi \
      -sOutputFile="$t$dpi.png" "${t}001.eps"
    g4 "$t$dpi.png" $dpi "$out/$set/$name-$dpi.tif" -bordercolor white -border $((dpi / 5))
  done
  g4 "${t}300.png" 300 "$out/$set/$name-300-rot+1.tif" -bordercolor white -border 60 -background white -rotate 1
  g4 "${t}300.png" 300 "$out/$set/$name-300-rot-1.2.tif" -bordercolor white -border 60 -background white -rotate -1.2
  g4 "${t}300.png" 300 "$out/$set/$name-300-noise.tif" -bordercolor white -border 60 -seed 11 -attenuate 0.1 +noise Impulse
done
# Page names end in the font: NAME-FONT-300.tif (measure.sh's FONTS).
fonts="jazz:MuseJazz emmentaler:Emmentaler bravura:Bravura gonville:Gonville"
for src in $(for set in $sets; do echo "$here/$set"/*.musicxml; done); do
  [ -f "$src" ] || continue
  set=$(basename "$(dirname "$src")")
  mkdir -p "$out/$set"
  name=$(basename "$src" .musicxml)
  t=$tmp/$name
  export QT_QPA_PLATFORM=offscreen
  mscore3 -o "$t.mscx" "$src" >/dev/null 2>&1
  for f in $fonts; do
    key=${f%%:*} font=${f#*:}
    sed "s|<Style>|<Style><musicalSymbolFont>$font</musicalSymbolFont><musicalTextFont>$font Text</musicalTextFont>|" \
      "$t.mscx" >"$t-$key.mscx"
    for dpi in 300 200 600; do
      mscore3 -r $dpi -o "$t-$key$dpi.png" "$t-$key.mscx" >/dev/null 2>&1
      # Transparent paper: flattened onto white first.
      g4 "$t-$key$dpi-1.png" $dpi "$out/$set/$name-$key-$dpi.tif" -background white -alpha remove
    done
    p=$t-${key}300-1.png
    g4 "$p" 300 "$out/$set/$name-$key-300-rot+1.tif" -background white -alpha remove -rotate 1
    g4 "$p" 300 "$out/$set/$name-$key-300-rot-1.2.tif" -background white -alpha remove -rotate -1.2
    g4 "$p" 300 "$out/$set/$name-$key-300-noise.tif" -background white -alpha remove -seed 11 -attenuate 0.1 +noise Impulse
  done
done
echo "pages in $out"
