#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "notation/draw/beam_drawing.h"
#include "notation/layout/beam_group.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/tests/beams_fixture.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/glissando.h"

namespace qv::notation::test {
namespace {

using namespace beams;

struct BeamDrawing : Beams {
  // The beam lines drawn for the group starting at the chord: each polygon's
  // left and right x.
  std::vector<std::pair<int, int>> Lines(int vrte) {
    gdi::RecordingDC dc(2550, 600);
    const StaffMetrics m = Metrics();
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    EXPECT_EQ(editor->DrawBeam(0, dc, Stem(vrte) + static_cast<int>(field::kStemSize), m), 1);
    std::vector<std::pair<int, int>> out;
    for (const std::string& call : dc.Calls()) {
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      if (std::sscanf(call.c_str(), "Polygon((%d,%d) (%d,%d)", &x0, &y0, &x1, &y1) == 4) out.emplace_back(x0, x1);
    }
    return out;
  }
  int HeadWidth(int value) {
    gdi::RecordingDC dc(10, 10);
    const StaffMetrics m = Metrics();
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    GlyphMetrics g(&m);
    return g.GetInkSize(&dc, NotaHeadGlyph(value, false)).cx;
  }
};

TEST_F(BeamDrawing, WholeLinesAndHooks) {
  const StaffMetrics m = Metrics();
  const int u = std::max(m.deviceUnit, 1);
  struct Case {
    const char* name;
    std::vector<int> values;
    // Per line: from stem i (+/- a head) to stem j (+/- a head).
    std::vector<std::array<int, 4>> lines;
  } cases[] = {
      {"two eighths", {5, 5}, {{0, 0, 1, 0}}},
      {"eighth and sixteenth", {5, 6}, {{0, 0, 1, 0}, {1, -1, 1, 0}}},
      {"sixteenth and eighth", {6, 5}, {{0, 0, 0, 1}, {0, 0, 1, 0}}},
      {"two sixteenths", {6, 6}, {{0, 0, 1, 0}, {0, 0, 1, 0}}},
      {"sixteenth eighth sixteenth", {6, 5, 6}, {{0, 0, 0, 1}, {0, 0, 2, 0}, {2, -1, 2, 0}}},
  };
  int x = 200;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> chords;
    for (int v : c.values) chords.push_back(AddChord({x += 120, {130}, v}));
    x += 100;
    BeamChords(chords, kUp, 20 + x);
    LayOut();
    const int w = HeadWidth(5);
    std::vector<int> xs;
    const std::vector<BeamMember> g = Group(Stem(chords.front()));
    ASSERT_EQ(g.size(), c.values.size());
    for (const BeamMember& member : g)
      xs.push_back(NotaApplyStemSideOffsetMapped({Rec(member.stem), 36}, w, &m) + m.deviceX);
    const auto drawn = Lines(chords.front());
    ASSERT_EQ(drawn.size(), c.lines.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const auto& l = c.lines[i];
      EXPECT_EQ(drawn[i].first, xs[static_cast<std::size_t>(l[0])] + l[1] * w) << i;
      EXPECT_EQ(drawn[i].second, xs[static_cast<std::size_t>(l[2])] + l[3] * w + u) << i;
    }
  }
}

// A group beamed on over a barline is stored as two beams; their lines reach
// a beam gap past the stems at the barline so the two parts meet.
TEST_F(BeamDrawing, LinesReachOverTheBarlineTheGroupCrosses) {
  const StaffMetrics m = Metrics();
  const int u = std::max(m.deviceUnit, 1);
  const int g = m.mapping ? m.mapping->Scale(20) : 20;
  struct Case {
    const char* name;
    std::uint8_t firstJoints, lastJoints;
    int reachLeft, reachRight;
  } cases[] = {
      {"goes on past a barline", 0, field::kBeamsRight, 0, g},
      {"starts after a barline", field::kBeamsLeft, 0, g, 0},
      {"both", field::kBeamsLeft, field::kBeamsRight, g, g},
  };
  int x = 200;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> chords;
    for (int i = 0; i < 2; ++i) chords.push_back(AddChord({x += 120, {130}, 6}));
    x += 100;
    BeamChords(chords, kUp, 20 + x);
    LayOut();
    const std::vector<BeamMember> group = Group(Stem(chords.front()));
    ASSERT_EQ(group.size(), 2u);
    Rec(group.front().stem)[field::kStemJoints] = c.firstJoints;
    Rec(group.back().stem)[field::kStemJoints] = c.lastJoints;
    const int w = HeadWidth(6);
    const int first = NotaApplyStemSideOffsetMapped({Rec(group.front().stem), 36}, w, &m) + m.deviceX;
    const int last = NotaApplyStemSideOffsetMapped({Rec(group.back().stem), 36}, w, &m) + m.deviceX;
    const auto drawn = Lines(chords.front());
    ASSERT_EQ(drawn.size(), 2u);
    for (const auto& [from, to] : drawn) {
      EXPECT_EQ(from, first - c.reachLeft);
      EXPECT_EQ(to, last + u + c.reachRight);
    }
  }
}

