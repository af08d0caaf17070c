#!/bin/sh
# Regenerates the engraved test pages: each .ly here is engraved at 300 dpi,
# thresholded (not dithered) to one bit and saved as a Group 4 TIFF, as a
# scan would arrive, plus 200 and 600 dpi and rotated variants of the piano
# page, the single-staff page at 150 dpi, and turned pages of small quartet
# systems (quartet-end.ly: one system ending on a thin-thick barline), the marks page at 600 dpi
# and the endings page turned. The accidentals page (accidentals.ly: sharps,
# flats, naturals, double signs, seconds, dots, staccatos and tenutos, a key
# cancelled at a line break) comes out of the first loop like the others,
# as do the voices page (voices.ly: two voices whose stems run in line
# through the heads between them, whole-note chords with seconds, seconds
# on rising and falling stems, notes of the lower staff written on the upper)
# the bowings page (bowings.ly: down and up bows, fermatas over notes
# and rests and under notes, wedges above and below, tenutos, double flats),
# the clefs page (clefs.ly: alto, tenor and octave treble staves, a
# treble stave changing to bass and back inside a measure and before
# barlines), the rest page (rest-values.ly: every rest from whole to
# thirty-second, alone, among notes and moved up and down in two-voice
# passages), the whole-notes page (wholes.ly: whole notes and seconds
# with fermatas, accents and tenutos above and below, some on ledger lines)
# and the cross-staff page (crossstaff.ly: beamed eighths and quarters whose
# stems join the two staves of a grand staff), the cross-beams page
# (crossbeams.ly: groups of eighths beamed across a grand staff, also
# turned by 1.2 degrees either way), and the curved tuplets page
# (curved-tuplets.ly: tuplet brackets drawn as curves with the number
# inside, above and below the notes), the beamed tuplets page
# (beamed-tuplets.ly: triplets of eighths and sixteenths with the number
# alone beside the beam, then beams of three in 6/8 without one) and the
# beams-on-lines page (beams-on-lines.ly: beams that run on a staff line or
# sink into one), the arpeggios page (arpeggios.ly: rolled chords on one
# staff and joined across a grand staff), and the measure-rests page
# (measure-rests.ly: rests of two and four measures drawn as church rests),
# and the pickup page (pickup.ly: a tune opening with a one-beat pickup),
# and the chord-clefs page (chord-clefs.ly: half-note chords with seconds,
# stems down, beside clef changes inside the measures), and the key-chords
# page (key-chords.ly: chords right after the key signature at the start
# of each line, their heads beside the key's sharps and flats), and the
# dynamics page (dynamics.ly: sforzato, fortepiano and sforzando marks,
# which the marks page lacks; also at 200 dpi, where its common time
# stands close to the first note), and the voice-thirds page
# (voice-thirds.ly: two voices a third apart, stems pointing away from each
# other, heads on neighbouring lines touching), and the whole-stacks page
# (whole-stacks.ly: whole-note chords stacked in thirds over both staves
# of a close grand staff), and the rising cross-staff page (crossrise.ly:
# a left hand's broken chords beamed in fours up into the right hand's
# staff, whose first measure holds only those notes; also turned by a
# degree), the tenuto-ledgers page (tenuto-ledgers.ly: notes at the
# edges of the staff, some with tenutos, packed beside notes on ledger
# lines at a tenuto's height), and the flag-rests page (flag-rests.ly: one
# voice of flagged eighths with staccatos and accents, each followed by an
# eighth rest, and slurred and tied beamed eighths), the tied-halves page
# (tied-halves.ly: half notes tied to quarters, packed close, a tie over a
# head in the third space lying on the line above) and the alto-changes
# page (alto-changes.ly: treble to alto and back inside the lines), and the
# ragged-last page (ragged-last.ly: a bracketed pair whose last line stops
# after one measure, far short of the margin).
# The quarters page (quarters-mscore.musicxml: a line of quarter notes,
# stems up and down) is drawn by a third engraver (mscore3) at 600 dpi and
# cut to its staff: its stems come out 5 or 6 pixels wide over staff lines
# of 3 or 4.
# Needs lilypond, mscore3, abcm2ps, Ghostscript, node with verovio,
# rsvg-convert and ImageMagick; the tests only read the results.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g4() {  # grey PNG, dpi, output, extra options
  in=$1 dpi=$2 out=$3
  shift 3
  convert "$in" -colorspace gray "$@" -threshold 50% +repage -type bilevel \
    -units PixelsPerInch -density "$dpi" -compress Group4 "$out"
}
for src in *.ly; do
  name=${src%.ly}
  lilypond --png -dresolution=300 -o "$tmp/$name" "$src" >/dev/null 2>&1
  # Only the turned (or 600-dpi) pages of these are kept.
  [ "$name" = quartet-small ] || [ "$name" = quartet-end ] || [ "$name" = thin-turned ] || [ "$name" = piano-beams ] ||
    [ "$name" = tied-bars ] || [ "$name" = halves ] || [ "$name" = slurs-over-bars ] ||
    [ "$name" = copied-quintuplets ] && continue
  g4 "$tmp/$name.png" 300 "$name-300.tif"
