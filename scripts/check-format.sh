#!/bin/sh
# Fails when a tracked C++ file differs from what clang-format makes of it
# (the style is .clang-format at the root). With --fix: formats them in place.
set -eu
cd "$(dirname "$0")/.."
FORMAT="${CLANG_FORMAT:-clang-format}"
if ! command -v "$FORMAT" >/dev/null 2>&1; then
  echo "check-format: $FORMAT is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ "${1:-}" = "--fix" ]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 -r "$FORMAT" -i
  exit 0
fi
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 -r "$FORMAT" --dry-run -Werror 2>"$report"; then
  grep 'error:' "$report" | sed 's/:[0-9]*:[0-9]*: error:.*//' | sort -u | sed 's/^/check-format: not formatted: /' >&2
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: every C++ file is formatted"
