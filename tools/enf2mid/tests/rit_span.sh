#!/bin/sh
# Enters the two-staff sample piece with score-edit, draws a rit. over its
# first staff from the first note past the barline, converts it with
# enf2mid and compares the tempo events mididump reads back with the list
# written by hand: ten steps down from 120 to the rit.'s 35 %, then 120.
#   rit_span.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -e
src=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
sh "$src/scripts/enter-notes-piece.sh" "$build" "$work" >/dev/null
"$build/bin/score-edit" "$work/step12.enf" --palette 16526 --mode insert --at 400,90,1350,90 \
  --out "$work/rit.enf" >/dev/null
"$build/bin/enf2mid" "$work/rit.enf" "$work/rit.mid" >/dev/null
"$build/bin/mididump" "$work/rit.mid" | grep "type=0x51" | tr -s ' ' | sed 's/^ //' >"$work/tempo.txt"
diff -u "$src/tools/enf2mid/tests/rit_span.expected" "$work/tempo.txt"
