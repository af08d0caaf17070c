#!/bin/sh
# Whole-process timings beside the programs they are measured against, run
# one after the other on the same machine: the median of RUNS runs, wall
# time and peak memory. A report for people, not a test.
#   MIDI: a file of 1,000,000 events read and written again (mididump
#         --roundtrip) against python3-mido only reading it
#   m2w:  a three-minute song rendered to WAVE against the FluidSynth
#         command line with the same SoundFont
#   recognise: a 300-dpi piano page into a score file
#   score-render: a dense piano page to a Group 4 TIFF
# usage: bench/side-by-side.sh [BUILD/bin] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
runs=${2:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen

# Prints "seconds peak-KiB" of the median run (by time) of a command.
measure() {
  : >"$tmp/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f "%e %M" -o "$tmp/one" "$@" >/dev/null 2>&1 || {
      echo "failed: $*" >&2
      return 1
    }
    cat "$tmp/one" >>"$tmp/times"
    i=$((i + 1))
  done
  sort -n "$tmp/times" | sed -n "$(((runs + 1) / 2))p"
}

row() {  # name, ours "s KiB", theirs "s KiB"
  echo "$1 $2 $3" | awk '{
    ratio = ($2 > 0) ? $4 / $2 : 0
    printf "%-14s ours %7.3f s %8.1f MiB   anchor %7.3f s %8.1f MiB   %6.1fx faster, %5.1f%% of its memory\n",
      $1, $2, $3 / 1024, $4, $5 / 1024, ratio, ($5 > 0) ? 100 * $3 / $5 : 0 }'
}

if [ -x "$bin/bench_midifile" ] && /usr/bin/python3 -c 'import mido' 2>/dev/null; then
  "$bin/bench_midifile" --make "$tmp/million.mid" >/dev/null
  ours=$(measure "$bin/mididump" --roundtrip "$tmp/million.mid" "$tmp/copy.mid")
  theirs=$(measure /usr/bin/python3 -c 'import sys, mido; mido.MidiFile(sys.argv[1])' "$tmp/million.mid")
  row midi-1M "$ours" "$theirs"
else
  echo "midi-1M: skipped (needs bench_midifile and python3-mido)"
fi

song=$here/m2w_render/data/three_minutes.mid
font=/usr/share/sounds/sf2/TimGM6mb.sf2
if [ -x "$bin/m2w" ] && command -v fluidsynth >/dev/null && [ -f "$font" ]; then
  ours=$(measure "$bin/m2w" "$song" "$tmp/ours.wav")
  theirs=$(measure fluidsynth -q -n -i -F "$tmp/theirs.wav" -r 44100 "$font" "$song")
  row m2w "$ours" "$theirs"
else
  echo "m2w: skipped (needs m2w, the fluidsynth program and $font)"
fi

page=$here/../recognition/layout/tests/data/pages/piano-300.tif
if [ -x "$bin/recognise" ]; then
  echo "recognise      $(measure "$bin/recognise" "$page" --enf "$tmp/page.enf" | awk '{printf "%7.3f s %8.1f MiB", $1, $2 / 1024}')"
fi
if [ -x "$bin/score-render" ]; then
  score=$here/../notation/tests/data/piano_page.enf
  echo "score-render   $(measure "$bin/score-render" "$score" "$tmp/page.tif" | awk '{printf "%7.3f s %8.1f MiB", $1, $2 / 1024}')"
fi
