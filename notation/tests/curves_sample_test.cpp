// A two-page score of ties, slurs and tuplets built through the insertion
// entry points; notation/tests/data/README.md tells how it is written out.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "notation/layout/tuplet_records.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"
#include "score/store/blocks.h"

namespace qv::notation::test {
namespace {

constexpr int kStaffTop[2][2] = {{450, 650}, {1150, 1350}};  // page y of the staves of systems 1 and 2

struct CurvesSample : NotationScore {
  int ties = 0, slurs = 0, tuplets = 0;

  // The page, system and staff in cursor 0.
  void Go(int page, int system, int staff) { Open(0, page, system, staff); }
  int Top(int system, int staff) { return kStaffTop[system][staff]; }
  void PlaceSystem(int system) {
    PutRect(store->cursors[0].pSystem, layout::kSystemRect,
            Rect16{100, static_cast<std::int16_t>(Top(system, 0) - 30), 2400,
                   static_cast<std::int16_t>(Top(system, 1) + 110)});
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      PutRect(
          store->cursors[0].pStaff, layout::kStaffRect,
          Rect16{100, static_cast<std::int16_t>(Top(system, s)), 2400, static_cast<std::int16_t>(Top(system, s) + 80)});
    }
  }
  // A chord in the open system's staff; its voice record's offset.
  int Chord(int staff, int x, std::initializer_list<int> steps, int value = 4) {
    StoSeekStaff(store, 0, staff);
    const int at = qv::test::AddChord(store, x, 0, steps, false, value);
    editor->LayoutChord(at, 1, 0);
    return at;
  }
  void Barline(int staff, int x) {
    StoSeekStaff(store, 0, staff);
    StoInsertRecordAtX(store, 0, x, 32, StoFindTagType(kTagBarl));
  }
  // The first (or nth) note of the chord whose stem stands nearest x.
  int NoteNear(int staff, int x, int nth = 0) {
    StoSeekStaff(store, 0, staff);
    StaffRecordView view(store, 0);
    int best = -1, distance = 1 << 30;
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagStem)) {
        const int d = std::abs(StoGetRecordX(store, 0, off) - x);
        if (d < distance) distance = d, best = off;
      }
    return view.NoteOffsetsOf(best)[static_cast<std::size_t>(nth)];
  }
  void Tie(int staff, int x, int direction = 1, int nth = 0) {
    EXPECT_EQ(editor->InsertTie(NoteNear(staff, x, nth), direction, false), 4) << staff << " " << x;
    ++ties;
  }
  // Drags over the chords between two staff x; upwards puts a slur below.
  void Slur(int system, int staff, int x1, int x2, bool below) {
    StoSeekStaff(store, 0, staff);
    const int top = Top(system, staff);
    const Point a{100 + x1, below ? top + 140 : top - 60}, b{100 + x2, below ? top - 60 : top + 140};
    EXPECT_EQ(editor->InsertSlur(a, b), 2) << staff << " " << x1;
    ++slurs;
  }
  // Drags over the stems between two staff x; downwards puts the bracket above.
  void Tuplet(int system, int staff, int x1, int x2, int n, int m, bool below) {
    StoSeekStaff(store, 0, staff);
    const int top = Top(system, staff);
    const Point a{100 + x1, below ? top + 140 : top - 60}, b{100 + x2, below ? top - 60 : top + 140};
    EXPECT_EQ(editor->InsertTuplet(a, b, n, m), 2) << staff << " " << x1;
    ++tuplets;
  }

  CurvesSample() {
    Set16(store->imageRef.data(), layout::kImageTopMargin, 150);
    std::strcpy(store->title.data(), "Ties, Slurs and Tuplets");
    // Page 1 has two systems; page 2 one.
    StoInsertSystem(header.get(), store, 1, Rect16{0, 0, 2000, 400});
    StoBuildStavesFromLayout(store);
    Go(0, 0, 0);
    PlaceSystem(0);
    Go(0, 1, -1);
    PlaceSystem(1);
    BuildSystem({0, 1});
    Go(1, 0, -1);
    PlaceSystem(0);

    // Page 1, system 1, treble: a tie below, a slur above, a tie above, a
    // triplet above, a quintuplet below, and a tie into the next system.
    Go(0, 0, 0);
    for (int x : {150, 300}) Chord(0, x, {130});
    for (int i = 0; i < 4; ++i) Chord(0, 450 + 90 * i, {131 + i, 129 + i}, 5);
    Barline(0, 830);
    for (int x : {880, 1030}) Chord(0, x, {135});
    for (int i = 0; i < 3; ++i) Chord(0, 1180 + 80 * i, {133 - i}, 5);
    Barline(0, 1430);
    for (int i = 0; i < 5; ++i) Chord(0, 1480 + 70 * i, {129 + i % 3}, 6);
    Chord(0, 2120, {128, 132});
    // Bass staff: a slur below, a septuplet above, and a sextuplet below.
    for (int i = 0; i < 3; ++i) Chord(1, 150 + 120 * i, {126 + 2 * i}, 4);
    Barline(1, 530);
    for (int i = 0; i < 7; ++i) Chord(1, 580 + 70 * i, {132 + (i % 4)}, 6);
    Barline(1, 1130);
    for (int i = 0; i < 6; ++i) Chord(1, 1180 + 80 * i, {127 - (i % 3)}, 5);

    Go(0, 0, 0);
    Tie(0, 150);
    Slur(0, 0, 440, 740, false);
    Tie(0, 880);
    Tuplet(0, 0, 1170, 1350, 3, 2, false);
    Tuplet(0, 0, 1470, 1780, 5, 4, true);
    Go(0, 0, 1);
    Slur(0, 1, 140, 400, true);
    Tuplet(0, 1, 570, 1010, 7, 4, false);
    Tuplet(0, 1, 1170, 1590, 6, 4, true);

    // Page 1, system 2: clefs, the tied notes' partners, a slur below and a
    // tie above into the next page.
    Go(0, 1, 0);
    for (int staff : {0, 1}) {
      StoSeekStaff(store, 0, staff);
      StoInsertRecordAtX(store, 0, 40, 18, StoFindTagType(kTagClef));
    }
    Chord(0, 200, {128, 132});
    for (int i = 0; i < 4; ++i) Chord(0, 400 + 110 * i, {130 - i}, 4);
    Chord(0, 2150, {136});
    Chord(1, 200, {128}, 2);
    Go(0, 0, 0);
    Tie(0, 2120, 1, 0);
    Tie(0, 2120, -1, 1);
    Go(0, 1, 0);
    Slur(1, 0, 390, 760, true);

    // Page 2: the partner, a slur above and a triplet of quarters below.
    Go(1, 0, 0);
    Chord(0, 200, {136});
    for (int i = 0; i < 3; ++i) Chord(0, 400 + 150 * i, {129 + i}, 4);
    Chord(1, 200, {128}, 2);
    Go(0, 1, 0);
    Tie(0, 2150, -1);
    Go(1, 0, 0);
    Slur(0, 0, 390, 720, false);
    Tuplet(0, 0, 390, 720, 3, 2, true);
    Go(0, 0, 0);

    if (const char* out = std::getenv("QV_WRITE_CURVES_SAMPLE")) {
      editor.reset();
      CEnfDocument doc;
      doc.Adopt(std::move(header), store);
      EXPECT_EQ(doc.WriteEnfFile(out), 1);
      header = nullptr;
    }
  }
};

