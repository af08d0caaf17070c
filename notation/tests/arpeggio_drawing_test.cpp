#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <vector>

#include "notation/draw/drawn_boxes.h"
#include "notation/tests/drawn_page.h"
#include "platform/gdi/fonts.h"
#include "score/objects/enf_document.h"

namespace qv::notation::test {
namespace {

constexpr int kInkBelow = 128;  // grey level under which a pixel is ink

// arpeggios.enf (entered with score-edit, see data/README.md): a plain
// arpeggio beside a chord of the upper staff, one joining a chord that stands
// in both staves, and one with its arrow beside a chord of the lower staff.
// Each is drawn as one unbroken wave along its chord: from the highest head to
// the lowest, within half a space, never running on past the chord.
TEST(ArpeggioDrawing, OneUnbrokenWaveFromTheHighestHeadToTheLowest) {
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  CEnfDocument doc;
  ASSERT_TRUE(doc.ReadEnfFile(QV_NOTATION_DATA_DIR "/arpeggios.enf")) << doc.LastError();
  // The page as score-render draws it (on the editing cursor), as the view
  // does (its own cursor) and as Copy Page as Bitmap does (the scratch one):
  // each arpeggio, the joined one too, is drawn once.
  for (const int cursor : {0, 1, 3}) {
    SCOPED_TRACE(testing::Message() << "drawn on cursor " << cursor);
    NotationSettings settings;
    std::vector<DrawnBox> boxes;
    const QImage page = DrawFirstPageInk(doc, settings, boxes, 2550, 3300, cursor);
    ASSERT_FALSE(page.isNull());
    int space = 0;
    for (const DrawnBox& b : boxes)
      if (b.kind == DrawnKind::kStaff) space = b.box.Height() / 4;
    ASSERT_GT(space, 0);
    int arpeggios = 0;
    for (const DrawnBox& a : boxes) {
      if (a.kind != DrawnKind::kArpeggio) continue;
      ++arpeggios;
      SCOPED_TRACE(testing::Message() << "arpeggio at " << a.box.left << "," << a.box.top);
      // The chord: the heads just right of it, in either staff.
      int top = page.height(), bottom = 0;
      for (const DrawnBox& h : boxes)
        if (h.kind == DrawnKind::kHead && h.box.left >= a.box.right && h.box.left < a.box.right + 3 * space)
          top = std::min(top, h.box.top), bottom = std::max(bottom, h.box.bottom);
      ASSERT_LT(top, bottom);
      EXPECT_NEAR(a.box.top, top, space / 2);
      EXPECT_NEAR(a.box.bottom, bottom, space / 2);
      int gaps = 0;
      for (int y = a.box.top; y < a.box.bottom; ++y) {
        const std::uint8_t* row = page.constScanLine(y);
        if (std::none_of(row + a.box.left, row + a.box.right, [](std::uint8_t g) { return g < kInkBelow; })) ++gaps;
      }
      EXPECT_EQ(gaps, 0) << "rows without ink";
    }
    EXPECT_EQ(arpeggios, 3);
  }
}

}  // namespace
}  // namespace qv::notation::test
