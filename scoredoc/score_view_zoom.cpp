// The zoom window fed from the score: the notation, or the scanned page the
// notation came from, magnified around the pointer. The window itself only
// asks; the view under the pointer paints.

#include <algorithm>

#include "image/display/dib_section.h"
#include "imagedoc/zoom_window.h"
#include "platform/gdi/cdc.h"
#include "platform/gdi/painter_dc.h"
#include "scoredoc/score_controllers.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {

// The pointer's place over the notation is turned into a page, kept in m_zoomKey, and a point on
// it, which goes to the shared CZoomWnd along with this view's window handle. The window's
// messages then come back to the view, which draws the scan or the notation around that point.
// Source, magnification and mouse mode live in the window's state, not in the view. The handle has
// to be given before a refresh and withdrawn when the view is destroyed.
constexpr int kPercent = 100;
constexpr gdi::ColorRef kWorkspace = 0x808080;

// The menu record of the zoom window a view command chooses; -1 when none.
int ZoomRecordOf(UINT command) {
  for (std::size_t i = 0; i < kZoomMenuRecords.size(); ++i)
    if (kZoomMenuRecords[i].viewCommand == command) return static_cast<int>(i);
  return -1;
}

}  // namespace

void CScoreView::MapZoomWindowCommands() {
  // This is the same test PaintZoomWindow makes before drawing, so a 1 goes with a paint that
  // first fills the whole client area.
  MapMessage(kMsgZoomErase, [this](WPARAM, LPARAM) -> LRESULT { return CanFeedZoomWindow() ? 1 : 0; });
  MapMessage(kMsgZoomPaint, [this](WPARAM dc, LPARAM) -> LRESULT {
    if (dc != 0) PaintZoomWindow(reinterpret_cast<CDC*>(dc));
    return 0;
  });
  MapCommand(kCmdZoomWindowNone, [this] {
    // Hiding also restores the image pane, so without this test choosing None with no zoom window
    // open would still bring that pane back.
    if (CZoomWnd::Instance().IsShown()) ScorePane()->ShowZoomWindow(false);
  });
  MapCommand(kCmdZoomShowHide, [this] { ScorePane()->ShowZoomWindow(!CZoomWnd::Instance().IsShown()); });
  MapCommandRange(kCmdZoomWindowImage, kCmdZoomWindow3x, [this](UINT id) {
    // Shown first: a window made now takes its kept options, then the choice.
    if (!CZoomWnd::Instance().IsShown()) ScorePane()->ShowZoomWindow(true);
    CZoomWnd::Instance().SelectRecord(ZoomRecordOf(id));
  });
  MapUpdate(kCmdZoomWindowNone, [](CCmdUI* ui) { ui->SetRadio(!CZoomWnd::Instance().IsShown()); });
  MapUpdate(kCmdZoomShowHide, [](CCmdUI* ui) { ui->SetCheck(CZoomWnd::Instance().IsShown() ? 1 : 0); });
  MapUpdateRange(kCmdZoomWindowImage, kCmdZoomWindow3x, [](CCmdUI* ui) {
    const CZoomWnd& zoom = CZoomWnd::Instance();
    const bool sourceChoice = ui->m_nID == kCmdZoomWindowImage || ui->m_nID == kCmdZoomWindowScore;
    // While the window is hidden None carries the radio mark, so the two source entries must drop
    // theirs; the other entries of the range keep showing the stored choice.
    ui->SetRadio(zoom.State().IsRecordSet(ZoomRecordOf(ui->m_nID)) != 0 && (!sourceChoice || zoom.IsShown()));
  });
}

// Showing the zoom window removes the image pane, so commands are passed to a notation pane, whose
// handle stays usable. With no such pane the view itself serves.
CScoreView* CScoreView::ScorePane() {
  if (!IsImagePane()) return this;
  for (CScoreView* other : OtherPanes())
    if (!other->IsImagePane()) return other;
  return this;
}

void CScoreView::ShowZoomWindow(bool show) {
  CZoomWnd& zoom = CZoomWnd::Instance();
  auto* frame = dynamic_cast<CScoreFrame*>(GetParentFrame());
  if (!show) {
    zoom.Hide();
    // The scanned page goes back above the notation.
    if (frame != nullptr) frame->RestoreImagePane();
    return;
  }
  // The zoom window takes the image pane's place.
  if (frame != nullptr) frame->RemoveImagePane();
  zoom.ShowFor(m_hWnd);
}

bool CScoreView::ZoomShowsImage() const { return (CZoomWnd::Instance().State().Flags() & kZoomSourceImage) != 0; }