done
for dpi in 200 600; do
  lilypond --png -dresolution=$dpi -o "$tmp/piano$dpi" piano.ly >/dev/null 2>&1
  g4 "$tmp/piano$dpi.png" $dpi "piano-$dpi.tif"
done
# A grand staff whose lower staff's beams rise into the gap, at 600 dpi only.
lilypond --png -dresolution=600 -o "$tmp/piano-beams600" piano-beams.ly >/dev/null 2>&1
g4 "$tmp/piano-beams600.png" 600 piano-beams-600.tif
lilypond --png -dresolution=600 -o "$tmp/marks600" marks.ly >/dev/null 2>&1
g4 "$tmp/marks600.png" 600 marks-600.tif
lilypond --png -dresolution=150 -o "$tmp/single150" single.ly >/dev/null 2>&1
g4 "$tmp/single150.png" 150 single-150.tif
# Half notes on every line and space at 150 dpi (halves.ly): a head's rim
# is a staff line thick, and the line through a head on it cuts its slanted
# hole in two.
lilypond --png -dresolution=150 -o "$tmp/halves150" halves.ly >/dev/null 2>&1
g4 "$tmp/halves150.png" 150 halves-150.tif -trim +repage -bordercolor white -border 20
lilypond --png -dresolution=200 -o "$tmp/dynamics200" dynamics.ly >/dev/null 2>&1
g4 "$tmp/dynamics200.png" 200 dynamics-200.tif
g4 "$tmp/piano.png" 300 piano-300-rot08.tif -background white -rotate 0.8
g4 "$tmp/endings.png" 300 endings-300-rot08.tif -background white -rotate -0.8
# Small four-stave systems turned by two thirds of a degree.
for a in 065; do
  g4 "$tmp/quartet-small.png" 300 "quartet-small-300-rot$a.tif" -background white -rotate "0.${a#0}"
done
# One such system closing on a final barline, turned by 0.8 degrees.
g4 "$tmp/quartet-end.png" 300 quartet-end-300-rot08.tif -background white -rotate 0.8
# Beams across a grand staff turned by more than a degree, both ways.
g4 "$tmp/crossbeams.png" 300 crossbeams-300-rot12.tif -background white -rotate 1.2
g4 "$tmp/crossbeams.png" 300 crossbeams-300-rot-12.tif -background white -rotate -1.2
g4 "$tmp/crossrise.png" 300 crossrise-300-rot1.tif -background white -rotate 1
# Hairline staves turned the other way by more than a degree.
g4 "$tmp/thin-turned.png" 300 thin-turned-300-rot-12.tif -background white -rotate -1.2
# The rolled-chords page (rolled.ly: arpeggios over one staff, two with
# arrows, and joined over both staves of a grand staff, the last rolling
# whole chords) turned either way.
g4 "$tmp/rolled.png" 300 rolled-300-rot12.tif -background white -rotate 1.2
g4 "$tmp/rolled.png" 300 rolled-300-rot-12.tif -background white -rotate -1.2
g4 "$tmp/whole-stacks.png" 300 whole-stacks-300-rot-12.tif -background white -rotate -1.2
# The short-rolls page (short-rolls.ly: arpeggios beside chords of three
# notes a third apart, the shortest, on one staff) turned by -1.2 degrees.
g4 "$tmp/short-rolls.png" 300 short-rolls-300-rot-12.tif -background white -rotate -1.2
# The recognition tuning set's page of rolled chords over a grand staff,
# turned by a degree: an arpeggio's piece on one staff zigzags like a
# quarter rest.
lilypond --png -dresolution=300 -o "$tmp/rolled-grand" ../../../../../tests/rec-pages/tuning/arpeggios.ly >/dev/null 2>&1
g4 "$tmp/rolled-grand.png" 300 rolled-grand-300-rot1.tif -background white -rotate 1
# The marks page turned; the fretboard and further tuplet pages come from the loop above.
g4 "$tmp/marks.png" 300 marks-300-rot08.tif -background white -rotate 0.8
# The tied-bars page (tied-bars.ly: ties across most barlines) as a
# photocopy, cut to its two staves: blurred, noisy and cut dark, so lines
# thicken and edges come out rough.
convert "$tmp/tied-bars.png" -colorspace gray -crop 2480x560+0+0 +repage -gaussian-blur 0x1.2 -seed 32 -attenuate 0.6 \
  +noise Gaussian -threshold 62% -attenuate 0.04 +noise Impulse +repage -type bilevel -units PixelsPerInch \
  -density 300 -compress Group4 tied-bars-300-copy.tif
