// Times the page-layout driver (run images, staves, systems, barlines) and
// the run-image build alone on engraved pages, read from Group 4 TIFF.

#include <benchmark/benchmark.h>

#include <string>

#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"

namespace {

// A failed read still leaves one default page in the list, because the benchmarks index pages[0]
// without a check.
qv::rec::RecPageFile Load(const char* name) {
  qv::rec::RecPageFile file;
  if (!qv::rec::RecReadPageFile(std::string(QV_PAGES_DIR) + "/" + name, file)) file.pages.emplace_back();
  return file;
}

// The TIFF is decoded once before timing starts. Each pass uses a new PageAnalysis, so no pass
// profits from the results of the one before.
void PageLayout(benchmark::State& state, const char* name) {
  const qv::rec::RecPageFile file = Load(name);
  for (auto _ : state) {
    qv::rec::PageAnalysis page;
    benchmark::DoNotOptimize(qv::rec::RecAnalysePageLayout(page, file.pages[0]));
  }
}

// Shares the loading and the fresh PageAnalysis with PageLayout, but stops after BuildRuns, so the
// two times can be compared for the same page.
void RunImages(benchmark::State& state, const char* name) {
  const qv::rec::RecPageFile file = Load(name);
  for (auto _ : state) {
    qv::rec::PageAnalysis page;
    page.BuildRuns(file.pages[0]);
    benchmark::DoNotOptimize(page.rows.WordsUsed());
  }
}

}  // namespace

// The second argument becomes part of the benchmark's name, as in PageLayout/piano300, which a
// filter can select.
BENCHMARK_CAPTURE(PageLayout, piano300, "piano-300.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageLayout, quartet300, "quartet-300.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PageLayout, piano600, "piano-600.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunImages, piano300, "piano-300.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
