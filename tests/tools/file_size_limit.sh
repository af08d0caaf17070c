#!/bin/sh
# Every tool that writes files, run under a file-size limit of nothing: the
# write fails with "File too large" and exit 1 rather than the signal killing
# the tool, no temporary file is left, and the file that was there stays.
#   file_size_limit.sh BIN_DIR SOURCE_DIR WORK_DIR
bin=$1
src=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
failed=0
printf '0 90 3C 64\n500 80 3C 00\n' >"$work/notes.txt"
midi=$src/midi/model/tests/data/lilypond_two_staves.mid
enf=$src/notation/tests/data/two_staves.enf
page=$src/image/tests/data/pages/single_staff.tif
# limited TOOL OUT ARGS...: the tool's exit code and standard error, through
# a pipe, as a limited tool cannot write a file.
limited() {
  tool=$1
  out=$2
  shift 2
  echo old >"$work/$out"
  { sh -c 'ulimit -f 0; exec timeout 120 "$@" 2>&1 >/dev/null' sh "$bin/$tool" "$@"; echo "exit $?"; } |
    cat >"$work/said.txt"
  said=$(cat "$work/said.txt")
  case "$said" in
    *"File too large"*"exit "[1-9]) ;;
    *) echo "$tool: $said" && failed=1 ;;
  esac
  [ "$(cat "$work/$out")" = old ] || { echo "$tool changed $out" && failed=1; }
  for leftover in "$work"/*.saving; do
    [ -e "$leftover" ] && echo "$tool left $leftover" && failed=1 && rm -f "$leftover"
  done
}
limited mididump out.mid --roundtrip "$midi" "$work/out.mid"
limited midiplay out.wav --wave "$work/out.wav" "$work/notes.txt"
# Once without the limit, so that m2w finds its capture object registered.
"$bin/m2w" "$midi" "$work/first.wav" >/dev/null 2>&1
limited m2w out.wav "$midi" "$work/out.wav"
limited enf2mid out.mid "$enf" "$work/out.mid"
limited enftool out.enf roundtrip "$enf" "$work/out.enf"
limited score-render out.png "$enf" --dpi 30 "$work/out.png"
limited imgtool out.tif convert "$page" "$work/out.tif"
limited layout-dump out.png "$page" --overlay "$work/out.png"
limited score-edit out.enf "$enf" --palette 16447 --mode insert --at 130,140 --out "$work/out.enf"
exit $failed