# The clefs page's first system as a photocopy, made as the generated copies
# are: the copy joins a small bass clef's dots to its curve.
g4 "$tmp/clefs.png" 300 clefs-300-copy.tif -blur 0x1.2 -seed 7 -attenuate 0.8 +noise Gaussian -level 0%,140% \
  -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse -crop 2480x400+0+0
# Quintuplets and triplets of sixteenths over a grand staff as a photocopy,
# rasterised and copied as the generated copies are, cut to its systems:
# the copy thickens the digits and runs the numbers into their beams.
lilypond --pdf -o "$tmp/copied-quintuplets" copied-quintuplets.ly >/dev/null 2>&1
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r300 -dFirstPage=1 -dLastPage=1 -sPAPERSIZE=a4 -dFIXEDMEDIA \
  -dPDFFitPage -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile="$tmp/copied-quintuplets.png" \
  "$tmp/copied-quintuplets.pdf"
g4 "$tmp/copied-quintuplets.png" 300 copied-quintuplets-300-copy.tif -blur 0x1.2 -seed 7 -attenuate 0.8 +noise Gaussian \
  -level 0%,140% -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse -crop 2480x1400+0+0
# Scanner specks: salt-and-pepper noise of a fixed seed over two clean pages.
for name in piano choir4; do
  g4 "$tmp/$name.png" 300 "$name-300-noise.tif" -seed 7 -attenuate 0.1 +noise Impulse
done
export QT_QPA_PLATFORM=offscreen
mscore3 -r 600 -o "$tmp/quarters.png" quarters-mscore.musicxml >/dev/null 2>&1
g4 "$tmp/quarters-1.png" 600 quarters-mscore-600.tif -background white -alpha remove -trim -bordercolor white -border 120
# Rests of several measures drawn as a thick bar with the count over it
# (bar-rests-mscore.musicxml, bar-rests.abc: counts of one and two digits).
mscore3 -r 300 -o "$tmp/bar-rests.png" bar-rests-mscore.musicxml >/dev/null 2>&1
g4 "$tmp/bar-rests-1.png" 300 bar-rests-mscore-300.tif -background white -alpha remove -trim -bordercolor white -border 40
# Nine-eight and six-eight changed at start repeats (repeat-meter-mscore.musicxml):
# the third engraver prints each ahead of the repeat's barline, close after
# the last note of the measure before.
mscore3 -r 300 -o "$tmp/repeat-meter.png" repeat-meter-mscore.musicxml >/dev/null 2>&1
g4 "$tmp/repeat-meter-1.png" 300 repeat-meter-mscore-300.tif -background white -alpha remove -trim -bordercolor white \
  -border 40
# A line of seven-eight in Bravura (last-notes-bravura.musicxml) whose
# measures end on a flagged eighth and on a dotted quarter rest, close
# before their barlines: neither is a time signature printed ahead of one.
mscore3 -o "$tmp/last-notes.mscx" last-notes-bravura.musicxml >/dev/null 2>&1
sed "s|<Style>|<Style><musicalSymbolFont>Bravura</musicalSymbolFont><musicalTextFont>Bravura Text</musicalTextFont>|" \
  "$tmp/last-notes.mscx" >"$tmp/last-notes-bravura.mscx"
mscore3 -r 300 -o "$tmp/last-notes-bravura.png" "$tmp/last-notes-bravura.mscx" >/dev/null 2>&1
g4 "$tmp/last-notes-bravura-1.png" 300 last-notes-bravura-300.tif -background white -alpha remove -trim \
  -bordercolor white -border 40
