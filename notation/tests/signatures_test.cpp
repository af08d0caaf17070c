/*
 * Exercises the editor's handling of clefs, key signatures, time signatures and repeat words on a
 * score store. Tests place records through fixture helpers or store calls, run an editor method,
 * then read boxes and fields back from the record bytes. Record boxes are relative to their staff
 * while clicks are page coordinates, so the staff's left and top (100 for the first staff) are
 * added to turn a box into a click. Records are read through the staff that cursor 0 is on, so
 * tests put the cursor back with Open or StoSeekStaff before reading. PercussionRule adds a second
 * system and fake services that count warnings.
 */
#include <gtest/gtest.h>

#include <array>

#include "notation/edit/bounded_records.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/notation_fixture.h"
#include "notation/tests/signatures_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/object_services.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/voices.h"

namespace qv::notation::test {
namespace {

using namespace signatures;

TEST_F(Signatures, ClefBoxesFollowTheirGlyphAndHeight) {
  SetStaffHeight(100);
  const StaffMetrics m = Metrics();
  const GlyphMetrics g(&m);
  struct Case {
    // extraTop moves the top edge only, since the bottom is checked against top plus glyph height
    // alone. On a 100-high five-line staff the page spacing is 25, so code 8 runs from -25 down to
    // the height of glyph 25, and code 7 is 25 / 2 = 12 wider than glyph 24.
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
    // Removes the clef again so that the next case starts with none at 300. The point is one unit
    // inside the left edge and halfway down the box, with the staff's origin of 100 added on both
    // axes.
    StoDeleteClefAt(store, Point16{100 + 300 + 1, 100 + (b.top + b.bottom) / 2});
  }
  // A negative record offset is handed back unchanged.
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
    // Setting this entry's flag makes Metrics() report a nonzero nominalSize, which is confirmed
    // before a box is measured. The layout is looked up after the seek, since it belongs to the
    // staff the cursor is on.
    l[layout::kLayoutEntries + layout::kEntryFlag] = 1;
    const StaffMetrics m = Metrics();
    ASSERT_TRUE(m.nominalSize);
    for (int code : {kClefTreble, kClefBass, kClefPercussion}) {
      const int at = ClefAt(300, code);
      ASSERT_EQ(editor->UpdateClefRect(at, 300, 0), at);
      const Rect16 b = Box(Rec(at));
      // Top plus bottom is twice the box's centre, so a centred box adds up to the staff height.
      // The tolerance of 1 absorbs the halving of odd sizes: at height 60 the sum may be 59 to 61.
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
  // Each natural advances by its width and a half, while each sharp takes just its own width.
  EXPECT_EQ(b.right, 500 + 2 * (nw + nw / 2) + 2 * sw);
  const int y137 = m.StepToY(137, 0), y133 = m.StepToY(133, 0);
  // Glyphs are centred on their step, and y grows downwards as steps fall: on this staff 137 lies
  // at -12, 136 at 0, 134 at 25 and 133 at 38. The highest natural and the highest sharp compete
  // for the top, the lowest of each for the bottom, because the two glyphs differ in height.
  // Adding the full height after subtracting its half keeps the odd unit.
  EXPECT_EQ(b.top, std::min(y137 - nh / 2, m.StepToY(136, 0) - sh / 2));
  EXPECT_EQ(b.bottom, std::max(y133 - sh / 2 + sh, m.StepToY(134, 0) - nh / 2 + nh));

  // Nothing to show: one spacing wide, the staff's height.
  const int empty = Key(700, kKeySharps, 0, kKeySharps, 0, kClefTreble);
  EXPECT_EQ(Box(Rec(empty)), (Rect16{700, 0, static_cast<std::int16_t>(700 + m.pageSpacing), 100}));

  // Counts from a damaged file stop at the seventh place.
  const int wild = Key(900, kKeyFlats, 200, kKeyFlats, 250, kClefBass);
  const Rect16 w = Box(Rec(wild));
  // Both counts, 200 and 250, are far past seven, so the widest box allowed is seven naturals
  // followed by seven flats.
  EXPECT_LE(w.right - w.left, 7 * (nw + nw / 2) + 7 * g.GetGlyphWidth(kGlyphFlat, 0));
}

TEST_F(Signatures, TimeBoxSpansTheStaff) {
  SetStaffHeight(100);
  StoSeekStaff(store, 0, 1);
  ASSERT_GE(StoInsertClef(store, Point16{120, 280}, kClefBass), 0);
  ClefAt(20, kClefTreble);
  const int at = StoInsertTimeSignature(store, Point16{100 + 200, 120}, 3, 4, 0);
  ASSERT_GE(at, 0);
  // The time was inserted at staff x 200; the update moves its box to 250. Its width is that of
  // the common time glyph even though the signature is 3/4, and its height is the whole staff.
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
  // Offset 0 is the first record, and Next returns a negative offset after the last one, which
  // ends the walk.
  for (int off = 0; off >= 0; off = view.Next(off)) {
    if (StoTagIs(view.At(off), kTagClef)) clefRight = Box(view.At(off)).right;
    if (StoTagIs(view.At(off), kTagKysg)) keyLeft = Box(view.At(off)).left;
  }
  const int space = Metrics().pageSpacing;
  // The key starts one spacing after the clef's right edge, less a rounded quarter spacing. With a
  // spacing of 20 that is (20 + 2) / 4 = 5 taken off, so the key begins 15 after the clef.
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
  // The cases run in order on the same records, so a kept drop is the next case's starting place.
  // The time goes from 400 to 550, and the second case then tries 1150, beyond the chord at 900.
  // The key is refused at 160, returns to 200 and is then accepted at 300.
  for (const Case& c : cases) {
    const Rect16 before = Box(Rec(c.record));
    editor->m_dragState = 1;
    Rect r;
    // The grab must come before the box is changed, because a refused drop restores the box as it
    // was at this moment. Checking m_grabbedRecord makes sure the click took the intended object
    // and not a neighbour.
    ASSERT_EQ(editor->GrabObjectAt(m.pageX + before.left + 2, m.pageY + 40, &r, nullptr), 1) << c.what;
    ASSERT_EQ(editor->m_grabbedRecord, c.record) << c.what;
    Rect16 moved = before;
    moved.left = static_cast<std::int16_t>(moved.left + c.dx);
    moved.right = static_cast<std::int16_t>(moved.right + c.dx);
    // Writing the shifted box into the record, where it starts at byte 8, takes the place of the
    // mouse drag; DropGrabbedObject then judges that box.
    PutRect(Rec(c.record), 8, moved);
    EXPECT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1) << c.what;
    EXPECT_EQ(Box(Rec(c.record)).left, c.kept ? moved.left : before.left) << c.what;
  }
}

// Stands in for the application behind the editor. It stores the settings word, counts the message
// boxes shown and answers their check box with tick. Bit 0x20 of the word starts out set, which
// lets the percussion warning appear; the editor clears it once the box comes back ticked.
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

// Sets up two systems with the same parts, so that a staff in the second system has an earlier
// staff of its part. The fake services are installed before any test body runs.
struct PercussionRule : Signatures {
  FakeServices services;
  PercussionRule() {
    ObjSetServices(&services);
    // A second system under the first, with the same parts.
    Open(0, 0, 0, -1);
    StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
    StoBuildStavesFromLayout(store);
    Open(0, 0, 1, -1);
    // Places the second system's staves, each 80 high, at 500 and 660. Tests that click its first
    // staff therefore use y 520.
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, static_cast<std::int16_t>(500 + 160 * s), 2400, static_cast<std::int16_t>(580 + 160 * s)});
    }
  }
  // The services object is a member of this fixture, so the global pointer is cleared before the
  // object is destroyed; otherwise it would dangle into later tests.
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
  // The distance limit is inclusive: with the staff's left edge at 100, x 200 is accepted and 201
  // refused. The treble cases at x 900 show that the limit does not apply when no percussion clef
  // is involved.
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
  // Matches the two refused cases. tick stays 0 here, so the first warning does not suppress the
  // second.
  EXPECT_EQ(services.boxes, 2);
}

