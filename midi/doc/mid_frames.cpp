#include "midi/doc/mid_frames.h"

#include <algorithm>
#include <cmath>

#include "midi/model/mid_track.h"
#include "midi/views/controller_view.h"
#include "platform/gdi/cdc.h"

namespace qv::mididoc {

using namespace qv::midi;

namespace {

constexpr int kControllerShare = 4;  // the controller pane: a quarter
constexpr int kMinPaneHeight = 5;
constexpr UINT kSizeMinimized = 1;  // the size type of a minimised frame
constexpr int kRowHeight = 28, kLabelWidth = 160, kMargin = 6;
constexpr qv::gdi::ColorRef kBackground = 0xFFFFFF, kRowShade = 0xF4F0EC, kInk = 0x000000, kNoteColour = 0xC06020,
                            kCursorColour = 0x0000FF;

// Every note of a track as (start, end, key).
template <class F>
void ForEachNote(const CMidTrack& t, F&& f) {
  const auto& events = t.Events();
  for (std::uint16_t p = events.Head(); p; p = events.NextOf(p)) {
    const CMidEvent* e = events.At(p);
    if (e->IsNoteOn() && e->GetPartner())
      f(static_cast<std::int64_t>(e->GetAbsoluteTime()), static_cast<std::int64_t>(e->GetPartner()->GetAbsoluteTime()),
        e->GetKey());
  }
}

std::int64_t SongSpan(const CMidDocContext& ctx) {
  return std::max<std::int64_t>({ctx.extent, ctx.songLength, std::int64_t{ctx.song.GetEndTime() & 0x7FFFFFFF}, 1});
}

}  // namespace

MidPaneHeights MidSplitPaneHeights(int clientHeight) {
  const int bottom = clientHeight / kControllerShare;
  return {clientHeight - bottom, bottom};
}

int MidResizedTopPane(int h0, int h1, int lastHeight, int newHeight) {
  if (h1 <= 0) return std::max(0, h0 + newHeight - lastHeight);
  const double total = static_cast<double>(h1 - lastHeight + h0 + newHeight);
  const double bottom = std::floor(total / (static_cast<double>(h0) / h1 + 1) + 0.5);
  return std::max(0, static_cast<int>(total - bottom));
}

// ---- frames ----

void CMidiChildWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (CMDIFrameWnd* main = GetMDIFrame()) main->OnUpdateFrameTitle(addToTitle);
}

void CMidiChildWnd::OnClose() {
  CMidDoc* doc = CMidDoc::Current();
  const bool modified = doc && doc->IsModified();
  const bool several = doc && doc->Views().size() >= 2;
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
  if (auto* controllers = dynamic_cast<midviews::CGrCtView*>(bottom); controllers && roll) {
    controllers->master = roll;
    roll->follower = controllers;
  }
  if (auto* view = dynamic_cast<CView*>(m_splitter.GetPane(0, 0))) SetActiveView(view, FALSE);
  m_created = true;
  m_lastHeight = client.Height();
  return TRUE;
}

void CMidiChildSplitterWnd::OnSize(UINT type, int cx, int cy) {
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

// ---- stand-in views ----

void CMidOverviewView::OnUpdate(CView*, LPARAM, CObject*) {
  if (IsWindow()) Invalidate();
}

void CMidOverviewView::OnDraw(CDC* dc) {
  CMidDoc* doc = GetMidDoc();
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect({0, 0, client.Width(), client.Height()}, kBackground);
  if (!doc) return;
  const CMidDocContext& ctx = doc->Context();
  const std::int64_t span = SongSpan(ctx);
  const int width = std::max(client.Width() - kLabelWidth - 2 * kMargin, 1);
  dc->SetBkMode(1);
  dc->SetTextColor(kInk);
  int row = 0;
  for (int i = ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = ctx.song.GetNextTrackIndex(i), ++row) {
    const CMidTrack* t = ctx.song.GetTrack(i);
    if (!t) continue;
    const int y = kMargin + row * kRowHeight;
    if (row % 2) dc->FillSolidRect({0, y, client.Width(), y + kRowHeight}, kRowShade);
    dc->TextOut(kMargin, y + 6, t->GetDisplayName(1 | 2 | 4, 40));
    ForEachNote(*t, [&](std::int64_t start, std::int64_t end, int key) {
      const int x0 = kLabelWidth + static_cast<int>(start * width / span);
      const int x1 = std::max(x0 + 1, kLabelWidth + static_cast<int>(end * width / span));
      const int ky = y + kRowHeight - 3 - (key * (kRowHeight - 6)) / 127;
      dc->FillSolidRect({x0, ky - 1, x1, ky + 1}, kNoteColour);
    });
  }
  const std::int32_t at = doc->PlayPosition();
  if (at != playback::kUnset) {
    const int x = kLabelWidth + static_cast<int>(at * width / span);
    dc->FillSolidRect({x, 0, x + 1, client.Height()}, kCursorColour);
  }
}

void CMidTrackPaneView::OnUpdate(CView*, LPARAM, CObject*) {
  if (IsWindow()) Invalidate();
}

void CMidTrackPaneView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect({0, 0, client.Width(), client.Height()}, kBackground);
  CMidDoc* doc = GetMidDoc();
  if (!doc) return;
  const CMidDocContext& ctx = doc->Context();
  const CMidTrack* t = m_track == kNoTrack ? nullptr : ctx.song.GetTrack(m_track);
  dc->SetBkMode(1);
  dc->SetTextColor(kInk);
  dc->TextOut(kMargin, kMargin, std::string(m_kind) + (t ? ": " + t->GetDisplayName(1 | 2 | 4, 40) : std::string()));
  if (!t) return;
  const std::int64_t span = SongSpan(ctx);
  const int width = std::max(client.Width() - 2 * kMargin, 1);
  const int height = std::max(client.Height() - 3 * kMargin - 16, 1);
  ForEachNote(*t, [&](std::int64_t start, std::int64_t end, int key) {
    const int x0 = kMargin + static_cast<int>(start * width / span);
    const int x1 = std::max(x0 + 2, kMargin + static_cast<int>(end * width / span));
    const int y = client.Height() - kMargin - (key * height) / 127;
    dc->FillSolidRect({x0, y - 2, x1, y + 2}, kNoteColour);
  });
}

}  // namespace qv::mididoc
