/*
 * Shows the current page of an image document at a chosen zoom and turns mouse, key and menu input
 * into edits of that page. Tools share one tracker rectangle in scrolled view pixels: a button
 * press starts it, moves extend it and the release turns it into a selection or an edit. Page
 * coordinates come from it through ToPage. Selected or pasted pixels float above the page until
 * CommitFloating writes them in. Edits save an undo state before touching the page and report to
 * the document afterwards. OnUpdate then discards the cached reduction and refits the scroll
 * range.
 */
#include "imagedoc/image_view.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "image/display/dib_section.h"
#include "image/image_geometry.h"
#include "imagedoc/image_doc.h"
#include "imagedoc/zoom_window.h"
#include "platform/core/clipboard.h"
#include "platform/core/resources.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"
#include "platform/ui/wnd.h"

namespace qv {

namespace {

constexpr gdi::ColorRef kWorkspace = 0xABABAB;  // the MDI workspace grey
// A colour value holds red in its lowest byte, as in GDI, so this is red and not blue.
constexpr gdi::ColorRef kDeskewRed = 0x0000FF;
// View pixels moved by one arrow key press; OnUpdate hands it to the scroll view as the line size.
constexpr int kLineStep = 16;
constexpr int kPercent = 100;
// Status bar panes of the main frame.
constexpr int kPanePage = 1, kPanePoint = 2, kPaneSize = 3, kPaneZoom = 4;
// The command ids of those panes in the main window's status bar.
constexpr UINT kPaneIds[] = {22, 17, 18, 16};
// The template for the page pane; ShowPanes falls back to English text when the resource cannot be
// loaded.
constexpr std::uint32_t kPageStatusString = 24695;
constexpr const char* kTimes = "\u00d7";

std::string Pair(int a, int b, const char* between) { return std::to_string(a) + between + std::to_string(b); }

// The drawing tools' cursors, drawn once: a cross with an open centre for
// the line, brush and deskew tools, a magnifier for the zoom tool; black
// with a white rim so that they show on ink and paper alike.
QCursor ToolCursor(int id) {
  constexpr int kSize = 32, kMid = 15;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Runs the same drawing twice, first in white 3 wide, then in black 1 wide on top. In the other
  // order the white would cover the black.
  const auto stroke = [&](const std::function<void()>& draw) {
    for (const auto& [colour, width] : {std::pair{Qt::white, 3}, std::pair{Qt::black, 1}}) {
      p.setPen(QPen(colour, width));
      draw();
    }
  };
  if (id == CImageView::kCursorZoom) {
    stroke([&] {
      p.drawEllipse(QPoint(12, 12), 8, 8);
      p.drawLine(18, 18, 27, 27);
      p.drawLine(8, 12, 16, 12);
      p.drawLine(12, 8, 12, 16);
    });
    p.end();
    // The hot spot is the centre of the lens, not the middle of the pixmap, so a click lands where
    // the lens is centred.
    return QCursor(pixmap, 12, 12);
  }
  // Each arm stops 4 pixels short of the middle, so the pixel under the hot spot stays visible.
  stroke([&] {
    p.drawLine(kMid, 2, kMid, kMid - 4);
    p.drawLine(kMid, kMid + 4, kMid, kSize - 3);
    p.drawLine(2, kMid, kMid - 4, kMid);
    p.drawLine(kMid + 4, kMid, kSize - 3, kMid);
  });
  p.end();
  return QCursor(pixmap, kMid, kMid);
}

}  // namespace

namespace {

// Offset within the settings' view block of the byte that holds the zoom index.
constexpr std::size_t kViewBlockZoom = 1;

// Gives null when the settings hold no block or one shorter than kImageViewBlockSize, so callers
// may index it after a null check alone.
std::uint8_t* ViewBlock() {
  const ImageDocSettings& s = ImageDocSettingsInUse();
  return s.viewBlock != nullptr && s.viewSize >= kImageViewBlockSize ? s.viewBlock : nullptr;
}

}  // namespace

// Answers -1 when nothing usable is kept. The stored byte comes from outside this code, so it is
// checked against the zoom table before it can serve as an index.
int ImgKeptZoomIndex() {
  const std::uint8_t* block = ViewBlock();
  return block != nullptr && block[kViewBlockZoom] < kImageZoomPercents.size() ? block[kViewBlockZoom] : -1;
}

// An index outside the zoom table is ignored and leaves the byte as it was. Valid ones run from 0
// to 11, so the cast to a byte loses nothing.
void ImgKeepZoomIndex(int index) {
  if (std::uint8_t* block = ViewBlock(); block && index >= 0 && index < static_cast<int>(kImageZoomPercents.size()))
    block[kViewBlockZoom] = static_cast<std::uint8_t>(index);
}

// With several views open, the one destroyed last decides the zoom the next new view starts with.
CImageView::~CImageView() { ImgKeepZoomIndex(m_zoomIndex); }

CImageView::CImageView() {
  // A new view opens at the zoom the last one closed with.
  if (const int kept = ImgKeptZoomIndex(); kept >= 0) m_zoomIndex = kept;
  // The twelve ids run parallel to kImageZoomPercents: 270 gives index 0 (8 %), 276 gives index 6
  // (25 %). Adding a zoom means widening both.
  MapCommandRange(kCmdImageZoomFirst, kCmdImageZoomLast,
                  [this](UINT id) { SetZoomIndex(int(id - kCmdImageZoomFirst)); });
  MapUpdateRange(kCmdImageZoomFirst, kCmdImageZoomLast,
                 [this](CCmdUI* ui) { ui->SetRadio(int(ui->m_nID - kCmdImageZoomFirst) == m_zoomIndex); });
  // A disabled pane hides its text: the panes are this view's while it
  // shows a page.
  for (UINT id : kPaneIds)
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(GetDocument() && GetDocument()->Pages().CurrentPage()); });
  MapCommand(kCmdImageCrop, [this] {
    CImageDoc* doc = GetDocument();
    if (!doc || TrackerEmpty()) return;
    CWaitStatus wait;
    // A copy is put in order, since a rectangle dragged up or to the left has its corners swapped
    // and Crop is given the top left corner first.
    gdi::Rect r = m_tracker.Rect();
    r.Normalize();
    const PagePoint a = ToPage({r.left, r.top}), b = ToPage({r.right, r.bottom});
    // The rectangle describes a place on the uncropped page, so it is cleared before the page
    // changes.
    EmptyTracker();
    doc->Crop(a.x, a.y, b.x, b.y);
  });
  MapUpdate(kCmdImageCrop, [this](CCmdUI* ui) {
    ui->Enable(GetDocument() && GetDocument()->GetTool() == kToolSelect && !TrackerEmpty());
  });
  MapCommand(kCmdZoomShowHide, [this] {
    CZoomWnd& zoom = CZoomWnd::Instance();
    if (zoom.IsShown()) zoom.Hide();
    else zoom.ShowFor(m_hWnd);
  });
  MapUpdate(kCmdZoomShowHide, [](CCmdUI* ui) { ui->SetCheck(CZoomWnd::Instance().IsShown() ? 1 : 0); });
  const auto selectionUpdate = [this](CCmdUI* ui) { ui->Enable(HasSelection()); };
  MapCommand(kCmdImageCopy, [this] { OnCopy(); });
  MapUpdate(kCmdImageCopy, selectionUpdate);
  MapCommand(kCmdImageCut, [this] { OnCut(); });
  MapUpdate(kCmdImageCut, selectionUpdate);
  MapCommand(kCmdImageDelete, [this] { OnDelete(); });
  MapUpdate(kCmdImageDelete, selectionUpdate);
  MapCommand(kCmdImagePaste, [this] { OnPaste(); });
  // Unlike the other selection commands this one does not ask for the selection tool, because
  // OnPaste switches to it by itself.
  MapUpdate(kCmdImagePaste, [this](CCmdUI* ui) {
    ui->Enable(GetDocument() && GetDocument()->Pages().CurrentPage() && AppClipboard().HasFormat(kClipboardDib));
  });
  MapCommand(kCmdImagePrint, [this] {
    CPrintInfo info;
    qv::ui::PrintView(*this, info);
  });
  MapCommand(kCmdImagePrintPdf, [this] {
    CImageDoc* doc = GetDocument();
    if (!doc || !doc->Pages().CurrentPage()) return;
    // The suggested name is the title with its last extension replaced: "scan.tif" becomes
    // "scan.pdf".
    CFileDialog dialog(FALSE, "pdf", std::filesystem::path(doc->GetTitle()).stem().string() + ".pdf",
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "PDF files (*.pdf)|*.pdf||", AfxGetMainWnd());
    if (dialog.DoModal() == IDOK) PrintToPdf(dialog.GetPathName());
  });
  MapCommand(kCmdImageEscape, [this] {
    // The drag ends first, then the rectangle is emptied. OnUpdate finds it empty and so drops a
    // floating piece without writing it into the page.
    m_tracker.EndTrack(false);
    EmptyTracker();
    m_brush.clear();
    OnUpdate(nullptr, 0, nullptr);
  });
}

