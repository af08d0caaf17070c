#!/bin/sh
# Recognition quality on the pages make-pages.sh engraved: pitch F1, timed
# F1 and heard F1 per page, their means and worst pages, for one set and
# one kind of page (clean, varied: turned, specked, 200 and 600 dpi,
# sizes: the other staff sizes, grey: grey flatbed scans, or copy:
# photocopies).
# Exits 77 (skipped) when the pages were not made; further arguments go to
# rec_quality.py (--min-f1 F).
# The MusicXML sets are measured in every music font they were engraved in,
# or in those FONTS names (FONTS=jazz: the handwritten-style one).
# usage: [FONTS=...] measure.sh tuning|heldout|abc|fonts-tuning|... clean|varied|sizes|grey|copy [BUILD/bin] [PAGES] [OPTIONS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
set=$1 kind=$2
bin=${3:-$here/../../build/bin}
pages=${4:-${XDG_CACHE_HOME:-$HOME/.cache}/quavertone-rec-pages}/$set
shift $(($# < 4 ? $# : 4))
case $kind in
  clean) variants="300" ;;
  varied) variants="300-rot+1 300-rot-1.2 300-noise 200 600" ;;
  sizes) variants="300-size16 300-size26" ;;
  grey) variants="300-grey1 300-grey2 300-grey3" ;;
  copy) variants="300-copy1 300-copy2" ;;
  *) echo "unknown kind: $kind" >&2; exit 2 ;;
esac
args=""
if [ ! -d "$pages" ]; then
  echo "no pages in $pages: run tests/rec-pages/make-pages.sh" >&2
  exit 77
fi
for src in "$here/$set"/*.ly "$here/$set"/*.abc "$here/$set"/*.musicxml; do
  [ -f "$src" ] || continue
  name=$(basename "$src"); name=${name%.*}
  if [ "${src%.musicxml}" != "$src" ]; then
    [ "$kind" = sizes ] && continue
    for font in ${FONTS:-jazz emmentaler bravura gonville}; do
      for v in $variants; do
        args="$args $src:$pages/$name-$font-$v.tif"
      done
    done
    continue
  fi
  # The second engraver draws one staff size only.
  [ "$kind" = sizes ] && [ "${src%.abc}" != "$src" ] && continue
  for v in $variants; do
    args="$args $src:$pages/$name-$v.tif"
  done
done
# shellcheck disable=SC2086 # one argument per page
exec python3 "$here/../../tools/rec-quality/rec_quality.py" --bin "$bin" --endings "$@" $args
