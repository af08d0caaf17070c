// Reading and writing a large score: 32 pages of 2 systems of 6 staves,
// each staff full of chords (voice, stem, two notes) between barlines.

#include <benchmark/benchmark.h>

#include "score/objects/enf_document.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/record_view.h"
#include "score/store/store_types.h"

namespace {

using namespace qv;

// Appends one record of the given tag to the staff that cursor 0 stands on, so the caller must
// have sought a staff first. The tag is turned into a type, and the type's table entry gives the
// record length.
void Append(ScoreStore* s, RecordTag tag) {
  const int type = StoFindTagType(tag);
  StaffRecordCursor* rc = StoGetStaffRecordCursor(s, 0);
  // The staff's record byte count is also the offset just past its last record, so inserting there
  // appends. It is read afresh on each call because the previous append moved the end.
  rc->current = static_cast<std::int16_t>(Get16(s->cursors[0].pStaff, layout::kStaffRecordBytes));
  std::uint8_t* r = StoInsertRecord(s, 0, StoObjectType(type).length, type);
  if (r) r[record_field::kHeaderSize] = 5;
}

// Fills the document with 32 x 2 x 6 = 384 staves of 204 records each (48 chords of four records
// plus 12 barlines), 78,336 in all.
void BuildLarge(CEnfDocument& doc) {
  auto header = StoAllocHeaderBuffer();
  ScoreStore* s = StoCreateStore(header.get());
  StoInsertSection(header.get(), s, 0, "Main", "M");
  std::uint8_t* l = s->cursors[0].pSection + layout::kSectionLayout;
  Set16(l, layout::kLayoutInUse, 1);
  Set16(l, layout::kLayoutCount, 6);
  // Entry i gets its own index in its second byte, so entry 3 holds 3.
  for (int i = 0; i < 6; ++i)
    l[layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize + 1] = static_cast<std::uint8_t>(i);
  for (int page = 0; page < 32; ++page) {
    StoInsertPage(header.get(), s, 1);
    for (int sys = 0; sys < 2; ++sys) {
      StoInsertSystem(header.get(), s, 1, Rect16{0, 0, 2000, 400});
      // The staves come from the section layout filled in above, and they must exist before the
      // loop below can seek them.
      StoBuildStavesFromLayout(s);
      for (int t = 0; t < 6; ++t) {
        StoSeekStaff(s, 0, t);
        for (int chord = 0; chord < 48; ++chord) {
          for (RecordTag tag : {kTagVrte, kTagStem, kTagNote, kTagNote}) Append(s, tag);
          // Chords 3, 7 and so on up to 47 close a bar, so each staff ends with a barline.
          if (chord % 4 == 3) Append(s, kTagBarl);
        }
      }
    }
  }
  // The store was created on this header buffer, so the two are handed over together; the local
  // header must not be used after the move.
  doc.Adopt(std::move(header), s);
}

void BM_WriteLargeScore(benchmark::State& state) {
  CEnfDocument doc;
  BuildLarge(doc);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = doc.WriteEnfBytes().size();
  // Each pass writes the same unchanged document, so the last size stands for every pass in the
  // throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteLargeScore)->Unit(benchmark::kMillisecond);

void BM_ReadLargeScore(benchmark::State& state) {
  CEnfDocument doc;
  BuildLarge(doc);
  // Written once in memory ahead of the loop, so neither building nor writing counts towards the
  // reading time.
  const std::vector<std::uint8_t> file = doc.WriteEnfBytes();
  for (auto _ : state) {
    // Each pass reads into an empty document; making and destroying it is part of the measured
    // time.
    CEnfDocument back;
    benchmark::DoNotOptimize(back.ReadEnfBytes(file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(file.size()) * state.iterations());
}
BENCHMARK(BM_ReadLargeScore)->Unit(benchmark::kMillisecond);

// A new object id looks at every id the score's records name.
void BM_NextObjectIdInLargeScore(benchmark::State& state) {
  CEnfDocument doc;
  BuildLarge(doc);
  // The id is not given to any record, so every pass searches the same score.
  for (auto _ : state) benchmark::DoNotOptimize(StoNextObjectId(doc.Store()));
}
BENCHMARK(BM_NextObjectIdInLargeScore)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
