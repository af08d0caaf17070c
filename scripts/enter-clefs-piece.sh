#!/bin/sh
# Writes every clef kind, a key and a time change inside the line and a
# glissando into an empty two-staff score with score-edit, one palette
# action per call, renders it and round-trips the score file.
#   scripts/enter-clefs-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/clefs}
mkdir -p "$out"
. "$(dirname "$0")/score-edit-steps.sh"
empty_score
# Upper staff: treble clef, two quarters joined by a glissando, the bass
# clef, a change of key and time inside the line, three more clefs.
step 16447 insert 130,140    # treble clef
step 16403 insert 320,170    # quarter on the first line
step 16403 insert 480,110    # quarter on the top line
step 16557 insert 320,170    # glissando from the first quarter
for x in 600 900 1200 1500 1800; do
  step 16456 insert $x,140   # barlines
done
step 16448 insert 640,140    # bass clef
step 16403 insert 780,140
step 16485 insert 940,140    # key change: three sharps, in both staves
step 16476 insert 1020,140   # time change
step 16403 insert 1110,140
step 16454 insert 1240,140   # clef changes
step 16403 insert 1380,140
step 16455 insert 1540,140
step 16403 insert 1680,140
step 16450 insert 1840,140
step 16403 insert 1980,140
# Lower staff: the percussion clef, which only a staff's start takes, then
# the other clef kinds.
step 16553 insert 130,300    # percussion clef
step 16403 insert 320,300
step 16449 insert 640,300    # clef changes
step 16403 insert 780,300
step 16403 insert 1110,300
step 16451 insert 1240,300   # tenor clef
step 16403 insert 1380,300
step 16452 insert 1540,300
step 16403 insert 1680,300
step 16453 insert 1840,300
step 16403 insert 1980,300

finish
