#!/bin/sh
# Adds marks to the entered two-staff piece with score-edit, one palette
# action per call, renders it and round-trips the score file.
#   scripts/enter-marks-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/marks}
mkdir -p "$out"
sh "$(dirname "$0")/enter-notes-piece.sh" "$build" "$out/notes" >/dev/null
last=$(ls "$out"/notes/step*.enf | sed 's/.*step\([0-9]*\)\.enf/\1/' | sort -n | tail -1)
cp "$out/notes/step$last.enf" "$out/step0.enf"

n=0
# step PALETTE_ID MODE X,Y[,X2,Y2]: staff 0 spans y 100..180, staff 1 260..340.
step() {
  next=$((n + 1))
  "$build/bin/score-edit" "$out/step$n.enf" --palette "$1" --mode "$2" --at "$3" --out "$out/step$next.enf" >/dev/null
  n=$next
}
step 16520 insert 300,40     # tempo word: Adagio
step 16528 insert 700,40     # metronome mark
step 16513 insert 330,235    # forte
step 16434 insert 600,165    # staccato
step 16437 insert 400,165    # accent

"$build/bin/score-render" "$out/step$n.enf" --dpi 100 "$out/piece.png"
"$build/bin/enftool" roundtrip "$out/step$n.enf" "$out/roundtrip.enf"
cmp "$out/step$n.enf" "$out/roundtrip.enf" && echo "round trip identical"
echo "$n steps; picture in $out/piece.png"
