#!/bin/sh
# Runs every test program whole, its tests in shuffled order twice over
# (or the rounds its quaver_add_test names), so tests that lean on each
# other's leftovers or on running once per process show up. The seed is QV_SHUFFLE_SEED when set, else drawn from
# the commit (from the date outside a git checkout), so that each change is
# tried in another order; it is printed: rerun one program with
#   <program> --gtest_shuffle --gtest_repeat=2 --gtest_random_seed=<seed>
# to see the same order. Usage: run-shuffled.sh BUILD_DIR [JOBS]
set -eu
BUILD_DIR="$(cd "$1" && pwd)"
cd "$(dirname "$0")/.."
ROOT="$PWD"
SELF="$ROOT/scripts/run-shuffled.sh"
JOBS="${2:-2}"
LIST="$BUILD_DIR/quaver-test-programs.tsv"
if [ -n "${QV_SHUFFLE_SEED:-}" ]; then
  SEED="$QV_SHUFFLE_SEED"
else
  # Seeds run from 1 to 99999.
  HEAD="$(git -C "$ROOT" rev-parse --short=7 HEAD 2>/dev/null || true)"
  if [ -n "$HEAD" ]; then
    SEED=$((0x$HEAD % 99999 + 1))
  else
    SEED=$(($(date -u +%s) / 86400 % 99999 + 1))
  fi
fi
# The programs run by this script again take the same seed.
export QV_SHUFFLE_SEED="$SEED"
LOGS="$BUILD_DIR/shuffled-logs"
# One program may take this long before it counts as hung.
LIMIT="${QV_SHUFFLE_TIMEOUT:-900}"

if [ ! -f "$LIST" ]; then
  echo "run-shuffled: no $LIST (configure first)" >&2
  exit 2
fi
# One program: --one NAME SERIAL ROUNDS FOLDER PROGRAM; its log is kept either way.
if [ "${3:-}" = "--one" ]; then
  if (cd "$7" && QT_QPA_PLATFORM=offscreen SANE_CONFIG_DIR="$ROOT/tests/sane" \
      timeout "$LIMIT" "$8" --gtest_shuffle --gtest_repeat="$6" --gtest_random_seed="$SEED") \
      >"$LOGS/$4.log" 2>&1; then
    echo "  passed  $4"
  else
    echo "  FAILED  $4 (log: $LOGS/$4.log)"
    touch "$LOGS/$4.failed"
  fi
  exit 0
fi

rm -rf "$LOGS"
mkdir -p "$LOGS"
echo "run-shuffled: --gtest_shuffle --gtest_repeat=2 --gtest_random_seed=$SEED"

# The programs that may share the machine run $JOBS at a time, the largest
# first: size goes with running time, and a long one started last would
# leave the other jobs idle. Those that play on the wall clock run alone
# afterwards.
TAB="$(printf '\t')"
grep -v "^[^$TAB]*${TAB}TRUE$TAB" "$LIST" | grep . |
  while IFS="$TAB" read -r name serial rounds folder program; do
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$(stat -c %s "$program" 2>/dev/null || echo 0)" \
      "$name" "$serial" "$rounds" "$folder" "$program"
  done | sort -t "$TAB" -k1,1 -rn | cut -f 2- | tr '\t' '\n' |
  xargs -d '\n' -n 5 -P "$JOBS" "$SELF" "$BUILD_DIR" "$JOBS" --one
grep "^[^$TAB]*${TAB}TRUE$TAB" "$LIST" | tr '\t' '\n' |
  xargs -d '\n' -r -n 5 -P 1 "$SELF" "$BUILD_DIR" "$JOBS" --one

failed=""
for f in "$LOGS"/*.failed; do
  [ -e "$f" ] || continue
  name="$(basename "$f" .failed)"
  failed="$failed $name"
  echo "---- $name: failed tests (times failed over its rounds); whole log in $LOGS/$name.log"
  grep -E '^\[  FAILED  \] [^ ]+ \(' "$LOGS/$name.log" | sed 's/ (.*//; s/^\[  FAILED  \] //' | sort | uniq -c || true
  grep -E 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$LOGS/$name.log" | head -n 5 || true
  tail -n 5 "$LOGS/$name.log"
done
if [ -n "$failed" ]; then
  echo "run-shuffled: failed with seed $SEED:$failed" >&2
  exit 1
fi
echo "run-shuffled: every test program passed, seed $SEED"
