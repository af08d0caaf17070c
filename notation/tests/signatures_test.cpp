#include <gtest/gtest.h>

#include "notation/metrics/clef_tables.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/object_services.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"

namespace qv::notation::test {
namespace {

Rect16 Box(const std::uint8_t* r) { return Rect16::FromRecord({r, r[4]}); }

struct Signatures : NotationScore {
  std::uint8_t* Rec0(int offset) { return Rec(offset); }
  // Staff 0 made `height` high (lines 4 spaces apart).
  void SetStaffHeight(int height) {
    StoSeekStaff(store, 0, 0);
    PutRect(store->cursors[0].pStaff, layout::kStaffRect,
            Rect16{100, 100, 2400, static_cast<std::int16_t>(100 + height)});
  }
  int ClefAt(int x, int code) {
    StoSeekStaff(store, 0, 0);
    const int at = StoInsertClef(store, Point16{100 + x, 120}, code);
    EXPECT_GE(at, 0);
    Rec(at)[clef_field::kCode] = static_cast<std::uint8_t>(code);
    return at;
  }
  int Key(int x, int previousKind, int naturals, int kind, int count, int clef) {
    const int at = RecordBytes();
    std::uint8_t* r = Append(kTagKysg);
    r[kysg_field::kPreviousKind] = static_cast<std::uint8_t>(previousKind);
    r[kysg_field::kNaturals] = static_cast<std::uint8_t>(naturals);
    r[kysg_field::kKind] = static_cast<std::uint8_t>(kind);
    r[kysg_field::kCount] = static_cast<std::uint8_t>(count);
    r[kysg_field::kClef] = static_cast<std::uint8_t>(clef);
    EXPECT_EQ(editor->UpdateKeySignatureRect(at, x, 0), at);
    return at;
  }
};

TEST_F(Signatures, ClefBoxesFollowTheirGlyphAndHeight) {
  SetStaffHeight(100);
  const StaffMetrics m = Metrics();
  const GlyphMetrics g(&m);
  struct Case {
    int code, glyph, top;
    int extraTop = 0, extraRight = 0;
  };
  const Case cases[] = {
      {1, 24, -30},
      {2, 25, 0},
      {4, 26, 0},
      {5, 26, -25},
      {10, 119, 25},
      {130, 28, 7},
      {131, 29, 44},
      {8, 25, 0, -m.pageSpacing},
      {7, 24, -30, 0, m.pageSpacing / 2},
      // Small clefs keep their ottava's extent.
      {135, 27, 0, 0, m.pageSpacing / 2},
      {136, 28, 7, -m.pageSpacing},
      {99, 24, -30},  // unknown codes read as the treble clef
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int at = ClefAt(300, c.code);
    ASSERT_EQ(editor->UpdateClefRect(at, 300, 0), at);
    const Rect16 b = Box(Rec(at));
    EXPECT_EQ(b.top, c.top + c.extraTop);
    EXPECT_EQ(b.bottom, c.top + g.GetGlyphHeight(c.glyph, 0));
    EXPECT_EQ(b.left, 300);
    EXPECT_EQ(b.right, 300 + g.GetGlyphWidth(c.glyph, 0) + c.extraRight);
    EXPECT_EQ(GetS16(Rec(at), record_field::kXOffset), m.pageUnit);
    StoDeleteClefAt(store, Point16{100 + 300 + 1, 100 + (b.top + b.bottom) / 2});
  }
  EXPECT_EQ(editor->UpdateClefRect(-1, 0, 0), -1);
}

// A staff whose size is not the plain five-line one centres its clefs, at
// any staff height.
TEST_F(Signatures, ClefsCentreOnStavesOfTheirOwnSize) {
  for (int height : {60, 100, 140}) {
    SetStaffHeight(height);
    StoSeekStaff(store, 0, 0);
    std::uint8_t* l = editor->FindStaffLayout(0);
    ASSERT_TRUE(l);
    l[layout::kLayoutEntries + layout::kEntryFlag] = 1;
    const StaffMetrics m = Metrics();
    ASSERT_TRUE(m.nominalSize);
    for (int code : {kClefTreble, kClefBass, kClefPercussion}) {
      const int at = ClefAt(300, code);
      ASSERT_EQ(editor->UpdateClefRect(at, 300, 0), at);
      const Rect16 b = Box(Rec(at));
      EXPECT_NEAR(b.top + b.bottom, height, 1) << height << " " << code;
      StoDeleteClefAt(store, Point16{100 + 301, 100 + (b.top + b.bottom) / 2});
    }
  }
}

TEST_F(Signatures, KeyBoxesHoldNaturalsThenAccidentals) {
  SetStaffHeight(100);
  const StaffMetrics m = Metrics();
  const GlyphMetrics g(&m);
  const int nw = g.GetGlyphWidth(kGlyphNatural, 0), sw = g.GetGlyphWidth(kGlyphSharp, 0);
  const int nh = g.GetGlyphHeight(kGlyphNatural, 0), sh = g.GetGlyphHeight(kGlyphSharp, 0);
  // Four sharps down to two: naturals on the third and fourth sharp's places
  // (137, 134), then the sharps (136, 133).
  const int at = Key(500, kKeySharps, 2, kKeySharps, 2, kClefTreble);
  const Rect16 b = Box(Rec(at));
  EXPECT_EQ(b.left, 500);
  EXPECT_EQ(b.right, 500 + 2 * (nw + nw / 2) + 2 * sw);
  const int y137 = m.StepToY(137, 0), y133 = m.StepToY(133, 0);
  EXPECT_EQ(b.top, std::min(y137 - nh / 2, m.StepToY(136, 0) - sh / 2));
  EXPECT_EQ(b.bottom, std::max(y133 - sh / 2 + sh, m.StepToY(134, 0) - nh / 2 + nh));

  // Nothing to show: one spacing wide, the staff's height.
  const int empty = Key(700, kKeySharps, 0, kKeySharps, 0, kClefTreble);
  EXPECT_EQ(Box(Rec(empty)), (Rect16{700, 0, static_cast<std::int16_t>(700 + m.pageSpacing), 100}));

  // Counts from a damaged file stop at the seventh place.
  const int wild = Key(900, kKeyFlats, 200, kKeyFlats, 250, kClefBass);
  const Rect16 w = Box(Rec(wild));
  EXPECT_LE(w.right - w.left, 7 * (nw + nw / 2) + 7 * g.GetGlyphWidth(kGlyphFlat, 0));
}

TEST_F(Signatures, TimeBoxSpansTheStaff) {
  SetStaffHeight(100);
  StoSeekStaff(store, 0, 1);
  ASSERT_GE(StoInsertClef(store, Point16{120, 280}, kClefBass), 0);
  ClefAt(20, kClefTreble);
  const int at = StoInsertTimeSignature(store, Point16{100 + 200, 120}, 3, 4, 0);
  ASSERT_GE(at, 0);
  ASSERT_EQ(editor->UpdateTimeSignatureRect(at, 250, 0), at);
  const StaffMetrics m = Metrics();
  EXPECT_EQ(
      Box(Rec(at)),
      (Rect16{250, 0, static_cast<std::int16_t>(250 + GlyphMetrics(&m).GetGlyphWidth(kGlyphCommonTime, 0)), 100}));
  EXPECT_EQ(editor->UpdateTimeSignatureRect(-5, 0, 0), -1);
}

// The store's attribute refresh places keys and times behind the clef through
// the editor.
TEST_F(Signatures, StoreRefreshLaysOutKeysAndTimesAfterTheClef) {
  const int clef = ClefAt(20, kClefTreble);
  ASSERT_EQ(editor->UpdateClefRect(clef, 20, 0), clef);
  StoSeekStaff(store, 0, 0);
  const int key = StoInsertKeySignature(store, Point16{120, 0}, kKeySharps, 3);
  ASSERT_GE(key, 0);
  StoRefreshStaffAttributes(store, 0);
  StaffRecordView view(store, 0);
  int clefRight = 0, keyLeft = -1;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    if (StoTagIs(view.At(off), kTagClef)) clefRight = Box(view.At(off)).right;
    if (StoTagIs(view.At(off), kTagKysg)) keyLeft = Box(view.At(off)).left;
  }
  const int space = Metrics().pageSpacing;
  EXPECT_EQ(keyLeft, clefRight - (space + 2) / 4 + space);
}

// A clef, key or time dragged with Edit Shape stays where it was dropped
// when it keeps clear of its neighbours, and otherwise goes back to the box
// it had when it was grabbed.
TEST_F(Signatures, EditShapeDropsKeepAnAllowedPlaceOrGoBack) {
  NotaRegisterAllInserters();
  StoSeekStaff(store, 0, 1);
  ASSERT_GE(StoInsertClef(store, Point16{120, 280}, kClefBass), 0);
  const int clef = ClefAt(20, kClefTreble);
  ASSERT_EQ(editor->UpdateClefRect(clef, 20, 0), clef);
  StoSeekStaff(store, 0, 0);
  const int key = StoInsertKeySignature(store, Point16{200, 0}, kKeySharps, 2);
  ASSERT_EQ(editor->UpdateKeySignatureRect(key, 200, 0), key);
  const int time = StoInsertTimeSignature(store, Point16{100 + 400, 120}, 3, 4, 0);
  ASSERT_GE(time, 0);
  ASSERT_EQ(editor->UpdateTimeSignatureRect(time, 400, 0), time);
  AddChord({900, {130}});
  const StaffMetrics m = Metrics();
  struct Case {
    const char* what;
    int record;
    int dx;
    bool kept;
  } cases[] = {
      {"time a little right, before the chord", time, 150, true},
      {"time past the chord", time, 600, false},
      {"key onto the clef", key, -40, false},
      {"key right, clear of the time", key, 100, true},
      {"clef left, inside the staff", clef, -10, true},
      {"clef onto the key", clef, 150, false},
  };
  for (const Case& c : cases) {
    const Rect16 before = Box(Rec(c.record));
    editor->m_dragState = 1;
    Rect r;
    ASSERT_EQ(editor->GrabObjectAt(m.pageX + before.left + 2, m.pageY + 40, &r, nullptr), 1) << c.what;
    ASSERT_EQ(editor->m_grabbedRecord, c.record) << c.what;
    Rect16 moved = before;
    moved.left = static_cast<std::int16_t>(moved.left + c.dx);
    moved.right = static_cast<std::int16_t>(moved.right + c.dx);
    PutRect(Rec(c.record), 8, moved);
    EXPECT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1) << c.what;
    EXPECT_EQ(Box(Rec(c.record)).left, c.kept ? moved.left : before.left) << c.what;
  }
}

