#include "platform/scan/scan_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qv::scan {
namespace {

TEST(ScanRules, FitToRangeClampsRoundsAndKeepsInside) {
  struct Case {
    double wanted;
    ValueRange range;
    double expect;
  } cases[] = {
      {1600, {50, 1200, 0}, 1200},                                // above the range
      {10, {50, 1200, 0}, 50},                                    // below
      {333, {50, 1200, 0}, 333},                                  // inside, any value
      {333, {50, 1200, 25}, 325},                                 // nearest step from min
      {340, {50, 1200, 25}, 350},  {1199, {50, 1190, 25}, 1175},  // the step past max is not taken
      {300, {600, 100, 0}, 100},                                  // inverted range: max
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(FitToRange(c.wanted, c.range), c.expect)
        << c.wanted << " in " << c.range.min << ".." << c.range.max;
}

TEST(ScanRules, PercentSettingsSpanTheOptionsRange) {
  const struct {
    int percent;
    ValueRange range;
    double expect;
  } cases[] = {
      {0, {-100, 100, 1}, 0}, {-10, {-100, 100, 1}, -10}, {0, {0, 255, 0}, 127.5}, {100, {0, 255, 1}, 255},
      {-100, {0, 255, 1}, 0}, {50, {-50, 50, 0}, 25},     {250, {0, 10, 0}, 10},   {-10, {0, 200, 25}, 100},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(PercentToRange(c.percent, c.range), c.expect)
        << c.percent << " on " << c.range.min << ".." << c.range.max;
}

TEST(ScanRules, NearestInListScansFromLastAndNeedsStrictlyNearer) {
  const std::vector<double> dpis{100, 200, 300, 600};
  EXPECT_EQ(NearestInList(dpis, 350), 300);
  EXPECT_EQ(NearestInList(dpis, 5000), 600);
  EXPECT_EQ(NearestInList(dpis, 0), 100);
  // 150 is as near to 100 as to 200: the start item wins a tie...
  EXPECT_EQ(NearestInList(dpis, 150, 0), 100);
  // ...and from another start the later one, met first from the end, stays.
  EXPECT_EQ(NearestInList(dpis, 150, 3), 200);
  EXPECT_EQ(NearestInList({}, 42), 42);
  EXPECT_EQ(NearestInList(dpis, 150, 99), 100);  // a bad start is the first item
}

TEST(ScanRules, CutRectTakesTheRequestedFrameOutOfTheScannedOne) {
  // The scanner widened 8.27 x 11.69 to 8.25 + 1 x 11.75 + 1.
  const Frame requested{0, 0, 8.27, 11.69}, scanned{0, 0, 9.25, 12.75};
  const PixelRect r = CutRect(requested, scanned, 2775, 3825);  // 300 dpi
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 2481);
  EXPECT_EQ(r.height, 3507);
  // An offset frame.
  const PixelRect o = CutRect({1, 2, 3, 4}, {0, 0, 4, 4}, 400, 400);
  EXPECT_EQ((std::vector<int>{o.x, o.y, o.width, o.height}), (std::vector<int>{100, 200, 200, 200}));
  // An empty returned frame would divide by zero: no cut.
  EXPECT_TRUE(CutRect(requested, {1, 1, 1, 5}, 100, 100).empty());
  // A frame reaching past the image is clipped to it.
  const PixelRect c = CutRect({0, 0, 5, 5}, {0, 0, 4, 4}, 400, 400);
  EXPECT_EQ(c.width, 400);
  EXPECT_EQ(c.height, 400);
}

TEST(ScanRules, RepackOneBitRowsBottomUpOnFourByteStrides) {
  // 10 pixels a line in 3 bytes (one spare byte the scanner pads), 2 lines.
  const std::vector<std::uint8_t> data{0xFF, 0xFF, 0xAA,  // top: 10 set pixels, padding garbage
                                       0x80, 0x40, 0x00};
  Page page;
  ASSERT_TRUE(RepackRows({Format::Gray, 1, 10, 3, 2}, data, &page));
  EXPECT_EQ(page.width, 10);
  EXPECT_EQ(page.height, 2);
  EXPECT_EQ(page.bitsPerPixel, 1);
  ASSERT_EQ(page.stride(), 4);
  ASSERT_EQ(page.bits.size(), 8u);
  // The bottom line is stored first; bits past the width are cleared.
  EXPECT_EQ((std::vector<std::uint8_t>(page.bits.begin(), page.bits.begin() + 4)),
            (std::vector<std::uint8_t>{0x80, 0x40, 0, 0}));
  EXPECT_EQ((std::vector<std::uint8_t>(page.bits.begin() + 4, page.bits.end())),
            (std::vector<std::uint8_t>{0xFF, 0xC0, 0, 0}));
}

TEST(ScanRules, RepackGreySixteenBitAndColour) {
  Page grey;
  ASSERT_TRUE(RepackRows({Format::Gray, 8, 3, 3, -1}, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}, &grey));
  EXPECT_EQ(grey.height, 2);  // unknown line count: two whole lines, the partial third dropped
  EXPECT_EQ(grey.stride(), 4);
  EXPECT_EQ((std::vector<std::uint8_t>(grey.bits.begin(), grey.bits.begin() + 3)),
            (std::vector<std::uint8_t>{4, 5, 6}));

  const std::uint16_t words[2] = {0xAB12, 0x00FF};
  std::vector<std::uint8_t> wide(4);
  std::memcpy(wide.data(), words, 4);
  Page deep;
  ASSERT_TRUE(RepackRows({Format::Gray, 16, 2, 4, 1}, wide, &deep));
  EXPECT_EQ(deep.bits[0], 0xAB);
  EXPECT_EQ(deep.bits[1], 0x00);

  Page colour;
  ASSERT_TRUE(RepackRows({Format::Rgb, 8, 2, 6, 1}, std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0}, &colour));
  EXPECT_EQ(colour.bitsPerPixel, 8);
  EXPECT_GE(colour.bits[0], 254);
  EXPECT_EQ(colour.bits[1], 76);  // pure red's luma
}