TEST_F(PercussionRule, ATickedBoxSilencesTheWarning) {
  services.tick = 1;
  EXPECT_EQ(Check(1, 0, kModeInsert, kClefPercussion, {150, 520}), 0);
  EXPECT_EQ(services.word & 0x20, 0u);
  // Ticking the box silences only the message: the second attempt is still refused, but the count
  // of boxes stays at one.
  EXPECT_EQ(Check(1, 0, kModeInsert, kClefPercussion, {150, 520}), 0);
  EXPECT_EQ(services.boxes, 1);
}

TEST_F(PercussionRule, ChangingAwayFromPercussionInALaterStaffIsRefused) {
  Open(0, 0, 1, 0);
  const int at = StoInsertClef(store, Point16{130, 520}, kClefTreble);
  ASSERT_GE(at, 0);
  // Writing the code byte directly gives this later staff a percussion clef without asking
  // CheckPercussionClef, which refuses to insert one here. The box must then be laid out again,
  // since the click below is computed from it.
  Rec(at)[clef_field::kCode] = kClefPercussion;
  ASSERT_EQ(editor->UpdateClefRect(at, 30, 0), at);
  const Rect16 b = Box(Rec(at));
  const Point inside{100 + b.left + 2, 500 + (b.top + b.bottom) / 2};
  int direction = 0;
  EXPECT_EQ(editor->CheckPercussionClef(kModeChange, kClefTreble, inside, direction), 0);
  // A refused change also reports -1 through the direction argument.
  EXPECT_EQ(direction, -1);
}

