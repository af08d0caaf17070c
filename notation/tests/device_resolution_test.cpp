#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "notation/tests/notation_fixture.h"
#include "score/objects/enf_document.h"

namespace qv::notation::test {
namespace {

constexpr int kUnitsPerInch = 300;

// A recording context that says it is a printer of the given resolution; its
// pixels are still the caller's, as a printer page's are.
class PrinterLikeDC : public gdi::RecordingDC {
 public:
  PrinterLikeDC(int width, int height, int dpi) : RecordingDC(width, height), m_dpi(dpi) { SetPrinting(true); }
  int LogPixelsY() const override { return m_dpi; }

 private:
  int m_dpi;
};

// The committed sample score, its first page ready to draw.
struct SampleFile : ::testing::Test {
  CEnfDocument doc;
  std::unique_ptr<CScoreEditor> editor;

  void SetUp() override {
    gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
    ASSERT_TRUE(doc.ReadEnfFile(QV_NOTATION_SAMPLE_FILE));
    editor = std::make_unique<CScoreEditor>(doc.Header(), doc.Store());
    editor->GetTextStyles() = doc.Styles();
    editor->Activate();
    StoResetCursor(doc.Store(), 0);
    ASSERT_TRUE(StoSeekSection(doc.Store(), 0, 0) && StoSeekPage(doc.Store(), 0, 0));
  }
  void Draw(gdi::RecordingDC& dc, int dpi) {
    dc.Inner().FillSolidRect(dc.GetClipBox(), 0xFFFFFF);
    const ScaleFactor scale(dpi, kUnitsPerInch);
    ASSERT_EQ(editor->DrawPage(0, dc, scale), 1);
  }
};

// Every text drawn: its position and the height of the font it was drawn in.
struct TextCall {
  int x, y, height;
  std::string text;
};
std::vector<TextCall> Texts(const gdi::RecordingDC& dc) {
  std::vector<TextCall> out;
  int height = 0;
  for (const std::string& c : dc.Calls()) {
    int h = 0, x = 0, y = 0;
    if (std::sscanf(c.c_str(), "SelectFont(\"%*[^\"]\",%d", &h) == 1) height = std::abs(h);
    if (std::sscanf(c.c_str(), "TextOut(%d,%d,", &x, &y) == 2) out.push_back({x, y, height, c.substr(c.find('"'))});
  }
  return out;
}

TEST_F(SampleFile, PageScalesWithTheMappingNotWithTheDeviceResolution) {
  // 75 and 300 dpi keep the sample's staff spacing (20 units) whole in pixels,
  // so every size and place scales by exactly the ratio but for rounding.
  constexpr int kSmall = 75, kRatio = 4;
  gdi::RecordingDC small(2550 / kRatio, 3300 / kRatio);
  Draw(small, kSmall);
  const std::vector<TextCall> smallTexts = Texts(small);
  ASSERT_GE(smallTexts.size(), 30u);

  // The same mapping on a context claiming to be a 1200-dpi printer draws
  // exactly the same.
  PrinterLikeDC printer(2550 / kRatio, 3300 / kRatio, 1200);
  Draw(printer, kSmall);
  EXPECT_EQ(printer.Calls(), small.Calls());

  // Four times the resolution: every text four times as far and as big,
  // within one pixel of the small drawing for sizes, and two for places (a
  // glyph is placed by its ink box, whose corners round separately).
  for (bool printing : {false, true}) {
    PrinterLikeDC big(2550, 3300, printing ? 1200 : 96);
    big.SetPrinting(printing);
    Draw(big, kSmall * kRatio);
    const std::vector<TextCall> bigTexts = Texts(big);
    ASSERT_EQ(bigTexts.size(), smallTexts.size()) << printing;
    for (std::size_t i = 0; i < bigTexts.size(); ++i) {
      const TextCall &b = bigTexts[i], &s = smallTexts[i];
      SCOPED_TRACE(b.text + (printing ? " printing" : ""));
      EXPECT_EQ(b.text, s.text);
      EXPECT_NEAR(b.x, kRatio * s.x, 2 * kRatio);
      EXPECT_NEAR(b.y, kRatio * s.y, 2 * kRatio);
      EXPECT_NEAR(b.height, kRatio * s.height, kRatio);
    }
  }
}

TEST_F(SampleFile, EveryStaffLineHasInkAtSmallScales) {
  for (int dpi : {50, 75, 100}) {
    SCOPED_TRACE(dpi);
    const int width = 2550 * dpi / kUnitsPerInch, height = 3300 * dpi / kUnitsPerInch;
    gdi::RecordingDC dc(width, height);
    Draw(dc, dpi);
    const QImage& image = dc.Inner().Bitmap();
    int lines = 0;
    for (const std::string& c : dc.Calls()) {
      int l, t, r, b;
      if (std::sscanf(c.c_str(), "Rectangle(%d,%d,%d,%d)", &l, &t, &r, &b) != 4 || r - l < width / 2) continue;
      ++lines;
      int inked = 0;
      for (int x = l; x < r; ++x) inked += (image.pixel(x, t) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
      EXPECT_GE(inked, (r - l) * 9 / 10) << c;
    }
    EXPECT_EQ(lines, 10);
  }
}

}  // namespace
}  // namespace qv::notation::test