// A part-beam (one stem, beamed on over a barline) runs from its stem toward
// the barline only: a head long and a beam gap further, one line for an eighth.
TEST_F(BeamDrawing, APartBeamRunsTowardItsBarline) {
  const StaffMetrics m = Metrics();
  const int u = std::max(m.deviceUnit, 1);
  const int g = m.mapping ? m.mapping->Scale(20) : 20;
  const int w = HeadWidth(5);
  struct Case {
    const char* name;
    std::uint8_t beams, joints;
    int from, to;  // heads and gaps from the stem's x
  } cases[] = {
      {"before a barline", 0x01, field::kBeamsRight, 0, 1},
      {"after a barline", 0x10, field::kBeamsLeft, -1, 0},
      // A started beam holds its side mask; the eighth still draws one line.
      {"started before a barline", 0x0F, field::kBeamsRight, 0, 1},
  };
  int x = 200;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int chord = AddChord({x += 300, {130}, 5});
    BeamChords({chord}, kUp, x + 100);
    LayOut();
    const std::vector<BeamMember> group = Group(Stem(chord));
    ASSERT_EQ(group.size(), 1u);
    Rec(group.front().stem)[field::kStemBeams] = c.beams;
    Rec(group.front().stem)[field::kStemJoints] = c.joints;
    const int stemX = NotaApplyStemSideOffsetMapped({Rec(group.front().stem), 36}, w, &m) + m.deviceX;
    const auto drawn = Lines(chord);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, stemX + c.from * (w + g));
    EXPECT_EQ(drawn[0].second, stemX + c.to * (w + g) + u);
  }
}

// Neighbouring stems each alone in a group yet beamed toward each other (as
// recognised grace notes come) are drawn beamed: each stem draws whole lines
// on to its right neighbour, the last draws none, and no line starts or ends
// past a stem.
TEST_F(BeamDrawing, LoneStemsBeamedTowardEachOtherAreDrawnBeamed) {
  const StaffMetrics m = Metrics();
  const int u = std::max(m.deviceUnit, 1);
  const int w = HeadWidth(6);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> counts;
  } cases[] = {{"pair", {0x02, 0x20}}, {"three in a row", {0x02, 0x22, 0x20}}};
  int x = 400, first = 0, id = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> chords;
    for (std::size_t i = 0; i < c.counts.size(); ++i) chords.push_back(AddChord({x += 120, {130}, 6}));
    x += 200;
    // Later chords first, so the earlier ones keep their offsets.
    for (auto it = chords.rbegin(); it != chords.rend(); ++it) BeamChords({*it}, kUp, id++);
    LayOut();
    std::vector<int> stems, xs;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      stems.push_back(FindTag(kTagStem, first + static_cast<int>(i)));
      ASSERT_EQ(Group(stems.back()).size(), 1u);
      Rec(stems.back())[field::kStemBeams] = c.counts[i];
      xs.push_back(NotaApplyStemSideOffsetMapped({Rec(stems.back()), 36}, w, &m) + m.deviceX);
    }
    first += static_cast<int>(c.counts.size());
    for (std::size_t i = 0; i < stems.size(); ++i) {
      const auto drawn = Lines(stems[i] - static_cast<int>(field::kVrteSize));
      if (i + 1 == stems.size()) {
        EXPECT_TRUE(drawn.empty()) << i;
        continue;
      }
      ASSERT_EQ(drawn.size(), 2u) << i;
      for (const auto& [from, to] : drawn) {
        EXPECT_EQ(from, xs[i]) << i;
        EXPECT_EQ(to, xs[i + 1] + u) << i;
      }
    }
  }
}

