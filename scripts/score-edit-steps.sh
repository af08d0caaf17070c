# Sourced by the piece scripts after `build` and `out` are set: palette
# actions one score-edit call each, from step0.enf on, then the picture and
# the score file's round trip.

n=0
# step PALETTE_ID MODE X,Y[,X2,Y2]: staff 0 spans y 100..180, staff 1 260..340.
step() {
  next=$((n + 1))
  "$build/bin/score-edit" "$out/step$n.enf" --palette "$1" --mode "$2" --at "$3" --out "$out/step$next.enf" >/dev/null
  n=$next
}

# An empty two-staff score as step0.enf.
empty_score() {
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
  QV_NOTES_EMPTY_FILE="$out/step0.enf" "$build/bin/notation_tests" --gtest_filter=NoteEntry.EmptyScoreSample >/dev/null
}

finish() {
  "$build/bin/score-render" "$out/step$n.enf" --dpi 100 "$out/piece.png"
  "$build/bin/enftool" roundtrip "$out/step$n.enf" "$out/roundtrip.enf"
  cmp "$out/step$n.enf" "$out/roundtrip.enf" && echo "round trip identical"
  echo "$n steps; picture in $out/piece.png"
}