struct FakeServices : IObjectServices {
  std::uint32_t word = 0x20;
  int boxes = 0, tick = 0;
  int CollectBracketGroups(CScoreAccess&, int) override { return 0; }
  int ControllerModeByte() override { return 0; }
  std::uint32_t ApplicationSettingsWord() override { return word; }
  void SetApplicationSettingsWord(std::uint32_t w) override { word = w; }
  int CheckMessageBox(int caption, int message, int check, int, int& checked) override {
    EXPECT_EQ(caption, 57344);
    EXPECT_EQ(message, 144);
    EXPECT_EQ(check, 124);
    ++boxes;
    checked = tick;
    return 1;
  }
};

struct PercussionRule : Signatures {
  FakeServices services;
  PercussionRule() {
    ObjSetServices(&services);
    // A second system under the first, with the same parts.
    Open(0, 0, 0, -1);
    StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
    StoBuildStavesFromLayout(store);
    Open(0, 0, 1, -1);
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, static_cast<std::int16_t>(500 + 160 * s), 2400, static_cast<std::int16_t>(580 + 160 * s)});
    }
  }
  ~PercussionRule() override { ObjSetServices(nullptr); }
  int Check(int system, int staff, int mode, int code, Point p) {
    Open(0, 0, system, staff);
    int direction = 0;
    return editor->CheckPercussionClef(mode, code, p, direction);
  }
};