// Step drawing stops at a beam too, in the pass that draws it under the
// notes: before any chord of its group.
TEST_F(BeamDrawing, StepDrawingStopsAtTheBeamFirst) {
  std::vector<int> chords;
  for (int x : {300, 420}) chords.push_back(AddChord({x, {130}, 5}));
  BeamChords(chords, kUp, 600);
  LayOut();
  std::vector<std::string> tags;
  editor->m_afterObjectDrawn = [&](int, RecordTag tag) { tags.emplace_back(tag.View()); };
  gdi::RecordingDC dc(2550, 600);
  ASSERT_EQ(editor->DrawStaffObjects(0, dc, Metrics()), 1);
  editor->m_afterObjectDrawn = nullptr;
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags.front(), "beam");
}

// In the families' pass step drawing stops at every record of a family, a
// hidden one too, which it does not draw; it passes stems and notes by (the
// voice record draws them).
TEST_F(BeamDrawing, StepDrawingStopsAtHiddenRecordsAndPassesStemsBy) {
  const int shown = AddChord({300, {130}, 4});
  const int hidden = AddChord({500, {132}, 4});
  LayOut();
  Rec(hidden)[record_field::kFlags] |= record_field::kFlagHidden;
  std::vector<int> stops;
  std::vector<std::string> tags;
  editor->m_afterObjectDrawn = [&](int offset, RecordTag tag) {
    stops.push_back(offset);
    tags.emplace_back(tag.View());
  };
  gdi::RecordingDC dc(2550, 600);
  ASSERT_EQ(editor->DrawStaffObjects(0, dc, Metrics()), 1);
  editor->m_afterObjectDrawn = nullptr;
  EXPECT_EQ(stops, (std::vector<int>{shown, hidden}));
  EXPECT_EQ(tags, (std::vector<std::string>{"vrte", "vrte"}));
  // One chord's head is drawn, not the hidden one's.
  EXPECT_EQ(Count(dc, "TextOut("), 1);
}

