#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <vector>

#include "notation/draw/drawn_boxes.h"
#include "notation/metrics/staff_access.h"
#include "notation/tests/drawn_page.h"
#include "platform/gdi/fonts.h"
#include "score/objects/enf_document.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/records/record_view.h"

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

// A recognised arpeggio's box may stop inside its chord's outer heads while
// its line runs on to them: a repaint of just the rows past the box (a few
// rows a scroll uncovers) draws them as the whole page has them.
TEST(ArpeggioDrawing, ARepaintOfTheRowsItsLineRunsPastItsBoxDrawsThem) {
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  CEnfDocument doc;
  ASSERT_TRUE(doc.ReadEnfFile(QV_NOTATION_DATA_DIR "/arpeggios.enf")) << doc.LastError();
  NotationSettings settings;
  std::vector<DrawnBox> boxes;
  ASSERT_FALSE(DrawFirstPageInk(doc, settings, boxes).isNull());
  const auto staff =
      std::find_if(boxes.begin(), boxes.end(), [](const DrawnBox& b) { return b.kind == DrawnKind::kStaff; });
  const auto line = std::find_if(boxes.begin(), boxes.end(), [](const DrawnBox& b) {
    return b.kind == DrawnKind::kArpeggio && b.staff == 0 && b.system == 0;
  });
  ASSERT_NE(staff, boxes.end());
  ASSERT_NE(line, boxes.end());
  const int space = staff->box.Height() / 4, rows = space / 2;
  // The box as recognition gives it: within the heads the line runs along.
  ASSERT_TRUE(StoSeekSystem(doc.Store(), 0, 0) && StoSeekStaff(doc.Store(), 0, 0));
  std::uint8_t* record = StaffRecordView(doc.Store(), 0).At(line->record, static_cast<int>(record_field::kBox + 8));
  ASSERT_NE(record, nullptr);
  Rect16 box = GetRect(record, record_field::kBox);
  box.top = static_cast<std::int16_t>(line->box.top - staff->box.top + space);
  box.bottom = static_cast<std::int16_t>(line->box.bottom - staff->box.top - space);
  PutRect(record, record_field::kBox, box);
  boxes.clear();
  const QImage page = DrawFirstPageInk(doc, settings, boxes);
  ASSERT_FALSE(page.isNull());
  for (const int from : {line->box.top, line->box.bottom - rows}) {
    SCOPED_TRACE(testing::Message() << "rows from " << from);
    std::vector<DrawnBox> strip;
    const QImage picture = DrawFirstPageInk(doc, settings, strip, page.width(), rows, 0, from);
    ASSERT_FALSE(picture.isNull());
    int differ = 0;
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t *repainted = picture.constScanLine(y), *whole = page.constScanLine(from + y);
      for (int x = line->box.left; x < line->box.right; ++x)
        differ += (repainted[x] < kInkBelow) != (whole[x] < kInkBelow);
    }
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace
}  // namespace qv::notation::test
