// Opening a MIDI file of 100,000 events in a MIDI document until it is ready
// to play: read, measure map, channel set-up, and the player prepared with
// its buffer filled (the timer engine on its manual clock stands in for the
// library).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "midi/doc/mid_doc.h"
#include "midi/playback/tests/engine_timer.h"
#include "midi/playback/tests/smf_bytes.h"

namespace {

using qv::playback::test::PutBig;
using qv::playback::test::PutVlq;

constexpr int kTracks = 4;
constexpr int kNotesPerTrack = 12500;  // a note-on and a note-off each: 100,000 events

// Format 1: a tempo track, then tracks of notes on their own channels.
std::vector<std::uint8_t> MakeFile() {
  std::vector<std::uint8_t> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks + 1, 0, 96};
  const std::vector<std::uint8_t> tempo{0, 0xFF, 0x51, 3,  0x07, 0xA1, 0x20, 0,    0xFF, 0x58,
                                        4, 4,    2,    24, 8,    0,    0xFF, 0x2F, 0};
  f.insert(f.end(), {'M', 'T', 'r', 'k'});
  PutBig(f, static_cast<std::uint32_t>(tempo.size()), 4);
  f.insert(f.end(), tempo.begin(), tempo.end());
  for (int t = 0; t < kTracks; ++t) {
    std::vector<std::uint8_t> body{0, static_cast<std::uint8_t>(0xC0 | t), static_cast<std::uint8_t>(t * 8)};
    for (int i = 0; i < kNotesPerTrack; ++i) {
      const auto key = static_cast<std::uint8_t>(36 + (i * 7 + t) % 60);
      PutVlq(body, i == 0 ? 0 : 12);
      body.push_back(static_cast<std::uint8_t>(0x90 | t));
      body.push_back(key);
      body.push_back(static_cast<std::uint8_t>(40 + i % 80));
      PutVlq(body, 12 + i % 7);
      body.push_back(static_cast<std::uint8_t>(0x80 | t));
      body.push_back(key);
      body.push_back(0);
    }
    for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) body.push_back(b);
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    PutBig(f, static_cast<std::uint32_t>(body.size()), 4);
    f.insert(f.end(), body.begin(), body.end());
  }
  return f;
}

std::filesystem::path g_folder;

const std::string& FilePath() {
  static const std::string path = [] {
    const std::filesystem::path p = g_folder / "bench_100k.mid";
    const std::vector<std::uint8_t> bytes = MakeFile();
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }();
  return path;
}

void BM_OpenReadyToPlay(benchmark::State& state) {
  qv::playback::test::EngineTimer timer;
  timer.capacity = qv::playback::kPlayBufferRecords;
  qv::playback::IPlayTimer* previous = qv::playback::PlaySetTimer(&timer);
  const std::string& path = FilePath();
  for (auto _ : state) {
    qv::mididoc::CMidDoc doc;
    doc.m_bAutoDelete = FALSE;
    doc.playWindow = 1;
    if (!doc.OpenMidiFile(path)) state.SkipWithError("the file did not open");
    doc.PlayFrom(true);
    if (!doc.Player().IsRunning()) state.SkipWithError("the player is not ready");
    state.PauseTiming();
    doc.StopPlayback();
    state.ResumeTiming();
  }
  qv::playback::PlaySetTimer(previous);
  state.SetItemsProcessed(state.iterations() * kTracks * kNotesPerTrack * 2);
}
BENCHMARK(BM_OpenReadyToPlay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Settings and files go to a private folder, never the user's.
  char folder[] = "/tmp/bench_midi_open.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  g_folder = folder;
  ::setenv("HOME", folder, 1);
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
  return 0;
}
