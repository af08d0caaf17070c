#!/bin/sh
# Whole-process timings beside the programs they are measured against, run
# one after the other on the same machine: the median of RUNS runs, wall
# time and peak memory. A report for people, not a test.
#   MIDI: a file of 1,000,000 events read and written again (mididump
#         --roundtrip) against python3-mido only reading it, the two run
#         in turn RUNS times (median processor time and peak memory)
#   m2w:  an 85-second fugue and a three-minute song, made by
#         m2w_render/make_songs.py, rendered to WAVE against the FluidSynth
#         command line with the same SoundFont (median processor time)
#   recognise: a 300-dpi piano page into a score file
#   score-render: a dense piano page to a Group 4 TIFF
#   timer: ten seconds of dense music played by the clock thread against
#          cyclictest's bare real-time thread waking as often (worst and
#          99th-percentile lateness), quiet and, with stress-ng, loaded
# usage: bench/side-by-side.sh [BUILD/bin] [RUNS] [ROWS]
#   ROWS: the rows to run among "midi m2w recognise score-render timer"
#   (all unless given)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
runs=${2:-5}
rows=${3:-midi m2w recognise score-render timer}
wanted() { case " $rows " in *" $1 "*) return 0 ;; esac; return 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen

# Prints the median run (by its first field) of a command: the fields that
# /usr/bin/time's FORMAT gives, passed through the awk PROGRAM.
median_of() {  # FORMAT, PROGRAM, command...
  format=$1
  program=$2
  shift 2
  : >"$tmp/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f "$format" -o "$tmp/one" "$@" >/dev/null 2>&1 || {
      echo "failed: $*" >&2
      return 1
    }
    awk "$program" "$tmp/one" >>"$tmp/times"
    i=$((i + 1))
  done
  sort -n "$tmp/times" | sed -n "$(((runs + 1) / 2))p"
}

# Appends "cpu-seconds peak-KiB" of one run of a command to FILE.
cpu_peak() {  # FILE, command...
  out=$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$tmp/one" "$@" >/dev/null 2>&1 || {
    echo "failed: $*" >&2
    return 1
  }
  awk '{ print $1 + $2, $3 }' "$tmp/one" >>"$out"
}
# The median of FILE's lines, each field on its own.
median() {  # FILE
  n=$(wc -l <"$1")
  for f in 1 2; do
    cut -d' ' -f"$f" "$1" | sort -n | sed -n "$(((n + 1) / 2))p"
  done | tr '\n' ' '
}

# "seconds peak-KiB", by wall time.
measure() { median_of "%e %M" '{ print }' "$@"; }
# "cpu-seconds wall-seconds", by processor time.
measure_cpu() { median_of "%U %S %e" '{ print $1 + $2, $3 }' "$@"; }

cpu_row() {  # name, ours "cpu wall", theirs "cpu wall"
  echo "$1 $2 $3" | awk '{
    printf "%-14s ours %7.2f s cpu %7.2f s wall   anchor %7.2f s cpu %7.2f s wall   %5.2fx less cpu\n",
      $1, $2, $3, $4, $5, ($2 > 0) ? $4 / $2 : 0 }'
}

if ! wanted midi; then
  :
elif [ -x "$bin/bench_midifile" ] && /usr/bin/python3 -c 'import mido' 2>/dev/null; then
  "$bin/bench_midifile" --make "$tmp/million.mid" >/dev/null
  # In turn, so that a change in the machine's load falls on both.
  : >"$tmp/ours"
  : >"$tmp/theirs"
  i=0
  while [ "$i" -lt "$runs" ]; do
    cpu_peak "$tmp/ours" "$bin/mididump" --roundtrip "$tmp/million.mid" "$tmp/copy.mid"
    cpu_peak "$tmp/theirs" /usr/bin/python3 -c 'import sys, mido; mido.MidiFile(sys.argv[1])' "$tmp/million.mid"
    i=$((i + 1))
  done
  echo "$(median "$tmp/ours") $(median "$tmp/theirs")" | awk '{
    printf "%-14s ours %7.3f s cpu %8.1f MiB   anchor %7.3f s cpu %8.1f MiB   %6.1fx less cpu, %5.1f%% of its memory\n",
      "midi-1M", $1, $2 / 1024, $3, $4 / 1024, ($1 > 0) ? $3 / $1 : 0, ($4 > 0) ? 100 * $2 / $4 : 0 }'

