#!/bin/sh
# Instructions (callgrind) and peak memory of whole tool runs, steadier than
# times on a busy machine. A report for people, not a test.
#   score-render: the dense piano page to a 300-dpi PNG
#   midi-1M:      a file of 1,000,000 events read and written again
# usage: bench/instructions.sh [BUILD/bin]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen

row() {  # name, command...
  name=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$tmp/cg" || {
    echo "failed: $*" >&2
    return 1
  }
  /usr/bin/time -f "%M" -o "$tmp/peak" "$@" >/dev/null 2>&1
  printf "%-14s %16s instructions %8.1f MiB\n" "$name" "$(sed -n 's/.*refs: *//p' "$tmp/cg")" \
    "$(awk '{ print $1 / 1024 }' "$tmp/peak")"
}

row score-render "$bin/score-render" "$here/../notation/tests/data/piano_page.enf" "$tmp/page.png"
"$bin/bench_midifile" --make "$tmp/million.mid" >/dev/null
row midi-1M "$bin/mididump" --roundtrip "$tmp/million.mid" "$tmp/copy.mid"
