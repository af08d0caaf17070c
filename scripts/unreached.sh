#!/bin/bash
# Lists the project's own functions that no shipped binary keeps.
#
#   scripts/unreached.sh SRC BUILD [ALLOW]
#
# Builds SRC into BUILD (its own folder: the flags differ from the normal
# build) with every function in its own section, links with --gc-sections,
# relinks each program that exports its symbols without doing so (an
# exported symbol is kept whether called or not), and prints
# "folder<TAB>object<TAB>function" for each global function defined in a
# shipped target's objects (libraries and the installed programs, see
# cmake/QuaverInstall.cmake) that none of the shipped binaries holds.
# Functions in ALLOW (default scripts/unreached-allow.txt, lines
# "function | reason") are left out; entries that are reached again are
# named so the list stays honest. Exits 1 when unlisted functions remain.
set -euo pipefail
export LC_ALL=C

if [ $# -lt 2 ]; then
  echo "usage: $0 SRC BUILD [ALLOW]" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
b=$2
allow=${3:-$src/scripts/unreached-allow.txt}

flags="-ffunction-sections -fdata-sections"
cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g0" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g0" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,--gc-sections" -DCMAKE_SHARED_LINKER_FLAGS="-Wl,--gc-sections" >/dev/null
b=$(cd "$b" && pwd)
shipped="$b/quaver-shipped.tsv"
layering="$b/quaver-layering.tsv"
# CMAKE_BUILD_PARALLEL_LEVEL sets the jobs, as for any build.
cmake --build "$b" --target $(cut -f1 "$shipped") >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each shipped binary; a program linked with --export-dynamic is relinked
# without it beside the original.
while IFS=$'\t' read -r target file; do
  link=$(ninja -C "$b" -t commands "$target" | tail -1)
  if grep -qE -- '-rdynamic|--export-dynamic' <<<"$link" && [[ $file != *.so ]]; then
    rel=${file#"$b"/}
    (cd "$b" && sed "s/-Wl,--export-dynamic//g; s/ -rdynamic//g; s#-o $rel #-o $rel.nodyn #" <<<"$link" | bash)
    file=$file.nodyn
  fi
  echo "$file"
done <"$shipped" >"$work/binaries"
xargs nm <"$work/binaries" 2>/dev/null | awk 'NF>=2{print $NF}' | sort -u >"$work/kept"

# Objects of libraries and shipped programs; not of tests, benchmarks,
# fuzz targets or developer programs.
awk -F'\t' -v src="$src" -v shipped="$shipped" '
  BEGIN { while ((getline line < shipped) > 0) { split(line, f, "\t"); ship[f[1]] = 1 } }
  $1 == "target" && $3 != "INTERFACE_LIBRARY" {
    dir = substr($4, length(src) + 2)
    if (dir ~ /(^|\/)(tests|bench|fuzz)(\/|$)/) next
    if ($3 == "EXECUTABLE" && !($2 in ship)) next
    print dir "\t" $2
  }' "$layering" | sort -u >"$work/targets"

while IFS=$'\t' read -r dir target; do
  objects="$b/$dir/CMakeFiles/$target.dir"
  [ -d "$objects" ] || continue
  # The objects the target's link or archive step names, so files left in a
  # reused folder by renamed or removed sources do not count.
  ninja -C "$b" -t commands "$target" | tail -1 | tr ' ' '\n' |
    grep -F "$dir/CMakeFiles/$target.dir/" | grep '\.o$' | sed "s#^#$b/#" |
    tr '\n' '\0' | xargs -0 -r nm -A --defined-only 2>/dev/null |
    awk -v d="$dir" -v prefix="$objects/" '$(NF-1)=="T" { o = $1; sub(/:[^:]*$/, "", o); o = substr(o, length(prefix) + 1); print $NF"\t"d"\t"o }'
done <"$work/targets" | sort -u -t $'\t' -k1,1 >"$work/defined"

join -t $'\t' -v 1 "$work/defined" "$work/kept" >"$work/unreached"
cut -f1 "$work/unreached" | c++filt >"$work/names"
paste <(cut -f2,3 "$work/unreached") "$work/names" >"$work/listed"

# The allow-list: "function | reason", # comments.
allowed="$work/allowed"
if [ -f "$allow" ]; then
  sed -n 's/^\([^#].*[^ ]\) *| .*$/\1/p' "$allow" | sort -u >"$allowed"
else
  : >"$allowed"
fi
awk -F'\t' -v allowed="$allowed" 'BEGIN { while ((getline line < allowed) > 0) ok[line] = 1 } !($3 in ok)' "$work/listed" >"$work/open"
cut -f3 "$work/listed" | sort -u >"$work/listed-names"
comm -23 "$allowed" "$work/listed-names" | sed 's/^/allowed but reached or gone: /'

cat "$work/open"
open=$(wc -l <"$work/open")
echo "unreached: $open listed, $(($(wc -l <"$work/listed") - open)) allowed, of $(wc -l <"$work/defined") functions"
[ "$open" -eq 0 ]
