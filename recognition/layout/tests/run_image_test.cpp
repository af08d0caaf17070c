/*
 * Checks that the run records of a page, by rows and by columns, describe the ink that was
 * painted. Pages arrive packed by PagePainter or viewed in place in an image made by ImageOf; both
 * forms go through PageAnalysis::BuildRuns. The records, run lookups and profiles are then held
 * against pixels read with PagePainter::Get, and RecordOf codes the expected record in a second,
 * plainer way. Other tests cover the scale taken from the resolution and the sizes and data that
 * are refused. Random pages use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>

#include "image/raster_image.h"
#include "page_painter.h"
#include "recognition/layout/page_analysis.h"
#include "recognition/layout/page_image.h"

namespace qv::rec {
namespace {

using test::PagePainter;

TEST(RecognitionScale, FollowsThePixelsPerMetre) {
  struct Case {
    std::uint32_t ppm;
    // No resolution (0) counts as 300 dpi. 11809 pixels per metre is 299.95 dpi and must give 299,
    // so the value is not rounded to the nearest.
    int dpi, unit, span;
  } cases[] = {{0, 300, 4, 50},    {11811, 300, 4, 50}, {11809, 299, 4, 49}, {11700, 297, 4, 49},
               {3937, 100, 1, 16}, {7874, 200, 3, 33},  {23622, 600, 9, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppm);
    const RecognitionScale s = RecScaleFromPixelsPerMetre(c.ppm);
    EXPECT_EQ(s.dpi, c.dpi);
    EXPECT_EQ(s.unit, c.unit);
    EXPECT_EQ(s.span, c.span);
  }
  // The way there and back must be exact. 72 dpi is 2834.6 pixels per metre; cut to 2834 it would
  // come back as 71.98 and miss 72.
  for (int dpi : {72, 100, 150, 200, 300, 400, 600, 1200})
    EXPECT_EQ(RecScaleFromPixelsPerMetre(RecPixelsPerMetreFromDpi(dpi)).dpi, dpi);
}

// Copies the painted page into a bi-level image of the image library, with
// ink as set bits (or, inverted, as clear bits under a swapped palette) and
// ink in the row padding, which must not count.
RasterImagePtr ImageOf(const PagePainter& p, bool invert) {
  // ImgCreate takes the height first. The loops below only set bits, so they rely on the new image
  // starting with clear ones.
  RasterImagePtr img = ImgCreate(p.Height(), p.Width());
  ImgSetXDpi(img.get(), 300);
  // Swaps the two 4-byte palette entries, so that a clear bit now shows the colour of ink.
  if (invert) std::swap_ranges(img->palette(), img->palette() + 4, img->palette() + 4);
  for (int y = 0; y < p.Height(); ++y) {
    std::uint8_t* row = img->row(y);
    for (int x = 0; x < p.Width(); ++x)
      if (p.Get(x, y) != invert) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    // The padding bits are set under either polarity: ink in the plain image, paper in the
    // inverted one.
    for (int x = p.Width(); x < img->stride() * 8; ++x) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  return img;
}

TEST(RecViewRasterImage, ReadsImagePagesInPlace) {
  PagePainter p(45, 30);
  p.Line(0, 44, 3, 2);
  p.Box(10, 0, 12, 30);
  p.Box(40, 5, 45, 9);
  PageAnalysis packed;
  // The temporary page lives until the end of this statement, so the view into it is valid during
  // the call. Kept in a variable, the view would dangle.
  packed.BuildRuns(p.Packed().View());
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert);
    RasterImagePtr img = ImageOf(p, invert);
    RecPageView view;
    ASSERT_EQ(RecViewRasterImage(*img, view), RecPageStatus::Ok);
    EXPECT_EQ(view.info.polarity, invert ? 1 : 0);
    EXPECT_EQ(view.scale.dpi, 300);
    // The view must point at the image's own bits, not at a copy, so the image has to outlive it.
    EXPECT_EQ(view.bits.data(), img->bits());
    PageAnalysis direct;
    direct.BuildRuns(view);
    for (int y = 0; y < p.Height(); ++y) {
      const RunRecord a = direct.Row(y), b = packed.Row(y);
      ASSERT_EQ(std::vector<std::uint16_t>(a, a + a[0]), std::vector<std::uint16_t>(b, b + b[0])) << "row " << y;
    }
    for (int x = 0; x < p.Width(); ++x) {
      const RunRecord a = direct.Column(x), b = packed.Column(x);
      // Compared from word 2, which leaves out the length of the preceding record. The record's
      // own length still counts, as the size of the vectors.
      ASSERT_EQ(std::vector<std::uint16_t>(a + 2, a + a[0]), std::vector<std::uint16_t>(b + 2, b + b[0]))
          << "column " << x;
    }
  }
}

TEST(RecViewRasterImage, RefusesPagesItCannotRead) {
  RecPageView view;
  RasterImage grey;
  ASSERT_EQ(ImgInit(&grey, 10, 10, kImgGrey256), kImgOk);
  EXPECT_EQ(RecViewRasterImage(grey, view), RecPageStatus::NotBilevel);
  EXPECT_EQ(RecViewRasterImage(RasterImage{}, view), RecPageStatus::ShortData);
  RasterImagePtr wide = ImgCreate(2, 40000);
  EXPECT_EQ(RecViewRasterImage(*wide, view), RecPageStatus::BadSize);
  RasterImagePtr cut = ImgCreate(20, 64);
  // A single missing byte is enough to refuse the page.
  cut->dib.resize(cut->dib.size() - 1);
  EXPECT_EQ(RecViewRasterImage(*cut, view), RecPageStatus::ShortData);
  RasterImagePtr topDown = ImgCreate(20, 64);
  // A negative height marks a DIB stored top row first; the header field holds it as an unsigned
  // two's complement value.
  topDown->setHeaderU32(dibfield::kHeight, static_cast<std::uint32_t>(-20));
  EXPECT_EQ(RecViewRasterImage(*topDown, view), RecPageStatus::BadSize);
  // A view whose rows run past its bits builds no runs and finds nothing.
  PageAnalysis page;
  // Twenty rows of 8 bytes need 160 bytes, but the span holds 100. This view has not passed
  // through RecViewRasterImage, so BuildRuns must notice the shortage itself.
  RecPageView shortView{{64, 20, 8, 160, 0}, {}, std::span<const std::uint8_t>(cut->bits(), 100)};
  page.BuildRuns(shortView);
  EXPECT_TRUE(page.rows.Empty());
}

TEST(RecPackPage, RefusesBadSizesAndShortData) {
  std::vector<std::uint8_t> bits(100, 0);
  RecPackedPage out;
  EXPECT_EQ(RecPackPage({0, 10, 0, 1, bits}, out), RecPageStatus::BadSize);
  EXPECT_EQ(RecPackPage({40000, 1, 0, 5000, bits}, out), RecPageStatus::BadSize);
  EXPECT_EQ(RecPackPage({-5, 10, 0, 1, bits}, out), RecPageStatus::BadSize);
  // 51 rows of 2 bytes need 102 of the 100 bytes given; the 50 rows further down fit exactly.
  // Between them, a 1-byte row is too short for 16 pixels.
  EXPECT_EQ(RecPackPage({16, 51, 0, 2, bits}, out), RecPageStatus::ShortData);
  EXPECT_EQ(RecPackPage({16, 10, 0, 1, bits}, out), RecPageStatus::ShortData);
  EXPECT_EQ(RecPackPage({16, 50, 0, 2, bits}, out), RecPageStatus::Ok);
  // Packed rows are padded: the 2 source bytes become 4.
  EXPECT_EQ(out.info.bytesPerRow, 4);
}

TEST(RunImage, RecordsOfBlankFullAndEdgeRows) {
  PagePainter p(40, 20);  // stored line length 64
  p.Box(0, 1, 40, 2);     // row 1 all ink up to the width
  p.Set(39, 2);           // row 2 ends in ink at the width
  PageAnalysis page;
  page.BuildRuns(p.Packed());
  RunRecord r0 = page.Row(0);
  // A record has 8 header words, then the start and end of each ink run. A blank row holds only
  // the closing empty pair at the stored length, 64 and 64, which makes 10 words.
  ASSERT_EQ(r0[0], 10);
  EXPECT_EQ(r0[8], 64);
  EXPECT_EQ(r0[9], 64);
  EXPECT_EQ(r0[2], 0);
  RunRecord r1 = page.Row(1);
  // Word 1 is the length of the record before, here the 10 words of row 0; word 2 is the ink
  // count.
  EXPECT_EQ(r1[1], 10);
  EXPECT_EQ(r1[2], 40);
  EXPECT_EQ(r1[8], 0);
  EXPECT_EQ(r1[9], 40);
  // The lookup takes a position in x and replaces it with the start of the run found there. It
  // returns 0 for ink and 1 for paper.
  int x = 39, end = 0;
  EXPECT_EQ(page.FindRowRun(x, end, 2), 0);
  EXPECT_EQ(x, 39);
  EXPECT_EQ(end, 40);
  // At or past the width the answer is an empty paper run at the page's width, 40, not at the
  // stored length of 64.
  x = 40;
  EXPECT_EQ(page.FindRowRun(x, end, 2), 1);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(end, 40);
  // A row off the page gives an empty paper run at 0, whatever x was.
  x = 5;
  EXPECT_EQ(page.FindRowRun(x, end, -1), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(end, 0);
  int y = 30;
  EXPECT_EQ(page.FindColumnRun(3, y, end), 1);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(end, 20);
  EXPECT_EQ(page.Row(20), nullptr);
  EXPECT_EQ(page.Column(40), nullptr);
  // An empty interval counts nothing, even inside ink.
  EXPECT_EQ(RecCountRunPixels(5, 5, r1), 0);
  EXPECT_EQ(RecCountRunPixels(0, 0, r1), 0);
}

// Every run, count and profile answer agrees with a pixel-by-pixel count on
// random pages, for rows and columns.
TEST(RunImage, AgreesWithPixelsOnRandomPages) {
  std::mt19937 rng(7);
  for (int round = 0; round < 6; ++round) {
    const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 70);
    PagePainter p(w, h);
    // A pixel is ink with a chance of 1 in density, so a density of 1 fills the page.
    const unsigned density = 1 + rng() % 6;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (rng() % density == 0) p.Set(x, y);
    if (round == 0) p.Box(0, 0, w, h);
    PageAnalysis page;
    page.BuildRuns(p.Packed());
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int s = x, e = 0;
        const int bg = page.FindRowRun(s, e, y);
        ASSERT_EQ(bg, p.Get(x, y) ? 0 : 1);
        ASSERT_LE(s, x);
        ASSERT_GT(e, x);
        ASSERT_LE(e, w);
        // The run must be of one colour throughout; the two checks after it make sure that it is
        // also as long as possible, with the other colour or the page's edge at both ends.
        for (int k = s; k < e; ++k) ASSERT_EQ(p.Get(k, y), !bg);
        if (s > 0) {
          ASSERT_EQ(p.Get(s - 1, y), !!bg);
        }
        if (e < w) {
          ASSERT_EQ(p.Get(e, y), !!bg);
        }
        int ys = y, ye = 0;
        ASSERT_EQ(page.FindColumnRun(x, ys, ye), p.Get(x, y) ? 0 : 1);
        ASSERT_LE(ys, y);
        ASSERT_GT(ye, y);
      }
    }
    for (int t = 0; t < 50; ++t) {
      RecRect r;
      r.left = static_cast<int>(rng() % w);
      // The remainder is at most w - left - 1, so right never passes w and the rectangle is never
      // empty. The rows work the same way.
      r.right = r.left + 1 + static_cast<int>(rng() % (w - r.left));
      r.top = static_cast<int>(rng() % h);
      r.bottom = r.top + 1 + static_cast<int>(rng() % (h - r.top));
      std::vector<int> rows, cols;
      ProfileStats rs, cs;
      const int rd = page.RowProfile(r, rs, rows);
      page.ColumnProfile(r, cs, cols);
      long sum = 0;
      int lo = 1 << 30, hi = 0;
      for (int y = r.top; y < r.bottom; ++y) {
        int n = 0;
        for (int x = r.left; x < r.right; ++x) n += p.Get(x, y);
        ASSERT_EQ(rows[y - r.top], n);
        sum += n;
        lo = std::min(lo, n);
        hi = std::max(hi, n);
      }
      const int n = r.bottom - r.top;
      EXPECT_EQ(rs.min, lo);
      EXPECT_EQ(rs.max, hi);
      // The mean is rounded, halves upwards: 7 pixels over 2 rows give (1 + 7) / 2 = 4.
      EXPECT_EQ(rs.mean, (n / 2 + sum) / n);
      // RowProfile returns the spread between its fullest and emptiest row.
      EXPECT_EQ(rd, hi - lo);
      for (int x = r.left; x < r.right; ++x) {
        int c = 0;
        for (int y = r.top; y < r.bottom; ++y) c += p.Get(x, y);
        ASSERT_EQ(cols[x - r.left], c);
      }
    }
  }
}

// The record of one line of `length` pixels, coded a pixel at a time.
std::vector<std::uint16_t> RecordOf(const std::vector<bool>& ink, std::uint16_t prevLength) {
  std::vector<std::uint16_t> pairs;
  bool on = false;
  std::uint16_t count = 0;
  for (std::size_t i = 0; i < ink.size(); ++i) {
    // Only changes of colour are noted, and the line starts as paper, so starts and ends of ink
    // alternate. Ink at 2 to 4 in a line of 8 gives 2, 5 and then the closing 8, 8.
    if (ink[i] != on) pairs.push_back(static_cast<std::uint16_t>(i));
    on = ink[i];
    count = static_cast<std::uint16_t>(count + on);
  }
  const auto length = static_cast<std::uint16_t>(ink.size());
  // The length ends a run that reaches the line's end, or else forms an empty pair with the second
  // push. Ink from 2 to the end of 8 gives just 2, 8. Either way the count of words is even.
  pairs.push_back(length);
  if (!on) pairs.push_back(length);
  std::vector<std::uint16_t> r(kRunPairs, 0);
  r[kRunLength] = static_cast<std::uint16_t>(kRunPairs + pairs.size());
  r[kRunPrevLength] = prevLength;
  r[kRunInk] = count;
  r.insert(r.end(), pairs.begin(), pairs.end());
  return r;
}

// Rows wider than one 64-bit word and either polarity, with ink in the row
// padding: every record as a pixel-by-pixel coder writes it.
TEST(RunImage, RecordsAcrossWordEdgesMatchAPixelCoder) {
  std::mt19937 rng(11);
  // Widths just below, at and above the 64-bit word edges, where a run has to carry over from one
  // word to the next.
  for (const int w : {63, 64, 65, 127, 129, 200}) {
    const int h = 40;
    PagePainter p(w, h);
    // The upper half is about half ink, with many short runs; the lower half has about one ink
    // pixel in nine and longer stretches of paper.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (rng() % (y < h / 2 ? 2 : 9) == 0) p.Set(x, y);
    p.Box(w - 3, 0, w, 5);  // ink to the right edge
    for (const bool invert : {false, true}) {
      SCOPED_TRACE(testing::Message() << "width " << w << (invert ? " inverted" : ""));
      RasterImagePtr img = ImageOf(p, invert);
      RecPageView view;
      ASSERT_EQ(RecViewRasterImage(*img, view), RecPageStatus::Ok);
      PageAnalysis page;
      page.BuildRuns(view);
      // Row records cover the stored length with its padding. Only the first w entries are filled
      // from the page, so the rest are expected as paper.
      const int stored = view.info.bytesPerRow * 8;
      std::uint16_t prev = 0;
      for (int y = 0; y < h; ++y) {
        std::vector<bool> ink(static_cast<std::size_t>(stored), false);
        for (int x = 0; x < w; ++x) ink[static_cast<std::size_t>(x)] = p.Get(x, y);
        const std::vector<std::uint16_t> want = RecordOf(ink, prev);
        const RunRecord r = page.Row(y);
        ASSERT_EQ(std::vector<std::uint16_t>(r, r + r[kRunLength]), want) << "row " << y;
        prev = want[kRunLength];
      }
      // Columns follow the rows' count of stored columns; those past the
      // width are paper and not looked up.
      prev = 0;
      // The first column again expects a previous length of 0: the columns' chain of lengths does
      // not continue from the rows.
      for (int x = 0; x < w; ++x) {
        std::vector<bool> ink(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) ink[static_cast<std::size_t>(y)] = p.Get(x, y);
        const std::vector<std::uint16_t> want = RecordOf(ink, prev);
        const RunRecord r = page.Column(x);
        ASSERT_EQ(std::vector<std::uint16_t>(r, r + r[kRunLength]), want) << "column " << x;
        prev = want[kRunLength];
      }
    }
  }
}

TEST(RunImage, ProfileOutsideThePageGivesZeros) {
  PagePainter p(32, 32);
  p.Box(0, 0, 32, 32);
  PageAnalysis page;
  page.BuildRuns(p.Packed());
  // The 77s show whether a refused rectangle writes to the profile: it must leave the values alone
  // and clear the stats.
  std::vector<int> prof(4, 77);
  ProfileStats s{1, 2, 3};
  // In turn: left of the page, one column past its right edge, no width, no height.
  for (RecRect r : {RecRect{-1, 0, 5, 5}, RecRect{0, 0, 33, 5}, RecRect{3, 3, 3, 9}, RecRect{0, 9, 5, 9}}) {
    EXPECT_EQ(page.ColumnProfile(r, s, prof), 0);
    EXPECT_EQ(s.max, 0);
    EXPECT_EQ(prof[0], 77);
  }
  // Here 0 is the true spread of a single full row, not a refusal; the minimum and mean of 32 tell
  // the two apart.
  EXPECT_EQ(page.RowProfile({0, 4, 32, 5}, s, prof), 0);
  EXPECT_EQ(s.min, 32);
  EXPECT_EQ(s.mean, 32);
}

}  // namespace
}  // namespace qv::rec
