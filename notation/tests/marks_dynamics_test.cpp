#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/history.h"
#include "score/store/record_fields.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation::test {
namespace {

constexpr int kPiano = 16510, kForte = 16513, kSforzato = 16516, kSforzando = 16517;

struct Replays : qv::test::QuietPerformance {
  std::vector<int> staves;
  void UpdateMidiForStaff(ScoreStore*, int, int, int, int staff) override { staves.push_back(staff); }
};

struct Dynamics : NotationScore {
  Rect staff;
  Replays replays;
  PerformanceLink* previous = StoPerformanceLink();
  Dynamics() {
    editor->GetStaffRect(0, &staff);
    StoSetPerformanceLink(&replays);
  }
  ~Dynamics() override { StoSetPerformanceLink(previous); }
  int Chord(int x, bool selected = false) {
    const int at = AddChord({x, {132}});
    editor->LayoutChord(at, 1, 0);
    if (selected) Rec(at)[field::kFlags] |= field::kFlagSelected;
    return at;
  }
  Rect BoxAt(int off) {
    const Rect16 b = Rect16::FromRecord({Rec(off), Rec(off)[4]});
    return {b.left, b.top, b.right, b.bottom};
  }
  std::vector<std::uint8_t> StaffBytes() {
    const std::uint8_t* b = store->cursors[0].pStaff;
    return {b, b + kStaffHeaderSize + Get16(b, layout::kStaffRecordBytes)};
  }
  Point Page(int x, int y) const { return {staff.left + x, staff.top + y}; }
};

// A score of its own for each row of a table.
struct Fresh : Dynamics {
  void TestBody() override {}
};

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST_F(Dynamics, AccentsNeedAStemAndStandClearOfTheChord) {
  struct Case {
    const char* name;
    int id;
    bool onStem;
    int result;
  };
  for (const Case c : {Case{"sfz on a stem", kSforzato, true, 1}, Case{"sf on a stem", kSforzando, true, 1},
                       Case{"sfz in the air", kSforzato, false, 0}, Case{"f in the air", kForte, false, 1}}) {
    Fresh f;
    const int chord = f.Chord(400);
    const Rect stem = f.BoxAt(chord + 24), voice = f.BoxAt(chord);
    const Point click = c.onStem ? f.Page((stem.left + stem.right) / 2, (stem.top + stem.bottom) / 2) : f.Page(900, 40);
    f.settings.editMode = kModeInsert;
    const std::vector<std::uint8_t> before = f.StaffBytes();
    const int history = StoHistoryLength(f.header.get());
    ASSERT_EQ(f.editor->InsertDynamicAt(0, c.id, click), c.result) << c.name;
    const int off = f.FindTag(kTagDyns);
    if (c.result == 0) {
      EXPECT_EQ(f.StaffBytes(), before) << c.name;
      EXPECT_EQ(StoHistoryLength(f.header.get()), history) << c.name;
      continue;
    }
    ASSERT_GE(off, 0) << c.name;
    const Rect mark = f.BoxAt(off);
    EXPECT_GT(mark.right, mark.left) << c.name;
    if (c.onStem) {
      // Either left of the chord or lifted off its stem; never over the chord.
      EXPECT_FALSE(Overlap(mark, stem)) << c.name;
      EXPECT_TRUE(mark.right <= voice.left || !Overlap(mark, voice)) << c.name;
      EXPECT_LE((mark.left + mark.right) / 2, click.x - f.staff.left) << c.name;
    } else {
      EXPECT_NEAR((mark.left + mark.right) / 2, 900, 1) << c.name;
      EXPECT_NEAR((mark.top + mark.bottom) / 2, 40, 1) << c.name;
    }
  }
}

// Every dynamic is set in the music font's own letters, and marks whose boxes
// share a middle share a baseline whatever their letters: f, mf and ff were
// set in a text italic, and sf and sfz, a little shorter, stood higher.
TEST_F(Dynamics, EveryDynamicTakesTheMusicFontOnOneBaseline) {
  const int codes[] = {kPiano, 16511, 16512, kForte, 16514, kSforzato, kSforzando};
  constexpr int kMiddle = 140;
  settings.editMode = kModeInsert;
  std::vector<int> glyphs;
  for (int i = static_cast<int>(std::size(codes)) - 1; i >= 0; --i) {
    const int x = 200 + 140 * i;
    // Accents need a stem: set as a piano mark and given their own code after.
    const bool accent = codes[i] == kSforzato || codes[i] == kSforzando;
    ASSERT_EQ(editor->InsertDynamicAt(0, accent ? kPiano : codes[i], Page(x, kMiddle)), 1) << i;
    const SymbolGroupEntry* entry =
        DynamicMarkCatalog().GetEntry(DynamicMarkCatalog().FindById(static_cast<std::uint16_t>(codes[i])));
    ASSERT_NE(entry, nullptr);
    std::uint8_t* r = Rec(FindTag(kTagDyns));
    r[mark_field::kCode] = static_cast<std::uint8_t>(entry->subtype);
    // The box the inserter gives: the glyph's table size about the click.
    StaffMetrics m;
    ASSERT_TRUE(editor->LoadStaffMetrics(0, nullptr, m));
    const GlyphMetrics table(&m);
    const int w = table.GetGlyphWidth(entry->glyph, 0), h = table.GetGlyphHeight(entry->glyph, 0);
    NotaSetRecordRect(r, {x - w / 2, kMiddle - h / 2, x - w / 2 + w, kMiddle - h / 2 + h});
    glyphs.push_back(entry->glyph);
  }
  settings.editMode = 0;
  ASSERT_NE(NotaGetRawGlyphHeight(glyphs.front()), NotaGetRawGlyphHeight(glyphs.back()));
  std::vector<DrawnBox> drawn;
  gdi::RecordingDC dc(2550, 3300);
  editor->m_drawnBoxes = &drawn;
  ASSERT_EQ(editor->DrawPage(0, dc, ScaleFactor(1, 1)), 1);
  editor->m_drawnBoxes = nullptr;
  const std::vector<Rect> marks = BoxesOf(drawn, DrawnKind::kDynamic, 0);
  ASSERT_EQ(marks.size(), std::size(codes));
  // Each mark's text: the face selected when it was written and its pen point.
  std::string face;
  std::vector<int> baselines;
  for (const std::string& call : dc.Calls()) {
    char name[64] = {};
    int x = 0, y = 0;
    if (std::sscanf(call.c_str(), "SelectFont(\"%63[^\"]", name) == 1) face = name;
    if (std::sscanf(call.c_str(), "TextOut(%d,%d,", &x, &y) != 2) continue;
    for (const Rect& mark : marks)
      if (x >= mark.left - mark.Width() && x < mark.right && y >= mark.top - mark.Height() && y <= mark.bottom) {
        EXPECT_EQ(face, AppMusicFontFace()) << call;
        baselines.push_back(y);
      }
  }
  ASSERT_EQ(baselines.size(), std::size(codes));
  EXPECT_EQ(*std::min_element(baselines.begin(), baselines.end()),
            *std::max_element(baselines.begin(), baselines.end()));
}

TEST_F(Dynamics, ChangeAndDeleteFindTheMarkAndReportMisses) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertDynamicAt(0, kForte, Page(500, 140)), 1);
  const int off = FindTag(kTagDyns);
  const Rect b = BoxAt(off);
  const Point on = Page((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  settings.editMode = kModeChange;
  EXPECT_EQ(editor->InsertDynamicAt(0, kPiano, Page(1500, 140)), 0);
  EXPECT_EQ(editor->InsertDynamicAt(0, kPiano, on), 1);
  EXPECT_EQ(MarkView(Rec(FindTag(kTagDyns))).Code(), 5);
  settings.editMode = kModeDeleteGroup;
  const int history = StoHistoryLength(header.get());
  EXPECT_EQ(editor->InsertDynamicAt(0, kForte, Page(1500, 140)), 0);
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  EXPECT_EQ(editor->InsertDynamicAt(0, kForte, on), 4);
  EXPECT_EQ(CountTag(kTagDyns), 0);
}

TEST_F(Dynamics, HairpinsAreNormalisedAndTakeTheirLevels) {
  struct Case {
    const char* name;
    int id;
    Rect drag;        // staff-relative, as dragged
    int top, bottom;  // above the staff on a downward drag; below, it narrows
                      // to a space and stays half a space off the staff at 160
    int startLevel, endLevel;
  };
  for (const Case c : {Case{"cresc right to left, down", palette::kHairpinCresc, {700, 10, 250, 30}, -60, -30, 11, 22},
                       Case{"dim left to right, up", palette::kHairpinDim, {250, 30, 700, 10}, 130, 150, 44, 33}}) {
    Fresh f;
    f.settings.hairpinLevels = {11, 22, 33, 44};
    f.Chord(300, true);
    f.Chord(600, true);
    f.settings.editMode = kModeInsert;
    const Rect drag{f.staff.left + c.drag.left, f.staff.top + c.drag.top, f.staff.left + c.drag.right,
                    f.staff.top + c.drag.bottom};
    ASSERT_EQ(f.editor->InsertHairpinAt(0, c.id, drag), 1) << c.name;
    const int start = f.FindTag(kTagDyna), end = f.FindTag(kTagDynaEnd);
    ASSERT_GE(start, 0) << c.name;
    ASSERT_GT(end, start) << c.name;
    const Rect b = f.BoxAt(start);
    EXPECT_LT(b.left, b.right) << c.name;
    EXPECT_EQ(b.top, c.top) << c.name;
    EXPECT_EQ(b.bottom, c.bottom) << c.name;
    EXPECT_EQ(f.Rec(start)[pair_field::kHairpinKind], c.id == palette::kHairpinCresc ? 1 : 2) << c.name;
    EXPECT_EQ(f.Rec(start)[pair_field::kHairpinLevel], c.startLevel) << c.name;
    EXPECT_EQ(f.Rec(end)[pair_field::kHairpinLevel], c.endLevel) << c.name;
    EXPECT_EQ(GetS16(f.Rec(start), record_field::kXOffset), 0) << c.name;
    EXPECT_EQ(f.replays.staves, std::vector<int>{0}) << c.name;
  }
}

// On the drawing a hairpin stands by its own staff, on the side it was
// given: one to two spaces off the outer line where the chords leave room,
// and at least half a space off every head and stem.
TEST_F(Dynamics, HairpinsStandBesideTheirOwnStaff) {
  struct Case {
    const char* name;
    int step;  // of the chords: high notes point their stems down
    bool above;
    bool roomy;          // the stems leave the side free
    bool level = false;  // dragged flat: the side is where it was drawn
  } cases[] = {
      {"above, stems down", 136, true, true},
      {"below, stems up", 128, false, true},
      {"above over stems up", 128, true, false},
      {"below under stems down", 136, false, false},
      {"level under the staff", 128, false, true, true},
      {"level over the staff", 136, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    for (int x : {300, 450, 600}) {
      const int at = f.AddChord({x, {c.step}});
      f.editor->LayoutChord(at, 1, 0);
      f.Rec(at)[field::kFlags] |= field::kFlagSelected;
    }
    f.settings.editMode = kModeInsert;
    const int top = f.staff.top + (c.above ? -40 : 120), bottom = top + 30;
    const int from = c.level || c.above ? top : bottom, to = c.level ? top : c.above ? bottom : top;
    const Rect drag{f.staff.left + 250, from, f.staff.left + 700, to};
    ASSERT_EQ(f.editor->InsertHairpinAt(0, palette::kHairpinCresc, drag), 1);
    f.settings.editMode = 0;
    const std::vector<DrawnBox> page = DrawPageBoxes(*f.editor);
    const std::vector<Rect> pins = BoxesOf(page, DrawnKind::kHairpin, 0);
    const std::vector<Rect> staves = BoxesOf(page, DrawnKind::kStaff, 0), others = BoxesOf(page, DrawnKind::kStaff, 1);
    ASSERT_EQ(pins.size(), 1u);
    ASSERT_EQ(staves.size(), 1u);
    ASSERT_EQ(others.size(), 1u);
    const Rect& pin = pins[0];
    const Rect& own = staves[0];
    const int s = f.Metrics().pageSpacing;
    const int gap = c.above ? own.top - pin.bottom : pin.top - own.bottom;
    EXPECT_GE(gap, s);
    if (c.roomy) {
      EXPECT_LE(gap, 2 * s);
    }
    EXPECT_FALSE(Overlap(pin, others[0]));
    // The staff below, 80 units under this one, keeps half a space clear.
    if (!c.above) {
      EXPECT_GE(others[0].top - pin.bottom, s / 2);
    }
    for (DrawnKind k : {DrawnKind::kHead, DrawnKind::kStem})
      for (const Rect& r : BoxesOf(page, k, 0)) {
        if (r.right < pin.left || r.left > pin.right) continue;
        EXPECT_GE(c.above ? r.top - pin.bottom : pin.top - r.bottom, s / 2);
      }
    if (const char* out = std::getenv("QV_WRITE_HAIRPIN_CASES")) {
      setenv("QV_WRITE_HAIRPIN_CASE", (out + std::to_string(&c - cases) + ".enf").c_str(), 1);
      f.WriteSampleIfAsked("QV_WRITE_HAIRPIN_CASE");
    }
  }
}

// Between close staves a hairpin keeps half a space off the heads the staff
// below raises toward it on ledger lines, as off that staff's lines.
TEST_F(Dynamics, HairpinsKeepClearOfTheChordsOfTheStaffBelow) {
  for (int x : {300, 450, 600}) {
    const int at = AddChord({x, {136}});
    editor->LayoutChord(at, 1, 0);
    Rec(at)[field::kFlags] |= field::kFlagSelected;
    StoSeekStaff(store, 0, 1);
    editor->LayoutChord(qv::test::AddChord(store, x, 0, {139}, false, 4), 1, 0);
    StoSeekStaff(store, 0, 0);
  }
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertHairpinAt(0, palette::kHairpinCresc,
                                    {staff.left + 250, staff.top + 130, staff.left + 700, staff.top + 130}),
            1);
  settings.editMode = 0;
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  const std::vector<Rect> pins = BoxesOf(page, DrawnKind::kHairpin, 0), heads = BoxesOf(page, DrawnKind::kHead, 1);
  ASSERT_EQ(pins.size(), 1u);
  ASSERT_EQ(heads.size(), 3u);
  // From the hairpin's lower line (the last row its box holds) to the ink.
  for (const Rect& head : heads) EXPECT_GE(head.top - (pins[0].bottom - 1), Metrics().pageSpacing / 2);
}

// A dynamic set where the paper ends (a long word under a low staff, a
// letter at the right margin) is drawn whole, moved in from the edge.
TEST_F(Dynamics, MarksAtThePaperEdgeAreDrawnWhole) {
  constexpr int kDecrescendoWord = 16507;
  struct Case {
    const char* name;
    int code, x, y;
    bool bottom;  // the paper ends under the mark, else on its right
  } cases[] = {
      {"word past the bottom", kDecrescendoWord, 300, 190, true},
      {"letter past the bottom", kForte, 300, 190, true},
      {"word past the right edge", kDecrescendoWord, 900, 140, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    f.Chord(c.x);
    f.settings.editMode = kModeInsert;
    ASSERT_EQ(f.editor->InsertDynamicAt(0, c.code, f.Page(c.x, c.y)), 1);
    f.settings.editMode = 0;
    const std::vector<Rect> placed = BoxesOf(DrawPageBoxes(*f.editor), DrawnKind::kDynamic, 0);
    ASSERT_EQ(placed.size(), 1u);
    // The paper ends through the middle of the mark as it was placed.
    std::uint8_t* ref = f.store->imageRef.data();
    const int edge = c.bottom ? (placed[0].top + placed[0].bottom) / 2 : (placed[0].left + placed[0].right) / 2;
    Set16(ref, c.bottom ? layout::kImageHeight : layout::kImageWidth, edge);
    const std::vector<Rect> drawn = BoxesOf(DrawPageBoxes(*f.editor), DrawnKind::kDynamic, 0);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].Width(), placed[0].Width());
    EXPECT_EQ(drawn[0].Height(), placed[0].Height());
    EXPECT_LE(c.bottom ? drawn[0].bottom : drawn[0].right, edge);
    EXPECT_GE(drawn[0].left, 0);
  }
}