abcm2ps -q -O "$tmp/bar-rests.ps" bar-rests.abc
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r300 -dFirstPage=1 -dLastPage=1 -sOutputFile="$tmp/bar-rests-abc.png" \
  "$tmp/bar-rests.ps"
g4 "$tmp/bar-rests-abc.png" 300 bar-rests-abc-300.tif -trim -bordercolor white -border 40
# Nine-eight by the same engraver at 600 dpi (nine-eight.abc).
abcm2ps -q -O "$tmp/nine-eight.ps" nine-eight.abc
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r600 -dFirstPage=1 -dLastPage=1 -sOutputFile="$tmp/nine-eight.png" \
  "$tmp/nine-eight.ps"
g4 "$tmp/nine-eight.png" 600 nine-eight-abc-600.tif -trim -bordercolor white -border 80
# Ties across barlines by the same engraver at 600 dpi (ties-over-bars.abc):
# its ties are a quarter space thick where they cross the barline.
abcm2ps -q -O "$tmp/ties-over-bars.ps" ties-over-bars.abc
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r600 -dFirstPage=1 -dLastPage=1 -sOutputFile="$tmp/ties-over-bars.png" \
  "$tmp/ties-over-bars.ps"
g4 "$tmp/ties-over-bars.png" 600 ties-over-bars-abc-600.tif -trim -bordercolor white -border 80
# Lone sixteenths and thirty-seconds by the same engraver at 150 dpi
# (flags.abc): flags two pixels thick, the next one leaving the stem inside
# a staff line.
abcm2ps -q -O "$tmp/flags.ps" flags.abc
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r150 -dFirstPage=1 -dLastPage=1 -sOutputFile="$tmp/flags.tif" \
  "$tmp/flags.ps"
g4 "$tmp/flags.tif" 150 flags-abc-150.tif -trim +repage -bordercolor white -border 20
# Sixty-fourths and thirty-seconds under beams by the same engraver at 150
# dpi (close-beams.abc): lines six pixels thick, two apart, some over staff
# lines.
abcm2ps -q -O "$tmp/close-beams.ps" close-beams.abc
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r150 -dFirstPage=1 -dLastPage=1 -sOutputFile="$tmp/close-beams.tif" \
  "$tmp/close-beams.ps"
g4 "$tmp/close-beams.tif" 150 close-beams-abc-150.tif -trim +repage -bordercolor white -border 20
# Two lone staves by the same engraver as a photocopy (copied-bars.abc):
# blurred, noisy and eroded, so staff lines come out six rows thick with
# rough edges, as the generated copies are made.
abcm2ps -q -O "$tmp/copied-bars.ps" copied-bars.abc
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r300 -dFirstPage=1 -dLastPage=1 -dTextAlphaBits=4 \
  -dGraphicsAlphaBits=4 -sOutputFile="$tmp/copied-bars.png" "$tmp/copied-bars.ps"
g4 "$tmp/copied-bars.png" 300 copied-bars-abc-300-copy.tif -trim +repage -bordercolor white -border 40 -blur 0x1.2 \
  -seed 7 -attenuate 0.8 +noise Gaussian -level 0%,140% -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse
# A grand staff whose slurs run through the gap into barlines
# (slurs-over-bars.ly), as a photocopy: thickened, a slur and the barline it
# meets join into one wide stroke across the gap.
lilypond --png -dresolution=300 -o "$tmp/slurs-over-bars" slurs-over-bars.ly >/dev/null 2>&1
g4 "$tmp/slurs-over-bars.png" 300 slurs-over-bars-300-copy.tif -trim +repage -bordercolor white -border 40 -blur 0x1.2 \
  -seed 7 -attenuate 0.8 +noise Gaussian -level 0%,140% -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse
# Twelve-eight over a grand staff by the same engraver as a photocopy
# (twelve-eight.abc): the copy runs each 2 into the lines and leaves a gap
# of several thin columns between it and its 1.
abcm2ps -q -O "$tmp/twelve-eight.ps" twelve-eight.abc
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r300 -dFirstPage=1 -dLastPage=1 -dTextAlphaBits=4 \
  -dGraphicsAlphaBits=4 -sOutputFile="$tmp/twelve-eight.png" "$tmp/twelve-eight.ps"
g4 "$tmp/twelve-eight.png" 300 twelve-eight-abc-300-copy.tif -trim +repage -bordercolor white -border 40 -blur 0x1.2 \
  -seed 5 -attenuate 0.8 +noise Gaussian -level 0%,140% -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse
