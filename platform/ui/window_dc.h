#pragma once

// Device contexts of windows and print jobs: CPaintDC inside a paint event,
// CClientDC outside one, and the print loop that hands a view its pages.

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/cdc.h"
#include "platform/gdi/painter_dc.h"
#include "platform/ui/types.h"

class CWnd;
class CView;
class QImage;
class QPrinter;

namespace qv::gdi {
class PainterDC;
class MemoryDC;
}  // namespace qv::gdi

// Draws on the window inside its OnPaint; draws nowhere outside it.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;

 private:
  std::unique_ptr<qv::gdi::DeviceContext> m_dc;
};

// Draws on the window at any time, over what it shows: the drawing appears
// at once (at the next turn of the event loop) and stays until the window
// is painted again there. Raster operations act on the shown pixels, so an
// XOR rubber band drawn twice is gone. Inside the window's own OnPaint it
// draws with the paint event's painter.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  CWnd* m_wnd;
  bool m_flush = false;
  std::unique_ptr<qv::gdi::DeviceContext> m_dc;
};

// The state of a print job as the view's printing hooks see it.
class CPrintInfo {
 public:
  static constexpr UINT kUnknownPages = 0xFFFF;

  void SetMinPage(UINT page) { m_minPage = page; }
  void SetMaxPage(UINT page) { m_maxPage = page; }
  UINT GetMinPage() const { return m_minPage; }
  UINT GetMaxPage() const { return m_maxPage; }
  // The pages to print: the chosen range, else every page.
  void SetPageRange(UINT from, UINT to) {
    m_fromPage = from;
    m_toPage = to;
  }
  UINT GetFromPage() const { return m_fromPage != 0 ? m_fromPage : m_minPage; }
  UINT GetToPage() const { return m_toPage != 0 ? m_toPage : m_maxPage; }
  bool HasPageRange() const { return m_fromPage != 0; }

  UINT m_nCurPage = 1;
  BOOL m_bContinuePrinting = TRUE;
  BOOL m_bPreview = FALSE;
  BOOL m_bDirect = FALSE;  // print on the setup printer without the print dialog
  CRect m_rectDraw;        // the page in device pixels
  void* m_lpUserData = nullptr;
  // Where the job goes: a printer by name (empty: the default one), or a PDF
  // file when m_outputFile is given. DoPreparePrinting fills both from the
  // print dialog, or from the setup printer when printing directly.
  std::string m_printerName;
  std::string m_outputFile;
  // The size of each page (index page - 1) when the view's pages have sizes
  // of their own: a PDF file takes it, a printer its orientation.
  std::vector<qv::gdi::PageInches> m_pageSizes;
  qv::gdi::PageInches PageSize(UINT page) const {
    return page >= 1 && page <= m_pageSizes.size() ? m_pageSizes[page - 1] : qv::gdi::PageInches{};
  }

 private:
  UINT m_minPage = 1;
  UINT m_maxPage = kUnknownPages;
  UINT m_fromPage = 0;
  UINT m_toPage = 0;
};

namespace qv::ui {
// The printer that print setup and the print dialog work on; what they choose
// (printer, paper, orientation, print to file) stays for the next job.
QPrinter& SetupPrinter();
// Forgets that choice, as at program start (tests share one process); no
// job may be running.
void ResetSetupPrinter();

// Prints the view: OnPreparePrinting, OnBeginPrinting, then per page
// OnPrepareDC (which may end the job) and OnPrint, then OnEndPrinting.
// FALSE when the view declined, the printer could not start, or the output
// could not be written.
BOOL PrintView(CView& view, CPrintInfo& info);
}  // namespace qv::ui