// A staff turned into a percussion staff plays its part on the drum channel;
// turned back, the part leaves it for a free one.
TEST_F(PercussionRule, APercussionClefMovesItsPartToTheDrumChannel) {
  Open(0, 0, 0, 1);
  const int position = StoStaffPartIndex(store, 0);
  ASSERT_GE(position, 0);
  ASSERT_EQ(StoSetVoiceCell(store, 0, position, 255, 0, 3, 1), 1);
  Rect staff;
  ASSERT_TRUE(editor->GetStaffRect(0, &staff));
  constexpr int kPercussionId = 16553, kTrebleId = 16447;
  settings.editMode = kModeInsert;
  // The click lies 50 from the staff's left edge, within the 100 that CheckPercussionClef allows
  // for a percussion clef.
  ASSERT_EQ(editor->InsertClefAt(0, kPercussionId, {staff.left + 50, staff.top + 20}), 3);
  Open(0, 0, 0, 1);
  // Channels count from 0, so 9 is the percussion channel that General MIDI calls channel 10.
  EXPECT_EQ(StoGetVoiceChannel(store, 0, position, 0), 9);
  const int at = FindTag(kTagClef);
  ASSERT_GE(at, 0);
  const Rect16 b = Box(Rec(at));
  settings.editMode = kModeChange;
  ASSERT_EQ(editor->InsertClefAt(0, kTrebleId, {staff.left + b.left + 2, staff.top + (b.top + b.bottom) / 2}), 3);
  Open(0, 0, 0, 1);
  const int channel = StoGetVoiceChannel(store, 0, position, 0);
  // The part may land on whichever channel is free, so the test only asks for one other than 9 and
  // below 16.
  EXPECT_NE(channel, 9);
  EXPECT_LT(channel, 16);
}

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
    // The offset in next belongs to the second system, so that system is opened before the record
    // is touched. The clef is put back to treble for each mode, and the first system is opened
    // again because unifying starts from the cursor's place.
    Open(0, 0, 1, 0);
    Rec(next)[clef_field::kCode] = kClefTreble;
    Open(0, 0, 0, 0);
    ASSERT_EQ(StoUnifyClefs(store, c.mode), 0) << c.what;
    EXPECT_EQ(StoGetSystemIndex(store, 0), 0) << c.what;  // the cursor stays
    Open(0, 0, 1, 0);
    // The change at 600 is a small bass clef, but the next system's clef receives the plain bass
    // code without the small flag.
    EXPECT_EQ(Rec(next)[clef_field::kCode], c.code) << c.what;
  }
}

// A clef change keeps clear of the chord it stands before.
TEST_F(Signatures, AClefChangeStandsClearOfTheChordAfterIt) {
  ClefAt(20, kClefTreble);
  const int chord = AddChord({500, {130}});
  LayOutStaff();
  const Rect16 c = Box(Rec(chord));
  // The clef is asked for only 10 units left of the chord, too little room for its width, so the
  // layout has to make space between them.
  const int change = ClefAt(c.left - 10, kClefBass | kClefSmall);
  ASSERT_EQ(editor->UpdateClefRect(change, c.left - 10, 0), change);
  // The chord is found again by its tag, since a clef record inserted ahead of it can shift its
  // offset.
  const Rect16 after = Box(Rec(FindTag(kTagVrte)));
  EXPECT_LT(Box(Rec(change)).right, after.left);
  EXPECT_GT(Box(Rec(change)).left, 70);  // still after the leading clef
}

