#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "notation/layout/beam_group.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"

namespace qv::notation::test {
namespace {

constexpr int kDown = field::kStemDown, kUp = field::kStemUp;

// A page of beamed groups on a treble and a bass staff: eighths to 64ths,
// mixed values, dotted pairs, a group across a barline, grace notes, a
// group crossing between the staves and groups whose stems change
// direction. With QV_WRITE_BEAM_SAMPLE set the score is also written there
// (how tests/data/beams.enf was made).
struct BeamSample : NotationScore {
  struct Note {
    int step;
    int value = 5;
    int dots = 0;
    bool otherStaff = false;  // drawn on the neighbouring staff
    int direction = 0;        // 0: the group's
  };

  std::uint8_t* At(int offset) { return store->cursors[0].pStaff + kStaffHeaderSize + offset; }

  // A beamed group in the staff from x on, every `dx`; returns the x after it.
  int Group(int staff, int x, int dx, const std::vector<Note>& notes, int direction, bool grace = false,
            int barlineAfter = -1) {
    StoSeekStaff(store, 0, staff);
    std::vector<int> chords;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const Note& n = notes[i];
      const int at = qv::test::AddChord(store, x, 0, {n.step}, false, n.value);
      std::uint8_t* stem = At(at + 24);
      stem[field::kStemDots] = static_cast<std::uint8_t>(n.dots);
      if (n.otherStaff)
        At(at + 24 + 36)[field::kNoteSide] |= staff ? field::kNoteOnPreviousStaff : field::kNoteOnNextStaff;
      if (grace) kTagGrcn.WriteTo(At(at));
      chords.push_back(at);
      x += dx;
      if (static_cast<int>(i) == barlineAfter) {
        std::uint8_t* bar = StoInsertRecordAtX(store, 0, x - dx / 2, StoObjectType(StoFindTagType(kTagBarl)).length,
                                               StoFindTagType(kTagBarl));
        if (bar)
          PutRect(bar, 8,
                  Rect16{static_cast<std::int16_t>(x - dx / 2), 0, static_cast<std::int16_t>(x - dx / 2 + 4), 80});
      }
    }
    // Offsets after a barline moved: find the stems again from the first chord.
    std::vector<int> stems;
    StaffRecordView view(store, 0);
    for (int off = chords.front(); off >= 0 && stems.size() < notes.size(); off = view.Next(off))
      if (StoTagIs(view.At(off), kTagStem)) stems.push_back(off);
    const int first = stems.front();
    BeamStems(stems, direction, ++ids);
    StaffRecordView beamed(store, 0);
    std::vector<int> members;
    for (const BeamMember& m : NotaCollectBeamGroup(beamed, first + 36)) members.push_back(m.stem);
    EXPECT_EQ(members.size(), notes.size());
    const int n = static_cast<int>(members.size());
    const auto own = [&](int k) {
      return k < 0 || k >= n ? 0 : NotaBeamCount({At(members[static_cast<std::size_t>(k)]), 36});
    };
    for (int i = 0; i < n; ++i) {
      const int stem = members[static_cast<std::size_t>(i)];
      // Stems of their own direction in a direction-changing group.
      if (const int d = notes[static_cast<std::size_t>(i)].direction) {
        EXPECT_GT(editor->ChangeStemBeam(stem, i == 0 ? 0x0F : i == n - 1 ? 0xF0 : 0xFF, d), 0);
      }
      // Beam lines a neighbour does not take: a hook on one side only, the
      // first stem's to the right, the others' to the left.
      const int mine = own(i);
      int left = std::min(mine, own(i - 1)), right = std::min(mine, own(i + 1));
      if (mine > std::max(left, right)) (i == 0 ? right : left) = mine;
      At(stem)[field::kStemBeams] = static_cast<std::uint8_t>(left << 4 | right);
      if (i == barlineAfter) At(stem)[field::kStemJoints] |= field::kBeamsRight;
      if (i == barlineAfter + 1 && barlineAfter >= 0) At(stem)[field::kStemJoints] |= field::kBeamsLeft;
    }
    ++groups;
    return x;
  }
  void Quarter(int staff, int x, int step) {
    StoSeekStaff(store, 0, staff);
    qv::test::AddChord(store, x, 0, {step}, false, 4);
  }

  int ids = 100;
  int groups = 0;

