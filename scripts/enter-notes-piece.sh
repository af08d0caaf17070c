#!/bin/sh
# Enters a short two-staff piece into an empty score with score-edit, one
# palette action per call, renders it and round-trips the score file.
#   scripts/enter-notes-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/notes}
mkdir -p "$out"
. "$(dirname "$0")/score-edit-steps.sh"
empty_score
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

finish