TEST_F(Signatures, StartClefsFollowTheSystemTypeTemplates) {
  struct Case {
    int type;
    int first, second;
  };
  for (const Case c : {Case{1, 1, 2}, Case{10, 1, 1}, Case{7, 1, 1}, Case{0, 1, 1}}) {
    // Each type gets its own score, so clefs from one template cannot be mistaken for those of the
    // next.
    Fresh fresh;
    fresh.Open(0, 0, 0, -1);
    fresh.editor->InsertSystemStartClefs(c.type);
    // A staff that receives no clef keeps code 0, which matches no expected value, so a missing
    // clef fails the test.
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
  // Records each tempo the editor asks for and also stores it, so that the next change starts from
  // the current tempo: 120 is halved to 60, then 60 is doubled back to 120.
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
  // The last step leaves the tempo at 120 without another call, so only changes into and out of
  // the halved time reach the setter.
  EXPECT_EQ(set, (std::vector<int>{60, 120}));
}

// The free time signature button writes the pair its dialog chose.
TEST_F(Signatures, TheFreeTimeSignatureTakesThePairOfItsDialog) {
  StoSeekStaff(store, 0, 1);
  ASSERT_GE(StoInsertClef(store, Point16{120, 280}, kClefBass), 0);
  StoSeekStaff(store, 0, 0);
  ASSERT_GE(StoInsertClef(store, Point16{120, 120}, kClefTreble), 0);
  PaletteValues& values = NotaPalettes().m_values;
  // NotaPalettes() hands out shared state that outlasts this test, so the values are copied here
  // and put back after the insertion.
  const PaletteValues kept = values;
  values.timeNumerator = 5, values.timeDenominator = 8;
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTimeSignatureAt(0, 16497, {300, 140}), 4);
  values = kept;
  StoSeekStaff(store, 0, 0);
  StaffRecordView view(store, 0);
  int found = 0;
  for (int off = 0; off >= 0; off = view.Next(off))
    if (const std::uint8_t* r = view.At(off); StoTagIs(r, kTagTmsg)) {
      EXPECT_EQ(r[tmsg_field::kNumerator], 5);
      EXPECT_EQ(r[tmsg_field::kDenominator], 8);
      ++found;
    }
  EXPECT_EQ(found, 1);
}

// A key clicked anywhere between a barline and the measure's first chord
// goes into both staves; Change changes both copies; Delete by Group takes
// both out and the measure closes up over the place the key held.
TEST_F(Signatures, KeyInTheMeasureHeadChangedAndDeletedInEveryStaff) {
  // A fatal assertion inside a helper only returns from that helper; this wrapper stops the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(TwoStavesWithASecondMeasure());
  // Returns the offsets of the key records in one staff and leaves cursor 0 on that staff. Callers
  // go back to staff 0 before the next edit, and Rec may follow directly because it reads the
  // staff just visited.
  auto keys = [&](int staff) {
    StoSeekStaff(store, 0, staff);
    std::vector<int> out;
    StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagKysg)) out.push_back(off);
    return out;
  };
  auto chordX = [&](int staff) {
    StoSeekStaff(store, 0, staff);
    return StoGetRecordX(store, 0, FindTag(kTagVrte));
  };
  // Every round inserts, changes and deletes on the same score. The deletion leaves no key behind,
  // so the next round again expects exactly one after inserting.
  for (int dx : {4, 30, 120}) {
    SCOPED_TRACE(dx);
    const std::array<int, 2> before{chordX(0), chordX(1)};
    settings.editMode = kModeInsert;
    StoSeekStaff(store, 0, 0);
    ASSERT_EQ(editor->InsertKeySignatureAt(0, 16484, {800 + dx, 140}), 3);  // two sharps
    ASSERT_EQ(keys(0).size(), 1u);
    ASSERT_EQ(keys(1).size(), 1u);
    settings.editMode = kModeChange;
    StoSeekStaff(store, 0, 0);
    const Rect16 b = Box(Rec(keys(0)[0]));
    ASSERT_EQ(editor->InsertKeySignatureAt(0, 16492, {100 + (b.left + b.right) / 2, 140}), 4);  // three flats
    for (int staff : {0, 1}) {
      const std::uint8_t* k = Rec(keys(staff)[0]);
      EXPECT_EQ(k[kysg_field::kKind], kKeyFlats) << staff;
      EXPECT_EQ(k[kysg_field::kCount], 3) << staff;
    }
    // Chord positions while the three flats take up room; the deletion must bring both chords left
    // of these.
    const std::array<int, 2> spread{chordX(0), chordX(1)};
    settings.editMode = kModeDeleteGroup;
    StoSeekStaff(store, 0, 0);
    const Rect16 c = Box(Rec(keys(0)[0]));
    ASSERT_EQ(editor->InsertKeySignatureAt(0, 16492, {100 + (c.left + c.right) / 2, 140}), 4);
    for (int staff : {0, 1}) {
      EXPECT_TRUE(keys(staff).empty()) << staff;
      EXPECT_LT(chordX(staff), spread[static_cast<std::size_t>(staff)]) << staff;
      // Closing up need not restore the exact starting place: the chord may end up to 4 units
      // right of where this round began.
      EXPECT_LE(chordX(staff), before[static_cast<std::size_t>(staff)] + 4) << staff;
    }
    EXPECT_EQ(chordX(0), chordX(1));
  }
}