TEST_F(PercussionRule, OnlyTheFirstStaffOfAPartTakesAPercussionClef) {
  struct Case {
    int system, staff, mode, code, x;
    int allowed;
  };
  const Case cases[] = {
      {0, 1, kModeInsert, kClefPercussion, 150, 1},        // first staff of part 1
      {1, 0, kModeInsert, kClefPercussion, 150, 0},        // part 0 had a staff before
      {0, 0, kModeInsert, kClefPercussion, 100 + 101, 0},  // too far from the staff's start
      {0, 0, kModeInsert, kClefPercussion, 100 + 100, 1},
      {1, 0, kModeDeleteGroup, kClefTreble, 900, 1},  // no percussion clef there
      {1, 0, kModeInsert, kClefTreble, 900, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.system << "/" << c.staff << " x " << c.x);
    const int y = c.system ? 520 : 120;
    EXPECT_EQ(Check(c.system, c.staff, static_cast<int>(c.mode), c.code, {c.x, y}), c.allowed);
  }
  EXPECT_EQ(services.boxes, 2);
}

TEST_F(PercussionRule, ATickedBoxSilencesTheWarning) {
  services.tick = 1;
  EXPECT_EQ(Check(1, 0, kModeInsert, kClefPercussion, {150, 520}), 0);
  EXPECT_EQ(services.word & 0x20, 0u);
  EXPECT_EQ(Check(1, 0, kModeInsert, kClefPercussion, {150, 520}), 0);
  EXPECT_EQ(services.boxes, 1);
}

TEST_F(PercussionRule, ChangingAwayFromPercussionInALaterStaffIsRefused) {
  Open(0, 0, 1, 0);
  const int at = StoInsertClef(store, Point16{130, 520}, kClefTreble);
  ASSERT_GE(at, 0);
  Rec(at)[clef_field::kCode] = kClefPercussion;
  ASSERT_EQ(editor->UpdateClefRect(at, 30, 0), at);
  const Rect16 b = Box(Rec(at));
  const Point inside{100 + b.left + 2, 500 + (b.top + b.bottom) / 2};
  int direction = 0;
  EXPECT_EQ(editor->CheckPercussionClef(kModeChange, kClefTreble, inside, direction), 0);
  EXPECT_EQ(direction, -1);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

// Three staves 80 high at 100, 260 and 420 in one system; cursor 0 on staff 0.
// Unifying carries each system's clefs into the next one: its leading
// clefs, or, parsing every measure, the clef a change left in force.
TEST_F(PercussionRule, UnifiedClefsFollowTheSystemBefore) {
  Open(0, 0, 0, 0);
  ClefAt(20, kClefTreble);
  ClefAt(600, kClefBass | kClefSmall);
  Open(0, 0, 1, 0);
  const int next = StoInsertClef(store, Point16{120, 520}, kClefTreble);
  ASSERT_GE(next, 0);
  const struct {
    const char* what;
    int mode, code;
  } cases[] = {{"first measure", kUnifyFirstMeasure, kClefTreble}, {"every measure", kUnifyEveryMeasure, kClefBass}};
  for (const auto& c : cases) {
    Open(0, 0, 1, 0);
    Rec(next)[clef_field::kCode] = kClefTreble;
    Open(0, 0, 0, 0);
    ASSERT_EQ(StoUnifyClefs(store, c.mode), 0) << c.what;
    EXPECT_EQ(StoGetSystemIndex(store, 0), 0) << c.what;  // the cursor stays
    Open(0, 0, 1, 0);
    EXPECT_EQ(Rec(next)[clef_field::kCode], c.code) << c.what;
  }
}

// A clef change keeps clear of the chord it stands before.
TEST_F(Signatures, AClefChangeStandsClearOfTheChordAfterIt) {
  ClefAt(20, kClefTreble);
  const int chord = AddChord({500, {130}});
  LayOutStaff();
  const Rect16 c = Box(Rec(chord));
  const int change = ClefAt(c.left - 10, kClefBass | kClefSmall);
  ASSERT_EQ(editor->UpdateClefRect(change, c.left - 10, 0), change);
  const Rect16 after = Box(Rec(FindTag(kTagVrte)));
  EXPECT_LT(Box(Rec(change)).right, after.left);
  EXPECT_GT(Box(Rec(change)).left, 70);  // still after the leading clef
}

struct BarlineScore : qv::test::StoreFixture {
  NotationSettings settings;
  std::optional<CScoreEditor> editor;
  BarlineScore() {
    BuildSystem({0, 1, 2});
    PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{0, 0, 2500, 600});
    SetStaffRects(0);
    editor.emplace(header.get(), store, &settings);
    Open(0, 0, 0, 0);
  }
  std::uint8_t* At(int staff, int offset) {
    StoSeekStaff(store, 0, staff);
    std::uint8_t* r = StaffRecordView(store, 0).At(offset, 32);
    StoSeekStaff(store, 0, 0);
    return r;
  }
  int Insert(int pageX, int kind) {
    StoSeekStaff(store, 0, 0);
    const int at = StoInsertSystemBarline(store, Point16{pageX, 120}, kind);
    EXPECT_GE(at, 0) << pageX;
    return at;
  }
  // Staff 0's barline offsets, left to right.
  std::vector<int> StaffBarlines() {
    std::vector<int> out;
    StoSeekStaff(store, 0, 0);
    StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagBarl)) out.push_back(off);
    return out;
  }
  int Unit() { return (80 + 16) / 32; }
};
struct Barlines : ::testing::Test, BarlineScore {};

