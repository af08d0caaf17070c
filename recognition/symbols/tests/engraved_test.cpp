#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognition/engine/localizer.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

const std::string kPages = QV_PAGES_DIR;

struct Found {
  int stems = 0, notes = 0, filled = 0, hollow = 0;
};

Found RecogniseStems(const std::string& name) {
  Found out;
  EXPECT_TRUE(test::RecogniseEngravedStaves(kPages + name, [&](int, const StaveRecord& r) {
    for (std::uint32_t i = 0; i < r.stemCount; ++i) {
      const StemNotes& n = r.stems[i].heads;
      ++out.stems;
      out.notes += n.count;
      for (int k = 0; k < n.count; ++k) (n.notes[static_cast<std::size_t>(k)].kind ? out.filled : out.hollow)++;
    }
  })) << name;
  return out;
}

// single.ly: 43 notes on stems, one head each, 8 of them halves.
TEST(EngravedPage, SingleStaffNotesAndTheirKinds) {
  const Found f = RecogniseStems("single-300.tif");
  EXPECT_GE(f.notes, 38) << f.stems << " stems, " << f.filled << " filled, " << f.hollow << " hollow";
  EXPECT_LE(f.notes, 46);
  EXPECT_GE(f.hollow, 6);
  EXPECT_LE(f.hollow, 10);
}

// halves-jazz.musicxml in a handwritten-style font: six half notes, on lines
// and in spaces, stems up and down, and four quarters. The hollow heads are
// a third taller than a space, so their hole reaches past the place's edge
// rows. The F in the first space stays unread: its slanted hole crosses the
// middle row in ten of its 27 columns, too few for a hollow head.
TEST(EngravedPage, TallHollowHeadsOfAHandwrittenFont) {
  const Found f = RecogniseStems("halves-jazz-300.tif");
  EXPECT_EQ(f.filled, 4) << f.stems << " stems";
  EXPECT_EQ(f.hollow, 5);
}

// A 200-dpi line under a tempo mark: the mark's note stands three spaces
// above the staff with no ledger line, the A above the staff has its
// ledger line.
TEST(EngravedPage, NoteOfATempoMarkIsNoNote) {
  int highest = 0, onLedger = 0, heads = 0;
  EXPECT_TRUE(test::RecogniseEngravedStaves(kPages + "jig-line-abc-200.tif", [&](int, const StaveRecord& r) {
    for (std::uint32_t i = 0; i < r.stemCount; ++i) {
      const StemNotes& n = r.stems[i].heads;
      for (int k = 0; k < n.count; ++k) {
        const int step = n.notes[static_cast<std::size_t>(k)].step;
        highest = std::max(highest, step);
        onLedger += step == kStaveTopStep + 2;
        ++heads;
      }
    }
  }));
  EXPECT_EQ(highest, kStaveTopStep + 2) << heads << " heads";
  EXPECT_EQ(onLedger, 1);
}

// A 200-dpi line whose tempo mark's note stands three spaces above the
// staff right over the start of a beam that passes for its first ledger
// line: the mark's note is no note, every note of the line lies within the
// staff.
TEST(EngravedPage, NoteOfATempoMarkOverABeamIsNoNote) {
  int highest = 0, heads = 0;
  EXPECT_TRUE(test::RecogniseEngravedStaves(kPages + "fanfare-tempo-abc-200.tif", [&](int, const StaveRecord& r) {
    for (std::uint32_t i = 0; i < r.stemCount; ++i) {
      const StemNotes& n = r.stems[i].heads;
      for (int k = 0; k < n.count; ++k) {
        highest = std::max(highest, n.notes[static_cast<std::size_t>(k)].step);
        ++heads;
      }
    }
  }));
  EXPECT_LE(highest, kStaveTopStep) << heads << " heads";
  EXPECT_GE(heads, 10);
}

// The same line: a beam of three eighths (stems at x 527, 578 and 628)
// slopes down into the bottom staff line and ends there; the last stem's own
// part of it is short and fitted along the line, yet it is the same beam.
TEST(EngravedPage, BeamSinkingIntoTheBottomLineKeepsItsLastStem) {
  std::vector<int> beamed;
  EXPECT_TRUE(test::RecogniseEngravedStaves(kPages + "jig-line-abc-200.tif", [&](int stave, const StaveRecord& r) {
    for (std::uint32_t i = 0; stave == 0 && i < r.stemCount; ++i) {
      const StemSlot& s = r.stems[i];
      const BeamAttachment& low = s.beams[1];
      if (s.box.left > 500 && s.box.left < 650 && (low.leftLines > 0 || low.rightLines > 0))
        beamed.push_back(s.box.left);
    }
  }));
  std::sort(beamed.begin(), beamed.end());
  ASSERT_EQ(beamed.size(), 3u);
  EXPECT_NEAR(beamed[2], 628, 3);
}

// A 200-dpi line of dotted eighths each beamed to a sixteenth (B>c d>e f>g
// e>d c>B A>G): each sixteenth's beamlet lies one gap beyond the beam, and
// in the first and last pair a staff line fills that gap.
TEST(EngravedPage, BeamletsAcrossAStaffLine) {
  std::vector<int> sixteenths;
  EXPECT_TRUE(test::RecogniseEngravedStaves(kPages + "waltz-line-abc-200.tif", [&](int stave, const StaveRecord& r) {
    for (std::uint32_t i = 0; stave == 0 && i < r.stemCount; ++i) {
      const StemSlot& s = r.stems[i];
      for (const BeamAttachment& b : s.beams)
        if (std::max(b.leftLines, b.rightLines) == 2) sixteenths.push_back(s.box.left);
    }
  }));
  std::sort(sixteenths.begin(), sixteenths.end());
  const std::vector<int> want{357, 492, 628, 1124, 1259, 1404};
  ASSERT_EQ(sixteenths.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(sixteenths[i], want[i], 3) << i;
}

// Dotted notes of an upper voice on a photocopy in small print
// (dots-beside-stems.abc): the dot of a note with its stem up stands a few
// pixels right of the stem, thickened to fill its space between the lines,
// and was taken for a second head on the stem, the dot lost with it. Of
// the fourteen dotted notes with stems up, thirteen keep their dots.
TEST(EngravedPage, DotBesideAnUpStemIsNoHead) {
  int dotted = 0;
  const auto count = [&](int stave, const StaveRecord& r) {
    for (std::uint32_t i = 0; stave == 0 && i < r.stemCount; ++i) {
      const StemSlot& s = r.stems[i];
      dotted += s.heads.count > 0 && s.heads.notes[0].left && s.dotCount > 0;
    }
  };
  EXPECT_TRUE(test::RecogniseEngravedStaves(kPages + "dots-beside-stems-abc-300-copy.tif", count));
  EXPECT_GE(dotted, 13);
}

}  // namespace
}  // namespace qv::rec