TEST_F(CurvesSample, EveryCurveAndTupletWasInserted) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  EXPECT_EQ(ties, 5);
  EXPECT_EQ(slurs, 4);
  EXPECT_EQ(tuplets, 5);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

// The committed sample read back, its first page open in cursor 0.
struct CurvesSampleFile : ::testing::Test {
  CEnfDocument doc;
  NotationSettings settings;
  std::unique_ptr<CScoreEditor> opened;

  void SetUp() override {
    gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
    ASSERT_TRUE(doc.ReadEnfFile(QV_CURVES_SAMPLE_FILE)) << doc.LastError();
    opened = std::make_unique<CScoreEditor>(doc.Header(), doc.Store(), &settings);
    opened->Activate();
    StoResetCursor(doc.Store(), 0);
    ASSERT_TRUE(StoSeekSection(doc.Store(), 0, 0) && StoSeekPage(doc.Store(), 0, 0));
  }
};

// Drawn in every tuplet style.
TEST_F(CurvesSampleFile, ReadsBackAndDrawsEveryTupletInsideItsBoxInEachStyle) {
  CScoreEditor& editor = *opened;
  ScoreStore* store = doc.Store();
  ASSERT_TRUE(StoSeekSystem(store, 0, 0) && StoSeekStaff(store, 0, 0));
  auto count = [&](RecordTag tag) {
    int n = 0;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off)) n += StoTagIs(staff.At(off), tag) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count(kTagTieb), 4);  // two within the system, two running into the next
  EXPECT_EQ(count(kTagTieEnd), 2);
  EXPECT_EQ(count(kTagSlur), 1);
  EXPECT_EQ(count(kTagTupl), 2);
  std::vector<Rect> boxes;
  Rect staffRect;
  editor.GetStaffRect(0, &staffRect);
  StaffRecordView staff(store, 0);
  for (int off = 0; off >= 0; off = staff.Next(off))
    if (const std::uint8_t* t = staff.At(off); StoTagIs(t, kTagTupl)) {
      const Rect16 b = Rect16::FromRecord({t, kTupletSize});
      boxes.push_back(
          {staffRect.left + b.left, staffRect.top + b.top, staffRect.left + b.right + 1, staffRect.top + b.bottom + 1});
    }
  const ScaleFactor one(1, 1);
  for (int style : {kStyleNumberOnly, kStyleRound, kStyleFlat, kStyleBeamed}) {
    settings.tupletStyle = style;
    gdi::MemoryDC dc(2550, 1400);
    dc.FillSolidRect({0, 0, 2550, 1400}, 0xFFFFFF);
    ASSERT_EQ(editor.DrawPage(0, dc, one), 1);
    for (const Rect& b : boxes) {
      const QImage region = dc.Bitmap().copy(b.left, b.top, b.right - b.left, b.bottom - b.top);
      EXPECT_FALSE(InkBox(region).right <= 0) << "style " << style << " box at " << b.left;
    }
  }
}