// The beam drawer draws the stems it joins, each once, one unit wide at its
// stem line.
// Stored line counts that point out of the group (as recognised or older
// scores hold them) never carry a line past the outermost stems: a hook there
// turns inwards, one head long.
TEST_F(BeamDrawing, LinesEndOnTheOutermostStems) {
  struct Case {
    const char* name;
    std::vector<int> values;
    std::vector<std::uint8_t> counts;  // stored after the layout
    int hookAt;                        // -1 none, else the stem the hook stands by
  } cases[] = {
      {"sixteenths counted past both ends", {6, 6}, {0x22, 0x22}, -1},
      {"a sixteenth after an eighth", {5, 6}, {0x01, 0x12}, 1},
      {"a sixteenth before an eighth", {6, 5}, {0x21, 0x10}, 0},
  };
  const int w = HeadWidth(5);
  int x = 200;
  std::vector<std::pair<int, int>> spans;
  for (auto& c : cases) {
    std::vector<int> chords;
    const int from = x + 100;
    for (int v : c.values) chords.push_back(AddChord({x += 120, {130}, v}));
    x += 200;
    BeamChords(chords, kUp, 20 + x);
    spans.emplace_back(from, x);
  }
  LayOut();
  std::vector<int> stemOffsets;
  StaffRecordView view(store, 0);
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagStem)) stemOffsets.push_back(off);
  std::size_t next = 0;
  for (auto& c : cases)
    for (std::uint8_t count : c.counts) Rec(stemOffsets.at(next++))[field::kStemBeams] = count;
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  std::size_t i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [from, to] = spans[i++];
    const std::vector<Rect> stems = BoxesOf(page, DrawnKind::kStem, 0, from, to);
    const std::vector<Rect> lines = BoxesOf(page, DrawnKind::kBeam, 0, from - w, to);
    ASSERT_EQ(stems.size(), c.values.size());
    ASSERT_EQ(lines.size(), 2u);
    for (const Rect& l : lines) {
      EXPECT_GE(l.left, stems.front().left);
      EXPECT_LE(l.right, stems.back().right + 1);
    }
    const Rect& shorter = lines[0].right - lines[0].left < lines[1].right - lines[1].left ? lines[0] : lines[1];
    if (c.hookAt < 0) continue;
    const Rect& stem = stems[static_cast<std::size_t>(c.hookAt)];
    // The line covers the stem's width beyond the head.
    EXPECT_NEAR(shorter.right - shorter.left, w + std::max(Metrics().deviceUnit, 1), 2);
    EXPECT_TRUE(c.hookAt == 0 ? shorter.left == stem.left : shorter.right <= stem.right + 1);
  }
}

TEST_F(BeamDrawing, DrawsEveryStemOfItsGroup) {
  const int a = AddChord({400, {133}, 6}), b = AddChord({500, {127}, 6}), c = AddChord({600, {131}, 6});
  BeamChords({a, b, c}, kDown, 9);
  const std::vector<BeamMember> g = Group(Stem(a));
  ASSERT_EQ(g.size(), 3u);
  Rec(g[1].stem)[field::kStemFlags] ^= kDown | kUp;
  ASSERT_EQ(editor->LayoutBeamGroup(Stem(a), 1, 0), Stem(a));
  const StaffMetrics m = Metrics();
  const int u = std::max(m.deviceUnit, 1), w = HeadWidth(6);
  gdi::RecordingDC dc(2550, 600);
  MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
  ASSERT_EQ(editor->DrawBeam(0, dc, Stem(a) + 36, m), 1);
  for (std::size_t i = 0; i < g.size(); ++i) {
    const int x = NotaApplyStemSideOffsetMapped({Rec(g[i].stem), 36}, w, &m) + m.deviceX;
    int n = 0;
    for (const std::string& call : dc.Calls()) {
      int l = 0, t = 0, r = 0, bottom = 0;
      if (std::sscanf(call.c_str(), "Rectangle(%d,%d,%d,%d)", &l, &t, &r, &bottom) == 4 && l == x && r == x + u) ++n;
    }
    EXPECT_EQ(n, 1) << i;
  }
}

TEST_F(BeamDrawing, StemsAgainstTheFirstDirectionReachThroughTheirLines) {
  const int a = AddChord({400, {133}, 6}), b = AddChord({500, {127}, 6});
  BeamChords({a, b}, kDown, 9);
  const int up = Group(Stem(a))[1].stem;  // moved by the first stem's beam record
  Rec(up)[field::kStemFlags] ^= kDown | kUp;
  ASSERT_EQ(editor->LayoutBeamGroup(Stem(a), 1, 0), Stem(a));
  const StaffMetrics m = Metrics();
  const BeamSizes s = BeamSizes::ForHeight(m.pageHeight, false);
  Rect line;
  ASSERT_EQ(editor->GetBeamLine(0, Stem(a) + 36, line, m, 0, false), kDown);
  // The down stem ends on the line; the up stem goes on through both lines.
  EXPECT_NEAR(Box(Stem(a)).bottom, line.top, 1);
  EXPECT_NEAR(Box(up).top, line.bottom - s.Depth(2), m.pageUnit);  // a unit short of the line's end
  // Handles only while dragging.
  gdi::RecordingDC dc(2550, 600);
  MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
  editor->DrawBeam(0, dc, Stem(a) + 36, m);
  EXPECT_EQ(Count(dc, "FillSolidRect("), 0);
  editor->m_dragState = 2;
  editor->DrawBeam(0, dc, Stem(a) + 36, m);
  EXPECT_EQ(Count(dc, "FillSolidRect("), 2);
  // A record that is no beam draws nothing.
  EXPECT_EQ(editor->DrawBeam(0, dc, Stem(a), m), 0);
}