// Hairpins are drawn at the staff lines' weight: three pixels at 300 dots
// per inch, where one prints as a hairline.
TEST_F(Dynamics, HairpinsTakeTheStaffLinesWeight) {
  Chord(300, true);
  Chord(600, true);
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertHairpinAt(0, palette::kHairpinCresc,
                                    {staff.left + 250, staff.top, staff.left + 700, staff.top + 10}),
            1);
  settings.editMode = 0;
  const ScaleFactor scale(300, 300);
  gdi::RecordingDC dc(2550, 3300);
  ASSERT_EQ(editor->DrawPage(0, dc, scale), 1);
  ASSERT_EQ(Metrics(&scale).deviceUnit, 3);
  EXPECT_EQ(Count(dc, "SelectPen(0,3,"), 1);
}

// A hairpin dragged in Edit Shape past a chord: its end takes the start's
// box and kind, both stand between that chord and the next, and the staff
// plays anew.
TEST_F(Dynamics, ADraggedHairpinTakesItsEndAlong) {
  Chord(300, true);
  Chord(600, true);
  Chord(1300);
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertHairpinAt(0, palette::kHairpinCresc,
                                    {staff.left + 250, staff.top, staff.left + 700, staff.top + 10}),
            1);
  const int start = FindTag(kTagDyna);
  ASSERT_GE(start, 0);
  Rect16 moved = Rect16::FromRecord({Rec(start), Rec(start)[4]});
  ASSERT_LT(moved.right, 700);
  moved.left = static_cast<std::int16_t>(moved.left + 500);
  moved.right = static_cast<std::int16_t>(moved.right + 500);
  PutRect(Rec(start), 8, moved);
  editor->m_grabbedRecord = start;
  replays.staves.clear();
  settings.editMode = kModeEditShape;
  ASSERT_EQ(editor->InsertHairpinAt(0, palette::kHairpinCresc, {0, 0, 0, 0}), 2);
  const int now = FindTag(kTagDyna), end = FindTag(kTagDynaEnd);
  EXPECT_GT(now, FindTag(kTagVrte, 1));
  EXPECT_GT(end, now);
  EXPECT_LT(end, FindTag(kTagVrte, 2));
  EXPECT_EQ(BoxAt(end).left, moved.left);
  EXPECT_EQ(BoxAt(end).right, moved.right);
  EXPECT_EQ(Rec(end)[pair_field::kSubtype], Rec(now)[pair_field::kSubtype]);
  EXPECT_FALSE(replays.staves.empty());
}

