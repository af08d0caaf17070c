#!/bin/sh
# Writes rolled chords into an empty two-staff score with score-edit, one
# palette action per call: an arpeggio dragged down beside a chord of the
# upper staff, one dragged over a chord that stands in both staves, one
# dragged up (with its arrow) beside a chord of the lower staff; then renders
# it and round-trips the score file.
#   scripts/enter-arpeggios-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/arpeggios}
mkdir -p "$out"
. "$(dirname "$0")/score-edit-steps.sh"
empty_score
step 16447 insert 130,140    # treble clef
step 16448 insert 130,300    # bass clef
# Quarters, each grown into a chord with the Cluster tool.
chord() {
  x=$1
  shift
  step 16403 insert $x,$1
  shift
  for y in "$@"; do
    step 16409 insert $x,$y
  done
}
chord 320 170 150 130         # a chord of the upper staff
chord 600 150 130 110         # a chord over both staves: its upper half
chord 600 320 300 280         # and its lower half
chord 880 330 310 290 270     # a chord of the lower staff
step 16556 insert 285,100,300,180   # dragged down: a plain arpeggio
step 16556 insert 565,100,580,340   # over both staves
step 16556 insert 845,340,860,260   # dragged up: with the arrow
finish
