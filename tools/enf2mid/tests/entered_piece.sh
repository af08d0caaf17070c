#!/bin/sh
# Enters the two-staff sample piece with score-edit, converts it with enf2mid
# and compares the notes mididump reads back with the list written by hand.
#   entered_piece.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -e
src=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
sh "$src/scripts/enter-notes-piece.sh" "$build" "$work" >/dev/null
"$build/bin/enf2mid" "$work/step12.enf" "$work/piece.mid" >/dev/null
"$build/bin/mididump" "$work/piece.mid" | grep -E "note_on|note_off" | tr -s ' ' | sed -e 's/^ //' -e 's/\(note_on .*\) len=[0-9]*$/\1/' >"$work/notes.txt"
diff -u "$src/tools/enf2mid/tests/entered_piece.expected" "$work/notes.txt"
