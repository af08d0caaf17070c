#!/bin/sh
# Rebuilds evening_song.mid from its LilyPond source (lilypond 2.24).
set -e
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lilypond --loglevel=ERROR -dno-point-and-click -o "$work/evening_song" evening_song.ly
cp "$work/evening_song.midi" evening_song.mid
