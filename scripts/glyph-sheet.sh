#!/bin/sh
# Renders the music font's glyph sheet (every glyph on staves of 40 and 80
# device units, each with its nominal box in red) to the PNG given, by default
# build/glyph-sheet.png, and a test page of the device context's drawing calls
# beside it (test-page.png). Needs a build (./test.sh).
set -eu
cd "$(dirname "$0")/.."
OUT="${1:-$PWD/build/glyph-sheet.png}"
QT_QPA_PLATFORM=offscreen QV_GLYPH_SHEET="$OUT" \
  ./build/bin/notation_tests --gtest_filter='GlyphMetricsTest.EveryGlyphInksItsNominalBox' >/dev/null
PAGE="$(dirname "$OUT")/test-page.png"
QT_QPA_PLATFORM=offscreen QV_TEST_PAGE="$PAGE" \
  ./build/bin/platform_gdi_tests --gtest_filter='TestPage.*' >/dev/null
echo "$OUT"
echo "$PAGE"
