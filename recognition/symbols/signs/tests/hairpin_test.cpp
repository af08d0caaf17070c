/*
 * Checks hairpins at two stages: how they are traced from a page's pixels, and how they are
 * written into a score. The tracing tests run the curve analyser on engraved pages or on a painted
 * one, then compare its hairpin list, sorted by stave and left edge, with a short string of stave
 * numbers and directions. The writer tests skip the tracing: they put hand-made boxes into the
 * analyser's list and let it write them to a one-staff store. What was written is then judged by
 * the returned count and by the raw bytes of the staff's records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notation/layout/score_layout.h"
#include "notation/metrics/notation_settings.h"
#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/curve_writer.h"
#include "recognition/symbols/signs/hairpins.h"
#include "score/store/notes.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

// The hairpins the analyser's row scan traces on the page.
std::vector<Hairpin> TracedOn(const std::string& file) {
  PageAnalysis page;
  if (!AnalyseSignPage(file, page)) return {};
  CBandShapeRecognisers shapes;
  CLocCurveAnalyser a;
  a.Analyse(page, {}, shapes, RecSeedCurveStaveScale);
  return a.hairpins;
}

TEST(TracedHairpins, CrescendoAndDecrescendoBelowTheStaves) {
  std::vector<Hairpin> h = TracedOn(std::string(QV_SIGN_PAGES_DIR) + "hairpins-300.tif");
  // Sorting by stave, then left edge, keeps the expected string independent of the order in which
  // the scan finds the hairpins.
  std::sort(h.begin(), h.end(), [](const Hairpin& a, const Hairpin& b) {
    return a.stave != b.stave ? a.stave < b.stave : a.box.left < b.box.left;
  });
  std::string kinds;
  for (const Hairpin& p : h) kinds += std::to_string(p.stave) + (p.crescendo ? "<" : ">") + " ";
  EXPECT_EQ(kinds, "0< 0> 1< 1> ");
  // The width bound makes sure that each hairpin comes back as one long box and not as a short
  // fragment.
  for (const Hairpin& p : h) EXPECT_GT(p.box.right - p.box.left, 300);
}

TEST(TracedHairpins, NoneOnPagesWithout) {
  for (const char* name : {"single-300.tif", "piano-300.tif", "quartet-300.tif", "ledger-300.tif", "choir-300.tif",
                           "marks-300.tif", "endings-300.tif", "tuplets-300.tif", "beams-300.tif"})
    EXPECT_TRUE(TracedOn(std::string(QV_LAYOUT_PAGES_DIR) + name).empty()) << name;
}

// A straight line `thick` pixels high from (x0, y0) to (x1, y1).
void PaintLine(test::PagePainter& p, int x0, int y0, int x1, int y1, int thick) {
  for (int x = x0; x <= x1; ++x) {
    // Needs x1 greater than x0, since equal ends would divide by zero. The division truncates:
    // from (100, 440) to (400, 425), x = 250 gives 440 - 2250 / 300 = 433. The thickness is added
    // downwards from this row.
    const int y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    for (int k = 0; k < thick; ++k) p.Set(x, y + k);
  }
}

// Drawn hairpins on two staves: below the first, midway between them (the
// lower stave's), inside the second's lines (none), above the first.
TEST(TracedHairpins, OutsideTheStavesOnly) {
  constexpr int kSpace = 20, kTop1 = 300, kTop2 = 700;
  test::PagePainter paint(1400, 1100);
  paint.Staff(50, 1350, kTop1, kSpace, 2);
  paint.Staff(50, 1350, kTop2, kSpace, 2);
  const auto hairpin = [&](int x0, int x1, int y, bool cresc) {
    // The two lines meet at `point` and stand 15 pixels above and below `y` at `open`. PaintLine
    // draws only from left to right, so the ends are ordered by x and the direction decides which
    // end gets the offset.
    const int point = cresc ? x0 : x1, open = cresc ? x1 : x0;
    PaintLine(paint, std::min(point, open), cresc ? y : y - 15, std::max(point, open), cresc ? y - 15 : y, 3);
    PaintLine(paint, std::min(point, open), cresc ? y : y + 15, std::max(point, open), cresc ? y + 15 : y, 3);
  };
  hairpin(100, 400, kTop1 + 4 * kSpace + 60, true);                // below stave 0
  hairpin(600, 900, kTop1 + 4 * kSpace + 60, false);               // below stave 0
  // The first stave ends at 380 and the second starts at 700, so the middle is 540 and this one
  // lies at 542, just nearer the lower stave.
  hairpin(100, 400, (kTop1 + 4 * kSpace + kTop2) / 2 + 2, false);  // midway: stave 1
  // At 739 with 15 pixels either way, it stays between the second stave's outer lines at 700 and
  // 780.
  hairpin(600, 900, kTop2 + 2 * kSpace - 1, true);                 // inside stave 1
  hairpin(1000, 1300, kTop1 - 80, true);                           // above stave 0
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  AddLevelStave(page, 50, 1350, kTop1, kSpace);
  AddLevelStave(page, 50, 1350, kTop2, kSpace);
  CBandShapeRecognisers shapes;
  CLocCurveAnalyser a;
  a.Analyse(page, {}, shapes, RecSeedCurveStaveScale);
  std::vector<Hairpin> h = a.hairpins;
  std::sort(h.begin(), h.end(), [](const Hairpin& x, const Hairpin& y) {
    return x.stave != y.stave ? x.stave < y.stave : x.box.left < y.box.left;
  });
  std::string kinds;
  for (const Hairpin& p : h) kinds += std::to_string(p.stave) + (p.crescendo ? "<" : ">") + " ";
  EXPECT_EQ(kinds, "0< 0> 0< 1> ");
  ASSERT_EQ(h.size(), 4u);
  // After sorting, entry 2 is the hairpin above the first stave, and entry 3 is the midway one,
  // which starts below that stave's bottom line.
  EXPECT_LT(h[2].box.bottom, kTop1);
  EXPECT_GT(h[3].box.top, kTop1 + 4 * kSpace);
}

struct HairpinStore : OneStaffStore {
  WriterPage w;
  void Note(int x) { OneStaffStore::Note(x, 40); }
  int Write(std::vector<Hairpin> hairpins) {
    w.analyser.hairpins = std::move(hairpins);
    return w.Write(*this).hairpins;
  }
  Hairpin Under(int from, int to, bool cresc) const {
    return {0, {staff.left + from, staff.bottom + 20, staff.left + to, staff.bottom + 44}, cresc};
  }
  // Returns pointers into the staff's own record buffer, not copies, in the order the records are
  // stored.
  std::vector<std::uint8_t*> Records() {
    std::vector<std::uint8_t*> out;
    Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    // Records vary in length, so each one's own length leads to the next.
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off))
      if (StoTagIs(recs + off, kTagDyna)) out.push_back(recs + off);
    return out;
  }
};

TEST(HairpinWriter, PairsOverChordsWithTheirLevels) {
  HairpinStore f;
  f.Note(200);
  f.Note(400);
  f.Note(600);
  f.Note(800);
  // Each box reaches 20 beyond its pair of notes: 180 to 420 for those at 200 and 400, 580 to 820
  // for those at 600 and 800.
  EXPECT_EQ(f.Write({f.Under(180, 420, true), f.Under(580, 820, false)}), 2);
  // The starts: a crescendo from quiet, a decrescendo from loud.
  const auto r = f.Records();
  ASSERT_EQ(r.size(), 2u);
  // Byte 18 holds the direction, 1 for a crescendo and 2 for a decrescendo; byte 19 holds the
  // level, of which only the order is checked.
  EXPECT_EQ(r[0][18], 1);
  EXPECT_EQ(r[1][18], 2);
  EXPECT_LT(r[0][19], r[1][19]);
  // The chords' temporary marks are gone.
  f.Open(0, 0, 0, 0);
  std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, kTagVrte)) {
      // The temporary mark is the lowest bit of byte 5.
      EXPECT_EQ(recs[off + 5] & 1, 0) << off;
    }
}

TEST(HairpinWriter, NothingWithoutChordsUnderIt) {
  HairpinStore f;
  EXPECT_EQ(f.Write({f.Under(180, 420, true)}), 0);
  EXPECT_TRUE(f.Records().empty());
  // A stave the score lacks writes nothing.
  EXPECT_EQ(f.Write({{5, {10, 10, 100, 30}, true}}), 0);
}

// One layout the caller holds for the whole page, in the writers' insert
// mode, takes the hairpins.
TEST(HairpinWriter, ThroughALayoutTheCallerHolds) {
  HairpinStore f;
  f.Note(200);
  f.Note(400);
  f.w.analyser.hairpins = {f.Under(180, 420, true)};
  // The layout is given a pointer to these settings, so they are declared before it and outlive
  // it.
  const notation::NotationSettings settings = RecWriterSettings();
  notation::CScoreLayout layout(f.header.get(), f.store, &settings);
  EXPECT_EQ(f.w.analyser.WriteToScore(layout).hairpins, 1);
  EXPECT_EQ(f.Records().size(), 1u);
}

}  // namespace
}  // namespace qv::rec
