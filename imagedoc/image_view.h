#pragma once

// The image view: the current page of an image document at one of twelve
// zooms, and the tools that edit it (selection with crop, line, brush,
// deskew line, zoom).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/raster_image.h"
#include "imagedoc/page_paint.h"
#include "platform/ui/document.h"
#include "platform/ui/qt_clipboard.h"
#include "platform/util/selection_tracker.h"

namespace qv {

class CImageDoc;

enum : UINT {
  kCmdImageZoomFirst = 270,  // zoom index = id - 270
  kCmdImageZoomLast = 281,
  kCmdImageCrop = 32805,
  kCmdImageEscape = 2,
  kCmdImageDelete = 57632,
  kCmdImageCopy = 57634,
  kCmdImageCut = 57635,
  kCmdImagePaste = 57637,
  kCmdImagePrint = 57607,
  kCmdImagePrintPdf = 34106,
};

// The clipboard format of a page piece: a packed device-independent bitmap.
inline constexpr const char* kClipboardDib = QtClipboard::kDib;

constexpr std::array<int, 12> kImageZoomPercents{8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
constexpr int kImageDefaultZoomIndex = 6;

class CImageView : public CScrollView {
 public:
  CImageView();
  ~CImageView() override;

  CImageDoc* GetDocument() const;
  int ZoomIndex() const { return m_zoomIndex; }
  int ZoomPercent() const { return kImageZoomPercents[static_cast<std::size_t>(m_zoomIndex)]; }
  void SetZoomIndex(int index);
  // The selection rectangle in view pixels (empty when none).
  CRect Selection() const {
    const gdi::Rect& r = m_tracker.Rect();
    return {r.left, r.top, r.right, r.bottom};
  }
  // The piece lifted off the page or pasted, floating until it is put down;
  // null when none.
  const RasterImage* Floating() const { return m_floating.get(); }
  PagePoint FloatingAt() const { return m_floatAt; }

  // The selection commands; each needs the selection tool and a rectangle
  // (Paste only a picture on the clipboard).
  void OnCopy();
  void OnCut();
  void OnDelete();
  bool OnPaste();
  // Puts the floating piece down into the page as the document's selection
  // mode says.
  void CommitFloating();
  // The pages into a PDF file, each page the size of its picture.
  BOOL PrintToPdf(const std::string& path);

  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;

  // View pixels (scrolled) to page pixels, truncating.
  PagePoint ToPage(CPoint viewPoint) const;
  CRect ZoomedPageRect() const;

  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnDraw(CDC* dc) override;
  void OnActivateView(BOOL activate, CView* activateView, CView* deactivateView) override;

  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnRButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnKeyDown(UINT ch, UINT repeat, UINT flags) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnDestroy() override;

  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  // Feeds the zoom window: the page under `client`, magnified.
  void FeedZoom(CPoint client, bool click);

  // The cursor the pointer shows at the client point: a standard one
  // (IDC_...) for the selection tool, kCursorPen or kCursorZoom for the
  // others.
  int CursorAt(CPoint client) const;
  static constexpr int kCursorPen = 292, kCursorZoom = 20603;
  // The view scrolls this far while a drag nears the client area's edge.
  static constexpr int kAutoScrollStep = 10;

 private:
  // Holds the mouse for the tracker while a drag lasts.
  class ViewCapture : public MouseCapture {
   public:
    explicit ViewCapture(CWnd& view) : m_view(view) {}
    void Capture() override { m_view.SetCapture(); }
    void Release() override { ReleaseCapture(); }

   private:
    CWnd& m_view;
  };

  CPoint ViewPoint(CPoint client) const;
  void BeginTrack(CPoint viewPoint, int mode);
  bool TrackerEmpty() const;
  void EmptyTracker();
  // A floating piece follows the tracker's rectangle while it moves.
  void FollowTracker();
  void CommitStroke();
  bool HasSelection() const;
  // The rectangle less its one-pixel frame, in page pixels.
  PageRect SelectionOnPage() const;
  // Lifts the selected pixels off the page (erase: a move, else a copy)
  // and starts dragging them.
  void Lift(bool erase, CPoint viewPoint);
  void DropFloating();
  void PlaceSelectionAround(PagePoint at, const RasterImage& piece);
  // Scrolls when the client point lies near the client area's edge.
  void AutoScroll(CPoint client);
  // The status bar panes: page, a point, a size or offset, the zoom.
  void ShowPanes();
  void ShowPane(int pane, const std::string& text) const;
  std::string PageXY(CPoint viewPoint) const;
  bool EraseSelection();
  void DrawFloating(CDC* dc);
  void PaintZoom(CDC* dc);
  const RasterImage* Shown();

  int m_zoomIndex = kImageDefaultZoomIndex;
  // The selection rectangle, or the line or brush segment being drawn, in
  // view pixels.
  SelectionTracker m_tracker;
  ViewCapture m_capture{*this};
  std::vector<PagePoint> m_brush;
  RasterImagePtr m_floating;
  PagePoint m_floatAt;
  const RasterImage* m_floatPage = nullptr;  // the page it floats over
  CPoint m_hoverClient;
  // The tracker's corner and the piece's place on the page when it was lifted.
  CPoint m_liftOrigin;
  PagePoint m_liftAt;
  // The page reduced to the zoom, made on demand after each update.
  RasterImagePtr m_reduced;
  const RasterImage* m_reducedFrom = nullptr;
};

}  // namespace qv
