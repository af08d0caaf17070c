#!/bin/sh
# Makes generated pieces, draws them by every engraver and music font at
# hand under every condition, recognises each page with the program's
# default options and prints the quality table, held-out pieces apart from
# tuning ones. Pages go out of the clone, to ~/.cache/quavertone-gen-pages.
# The held-out seeds are never looked at while the recognisers are tuned.
# By default every engraver and font is drawn clean at 300 dpi, and one font
# of each engraver under every condition; FULL=1 draws them all so.
# usage: make-and-measure.sh [BUILD/bin]   (JOBS=N, OUT=folder, SKIP_MAKE=1)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin}
out=${OUT:-${XDG_CACHE_HOME:-$HOME/.cache}/quavertone-gen-pages}
jobs=${JOBS:-4}
tuning="1 2 3 4 5 6"
heldout="1001 1002 1003 1004 1005 1006"
all=lilypond-emmentaler20,lilypond-emmentaler16,lilypond-emmentaler26,mscore-emmentaler,mscore-bravura,mscore-gonville,mscore-musejazz,abcm2ps-default,verovio-leipzig,verovio-bravura,verovio-petaluma,verovio-leland
main=lilypond-emmentaler20,mscore-emmentaler,abcm2ps-default,verovio-leipzig
conditions=150,600,rot+1.5,rot-1.5,specks,scan,copy
# ImageMagick keeps 300-dpi pages in memory under its default limits.
export MAGICK_THREAD_LIMIT=1 JOBS=$jobs
if [ -z "${SKIP_MAKE:-}" ]; then
  for set in tuning heldout; do
    rm -rf "${out:?}/$set"
    [ $set = tuning ] && seeds=$tuning || seeds=$heldout
    # shellcheck disable=SC2086 # one seed an argument
    if [ -n "${FULL:-}" ]; then
      python3 "$here/pages.py" make "$out" $set $seeds --only $all --conditions 300,$conditions
    else
      python3 "$here/pages.py" make "$out" $set $seeds --only $all --conditions 300
      python3 "$here/pages.py" make "$out" $set $seeds --only $main --conditions $conditions
    fi
  done
fi
for set in heldout tuning; do
  python3 "$here/pages.py" measure "$out" $set "$bin" --jobs "$jobs"
done
python3 "$here/pages.py" table "$out" heldout tuning
