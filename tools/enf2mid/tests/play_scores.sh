#!/bin/sh
# Writes the small test scores, converts each with enf2mid and compares the
# notes mididump reads back with the lists written by hand (with the tempo,
# program and controller events for the cases marked "+events").
#   play_scores.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -e
src=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
"$build/bin/make_play_scores" "$work"
status=0
for case in "grace --grace-before-beat" pickup "pickup_unlocked --unlocked" glissando cross_staff fermata+events hairpins+events cresc_signs+events \
  repeat_measure+events voices+events unset_voices lyrics+events; do
  set -- $case
  name=${1%+events}
  pattern="note_on|note_off"
  [ "$name" != "$1" ] && pattern="$pattern|type=0x51|type=0x05|status="
  shift
  "$build/bin/enf2mid" "$@" "$work/$name.enf" "$work/$name.mid" >/dev/null
  "$build/bin/mididump" "$work/$name.mid" | grep -E "$pattern" | tr -s ' ' | sed -e 's/^ //' -e 's/\(note_on .*\) len=[0-9]*$/\1/' >"$work/$name.txt"
  diff -u "$src/tools/enf2mid/tests/$name.expected" "$work/$name.txt" || status=1
done
exit $status