// Null when no document is attached or it is of another type, which is why callers test the
// result.
CImageDoc* CImageView::GetDocument() const { return dynamic_cast<CImageDoc*>(CView::GetDocument()); }

// An index out of range changes nothing. With a document, all its views are updated, this one
// included, and OnUpdate adjusts the scroll range; without one this view updates itself.
void CImageView::SetZoomIndex(int index) {
  if (index < 0 || index >= int(kImageZoomPercents.size())) return;
  m_zoomIndex = index;
  if (CImageDoc* doc = GetDocument()) doc->UpdateAllViews(nullptr);
  else OnUpdate(nullptr, 0, nullptr);
}

// Adds the scroll offset: client x 5 with the view scrolled by 100 is view x 105. Tracker
// coordinates are of this kind, so they keep their place on the page while the view scrolls.
CPoint CImageView::ViewPoint(CPoint client) const {
  const CPoint scroll = GetScrollPosition();
  return {client.x + scroll.x, client.y + scroll.y};
}

PagePoint CImageView::ToPage(CPoint p) const {
  // The product is formed in 64 bits, so a large coordinate times 100 cannot overflow. At 25 %
  // view x 50 is page x 200; at 400 % view x 7 is page x 1.
  return {static_cast<std::int32_t>(static_cast<std::int64_t>(p.x) * kPercent / ZoomPercent()),
          static_cast<std::int32_t>(static_cast<std::int64_t>(p.y) * kPercent / ZoomPercent())};
}

// Empty without a page. A very small page can also come out 0 wide or high: 10 pixels at 8 % give
// 0, so callers that need a real size raise it to 1.
CRect CImageView::ZoomedPageRect() const {
  const CImageDoc* doc = GetDocument();
  const RasterImage* page = doc ? doc->Pages().CurrentPage() : nullptr;
  if (!page) return {};
  return {0, 0, static_cast<int>(std::int64_t{page->width()} * ZoomPercent() / kPercent),
          static_cast<int>(std::int64_t{page->height()} * ZoomPercent() / kPercent)};
}