TEST_F(Barlines, WidthAndLeadFollowTheKind) {
  const int u = Unit();
  struct Case {
    int kind, widthUnits, leadUnits;
  };
  const Case cases[] = {{129, 5, 2},  {131, 8, 2},  {132, 10, 2}, {136, 16, 2},
                        {137, 16, 8}, {140, 25, 8}, {141, 4, 2},  {200, 4, 2}};
  int x = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const int at = Insert(x, c.kind);
    const int line = GetS16(At(0, at), 8) + GetS16(At(0, at), 6);
    editor->LayoutBarline(at);
    const Rect16 b = Box(At(0, at));
    EXPECT_EQ(b.right - b.left, c.widthUnits * u);
    EXPECT_EQ(GetS16(At(0, at), 6), c.leadUnits * u);
    EXPECT_EQ(b.left + c.leadUnits * u, line);
    x += 200;
  }
}

TEST_F(Barlines, ABarlineNearTheEndClosesTheStaff) {
  const int u = Unit(), w = 2300, s = 20;
  const int at = Insert(100 + w - s, kBarSingle);
  editor->LayoutBarline(at);
  const Rect16 b = Box(At(0, at));
  EXPECT_EQ(b.left + GetS16(At(0, at), 6), w - u);
}

TEST_F(Barlines, BoxesJoinTheStavesOfTheSystem) {
  const int at = Insert(700, kBarSingle);
  const int last = editor->LayoutBarline(at);
  ASSERT_GE(last, 0);
  // Staff 0 from half a staff above its top line down to staff 1's top.
  EXPECT_EQ(Box(At(0, at)).top, -40);
  EXPECT_EQ(Box(At(0, at)).bottom, 160);
  // Staff 1 from staff 0's bottom to staff 2's top.
  StoSeekStaff(store, 0, 1);
  const int mid = CObjectFinder(&*editor, 0).FindBarlineByNumber(Get16(At(0, at), 18));
  ASSERT_GE(mid, 0);
  EXPECT_EQ(Box(At(1, mid)).top, 180 - 260);
  EXPECT_EQ(Box(At(1, mid)).bottom, 420 - 260);
  EXPECT_EQ(Box(At(2, last)).bottom, 80);
  EXPECT_EQ(editor->LayoutBarline(-1), -1);
}

TEST_F(Barlines, EndingsAreNumberedAlongTheSection) {
  struct Bar {
    int kind;
    std::uint8_t ending;
    std::uint8_t passes = 0;
  };
  struct Case {
    const char* name;
    std::vector<Bar> bars;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"two endings", {{129, 0x0F}, {129, 0xFF}, {129, 0xF0}}, {0x01, 0x22, 0x20}},
      {"first ending of two passes", {{129, 0x0F, 2}, {129, 0xFF}, {129, 0xF0}}, {0x01, 0x33, 0x30}},
      {"left repeat restarts",
       {{129, 0x0F}, {129, 0xFF}, {136, 0}, {129, 0xFF}, {129, 0xF0}},
       {0x01, 0x22, 0, 0x11, 0x10}},
      {"an end alone keeps its mark", {{129, 0xF0}}, {0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarlineScore fresh;
    int x = 400;
    for (const Bar& bar : c.bars) {
      const int at = fresh.Insert(x, bar.kind);
      for (int staff : {0, 1, 2}) {
        StoSeekStaff(fresh.store, 0, staff);
        const int copy = CObjectFinder(&*fresh.editor, 0).FindBarlineByNumber(Get16(fresh.At(0, at), 18));
        fresh.At(staff, copy)[24] = bar.ending;
        fresh.At(staff, copy)[25] = bar.passes;
      }
      x += 300;
    }
    fresh.editor->RenumberEndings();
    const std::vector<int> bars = fresh.StaffBarlines();
    std::vector<int> got;
    for (int off : bars)
      if (GetS16(fresh.At(0, off), 8) > 0) got.push_back(fresh.At(0, off)[24]);
    EXPECT_EQ(got, c.expected);
    // Every staff of the system carries the same numbers.
    StoSeekStaff(fresh.store, 0, 2);
    StaffRecordView view(fresh.store, 0);
    std::vector<int> third;
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagBarl) && GetS16(view.At(off), 8) > 0) third.push_back(view.At(off)[24]);
    EXPECT_EQ(third, c.expected);
  }
}