else
  echo "midi-1M: skipped (needs bench_midifile and python3-mido)"
fi

# m2w renders a dry stereo path, so FluidSynth's command line runs with its
# reverb and chorus off: like for like. Compared by processor time (user and
# system), which several cores do not hide, with the wall time beside it.
font=/usr/share/sounds/sf2/TimGM6mb.sf2
if ! wanted m2w; then
  :
elif [ -x "$bin/m2w" ] && command -v fluidsynth >/dev/null && [ -f "$font" ]; then
  /usr/bin/python3 "$here/m2w_render/make_songs.py" "$tmp"
  for song in fugue song; do
    ours=$(measure_cpu "$bin/m2w" "$tmp/$song.mid" "$tmp/ours.wav")
    theirs=$(measure_cpu fluidsynth -q -n -i -R 0 -C 0 -F "$tmp/theirs.wav" -r 44100 "$font" "$tmp/$song.mid")
    cpu_row "m2w-$song" "$ours" "$theirs"
  done
else
  echo "m2w: skipped (needs m2w, the fluidsynth program and $font)"
fi

page=$here/../recognition/layout/tests/data/pages/piano-300.tif
if wanted recognise && [ -x "$bin/recognise" ]; then
  echo "recognise      $(measure "$bin/recognise" "$page" --enf "$tmp/page.enf" | awk '{printf "%7.3f s %8.1f MiB", $1, $2 / 1024}')"
fi
if wanted score-render && [ -x "$bin/score-render" ]; then
  score=$here/../notation/tests/data/piano_page.enf
  echo "score-render   $(measure "$bin/score-render" "$score" "$tmp/page.tif" | awk '{printf "%7.3f s %8.1f MiB", $1, $2 / 1024}')"
fi

# Our clock thread's lateness beside a bare real-time thread's wake-up
# lateness at the same priority: what the machine itself allows.
timer_row() {  # label
  ours=$("$bin/bench_timer_lateness" --benchmark_filter='BM_TimerLateness/10/200' 2>/dev/null |
    sed -n 's/.*max_ms=\([^ ]*\).*p99_ms=\([^ ]*\).*real_time=\([01]\).*/\1 \2 \3/p')
  theirs=$(cyclictest -m -p 20 -i 5000 -D 10 -q -t 1 2>/dev/null | sed -n 's/.*Avg: *\([0-9]*\) *Max: *\([0-9]*\).*/\1 \2/p')
  # The benchmark's counters may carry an SI suffix (1.5m is 0.0015).
  echo "$1 $ours $theirs" | awk 'function v(s) {
      f = substr(s, length(s)); n = s + 0
      return f == "m" ? n / 1e3 : f == "u" ? n / 1e6 : f == "n" ? n / 1e9 : f == "k" ? n * 1e3 : n }
    { printf "%-14s ours worst %7.3f ms p99 %6.3f ms%s   cyclictest worst %7.3f ms mean %6.3f ms\n",
        $1, v($2), v($3), ($4 == 1) ? "" : " (no real-time)", $6 / 1000, $5 / 1000 }'
}
if ! wanted timer; then
  :
elif [ -x "$bin/bench_timer_lateness" ] && command -v cyclictest >/dev/null; then
  timer_row timer-quiet
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$(nproc)" --vm 2 --vm-bytes 512M --io 2 --timeout 25s >/dev/null 2>&1 &
    load=$!
    sleep 2
    timer_row timer-loaded
    kill "$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
  fi
else
  echo "timer: skipped (needs bench_timer_lateness and cyclictest)"
fi
