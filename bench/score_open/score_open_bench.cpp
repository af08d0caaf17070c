// Opening a 32-page score and drawing its first page, as the score window
// does when a file is opened: read the file, then draw page 1 at 100% (96
// dpi) into a page bitmap.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/fonts.h"
#include "platform/util/scale_factor.h"
#include "score/store/cursors.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/tests/long_score.h"

namespace {

namespace fs = std::filesystem;
using namespace qv;
using namespace qv::scoredoc;

constexpr int kPages = 32;
constexpr int kSystemsPerPage = 13;
constexpr int kScreenDpi = 96;
constexpr int kUnitsPerInch = 300;
constexpr int kDrawCursor = 1;

// A score of the sample's system repeated over 32 pages, written once.
const fs::path& LongScore() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / ("score_open_bench_" + std::to_string(::getpid()) + ".enf");
    CScoreDocument doc;
    doc.m_bAutoDelete = FALSE;
    if (!doc.OnOpenDocument(QV_SCORE_FIXTURE)) std::abort();
    // A page of the sample holds 13 of its systems.
    if (!test::GrowToSystems(doc, kPages * kSystemsPerPage)) std::abort();
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 3);
    StoSeekSection(s, 3, 0);
    if (StoGetPageCount(s, 3) != kPages) std::abort();
    if (!doc.OnSaveDocument(p.string().c_str())) std::abort();
    return p;
  }();
  return path;
}

void BM_OpenScoreAndDrawFirstPage(benchmark::State& state) {
  const std::string path = LongScore().string();
  int pages = 0;
  for (auto _ : state) {
    CScoreDocument doc;
    doc.m_bAutoDelete = FALSE;
    if (!doc.OnOpenDocument(path.c_str())) {
      state.SkipWithError("the score did not open");
      break;
    }
    const QImage page = RenderPage(*doc.Editor(), kDrawCursor, {0, 0}, ScaleFactor(kScreenDpi, kUnitsPerInch));
    benchmark::DoNotOptimize(page.constBits());
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 3);
    StoSeekSection(s, 3, 0);
    pages = StoGetPageCount(s, 3);
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_OpenScoreAndDrawFirstPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove(LongScore(), ec);
  return 0;
}