void CImageView::OnUpdate(CView*, LPARAM, CObject*) {
  // An edit may change the pixels while the page keeps its address, so comparing pointers in Shown
  // is not enough and the reduction is thrown away on every update.
  m_reduced.reset();
  m_reducedFrom = nullptr;
  CImageDoc* doc = GetDocument();
  if (!doc || !doc->Pages().CurrentPage()) return;
  doc->SyncPenWidthList();
  doc->ShowPenColor();
  const CRect zoomed = ZoomedPageRect();
  SetScrollSizes(MM_TEXT, {std::max(zoomed.Width(), 1), std::max(zoomed.Height(), 1)}, {}, {kLineStep, kLineStep});
  // The rectangle belongs to the selection tool. Emptying it here also makes the next test drop a
  // floating piece when the tool has changed.
  if (doc->GetTool() != kToolSelect) EmptyTracker();
  // A piece floats only over its own page and inside a selection.
  if (m_floating && (TrackerEmpty() || doc->Pages().CurrentPage() != m_floatPage)) DropFloating();
  ShowPanes();
  Invalidate();
}

// Does nothing when the main window is not a frame or has no status bar.
void CImageView::ShowPane(int pane, const std::string& text) const {
  if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd()))
    if (CStatusBar* bar = frame->GetMessageBar()) bar->SetPaneText(pane, text, TRUE);
}

void CImageView::ShowPanes() {
  const CImageDoc* doc = GetDocument();
  const RasterImage* page = doc ? doc->Pages().CurrentPage() : nullptr;
  if (!page) return;
  std::string text = TryLoadResString(kPageStatusString).value_or("Page %d / %d");
  // Each turn replaces the first "%d" still left, so the page number goes in before the count:
  // page index 2 of 12 reads "Page 3 / 12". A template with fewer placeholders just shows fewer
  // numbers.
  for (int value : {doc->Pages().Current() + 1, doc->Pages().Count()})
    if (const std::size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(value));
  ShowPane(kPanePage, text);
  ShowPane(kPaneSize, Pair(page->width(), page->height(), kTimes));
  ShowPane(kPaneZoom, std::to_string(ZoomPercent()) + "%");
}

std::string CImageView::PageXY(CPoint viewPoint) const {
  const PagePoint p = ToPage(viewPoint);
  return Pair(p.x, p.y, ",");
}

// Works on a copy in normal order, so a rectangle dragged up or to the left does not count as
// empty while the tracker keeps its own direction.
bool CImageView::TrackerEmpty() const {
  gdi::Rect r = m_tracker.Rect();
  r.Normalize();
  return r.IsEmpty();
}

void CImageView::EmptyTracker() { m_tracker.Rect() = {}; }

// Hands over the view's capture object, through which the tracker can hold the mouse when a drag
// leaves the window.
void CImageView::BeginTrack(CPoint p, int mode) { m_tracker.BeginTrack(p.x, p.y, &m_capture, mode, 0); }

int CImageView::CursorAt(CPoint client) const {
  const CImageDoc* doc = GetDocument();
  if (!doc) return IDC_ARROW;
  switch (doc->GetTool()) {
    // Only the selection tool goes on to the hit test; its cursor depends on which part of the
    // rectangle lies under the pointer.
    case kToolSelect:
      break;
    case kToolLine:
    case kToolBrush:
    case kToolDeskew:
      return kCursorPen;
    case kToolZoom:
      return kCursorZoom;
    default:
      return IDC_ARROW;
  }
  const CPoint p = ViewPoint(client);
  int hit = m_tracker.HitTest(p.x, p.y);
  // A floating piece moves but does not resize.
  if (m_floating && hit != kTrackMove) hit = kTrackNone;
  switch (hit) {
    case kTrackMove:
      return IDC_SIZEALL;
    case kTrackLeft:
    case kTrackRight:
      return IDC_SIZEWE;
    case kTrackTop:
    case kTrackBottom:
      return IDC_SIZENS;
    case kTrackTopLeft:
    case kTrackBottomRight:
      return IDC_SIZENWSE;
    case kTrackTopRight:
    case kTrackBottomLeft:
      return IDC_SIZENESW;
    default:
      return IDC_ARROW;
  }
}

BOOL CImageView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  const CImageDoc* doc = GetDocument();
  if (!doc || doc->GetTool() == kToolNone) return CScrollView::OnSetCursor(wnd, hitTest, message);
  // This message brings no pointer position, so the one stored by the last OnMouseMove is used.
  const int cursor = CursorAt(m_hoverClient);
  if (cursor == kCursorPen || cursor == kCursorZoom) {
    // Built at first use and kept, because a QPixmap needs the running GUI application and cannot
    // be made during static initialisation.
    static const QCursor pen = ToolCursor(kCursorPen), zoom = ToolCursor(kCursorZoom);
    if (QWidget* canvas = GetCanvas()) canvas->setCursor(cursor == kCursorPen ? pen : zoom);
    return TRUE;
  }
  // The tool's own cursor goes with the tool.
  if (QWidget* canvas = GetCanvas()) canvas->unsetCursor();
  ::SetCursor(LoadStandardCursor(cursor));
  return TRUE;
}

// The trigger is a band 10 pixels wide inside each edge, and everything beyond it. In a client
// area 300 high, y 295 lies below 290 and scrolls down by 10; y 150 does nothing.
void CImageView::AutoScroll(CPoint client) {
  CRect area;
  GetClientRect(&area);
  CPoint by{0, 0};
  if (client.y > area.bottom - kAutoScrollStep) by.y = kAutoScrollStep;
  else if (client.y < area.top + kAutoScrollStep) by.y = -kAutoScrollStep;
  if (client.x > area.right - kAutoScrollStep) by.x = kAutoScrollStep;
  else if (client.x < area.left + kAutoScrollStep) by.x = -kAutoScrollStep;
  if (by.x == 0 && by.y == 0) return;
  const CPoint at = GetScrollPosition();
  // The position is held at 0 or above here, so a drag past the top or left edge cannot ask for a
  // negative one.
  ScrollToPosition({std::max(at.x + by.x, 0), std::max(at.y + by.y, 0)});
  Invalidate();
}

