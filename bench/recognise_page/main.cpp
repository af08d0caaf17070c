// Times the whole recognition job on one engraved page: reading the
// page file, run images, staves, systems and barlines, the symbol stage
// with the engine's own stages, and writing everything into a new score.
// Target: every page well under 1 s on one core; the turned 24-stave
// quartet page, the slowest, took 0.30-0.44 s on the shared build machine.

#include <benchmark/benchmark.h>

#include <string>

#include "recognition/file_pages.h"
#include "recognition/recognition_job.h"
#include "recognition/symbols/signs/sign_passes.h"
#include "recognition/symbols/stem_passes.h"
#include "score/store/store.h"

namespace {

using namespace qv::rec;

void RecognisePage(benchmark::State& state, const char* name) {
  const std::string path = std::string(QV_PAGES_DIR) + "/" + name;
  for (auto _ : state) {
    auto header = qv::StoAllocHeaderBuffer();
    qv::StoCreateStore(header.get());
    RecFilePageSource source(path, 0);
    if (!source.Open()) {
      state.SkipWithError("cannot read the page");
      break;
    }
    RecUnattendedJobUi ui;
    CRecStemPasses notes;
    CRecSignPasses passes(notes);
    const int pages = RecRecognizeFile(header.get(), source, ui, passes);
    if (pages != 1) {
      state.SkipWithError("the page was not recognised");
      break;
    }
  }
}

}  // namespace

BENCHMARK_CAPTURE(RecognisePage, piano300, "piano-300.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecognisePage, choir4_300, "choir4-300.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecognisePage, quartet300, "quartet-300.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecognisePage, piano600, "piano-600.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RecognisePage, quartet24_300_turned, "quartet-small-300-rot065.tif")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
