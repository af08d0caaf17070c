// How long a full page takes to draw: a dense two-staff piano page (eight
// systems of beamed sixteenths over chords) drawn at 300 dpi into a bitmap,
// as the page view and printing draw it. One thread.

#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "notation/edit/score_editor.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"
#include "score/store/cursors.h"

namespace {

using namespace qv;

constexpr int kDpi = 300;

void DrawPianoPage(benchmark::State& state) {
  CEnfDocument doc;
  if (!doc.ReadEnfFile(QV_PIANO_PAGE)) {
    state.SkipWithError("the piano page cannot be read");
    return;
  }
  notation::CScoreEditor editor(doc.Header(), doc.Store());
  editor.GetTextStyles() = doc.Styles();
  editor.Activate();
  ScoreStore* store = doc.Store();
  StoResetCursor(store, 0);
  if (!StoSeekSection(store, 0, 0) || !StoSeekPage(store, 0, 0)) {
    state.SkipWithError("the piano page has no page");
    return;
  }
  const std::uint8_t* ref = store->imageRef.data();
  const ScaleFactor scale(kDpi, Get16(ref, layout::kImageResolution) ? Get16(ref, layout::kImageResolution) : kDpi);
  const int width = scale.Scale(Get16(ref, layout::kImageWidth)),
            height = scale.Scale(Get16(ref, layout::kImageHeight));
  gdi::MemoryDC dc(width, height);
  for (auto _ : state) {
    dc.FillSolidRect({0, 0, width, height}, 0xFFFFFF);
    benchmark::DoNotOptimize(editor.DrawPage(0, dc, scale));
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DrawPianoPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  qv::gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
