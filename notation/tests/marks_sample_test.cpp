#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"

namespace qv::notation::test {
namespace {

// Treble staff: a quarter a beat, each with one palette mark, two hairpins
// under them and a trill over three notes. Bass staff: the thirteen
// dynamics under its notes and the two accents beside their stems. Every
// mark goes through the palette inserters. With QV_WRITE_MARKS_SAMPLE set
// the score is also written there (how tests/data/marks.enf was made).
struct MarksSample : NotationScore {
  static constexpr int kTop = 450, kGap = 260, kStep = 180;
  std::vector<int> treble, bass;

  Rect Staff(int s) {
    StoSeekStaff(store, 0, s);
    Rect r;
    editor->GetStaffRect(0, &r);
    return r;
  }
  Rect16 StemBox(int chord) { return Rect16::FromRecord({Rec(chord + 24), 36}); }
  Point StemPoint(const Rect& staff, int chord, int quarter) {
    const Rect16 b = StemBox(chord);
    return {staff.left + (b.left + b.right) / 2, staff.top + b.top + (b.bottom - b.top) * quarter / 4};
  }
  // Chords by their index in the staff: offsets move as marks go in.
  void Select(int s, const std::vector<int>& nths, bool on) {
    StoSeekStaff(store, 0, s);
    for (int n : nths) {
      const int c = FindTag(kTagVrte, n);
      if (on) Rec(c)[field::kFlags] |= field::kFlagSelected;
      else Rec(c)[field::kFlags] &= static_cast<std::uint8_t>(~field::kFlagSelected);
    }
  }

  MarksSample() {
    Set16(store->imageRef.data(), layout::kImageTopMargin, 150);
    PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{100, 300, 2400, 900});
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      const auto top = static_cast<std::int16_t>(kTop + kGap * s);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, top, 2400, static_cast<std::int16_t>(top + 80)});
    }
    std::strcpy(store->title.data(), "Marks");
    const int marks[] = {16434, 16435, 16437, 16438, 16441, 16442, 16439, 16548, 16445, 16432, 16549, 16550};
    for (int i = 0; i < 12; ++i) treble.push_back(Chord(0, 160 + kStep * i, 132 + (i % 3)));
    for (int i = 0; i < 15; ++i) bass.push_back(Chord(1, 160 + 148 * i, 128 + (i % 4)));
    // Chords are added from the left, so later ones never move earlier offsets;
    // marks go on last to first for the same reason.
    Rect st = Staff(0);
    settings.editMode = kModeInsert;
    for (int i = 11; i >= 0; --i)
      EXPECT_EQ(editor->InsertArticulation(marks[i], StemPoint(st, treble[static_cast<std::size_t>(i)], 1)), 2) << i;
    // A trill over chords 8 to 10, above the staff.
    const Rect16 t = StemBox(treble[8]);
    const Rect16 t2 = StemBox(treble[10]);
    EXPECT_EQ(
        editor->InsertTrillAt(0, 16440, {st.left + t.left, st.top + t.top, st.left + t2.right, st.top + t.top + 10}),
        1);
    // Hairpins under chords 0-3 and 4-7: dragged upward, so below the staff.
    Select(0, {0, 1, 2, 3}, true);
    EXPECT_EQ(editor->InsertHairpinAt(0, palette::kHairpinCresc,
                                      {st.left + 150, st.top + 160, st.left + 160 + 3 * kStep + 20, st.top + 140}),
              1);
    Select(0, {0, 1, 2, 3}, false);
    Select(0, {4, 5, 6, 7}, true);
    EXPECT_EQ(editor->InsertHairpinAt(
                  0, palette::kHairpinDim,
                  {st.left + 150 + 4 * kStep, st.top + 160, st.left + 160 + 7 * kStep + 20, st.top + 140}),
              1);
    Select(0, {4, 5, 6, 7}, false);
    // Dynamics under the bass notes (the long decrescendo word a row lower),
    // the accents on the last two stems.
    st = Staff(1);
    const int dynamics[] = {16554, 16508, 16509, 16510, 16511, 16558, 16512, 16513, 16514, 16515, 16555, 16506, 16507};
    EXPECT_EQ(editor->InsertDynamicAt(0, 16517, StemPoint(st, bass[14], 2)), 1);
    EXPECT_EQ(editor->InsertDynamicAt(0, 16516, StemPoint(st, bass[13], 2)), 1);
    for (int i = 12; i >= 0; --i)
      EXPECT_EQ(editor->InsertDynamicAt(0, dynamics[i], {st.left + 170 + 148 * i, st.top + (i == 12 ? 190 : 140)}), 1)
          << i;
    settings.editMode = 0;
    StoSeekStaff(store, 0, 0);
    WriteSampleIfAsked("QV_WRITE_MARKS_SAMPLE");
  }
  int Chord(int s, int x, int step) {
    StoSeekStaff(store, 0, s);
    const int at = qv::test::AddChord(store, x, 0, {step}, false, 4);
    editor->LayoutChord(at, 1, 0);
    return at;
  }
};

TEST_F(MarksSample, EveryMarkIsStoredAndDrawn) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  StoSeekStaff(store, 0, 1);
  EXPECT_EQ(CountTag(kTagDyns), 15);
  StoSeekStaff(store, 0, 0);
  EXPECT_EQ(CountTag(kTagDyna), 2);
  EXPECT_EQ(CountTag(kTagTril), 1);
  const ScaleFactor one(1, 1);
  gdi::RecordingDC dc(2550, 1200);
  ASSERT_EQ(editor->DrawPage(0, dc, one), 1);
  EXPECT_GE(Count(dc, "LineTo"), 4);  // two hairpins of two strokes
}

// The committed file draws its marks below the bass staff.
TEST(MarksSampleFile, RendersFromTheCommittedFile) {
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  CEnfDocument doc;
  ASSERT_TRUE(doc.ReadEnfFile(QV_MARKS_SAMPLE_FILE));
  CScoreEditor editor(doc.Header(), doc.Store());
  editor.Activate();
  StoResetCursor(doc.Store(), 0);
  ASSERT_TRUE(StoSeekSection(doc.Store(), 0, 0) && StoSeekPage(doc.Store(), 0, 0));
  const ScaleFactor one(1, 1);
  gdi::MemoryDC bitmap(2550, 1200);
  bitmap.FillSolidRect({0, 0, 2550, 1200}, 0xFFFFFF);
  ASSERT_EQ(editor.DrawPage(0, bitmap, one), 1);
  const Rect ink = InkBox(bitmap.Bitmap());
  EXPECT_LE(ink.top, MarksSample::kTop - 20);                          // the trill over the treble staff
  EXPECT_GE(ink.bottom, MarksSample::kTop + MarksSample::kGap + 120);  // dynamics under the bass staff
}

}  // namespace
}  // namespace qv::notation::test
