#!/bin/sh
# Builds everything, checks that includes stay inside what each target
# links, and runs every test. With --sanitize: the same in a separate build
# folder with AddressSanitizer and UndefinedBehaviorSanitizer, then every
# test program once more whole, shuffled and repeated (scripts/run-shuffled.sh).
set -eu
cd "$(dirname "$0")"

BUILD_DIR=build
EXTRA=""
if [ "${1:-}" = "--sanitize" ]; then
  BUILD_DIR=build-sanitize
  EXTRA="-DQV_SANITIZE=ON -DQV_BENCH=OFF"
fi

./scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
# The cache lives outside the clone and keys on paths relative to it, so
# fresh clones and work trees elsewhere reuse what earlier builds compiled.
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/quavertone-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
JOBS="$(nproc 2>/dev/null || echo 4)"

# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $EXTRA
# Every library exports the whole source root, so the compiler would accept
# an include of anything: this keeps each include inside its target's links
# and each link pointing to a target of the same rank or lower.
python3 scripts/check-includes.py . "$BUILD_DIR/quaver-layering.tsv"
python3 scripts/check-record-offsets.py .
./scripts/check-format.sh
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
if [ "$BUILD_DIR" = build-sanitize ]; then
  ./scripts/run-shuffled.sh "$BUILD_DIR" "$JOBS"
fi
