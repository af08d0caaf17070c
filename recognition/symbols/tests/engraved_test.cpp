#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace qv::rec
