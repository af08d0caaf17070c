#!/bin/sh
# mididump on a whole file cut every four bytes: the listing fails with the
# reader's reason and --roundtrip writes nothing; the whole file lists and
# writes.
# A pipe is refused as one.
#   cut_files.sh MIDIDUMP FILE.mid WORK_DIR
dump=$1
song=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
failed=0
fail() {
  echo "$1"
  cat "$work/err.txt"
  failed=1
}
size=$(wc -c <"$song")
n=1
while [ "$n" -lt "$size" ]; do
  head -c "$n" "$song" >"$work/cut.mid"
  "$dump" "$work/cut.mid" >/dev/null 2>"$work/err.txt"
  rc=$?
  [ "$rc" = 1 ] || fail "cut at $n: exit $rc"
  grep -q "cut.mid" "$work/err.txt" || fail "cut at $n: no reason naming the file"
  "$dump" --roundtrip "$work/cut.mid" "$work/out.mid" >/dev/null 2>"$work/err.txt"
  rc=$?
  [ "$rc" = 1 ] || fail "roundtrip of the cut at $n: exit $rc"
  [ ! -e "$work/out.mid" ] || fail "roundtrip of the cut at $n wrote a file"
  rm -f "$work/out.mid"
  n=$((n + 4))
done
"$dump" "$song" >/dev/null 2>"$work/err.txt" || fail "the whole file failed"
[ ! -s "$work/err.txt" ] || fail "the whole file gave a message"
"$dump" --roundtrip "$song" "$work/out.mid" 2>"$work/err.txt" && [ -s "$work/out.mid" ] ||
  fail "the whole file was not written"
mkfifo "$work/pipe.mid"
"$dump" "$work/pipe.mid" >/dev/null 2>"$work/err.txt"
[ $? = 1 ] || fail "a pipe did not fail"
grep -q "pipe or socket, not a file" "$work/err.txt" || fail "a pipe was not said to be one"
exit $failed