void CImageView::OnActivateView(BOOL activate, CView* activateView, CView* deactivateView) {
  CScrollView::OnActivateView(activate, activateView, deactivateView);
  if (!activate) return;
  ImageDocShown();
  // The panes said what the window in front before showed.
  ShowPanes();
}

// Gives the picture OnDraw should paint: the page itself from 100 % up, below that a reduction
// cached until the next update. The view or the document owns the result, so it must not be kept
// across an update.
const RasterImage* CImageView::Shown() {
  const RasterImage* page = GetDocument() ? GetDocument()->Pages().CurrentPage() : nullptr;
  if (!page || ZoomPercent() >= kPercent) return page;
  // Below full size a grey reduction keeps thin staff lines visible.
  if (m_reducedFrom != page || !m_reduced) {
    const CRect zoomed = ZoomedPageRect();
    m_reduced = ImgAllocEmpty();
    if (!m_reduced ||
        ImgScaleToGrey(m_reduced.get(), page, std::max(zoomed.Width(), 1), std::max(zoomed.Height(), 1)) != kImgOk) {
      // A failed reduction is not fatal: the page itself is returned and shrunk by StretchDIBits.
      // As nothing is cached, the next paint tries again.
      m_reduced.reset();
      return page;
    }
    m_reducedFrom = page;
  }
  return m_reduced.get();
}

void CImageView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const CPoint scroll = GetScrollPosition();
  // The part of the view now on screen, in the same scrolled coordinates as the page and the
  // tracker.
  const gdi::Rect visible{scroll.x, scroll.y, scroll.x + client.Width(), scroll.y + client.Height()};
  const CRect zoomed = ZoomedPageRect();
  const RasterImage* shown = Shown();
  if (shown) {
    dc->StretchDIBits({0, 0, zoomed.right, zoomed.bottom}, {0, 0, shown->width(), shown->height()}, ImgDibView(shown),
                      gdi::SRCCOPY);
  }
  // The workspace right of and below the page.
  if (visible.right > zoomed.right)
    dc->FillSolidRect({std::max(zoomed.right, visible.left), visible.top, visible.right, visible.bottom}, kWorkspace);
  // This strip ends at the page's right edge because the fill above already took the full height
  // beyond it. For a page shown 620 by 877 in an area of 800 by 1000, the first covers x 620 to
  // 800 and this one x 0 to 620, y 877 to 1000.
  if (visible.bottom > zoomed.bottom)
    dc->FillSolidRect(
        {visible.left, std::max(zoomed.bottom, visible.top), std::min(zoomed.right, visible.right), visible.bottom},
        kWorkspace);
  const CImageDoc* doc = GetDocument();
  if (!doc) return;
  switch (doc->GetTool()) {
    case kToolSelect:
      // The piece goes first so that the selection frame lies on top of it.
      if (m_floating) DrawFloating(dc);
      m_tracker.DrawFrame(*dc, nullptr, false);
      break;
    case kToolLine:
      // The pen width is rounded up so that it never vanishes at low zoom: 3 pixels at 25 % give
      // (75 + 99) / 100 = 1.
      if (m_tracker.Mode() != kTrackNone)
        m_tracker.DrawLine(*dc, (doc->GetPenWidth() * ZoomPercent() + kPercent - 1) / kPercent, 0, gdi::R2_NOTXORPEN);
      break;
    case kToolDeskew:
      if (m_tracker.Mode() != kTrackNone) m_tracker.DrawLine(*dc, 1, kDeskewRed, gdi::R2_NOTXORPEN);
      break;
    case kToolBrush:
      if (m_tracker.Mode() != kTrackNone && m_brush.size() > 1) {
        gdi::DcStateGuard keep(*dc);
        dc->SelectPen(
            {gdi::PenStyle::Solid, (doc->GetPenWidth() * ZoomPercent() + kPercent - 1) / kPercent, doc->GetPenColor()});
        const int z = ZoomPercent();
        // Brush points are stored in page pixels, so they are scaled back to view pixels for the
        // preview. A single point has no segment and shows nothing yet.
        dc->MoveTo(m_brush[0].x * z / kPercent, m_brush[0].y * z / kPercent);
        for (std::size_t i = 1; i < m_brush.size(); ++i)
          dc->LineTo(m_brush[i].x * z / kPercent, m_brush[i].y * z / kPercent);
      }
      break;
    default:
      break;
  }
}

void CImageView::OnLButtonDown(UINT, CPoint client) {
  // Comes before the tests for page and tool, so the zoom window follows clicks whichever tool is
  // chosen.
  FeedZoom(client, true);
  CImageDoc* doc = GetDocument();
  if (!doc || !doc->Pages().CurrentPage()) return;
  const CPoint p = ViewPoint(client);
  switch (doc->GetTool()) {
    // A press inside the rectangle moves its pixels, one on the frame resizes it, and one outside
    // puts down any floating piece and starts a new rectangle.
    case kToolSelect: {
      const int hit = m_tracker.HitTest(p.x, p.y);
      if (hit == kTrackMove) {
        Lift(true, p);  // dragging moves the pixels
        return;
      }
      if (hit != kTrackNone) {
        // A floating piece keeps its size; a plain rectangle is resized.
        if (m_floating) return;
        BeginTrack(p, hit);
        break;
      }
      if (m_floating) {
        CWaitStatus wait;
        CommitFloating();
      }
      BeginTrack(p, kTrackNone);
      break;
    }
    case kToolLine:
    case kToolDeskew:
      doc->SyncPenWidthList();
      BeginTrack(p, kTrackNone);
      break;
    case kToolBrush:
      doc->SyncPenWidthList();
      // The stroke begins with the pressed point, which drops whatever an earlier stroke left
      // behind.
      m_brush.assign(1, ToPage(p));
      BeginTrack(p, kTrackSegment);
      break;
    case kToolZoom:
      if (m_zoomIndex + 1 < int(kImageZoomPercents.size())) {
        CWaitStatus wait;
        SetZoomIndex(m_zoomIndex + 1);
      }
      // A zoom click starts no drag, so the tracker stays idle and the button release finds
      // nothing to do.
      return;
    default:
      return;
  }
  Invalidate();
}

