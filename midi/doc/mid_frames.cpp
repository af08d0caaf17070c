/*
 * Builds the child frames around the MIDI views and keeps their panes, active view and close
 * behaviour in order. The splitter frame creates both panes in OnCreateClient, links the piano
 * roll with its controllers, and from then on shares out each height change in OnSize. The height
 * arithmetic sits in two free functions that touch no window. OnSize depends on m_lastHeight still
 * holding the height that the present pane sizes belong to.
 */
#include "midi/doc/mid_frames.h"

#include <algorithm>
#include <cmath>

#include <QMdiSubWindow>

#include "midi/model/mid_track.h"
#include "midi/views/controller_view.h"
#include "platform/gdi/cdc.h"

namespace qv::mididoc {

using namespace qv::midi;

namespace {

constexpr int kControllerShare = 4;  // the controller pane: a quarter
constexpr int kMinPaneHeight = 5;
constexpr UINT kSizeMinimized = 1;  // the size type of a minimised frame
}  // namespace

// The top pane gets what the division leaves, so the two heights add up to the client height: 403
// gives 303 and 100.
MidPaneHeights MidSplitPaneHeights(int clientHeight) {
  const int bottom = clientHeight / kControllerShare;
  return {clientHeight - bottom, bottom};
}

// Height that belongs to neither pane stays constant. With panes of 297 and 99 in a client of 400
// that grows to 500, the total is 496, the bottom pane gets 496 / 4 = 124 and the top 372. A
// bottom pane of no height would be a zero divisor, so the top then takes the whole change.
int MidResizedTopPane(int h0, int h1, int lastHeight, int newHeight) {
  if (h1 <= 0) return std::max(0, h0 + newHeight - lastHeight);
  const double total = static_cast<double>(h1 - lastHeight + h0 + newHeight);
  const double bottom = std::floor(total / (static_cast<double>(h0) / h1 + 1) + 0.5);
  return std::max(0, static_cast<int>(total - bottom));
}

// ---- frames ----

BOOL CMidiChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  if (!CMDIChildWnd::LoadFrame(resourceId, style, parent, context)) return FALSE;
  if (QMdiSubWindow* sub = SubWindow())
    QObject::connect(sub, &QMdiSubWindow::windowStateChanged, Context(),
                     [this](Qt::WindowStates was, Qt::WindowStates now) {
                       if ((now & Qt::WindowActive) && !(was & Qt::WindowActive)) OnFrameActivated();
                     });
  return TRUE;
}

void CMidiChildWnd::OnFrameActivated() {
  CMidDoc* doc = CMidDoc::Current();
  if (GetActiveView() || !doc) return;
  // This frame is the active child now: the document's view in it.
  if (CView* v = doc->ActiveView(); v && GetParentFrameOf(v) == this) SetActiveView(v, FALSE);
}

void CMidiChildWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->OnUpdateFrameTitle(addToTitle);
}

void CMidiChildWnd::OnClose() {
  CMidDoc* doc = CMidDoc::Current();
  const bool modified = doc && doc->IsModified();
  const bool several = doc && doc->Views().size() >= 2;
  // The flag is down during the base class's close, so it finds nothing to save, and the
  // remembered state is put back afterwards.
  if (several) doc->SetModifiedFlag(FALSE);
  CMDIChildWnd::OnClose();
  if (several && CMidDoc::Current()) CMidDoc::Current()->SetModifiedFlag(modified ? TRUE : FALSE);
}

std::function<CView*()> CMidiChildSplitterWnd::controllerFactory = [] { return new midviews::CGrCtView; };

BOOL CMidiChildSplitterWnd::OnCreateClient(CCreateContext* context) {
  CRect client;
  GetClientRect(&client);
  const MidPaneHeights heights = MidSplitPaneHeights(client.Height());
  if (!m_splitter.CreateStatic(this, 2, 1, 0, AFX_IDW_PANE_FIRST)) return FALSE;
  if (!context || !m_splitter.CreateView(0, 0, context->m_newView, CSize(client.Width(), heights.top), context))
    return FALSE;
  if (!m_splitter.CreateView(1, 0, controllerFactory, CSize(client.Width(), heights.bottom), context)) return FALSE;
  // The controller pane follows the piano roll's track.
  auto* top = dynamic_cast<midviews::CMidViewCore*>(m_splitter.GetPane(0, 0));
  auto* bottom = dynamic_cast<midviews::CMidViewCore*>(m_splitter.GetPane(1, 0));
  if (top && bottom) bottom->m_track = top->m_track;
  auto* roll = dynamic_cast<midviews::CMidLayoutView*>(top);
  // The link goes both ways, and is made only when both panes have the expected view types; a
  // different controllerFactory may leave them unlinked.
  if (auto* controllers = dynamic_cast<midviews::CGrCtView*>(bottom); controllers && roll) {
    controllers->master = roll;
    roll->follower = controllers;
  }
  if (auto* view = dynamic_cast<CView*>(m_splitter.GetPane(0, 0))) SetActiveView(view, FALSE);
  // Set last, because OnSize ignores sizes until both panes exist and m_lastHeight can be filled
  // in.
  m_created = true;
  m_lastHeight = client.Height();
  return TRUE;
}

void CMidiChildSplitterWnd::OnSize(UINT type, int cx, int cy) {
  // A minimised frame leaves m_lastHeight alone, so restoring it compares against the height from
  // before.
  if (!m_created || m_splitter.GetRowCount() != 2 || type == kSizeMinimized) return;
  CWnd* p0 = m_splitter.GetPane(0, 0);
  CWnd* p1 = m_splitter.GetPane(1, 0);
  if (!p0 || !p1) return;
  CRect r0, r1;
  p0->GetWindowRect(&r0);
  p1->GetWindowRect(&r1);
  const int top = MidResizedTopPane(r0.Height(), r1.Height(), m_lastHeight, cy);
  m_splitter.SetRowInfo(0, top, kMinPaneHeight);
  m_splitter.RecalcLayout();
  CMidiChildWnd::OnSize(type, cx, cy);
  m_lastHeight = cy;
}

}  // namespace qv::mididoc
