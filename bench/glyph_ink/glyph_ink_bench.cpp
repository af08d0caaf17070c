// How long measuring and drawing music glyphs takes: ink boxes asked of the
// font (every glyph in turn, so the one-entry cache misses), the same glyph
// again (the cache hits), and drawing a glyph into a bitmap.

#include <cstdlib>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "notation/metrics/glyph_metrics.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/gdi/painter_dc.h"

namespace {

using qv::notation::GlyphMetrics;
using qv::notation::StaffMetrics;

// A bitmap with the music font selected at a staff of 40 device units.
struct MusicDc {
  qv::gdi::MemoryDC dc{200, 200};
  StaffMetrics staff = [] {
    StaffMetrics m;
    m.Load({{0, 0, 1000, 40}, std::nullopt, std::nullopt, false}, nullptr);
    return m;
  }();
  qv::MusicFontSelector font{dc, 0, staff.deviceSpacing, 0, qv::gdi::TRANSPARENT};
  GlyphMetrics glyphs{&staff};
};

void InkMiss(benchmark::State& state) {
  MusicDc m;
  int id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.glyphs.GetInkWidth(&m.dc, id));
    id = (id + 1) % qv::notation::kGlyphCount;
  }
}
BENCHMARK(InkMiss);

void InkHit(benchmark::State& state) {
  MusicDc m;
  for (auto _ : state) benchmark::DoNotOptimize(m.glyphs.GetInkWidth(&m.dc, 13));
}
BENCHMARK(InkHit);

void DrawNoteHead(benchmark::State& state) {
  MusicDc m;
  for (auto _ : state) m.glyphs.DrawGlyph(m.dc, 50, 50, 13);
}
BENCHMARK(DrawNoteHead);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  qv::gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
