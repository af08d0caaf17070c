#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recognition/symbols/signs/tuplets.h"
#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

std::vector<TupletBracket> TupletsOn(const std::string& file) { return FindOnEachStave(file, RecFindTupletBrackets); }

// Level and sloped brackets above and below quarters and beamed eighths,
// one of them inside the stave in the lowest space.
TEST(EngravedTuplets, BracketsAboveAndBelowTheNotes) {
  const std::vector<TupletBracket> t = TupletsOn(std::string(QV_LAYOUT_PAGES_DIR) + "tuplets-300.tif");
  std::string sides;
  for (const TupletBracket& b : t) {
    sides += b.below ? 'v' : '^';
    EXPECT_EQ(b.number, 3);
    EXPECT_EQ(b.base, 2);
    EXPECT_GT(b.box.right - b.box.left, 2 * b.spacing);
  }
  EXPECT_EQ(sides, "vv^^vvv^^^vv^v");
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().stave, 1);
}

// Fives, sixes and sevens over sixteenths, duplets and a quadruplet in 6/8:
// each number read from the bracket's gap, the notes it stands for from the
// number. Sloped halves that end within a quarter space of the outer line
// count too.
TEST(EngravedTuplets, NumbersOtherThanThree) {
  const std::vector<TupletBracket> t = TupletsOn(std::string(QV_LAYOUT_PAGES_DIR) + "tuplets-more-300.tif");
  std::string read;
  for (const TupletBracket& b : t) {
    read += std::to_string(b.number) + ":" + std::to_string(b.base) + " ";
    EXPECT_EQ(b.base, RecTupletBase(b.number));
  }
  // The second system's five below the beamed sixteenths crosses the stave's
  // lowest line and stays unread.
  EXPECT_EQ(read, "5:4 5:4 6:4 6:4 7:4 7:4 2:3 2:3 4:3 2:3 6:4 ");
}

// Endings (hooked lines too), slurs, ties, hairpins, beams and ledger lines
// are no tuplets.
TEST(EngravedTuplets, NoneOnPagesWithout) {
  for (const char* name : {"endings-300.tif", "marks-300.tif", "piano-300.tif", "quartet-300.tif", "ledger-300.tif",
                           "beams-300.tif", "choir4-300.tif"})
    EXPECT_TRUE(TupletsOn(std::string(QV_LAYOUT_PAGES_DIR) + name).empty()) << name;
}

struct TupletStore : OneStaffStore {
  TupletBracket Over(int from, int to, bool below) const {
    TupletBracket b;
    b.spacing = 20;
    b.below = below;
    // A space or so off the note heads at y 40.
    const int y = below ? staff.top + 75 : staff.top + 5;
    b.box = {staff.left + from, y - 10, staff.left + to, y + 10};
    return b;
  }
  WriterPage w;
  int Write(std::vector<TupletBracket> brackets) {
    w.analyser.tuplets = std::move(brackets);
    return w.Write(*this).tuplets;
  }
  // (number, base, placement) of each tuplet record, and the stems in tuplets.
  struct Found {
    std::vector<std::vector<int>> tuplets;
    int grouped = 0;
  };
  Found Tuplets() {
    Found out;
    Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off)) {
      const int type = StoFindObjectType(recs + off);
      if (type == kTypeTuplet)
        out.tuplets.push_back({recs[off + tupl_field::kNumber], recs[off + tupl_field::kBase],
                               recs[off + tupl_field::kPlace] & tupl_field::kPlaceBelow});
      if (type == kTypeTuplet || type == kTypeTupletCont) ++out.grouped;
    }
    return out;
  }
};

TEST(TupletWriter, StemsUnderEachBracketBecomeATriplet) {
  TupletStore f;
  for (int x : {100, 160, 220, 300, 360, 420, 500}) f.Note(x, 40);
  EXPECT_EQ(f.Write({f.Over(90, 230, false), f.Over(290, 430, true)}), 2);
  const TupletStore::Found t = f.Tuplets();
  ASSERT_EQ(t.tuplets.size(), 2u);
  EXPECT_EQ(t.tuplets[0], (std::vector<int>{3, 2, 0}));
  EXPECT_EQ(t.tuplets[1], (std::vector<int>{3, 2, tupl_field::kPlaceBelow}));
  EXPECT_EQ(t.grouped, 6);  // the last note stays out
}

// A bracket over no stems, over stems already grouped, or on a stave the
// score lacks writes nothing and leaves what is there.
TEST(TupletWriter, SkipsBracketsWithoutFreeStems) {
  TupletStore f;
  for (int x : {100, 160, 220}) f.Note(x, 40);
  TupletBracket elsewhere = f.Over(90, 230, false);
  elsewhere.stave = 4;
  EXPECT_EQ(f.Write({f.Over(90, 230, false), f.Over(600, 800, false), f.Over(90, 230, true), elsewhere}), 1);
  const TupletStore::Found t = f.Tuplets();
  ASSERT_EQ(t.tuplets.size(), 1u);
  EXPECT_EQ(t.tuplets[0][2], 0);
  EXPECT_EQ(t.grouped, 3);
}

// The Implied option: a beam over three stems is a triplet although no
// number is printed; beams over two or four stems, and three stems a
// bracket already grouped, are left alone.
TEST(TupletWriter, ImpliedTripletsOnThreeStemBeams) {
  TupletStore f;
  const std::vector<std::vector<int>> beams = {{100, 160, 220}, {300, 360}, {440, 500, 560, 620}, {700, 760, 820}};
  for (const std::vector<int>& beam : beams)
    for (int x : beam) f.Note(x, 40);
  // Beam ids 1.. in order; each stem's record right behind it.
  std::vector<int> stems;
  f.Open(0, 0, 0, 0);
  std::uint8_t* recs = StoGetStaffRecords(f.store, 0);
  for (int off = 0; off < f.RecordBytes(); off += StoGetRecordLength(recs + off))
    if (StoTagIs(recs + off, kTagStem)) stems.push_back(off);
  std::size_t k = stems.size();
  for (std::size_t b = beams.size(); b-- > 0;)
    for (std::size_t i = beams[b].size(); i-- > 0;) {
      // Backwards, so the offsets before each record stay valid.
      ASSERT_GE(
          StoAttachBeamRecord(f.store, 0, f.store->cursors[0].pStaff, stems[--k], i == 0 ? kTypeBeam : kTypeBeamCont,
                              static_cast<int>(b) + 1, static_cast<int>(beams[b].size()), static_cast<int>(i), 3),
          0);
    }
  ASSERT_EQ(f.Write({f.Over(690, 830, false)}), 1);
  EXPECT_EQ(RecWriteImpliedTuplets(f.store, 0, 1), 1);
  TupletStore::Found t = f.Tuplets();
  ASSERT_EQ(t.tuplets.size(), 2u);
  EXPECT_EQ(t.grouped, 6);
  // Once grouped, a second run finds nothing more; a stave the score
  // lacks is skipped.
  EXPECT_EQ(RecWriteImpliedTuplets(f.store, 0, 3), 0);
  EXPECT_EQ(f.Tuplets().grouped, 6);
}

}  // namespace
}  // namespace qv::rec
