#!/bin/sh
# Makes the 150-dpi pages of this folder from their sources, as the
# generated sets make theirs: the engraver's PDF through Ghostscript's
# bilevel G4 device (no smoothing), trimmed to the music with a small
# margin. A LilyPond source makes NAME-150.tif; an ABC source is set by
# abcm2ps into NAME-abcm2ps-150.tif; a MusicXML source is set by the fourth
# engraver in its Leipzig font into NAME-leipzig-verovio-150.tif, or with
# --mscore by MuseScore 3 into NAME-mscore-150.tif.
# usage: make-150.sh [--mscore] NAME.ly|NAME.abc|NAME.musicxml...
# (needs lilypond, abcm2ps, node with verovio, rsvg-convert, mscore3, gs and ImageMagick)
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
mscore=
if [ "$1" = --mscore ]; then
  mscore=1
  shift
fi
for src in "$@"; do
  case $src in
    *.musicxml)
      if [ -n "$mscore" ]; then
        name=$(basename "$src" .musicxml)-mscore
        QT_QPA_PLATFORM=offscreen mscore3 -o "$tmp/$name.pdf" "$src" >/dev/null 2>&1
        fit=
      else
        name=$(basename "$src" .musicxml)-leipzig-verovio
        NODE_PATH=${VEROVIO_NODE:-$HOME/.cache/verovio-node/node_modules} \
          node "$here/../../piece-gen/verovio-page.js" "$src" Leipzig "$tmp/v.svg" >/dev/null
        rsvg-convert -f pdf -z 0.2834645669 -o "$tmp/$name.pdf" "$tmp/v.svg"
        fit=-dPDFFitPage
      fi ;;
    *.abc)
      name=$(basename "$src" .abc)-abcm2ps
      abcm2ps -q -O "$tmp/$name.ps" "$src"
      mv "$tmp/$name.ps" "$tmp/$name.pdf"  # Ghostscript reads it all the same
      fit= ;;
    *)
      name=$(basename "$src" .ly)
      lilypond -o "$tmp/$name" "$src" >/dev/null 2>&1
      fit= ;;
  esac
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r150 -dFirstPage=1 -dLastPage=1 -sPAPERSIZE=a4 -dFIXEDMEDIA \
    $fit -sOutputFile="$tmp/$name.tif" "$tmp/$name.pdf"
  convert "$tmp/$name.tif" -trim +repage -bordercolor white -border 20 -type bilevel \
    -units PixelsPerInch -density 150 -compress Group4 "$name-150.tif"
done
