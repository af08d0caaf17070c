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

// Staff origin (100, 100): page points are staff points plus 100.
TEST_F(MarkRects, VoiceLineReachesTheWholeObjectUnderThePoint) {
  const auto stemOf = [&](int chord) { return Rec(chord + 24); };
  const int left = AddChord({300}), right = AddChord({500});
  PutRect(Rec(left), record_field::kBox, {290, -10, 310, 10});
  PutRect(stemOf(left), record_field::kBox, {300, -60, 304, 10});
  PutRect(Rec(right), record_field::kBox, {480, -10, 500, 10});
  PutRect(stemOf(right), record_field::kBox, {490, -60, 494, 10});
  stemOf(right)[field::kStemVoice] = 2;
  const int tie = Add(kTagTieb, {315, 0, 485, 10});
  const int tieEnd = Add(kTagTieEnd, {315, 0, 485, 10});
  const int ottava = Add(kTagAll8, {600, -90, 700, -80});
  const int part = Add(kTagAll8End, {700, -90, 760, -80});
  const int other = Add(kTagAll8End, {760, -90, 800, -80});
  for (int r : {tie, tieEnd}) Set16(Rec(r), curve_field::kId, 7), Set16(Rec(r), curve_field::kVoice, 0xFFFF);
  Set16(Rec(ottava), span_field::kLinkId, 5);
  Set16(Rec(part), span_field::kPartLink, 5);
  Set16(Rec(other), span_field::kPartLink, 6);
  Set16(Rec(other), span_field::kPartVoice, 0xFFFF);

  // A tie's voice word replaces "every voice" whole; the stems it joins follow.
  EXPECT_NE(editor->AdjustObjectAtPoint(100 + 400, 100 + 5, 2), 0);
  EXPECT_EQ(Get16(Rec(tie), curve_field::kVoice), 2);
  EXPECT_EQ(Get16(Rec(tieEnd), curve_field::kVoice), 2);
  EXPECT_EQ(stemOf(left)[field::kStemVoice], 0x42);
  EXPECT_EQ(stemOf(right)[field::kStemVoice], 2);  // already in the voice: left alone
  EXPECT_NE(editor->AdjustObjectAtPoint(100 + 400, 100 + 5, 4), 0);
  EXPECT_EQ(Get16(Rec(tie), curve_field::kVoice), 0xFFFF);
  EXPECT_EQ(stemOf(left)[field::kStemVoice], 0x42);  // no voice leaves the notes alone

  // A line mark: its start and the parts with its link.
  EXPECT_NE(editor->AdjustObjectAtPoint(100 + 650, 100 - 85, 1), 0);
  EXPECT_EQ(Get16(Rec(ottava), span_field::kLineVoice), 1);
  EXPECT_EQ(Get16(Rec(part), span_field::kPartVoice), 1);
  EXPECT_EQ(Get16(Rec(other), span_field::kPartVoice), 0xFFFF);

  // A stem takes a given voice as the user's; no voice changes nothing.
  EXPECT_NE(editor->AdjustObjectAtPoint(100 + 302, 100 - 50, 3), 0);
  EXPECT_EQ(stemOf(left)[field::kStemVoice], 0x43);
  EXPECT_EQ(editor->AdjustObjectAtPoint(100 + 302, 100 - 50, 4), 0);
}

// A chord column of two stems, voices 1 and 2 (bytes 0 and 1): the voice
// line gives the upper stem voice 2, so the lower one takes voice 1, and the
// tie after the lower stem goes with it, both its records.
TEST_F(MarkRects, AStemMovedToAVoiceSwapsWithTheStemThatHadItAndTakesItsTiesAlong) {
  const int chord = AddChord({300});
  PutRect(Rec(chord), record_field::kBox, {290, -60, 330, 40});
  Rec(chord)[field::kVrteStemCount] = 2;
  const int upper = chord + 24;
  PutRect(Rec(upper), record_field::kBox, {300, -60, 304, 0});
  const int lower = upper + 36 + 18;
  StoSetCurrentRecord(store, 0, lower);
  std::uint8_t* stem = StoInsertRecord(store, 0, 36, StoFindTagType(kTagStem));
  stem[field::kStemValue] = 4;
  stem[field::kStemVoice] = 1;
  PutRect(stem, record_field::kBox, {316, 0, 320, 40});
  StoSetCurrentRecord(store, 0, lower + 36);
  StoInsertRecord(store, 0, 18, StoFindTagType(kTagNote))[field::kNoteStep] = 126;
  const int tie = lower + 36 + 18;
  StoSetCurrentRecord(store, 0, tie);
  ASSERT_NE(StoInsertRecord(store, 0, StoObjectType(StoFindTagType(kTagTieb)).length, StoFindTagType(kTagTieb)),
            nullptr);
  PutRect(Rec(tie), record_field::kBox, {325, 30, 485, 40});
  const int tieEnd = Add(kTagTieEnd, {325, 30, 485, 40});
  for (int r : {tie, tieEnd}) Set16(Rec(r), curve_field::kId, 7), Set16(Rec(r), curve_field::kVoice, 1);

  EXPECT_EQ(editor->PlaySetChordVoiceAt(100 + 302, 100 - 30, 2), chord);
  EXPECT_EQ(Rec(upper)[field::kStemVoice], 0x41);
  EXPECT_EQ(Rec(lower)[field::kStemVoice], 0x40);
  EXPECT_EQ(Get16(Rec(tie), curve_field::kVoice), 0);
  EXPECT_EQ(Get16(Rec(tieEnd), curve_field::kVoice), 0);
  // Nothing to move: the stem has the voice already; no column at the point.
  EXPECT_EQ(editor->PlaySetChordVoiceAt(100 + 302, 100 - 30, 2), -1);
  EXPECT_EQ(editor->PlaySetChordVoiceAt(100 + 700, 100 - 30, 1), -1);
  // The voice line reaches it: back again, each stem with its tie.
  EXPECT_NE(editor->AdjustObjectAtPoint(100 + 318, 100 + 20, 1), 0);
  EXPECT_EQ(Rec(upper)[field::kStemVoice], 0x40);
  EXPECT_EQ(Rec(lower)[field::kStemVoice], 0x41);
  EXPECT_EQ(Get16(Rec(tie), curve_field::kVoice), 1);
  EXPECT_EQ(Get16(Rec(tieEnd), curve_field::kVoice), 1);
}

}  // namespace
}  // namespace qv::notation::test
