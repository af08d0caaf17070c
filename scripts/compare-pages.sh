#!/bin/sh
# compare-pages.sh OLD_RENDER NEW_RENDER [WORK_DIR]
#
# Draws every page of the committed score files (the drawing test scores,
# the document samples, the score-file and import fuzz seeds) with two
# score-render binaries and compares the pictures and exit codes: PNGs byte
# for byte, TIFFs (which carry the time they were written) by their decoded
# pixels through ImageMagick's convert. Run it with the binary of the last
# commit (copied with the fonts/ folder beside it, where it finds the music
# font) and the one built from a change to the drawing: any difference is
# reported and the script fails.
set -u

if [ $# -lt 2 ]; then
  echo "usage: compare-pages.sh OLD_RENDER NEW_RENDER [WORK_DIR]" >&2
  exit 2
fi
old=$1
new=$2
work=${3:-$(mktemp -d)}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work/old" "$work/new"
rm -f "$work/pages" "$work/differ"

# Each setting is one run over all files, the picture's kind first: the
# default page at 300 dpi, as PNG and as bi-level TIFF, and a smaller page
# with measure numbers, part names and round tuplet brackets.
settings="png --dpi=300
tif --dpi=300
png --dpi=100 --measure-numbers=2 --part-labels=2 --tuplet-style=1"

same_picture() {
  case "$1" in
    *.tif) cmp -s "$1" "$2" || [ "$(convert "$1" pbm:- | md5sum)" = "$(convert "$2" pbm:- 2>/dev/null | md5sum)" ] ;;
    *) cmp -s "$1" "$2" ;;
  esac
}

pages=0
differ=0
for file in "$root"/notation/tests/data/*.enf "$root"/scoredoc/tests/data/*.enf \
  "$root"/fuzz/enf_reader/corpus/*.enf "$root"/score/niff/tests/data/* "$root"/fuzz/niff_reader/corpus/*; do
  [ -f "$file" ] || continue
  case "$file" in *.md) continue ;; esac
  n=0
  echo "$settings" | while IFS= read -r line; do
    n=$((n + 1))
    ext=${line%% *}
    # "--dpi=300" style words become "--dpi 300" arguments.
    args=$(echo "${line#* }" | sed 's/=/ /g')
    name=$(basename "$file")-$n
    rm -f "$work"/old/"$name"-*.* "$work"/new/"$name"-*.*
    # shellcheck disable=SC2086
    "$old" "$file" --all $args "$work/old/$name-%d.$ext" >"$work/old/$name.out" 2>&1
    echo "exit $?" >>"$work/old/$name.out"
    # shellcheck disable=SC2086
    "$new" "$file" --all $args "$work/new/$name-%d.$ext" >"$work/new/$name.out" 2>&1
    echo "exit $?" >>"$work/new/$name.out"
    if ! cmp -s "$work/old/$name.out" "$work/new/$name.out"; then
      echo "DIFFERENT messages or exit: $file ($line)"
      echo x >>"$work/differ"
    fi
    for picture in "$work"/old/"$name"-*."$ext"; do
      [ -f "$picture" ] || continue
      echo x >>"$work/pages"
      other="$work/new/$(basename "$picture")"
      if ! same_picture "$picture" "$other"; then
        echo "DIFFERENT picture: $file ($line) $(basename "$picture")"
        echo x >>"$work/differ"
      fi
    done
    for picture in "$work"/new/"$name"-*."$ext"; do
      [ -f "$picture" ] || continue
      [ -f "$work/old/$(basename "$picture")" ] || {
        echo "EXTRA picture: $file ($line) $(basename "$picture")"
        echo x >>"$work/differ"
      }
    done
  done
done
[ -f "$work/pages" ] && pages=$(wc -l <"$work/pages")
[ -f "$work/differ" ] && differ=$(wc -l <"$work/differ")
echo "$pages pages compared, $differ differences ($work)"
[ "$differ" -eq 0 ] && [ "$pages" -gt 0 ]
