#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "notation/tests/notation_fixture.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"
#include "score/store/blocks.h"

namespace qv::notation::test {
namespace {

constexpr int kSystems = 8;
constexpr int kSystemPitch = 370;
constexpr int kStaffPitch = 160;
constexpr int kTop = 410;

// A full page of a dense piano piece: eight systems of a treble and a bass
// staff, running sixteenths beamed in fours over chords, eighths in the bass.
// With QV_WRITE_PIANO_PAGE set it is written there (how
// tests/data/piano_page.enf, the page the drawing benchmark draws, was made).
struct PianoPage : NotationScore {
  int chords = 0, beams = 0;

  std::uint8_t* At(int offset) { return store->cursors[0].pStaff + kStaffHeaderSize + offset; }

  void Beam(const std::vector<int>& stems, int direction) {
    BeamStems(stems, direction, StoNextObjectId(store));
    ++beams;
  }
  // Chords from x on, `dx` apart, beamed in runs of `run`.
  void Run(int x, int dx, int count, int value, int run, const std::vector<std::vector<int>>& pattern, int direction) {
    std::vector<int> vrtes;
    for (int i = 0; i < count; ++i) {
      const std::vector<int>& steps = pattern[static_cast<std::size_t>(i) % pattern.size()];
      int at = -1;
      switch (steps.size()) {
        case 1:
          at = qv::test::AddChord(store, x + i * dx, 0, {steps[0]}, false, value);
          break;
        case 2:
          at = qv::test::AddChord(store, x + i * dx, 0, {steps[0], steps[1]}, false, value);
          break;
        default:
          at = qv::test::AddChord(store, x + i * dx, 0, {steps[0], steps[1], steps[2]}, false, value);
          break;
      }
      ASSERT_GE(at, 0);
      vrtes.push_back(at);
      ++chords;
    }
    // Beamed from the last run, so the offsets of the runs before stay.
    for (int start = (count - 1) / run * run; start >= 0; start -= run) {
      std::vector<int> stems;
      for (int i = start; i < std::min(start + run, count); ++i)
        stems.push_back(vrtes[static_cast<std::size_t>(i)] + 24);
      if (stems.size() > 1) Beam(stems, direction);
    }
  }

  PianoPage() {
    Set16(store->imageRef.data(), layout::kImageTopMargin, 150);
    std::strcpy(store->title.data(), "Study in Sixteenths");
    std::strcpy(store->artist.data(), "Anonymous");
    for (int sys = 0; sys < kSystems; ++sys) {
      if (sys > 0) {
        Open(0, 0, sys - 1, -1);  // the new system goes after the open one
        EXPECT_TRUE(StoInsertSystem(header.get(), store, 1, Rect16{}));
        EXPECT_TRUE(StoBuildStavesFromLayout(store));
      }
      Open(0, 0, sys, -1);
      const int top = kTop + sys * kSystemPitch;
      PutRect(
          store->cursors[0].pSystem, layout::kSystemRect,
          Rect16{100, static_cast<std::int16_t>(top - 30), 2400, static_cast<std::int16_t>(top + kStaffPitch + 110)});
      for (int s : {0, 1}) {
        StoSeekStaff(store, 0, s);
        PutRect(store->cursors[0].pStaff, layout::kStaffRect,
                Rect16{100, static_cast<std::int16_t>(top + kStaffPitch * s), 2400,
                       static_cast<std::int16_t>(top + kStaffPitch * s + 80)});
      }
      // Treble: sixteenths in fours, alternating rising and falling figures.
      StoSeekStaff(store, 0, 0);
      const int shift = sys % 3;
      Run(140, 68, 32, 6, 4, {{131 + shift}, {133 + shift}, {135 + shift}, {133 + shift}}, field::kStemUp);
      // Bass: eighths in pairs under chords.
      StoSeekStaff(store, 0, 1);
      Run(140, 136, 16, 5, 2, {{126 + shift, 130 + shift}, {128 + shift, 131 + shift, 133 + shift}}, field::kStemUp);
    }
    for (int sys = 0; sys < kSystems; ++sys)
      for (int s : {0, 1}) {
        Open(0, 0, sys, s);
        LayOutStaff();
      }
    Open(0, 0, 0, 0);
    WriteSampleIfAsked("QV_WRITE_PIANO_PAGE");
  }
};

TEST_F(PianoPage, DrawsEverySystemWithItsBeams) {
  if (!editor) GTEST_SKIP() << "written as a sample";
  EXPECT_EQ(StoGetSystemCount(store, 0), kSystems);
  const ScaleFactor one(1, 1);
  gdi::RecordingDC dc(2550, 3300);
  ASSERT_EQ(editor->DrawPage(0, dc, one), 1);
  EXPECT_EQ(Count(dc, "Polygon("), beams * 2 - kSystems * 8);  // two lines a sixteenth group, one an eighth pair
}

}  // namespace
}  // namespace qv::notation::test
