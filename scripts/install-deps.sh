#!/bin/sh
# Installs the Debian packages the project needs to build and test.
# Idempotent: does nothing when every package is already present.
set -eu

PACKAGES="cmake ninja-build g++ pkg-config ccache
qt6-base-dev libfluidsynth-dev timgm6mb-soundfont libasound2-dev libtiff-dev
libsane-dev libburn-dev libsystemd-dev dbus-daemon xvfb xauth cdrdao
libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
fonts-liberation2 poppler-utils python3 clang clang-format lld lilypond"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "install-deps: missing packages:$missing (run as root or install sudo)" >&2
  exit 1
fi

echo "install-deps: installing$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
