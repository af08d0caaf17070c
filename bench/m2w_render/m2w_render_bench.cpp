// Renders a three-minute, three-part MIDI file to a WAVE file and reports how
// many times faster than real time that runs ("x_realtime").

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "capturedmo/capture_params.h"
#include "midi2wave/m2w_dlg.h"
#include "midi2wave/midi_scan.h"
#include "platform/core/class_registry.h"
#include "platform/core/file.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSong = fs::path(QV_BENCH_DATA_DIR) / "three_minutes.mid";

void BM_RenderThreeMinuteSong(benchmark::State& state) {
  fs::path out = fs::temp_directory_path() / ("m2w-bench-" + std::to_string(::getpid()) + ".wav");
  auto bytes = qv::ReadWholeFile(kSong);
  double songSeconds = qv::m2w::M2wScanMidi(bytes).seconds;
  for (auto _ : state) {
    qv::m2w::CM2WDlg dlg;
    qv::m2w::CM2WHeadlessView view;
    if (dlg.RunConversion(kSong.string(), out.string(), "bench", view) != qv::m2w::kM2wOk) {
      state.SkipWithError("rendering failed");
      break;
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(songSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::error_code ec;
  fs::remove(out, ec);
}
BENCHMARK(BM_RenderThreeMinuteSong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The capture object is registered in a throw-away configuration folder,
  // never in the user's own.
  std::string config = (fs::temp_directory_path() / ("m2w-bench-config-" + std::to_string(::getpid()))).string();
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::string error;
  if (!qv::RegisterPlugInLibrary("DXDORNDMO", qv::ClassRegistry(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(config, ec);
  return 0;
}
