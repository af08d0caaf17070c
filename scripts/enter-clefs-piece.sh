#!/bin/sh
# Writes every clef kind, a key and a time change inside the line and a
# glissando into an empty two-staff score with score-edit, one palette
# action per call, renders it and round-trips the score file.
#   scripts/enter-clefs-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/clefs}
mkdir -p "$out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
QV_NOTES_EMPTY_FILE="$out/step0.enf" "$build/bin/notation_tests" --gtest_filter=NoteEntry.EmptyScoreSample >/dev/null

n=0
# step PALETTE_ID MODE X,Y[,X2,Y2]: staff 0 spans y 100..180, staff 1 260..340.
step() {
  next=$((n + 1))
  "$build/bin/score-edit" "$out/step$n.enf" --palette "$1" --mode "$2" --at "$3" --out "$out/step$next.enf" >/dev/null
  n=$next
}
# Upper staff: treble clef, two quarters joined by a glissando, then a
# change of key and time inside the line and three clef changes.
step 16447 insert 130,140    # treble clef
step 16403 insert 320,170    # quarter on the first line
step 16403 insert 480,110    # quarter on the top line
step 16557 insert 320,170    # glissando from the first quarter
step 16456 insert 600,140    # barline
step 16485 insert 660,140    # key change: three sharps
step 16476 insert 760,140    # time change
step 16403 insert 880,140
step 16456 insert 1000,140
step 16454 insert 1060,140   # clef change
step 16403 insert 1180,140
step 16456 insert 1300,140
step 16455 insert 1360,140   # clef change
step 16403 insert 1480,140
step 16456 insert 1600,140
step 16450 insert 1660,140   # clef change
step 16403 insert 1780,140
# Lower staff: bass clef and the other clef kinds.
step 16448 insert 130,300    # bass clef
step 16403 insert 320,300
step 16456 insert 600,300
step 16449 insert 660,300    # clef change
step 16403 insert 880,300
step 16456 insert 1000,300
step 16451 insert 1060,300   # tenor clef
step 16403 insert 1180,300
step 16456 insert 1300,300
step 16452 insert 1360,300   # clef change
step 16403 insert 1480,300
step 16456 insert 1600,300
step 16453 insert 1660,300   # clef change
step 16403 insert 1780,300
step 16553 insert 1900,300   # percussion clef
step 16403 insert 2050,300

"$build/bin/score-render" "$out/step$n.enf" --dpi 100 "$out/piece.png"
"$build/bin/enftool" roundtrip "$out/step$n.enf" "$out/roundtrip.enf"
cmp "$out/step$n.enf" "$out/roundtrip.enf" && echo "round trip identical"
echo "$n steps; picture in $out/piece.png"
