#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "notation/layout/tie_slur_records.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/blocks.h"
#include "score/store/respace.h"

namespace qv::notation::test {
namespace {

constexpr int kStaffWidth = 2300;  // the fixture's staves

// Two tied chords in a measure, a tie from the second over the barline into
// the next measure and a slur over all three, laid by the editor.
struct RespacedCurves : NotationScore {
  int a = 0, b = 0, c = 0;               // the chords' voice records
  int tieIn = 0, tieOver = 0, slur = 0;  // the start records
  RespacedCurves() {
    a = Chord(300, {130});
    b = Chord(600, {130});
    StoSeekStaff(store, 0, 0);
    EXPECT_NE(StoInsertRecordAtX(store, 0, 800, 32, StoFindTagType(kTagBarl)), nullptr);
    c = Chord(1000, {130});
    TieRecords made;
    EXPECT_EQ(editor->AddTieAtNote(NoteOf(b), -1, 1, true, &made), 1);
    EXPECT_EQ(editor->AddTieAtNote(NoteOf(a), -1, 1, true, &made), 1);
    const StaffMetrics m = Metrics();
    EXPECT_EQ(editor->InsertSlur({250 + m.pageX, m.pageY + 40}, {1100 + m.pageX, m.pageY - 100}), 2);
    // Offsets after every insertion.
    a = FindTag(kTagVrte, 0), b = FindTag(kTagVrte, 1), c = FindTag(kTagVrte, 2);
    tieIn = FindTag(kTagTieb, 0), tieOver = FindTag(kTagTieb, 1), slur = FindTag(kTagSlur);
  }
  int Chord(int x, std::initializer_list<int> steps) {
    const int at = AddChord({x, steps, 4});
    editor->LayoutChord(at, 1, 0);
    return at;
  }
  int NoteOf(int chord) { return StaffRecordView(store, 0).NoteOffsetsOf(chord + 24).front(); }
  Rect16 Box(int offset) { return Rect16::FromRecord({Rec(offset), 16}); }
  std::vector<int> Points(int offset) {
    std::vector<int> p;
    for (int i = 0; i < 8; ++i) p.push_back(GetS16(Rec(offset), kCurvePointWords + 2 * static_cast<std::size_t>(i)));
    return p;
  }
};

TEST_F(RespacedCurves, TiesAreLaidAgainBetweenTheirHeadsAndSlursKeepTheirEnds) {
  struct Case {
    const char* what;
    RespaceRange range;
  };
  RespaceRange squeeze;  // the first measure after a wider clef change
  squeeze.a = 250;
  squeeze.b = squeeze.d = 800;
  squeeze.c = 450;
  RespaceRange gap;  // room opened at a signature between the tied chords
  gap.b = gap.d = kStaffWidth;
  gap.zone = gap.split = 700;
  gap.gap = 160;
  gap.pad = 20;
  RespaceRange narrower;  // the staff refitted to a narrower page
  narrower.b = kStaffWidth;
  narrower.d = 1500;
  const Case cases[] = {{"squeezed measure", squeeze}, {"gap", gap}, {"narrower", narrower}};

  std::uint8_t* block = store->cursors[0].pStaff;
  const std::vector<std::uint8_t> laid(block, block + kStaffHeaderSize + Get16(block, layout::kStaffRecordBytes) + 18);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::memcpy(block, laid.data(), laid.size());
    Open(0, 0, 0, 0);
    ASSERT_EQ(StoRespaceStaff(store, 0, k.range), 1);

    // Each tie is the one the editor lays between the heads where they stand.
    const std::vector<int> in = Points(tieIn), over = Points(tieOver);
    ASSERT_GE(editor->RefitTiesOfNotes(0, 0x7FFF), 2);
    EXPECT_EQ(Points(tieIn), in);
    EXPECT_EQ(Points(tieOver), over);
    // Its ends stand over its notes.
    EXPECT_GE(in[0], Box(a).left);
    EXPECT_LE(in[6], Box(b).right);
    EXPECT_GE(over[0], Box(b).left);
    EXPECT_LE(over[6], Box(c).right);

    // The slur still runs from the first chord to the last, also when its
    // end lies past the range and stays (chords keep their widths, so its
    // ends may come a little inside them).
    EXPECT_GE(Points(slur)[0], Box(a).left - 3);
    EXPECT_LE(Points(slur)[0], Box(a).right);
    EXPECT_GE(Points(slur)[6], Box(c).left);
    EXPECT_LE(Points(slur)[6], Box(c).right + 3);
  }
}

}  // namespace
}  // namespace qv::notation::test