// A page's data is bounded by its own lines, or by the most lines a page
// may have when the scanner does not know them, and by a ceiling.
TEST(ScanRules, PageByteBudgetBoundsWhatAScannerMaySend) {
  const struct {
    std::int32_t bytesPerLine, lines;
    std::int64_t budget;
  } cases[] = {
      {100, 50, 5000}, {100, 0, 0}, {100, -1, 100ll * 100000}, {1 << 20, -1, 1ll << 30}, {1 << 20, 1 << 20, 1ll << 30},
      {0, 50, 0},      {-4, -1, 0}};
  for (const auto& c : cases) {
    FrameLayout layout;
    layout.bytesPerLine = c.bytesPerLine;
    layout.lines = c.lines;
    EXPECT_EQ(PageByteBudget(layout), c.budget) << c.bytesPerLine << " x " << c.lines;
  }
}

TEST(ScanRules, RepackRefusesLayoutsThatDoNotFitTheData) {
  const std::vector<std::uint8_t> data(64, 0);
  Page page;
  page.width = 7;
  std::string why;
  struct Case {
    FrameLayout layout;
  } cases[] = {
      {{Format::Gray, 4, 8, 4, 1}},            // depth
      {{Format::Gray, 8, 0, 4, 1}},            // no width
      {{Format::Gray, 8, 10, 4, 1}},           // line shorter than its pixels
      {{Format::Rgb, 1, 8, 3, 1}},             // 1-bit colour
      {{Format::Gray, 8, 8, 128, 1}},          // no whole line in the data
      {{Format::Gray, 8, 200000, 200000, 1}},  // too wide
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(RepackRows(c.layout, data, &page, &why)) << c.layout.depth << " " << c.layout.pixelsPerLine;
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(page.width, 7);  // untouched
  }
}

}  // namespace
}  // namespace qv::scan
