#include <gtest/gtest.h>

#include "notation/tests/notation_fixture.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

struct MarkRects : NotationScore {
  int s = 0;
  MarkRects() { s = Metrics().pageSpacing; }
  // `code`: the mark's code (tempo words and repeat words keep theirs there too).
  int Add(RecordTag tag, Rect16 box, std::uint8_t code = 0) {
    const int at = RecordBytes();
    std::uint8_t* r = Append(tag);
    PutRect(r, record_field::kBox, box);
    MutMarkView(r).SetCode(code);
    return at;
  }
  Rect Box(int offset) {
    const Rect16 b = GetRect(Rec(offset), record_field::kBox);
    return Rect{b.left, b.top, b.right, b.bottom};
  }
  gdi::Size GlyphSize(int glyph) {
    const StaffMetrics m = Metrics();
    return GlyphMetrics(&m).GetGlyphSize(glyph);
  }
  // A stem reaching from `top` to `bottom` at x 396..404.
  void StemAt400(int top, int bottom) {
    const int chord = AddChord({400, {132}, 4});
    PutRect(Rec(chord + 24), record_field::kBox,
            Rect16{396, static_cast<std::int16_t>(top), 404, static_cast<std::int16_t>(bottom)});
  }
};

TEST_F(MarkRects, WordsTakeTheirGlyphSize) {
  ASSERT_EQ(s, 20);
  const int tempo = Add(kTagTemp, {100, -80, 100, -80}, 3);
  const int coda = Add(kTagRepe, {300, -80, 300, -80}, 8);
  EXPECT_EQ(editor->UpdateTempoWordRect(tempo), tempo);
  EXPECT_EQ(editor->UpdateRepeatWordRect(coda), coda);
  const gdi::Size adagio = GlyphSize(1002), codaGlyph = GlyphSize(117);
  ASSERT_GT(adagio.cx, 0);
  EXPECT_EQ(Box(tempo), (Rect{100, -80, 100 + adagio.cx, -80 + adagio.cy}));
  EXPECT_EQ(Box(coda), (Rect{300, -80, 300 + codaGlyph.cx, -80 + codaGlyph.cy}));
  EXPECT_EQ(editor->UpdateTempoWordRect(-5), -1);
  EXPECT_EQ(editor->UpdateDynamicRect(coda), -1);  // not a dynamic
}

TEST_F(MarkRects, SforzandoMovesClearOfTheStemAndForteStays) {
  StemAt400(-60, 60);
  const gdi::Size sfz = GlyphSize(1012), forte = GlyphSize(1026);
  const int above = Add(kTagDyns, {380, -70, 380, -70}, 12);  // touches the stem's top from above
  const int f = Add(kTagDyns, {380, -70, 380, -70}, 6);
  editor->UpdateDynamicRect(above);
  editor->UpdateDynamicRect(f);
  const Rect a = Box(above);
  EXPECT_EQ(a.right - a.left, sfz.cx);
  EXPECT_NEAR((a.left + a.right) / 2, 400, 1);
  EXPECT_EQ(a.bottom, -60 - s);
  EXPECT_EQ(Box(f), (Rect{380, -70, 380 + forte.cx, -70 + forte.cy}));
}

TEST_F(MarkRects, SforzatoMovedBelowAStemEndsAtLeastFiveSpacingsDown) {
  StemAt400(10, 60);
  const int below = Add(kTagDyns, {390, 50, 390, 50}, 11);
  editor->UpdateDynamicRect(below);
  EXPECT_EQ(Box(below).top, 5 * s);
  const int mark = Add(kTagDyns, {390, -20, 390, -20}, 12);  // centre above the stem's: up
  editor->UpdateDynamicRect(mark);
  EXPECT_EQ(Box(mark).bottom, -s);  // the stem's top is inside the staff
}

TEST_F(MarkRects, TrillAtAPointTakesItsAccidentalGlyphCentred) {
  const int start = Add(kTagTril, {500, -100, 500, -100});
  Rec(start)[18] = 2;
  Set16(Rec(start), record_field::kXOffset, 7);
  const int end = Add(kTagTrilEnd, {0, 0, 0, 0});
  EXPECT_EQ(editor->LayoutTrillMark(end << 16 | start), start);
  const gdi::Size g = GlyphSize(71);
  ASSERT_GT(g.cx, 0);
  const Rect expected{500 - g.cx / 2, -100 - g.cy / 2, 500 - g.cx / 2 + g.cx, -100 - g.cy / 2 + g.cy};
  EXPECT_EQ(Box(start), expected);
  EXPECT_EQ(Box(end), expected);
  EXPECT_EQ(Get16(Rec(end), record_field::kXOffset), 7);
}

TEST_F(MarkRects, TrillAndHairpinRiseAboveTheStaffAndTheStems) {
  StemAt400(-50, 60);
  const int trill = Add(kTagTril, {380, 10, 430, 10});
  editor->LayoutTrillMark(trill);
  EXPECT_EQ(Box(trill).bottom, -50 - s);  // above the stem it overlaps
  const int hairpin = Add(kTagDyna, {600, 30, 800, 30});
  const int hairpinEnd = Add(kTagDynaEnd, {0, 0, 0, 0});
  editor->LayoutHairpin(hairpinEnd << 16 | hairpin);
  const Rect lifted{600, -s - (s + s / 2), 800, -s};
  EXPECT_EQ(Box(hairpin), lifted);
  EXPECT_EQ(Box(hairpinEnd), lifted);
}

TEST_F(MarkRects, VoiceOfASpannerGoesIntoBothRecordsAndFourClearsIt) {
  const int start = Add(kTagTril, {500, -60, 600, -30});
  const int end = Add(kTagTrilEnd, {500, -60, 600, -30});
  Set16(Rec(start), record_field::kLinkId, 9);
  Set16(Rec(end), record_field::kLinkId, 9);
  Add(kTagText, {900, -60, 950, -30});
  const int x = 100 + 520, y = 100 - 50;
  EXPECT_NE(editor->AdjustObjectAtPoint(x, y, 2), 0);
  EXPECT_EQ(Rec(start)[20], 2);
  EXPECT_EQ(Rec(end)[20], 2);
  EXPECT_NE(editor->AdjustObjectAtPoint(x, y, 4), 0);
  EXPECT_EQ(Rec(start)[20], 0xFF);
  EXPECT_EQ(Rec(end)[20], 0xFF);
  EXPECT_EQ(editor->AdjustObjectAtPoint(100 + 920, y, 1), 0);  // a text has no voice
  EXPECT_EQ(editor->AdjustObjectAtPoint(100 + 2000, y, 1), 0);
}

}  // namespace
}  // namespace qv::notation::test
