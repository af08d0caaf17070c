/*
 * Chooses the surface that a CDC draws on: the paint event's painter, the window's screen image, a
 * printed page, or a throwaway bitmap when there is nothing else. CPaintDC and CClientDC choose in
 * their constructors and own the target in m_dc. PrintView drives a whole job and calls the view's
 * printing hooks in a fixed order.
 */
#include "platform/ui/window_dc.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <memory>

#include "platform/gdi/painter_dc.h"
#include "platform/ui/document.h"
#include "platform/ui/printer_document.h"
#include "platform/ui/wnd.h"

namespace {
qv::ui::DcRunner g_dcRunner = nullptr;

// Where a context draws when its window has nothing to draw on.
std::unique_ptr<qv::gdi::DeviceContext> Nowhere() { return std::make_unique<qv::gdi::MemoryDC>(1, 1); }
}  // namespace

namespace qv::ui {
void SetDcRunner(DcRunner runner) { g_dcRunner = runner; }

void RunDc(QPainter& painter, CWnd& wnd, const std::function<void(CDC*)>& draw) {
  // An installed runner takes over completely: draw runs only if the runner calls it.
  if (g_dcRunner != nullptr) return g_dcRunner(painter, wnd, draw);
  qv::gdi::PainterDC target(painter);
  CDC dc(target);
  draw(&dc);
}
}  // namespace qv::ui

CPaintDC::CPaintDC(CWnd* wnd) {
  QPainter* painter = wnd != nullptr ? wnd->GetPaintPainter() : nullptr;
  if (painter != nullptr) m_dc = std::make_unique<qv::gdi::PainterDC>(*painter);
  else m_dc = Nowhere();
  SetTarget(*m_dc);
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* wnd) : m_wnd(wnd) {
  // During WM_PAINT the event's painter has to be used, since it is already active on the same
  // screen image. Only the second case changes that image outside a paint event and so needs the
  // flush.
  if (wnd != nullptr && wnd->GetPaintPainter() != nullptr) {
    m_dc = std::make_unique<qv::gdi::PainterDC>(*wnd->GetPaintPainter());
  } else if (QImage* screen = wnd != nullptr ? wnd->GetClientImage() : nullptr) {
    m_dc = std::make_unique<qv::gdi::PainterDC>(screen);
    m_flush = true;
  } else {
    m_dc = Nowhere();
  }
  SetTarget(*m_dc);
}

CClientDC::~CClientDC() {
  m_dc.reset();  // ends the painter before the pixels are shown
  if (m_flush) m_wnd->FlushClientImage();
}

namespace qv::ui {

namespace {
// Made on first use and never freed at exit: it outlives every job and window.
std::unique_ptr<QPrinter>& SetupPrinterSlot() {
  static auto* const slot = new std::unique_ptr<QPrinter>;
  return *slot;
}
}  // namespace

QPrinter& SetupPrinter() {
  std::unique_ptr<QPrinter>& printer = SetupPrinterSlot();
  if (!printer) printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer;
}

void ResetSetupPrinter() { SetupPrinterSlot().reset(); }

BOOL PrintView(CView& view, CPrintInfo& info) {
  if (!view.OnPreparePrinting(&info)) return FALSE;
  qv::gdi::PrinterDocument job(info.m_printerName, info.m_outputFile, &SetupPrinter(),
                               info.PageSize(info.GetFromPage()));
  if (!job.IsValid()) return FALSE;
  CDC dc(job.Page());
  view.OnBeginPrinting(&dc, &info);
  const UINT last = std::min(info.GetToPage(), CPrintInfo::kUnknownPages);
  bool first = true;
  for (UINT page = info.GetFromPage(); page <= last; ++page) {
    info.m_nCurPage = page;
    info.m_bContinuePrinting = TRUE;
    const qv::gdi::Size size = job.PageSizePixels();
    info.m_rectDraw = CRect(0, 0, size.cx, size.cy);
    dc.SetViewportOrg({0, 0});
    dc.SetClipRect(std::nullopt);
    // Asked before NewPage, so a view that ends the job here leaves no blank page after the last
    // printed one.
    view.OnPrepareDC(&dc, &info);
    if (!info.m_bContinuePrinting) break;
    // The job begins with its first page open: for pages 2 to 3, page 2 skips this block and page
    // 3 starts a new page. The drawing rectangle is then measured again, as the new page may
    // differ in size.
    if (!first) {
      // A new page starts with a plain painter; the prepared origin carries over.
      const qv::gdi::Point origin = dc.GetViewportOrg();
      job.SetPageSize(info.PageSize(page));
      job.NewPage();
      dc.SetViewportOrg(origin);
      const qv::gdi::Size next = job.PageSizePixels();
      info.m_rectDraw = CRect(0, 0, next.cx, next.cy);
    }
    first = false;
    view.OnPrint(&dc, &info);
  }
  view.OnEndPrinting(&dc, &info);
  return job.Finish() ? TRUE : FALSE;
}

}  // namespace qv::ui
