#!/bin/sh
# Enters slurs over accents and staccatos above and below their notes, a
# hairpin under a slur and triplets with staccatos on the bracket's side
# into an empty two-staff score with score-edit, one palette action per
# call, renders it and round-trips the score file.
#   scripts/enter-slur-marks-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/slur-marks}
mkdir -p "$out"
. "$(dirname "$0")/score-edit-steps.sh"
empty_score
step 16447 insert 130,140    # treble clef
step 16448 insert 130,300    # bass clef
# Upper staff: stems up under a slur below, stems down under one above.
for x in 300 420 540 660; do
  step 16403 insert $x,170   # quarters on F
done
step 16456 insert 780,140    # barline
for x in 900 1020 1140 1260; do
  step 16403 insert $x,110   # quarters on E
done
step 16456 insert 1380,140
step 16436 insert 290,180,670,160     # slur, dragged up: below
step 16436 insert 890,100,1270,120    # slur, dragged down: above
step 16437 insert 300,170    # accents and staccatos on the slurs' side
step 16434 insert 420,170
step 16437 insert 900,110
step 16434 insert 1020,110
# Lower staff: stems up under a slur below with a crescendo under it, then
# triplets of eighths with staccatos on the bracket's side.
for x in 300 420 540 660; do
  step 16403 insert $x,330   # quarters on G
done
step 16436 insert 290,340,670,320     # slur, dragged up: below
step 16437 insert 300,330
step 16434 insert 420,330
step 16504 insert 290,338,670,330     # crescendo under the slur
for x in 900 980 1060 1140 1220 1300; do
  step 16404 insert $x,270   # eighths high in the staff: stems down
done
step 16499 insert 890,310,1070,290    # triplets, dragged up: below
step 16499 insert 1130,310,1310,290
for x in 900 980 1060 1140 1220 1300; do
  step 16434 insert $x,320   # staccatos under the stems
done

finish
