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

. "$(dirname "$0")/score-edit-steps.sh"
step 16520 insert 300,40     # tempo word: Adagio
step 16528 insert 700,40     # metronome mark
step 16513 insert 330,235    # forte
step 16434 insert 600,165    # staccato
step 16437 insert 400,165    # accent
step 16403 insert 1200,130   # second measure: two quarters and a chord
step 16403 insert 1400,140
step 16402 insert 1650,120
step 16402 insert 1650,150
step 16440 insert 1395,140,1580,150   # trill from the second quarter
step 16556 insert 1615,100,1630,180   # arpeggio before the chord
step 16546 insert 1150,50,1750,60     # 8va, dragged down: above the staff
step 16536 insert 60,20      # rehearsal mark 1
step 16551 insert 1560,80    # breath mark
step 16534 insert 380,360,900,385     # pedal line under the lower staff
step 16532 insert 1290,355   # pedal mark and its release
step 16533 insert 1500,355
step 16526 insert 380,400,900,390     # rit., dragged up: below the lower staff
step 16403 insert 1600,290   # a quarter after the lower staff's half note
step 16504 insert 1280,340,1620,260   # crescendo hairpin over both, dragged up: below

finish
