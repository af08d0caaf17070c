#!/bin/sh
# Writes a measure with ties (one over each barline), a slur and a hairpin
# into an empty two-staff score with score-edit, then a key change after the
# first barline, which makes room in both staves; renders the score before
# and after the key.
#   scripts/enter-respace-piece.sh BUILD_DIR OUT_DIR
set -e
build=${1:-build}
out=${2:-/tmp/respace}
mkdir -p "$out"
. "$(dirname "$0")/score-edit-steps.sh"
empty_score
step 16447 insert 130,140    # treble clef
step 16456 insert 900,140    # barlines
step 16456 insert 1500,140
for x in 400 550 820; do step 16403 insert $x,150; done
step 16403 insert 690,130
for x in 1000 1150 1300; do step 16403 insert $x,150; done
step 16403 insert 1650,150
step 16414 insert 400,150    # ties: within the first measure, over each barline
step 16414 insert 820,150
step 16414 insert 1300,150
step 16436 insert 380,200,840,90    # slur over the first measure
step 16504 insert 980,180,1320,100  # hairpin under the second measure
cp "$out/step$n.enf" "$out/before.enf"
step 16485 insert 940,140    # three sharps after the first barline
"$build/bin/score-render" "$out/before.enf" --dpi 100 "$out/before.png"
"$build/bin/score-render" "$out/step$n.enf" --dpi 100 "$out/after.png"
echo "$n steps; pictures in $out/before.png and $out/after.png"