void CImageView::OnRButtonDown(UINT, CPoint client) {
  CImageDoc* doc = GetDocument();
  const CPoint p = ViewPoint(client);
  // The drag must not already be under way with the other button, hence the test that the tracker
  // is idle.
  if (doc && doc->GetTool() == kToolSelect && doc->Pages().CurrentPage() && m_tracker.Mode() == kTrackNone &&
      m_tracker.HitTest(p.x, p.y) == kTrackMove) {
    Lift(false, p);  // dragging with the right button copies
    return;
  }
  // The zoom tool stops at 10 %: 8 % only by key.
  if (doc && doc->GetTool() == kToolZoom && m_zoomIndex - 1 > 0) {
    CWaitStatus wait;
    SetZoomIndex(m_zoomIndex - 1);
  }
}

// Passes the pointer's page position to the zoom window if that is visible, takes images as its
// source and has the flag set for this kind of event, a click or a move.
void CImageView::FeedZoom(CPoint client, bool click) {
  CZoomWnd& zoom = CZoomWnd::Instance();
  if (!zoom.IsWindowVisible() || !(zoom.State().Flags() & kZoomSourceImage)) return;
  if (!(zoom.State().Flags() & (click ? kZoomMouseClick : kZoomMouseTrack))) return;
  // Makes this view the source that the zoom window asks to paint; OnDestroy takes it back out.
  zoom.State().PushSource(m_hWnd);
  const PagePoint p = ToPage(ViewPoint(client));
  const CPoint at{p.x, p.y};
  zoom.Refresh(&at, 0, false);
}

void CImageView::PaintZoom(CDC* dc) {
  CZoomWnd& zoom = CZoomWnd::Instance();
  const RasterImage* page = GetDocument() ? GetDocument()->Pages().CurrentPage() : nullptr;
  CRect client;
  zoom.GetClientRect(&client);
  dc->FillSolidRect({0, 0, client.Width(), client.Height()}, kWorkspace);
  if (!page) return;
  // Page pixels shown: the window's size over the factor, centred on the point.
  const int factor = zoom.State().ZoomFactor();
  const int w = std::max(client.Width() / factor, 1), h = std::max(client.Height() / factor, 1);
  // Top left page pixel that puts the point in the middle. A window 200 wide at factor 4 shows 50
  // page pixels, so for point x 100 they start at 75. Near an edge this can be negative.
  const int left = zoom.Point().x - w / 2, top = zoom.Point().y - h / 2;
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + w, page->width()), y1 = std::min(top + h, page->height());
  // Nothing of the page lies in the window, so only the grey fill remains.
  if (x1 <= x0 || y1 <= y0) return;
  // The target moves by what was clipped: with left at -10 and factor 4 the page starts at window
  // x 40, and the grey shows before it.
  dc->StretchDIBits({(x0 - left) * factor, (y0 - top) * factor, (x1 - left) * factor, (y1 - top) * factor},
                    {x0, y0, x1, y1}, ImgDibView(page), gdi::SRCCOPY);
}

LRESULT CImageView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgZoomErase:
      return 1;  // the paint covers the whole window
    // The zoom window paints through its source view, and wParam carries the device context as a
    // pointer.
    case kMsgZoomPaint:
      if (wParam != 0) PaintZoom(reinterpret_cast<CDC*>(wParam));
      return 0;
    default:
      return CScrollView::WindowProc(message, wParam, lParam);
  }
}

void CImageView::OnDestroy() {
  // Done while the window handle is still valid, so that the zoom window does not go on using a
  // view that is gone.
  CZoomWnd::Instance().State().RemoveSource(m_hWnd);
  CScrollView::OnDestroy();
}

void CImageView::OnMouseMove(UINT flags, CPoint client) {
  FeedZoom(client, false);
  m_hoverClient = client;
  const bool tracking = m_tracker.Mode() != kTrackNone;
  // Must run before the client point is converted below; otherwise the tracker would be led to
  // where the pointer was before the scroll.
  if (tracking && (flags & (MK_LBUTTON | MK_RBUTTON))) AutoScroll(client);
  const CPoint p = ViewPoint(client);
  // A floating piece follows either button, since the left one moves and the right one copies.
  // Other drags need the left button.
  if (m_floating && tracking && (flags & (MK_LBUTTON | MK_RBUTTON))) {
    m_tracker.TrackTo(p.x, p.y);
    FollowTracker();
    ShowPane(kPanePoint, PageXY(p));
    // The pane shows the offset since the drag began, in page pixels: from (100, 40) to (130, 35)
    // it reads 30 by -5.
    ShowPane(kPaneSize, Pair(m_floatAt.x - m_liftAt.x, m_floatAt.y - m_liftAt.y, kTimes));
    return;
  }
  if (!tracking || !(flags & MK_LBUTTON)) return;
  CImageDoc* doc = GetDocument();
  if (!doc) return;
  m_tracker.TrackTo(p.x, p.y);
  switch (doc->GetTool()) {
    case kToolSelect: {
      // Only the copy is normalized. The tracker's own rectangle must keep its direction while the
      // drag lasts.
      gdi::Rect shown = m_tracker.Rect();
      shown.Normalize();
      const PagePoint size = ToPage({shown.Width(), shown.Height()});
      ShowPane(kPanePoint, PageXY({shown.left, shown.top}));
      ShowPane(kPaneSize, Pair(size.x, size.y, kTimes));
      break;
    }
    case kToolLine:
    case kToolDeskew:
      // For a line the two panes show its start and its current end, both as page coordinates,
      // rather than a size.
      ShowPane(kPanePoint, PageXY({m_tracker.Rect().left, m_tracker.Rect().top}));
      ShowPane(kPaneSize, PageXY(p));
      break;
    case kToolBrush:
      m_brush.push_back(ToPage(p));
      break;
    default:
      return;
  }
  Invalidate();
}

