#pragma once

// The child frames the MIDI views live in: a plain frame, and the piano-roll
// frame that stacks the piano roll over its controller pane.

#include "midi/doc/mid_doc.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/splitter.h"

namespace qv::mididoc {

// The two pane heights of a piano-roll frame of client height h: the
// controller pane takes a quarter.
struct MidPaneHeights {
  int top, bottom;
};
MidPaneHeights MidSplitPaneHeights(int clientHeight);
// The new height of the top pane when the client height goes from
// lastHeight to newHeight, keeping the ratio of the panes (h0 over h1).
int MidResizedTopPane(int h0, int h1, int lastHeight, int newHeight);

class CMidiChildWnd : public CMDIChildWnd {
 public:
  BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr) override;
  // The document writes the caption itself; only the main frame's title
  // follows.
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  // Brought to the front without an active view (its pane never took the
  // focus, or the view that had it went): the current document's view in
  // this frame becomes the active one, so view commands reach it.
  void OnFrameActivated();

 protected:
  // Closing one of several windows of a document does not ask to save.
  void OnClose() override;
};

class CMidiSplitter : public CSplitterWnd {};

class CMidiChildSplitterWnd : public CMidiChildWnd {
 public:
  BOOL OnCreateClient(CCreateContext* context) override;
  CMidiSplitter& Splitter() { return m_splitter; }
  bool SplitterCreated() const { return m_created; }
  // The view factories of the two panes (the piano roll and its controller).
  static std::function<CView*()> controllerFactory;

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  void OnClose() override { CMDIChildWnd::OnClose(); }

 private:
  CMidiSplitter m_splitter;
  bool m_created = false;
  int m_lastHeight = 0;
};

}  // namespace qv::mididoc
