#!/bin/sh
# Builds everything, checks that includes stay inside what each target
# links, and runs every test, each test program whole (a big one in a few
# shards). With --sanitize: the build and tests in a separate build folder
# with AddressSanitizer and UndefinedBehaviorSanitizer, where each test
# program runs whole, shuffled and repeated (scripts/run-shuffled.sh)
# instead of once in order; the source checks run in the plain pass only.
# With --fuzz: the libFuzzer programs built with clang, each run a few
# seconds from its corpus. With --unreached: the list of functions no
# shipped binary keeps (scripts/unreached.sh), as a report.
set -eu
cd "$(dirname "$0")"

MODE=plain
BUILD_DIR=build
EXTRA=""
case "${1:-}" in
  --sanitize)
    MODE=sanitize
    BUILD_DIR=build-sanitize
    EXTRA="-DQV_SANITIZE=ON -DQV_BENCH=OFF" ;;
  --fuzz)
    MODE=fuzz
    BUILD_DIR=build-fuzz
    EXTRA="-DQV_FUZZ=ON -DQV_BENCH=OFF" ;;
  --unreached)
    MODE=unreached
    BUILD_DIR=build-unreached ;;
  "") ;;
  *)
    echo "usage: test.sh [--sanitize|--fuzz|--unreached]" >&2
    exit 2 ;;
esac

./scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
# The cache lives outside the clone and keys on paths relative to it, so
# fresh clones and work trees elsewhere reuse what earlier builds compiled.
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/quavertone-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
# Room for the plain, sanitizer and fuzz builds at once: at ccache's default
# 5 GB each pass evicted what the next run needed.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
JOBS="$(nproc 2>/dev/null || echo 4)"

# Line tables are enough for a backtrace or a sanitizer report; full debug
# information makes a cold build a fifth slower.
FLAGS="-O2 -g1 -DNDEBUG"

if [ "$MODE" = unreached ]; then
  # Exits 1 while functions outside the allow-list remain.
  CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" exec scripts/unreached.sh . "$BUILD_DIR"
fi

if [ "$MODE" = fuzz ]; then
  # Only the fuzz programs and what they link: the rest was built and
  # tested by the other two passes.
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$FLAGS" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$FLAGS" $EXTRA
  cmake --build "$BUILD_DIR" -j "$JOBS" --target quaver_fuzzers
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -L fuzz_run
  exit 0
fi

# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$FLAGS" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$FLAGS" $EXTRA
if [ "$MODE" = plain ]; then
  # Checks of the source tree, the same in every build: run once.
  # Every library exports the whole source root, so the compiler would accept
  # an include of anything: this keeps each include inside its target's links
  # and each link pointing to a target of the same rank or lower.
  python3 scripts/check-includes.py . "$BUILD_DIR/quaver-layering.tsv"
  python3 scripts/check-record-offsets.py .
  ./scripts/check-format.sh
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
if [ "$MODE" = sanitize ]; then
  # The test programs (label unit) run in the shuffled rounds below; the
  # checks labelled plain_only find nothing more under the sanitizers; the
  # page tests (label pages) are one test here, each page recognised once.
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600 -LE '^(unit|plain_only|pages)$'
  ./scripts/run-shuffled.sh "$BUILD_DIR" "$JOBS"
else
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600
fi