// Also ends a move made with the left button, as OnLButtonUp calls it for a floating piece.
void CImageView::OnRButtonUp(UINT, CPoint client) {
  // A rubber band or a resize belongs to the left button.
  if (m_tracker.Mode() != kTrackMove) return;
  const CPoint p = ViewPoint(client);
  m_tracker.TrackTo(p.x, p.y);
  FollowTracker();
  m_tracker.EndTrack(true);
}

void CImageView::OnLButtonUp(UINT flags, CPoint client) {
  if (m_tracker.Mode() == kTrackNone) return;
  if (m_floating) {
    // Put down where it was dropped; it floats until committed.
    OnRButtonUp(flags, client);
    return;
  }
  CImageDoc* doc = GetDocument();
  const CPoint p = ViewPoint(client);
  m_tracker.TrackTo(p.x, p.y);
  // Copied before the track ends, so the drawing tools below have their segment whatever the
  // tracker keeps. Its direction from start to end is preserved.
  const gdi::Rect segment = m_tracker.Rect();
  const bool drawn = doc && doc->GetTool() != kToolSelect;
  m_tracker.EndTrack(!drawn);
  if (!doc) return;
  switch (doc->GetTool()) {
    case kToolSelect: {
      // Clipped to the page widened by one pixel, so the frame can sit
      // just outside the page.
      const CRect zoomed = ZoomedPageRect();
      gdi::Rect bounds{zoomed.left, zoomed.top, zoomed.right, zoomed.bottom};
      bounds.Inflate(1, 1);
      gdi::Rect& r = m_tracker.Rect();
      // Intersect writes its result into r, so it reads from a copy of r. A rectangle wholly off
      // the page is dropped.
      if (!r.Intersect(gdi::Rect(r), bounds)) EmptyTracker();
      else ShowPane(kPanePoint, PageXY({r.left, r.top}));
      Invalidate();
      return;
    }
    case kToolLine: {
      CWaitStatus wait;
      // The order matters: no drawing without a saved undo state, and the document hears of an
      // edit only when the drawing succeeded.
      if (doc->Pages().SaveUndo() &&
          PageDrawLine(doc->Pages().CurrentPage(), ToPage({segment.left, segment.top}),
                       ToPage({segment.right, segment.bottom}), doc->GetPenWidth(), doc->GetPenColor() == kPenBlack))
        doc->Edited();
      break;
    }
    case kToolBrush:
      m_brush.push_back(ToPage(p));
      CommitStroke();
      break;
    case kToolDeskew:
      // The zoom scales both axes alike, so the line has the same slope in view pixels as on the
      // page.
      doc->DeskewByLine(segment.left, segment.top, segment.right, segment.bottom);
      break;
    default:
      break;
  }
  // The line, brush and deskew segments are used up by now; left behind, they would look like a
  // selection.
  EmptyTracker();
  Invalidate();
}

// Draws the collected points into the page as one edit with one undo state. The points are cleared
// whether or not that worked, so the next stroke cannot join onto them.
void CImageView::CommitStroke() {
  CImageDoc* doc = GetDocument();
  CWaitStatus wait;
  if (doc && !m_brush.empty() && doc->Pages().SaveUndo() &&
      PageDrawStroke(doc->Pages().CurrentPage(), m_brush, doc->GetPenWidth(), doc->GetPenColor() == kPenBlack))
    doc->Edited();
  m_brush.clear();
}

void CImageView::OnKeyDown(UINT ch, UINT, UINT) {
  // The arrows scroll a line, with Shift a page; only with a page shown.
  const bool page = GetKeyState(VK_SHIFT) < 0;
  const CImageDoc* doc = GetDocument();
  if (doc && doc->Pages().CurrentPage()) {
    switch (ch) {
      case VK_LEFT:
      case VK_RIGHT:
        OnHScroll(ch == VK_LEFT ? (page ? SB_PAGELEFT : SB_LINELEFT) : (page ? SB_PAGERIGHT : SB_LINERIGHT), 0,
                  nullptr);
        return;
      case VK_UP:
      case VK_DOWN:
        OnVScroll(ch == VK_UP ? (page ? SB_PAGEUP : SB_LINEUP) : (page ? SB_PAGEDOWN : SB_LINEDOWN), 0, nullptr);
        return;
      default:
        break;
    }
  }
  // The program's keys give Esc to no command: it comes here as a key.
  if (ch == VK_ESCAPE) {
    // Sent as a command so that Esc runs the same handler that the constructor mapped.
    SendMessage(WM_COMMAND, kCmdImageEscape, 0);
    return;
  }
  // The keypad's plus and minus step through the whole table, down to index 0, and stop at either
  // end.
  if (ch == VK_ADD && m_zoomIndex + 1 < int(kImageZoomPercents.size())) SetZoomIndex(m_zoomIndex + 1);
  else if (ch == VK_SUBTRACT && m_zoomIndex - 1 >= 0) SetZoomIndex(m_zoomIndex - 1);
}

bool CImageView::HasSelection() const {
  const CImageDoc* doc = GetDocument();
  return doc && doc->GetTool() == kToolSelect && doc->Pages().CurrentPage() && !TrackerEmpty();
}