// A negative section in m_zoomKey means there is no page to show. The scan needs only an image
// file, while the notation needs a loaded score and no controllers on display.
bool CScoreView::CanFeedZoomWindow() {
  if (!CZoomWnd::Instance().IsShown() || m_zoomKey.section < 0) return false;
  if (ZoomShowsImage()) return !PageImageFile(m_zoomKey).empty();
  CScoreDocument* doc = GetScoreDocument();
  return doc != nullptr && doc->HasScore() && !ControllersShown();
}

void CScoreView::FeedZoomWindow(CPoint client, bool click) {
  CZoomWnd& zoom = CZoomWnd::Instance();
  if (!zoom.IsShown() || IsImagePane()) return;
  if (!(zoom.State().Flags() & (click ? kZoomMouseClick : kZoomMouseTrack))) return;
  gdi::Point page;
  // Off the pages nothing is sent, so the window is not refreshed for such a point.
  if (!ClientToPage(client, m_zoomKey, page)) return;
  zoom.State().PushSource(m_hWnd);
  const CPoint at{page.x, page.y};
  zoom.Refresh(&at, 0, false);
}

// Unlike FeedZoomWindow, this ignores the mouse flags and hands over no new point.
void CScoreView::RefreshZoomWindow() {
  CZoomWnd& zoom = CZoomWnd::Instance();
  if (!zoom.IsShown() || IsImagePane()) return;
  zoom.State().PushSource(m_hWnd);
  zoom.Refresh(nullptr, 0, false);
}

void CScoreView::PaintZoomWindow(CDC* dc) {
  CZoomWnd& zoom = CZoomWnd::Instance();
  CRect client;
  zoom.GetClientRect(&client);
  if (!CanFeedZoomWindow()) return;
  // The view's own zoom times the window's magnification.
  const int percent = ZoomPercent(m_zoomIndex) * zoom.State().ZoomFactor();
  const ScaleFactor scale(percent, kPercent);
  const int w = client.Width(), h = client.Height();
  const int cx = scale.Scale(zoom.Point().x), cy = scale.Scale(zoom.Point().y);
  // The far edges are the near ones plus the full size, so odd sizes lose no pixel: with cx 300
  // and w 101 the part runs from 250 to 351.
  const gdi::Rect part{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
  if (ZoomShowsImage()) {
    dc->FillSolidRect({0, 0, w, h}, kWorkspace);
    CScoreDocument* doc = GetScoreDocument();
    const std::filesystem::path file = PageImageFile(m_zoomKey);
    zoom.SetSource(file, std::max(StoGetPageImageNumber(doc->Store(), kCursor), 1));
    const RasterImage* image = zoom.PageImage();
    if (image == nullptr) return;
    // Image pixels are the page's score units.
    const int x0 = std::max(scale.Unscale(part.left), 0), y0 = std::max(scale.Unscale(part.top), 0);
    const int x1 = std::min(scale.Unscale(part.right) + 1, image->width());
    const int y1 = std::min(scale.Unscale(part.bottom) + 1, image->height());
    if (x1 <= x0 || y1 <= y0) return;
    dc->StretchDIBits({scale.Scale(x0) - part.left, scale.Scale(y0) - part.top, scale.Scale(x1) - part.left,
                       scale.Scale(y1) - part.top},
                      {x0, y0, x1, y1}, ImgDibView(image), gdi::SRCCOPY);
    return;
  }
  const gdi::ColorRef paper = ScorePaneColour();
  dc->FillSolidRect({0, 0, w, h}, paper);
  CScoreDocument* doc = GetScoreDocument();
  // Near the page's top or left the part starts below zero. A left edge of -20 is rendered from 0
  // and placed at x = 20, leaving plain paper before it.
  const gdi::Rect inside{std::max(part.left, 0), std::max(part.top, 0), part.right, part.bottom};
  const QImage piece = RenderPagePart(*doc->Editor(), kCursor, m_zoomKey, scale, inside, paper);
  auto* target = dynamic_cast<gdi::PainterDC*>(&dc->Target());
  if (piece.isNull() || target == nullptr) return;
  target->BitBlt(inside.left - part.left, inside.top - part.top, piece.width(), piece.height(), piece, 0, 0,
                 gdi::SRCCOPY);
}

void CScoreView::OnDestroy() {
  // The shared window can outlive this view, so its handle is taken out of the sources first.
  CZoomWnd::Instance().State().RemoveSource(m_hWnd);
  CScrollView::OnDestroy();
}

}  // namespace qv::scoredoc