// Every tie of the tied chord shows on its own, at both ends of the system
// break: a tie inside the staff that ran along a staff line was hidden by it.
TEST_F(CurvesSampleFile, EveryTieOfAChordShowsApartFromTheStaffLines) {
  CScoreEditor& editor = *opened;
  std::vector<DrawnBox> drawn;
  gdi::MemoryDC dc(2550, 3300);
  dc.FillSolidRect({0, 0, 2550, 3300}, 0xFFFFFF);
  editor.m_drawnBoxes = &drawn;
  ASSERT_EQ(editor.DrawPage(0, dc, ScaleFactor(1, 1)), 1);
  editor.m_drawnBoxes = nullptr;
  const QImage page = dc.Bitmap();
  // The tied chord ends the first system's treble staff and opens the second's.
  const struct { int staff, from, to; } chords[] = {{0, 2200, 2550}, {2, 0, 400}};
  for (const auto& c : chords) {
    const std::vector<gdi::Rect> staves = BoxesOf(drawn, DrawnKind::kStaff, c.staff);
    ASSERT_EQ(staves.size(), 1u);
    const gdi::Rect& lines = staves[0];
    const double space = (lines.bottom - lines.top) / 4.0;
    const std::vector<gdi::Rect> ties = BoxesOf(drawn, DrawnKind::kTie, c.staff, c.from, c.to);
    ASSERT_EQ(ties.size(), 2u) << "staff " << c.staff;
    // One curves up from the upper head, one down from the lower.
    EXPECT_LT(std::min(ties[0].top, ties[1].top), lines.top + 2 * space);
    EXPECT_GT(std::max(ties[0].bottom, ties[1].bottom), lines.bottom);
    for (const gdi::Rect& tie : ties) {
      // Down the tie's middle, ink a quarter space or more off every line.
      const int x = (tie.left + tie.right) / 2;
      bool own = false;
      for (int y = tie.top; y < tie.bottom; ++y) {
        if (qGray(page.pixel(x, y)) >= 128) continue;
        double nearest = 1e9;
        for (int k = 0; k < 5; ++k) nearest = std::min(nearest, std::abs(y - (lines.top + 1 + k * space)));
        own = own || nearest > space / 4;
      }
      EXPECT_TRUE(own) << "staff " << c.staff << " tie at " << tie.left << "," << tie.top;
    }
  }
}

}  // namespace
}  // namespace qv::notation::test
