#include <gtest/gtest.h>

#include <vector>

#include "recognition/layout/barline_detection.h"

namespace qv::rec {
namespace {

constexpr int kThin = KindBits(BarlineKind::Thin);
constexpr int kThick = KindBits(BarlineKind::Thick);

// A page at 300 dpi (U 4, so T is 20 for systems of up to six staves) with
// one system of the given staves' barline left edges; kind 0 marks a
// rejected slot, a negative x a thick line at -x.
void Fill(PageAnalysis& page, const std::vector<std::vector<int>>& staves) {
  page.scale = RecScaleFromDpi(300);
  page.staves.Count = static_cast<int>(staves.size());
  for (std::size_t s = 0; s < staves.size(); ++s) {
    StaveEntry& e = page.staves.entries[s];
    e.JoinFlags = (s > 0 ? kFlagAbove : 0) | (s + 1 < staves.size() ? kFlagBelow : 0);
    BarlineTable& t = page.staveBarlines[s];
    t.header.next = 1;
    for (int x : staves[s]) {
      const int left = x < 0 ? -x : x;
      t[t.header.next++] = {left, 0, left + 3, 100, x == 0 ? 0 : (x < 0 ? kThick : kThin)};
    }
  }
}

std::vector<std::vector<int>> Lefts(const PageAnalysis& page) {
  std::vector<std::vector<int>> out;
  for (int s = 0; s < page.staves.Count; ++s) {
    std::vector<int> xs;
    const BarlineTable& t = page.staveBarlines[static_cast<std::size_t>(s)];
    for (int i = 1; i < t.Next(); ++i) xs.push_back(t[i].left);
    out.push_back(xs);
  }
  return out;
}

struct AlignCase {
  const char* name;
  std::vector<std::vector<int>> in, out;
};

template <std::size_t N>
void ExpectAligned(const AlignCase (&cases)[N]) {
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.name);
    PageAnalysis page;
    Fill(page, c.in);
    RecAlignSystemBarlines(page);
    EXPECT_EQ(Lefts(page), c.out);
  }
}

TEST(AlignSystemBarlines, ColumnsTooFewStavesShareAreRemoved) {
  const std::vector<int> bars{100, 500, 900, 1300};
  const AlignCase cases[] = {
      {"a stem on one stave of four", {bars, {100, 500, 700, 900, 1300}, bars, bars}, {bars, bars, bars, bars}},
      {"stems of two voices together on two staves of four",
       {{100, 300, 500, 900, 1300}, bars, {100, 300, 500, 900, 1300}, bars},
       {bars, bars, bars, bars}},
      {"a stem just right of a barline on one stave",
       {bars, {100, 500, 512, 900, 1300}, bars, bars},
       {bars, bars, bars, bars}},
      {"a barline missed on one stave of four stays on the others",
       {bars, {100, 900, 1300}, bars, bars},
       {bars, {100, 900, 1300}, bars, bars}},
      {"a thin-thick ending close on every stave stays",
       {{100, 500, 1300, -1310}, {100, 500, 1300, -1310}},
       {{100, 500, 1300, 1310}, {100, 500, 1300, 1310}}},
      {"a lone stave keeps every stroke", {{100, 300, 500, 900}}, {{100, 300, 500, 900}}},
      {"a stroke on one stave of two", {{100, 500, 900}, {100, 300, 500, 900}}, {{100, 500, 900}, {100, 500, 900}}},
      {"rejected slots are dropped first",
       {{100, 0, 500, 0, 900}, {100, 500, 900}},
       {{100, 500, 900}, {100, 500, 900}}},
      {"columns tilted across the system within T stay",
       {{100, 500}, {108, 510}, {116, 519}},
       {{100, 500}, {108, 510}, {116, 519}}},
  };
  ExpectAligned(cases);
}

// On a straightened page what is left of the turn moves a barline by a
// pixel from stave to stave: such a column reads the same on every stave.
TEST(AlignSystemBarlines, ColumnsAPixelApartReadTheSame) {
  const AlignCase cases[] = {
      {"a pixel apart either way", {{100, 500, 901}, {101, 500, 900}}, {{100, 500, 900}, {100, 500, 900}}},
      {"over three staves", {{100, 501}, {101, 500}, {101, 501}}, {{100, 500}, {100, 500}, {100, 500}}},
      {"two pixels apart stay", {{100, 502}, {102, 500}}, {{100, 502}, {102, 500}}},
  };
  ExpectAligned(cases);
}

// Each group of joined staves is one system: a column of one does not count
// for the other.
TEST(AlignSystemBarlines, SystemsAreAlignedApart) {
  PageAnalysis page;
  Fill(page, {{100, 500}, {100, 500}, {100, 300, 500}, {100, 500}});
  page.staves.entries[1].JoinFlags &= ~kFlagBelow;
  page.staves.entries[2].JoinFlags &= ~kFlagAbove;
  RecAlignSystemBarlines(page);
  const std::vector<std::vector<int>> want{{100, 500}, {100, 500}, {100, 500}, {100, 500}};
  EXPECT_EQ(Lefts(page), want);
}

}  // namespace
}  // namespace qv::rec
