/*
 * Checks that a point on the page is resolved to the note head under it. Each test adds chords,
 * lays out the staff, measures head boxes in page coordinates and passes points to a stem handle's
 * HitTest, which returns the note's record offset or -1. Offsets hold only until a record is
 * inserted ahead of them.
 */
#include <gtest/gtest.h>

#include "notation/tests/notation_fixture.h"
#include "score/objects/voice_handles.h"
#include "score/store/spanning.h"

namespace qv::notation::test {
namespace {

struct NoteHits : NotationScore {
  static constexpr int kStemAfterVrte = VerticalView::kSize, kNoteAfterStem = StemView::kSize,
                       kNoteSize = NoteView::kSize;
  // Holds for chords with one stem, whose notes follow it back to back; a second stem would shift
  // the later notes.
  int Note(int vrte, int n) { return vrte + kStemAfterVrte + kNoteAfterStem + kNoteSize * n; }
  // A head's box on the page as the chord layout places it.
  Rect Head(int vrte, int n) {
    Rect r;
    EXPECT_TRUE(editor->GetNoteHeadRect(0, vrte, vrte + kStemAfterVrte, Note(vrte, n), r));
    const StaffMetrics m = Metrics();
    // The box comes back relative to the staff, while HitTest takes page coordinates.
    r.Offset(m.pageX, m.pageY);
    return r;
  }
  static Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
};

TEST_F(NoteHits, TheHeadUnderThePointNamesItsNote) {
  // Two chords, the second of half notes.
  const int a = AddChord({400, {128, 132, 136}});
  const int b = AddChord({700, {129, 133}, 3});
  LayOutStaff();
  const Rect a1 = Head(a, 1), b0 = Head(b, 0), b1 = Head(b, 1);
  struct Case {
    const char* what;
    Point at;
    int note;  // -1: no head there
  } cases[] = {
      {"middle head of a chord", Centre(a1), Note(a, 1)},
      {"top head", Centre(Head(a, 2)), Note(a, 2)},
      {"left and top edges count", {a1.left, a1.top}, Note(a, 1)},
      {"right edge does not", {a1.right, Centre(a1).y}, -1},
      {"bottom edge does not", {Centre(Head(a, 2)).x, Head(a, 2).bottom}, -1},
      {"lower head of the half notes", Centre(b0), Note(b, 0)},
      {"upper head of the half notes", Centre(b1), Note(b, 1)},
      {"the stem line above the heads", {Centre(a1).x, Head(a, 2).top - 30}, -1},
      {"between the chords", {550, Centre(a1).y}, -1},
  };
  for (const Case& c : cases) {
    // A new handle starts at -1 for each case, so no earlier hit can carry over.
    CStemHandle stem(&*editor, 0, -1);
    const int note = stem.HitTest(c.at.x, c.at.y);
    EXPECT_EQ(note, c.note) << c.what;
    if (note < 0) continue;
    // The second chord's records follow the first's, so a note offset below b belongs to a.
    const int vrte = note < b ? a : b;
    EXPECT_EQ(stem.GetOffset(), vrte + kStemAfterVrte) << c.what;
    // A hit also moves the staff cursor to the chord, stem and note found.
    const StaffRecordCursor& rc = store->cursors[0].records[0];
    EXPECT_EQ(rc.voice, vrte) << c.what;
    EXPECT_EQ(rc.stem, vrte + kStemAfterVrte) << c.what;
    EXPECT_EQ(rc.note, note) << c.what;
  }
}

TEST_F(NoteHits, CurvesOverAChordDoNotHideItsHeads) {
  const int a = AddChord({400, {132}});
  const int b = AddChord({700, {132}});
  LayOutStaff();
  // A slur record ahead of both chords whose box covers the first one.
  const Rect h = Head(a, 0);
  const StaffMetrics m = Metrics();
  std::uint8_t* slur = StoInsertRecordAtX(store, 0, 10, 32, StoFindTagType(kTagSlur));
  ASSERT_NE(slur, nullptr);
  // Only record offsets move by these 32 bytes; the head's box, measured before the insertion,
  // still holds.
  const int shift = 32;  // the chords moved behind it
  // Record boxes are relative to the staff, so the page origin is taken off again.
  PutRect(slur, 8,
          Rect16{static_cast<std::int16_t>(h.left - m.pageX - 20), static_cast<std::int16_t>(h.top - m.pageY - 60),
                 static_cast<std::int16_t>(h.right - m.pageX + 10), static_cast<std::int16_t>(h.bottom - m.pageY)});
  CStemHandle stem(&*editor, 0, -1);
  EXPECT_EQ(stem.HitTest(Centre(h).x, Centre(h).y), Note(a + shift, 0));
  // On the slur, off every chord: nothing.
  EXPECT_EQ(stem.HitTest(h.left - 10, h.top - 40), -1);
  (void)b;
}

}  // namespace
}  // namespace qv::notation::test