TEST_F(Barlines, EdgeBarlinesOpenAndCloseEverySystem) {
  editor->AddAllEdgeBarlines();
  const std::vector<int> bars = StaffBarlines();
  ASSERT_EQ(bars.size(), 2u);
  const int u = Unit();
  EXPECT_EQ(Box(At(0, bars[0])).left + GetS16(At(0, bars[0]), 6), 0);
  EXPECT_EQ(Box(At(0, bars[1])).left + GetS16(At(0, bars[1]), 6), 2300 - u);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

struct TextCall {
  int x, y;
  std::string text;
};

// What a staff's drawing wrote and filled, read back from the log.
struct Drawn {
  std::vector<TextCall> texts;
  std::vector<Rect> fills;
};

// A second score beside the test's own, for a table row of its own.
struct Fresh : NotationScore {
  void TestBody() override {}
  // The calls one drawer makes for a record of staff 0, in the music font.
  std::vector<std::string> DrawCalls(int (CScoreEditor::*draw)(int, gdi::DeviceContext&, int, const StaffMetrics&),
                                     int offset) {
    gdi::RecordingDC dc(2600, 700);
    StoSeekStaff(store, 0, 0);
    const StaffMetrics m = Metrics();
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    ((*editor).*draw)(0, dc, offset, m);
    return dc.Calls();
  }
};

struct StaffDrawing : Signatures {
  Drawn DrawStaff(int staff = 0) {
    StoSeekStaff(store, 0, staff);
    const StaffMetrics m = Metrics();
    gdi::RecordingDC dc(2600, 700);
    editor->DrawStaffObjects(0, dc, m);
    Drawn out;
    for (const std::string& c : dc.Calls()) {
      Rect r;
      int x = 0, y = 0;
      char text[64] = {};
      if (std::sscanf(c.c_str(), "Rectangle(%d,%d,%d,%d)", &r.left, &r.top, &r.right, &r.bottom) == 4)
        out.fills.push_back(r);
      else if (std::sscanf(c.c_str(), "TextOut(%d,%d,\"%63[^\"]\")", &x, &y, text) == 3)
        out.texts.push_back({x, y, text});
    }
    StoSeekStaff(store, 0, 0);
    return out;
  }
  static int CountText(const Drawn& d, const std::string& logged) {
    return static_cast<int>(
        std::count_if(d.texts.begin(), d.texts.end(), [&](const TextCall& t) { return t.text == logged; }));
  }
  int Bar(int pageX, int kind) {
    StoSeekStaff(store, 0, 0);
    const int at = StoInsertSystemBarline(store, Point16{pageX, 120}, kind);
    EXPECT_GE(at, 0);
    editor->LayoutBarline(at);
    return at;
  }
};

TEST_F(StaffDrawing, BarlineColumnsFollowTheStrokePattern) {
  const int u = Metrics().deviceUnit;
  struct Case {
    int kind;
    std::vector<int> inked;  // columns from the line's x
  };
  const Case cases[] = {{129, {0}}, {131, {0, 3}}, {132, {0, 3, 4, 5}}, {136, {0, 1, 2, 5}}, {140, {0, 3, 4, 5, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Fresh fresh;
    StoSeekStaff(fresh.store, 0, 0);
    const int at = StoInsertSystemBarline(fresh.store, Point16{1100, 120}, c.kind);
    ASSERT_GE(at, 0);
    fresh.editor->LayoutBarline(at);
    const std::uint8_t* r = fresh.Rec(at);
    const int line = 100 + GetS16(r, 6) + GetS16(r, 8);
    std::vector<int> columns;
    for (const std::string& call : fresh.DrawCalls(&CScoreEditor::DrawBarline, at)) {
      Rect b;
      if (std::sscanf(call.c_str(), "Rectangle(%d,%d,%d,%d)", &b.left, &b.top, &b.right, &b.bottom) == 4) {
        EXPECT_EQ(b.right - b.left, u);
        EXPECT_EQ(b.top, 100);  // the first staff starts at its top line
        columns.push_back((b.left - line) / u);
      }
    }
    EXPECT_EQ(columns, c.inked);
  }
}

TEST_F(StaffDrawing, AFinalBarlineAtTheEndStaysInsideTheStaff) {
  PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{0, 0, 2500, 600});
  const StaffMetrics m = Metrics();
  Bar(100 + 2300 - 5, kBarFinal);
  const Drawn d = DrawStaff();
  ASSERT_EQ(d.fills.size(), 4u);
  // The thick column starts two units before the staff's right edge.
  EXPECT_EQ(d.fills[1].left, 100 + m.deviceWidth - 2 * m.deviceUnit);
}

TEST_F(StaffDrawing, RepeatDotsSitInTheMiddleSpacesExceptOnNominalStaves) {
  Bar(900, kBarDoubleRepeat);
  const std::string dot = Logged(NotaGlyphText(kGlyphRepeatDot));
  EXPECT_EQ(CountText(DrawStaff(), dot), 4);
  std::uint8_t* l = store->cursors[0].pSection + layout::kSectionLayout;
  StoSeekStaff(store, 0, 0);
  std::uint8_t* own = editor->FindStaffLayout(0);
  ASSERT_TRUE(own);
  own[layout::kLayoutEntries + layout::kEntryFlag] = 1;  // staff 0 at nominal size
  (void)l;
  EXPECT_EQ(CountText(DrawStaff(), dot), 0);
}

TEST_F(StaffDrawing, MeasureNumbersAtSystemStartsOrOnEveryBarline) {
  Bar(100, kBarSingle);
  Bar(800, kBarSingle);
  Bar(1500, kBarSingle);
  auto numbers = [&] {
    int n = 0;
    for (const TextCall& t : DrawStaff().texts)
      n += !t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0]));
    return n;
  };
  struct Case {
    int setting, shown;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 3}}) {
    settings.measureNumbers = c.setting;
    EXPECT_EQ(numbers(), c.shown) << c.setting;
  }
  // Only the top staff numbers its barlines.
  settings.measureNumbers = 2;
  int below = 0;
  for (const TextCall& t : DrawStaff(1).texts) below += std::isdigit(static_cast<unsigned char>(t.text[0])) != 0;
  EXPECT_EQ(below, 0);
}

TEST_F(StaffDrawing, EndingsDrawTheirNumbersOverTheTopStaff) {
  const int first = Bar(700, kBarSingle), second = Bar(1200, kBarSingle);
  Rec(first)[barl_field::kPlayNibbles] = 0x01;
  Rec(first)[barl_field::kPlayKind] = 2;
  Rec(second)[barl_field::kPlayNibbles] = 0x30;
  bool sawText = false;
  for (const TextCall& t : DrawStaff().texts) sawText |= t.text == "1. 2.";
  EXPECT_TRUE(sawText);
  // A pass count from a damaged file is cut to ten numbers.
  Rec(first)[barl_field::kPlayKind] = 250;
  for (const TextCall& t : DrawStaff().texts)
    if (t.text.rfind("1.", 0) == 0) {
      EXPECT_EQ(t.text, "1. 2. 3. 4. 5. 6. 7. 8. 9. 10.");
    }
}