TEST_F(Dynamics, RefusedHairpinChangesNothing) {
  // One selected chord is not enough to hang a hairpin on.
  Chord(300, true);
  Chord(600, false);
  settings.editMode = kModeInsert;
  const std::vector<std::uint8_t> before = StaffBytes();
  const int history = StoHistoryLength(header.get());
  EXPECT_EQ(editor->InsertHairpinAt(0, palette::kHairpinCresc,
                                    {staff.left + 250, staff.top, staff.left + 700, staff.top + 20}),
            0);
  EXPECT_EQ(editor->InsertHairpinAt(0, kForte, {staff.left + 250, staff.top, staff.left + 700, staff.top + 20}), 0);
  EXPECT_EQ(StaffBytes(), before);
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  EXPECT_TRUE(replays.staves.empty());
}

TEST_F(Dynamics, HairpinsOpenTowardTheLouderEnd) {
  for (int id : {palette::kHairpinCresc, palette::kHairpinDim}) {
    Fresh f;
    f.Chord(300, true);
    f.Chord(600, true);
    f.settings.editMode = kModeInsert;
    ASSERT_EQ(f.editor->InsertHairpinAt(0, id, {f.staff.left + 250, f.staff.top, f.staff.left + 700, f.staff.top + 10}),
              1);
    f.settings.editMode = 0;
    const int start = f.FindTag(kTagDyna);
    const StaffMetrics m = f.Metrics();
    gdi::RecordingDC dc(2550, 600);
    EXPECT_EQ(f.editor->DrawHairpin(0, dc, start, m), 1);
    Rect d = f.editor->GetRecordDeviceRect(0, start, m);
    const int open = id == palette::kHairpinCresc ? d.right : d.left,
              point = id == palette::kHairpinCresc ? d.left : d.right;
    const int middle = (d.top + d.bottom) / 2;
    const std::vector<std::string> expected = {"MoveTo(" + std::to_string(open) + "," + std::to_string(d.top) + ")",
                                               "LineTo(" + std::to_string(point) + "," + std::to_string(middle) + ")",
                                               "LineTo(" + std::to_string(open) + "," + std::to_string(d.bottom) + ")"};
    std::vector<std::string> lines;
    for (const std::string& call : dc.Calls())
      if (call.rfind("MoveTo", 0) == 0 || call.rfind("LineTo", 0) == 0) lines.push_back(call);
    EXPECT_EQ(lines, expected) << id;
    f.editor->m_showShapeHandles = true;
    dc.ClearCalls();
    f.editor->DrawHairpin(0, dc, start, m);
    EXPECT_EQ(Count(dc, "Rectangle"), 3) << id;
  }
}