// Damaged beam records, as a file or a faulty edit may leave them: the beam
// is drawn from what can be read or not at all, and the staff around it is
// still drawn. The sanitizer build watches for reads past the staff.
TEST_F(BeamDrawing, DamagedGroupsAreDrawnFromWhatCanBeReadOrSkipped) {
  struct Case {
    const char* name;
    std::function<void(std::uint8_t* stem, std::uint8_t* beam, std::uint8_t* cont)> damage;
  } cases[] = {
      {"lines nibble 15", [](auto*, std::uint8_t* b, auto*) { b[field::kBeamLines] = 0x0F; }},
      {"stem claims 15 lines a side", [](std::uint8_t* s, auto*, auto*) { s[field::kStemBeams] = 0xFF; }},
      {"continuation of another group", [](auto*, auto*, std::uint8_t* c) { Set16(c, field::kBeamContId, 999); }},
      {"stem count 0 and 255", [](auto*, std::uint8_t* b, std::uint8_t* c) { b[field::kBeamStems] = 0, c[10] = 255; }},
      {"box over the whole range",
       [](auto*, std::uint8_t* b, auto*) {
         PutRect(b, 8, Rect16{-32768, -32768, 32767, 32767});
       }},
      {"inverted box",
       [](auto*, std::uint8_t* b, auto*) {
         PutRect(b, 8, Rect16{900, 300, -900, -300});
       }},
      {"stored ends far away",
       [](auto*, std::uint8_t* b, auto*) { Set16(b, field::kBeamLeftY, 32767), Set16(b, field::kBeamRightY, 0x8000); }},
      {"beam length past the staff", [](auto*, std::uint8_t* b, auto*) { b[4] = 250; }},
      {"beam length shorter than a beam", [](auto*, std::uint8_t* b, auto*) { b[4] = 12; }},
      {"value without beams", [](std::uint8_t* s, auto*, auto*) { s[field::kStemValue] = 0; }},
  };
  const int a = AddChord({400, {130}, 5}), b = AddChord({500, {131}, 5});
  BeamChords({a, b}, kUp, 1);
  LayOut();
  const int stem = Stem(a), beam = stem + 36;
  const std::vector<BeamMember> g = Group(stem);
  ASSERT_EQ(g.size(), 2u);
  std::uint8_t* block = store->cursors[0].pStaff;
  const std::vector<std::uint8_t> intact(block, block + Get16(block, layout::kStaffSize));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(store->cursors[0].pStaff, block);
    std::copy(intact.begin(), intact.end(), block);
    c.damage(Rec(stem), Rec(beam), Rec(g[1].record));
    // Layout copes as well.
    editor->LayoutBeamGroup(stem, 1, 0);
    editor->LayoutChord(a, 1, 0);
    gdi::RecordingDC dc(2550, 1000);
    const ScaleFactor one(1, 1);
    ASSERT_EQ(editor->DrawPage(0, dc, one), 1);
    EXPECT_GE(Count(dc, "Rectangle("), 10);           // the staff lines of both staves
    EXPECT_LE(Count(dc, "Polygon("), kMaxBeamLines);  // never more lines than a 256th has
  }
}