TEST_F(StaffDrawing, KeysDrawNaturalsThenAccidentals) {
  const std::string natural = Logged(NotaGlyphText(kGlyphNatural)), sharp = Logged(NotaGlyphText(kGlyphSharp)),
                    flat = Logged(NotaGlyphText(kGlyphFlat));
  struct Case {
    int previousKind, naturals, kind, count;
    int naturalsDrawn, sharpsDrawn, flatsDrawn;
  };
  const Case cases[] = {
      {kKeySharps, 3, kKeySharps, 0, 3, 0, 0},  // count 0 draws only its naturals
      {kKeySharps, 2, kKeySharps, 2, 2, 2, 0},   {kKeyFlats, 3, kKeySharps, 2, 3, 2, 0}, {0, 0, kKeyFlats, 7, 0, 0, 7},
      {kKeySharps, 99, kKeySharps, 99, 0, 7, 0},  // damaged counts stop at the row's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.naturals << " " << c.count);
    Fresh fresh;
    StoSeekStaff(fresh.store, 0, 0);
    const int at = fresh.RecordBytes();
    std::uint8_t* r = fresh.Append(kTagKysg);
    r[kysg_field::kPreviousKind] = static_cast<std::uint8_t>(c.previousKind);
    r[kysg_field::kNaturals] = static_cast<std::uint8_t>(c.naturals);
    r[kysg_field::kKind] = static_cast<std::uint8_t>(c.kind);
    r[kysg_field::kCount] = static_cast<std::uint8_t>(c.count);
    r[kysg_field::kClef] = kClefTreble;
    fresh.editor->UpdateKeySignatureRect(at, 300, 0);
    int counts[3] = {};
    for (const std::string& call : fresh.DrawCalls(&CScoreEditor::DrawKeySignature, at)) {
      counts[0] += call.find("\"" + natural + "\"") != std::string::npos;
      counts[1] += call.find("\"" + sharp + "\"") != std::string::npos;
      counts[2] += call.find("\"" + flat + "\"") != std::string::npos;
    }
    EXPECT_EQ(counts[0], c.naturalsDrawn);
    EXPECT_EQ(counts[1], c.sharpsDrawn);
    EXPECT_EQ(counts[2], c.flatsDrawn);
  }
}

// Seven accidentals drawn at a reduced zoom stay inside the key's box, so a
// time signature laid out just after the box is not drawn over them.
TEST_F(StaffDrawing, KeysStayInsideTheirBoxesAtReducedZooms) {
  for (const int kind : {kKeySharps, kKeyFlats})
    for (const int divisor : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << kind << " at 1/" << divisor);
      Fresh fresh;
      StoSeekStaff(fresh.store, 0, 0);
      const int at = fresh.RecordBytes();
      std::uint8_t* r = fresh.Append(kTagKysg);
      r[kysg_field::kKind] = static_cast<std::uint8_t>(kind);
      r[kysg_field::kCount] = 7;
      r[kysg_field::kClef] = kClefTreble;
      fresh.editor->UpdateKeySignatureRect(at, 300, 0);
      const ScaleFactor zoom(1, divisor);
      const StaffMetrics m = fresh.Metrics(&zoom);
      gdi::RecordingDC dc(2600, 700);
      MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
      dc.Inner().FillSolidRect({0, 0, 2600, 700}, 0xFFFFFF);
      fresh.editor->DrawKeySignature(0, dc, at, m);
      const Rect ink = InkBox(dc.Inner().Bitmap().convertToFormat(QImage::Format_RGB32));
      const Rect box = fresh.editor->GetRecordDeviceRect(0, at, m);
      EXPECT_GE(ink.left, box.left - 1);
      EXPECT_LE(ink.right, box.right + 1);
    }
}

TEST_F(StaffDrawing, TimesStackTheirNumbersOrDrawTheSymbol) {
  struct Case {
    int numerator, denominator;
    std::vector<std::string> texts;
  };
  const Case cases[] = {{3, 4, {"3", "4"}},
                        {12, 8, {"1", "2", "8"}},
                        {0, 4, {Logged(NotaGlyphText(kGlyphCommonTime))}},
                        {0, 2, {Logged(NotaGlyphText(kGlyphCutTime))}}};
  int wideBox = 0, narrowBox = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numerator * 100 + c.denominator);
    Fresh fresh;
    StoSeekStaff(fresh.store, 0, 1);
    ASSERT_GE(StoInsertClef(fresh.store, Point16{120, 280}, kClefBass), 0);
    StoSeekStaff(fresh.store, 0, 0);
    ASSERT_GE(StoInsertClef(fresh.store, Point16{120, 120}, kClefTreble), 0);
    const int at = StoInsertTimeSignature(fresh.store, Point16{400, 120}, c.numerator, c.denominator, 0);
    ASSERT_GE(at, 0);
    const Rect16 box = Box(fresh.Rec(at));
    (c.numerator > 9 ? wideBox : narrowBox) = c.numerator ? box.right - box.left : narrowBox;
    gdi::RecordingDC dc(2600, 700);
    const StaffMetrics m = fresh.Metrics();
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    dc.Inner().FillSolidRect({0, 0, 2600, 700}, 0xFFFFFF);
    fresh.editor->DrawTimeSignature(0, dc, at, m);
    std::vector<std::string> texts;
    for (const std::string& call : dc.Calls()) {
      int tx = 0, ty = 0;
      char t[64] = {};
      if (std::sscanf(call.c_str(), "TextOut(%d,%d,\"%63[^\"]\")", &tx, &ty, t) == 3) texts.push_back(t);
    }
    EXPECT_EQ(texts, c.texts);
    // Centred on the box and on the staff, within it.
    const Rect ink = InkBox(dc.Inner().Bitmap().convertToFormat(QImage::Format_RGB32));
    EXPECT_NEAR((ink.left + ink.right) / 2, 100 + (box.left + box.right) / 2, 2);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 100 + m.deviceHeight / 2, 3);
    EXPECT_GE(ink.left, 100 + box.left);
    EXPECT_LE(ink.right, 100 + box.right);
  }
  EXPECT_GT(wideBox, narrowBox);
}

