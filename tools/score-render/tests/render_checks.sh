#!/bin/sh
# score-render on the scores make_render_scores writes: --all draws every
# page of every section; a page too large to draw is refused; a PNG that
# cannot be written (read-only, a full disk) fails with the cause and leaves
# the file that was there.
#   render_checks.sh BUILD_DIR WORK_DIR SAMPLE.enf
build=$1
work=$2
sample=$3
render="$build/bin/score-render"
rm -rf "$work"
mkdir -p "$work"
"$build/bin/make_render_scores" "$work" || exit 1
failed=0
fail() {
  echo "$1"
  cat "$work/err.txt"
  failed=1
}
# expect CODE TEXT [SHELL] ARGS...: exit CODE and TEXT on stderr.
expect() {
  code=$1
  text=$2
  shell=$3
  shift 3
  sh -c "$shell exec timeout 120 \"\$@\"" sh "$render" "$@" >/dev/null 2>"$work/err.txt"
  rc=$?
  [ "$rc" = "$code" ] || fail "score-render $*: exit $rc, expected $code"
  [ -z "$text" ] || grep -qF "$text" "$work/err.txt" || fail "score-render $*: stderr lacks \"$text\""
}

expect 0 "" "" "$work/two_sections.enf" --all --dpi 30 "$work/page.png"
for n in 1 2; do [ -s "$work/page$n.png" ] || fail "--all drew no page $n"; done
[ ! -e "$work/page3.png" ] || fail "--all drew a third page"
expect 0 "" "" "$work/two_sections.enf" --all --dpi 30 "$work/p%d-of-two.png"
[ -s "$work/p2-of-two.png" ] || fail "--all did not number in place of %d"

expect 1 "too large to draw" "" "$work/huge_page.enf" "$work/huge.png"
expect 1 "too large to draw" "" "$work/coarse_units.enf" "$work/coarse.png"

echo old >"$work/locked.png"
chmod 444 "$work/locked.png"
expect 1 "read-only" "" "$work/two_sections.enf" --dpi 30 "$work/locked.png"
echo old >"$work/full.png"
# A write past the limit fails with EFBIG as one on a full disk with ENOSPC.
expect 1 "File too large" "trap '' XFSZ; ulimit -f 1;" "$work/two_sections.enf" "$work/full.png"
for kept in locked full; do
  [ "$(cat "$work/$kept.png")" = old ] || fail "$kept.png was changed"
done
# --boxes: one row per drawn object: page, kind, system, staff, record and
# the box of its ink in the picture.
expect 0 "" "" "$sample" --dpi 100 --boxes "$work/boxes.tsv" "$work/boxed.png"
awk -F'\t' 'NF != 9 || $1 != 1 || $3 !~ /^-?[0-9]+$/ || $4 !~ /^-?[0-9]+$/ || $5 !~ /^-?[0-9]+$/ ||
  $6 + 0 >= $8 + 0 || $7 + 0 >= $9 + 0 { bad = 1 } END { exit bad }' \
  "$work/boxes.tsv" || fail "--boxes wrote a row that is no page, kind, system, staff, record and box"
for row in "staff	0	0	" "staff	0	1	" "staff-line	0	1	" "head	0	0	" "stem	0	1	"; do
  grep -q "^1	$row" "$work/boxes.tsv" || fail "--boxes reported no \"$row\" row"
done
# The page read back without the writer's library: its ink where the boxes are.
python3 "$(dirname "$0")/png_ink.py" "$work/boxed.png" "$work/boxes.tsv" >"$work/err.txt" 2>&1 || fail "boxed.png does not read back"
# With --all, the rows of every page in one file.
expect 0 "" "" "$work/two_sections.enf" --all --dpi 30 --boxes "$work/all.tsv" "$work/all.png"
for n in 1 2; do grep -q "^$n	page-number	" "$work/all.tsv" || fail "--all --boxes reported nothing of page $n"; done
# What is no file is named, whichever reader its name points to.
mkdir "$work/folder.nif"
mkfifo "$work/pipe.enf"
expect 1 "folder.nif: a folder, not a score file" "" "$work/folder.nif" "$work/f.png"
expect 1 "pipe.enf: a pipe, not a score file" "" "$work/pipe.enf" "$work/p.png"
expect 1 "No such file or directory" "" "$work/missing.nif" "$work/m.png"
exit $failed