// A key changed into a narrower one gives its room back: the time after
// it follows and the measure closes up behind both, in every staff.
TEST_F(Signatures, ANarrowerKeyClosesTheMeasureUp) {
  ASSERT_NO_FATAL_FAILURE(TwoStavesWithASecondMeasure());
  auto box = [&](int staff, RecordTag tag) {
    StoSeekStaff(store, 0, staff);
    return Box(Rec(FindTag(tag)));
  };
  settings.editMode = kModeInsert;
  StoSeekStaff(store, 0, 0);
  ASSERT_EQ(editor->InsertKeySignatureAt(0, 16489, {830, 140}), 3);  // seven sharps
  StoSeekStaff(store, 0, 0);
  // The time is clicked at the same x as the key before it, so the layout has to place it behind
  // the key.
  ASSERT_EQ(editor->InsertTimeSignatureAt(0, 16479, {830, 140}), 4);
  const int gap = box(0, kTagVrte).left - box(0, kTagTmsg).right;
  ASSERT_GT(gap, 0);
  const Rect16 wide = box(0, kTagKysg);

  settings.editMode = kModeChange;
  StoSeekStaff(store, 0, 0);
  ASSERT_EQ(editor->InsertKeySignatureAt(0, 16483, {100 + (wide.left + wide.right) / 2, 140}), 4);  // one sharp
  for (int staff : {0, 1}) {
    SCOPED_TRACE(staff);
    const Rect16 key = box(staff, kTagKysg), time = box(staff, kTagTmsg), chord = box(staff, kTagVrte);
    EXPECT_LT(key.right - key.left, wide.right - wide.left);
    EXPECT_GT(time.left, key.right);
    EXPECT_GT(chord.left, time.right);
    // The gap between time and chord is measured under the wide key. Going from seven sharps to
    // one frees much more room than half a gap, so a chord that stayed behind would exceed the
    // limit: a gap of 40 may grow to 60 at most.
    EXPECT_LE(chord.left - time.right, gap + gap / 2);
  }
  EXPECT_EQ(box(0, kTagVrte).left, box(1, kTagVrte).left);
}

// Delete Any takes a key out of every staff and closes the measure up, as
// Delete by Group does.
TEST_F(Signatures, DeleteAnyClosesTheMeasureUpBehindAKey) {
  ASSERT_NO_FATAL_FAILURE(TwoStavesWithASecondMeasure());
  auto chordX = [&](int staff) {
    StoSeekStaff(store, 0, staff);
    return Box(Rec(FindTag(kTagVrte))).left;
  };
  settings.editMode = kModeInsert;
  StoSeekStaff(store, 0, 0);
  ASSERT_EQ(editor->InsertKeySignatureAt(0, 16489, {830, 140}), 3);
  const int spread = chordX(0);
  StoSeekStaff(store, 0, 0);
  const Rect16 key = Box(Rec(FindTag(kTagKysg)));
  // The click is the middle of the key's box in page coordinates. The cursor is on staff 0, yet
  // the checks below expect the key gone from both staves.
  EXPECT_EQ(editor->DeleteObjectAt(100 + (key.left + key.right) / 2, 100 + (key.top + key.bottom) / 2), 4);
  for (int staff : {0, 1}) {
    SCOPED_TRACE(staff);
    StoSeekStaff(store, 0, staff);
    EXPECT_EQ(CountTag(kTagKysg), 0);
    EXPECT_LT(chordX(staff), spread);
  }
  EXPECT_EQ(chordX(0), chordX(1));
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
  // This time stands just after the barline at 1300 and differs from the opening 4/4, so it is
  // both later and different.
  ASSERT_GE(StoInsertTimeSignature(store, Point16{1340, 120}, 3, 4, 0), 0);
  EXPECT_TRUE(editor->HasSignatureChanges());
}

TEST_F(Signatures, ARepeatWordOverANoteIsLiftedClearOfIt) {
  const int chord = AddChord({600, {132}});
  editor->LayoutChord(chord, 1, 0);
  StoSeekStaff(store, 0, 0);
  // The chord's first stem record lies 24 bytes after the start of its voice record. Both boxes
  // are read after LayoutChord has set them and before the word is inserted.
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
      // y grows downwards, so a smaller value is higher: the word's centre must lie above the tops
      // of both the stem and the voice, although the click was on the middle of the stem.
      EXPECT_LT(cy, std::min(stem.top, voice.top));
    }
}

}  // namespace
}  // namespace qv::notation::test