TEST_F(StaffDrawing, OttavaClefsCarryTheirEight) {
  const std::string eight = Logged(NotaGlyphText(86));
  struct Case {
    int code;
    int eights;
  };
  for (const Case c : {Case{1, 0}, Case{6, 1}, Case{7, 1}, Case{8, 1}, Case{9, 1}, Case{138, 0}}) {
    Fresh fresh;
    StoSeekStaff(fresh.store, 0, 0);
    const int at = StoInsertClef(fresh.store, Point16{140, 120}, kClefTreble);
    ASSERT_GE(at, 0);
    fresh.Rec(at)[clef_field::kCode] = static_cast<std::uint8_t>(c.code);
    fresh.editor->UpdateClefRect(at, 40, 0);
    int eights = 0, glyphs = 0;
    for (const std::string& call : fresh.DrawCalls(&CScoreEditor::DrawClef, at))
      if (call.rfind("TextOut", 0) == 0) ++glyphs, eights += call.find("\"" + eight + "\"") != std::string::npos;
    EXPECT_EQ(eights, c.eights) << c.code;
    EXPECT_EQ(glyphs, 1 + c.eights) << c.code;
  }
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

struct Endings : Barlines {
  int notices = 0, asked = 0;
  std::vector<int> switched;
  int answer = 1;
  bool accept = true;
  EndingPrompts Prompts() {
    EndingPrompts p;
    p.askRepeats = [this](int& count) {
      ++asked;
      count = answer;
      return accept;
    };
    p.lastBarlineNotice = [this] { ++notices; };
    p.selectSymbol = [this](int id) { switched.push_back(id); };
    return p;
  }
  int Click(int pageX, int paletteId, std::uint32_t mode) {
    settings.editMode = mode;
    Open(0, 0, 0, 0);
    return editor->InsertEndingAt(0, paletteId, {pageX, 140}, Prompts());
  }
  std::uint8_t EndingByte(int at) { return At(0, at)[barl_field::kPlayNibbles]; }
};

TEST_F(Endings, AStartTwiceKeepsItsFlagsAndAsksAgain) {
  const int at = Insert(700, kBarSingle);
  editor->LayoutBarline(at);
  answer = 2;
  EXPECT_EQ(Click(700, kEndingStartPalette, kModeInsert), 4);
  EXPECT_EQ(EndingByte(at), 0x01);
  EXPECT_EQ(At(0, at)[barl_field::kPlayKind], 2);
  answer = 3;
  EXPECT_EQ(Click(700, kEndingStartPalette, kModeInsert), 4);
  EXPECT_EQ(EndingByte(at), 0x01);
  EXPECT_EQ(At(0, at)[barl_field::kPlayKind], 3);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(switched, std::vector<int>{kEndingEndPalette});
  // The copies in the other staves follow.
  StoSeekStaff(store, 0, 2);
  const int copy = CObjectFinder(&*editor, 0).FindBarlineByNumber(Get16(At(0, at), 18));
  EXPECT_EQ(At(2, copy)[barl_field::kPlayKind], 3);
}

TEST_F(Endings, RefusalsAndCancelChangeNothing) {
  const int last = Insert(100 + 2300 - 40, kBarSingle);
  editor->LayoutBarline(last);
  EXPECT_EQ(Click(100 + 2300 - 40, kEndingStartPalette, kModeInsert), 0);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(EndingByte(last), 0);

  const int at = Insert(900, kBarSingle);
  editor->LayoutBarline(at);
  accept = false;
  EXPECT_EQ(Click(900, kEndingStartPalette, kModeInsert), 0);
  EXPECT_EQ(EndingByte(at), 0);
  EXPECT_TRUE(switched.empty());
  // No barline under the point: nothing.
  EXPECT_EQ(Click(1500, kEndingEndPalette, kModeInsert), 0);
}

TEST_F(Endings, DeletingAnEndKeepsTheStart) {
  const int first = Insert(600, kBarSingle), second = Insert(1000, kBarSingle), third = Insert(1400, kBarSingle);
  for (int at : {first, second, third}) editor->LayoutBarline(at);
  ASSERT_EQ(Click(600, kEndingStartPalette, kModeInsert), 4);
  ASSERT_EQ(Click(1000, kEndingEndPalette, kModeInsert), 4);
  ASSERT_EQ(Click(1000, kEndingStartPalette, kModeInsert), 4);
  ASSERT_EQ(Click(1400, kEndingEndPalette, kModeInsert), 4);
  EXPECT_EQ(EndingByte(second), 0x22);
  ASSERT_EQ(Click(1000, kEndingEndPalette, kModeDeleteGroup), 4);
  EXPECT_EQ(EndingByte(second) & kEndingEndMask, 0);
  EXPECT_NE(EndingByte(second) & kEndingStartMask, 0);
}

TEST_F(Barlines, RepeatLastMeasureSignIsCentredInItsMeasure) {
  const int a = Insert(500, kBarSingle), b = Insert(900, kBarSingle);
  editor->LayoutBarline(a);
  editor->LayoutBarline(b);
  const Rect16 ba = Box(At(0, a)), bb = Box(At(0, b));
  const int middle = ((ba.left + ba.right) / 2 + (bb.left + bb.right) / 2) / 2;
  settings.editMode = kModeInsert;
  Open(0, 0, 0, 0);
  ASSERT_EQ(editor->InsertRepeatWordAt(0, 16473, {520, 140}), 3);
  StaffRecordView view(store, 0);
  int found = 0;
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagRepe)) {
      const Rect16 r = Box(view.At(off));
      EXPECT_NEAR((r.left + r.right) / 2, middle, 1);
      ++found;
    }
  EXPECT_EQ(found, 1);
}

