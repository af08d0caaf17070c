#!/bin/sh
# Installs what is missing, builds, and starts the program from the build
# tree: ./run.sh [FILE]. It needs a display (DISPLAY or WAYLAND_DISPLAY).
set -eu
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; start it in a desktop session or under xvfb-run." >&2
  exit 1
fi
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 4)"
exec ./build/bin/QuavertoneStudio "$@"
