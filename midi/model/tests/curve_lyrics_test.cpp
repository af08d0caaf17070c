/*
 * Draws curves into tracks and reads them back, then builds the lyric lines of a song and steps
 * through them. The curve tests go through a CMidPointCurve both ways, so the values read back
 * show what was clamped, sorted or refused on the way in. The lyric tests fill a track, call
 * BuildLyricLines and inspect the lists left in the context; the last one sets those lists by hand
 * to test the stepping alone.
 */
#include <gtest/gtest.h>

#include "midi/model/mid_curve.h"
#include "midi/model/tests/test_doc.h"

namespace qv::midi {
namespace {

using namespace testing;

std::vector<MidCurvePoint> PointsOf(const CMidCurve& c) {
  std::vector<MidCurvePoint> out;
  for (std::size_t i = 0; i < c.Count(); ++i) out.push_back(c.Point(i));
  return out;
}

TEST(MidCurve, VelocityCurveKeepsTheChordAverage) {
  Doc d;
  CMidTrack& t = d.Track(1);
  CMidNoteEvent* a = AddNote(t, 0, 96, 60, 10);
  CMidNoteEvent* b = AddNote(t, 0, 96, 64, 60);
  CMidNoteEvent* c = AddNote(t, 0, 96, 67, 120);
  CMidNoteEvent* lone = AddNote(t, 96, 96, 60, 50);
  CMidNoteEvent* untouched = AddNote(t, 192, 96, 60, 70);
  CMidPointCurve before;
  t.CollectControllerCurve(kCurveVelocity, 0, before);
  // Notes that start together give one point holding their average: (10 + 60 + 120) / 3 is 63
  // after rounding down.
  EXPECT_EQ(PointsOf(before), (std::vector<MidCurvePoint>{{0, 63}, {96, 50}, {192, 70}}));

  CMidPointCurve curve;
  curve.AddPoint(0, 125);
  curve.AddPoint(96, 0);  // 0 would make a note-off
  t.ApplyVelocityCurve(curve);
  // The chord must average 125, a sum of 375. The two louder notes stop at the limit of 127, so
  // the softest takes what is left: 375 - 254 = 121. Adding the same step to each note and
  // clamping would give it only 72.
  EXPECT_EQ(a->GetVelocity(), 121);
  EXPECT_EQ(b->GetVelocity(), 127);
  EXPECT_EQ(c->GetVelocity(), 127);
  EXPECT_EQ(lone->GetVelocity(), 1);
  EXPECT_EQ(untouched->GetVelocity(), 70);  // no value at its time
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(a->GetVelocity(), 10);
  EXPECT_EQ(c->GetVelocity(), 120);
}

// A stroke reads back as drawn, whatever the time signature: the curve
// holds quarter notes a minute both ways.
TEST(MidCurve, TempoPointsReadBackAsDrawnInAnyTimeSignature) {
  // The second number is a power of two for the lower figure, so these are 6/8, 4/4 and 3/2. A
  // conversion that counted beats of the signature instead of quarter notes would fail in the
  // first and last.
  const struct { int numerator, power; } signatures[] = {{6, 3}, {4, 2}, {3, 1}};
  for (const auto& sig : signatures) {
    Doc d;
    d.Song().InsertTimeSignature(sig.numerator, sig.power, 0, 8, 0);
    CMidPointCurve curve;
    curve.AddPoint(0, 120);
    curve.AddPoint(384, 0);  // refused: no tempo of 0
    d.Track(0).ApplyControllerCurve(curve, kCurveTempo, 0);
    std::uint32_t us = 0;
    d.Song().GetTempoAt(us, 0);
    // 60,000,000 microseconds a minute / 120 quarter notes = 500,000 for each quarter note.
    EXPECT_EQ(us, 500000u) << sig.numerator;
    CMidPointCurve back;
    d.Track(0).CollectControllerCurve(kCurveTempo, 0, back);
    EXPECT_EQ(PointsOf(back), (std::vector<MidCurvePoint>{{0, 120}})) << sig.numerator;
    // Applied again unchanged, the tempo stays.
    d.Track(0).ApplyControllerCurve(back, kCurveTempo, 0);
    d.Song().GetTempoAt(us, 0);
    EXPECT_EQ(us, 500000u) << sig.numerator;
  }
}

TEST(MidCurve, ControllerCurveReplacesOnlyItsController) {
  Doc d;
  CMidTrack& t = d.Track(1);
  t.SetController(0, 0, 7, 100);
  t.SetController(0, 96, 7, 90);
  t.SetController(0, 0, 10, 64);
  t.SetController(1, 0, 7, 50);
  CMidPointCurve curve;
  // The points are out of order and two are out of range on purpose. Time -5 becomes 0 and value
  // 200 becomes 127, and the curve reads back sorted by time. The old value at 96 goes as well,
  // although no new point lies there.
  curve.AddPoint(48, 10);
  curve.AddPoint(-5, 20);
  curve.AddPoint(192, 200);
  t.ApplyControllerCurve(curve, 7, 0);
  CMidPointCurve got;
  t.CollectControllerCurve(7, 0, got);
  EXPECT_EQ(PointsOf(got), (std::vector<MidCurvePoint>{{0, 20}, {48, 10}, {192, 127}}));
  CMidPointCurve pan, otherChannel;
  t.CollectControllerCurve(10, 0, pan);
  t.CollectControllerCurve(7, 1, otherChannel);
  EXPECT_EQ(PointsOf(pan), (std::vector<MidCurvePoint>{{0, 64}}));
  EXPECT_EQ(PointsOf(otherChannel), (std::vector<MidCurvePoint>{{0, 50}}));
  ASSERT_TRUE(d.Undo());
  CMidPointCurve undone;
  t.CollectControllerCurve(7, 0, undone);
  EXPECT_EQ(PointsOf(undone), (std::vector<MidCurvePoint>{{0, 100}, {96, 90}}));
}

void AddLyric(CMidTrack& t, std::uint32_t time, const std::string& text) {
  CMidMetaEvent m(CMidMetaEvent::kLyric, std::vector<std::uint8_t>(text.begin(), text.end()));
  m.SetTime(time);
  m.InsertIntoTrack(t, false, false, 0, false, false, false);
}

std::vector<std::string> Texts(const std::vector<MidLyricLine>& lines) {
  std::vector<std::string> out;
  for (auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(MidLyrics, DashesAndUnderlines) {
  Doc d;
  // A new track is used for the lyrics; AddTrack returns its index.
  CMidTrack& t = *d.Song().GetTrack(d.Song().AddTrack(false, kNoTrack, false, false));
  AddLyric(t, 0, "Hel");
  AddLyric(t, 48, "lo ");
  AddLyric(t, 96, "_");
  AddLyric(t, 144, "");
  AddLyric(t, 192, "Ah\x19Oh");  // two verses: the first is sung on the first pass
  d.ctx.BuildLyricLines(true);
  ASSERT_EQ(d.ctx.lyricLines.size(), 1u);  // tracks 0 and 1 hold no lyrics
  // A syllable without a trailing space gets a dash, since the word goes on; "lo " ends its word
  // and gets none. The empty lyric makes no line, and text from the 0x19 separator on is left out.
  // Without the dashes, the "_" line is dropped too.
  EXPECT_EQ(Texts(d.ctx.lyricLines[0]), (std::vector<std::string>{"Hel-", "lo ", "_", "Ah-", "     ", "     "}));
  d.ctx.BuildLyricLines(false);
  EXPECT_EQ(Texts(d.ctx.lyricLines[0]), (std::vector<std::string>{"Hel", "lo ", "Ah", "     ", "     "}));
  const auto& lines = d.ctx.lyricLines[0];
  // The two blank lines at the end start at double the time of the line before: 192, 384, 768. A
  // line ends where the next one starts, and the last has an end of 0 because nothing follows it.
  EXPECT_EQ(lines[2].start, 192);
  EXPECT_EQ(lines[3].start, 384);
  EXPECT_EQ(lines[4].start, 768);
  EXPECT_EQ(lines[0].end, 48);
  EXPECT_EQ(lines[3].end, 768);
  EXPECT_EQ(lines[4].end, 0);
}

TEST(MidLyrics, EmptyLinesForMeasuresWithNotesBeforeTheLyrics) {
  Doc d;
  for (std::uint32_t m = 0; m < 4; ++m) AddNote(d.Track(1), m * 384, 96, 60);
  CMidTrack& t = *d.Song().GetTrack(d.Song().AddTrack(false, kNoTrack, false, false));
  AddLyric(t, 2 * 384 + 10, "la");
  AddLyric(t, 5 * 384, "lu");  // a measure without notes: no lines for later ones before it
  d.ctx.BuildLyricLines(false);
  ASSERT_EQ(d.ctx.lyricLines.size(), 1u);
  const auto& lines = d.ctx.lyricLines[0];
  std::vector<std::pair<std::int32_t, std::string>> got;
  for (auto& l : lines) got.emplace_back(l.start, l.text);
  // Measures are 384 ticks long. Measures 0, 1 and 3 have notes but no lyric, so they get an empty
  // line at their start; measure 2 has "la" at 778. Measure 4 at 1536 has neither and is left out.
  const std::vector<std::pair<std::int32_t, std::string>> expected{
      {0, ""}, {384, ""}, {778, "la"}, {1152, ""}, {1920, "lu"}, {3840, "     "}, {7680, "     "}};
  EXPECT_EQ(got, expected);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_LE(lines[i].start, lines[i + 1].start);
}

TEST(MidLyrics, PositionsAdvanceOneLineACall) {
  Doc d;
  // An end of 0 marks the last line as open. The start position 5 for the empty list is out of
  // range and must come back as 0.
  d.ctx.lyricLines = {{}, {{0, 480, "a"}, {480, 960, "b"}, {960, 0, "c"}}};
  d.ctx.lyricPositions = {5, 0};
  d.ctx.AdvanceLyricPositions(1000);
  EXPECT_EQ(d.ctx.lyricPositions, (std::vector<std::uint32_t>{0, 1}));  // the empty list holds up nothing
  // At time 1000 both "a" and "b" are over, but a call moves on by one line at most, so it takes
  // two calls to reach "c". The third call stays there, as "c" has no end.
  d.ctx.AdvanceLyricPositions(1000);
  EXPECT_EQ(d.ctx.lyricPositions[1], 2u);
  d.ctx.AdvanceLyricPositions(1000);
  EXPECT_EQ(d.ctx.lyricPositions[1], 2u);
  d.ctx.ResetLyricPositions();
  EXPECT_EQ(d.ctx.lyricPositions[1], 0u);
}

}  // namespace
}  // namespace qv::midi
