#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "notation/draw/drawn_boxes.h"
#include "notation/edit/score_editor.h"
#include "notation/tests/drawn_page.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/painter_dc.h"
#include "score/objects/enf_document.h"
#include "score/store/cursors.h"
#include "score/store/walkers.h"

namespace qv::notation::test {
namespace {

constexpr int kPageWidth = 2550, kPageHeight = 3300;
constexpr int kInkBelow = 128;  // grey level under which a pixel is ink
constexpr int kSlack = 1;       // a pixel of anti-aliased edge around a box

// Every pixel of ink on each committed sample page lies in the box of an
// object the drawing reported (the staff's band aside, which is no ink of
// its own); and those boxes are kept to the ink: none reaches more than a
// few pixels past what was drawn.
TEST(DrawnBoxes, EveryInkPixelOfTheSamplePagesBelongsToAReportedObject) {
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QV_NOTATION_DATA_DIR)) {
    if (entry.path().extension() != ".enf") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    CEnfDocument doc;
    ASSERT_TRUE(doc.ReadEnfFile(entry.path())) << doc.LastError();
    NotationSettings settings;
    settings.measureNumbers = 1;
    settings.partLabelMode = 2;
    std::vector<DrawnBox> boxes;
    const QImage page = DrawFirstPageInk(doc, settings, boxes, kPageWidth, kPageHeight);
    ASSERT_FALSE(page.isNull());
    std::vector<std::uint8_t> covered(static_cast<std::size_t>(kPageWidth) * kPageHeight, 0);
    for (const DrawnBox& b : boxes) {
      if (b.kind == DrawnKind::kStaff) continue;
      const int left = std::max(0, b.box.left - kSlack), right = std::min(kPageWidth, b.box.right + kSlack);
      const int top = std::max(0, b.box.top - kSlack), bottom = std::min(kPageHeight, b.box.bottom + kSlack);
      for (int y = top; y < bottom; ++y)
        std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(y) * kPageWidth + left, std::max(0, right - left), 1);
      // The box holds ink near each of its edges (a speck of a few pixels
      // may be too faint to count).
      constexpr int kSpeck = 16;
      if (b.box.Width() * b.box.Height() < kSpeck) continue;
      int inkLeft = kPageWidth, inkRight = -1, inkTop = kPageHeight, inkBottom = -1;
      for (int y = std::max(0, b.box.top); y < std::min(kPageHeight, b.box.bottom); ++y)
        for (int x = std::max(0, b.box.left); x < std::min(kPageWidth, b.box.right); ++x)
          if (page.constScanLine(y)[x] < kInkBelow)
            inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x), inkTop = std::min(inkTop, y),
            inkBottom = std::max(inkBottom, y);
      constexpr int kLoose = 3;
      EXPECT_TRUE(inkRight >= 0 && inkLeft - b.box.left <= kLoose && b.box.right - 1 - inkRight <= kLoose &&
                  inkTop - b.box.top <= kLoose && b.box.bottom - 1 - inkBottom <= kLoose)
          << NotaDrawnKindName(b.kind) << " box " << b.box.left << "," << b.box.top << " " << b.box.right << ","
          << b.box.bottom << " holds ink " << inkLeft << "," << inkTop << " " << inkRight + 1 << "," << inkBottom + 1;
    }
    int missed = 0;
    for (int y = 0; y < kPageHeight; ++y) {
      const std::uint8_t* row = page.constScanLine(y);
      for (int x = 0; x < kPageWidth; ++x)
        if (row[x] < kInkBelow && !covered[static_cast<std::size_t>(y) * kPageWidth + x] && ++missed <= 5)
          ADD_FAILURE() << "ink at " << x << "," << y << " in no reported box";
    }
    EXPECT_EQ(missed, 0);
  }
  EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace qv::notation::test