// Takes off the frame that PlaceSelectionAround adds. At 50 % a rectangle from 9 to 61 gives 10 to
// 60 in view pixels and 20 to 120 on the page.
PageRect CImageView::SelectionOnPage() const {
  gdi::Rect r = m_tracker.Rect();
  r.Normalize();
  const PagePoint a = ToPage({r.left + 1, r.top + 1});
  const PagePoint b = ToPage({r.right - 1, r.bottom - 1});
  return {a.x, a.y, b.x, b.y};
}

// Sets the frame one pixel outside the piece: at 50 % a piece 100 wide at x 20 runs from 9 to 61.
// Rounding loses detail at low zoom, as page x 30 at 8 % is view x 2, which reads back as 25, so
// m_floatAt keeps the exact place.
void CImageView::PlaceSelectionAround(PagePoint at, const RasterImage& piece) {
  const std::int64_t z = ZoomPercent();
  m_tracker.Rect() = {static_cast<int>(at.x * z / kPercent) - 1, static_cast<int>(at.y * z / kPercent) - 1,
                      static_cast<int>((std::int64_t{at.x} + piece.width()) * z / kPercent) + 1,
                      static_cast<int>((std::int64_t{at.y} + piece.height()) * z / kPercent) + 1};
}

void CImageView::Lift(bool erase, CPoint viewPoint) {
  CImageDoc* doc = GetDocument();
  RasterImage* page = doc ? doc->Pages().CurrentPage() : nullptr;
  if (!page) return;
  // A piece already floating is only dragged again: no new undo state, and nothing more is taken
  // from the page.
  if (!m_floating) {
    const PageRect r = SelectionOnPage();
    RasterImagePtr piece = PageLift(*page, r);
    // The piece is lifted before the undo state is saved, so an empty lift leaves the undo state
    // alone.
    if (!piece || !doc->Pages().SaveUndo()) return;
    m_floating = std::move(piece);
    // A selection may reach one pixel beyond the page, but the lifted pixels start at 0 at the
    // earliest.
    m_floatAt = {std::max(r.left, 0), std::max(r.top, 0)};
    // Set together with the rectangle before Edited is called, because an update drops a piece
    // that has no selection or belongs to another page.
    m_floatPage = page;
    PlaceSelectionAround(m_floatAt, *m_floating);
    if (erase && PageErase(page, r)) doc->Edited();
  }
  // The fixed start of this drag; FollowTracker measures from these two rather than adding up
  // single moves, so rounding does not build up.
  m_liftOrigin = {m_tracker.Rect().left, m_tracker.Rect().top};
  m_liftAt = m_floatAt;
  BeginTrack(viewPoint, kTrackMove);
  Invalidate();
}

void CImageView::FollowTracker() {
  if (!m_floating) return;
  // From the page place it was lifted at, so that a piece put back where it
  // came from lands on its own pixels at any zoom.
  const std::int64_t z = ZoomPercent();
  // At 25 % a drag of 3 view pixels moves the piece 12 page pixels from where it was lifted.
  m_floatAt = {m_liftAt.x + static_cast<std::int32_t>((m_tracker.Rect().left - m_liftOrigin.x) * kPercent / z),
               m_liftAt.y + static_cast<std::int32_t>((m_tracker.Rect().top - m_liftOrigin.y) * kPercent / z)};
  Invalidate();
}

// Forgets the piece without writing it into the page, and ends a move drag that would otherwise
// have nothing to carry.
void CImageView::DropFloating() {
  m_floating.reset();
  m_floatPage = nullptr;
  if (m_tracker.Mode() == kTrackMove) m_tracker.EndTrack(false);
}

void CImageView::CommitFloating() {
  if (!m_floating) return;
  CImageDoc* doc = GetDocument();
  RasterImage* page = doc ? doc->Pages().CurrentPage() : nullptr;
  // The lift or the paste kept the page as it was before: one undo for both.
  const bool put =
      page && page == m_floatPage && PagePut(page, *m_floating, m_floatAt, doc->GetSelectionRop() == kRopTransparent);
  // The piece and its frame go before the document is told, so that an update finds neither. They
  // go even when the page has changed and nothing was put down.
  DropFloating();
  EmptyTracker();
  if (put) doc->Edited();
}