// The inserters as the start-up registration installs them.
TEST_F(Dynamics, PaletteClicksReachTheMarkInserters) {
  const std::pair<PaletteFamily, PaletteInserter> families[] = {
      {PaletteFamily::kDynamic,
       [](CScoreEditor& e, const PaletteAction& a) { return e.InsertDynamicAt(0, a.id, a.Point()); }},
      {PaletteFamily::kHairpin,
       [](CScoreEditor& e, const PaletteAction& a) { return a.rect ? e.InsertHairpinAt(0, a.id, *a.rect) : 0; }}};
  std::vector<std::pair<PaletteFamily, PaletteInserter>> installed;
  for (const auto& [family, inserter] : families)
    installed.emplace_back(family, NotaRegisterPaletteInserter(family, inserter));
  Chord(300, true);
  Chord(600, true);
  settings.editMode = kModeInsert;
  const std::uint32_t mode = NotaPalettes().Mode();
  NotaPalettes().SetMode(kModeInsert);
  Rect click{staff.left + 900, staff.top + 140, staff.left + 900, staff.top + 140};
  EXPECT_EQ(editor->ApplyToolAt(kForte, &click, nullptr), 1);
  Rect drag{staff.left + 250, staff.top, staff.left + 700, staff.top + 20};
  EXPECT_EQ(editor->ApplyToolAt(palette::kHairpinCresc, &drag, nullptr), 1);
  EXPECT_EQ(CountTag(kTagDyns), 1);
  EXPECT_EQ(CountTag(kTagDyna), 1);
  for (auto& [family, inserter] : installed) NotaRegisterPaletteInserter(family, inserter);
  NotaPalettes().SetMode(mode);
}

}  // namespace
}  // namespace qv::notation::test
