// Reading and writing a Standard MIDI File of a million events.
//   bench_midifile               runs the benchmarks
//   bench_midifile --make FILE   writes the test file (to time other readers on it)
//   bench_midifile --make-chords FILE   writes the file of chords

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "midi/model/smf_file.h"

namespace {

// Goes straight into the header as the low byte of the chunk count, so it has to stay at or below
// 255.
constexpr int kTracks = 20;
constexpr int kNotesPerTrack = 25000;  // a note-on and a note-off each: 1,000,000 events

// Cuts v into groups of seven bits, lowest first, and writes them out in reverse, with the top bit
// set on all but the last byte. For 200 the groups are 0x48 and 1, giving 0x81 0x48. The buffer
// holds four groups, so v must be below 0x10000000.
void PutVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t buf[4];
  int n = 0;
  buf[n++] = v & 0x7F;
  while ((v >>= 7) != 0) buf[n++] = static_cast<std::uint8_t>(0x80 | (v & 0x7F));
  while (n) out.push_back(buf[--n]);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Format 1, one chunk per track of notes on its own channel, running status.
std::vector<std::uint8_t> MakeFile() {
  std::vector<std::uint8_t> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks, 0, 96};
  for (int t = 0; t < kTracks; ++t) {
    std::vector<std::uint8_t> body;
    for (int i = 0; i < kNotesPerTrack; ++i) {
      // Since 7 and 60 share no factor, 60 successive notes of a track run through each key from
      // 36 to 95 once.
      const auto key = static_cast<std::uint8_t>(36 + (i * 7 + t) % 60);
      PutVarLen(body, i == 0 ? 0 : 24);
      // The status byte is written once per track and running status carries it on. With 20 tracks
      // on 16 channels, tracks 16 to 19 share channels 0 to 3.
      if (i == 0) body.push_back(static_cast<std::uint8_t>(0x90 | (t & 15)));
      body.push_back(key);
      // Velocity runs from 40 to 119 and must not reach 0, which would turn the note-on into a
      // note-off.
      body.push_back(static_cast<std::uint8_t>(40 + i % 80));
      PutVarLen(body, 24 + i % 7);
      body.push_back(key);
      // A note-on with velocity 0 ends the note, so the status never changes and running status
      // holds for the whole track.
      body.push_back(0);
    }
    for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) body.push_back(b);
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    // The chunk length comes before the data, so the body is built first; the length includes the
    // end-of-track event.
    PutU32(f, static_cast<std::uint32_t>(body.size()));
    f.insert(f.end(), body.begin(), body.end());
  }
  return f;
}

// Piano-like: each bar a bass note held under four chords of eight notes,
// every note ended by its own note-off, so a note-off follows up to fifteen
// other notes of its track. 20 tracks of 750 bars of 66 events: 990,000 events.
constexpr int kChordBars = 750;
// One bass note-on and note-off plus 4 chords of 8 notes, each with an on and an off: 2 + 64. The
// item rate relies on this number, so it must change along with the loops of MakeChordFile.
constexpr int kChordEventsPerBar = 66;

std::vector<std::uint8_t> MakeChordFile() {
  std::vector<std::uint8_t> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks, 0, 96};
  for (int t = 0; t < kTracks; ++t) {
    const auto channel = static_cast<std::uint8_t>(t & 15);
    std::vector<std::uint8_t> body;
    // Each event carries its own status byte, so this file also exercises reading without running
    // status.
    auto event = [&](std::uint32_t delta, std::uint8_t status, int key, int velocity) {
      PutVarLen(body, delta);
      body.insert(body.end(), {static_cast<std::uint8_t>(status | channel), static_cast<std::uint8_t>(key),
                               static_cast<std::uint8_t>(velocity)});
    };
    for (int bar = 0; bar < kChordBars; ++bar) {
      // Bass keys are 28 to 39 and chord keys 48 to 87, so a chord's note-offs cannot end the held
      // bass note.
      const int bass = 28 + (bar + t) % 12;
      event(0, 0x90, bass, 80);
      for (int c = 0; c < 4; ++c) {
        // Steps of 5 stay distinct modulo 40 for eight notes, so no key occurs twice in a chord:
        // bar 0, chord 0 of track 0 has 48, 53, 58 and so on up to 83.
        for (int n = 0; n < 8; ++n) event(0, 0x90, 48 + (bar + c + n * 5) % 40, 60 + n);
        // Only the first note-off waits, 96 ticks or one quarter note; the other seven fall on the
        // same tick. Four chords make a bar of 384 ticks.
        for (int n = 0; n < 8; ++n) event(n == 0 ? 96 : 0, 0x80, 48 + (bar + c + n * 5) % 40, 0);
      }
      event(0, 0x80, bass, 0);
    }
    for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) body.push_back(b);
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    PutU32(f, static_cast<std::uint32_t>(body.size()));
    f.insert(f.end(), body.begin(), body.end());
  }
  return f;
}

// Built on first use and then kept, so a run that never asks for the chords does not pay for them.
const std::vector<std::uint8_t>& ChordFile() {
  static const std::vector<std::uint8_t> file = MakeChordFile();
  return file;
}

const std::vector<std::uint8_t>& File() {
  static const std::vector<std::uint8_t> file = MakeFile();
  return file;
}

// The caller supplies the event count, which serves only for the item rate. Each pass reads into a
// new document, so building and destroying that document is part of the time.
void ReadEach(benchmark::State& state, const std::vector<std::uint8_t>& file, const char* name, std::int64_t events) {
  for (auto _ : state) {
    qv::midi::CMidDocContext doc;
    // The reader is given no document; this scope makes doc the one it fills. Declared after doc,
    // it ends before doc is destroyed.
    qv::midi::MidScopedDocument scope(doc);
    qv::midi::MidReadMidiBytes(file, name);
    benchmark::DoNotOptimize(doc.song.GetTrack(0));
  }
  state.SetItemsProcessed(state.iterations() * events);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void BM_ReadMidiFile(benchmark::State& state) { ReadEach(state, File(), "bench.mid", kTracks * kNotesPerTrack * 2); }
BENCHMARK(BM_ReadMidiFile)->Unit(benchmark::kMillisecond);

void BM_ReadMidiChords(benchmark::State& state) {
  ReadEach(state, ChordFile(), "chords.mid", kTracks * kChordBars * kChordEventsPerBar);
}
BENCHMARK(BM_ReadMidiChords)->Unit(benchmark::kMillisecond);

void BM_WriteMidiFile(benchmark::State& state) {
  qv::midi::CMidDocContext doc;
  qv::midi::MidScopedDocument scope(doc);
  // The song is read once, ahead of the loop, so only the writing is timed.
  qv::midi::MidReadMidiBytes(File(), "bench.mid");
  std::size_t size = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out = qv::midi::MidWriteMidiBytes(qv::midi::MidSaveType::Format1);
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kTracks * kNotesPerTrack * 2);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WriteMidiFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--make") == 0 || std::strcmp(argv[1], "--make-chords") == 0)) {
    const std::vector<std::uint8_t>& file = std::strcmp(argv[1], "--make") == 0 ? File() : ChordFile();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // If the file could not be opened the stream is already in a failed state, and the exit code
    // is 1.
    return out ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