# Seven-eight and six-eight at the starts of lines in Bravura
# (eighths-bravura.musicxml).
mscore3 -o "$tmp/eighths.mscx" eighths-bravura.musicxml >/dev/null 2>&1
sed "s|<Style>|<Style><musicalSymbolFont>Bravura</musicalSymbolFont><musicalTextFont>Bravura Text</musicalTextFont>|" \
  "$tmp/eighths.mscx" >"$tmp/eighths-bravura.mscx"
mscore3 -r 300 -o "$tmp/eighths-bravura.png" "$tmp/eighths-bravura.mscx" >/dev/null 2>&1
g4 "$tmp/eighths-bravura-1.png" 300 eighths-bravura-300.tif -background white -alpha remove -trim -bordercolor white -border 40
# Three-eight changing to eleven-eight inside the line and back, in Gonville
# (meter-change-gonville.musicxml): each changed signature stands close
# before the first note of its measure.
mscore3 -o "$tmp/meter-change.mscx" meter-change-gonville.musicxml >/dev/null 2>&1
sed "s|<Style>|<Style><musicalSymbolFont>Gonville</musicalSymbolFont><musicalTextFont>Gonville Text</musicalTextFont>|" \
  "$tmp/meter-change.mscx" >"$tmp/meter-change-gonville.mscx"
mscore3 -r 300 -o "$tmp/meter-change-gonville.png" "$tmp/meter-change-gonville.mscx" >/dev/null 2>&1
g4 "$tmp/meter-change-gonville-1.png" 300 meter-change-gonville-300.tif -background white -alpha remove -trim \
  -bordercolor white -border 40
verovio_pdf() {  # source, font: the fourth engraver's node package draws it into $tmp/v.pdf
  NODE_PATH=${VEROVIO_NODE:-$HOME/.cache/verovio-node/node_modules} \
    node ../../../../../tools/piece-gen/verovio-page.js "$1" "$2" "$tmp/v.svg" >/dev/null
  rsvg-convert -f pdf -z 0.2834645669 -o "$tmp/v.pdf" "$tmp/v.svg"
}
verovio() {  # source, font, output: page one at 300 dpi through the fourth engraver's node package
  verovio_pdf "$1" "$2"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r300 -dFirstPage=1 -dLastPage=1 -sPAPERSIZE=a4 -dFIXEDMEDIA \
    -dPDFFitPage -sOutputFile="$tmp/v.png" "$tmp/v.pdf"
  g4 "$tmp/v.png" 300 "$3" -trim -bordercolor white -border 40
}
# The bar rests again by the fourth engraver (short ones as church rests).
verovio bar-rests-mscore.musicxml Leipzig bar-rests-verovio-300.tif
# The photocopied bars again by the fourth engraver (copied-bars.abc): its
# last line stops after three measures, and the copy thickens its thin
# barlines to two units with rough edges.
verovio copied-bars.abc Leipzig copied-bars-verovio-300.tif
g4 "$tmp/v.png" 300 copied-bars-verovio-300-copy.tif -trim +repage -bordercolor white -border 40 -blur 0x1.2 \
  -seed 7 -attenuate 0.8 +noise Gaussian -level 0%,140% -morphology Erode Disk:1 -seed 3 -attenuate 0.03 +noise Impulse
# Bracketed quintuplets drawn by a fourth engraver in its default music font
# (quintuplets-verovio.musicxml).
verovio quintuplets-verovio.musicxml Leipzig quintuplets-verovio-300.tif
# Two voices a third apart by the fourth engraver (voice-thirds-verovio.musicxml):
# the heads share a column and touch, the upper one's stem ending at it.
verovio voice-thirds-verovio.musicxml Leipzig voice-thirds-verovio-300.tif
# The close grand staff of ledger-line notes by the fourth engraver
# (ledgers-between.mei, as ledgers-between.ly draws it).
verovio ledgers-between.mei Leipzig ledgers-between-verovio-300.tif
# Ties over the top line into time signatures set close after their barlines
# (ties-meters-verovio.musicxml), by the fourth engraver at 150 dpi, drawn
# straight to one bit as the generated small pages are: beside each barline
# the tie adds three rows to the lines' ink, the digits start four columns
# right of it.
verovio_pdf ties-meters-verovio.musicxml Leipzig
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r150 -dFirstPage=1 -dLastPage=1 -sPAPERSIZE=a4 -dFIXEDMEDIA \
  -dPDFFitPage -sOutputFile="$tmp/ties-meters.tif" "$tmp/v.pdf"
