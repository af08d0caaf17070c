#!/bin/sh
# Regenerates the engraved sign pages: each .ly here engraved at 300 dpi
# (or at $DPI),
# thresholded to one bit and saved as a Group 4 TIFF; each .abc drawn by a
# second engraver (abcm2ps, its own font) the same way; each .musicxml by a
# third (mscore3) in its handwritten-style music font (with PDF=1 from its
# PDF at A4, as ghostscript renders it), but each -petaluma.musicxml by a
# fourth (node with verovio) in Petaluma (each -leland.musicxml in Leland,
# each -leipzig.musicxml in Leipzig, each -bravura.musicxml in Bravura); a
# -copy.ly by the first through its PDF, a
# -copy.musicxml by the third in its default font and a
# -leipzig-copy.musicxml by the fourth in Leipzig, each photocopied as the
# generated pages are; the sources named on the command line, or all of
# them. Needs lilypond, abcm2ps, mscore3, node with
# verovio, rsvg-convert, ghostscript and ImageMagick; the tests only read
# the results.
set -eu
dpi=${DPI:-300}
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Page one of $tmp/$name.pdf at A4 in grey, edges smoothed, to $tmp/$name.png.
pdf_page_smooth() {
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r"$dpi" -dFirstPage=1 -dLastPage=1 -sPAPERSIZE=a4 \
    -dFIXEDMEDIA -dPDFFitPage -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile="$tmp/$name.png" "$tmp/$name.pdf"
}
# $tmp/$name.png photocopied as the generated pages' copy condition is:
# blurred, noisy and eroded, so strokes thicken and edges come out rough.
photocopy() {
  mogrify -colorspace gray -blur 0x1.2 -seed 7 -attenuate 0.8 +noise Gaussian -level 0%,140% \
    -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse "$tmp/$name.png"
}
[ $# -gt 0 ] || set -- *.ly *.abc *.musicxml
for src in "$@"; do
  name=${src%.*}
  case $src in
    *-petaluma.musicxml | *-leland.musicxml | *-leipzig.musicxml | *-bravura.musicxml)
      # A fourth engraver (Verovio under node) in its handwritten-style
      # font (or in Leland, Leipzig or Bravura), through its SVG and a PDF at
      # A4, as the generated pages are.
      font=Petaluma
      case $src in
        *-leland.musicxml) font=Leland ;;
        *-leipzig.musicxml) font=Leipzig ;;
        *-bravura.musicxml) font=Bravura ;;
      esac
      NODE_PATH=${VEROVIO_NODE:-$HOME/.cache/verovio-node/node_modules} \
        node ../../../../../tools/piece-gen/verovio-page.js "$src" $font "$tmp/$name.svg" >/dev/null
      rsvg-convert -f pdf -z 0.2834645669 -o "$tmp/$name.pdf" "$tmp/$name.svg"
      gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r"$dpi" -dFirstPage=1 -dLastPage=1 -sPAPERSIZE=a4 \
        -dFIXEDMEDIA -dPDFFitPage -sOutputFile="$tmp/$name.png" "$tmp/$name.pdf"
      convert "$tmp/$name.png" -trim -bordercolor white -border $((dpi * 2 / 15)) "$tmp/$name.png"
      ;;
    metres-small-abc.abc)
      # Its two tunes' page straight to one bit, as the generated pages'
      # 150 dpi condition is (at DPI=150), shifted down by 0.12 pt: the
      # nine's tail then stands a row clear of the middle line.
      abcm2ps -q -O "$tmp/$name.ps" "$src" >/dev/null 2>&1
      gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pngmono -r"$dpi" -sPAPERSIZE=a4 -dFIXEDMEDIA \
        -sOutputFile="$tmp/$name.png" -c "<</PageOffset [0 0.12]>> setpagedevice" -f "$tmp/$name.ps"
      mogrify -trim -bordercolor white -border 30 +repage "$tmp/$name.png"
      ;;
    *.abc)
      abcm2ps -q -E -O "$tmp/$name" "$src" >/dev/null 2>&1
      gs -q -dNOPAUSE -dBATCH -dSAFER -dEPSCrop -sDEVICE=pnggray -r"$dpi" \
        -sOutputFile="$tmp/$name.png" "$tmp/${name}001.eps"
      mogrify -bordercolor white -border $((dpi / 5)) "$tmp/$name.png"
      ;;
    *-specked.musicxml)
      # The third engraver in its default font through its PDF at A4, as
      # the generated pages are, specked as their specked condition is.
      export QT_QPA_PLATFORM=offscreen
      mscore3 -o "$tmp/$name.pdf" "$src" >/dev/null 2>&1
      pdf_page_smooth
      mogrify -colorspace gray -seed 11 -attenuate 0.1 +noise Impulse "$tmp/$name.png"
      ;;
    *-leipzig-copy.musicxml)
      # The fourth engraver (Verovio) in its default font, photocopied as
      # the generated pages' copy condition is.
      NODE_PATH=${VEROVIO_NODE:-$HOME/.cache/verovio-node/node_modules} \
        node ../../../../../tools/piece-gen/verovio-page.js "$src" Leipzig "$tmp/$name.svg" >/dev/null
      rsvg-convert -f pdf -z 0.2834645669 -o "$tmp/$name.pdf" "$tmp/$name.svg"
      pdf_page_smooth
      photocopy
      ;;
    *-copy.musicxml)
      # The third engraver in its default font through its PDF at A4,
      # photocopied as the generated pages' copy condition is: blurred,
      # noisy and eroded, so strokes thicken and edges come out rough.
      export QT_QPA_PLATFORM=offscreen
      mscore3 -o "$tmp/$name.pdf" "$src" >/dev/null 2>&1
      pdf_page_smooth
      photocopy
      ;;
    *.musicxml)
      export QT_QPA_PLATFORM=offscreen
      mscore3 -o "$tmp/$name.mscx" "$src" >/dev/null 2>&1
      sed -i "s|<Style>|<Style><musicalSymbolFont>MuseJazz</musicalSymbolFont><musicalTextFont>MuseJazz Text</musicalTextFont>|" \
        "$tmp/$name.mscx"
      if [ -n "${PDF:-}" ]; then
        # Its PDF at A4, as ghostscript renders it (thresholded below).
        mscore3 -o "$tmp/$name.pdf" "$tmp/$name.mscx" >/dev/null 2>&1
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r"$dpi" -dFirstPage=1 -dLastPage=1 \
          -sPAPERSIZE=a4 -dFIXEDMEDIA -dPDFFitPage -sOutputFile="$tmp/$name.png" "$tmp/$name.pdf"
              else
        mscore3 -r "$dpi" -o "$tmp/$name.png" "$tmp/$name.mscx" >/dev/null 2>&1
        # Page one on white paper, cut to the music with a margin.
        convert "$tmp/$name-1.png" -background white -alpha remove -trim +repage \
          -bordercolor white -border $((dpi / 5)) "$tmp/$name.png"
      fi
      ;;
    *-copy.ly)
      # The first engraver through its PDF at A4, photocopied as the
      # generated pages' copy condition is.
      lilypond --pdf -o "$tmp/$name" "$src" >/dev/null 2>&1
      pdf_page_smooth
      photocopy
      ;;
    *) lilypond --png -dresolution="$dpi" -o "$tmp/$name" "$src" >/dev/null 2>&1 ;;
  esac
  convert "$tmp/$name.png" -colorspace gray -threshold 50% +repage -type bilevel \
    -units PixelsPerInch -density "$dpi" -compress Group4 "$name-$dpi.tif"
done
# The clefs and keys of keys.ly as a photocopy, made as that one below.
if [ -f "$tmp/keys.png" ] && [ "$dpi" = 300 ]; then
  convert "$tmp/keys.png" -colorspace gray -blur 0x1.2 -seed 7 -attenuate 0.8 +noise Gaussian -level 0%,140% \
    -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse -crop 1100x2050+0+0 -threshold 50% +repage \
    -type bilevel -units PixelsPerInch -density 300 -compress Group4 keys-300-copy.tif
fi
# The two-flat stave of keys-abc.abc as a photocopy: blurred, noisy and
# eroded, so lines and signs thicken and edges come out rough.
if [ -f "$tmp/keys-abc.png" ] && [ "$dpi" = 300 ]; then
  convert "$tmp/keys-abc.png" -colorspace gray -blur 0x1.2 -seed 7 -attenuate 0.8 +noise Gaussian -level 0%,140% \
    -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse -crop 2670x250+0+1480 -threshold 50% +repage \
    -type bilevel -units PixelsPerInch -density 300 -compress Group4 keys-abc-300-copy.tif
fi
