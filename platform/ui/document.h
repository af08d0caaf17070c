#pragma once

// Documents and views. A document owns its data and knows its views; a view
// is a child window of a frame that shows one document. Routing of commands
// goes view -> document (then frame and application, see CFrameWnd).

#include <string>
#include <vector>

#include "platform/ui/cmd_target.h"
#include "platform/ui/wnd.h"

class CDocTemplate;
class CFrameWnd;
class CView;
class CPrintInfo;  // the printing layer's page range and state

using POSITION = std::size_t;  // 0 is "no more"

class CDocument : public CCmdTarget {
 public:
  CDocument() = default;
  ~CDocument() override;

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(const char* path);
  virtual BOOL OnSaveDocument(const char* path);
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  // Asks to save a modified document; FALSE when the user cancels.
  virtual BOOL SaveModified();
  virtual BOOL CanCloseFrame(CFrameWnd* frame);
  virtual void OnChangedViewList();
  virtual BOOL DoSave(const char* path, BOOL replace = TRUE);

  virtual void SetPathName(const std::string& path, BOOL addToMRU = TRUE);
  const std::string& GetPathName() const { return m_strPathName; }
  virtual void SetTitle(const std::string& title);
  const std::string& GetTitle() const { return m_strTitle; }
  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

  void AddView(CView* view);
  void RemoveView(CView* view);
  // Closes every frame showing the document, which stays.
  void DestroyFrames();
  POSITION GetFirstViewPosition() const { return m_views.empty() ? 0 : 1; }
  CView* GetNextView(POSITION& pos) const;
  const std::vector<CView*>& Views() const { return m_views; }
  // Calls OnUpdate of every view but the sender.
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

  BOOL m_bAutoDelete = TRUE;

 private:
  friend class CDocTemplate;
  std::string m_strPathName;
  std::string m_strTitle;
  BOOL m_bModified = FALSE;
  CDocTemplate* m_pDocTemplate = nullptr;
  std::vector<CView*> m_views;
};

// What a template hands the frame so that it can build its view(s).
struct CCreateContext {
  CDocument* m_pCurrentDoc = nullptr;
  std::function<CView*()> m_newView;
  CDocTemplate* m_pNewDocTemplate = nullptr;
};

class CView : public CWnd {
 public:
  CView() = default;
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  CFrameWnd* GetParentFrame() const;
  // Creates the view's window in the frame (or splitter pane) and joins the
  // context's document.
  virtual BOOL Create(CWnd* parent, UINT id, CCreateContext* context);

  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  // Drawing through the device context of the drawing layer.
  virtual void OnDraw(CDC* dc) = 0;
  // Before each drawing, on screen and per printed page. The default ends a
  // print job after page 1 when the view set no page count.
  virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);
  // Printing hooks, called by qv::ui::PrintView (window_dc.h).
  virtual BOOL OnPreparePrinting(CPrintInfo* info) { return DoPreparePrinting(info); }
  virtual void OnBeginPrinting(CDC* /*dc*/, CPrintInfo* /*info*/) {}
  virtual void OnPrint(CDC* dc, CPrintInfo* /*info*/) { OnDraw(dc); }
  virtual void OnEndPrinting(CDC* /*dc*/, CPrintInfo* /*info*/) {}
  // Shows the print dialog over the setup printer with the page range of
  // `info` (unless m_bDirect) and puts the choice into `info`; FALSE when
  // the user cancels.
  BOOL DoPreparePrinting(CPrintInfo* info);
  virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactivateView);

  BOOL OnCmdMsg(UINT id, int code, void* extra) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnPaint() override;
  void PostNcDestroy() override { delete this; }
  // The widget holding the drawing; a scroll view puts it in a scroll area.
  virtual QWidget* MakeWidget(QWidget* parent);
  void OnDestroy() override;

 private:
  friend class CDocument;
  CDocument* m_pDocument = nullptr;
};

// A view larger than its window, with scroll bars. Sizes are in pixels.
enum : int { MM_TEXT = 1 };

class CScrollView : public CView {
 public:
  BOOL Create(CWnd* parent, UINT id, CCreateContext* context) override;
  void SetScrollSizes(int mapMode, CSize total, CSize page = {}, CSize line = {});
  CSize GetTotalSize() const { return m_total; }
  CPoint GetScrollPosition() const;
  CPoint GetDeviceScrollPosition() const { return GetScrollPosition(); }
  void ScrollToPosition(CPoint point);
  // On screen the viewport origin is minus the scroll position, so OnDraw
  // draws in whole-view coordinates; printed pages are not moved.
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  // The bars' ranges and steps from the sizes and the viewport's size; its
  // widget calls it whenever the viewport is resized.
  void ApplyScrollRanges();

 protected:
  QWidget* MakeWidget(QWidget* parent) override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  void OnVScroll(UINT code, UINT pos, CWnd* bar) override;

 private:
  void Scroll(bool horizontal, UINT code, UINT pos);
  CSize m_total, m_page, m_line;
};

namespace qv::ui {
// Runs `draw` with a device context over the active painter (a paint event's
// or an owner-drawn item's).
void RunDc(QPainter& painter, CWnd& wnd, const std::function<void(CDC*)>& draw);
// Tests may stand in for RunDc's context; null puts the real one back.
using DcRunner = void (*)(QPainter& painter, CWnd& wnd, const std::function<void(CDC*)>& draw);
void SetDcRunner(DcRunner runner);
}  // namespace qv::ui
