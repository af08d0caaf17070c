// Times the page-layout driver (run images, staves, systems, barlines) and
// the run-image build alone on engraved pages.

#include <benchmark/benchmark.h>

#include <string>

#include "page_file.h"
#include "recognition/layout/page_layout.h"

namespace {

qv::rec::RecPackedPage Load(const char* name) {
  qv::rec::PageFile file;
  qv::rec::RecPackedPage packed;
  if (qv::rec::ReadPageFile(std::string(QV_PAGES_DIR) + "/" + name, file)) qv::rec::RecPackPage(file.bitmap, packed);
  return packed;
}

void PageLayout(benchmark::State& state, const char* name) {
  const qv::rec::RecPackedPage packed = Load(name);
  for (auto _ : state) {
    qv::rec::PageAnalysis page;
    benchmark::DoNotOptimize(qv::rec::RecAnalysePageLayout(page, packed));
  }
}

void RunImages(benchmark::State& state, const char* name) {
  const qv::rec::RecPackedPage packed = Load(name);
  for (auto _ : state) {
    qv::rec::PageAnalysis page;
    page.BuildRuns(packed);
    benchmark::DoNotOptimize(page.rows.WordsUsed());
  }
}

}  // namespace

BENCHMARK_CAPTURE(PageLayout, piano300, "piano-300.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageLayout, quartet300, "quartet-300.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageLayout, piano600, "piano-600.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunImages, piano300, "piano-300.png")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
