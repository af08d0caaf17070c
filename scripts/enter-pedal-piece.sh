#!/bin/sh
# Enters a short piano piece with score-edit, one palette action per call:
# a melody over a bass line and a pedal line under the lower staff that is
# lifted and pressed again at each change of harmony. Renders it and
# round-trips the score file.
#   scripts/enter-pedal-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/pedal}
mkdir -p "$out"
. "$(dirname "$0")/score-edit-steps.sh"
empty_score
step 16447 insert 130,140    # treble clef
step 16448 insert 130,300    # bass clef
# First measure: C major, then F major over the bass.
step 16402 insert 350,130    # half notes C5 A4
step 16402 insert 650,150
step 16403 insert 350,310    # bass quarters C3 G3 F3 A3
step 16403 insert 500,270
step 16403 insert 650,280
step 16403 insert 800,260
step 16456 insert 1000,140   # barline
# Second measure: G major, then C major.
step 16402 insert 1150,140   # half notes B4 C5
step 16402 insert 1450,130
step 16403 insert 1150,340   # bass quarters G2 D3 C3 G3
step 16403 insert 1300,300
step 16403 insert 1450,310
step 16403 insert 1600,270
step 16456 insert 1800,140   # closing barline
# The pedal line, then a change point at each new harmony.
step 16534 insert 330,360,1760,385
step 16534 insert 640,375
step 16534 insert 1140,375
step 16534 insert 1440,375

finish
