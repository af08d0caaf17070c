// Giving every beamed stem of a full staff its beam record, as the NIFF
// import and recognition do: one walk through the staff whatever its length.

#include <benchmark/benchmark.h>

#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store_types.h"

namespace {

using namespace qv;

std::uint8_t* Append(ScoreStore* s, RecordTag tag) {
  const int type = StoFindTagType(tag);
  StaffRecordCursor* rc = StoGetStaffRecordCursor(s, 0);
  rc->current = static_cast<std::int16_t>(Get16(s->cursors[0].pStaff, layout::kStaffRecordBytes));
  return StoInsertRecord(s, 0, StoObjectType(type).length, type);
}

// One staff of `chords` chords, each a beamed stem with one note.
ScoreStore* BuildStaff(ScoreHeaderBuffer* header, int chords) {
  ScoreStore* s = StoCreateStore(header);
  StoInsertSection(header, s, 0, "Main", "M");
  std::uint8_t* l = s->cursors[0].pSection + layout::kSectionLayout;
  Set16(l, layout::kLayoutInUse, 1);
  Set16(l, layout::kLayoutCount, 1);
  StoInsertPage(header, s, 1);
  StoInsertSystem(header, s, 1, Rect16{0, 0, 2000, 400});
  StoBuildStavesFromLayout(s);
  StoSeekStaff(s, 0, 0);
  for (int chord = 0; chord < chords; ++chord) {
    Append(s, kTagVrte);
    if (std::uint8_t* stem = Append(s, kTagStem))
      stem[stem_field::kDirection] = static_cast<std::uint8_t>(stem_field::kBeamed | stem_field::kUp | 1 << 4);
    Append(s, kTagNote);
  }
  return s;
}

bool OpenStaff(ScoreStore* s) {
  StoResetCursor(s, 0);
  return StoSeekSection(s, 0, 0) && StoSeekPage(s, 0, 0) && StoSeekSystem(s, 0, 0) && StoSeekStaff(s, 0, 0);
}

// The walk alone: linear in the staff's records.
void BM_WalkBeamedStems(benchmark::State& state) {
  const int chords = static_cast<int>(state.range(0));
  auto header = StoAllocHeaderBuffer();
  ScoreStore* s = BuildStaff(header.get(), chords);
  for (auto _ : state) {
    int k = 0;
    StoForEachBeamedStem(
        s, false, [&] { return OpenStaff(s); }, [&](int) { ++k; });
    if (k != chords) state.SkipWithError("not every beamed stem was visited");
  }
  state.SetComplexityN(chords);
}
BENCHMARK(BM_WalkBeamedStems)->Arg(32)->Arg(96)->Arg(288)->Complexity()->Unit(benchmark::kMicrosecond);

// With a record put in behind each stem; the moves of the bytes after each
// insert remain.
void BM_AttachBeamRecordsAlongStaff(benchmark::State& state) {
  const int chords = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto header = StoAllocHeaderBuffer();
    ScoreStore* s = BuildStaff(header.get(), chords);
    int k = 0;
    state.ResumeTiming();
    StoForEachBeamedStem(
        s, false, [&] { return OpenStaff(s); },
        [&](int stem) {
          const int type = k++ % 4 == 0 ? kTypeBeam : kTypeBeamCont;
          StoAttachBeamRecord(s, 0, s->cursors[0].pStaff, stem, type, 1, 0, 0, 0);
        });
    if (k != chords) state.SkipWithError("not every beamed stem was visited");
    state.PauseTiming();
    header.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(chords);
}
BENCHMARK(BM_AttachBeamRecordsAlongStaff)->Arg(32)->Arg(96)->Arg(288)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
