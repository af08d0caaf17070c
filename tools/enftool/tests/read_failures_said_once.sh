#!/bin/sh
# A score-reading tool given what it cannot read (no file, a folder, a pipe,
# a file that is no score, a cut-off score) exits 1 with one line on stderr
# naming the file.
#   read_failures_said_once.sh WORK_DIR SCORE TOOL ARGS...   (@ in ARGS stands for the file)
work=$1
score=$2
TOOL=$3
shift 3
ARGS="$*"
rm -rf "$work"
mkdir -p "$work/folder.enf"
mkfifo "$work/pipe.enf"
echo "plain text, not a score" >"$work/text.enf"
head -c 40 "$score" >"$work/cut.enf"
failed=0
for file in "$work/missing.enf" "$work/folder.enf" "$work/pipe.enf" "$work/text.enf" "$work/cut.enf"; do
  set --
  for a in $ARGS; do [ "$a" = @ ] && set -- "$@" "$file" || set -- "$@" "$a"; done
  timeout 60 $TOOL "$@" >/dev/null 2>"$work/all.txt" </dev/null
  rc=$?
  # Qt's own note about the runtime folder is not the tool's.
  grep -v '^QStandardPaths: ' "$work/all.txt" >"$work/err.txt"
  lines=$(wc -l <"$work/err.txt")
  if [ "$rc" != 1 ] || [ "$lines" != 1 ] || ! grep -qF "$file" "$work/err.txt"; then
    echo "$TOOL on $file: exit $rc, stderr:"
    cat "$work/err.txt"
    failed=1
  fi
done
exit $failed