g4 "$tmp/ties-meters.tif" 150 ties-meters-verovio-150.tif -trim +repage -bordercolor white -border 20
# A grand staff of two measures drawn by mscore3 at 600 dpi
# (grand-mscore.musicxml): its brace is twice as wide as at 300 dpi, and
# only the barline between the measures runs through the gap.
mscore3 -r 600 -o "$tmp/grand.png" grand-mscore.musicxml >/dev/null 2>&1
g4 "$tmp/grand-1.png" 600 grand-mscore-600.tif -background white -alpha remove -trim -bordercolor white -border 120
# Half notes in a handwritten-style music font (halves-jazz.musicxml drawn
# by mscore3 in MuseJazz): heads a third taller than a space, thick rims
# round a small slanted hole; the staff cropped out of the page.
mscore3 -o "$tmp/halves.mscx" halves-jazz.musicxml >/dev/null 2>&1
sed "s|<Style>|<Style><musicalSymbolFont>MuseJazz</musicalSymbolFont><musicalTextFont>MuseJazz Text</musicalTextFont>|" \
  "$tmp/halves.mscx" >"$tmp/halves-jazz.mscx"
mscore3 -r 300 -o "$tmp/halves-jazz.png" "$tmp/halves-jazz.mscx" >/dev/null 2>&1
g4 "$tmp/halves-jazz-1.png" 300 halves-jazz-300.tif -background white -alpha remove -trim -bordercolor white -border 40
# Dotted half notes in the same font (dotted-halves-jazz.musicxml), the
# staff cropped out and turned by 1.2 degrees.
mscore3 -o "$tmp/dotted.mscx" dotted-halves-jazz.musicxml >/dev/null 2>&1
sed "s|<Style>|<Style><musicalSymbolFont>MuseJazz</musicalSymbolFont><musicalTextFont>MuseJazz Text</musicalTextFont>|" \
  "$tmp/dotted.mscx" >"$tmp/dotted-jazz.mscx"
mscore3 -r 300 -o "$tmp/dotted-jazz.png" "$tmp/dotted-jazz.mscx" >/dev/null 2>&1
g4 "$tmp/dotted-jazz-1.png" 300 dotted-halves-jazz-300-rot12.tif -background white -alpha remove -trim \
  -bordercolor white -border 40 -rotate 1.2
# A grand staff with start repeats in the same font (repeats-grand.musicxml,
# 6.5 mm staves): the repeat's thin line runs through the gap between the
# staves, its dots slanted like small heads beside it.
mscore3 -o "$tmp/repeats.mscx" repeats-grand.musicxml >/dev/null 2>&1
sed "s|<Style>|<Style><musicalSymbolFont>MuseJazz</musicalSymbolFont><musicalTextFont>MuseJazz Text</musicalTextFont>|" \
  "$tmp/repeats.mscx" >"$tmp/repeats-jazz.mscx"
mscore3 -r 300 -o "$tmp/repeats-jazz.png" "$tmp/repeats-jazz.mscx" >/dev/null 2>&1
g4 "$tmp/repeats-jazz-1.png" 300 repeats-grand-jazz-300.tif -background white -alpha remove -trim -bordercolor white -border 40
# Half notes on every line and in every space of the treble staff in the
# same font, then after sharps and naturals (halves-thick-jazz.musicxml,
# 6.5 mm staves), from mscore3's PDF
# as Ghostscript renders it bilevel: its ink comes out thicker, and the rim
# of a head in a space sinks into the staff lines that close its hole.
mscore3 -o "$tmp/thick.mscx" halves-thick-jazz.musicxml >/dev/null 2>&1
sed -i "s|<Style>|<Style><musicalSymbolFont>MuseJazz</musicalSymbolFont><musicalTextFont>MuseJazz Text</musicalTextFont>|" \
  "$tmp/thick.mscx"
mscore3 -o "$tmp/thick.pdf" "$tmp/thick.mscx" >/dev/null 2>&1
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -dFirstPage=1 -dLastPage=1 -sPAPERSIZE=a4 -dFIXEDMEDIA \
  -dPDFFitPage -sOutputFile=halves-thick-jazz-300.tif "$tmp/thick.pdf"