// A beamed stem runs from a note size inside its note end to a quarter of a
// note size short of the beam line; inner stems reach into the beam.
TEST_F(NotationScore, BeamedStemEndsAtTheLine) {
  const StaffMetrics m = Metrics();
  std::uint8_t stem[field::kStemSize] = {'s', 't', 'e', 'm', field::kStemSize};
  PutRect(stem, 8, Rect16{200, 10, 210, 70});
  Rect box{200, 10, 210, 70};
  m.MapRectToDevice(box);
  const Rect line{100, 20, 500, 20};  // level, device units
  const int d = m.deviceSpacing, inner = (6 * m.deviceHeight + 50) / 100, unit = std::max(m.deviceUnit, 1);
  const struct {
    const char* name;
    std::uint8_t flags;
    int x, extra;
    bool small;
    int from, to;
  } cases[] = {
      {"up stem at the line's end", field::kStemUp, 100, 0, false, box.bottom - d, 20 + d / 4},
      {"up stem inside the span", field::kStemUp, 300, 0, false, box.bottom - d, 20 + d / 4 - inner},
      {"extra length", field::kStemUp, 100, 5, false, box.bottom - d, 20 + d / 4 - 5},
      {"small notes", field::kStemUp, 100, 0, true, box.bottom - d / 2, 20 + d / 2 / 4},
      {"down stem", field::kStemDown, 500, 0, false, box.top + d, 20 - d / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stem[field::kStemFlags] = c.flags;
    gdi::RecordingDC dc(800, 400);
    EXPECT_EQ(NotaDrawBeamedStem(dc, c.x, line, {stem, field::kStemSize}, m, 0, c.small, c.extra), 1);
    const Rect r{c.x + m.deviceX, std::min(c.from, c.to) + m.deviceY, c.x + unit + m.deviceX,
                 std::max(c.from, c.to) + m.deviceY};
    EXPECT_EQ(Count(dc, "Rectangle(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                            std::to_string(r.right) + "," + std::to_string(r.bottom) + ")"),
              1);
  }
}

// A group's part on the staff below (a "beam" of the same id) follows the
// first part: turned to its direction unless the layout is automatic, and
// its stems ended on the part's own stored line.
TEST_F(NotationScore, BeamPartsOnOtherStavesFollowTheFirstPart) {
  constexpr int kId = 7;
  const auto group = [&](int staff, int direction) {
    Open(0, 0, 0, staff);
    std::vector<int> stems;
    for (int x : {300, 500}) stems.push_back(qv::test::AddChord(store, x, 0, {130}, false, 5) + 24);
    for (int s : stems)
      Rec(s)[field::kStemFlags] = static_cast<std::uint8_t>((Rec(s)[field::kStemFlags] & 0xF0) | direction);
    BeamStems(stems, direction, kId);
    // The records after the first beam record moved.
    return std::vector<int>{FindTag(kTagStem, 0), FindTag(kTagStem, 1)};
  };
  const std::vector<int> upper = group(0, field::kStemUp);
  const std::vector<int> lower = group(1, field::kStemDown);
  // The lower part's stored line lies above its staff.
  std::uint8_t* part = Rec(FindTag(kTagBeam));
  Set16(part, field::kBeamLeftY, -30);
  Set16(part, field::kBeamRightY, -30);
  const auto directions = [&] {
    Open(0, 0, 0, 1);
    std::vector<int> d;
    for (int s : lower) d.push_back(Rec(s)[field::kStemFlags] & (field::kStemDown | field::kStemUp));
    Open(0, 0, 0, 0);
    return d;
  };

  Open(0, 0, 0, 0);
  ASSERT_EQ(editor->LayoutBeamGroup(upper[0], 1, 0), upper[0]);
  EXPECT_EQ(directions(), (std::vector<int>{field::kStemDown, field::kStemDown}));  // automatic: left alone
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);
  ASSERT_EQ(editor->LayoutBeamGroup(upper[0], 3, 0), upper[0]);
  EXPECT_EQ(directions(), (std::vector<int>{field::kStemUp, field::kStemUp}));
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);
  Open(0, 0, 0, 1);
  for (int s : lower) EXPECT_LT(GetRect(Rec(s), 8).top, 0) << s;  // up to the stored line
}

}  // namespace
}  // namespace qv::notation::test
