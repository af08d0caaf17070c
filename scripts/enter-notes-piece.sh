#!/bin/sh
# Enters a short two-staff piece into an empty score with score-edit, one
# palette action per call, renders it and round-trips the score file.
#   scripts/enter-notes-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/notes}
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
step 16447 insert 130,140    # treble clef
step 16448 insert 130,300    # bass clef
step 16403 insert 400,120    # quarter notes
step 16403 insert 600,120
step 16402 insert 800,150    # half note
step 16416 insert 800,150    # its sharp
step 16414 insert 400,120    # tie
step 16436 insert 380,120,820,150  # slur
step 16456 insert 1000,140   # barline
step 16423 insert 500,300    # whole rest
step 16402 insert 1300,290   # half note
step 16447 insert 1150,300   # clef change

"$build/bin/score-render" "$out/step$n.enf" --dpi 100 "$out/piece.png"
"$build/bin/enftool" roundtrip "$out/step$n.enf" "$out/roundtrip.enf"
cmp "$out/step$n.enf" "$out/roundtrip.enf" && echo "round trip identical"
echo "$n steps; picture in $out/piece.png"
