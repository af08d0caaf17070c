#!/bin/sh
# Installs the ".enf" file type and the program's desktop entry for the
# user (or under --prefix DIR, a share folder), so that file managers open
# score files with the program. Run once after building; running it again
# replaces what it installed.
#
#   scripts/install-desktop-entry.sh [--prefix DIR] [--program PATH]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
prefix="${XDG_DATA_HOME:-$HOME/.local/share}"
program="$here/build/bin/QuavertoneStudio"
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    *) echo "usage: $0 [--prefix DIR] [--program PATH]" >&2; exit 2 ;;
  esac
done
case "$program" in
  /*) ;;
  *) program="$(pwd)/$program" ;;
esac

icons="$prefix/icons/hicolor/scalable/apps"
mkdir -p "$prefix/mime/packages" "$prefix/applications" "$icons"
cp "$here/resources/desktop/quavertone-enf.xml" "$prefix/mime/packages/quavertone-enf.xml"
cp "$here/resources/desktop/quavertone-studio.svg" "$icons/quavertone-studio.svg"
# The program's path is quoted as the desktop entry format asks.
escaped=$(printf '%s' "$program" | sed 's/[\\"`$]/\\\\&/g')
sed "s|@PROGRAM@|\"$escaped\"|" "$here/resources/desktop/quavertone-studio.desktop.in" \
  > "$prefix/applications/quavertone-studio.desktop"

if command -v update-mime-database >/dev/null 2>&1; then
  update-mime-database "$prefix/mime"
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$prefix/applications" || true
fi
echo "installed the .enf type and the desktop entry under $prefix"