// Needs a document and a floating piece; OnDraw checks both before calling.
void CImageView::DrawFloating(CDC* dc) {
  const RasterImage* page = GetDocument()->Pages().CurrentPage();
  gdi::Rect r = m_tracker.Rect();
  r.Normalize();
  if (!page || r.IsEmpty()) return;
  // What the page will show once the piece is put down there.
  const PageRect under{m_floatAt.x, m_floatAt.y, m_floatAt.x + m_floating->width(), m_floatAt.y + m_floating->height()};
  // A preview is composed in a temporary picture, so the page itself stays untouched until
  // CommitFloating.
  RasterImagePtr shown = ImgAllocEmpty();
  if (!shown || ImgInit(shown.get(), m_floating->height(), m_floating->width(),
                        page->bitCount() == 1 ? kImgBilevel : kImgGrey256) != kImgOk)
    return;
  PageErase(shown.get(), {0, 0, shown->width(), shown->height()});
  const bool transparent = GetDocument()->GetSelectionRop() == kRopTransparent;
  // In transparent mode the page below must show through, so it is laid down first. If the piece
  // hangs 5 pixels over the left edge, the lifted part starts at page x 0 and goes to x 5 of the
  // preview.
  if (transparent)
    if (RasterImagePtr below = PageLift(*page, under))
      PagePut(shown.get(), *below, {std::max(-under.left, 0), std::max(-under.top, 0)}, false);
  PagePut(shown.get(), *m_floating, {0, 0}, transparent);
  dc->StretchDIBits({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, {0, 0, shown->width(), shown->height()},
                    ImgDibView(shown.get()), gdi::SRCCOPY);
}

void CImageView::OnCopy() {
  if (!HasSelection()) return;
  CWaitStatus wait;
  // Declared outside the branch so that it keeps the lifted pixels alive while the raw pointer is
  // in use.
  RasterImagePtr lifted;
  const RasterImage* piece = m_floating.get();
  if (!piece) {
    lifted = PageLift(*GetDocument()->Pages().CurrentPage(), SelectionOnPage());
    piece = lifted.get();
  }
  if (piece) AppClipboard().SetData({{kClipboardDib, piece->dib}});
}

bool CImageView::EraseSelection() {
  if (!HasSelection()) return false;
  CWaitStatus wait;
  CImageDoc* doc = GetDocument();
  // No undo state is saved for a floating piece, because Lift or OnPaste saved one when it came
  // up.
  if (m_floating) {
    // Its place was erased when it was lifted.
    DropFloating();
  } else if (!doc->Pages().SaveUndo() || !PageErase(doc->Pages().CurrentPage(), SelectionOnPage())) {
    return false;
  }
  m_tracker.EndTrack(false);
  EmptyTracker();
  doc->Edited();
  return true;
}

void CImageView::OnCut() {
  if (!HasSelection()) return;
  // The copy must come first, as erasing destroys the pixels or the floating piece it is taken
  // from.
  OnCopy();
  EraseSelection();
}

void CImageView::OnDelete() { EraseSelection(); }

bool CImageView::OnPaste() {
  CImageDoc* doc = GetDocument();
  RasterImage* page = doc ? doc->Pages().CurrentPage() : nullptr;
  if (!page) return false;
  const std::optional<std::vector<std::uint8_t>> dib = AppClipboard().GetData(kClipboardDib);
  RasterImagePtr piece = dib ? ImgFromPackedDibNew(*dib) : nullptr;
  // A colour picture from another program goes down as grey levels.
  if (piece && piece->bitCount() == 24) piece = ImgRgbToGreyReplace(std::move(piece));
  // Everything that can fail in reading the clipboard is settled by here, so a paste without a
  // usable picture leaves a floating piece as it is.
  if (!piece) return false;
  CWaitStatus wait;
  // A piece still floating is put down first rather than lost.
  CommitFloating();
  // The pasted piece is a selection: with another tool the next update
  // would drop it.
  if (doc->GetTool() != kToolSelect) doc->SetTool(kToolSelect);
  m_tracker.EndTrack(false);
  EmptyTracker();
  // Fetched again because putting down the old piece and changing the tool both went through the
  // document.
  page = doc->Pages().CurrentPage();
  // Saved before the piece floats, and CommitFloating saves none of its own, so undo takes back
  // the whole paste.
  if (!doc->Pages().SaveUndo()) return false;
  m_floating = std::move(piece);
  m_floatPage = page;
  // The piece appears at the top left of what is on screen, not at the corner of the page.
  m_floatAt = ToPage(GetScrollPosition());
  PlaceSelectionAround(m_floatAt, *m_floating);
  Invalidate();
  return true;
}

BOOL CImageView::OnPreparePrinting(CPrintInfo* info) {
  CImageDoc* doc = GetDocument();
  if (!doc || doc->Pages().Count() == 0) return FALSE;
  info->SetMaxPage(static_cast<UINT>(doc->Pages().Count()));
  // Each page prints at the size it was scanned at.
  info->m_pageSizes.clear();
  for (int i = 0; i < doc->Pages().Count(); ++i) {
    const RasterImage* page = doc->Pages().Page(i);
    const int xDpi = ImgGetXDpi(page), yDpi = ImgGetYDpi(page);
    // Pixels over dots per inch give inches: 2480 at 300 is about 8.27. A page without a usable
    // resolution still gets a default entry, so that the list stays in step with the page numbers.
    info->m_pageSizes.push_back(xDpi > 0 && yDpi > 0
                                    ? gdi::PageInches{double(page->width()) / xDpi, double(page->height()) / yDpi}
                                    : gdi::PageInches{});
  }
  return DoPreparePrinting(info);
}

void CImageView::OnPrint(CDC* dc, CPrintInfo* info) {
  const CImageDoc* doc = GetDocument();
  // Print pages count from 1, the document's pages from 0.
  const RasterImage* page = doc ? doc->Pages().Page(static_cast<int>(info->m_nCurPage) - 1) : nullptr;
  if (!page || page->width() <= 0 || page->height() <= 0) return;
  // As large as the drawing rectangle allows, keeping the page's shape, centred.
  const std::int64_t w = page->width(), h = page->height();
  const std::int64_t W = info->m_rectDraw.Width(), H = info->m_rectDraw.Height();
  // Tries the full width first and goes over to the full height if that would be too tall. A page
  // of 1000 by 2000 in an area of 800 by 1000 would need a height of 1600, so it prints 500 by
  // 1000 with 150 free on each side.
  std::int64_t width = W, height = W * h / w;
  if (H * w / h < W) {
    width = H * w / h;
    height = H;
  }
  const int x = info->m_rectDraw.left + static_cast<int>((W - width) / 2);
  const int y = info->m_rectDraw.top + static_cast<int>((H - height) / 2);
  dc->StretchDIBits({x, y, x + static_cast<int>(width), y + static_cast<int>(height)},
                    {0, 0, page->width(), page->height()}, ImgDibView(page), gdi::SRCCOPY);
}

BOOL CImageView::PrintToPdf(const std::string& path) {
  CPrintInfo info;
  // Direct printing skips the print dialog, as in MFC; the path has already been chosen by the
  // caller.
  info.m_bDirect = TRUE;
  info.m_outputFile = path;
  return qv::ui::PrintView(*this, info);
}

}  // namespace qv