  BeamSample() {
    Set16(store->imageRef.data(), layout::kImageTopMargin, 150);
    PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{100, 420, 2400, 820});
    for (int s : {0, 1}) {
      StoSeekStaff(store, 0, s);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, static_cast<std::int16_t>(450 + 200 * s), 2400, static_cast<std::int16_t>(530 + 200 * s)});
    }
    std::strcpy(store->title.data(), "Beams");
    // Treble staff.
    int x = 120;
    x = Group(0, x, 60, {{130}, {132}}, kUp) + 50;                                  // two eighths
    x = Group(0, x, 55, {{128, 6}, {129, 6}, {130, 6}, {132, 6}}, kUp) + 50;        // sixteenths rising
    x = Group(0, x, 55, {{138, 7}, {137, 7}, {136, 7}, {135, 7}}, kDown) + 50;      // thirty-seconds falling
    x = Group(0, x, 55, {{135, 8}, {136, 8}, {135, 8}, {134, 8}}, kDown) + 50;      // sixty-fourths
    x = Group(0, x, 60, {{129, 5}, {130, 6}, {131, 6}}, kUp) + 50;                  // eighth and two sixteenths
    x = Group(0, x, 60, {{131, 5, 1}, {129, 6}, {131, 5, 1}, {133, 6}}, kUp) + 50;  // dotted pairs
    x = Group(0, x, 60, {{134, 6}, {134, 5}, {134, 6}}, kDown) + 50;                // sixteenth, eighth, sixteenth
    x = Group(0, x, 35, {{137, 6}, {135, 6}, {133, 6}}, kUp, true) + 15;            // grace notes
    Quarter(0, x, 131);
    // Bass staff.
    x = 120;
    x = Group(1, x, 60, {{128}, {130}, {132}, {134}}, kUp) + 50;
    x = Group(1, x, 55, {{136, 6}, {135, 6}, {133, 6}, {131, 6}}, kDown) + 50;
    x = Group(1, x, 70, {{130}, {131}, {132}, {133}}, kUp, false, 1) + 50;  // across a barline
    // Direction-changing: high notes down, low notes up, the beam between.
    x = Group(1, x, 75, {{140}, {124, 5, 0, false, kUp}, {141}, {123, 5, 0, false, kUp}}, kDown) + 50;
    x = Group(1, x, 60, {{129, 5, 1}, {131, 6}, {133, 5, 1}, {135, 6}}, kUp) + 50;
    x = Group(1, x, 55, {{137, 7}, {136, 7}, {135, 6}, {134, 5}}, kDown) + 80;
    // Crossing to the treble staff: bass notes up, treble notes down.
    Group(1, x, 80,
          {{131, 5, 0, false, kUp}, {130, 5, 0, true, kDown}, {132, 5, 0, true, kDown}, {133, 5, 0, false, kUp}}, kUp);
    LayOutStaves({0, 1});
    WriteSampleIfAsked("QV_WRITE_BEAM_SAMPLE");
  }
};

TEST_F(BeamSample, EveryGroupIsLaidOutAndDrawn) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  const ScaleFactor one(1, 1);
  gdi::RecordingDC dc(2550, 1000);
  ASSERT_EQ(editor->DrawPage(0, dc, one), 1);
  // At least one beam line a group; the sixty-fourths alone draw four.
  EXPECT_GE(Count(dc, "Polygon("), groups + 3);
  // Every group's first stem ends on its line.
  for (int staff : {0, 1}) {
    StoSeekStaff(store, 0, staff);
    StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off)) {
      if (!StoTagIs(view.At(off), kTagBeam)) continue;
      const std::vector<BeamMember> g = NotaCollectBeamGroup(view, off);
      ASSERT_GE(g.size(), 2u);
      const std::uint8_t* first = view.At(g.front().stem);
      Rect line;
      StaffMetrics sm;
      ASSERT_TRUE(editor->LoadStaffMetrics(0, nullptr, sm));
      ASSERT_GE(editor->GetBeamLine(0, off, line, sm, 0, false), 0);
      const bool down = first[field::kStemFlags] & field::kStemDown;
      const Rect16 box = Rect16::FromRecord({first, 36});
      EXPECT_NEAR(down ? box.bottom : box.top, line.top, 1) << "staff " << staff << " beam " << off;
    }
  }
}

// The committed file draws as the test built it.
TEST(BeamSampleFile, RendersFromTheCommittedFile) {
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  CEnfDocument doc;
  ASSERT_TRUE(doc.ReadEnfFile(QV_BEAM_SAMPLE_FILE));
  CScoreEditor editor(doc.Header(), doc.Store());
  editor.Activate();
  StoResetCursor(doc.Store(), 0);
  ASSERT_TRUE(StoSeekSection(doc.Store(), 0, 0) && StoSeekPage(doc.Store(), 0, 0));
  const ScaleFactor one(1, 1);
  gdi::MemoryDC bitmap(2550, 1000);
  bitmap.FillSolidRect({0, 0, 2550, 1000}, 0xFFFFFF);
  ASSERT_EQ(editor.DrawPage(0, bitmap, one), 1);
  const Rect ink = InkBox(bitmap.Bitmap());
  EXPECT_LE(ink.top, 450);
  EXPECT_GE(ink.bottom, 730);
}

}  // namespace
}  // namespace qv::notation::test
