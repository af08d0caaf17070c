#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notation/layout/score_layout.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "recognition/recognition_job.h"
#include "recognition/symbols/signs/curve_writer.h"
#include "score/store/cursors.h"
#include "score/store/store.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

namespace field = notation::field;

// A recognised chord with its stem's x and its notes' accidentals.
struct Accidental {
  int step = 0, code = 0, offset = 0;
};
struct ChordSeen {
  int offset = -1;
  Rect16 box{};
  int stemX = 0;
  bool beamed = false;
  std::vector<Accidental> accidentals;
};

std::vector<ChordSeen> ChordsOf(ScoreStore* store) {
  std::vector<ChordSeen> out;
  const notation::StaffRecordView view(store, 0);
  for (int at = 0; at >= 0; at = view.Next(at)) {
    const std::uint8_t* v = view.At(at, field::kVrteSize);
    if (!v || !StoTagIs(v, kTagVrte)) continue;
    ChordSeen c;
    c.offset = at;
    c.box = Rect16::FromRecord({v, field::kVrteSize});
    const std::vector<int> stems = view.StemsOf(at);
    if (stems.size() != 1) continue;
    const std::uint8_t* stem = view.At(stems[0], field::kStemSize);
    if (!stem) continue;
    c.stemX = Rect16::FromRecord({stem, field::kStemSize}).left +
              notation::RecordWord({stem, field::kStemSize}, field::kValue);
    c.beamed = (stem[field::kStemFlags] & field::kStemBeamed) != 0;
    for (const std::uint8_t* note : view.NotesOf(stems[0]))
      if (note[field::kNoteAccidental])
        c.accidentals.push_back({note[field::kNoteStep], note[field::kNoteAccidental],
                                 notation::RecordWord({note, field::kNoteSize}, field::kNoteAccidentalOffset)});
    out.push_back(std::move(c));
  }
  return out;
}

// An engraved page of chords with seconds, each note with an accidental,
// read as the program reads it: every chord comes out of the chord layout
// as it keeps a recognised chord's stems. The two accidentals of a second
// stand in two columns (they would overlap in one), and the chord's box takes them in; laying a chord out again
// changes nothing.
TEST(RecognisedChords, AreLaidOutAgainWithTheirAccidentalsInColumns) {
  auto header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  RecUnattendedJobUi ui;
  ASSERT_EQ(RecogniseAsTheProgram(std::string(QV_LAYOUT_PAGES_DIR) + "accidentals-300.tif", header.get(), ui), 1);
  const notation::NotationSettings settings = RecWriterSettings();
  notation::CScoreLayout layout(header.get(), store, &settings);
  ASSERT_TRUE(StoSeekPage(store, 0, 0));
  int seconds = 0, chords = 0;
  for (int sys = 0; StoSeekSystem(store, 0, sys); ++sys) {
    for (int st = 0; StoSeekStaff(store, 0, st); ++st) {
      notation::StaffMetrics m;
      ASSERT_TRUE(layout.LoadStaffMetrics(0, nullptr, m));
      notation::GlyphMetrics glyphs(&m);
      for (const ChordSeen& c : ChordsOf(store)) {
        SCOPED_TRACE(testing::Message() << "system " << sys << " staff " << st << " chord at " << c.offset);
        ++chords;
        for (const Accidental& a : c.accidentals) EXPECT_LE(c.box.left, c.stemX - a.offset);
        if (c.accidentals.size() == 2 && std::abs(c.accidentals[0].step - c.accidentals[1].step) == 1) {
          ++seconds;
          const auto width = [&](const Accidental& a) {
            return glyphs.GetGlyphWidth(notation::NotaAccidentalGlyph(a.code, false), 0);
          };
          EXPECT_GE(std::abs(c.accidentals[0].offset - c.accidentals[1].offset),
                    std::min(width(c.accidentals[0]), width(c.accidentals[1])));
        }
        // The beam groups are laid out after the chords, on their own terms.
        if (c.beamed) continue;
        const std::vector<std::uint8_t> before(
            StoGetStaffRecords(store, 0),
            StoGetStaffRecords(store, 0) + Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes));
        ASSERT_EQ(layout.LayoutChord(c.offset, notation::kKeepStoredStems, 0), c.offset);
        const std::vector<std::uint8_t> after(
            StoGetStaffRecords(store, 0),
            StoGetStaffRecords(store, 0) + Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes));
        EXPECT_TRUE(before == after);
      }
    }
    StoCloseSystem(store, 0);
  }
  EXPECT_GE(chords, 40);
  // Two chords of a second with two accidentals are printed.
  EXPECT_GE(seconds, 1);
}

// A page of one voice whose flagged eighths are each followed by an eighth
// rest: every rest stands in a chord of its own. A chord laid out again
// boxes its flag as wide as the glyph, over the rest beside it; a rest
// written after that would join the chord as a second voice.
TEST(RecognisedChords, ARestBesideAFlagStandsAlone) {
  auto header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  RecUnattendedJobUi ui;
  ASSERT_EQ(RecogniseAsTheProgram(std::string(QV_LAYOUT_PAGES_DIR) + "flag-rests-300.tif", header.get(), ui), 1);
  ASSERT_TRUE(StoSeekPage(store, 0, 0));
  int rests = 0;
  for (int sys = 0; StoSeekSystem(store, 0, sys); ++sys) {
    for (int st = 0; StoSeekStaff(store, 0, st); ++st) {
      const notation::StaffRecordView view(store, 0);
      for (int at = 0; at >= 0; at = view.Next(at)) {
        if (!StoTagIs(view.At(at), kTagVrte)) continue;
        const std::vector<int> stems = view.StemsOf(at);
        EXPECT_EQ(stems.size(), 1u) << "system " << sys << " chord at " << at;
        for (int stem : stems) rests += view.NotesOf(stem).empty();
      }
    }
    StoCloseSystem(store, 0);
  }
  // Twelve rests are printed.
  EXPECT_GE(rests, 10);
}

}  // namespace
}  // namespace qv::rec
