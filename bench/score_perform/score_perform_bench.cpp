// Converting a 32-page score to its performance: two staves a system, eight
// systems a page, four measures of eight two-note eighth chords each (16,384
// chords, 32,768 notes).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "score/performance/performance_song.h"
#include "score/performance/score_performance.h"
#include "score/store/record_fields.h"
#include "score/store/tests/store_fixture.h"

namespace {

using namespace qv;

constexpr int kPages = 32, kSystems = 8, kStaves = 2, kMeasures = 4, kChords = 8;

// Builds the score in two passes: first the empty pages, systems and staves, then the music of
// each staff, which needs its staff to exist before Open can go to it.
struct BigScore : test::StoreFixture {
  BigScore() {
    StoInsertSection(header.get(), store, 0, "Main", "M");
    SetSectionLayout({0, 1});
    for (int page = 0; page < kPages; ++page) {
      // Page 0 goes in straight after the section; each later page is inserted after opening the
      // one before it, with -1 for the levels below. Systems follow the same pattern within their
      // page.
      if (page) Open(0, page - 1, -1, -1);
      StoInsertPage(header.get(), store, 1);
      for (int system = 0; system < kSystems; ++system) {
        if (system) Open(0, page, system - 1, -1);
        StoInsertSystem(header.get(), store, 1, Rect16{0, 0, 2000, 400});
        StoBuildStavesFromLayout(store);
      }
    }
    for (int page = 0; page < kPages; ++page)
      for (int system = 0; system < kSystems; ++system)
        for (int staff = 0; staff < kStaves; ++staff) {
          Open(0, page, system, staff);
          Append(kTagClef)[clef_field::kCode] = static_cast<std::uint8_t>(staff ? 2 : 1);
          for (int m = 0; m < kMeasures; ++m) {
            for (int c = 0; c < kChords; ++c) {
              // Records go in parent first, and each parent states how many children follow: one
              // stem here, then two notes in the stem's direction byte. Changing the inner loop
              // means changing these counts too.
              Append(kTagVrte)[vrte_field::kStems] = 1;
              std::uint8_t* s = Append(kTagStem);
              s[16] = 5;
              s[stem_field::kDirection] = 2 << stem_field::kNoteCountShift;
              for (int n = 0; n < 2; ++n) {
                std::uint8_t* note = Append(kTagNote);
                // Steps stay within 126 to 134. Chord 0 gets 126 and 128, while chord 7 gets 133
                // and, as 7 + 2 wraps to 0, 126.
                note[note_field::kStep] = static_cast<std::uint8_t>(126 + (c + 2 * n) % 9);
                note[note_field::kVelocity] = 85;
              }
            }
            // Barlines only separate measures, so a staff gets three and none after its last
            // measure.
            if (m + 1 < kMeasures) Append(kTagBarl)[barl_field::kKind] = 0x81;
          }
        }
  }
};

// The score is built once outside the loop; the conversion only reads from it, pass after pass.
void BM_ConvertScore(benchmark::State& state) {
  BigScore score;
  std::size_t notes = 0;
  for (auto _ : state) {
    const playback::ScorePerformance p = playback::PlayConvertScore(score.store);
    notes = p.notes.size();
    benchmark::DoNotOptimize(notes);
  }
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["pages"] = StoGetPageCount(score.store, 0);
}
BENCHMARK(BM_ConvertScore)->Unit(benchmark::kMillisecond);

// The performance put into its MIDI document, every note behind the link to
// its score record.
void BM_FillLinkedSong(benchmark::State& state) {
  // The conversion is done beforehand, so only the filling is timed. All passes share one
  // document, so each pass after the first meets a song that is already filled.
  BigScore score;
  const playback::ScorePerformance p = playback::PlayConvertScore(score.store);
  midi::CMidDocContext doc;
  for (auto _ : state) playback::PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  state.counters["links"] = doc.song.GetTrack(1)->ScoreLinks().count + doc.song.GetTrack(2)->ScoreLinks().count;
}
BENCHMARK(BM_FillLinkedSong)->Unit(benchmark::kMillisecond);

// Finding the link of each note of a system by its packed score position.
void BM_FindLinksByPosition(benchmark::State& state) {
  BigScore score;
  const playback::ScorePerformance p = playback::PlayConvertScore(score.store);
  midi::CMidDocContext doc;
  playback::PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  const midi::CMidTrack& track = *doc.song.GetTrack(1);
  std::size_t found = 0;
  // One pass makes 65 lookups, and the reported time covers them all: pages 0, 7, 14, 21 and 28,
  // each with the 13 ordinals 1, 6 and so on to 61. The ordinals stay within the 64 notes a staff
  // has in one system.
  for (auto _ : state)
    for (int page = 0; page < kPages; page += 7)
      for (int ordinal = 1; ordinal <= kMeasures * kChords * 2; ordinal += 5)
        found +=
            midi::MidFindScoreNoteLinkByKey(track, midi::MidPackScorePosition(0, page, kSystems - 1, ordinal)) != 0;
  // Using the sum keeps the compiler from dropping the lookups.
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_FindLinksByPosition)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
