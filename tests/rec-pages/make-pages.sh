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
# music fonts, handwritten-style among them, the same ways. Each 300-dpi
# engraving is also made a grey flatbed scan (blurred, light falling off
# across the page, noise and JPEG artefacts, turned a little; kept as 8-bit
# grey TIFF) three ways, and a photocopy (one bit, rough edges, thickened
# strokes) two ways. Needs lilypond, abcm2ps, mscore3, ghostscript and
# ImageMagick.
# usage: [KINDS=grey] make-pages.sh [OUT [SET...]]   (default
# ~/.cache/quavertone-rec-pages, every set; a new set can be engraved alone
# without remaking the others; KINDS=grey makes only the scans and
# photocopies)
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
only=${KINDS:-all}
# A grey flatbed scan of a grey PNG: output, seed, angle, blur sigma, paper
# at the top left, top right and bottom right (percent), noise, JPEG
# quality, extra options. Ink is not quite black, the light falls off
# across the page.
scan() {
  in=$1 dest=$2 seed=$3 angle=$4 blur=$5 tl=$6 tr=$7 br=$8 noise=$9
  shift 9
  quality=$1
  shift
  convert "$in" -colorspace gray "$@" -background white -rotate "$angle" +repage \
    -gaussian-blur "0x$blur" +level 7%,100% "$tmp/scan.png"
  size=$(identify -format '%w %h' "$tmp/scan.png")
  w=${size% *} h=${size#* }
  convert "$tmp/scan.png" \( +clone -sparse-color Barycentric \
    "0,0 gray($tl%) $((w - 1)),0 gray($tr%) $((w - 1)),$((h - 1)) gray($br%)" \) \
    -compose multiply -composite -seed "$seed" -attenuate "$noise" +noise Gaussian \
    -quality "$quality" "$tmp/scan.jpg"
  convert "$tmp/scan.jpg" -colorspace gray -depth 8 -type grayscale -units PixelsPerInch -density 300 \
    -compress zip "$dest"
}
# A photocopy: blurred, noisy edges cut dark (thicker strokes), specks.
copy() {
  in=$1 dest=$2 seed=$3 angle=$4 cut=$5
  shift 5
  convert "$in" -colorspace gray "$@" -background white -rotate "$angle" +repage -gaussian-blur 0x1.2 \
    -seed "$seed" -attenuate 0.6 +noise Gaussian -threshold "$cut%" -attenuate 0.04 +noise Impulse \
    +repage -type bilevel -units PixelsPerInch -density 300 -compress Group4 "$dest"
}
# The grey scans and photocopies of one 300-dpi engraving: stem, extra options.
scans() {
  in=$1 stem=$2
  shift 2
  scan "$in" "$stem-300-grey1.tif" 21 0.35 0.8 94 80 67 0.8 75 "$@"
  scan "$in" "$stem-300-grey2.tif" 22 -0.5 1.2 66 92 80 1.0 70 "$@"
  scan "$in" "$stem-300-grey3.tif" 23 0.2 0.6 70 70 96 1.4 80 "$@"
  copy "$in" "$stem-300-copy1.tif" 31 0.3 62 "$@"
  copy "$in" "$stem-300-copy2.tif" 32 -0.25 70 "$@"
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
    scans "$t.png" "$out/$set/$name"
    [ "$only" = grey ] && continue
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
  for dpi in $([ "$only" = grey ] && echo 300 || echo 300 200 600); do
    gs -q -dNOPAUSE -dBATCH -dSAFER -dEPSCrop -sDEVICE=pnggray -r$dpi \
      -sOutputFile="$t$dpi.png" "${t}001.eps"
    [ "$only" = grey ] || g4 "$t$dpi.png" $dpi "$out/$set/$name-$dpi.tif" -bordercolor white -border $((dpi / 5))
  done
  scans "${t}300.png" "$out/$set/$name" -bordercolor white -border 60
  [ "$only" = grey ] && continue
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
    for dpi in $([ "$only" = grey ] && echo 300 || echo 300 200 600); do
      mscore3 -r $dpi -o "$t-$key$dpi.png" "$t-$key.mscx" >/dev/null 2>&1
      # Transparent paper: flattened onto white first.
      [ "$only" = grey ] || g4 "$t-$key$dpi-1.png" $dpi "$out/$set/$name-$key-$dpi.tif" -background white -alpha remove
    done
    p=$t-${key}300-1.png
    scans "$p" "$out/$set/$name-$key" -background white -alpha remove
    [ "$only" = grey ] && continue
    g4 "$p" 300 "$out/$set/$name-$key-300-rot+1.tif" -background white -alpha remove -rotate 1
    g4 "$p" 300 "$out/$set/$name-$key-300-rot-1.2.tif" -background white -alpha remove -rotate -1.2
    g4 "$p" 300 "$out/$set/$name-$key-300-noise.tif" -background white -alpha remove -seed 11 -attenuate 0.1 +noise Impulse
  done
done
echo "pages in $out"