TEST_F(Signatures, StartClefsFollowTheSystemTypeTemplates) {
  struct Case {
    int type;
    int first, second;
  };
  for (const Case c : {Case{1, 1, 2}, Case{10, 1, 1}, Case{7, 1, 1}, Case{0, 1, 1}}) {
    Fresh fresh;
    fresh.Open(0, 0, 0, -1);
    fresh.editor->InsertSystemStartClefs(c.type);
    int codes[2] = {};
    for (int s : {0, 1}) {
      StoSeekStaff(fresh.store, 0, s);
      StaffRecordView view(fresh.store, 0);
      for (int off = 0; off >= 0; off = view.Next(off))
        if (StoTagIs(view.At(off), kTagClef)) {
          codes[s] = view.At(off)[clef_field::kCode];
          EXPECT_GT(Box(view.At(off)).right, Box(view.At(off)).left);
        }
    }
    EXPECT_EQ(codes[0], c.first) << c.type;
    EXPECT_EQ(codes[1], c.second) << c.type;
  }
}

TEST_F(Signatures, TwoFourTimeHalvesTheTempoAndLeavingItDoublesIt) {
  StoSeekStaff(store, 0, 1);
  ASSERT_GE(StoInsertClef(store, Point16{120, 280}, kClefBass), 0);
  StoSeekStaff(store, 0, 0);
  ASSERT_GE(StoInsertClef(store, Point16{120, 120}, kClefTreble), 0);
  store->tempo = 120;
  std::vector<int> set;
  editor->m_setScoreTempo = [&](int t) {
    set.push_back(t);
    store->tempo = static_cast<std::int16_t>(t);
  };
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTimeSignatureAt(0, 16479, {300, 140}), 4);  // 4/4: no change
  EXPECT_TRUE(set.empty());
  auto timeBox = [&] {
    StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagTmsg)) return Box(view.At(off));
    return Rect16{};
  };
  settings.editMode = kModeChange;
  struct Step {
    int paletteId, tempo;
  };
  for (const Step s : {Step{16477, 60}, Step{16478, 120}, Step{16479, 120}}) {
    StoSeekStaff(store, 0, 0);
    const Rect16 b = timeBox();
    ASSERT_EQ(editor->InsertTimeSignatureAt(0, s.paletteId, {100 + (b.left + b.right) / 2, 140}), 4) << s.paletteId;
    EXPECT_EQ(store->tempo, s.tempo) << s.paletteId;
  }
  EXPECT_EQ(set, (std::vector<int>{60, 120}));
}

TEST_F(Signatures, OnlyALaterDifferentSignatureIsAChange) {
  StoSeekStaff(store, 0, 1);
  ASSERT_GE(StoInsertClef(store, Point16{120, 280}, kClefBass), 0);
  StoSeekStaff(store, 0, 0);
  ASSERT_GE(StoInsertClef(store, Point16{120, 120}, kClefTreble), 0);
  ASSERT_GE(StoInsertTimeSignature(store, Point16{300, 120}, 4, 4, 0), 0);
  // Both staves carry the opening time: no change.
  EXPECT_FALSE(editor->HasSignatureChanges());
  StoSeekStaff(store, 0, 0);
  ASSERT_GE(StoInsertSystemBarline(store, Point16{800, 120}, kBarSingle), 0);
  ASSERT_GE(StoInsertSystemBarline(store, Point16{1300, 120}, kBarSingle), 0);
  StoSeekStaff(store, 0, 0);
  ASSERT_GE(StoInsertTimeSignature(store, Point16{1340, 120}, 3, 4, 0), 0);
  EXPECT_TRUE(editor->HasSignatureChanges());
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

TEST_F(StaffDrawing, BrokenBarlinesStartAtTheirOwnStaffExceptAtTheSystemStart) {
  PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{0, 0, 2500, 600});
  Bar(100, kBarSingle);  // the system's opening barline
  Bar(900, kBarSingle);
  StoSeekStaff(store, 0, 1);
  std::uint8_t* l = editor->FindStaffLayout(0);
  ASSERT_TRUE(l);
  Set16(l + layout::kLayoutEntries + kStaffLayoutEntrySize, layout::kEntryWord, 0x002);
  auto tops = [&] {
    std::vector<int> out;
    for (const Rect& r : DrawStaff(1).fills) out.push_back(r.top);
    return out;
  };
  const std::vector<int> joined = tops();
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_LT(joined[1], 260);
  settings.breakBarlines = true;
  const std::vector<int> broken = tops();
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(broken[0], joined[0]);
  EXPECT_EQ(broken[1], 260);
}

TEST_F(Signatures, ARepeatWordOverANoteIsLiftedClearOfIt) {
  const int chord = AddChord({600, {132}});
  editor->LayoutChord(chord, 1, 0);
  StoSeekStaff(store, 0, 0);
  const Rect16 stem = Box(Rec(chord + 24));
  const Rect16 voice = Box(Rec(chord));
  settings.editMode = kModeInsert;
  const Point on{100 + (stem.left + stem.right) / 2, 100 + (stem.top + stem.bottom) / 2};
  ASSERT_EQ(editor->InsertRepeatWordAt(0, 16466, on), 3);
  StaffRecordView view(store, 0);
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagRepe)) {
      const Rect16 word = Box(view.At(off));
      const int cy = (word.top + word.bottom) / 2;
      EXPECT_LT(cy, std::min(stem.top, voice.top));
    }
}

}  // namespace
}  // namespace qv::notation::test
