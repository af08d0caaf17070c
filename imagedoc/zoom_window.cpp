/*
 * Keeps a floating zoom window whose picture another window paints. ShowFor makes the window at
 * its stored place if needed, puts the calling window at the front of the ZoomState source list
 * and asks for a repaint through Refresh, which records the point and value. OnPaint then sends
 * the first live source two messages carrying the device context and that value. Menu choices go
 * through SelectRecord, which changes the flags word, saves it with the window's place and
 * repaints. ZoomLoadSettings and ZoomSaveSettings turn both into profile entries and back.
 */
#include "imagedoc/zoom_window.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"

namespace qv {

namespace {

constexpr int kRecordCount = static_cast<int>(kZoomMenuRecords.size());
constexpr int kFactor3x = 3, kFactor2x = 2;
constexpr gdi::ColorRef kStockGrey = 0x808080;
// Time for the window manager to frame a newly shown window.
constexpr int kFrameSettleMs = 300;

// Compares without regard to case. The sizes are tested first because this form of std::equal
// reads as many characters from y as x has, and the unsigned char casts keep negative char values
// out of tolower.
bool SameFileName(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string x = a.string(), y = b.string();
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char c, char d) {
           return std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(d));
         });
}

bool WindowExists(HWND h) { return CWnd::FromHandle(h) != nullptr; }

}  // namespace

// The left and top edges are corrected last, so they win when the rectangle is larger than the
// area. With an area of 0..1000, a span of 900..1156 becomes 744..1000, while 0..1200 first moves
// to -200..1000 and then back to 0..1200.
CRect ZoomFitRect(CRect r, const CRect& area) {
  if (r.right > area.right) r.OffsetRect(area.right - r.right, 0);
  if (r.bottom > area.bottom) r.OffsetRect(0, area.bottom - r.bottom);
  if (r.left < area.left) r.OffsetRect(area.left - r.left, 0);
  if (r.top < area.top) r.OffsetRect(0, area.top - r.top);
  return r;
}

CRect ZoomDefaultRect(const CRect& area) {
  return {area.right - CZoomWnd::kDefaultSize, area.top, area.right, area.top + CZoomWnd::kDefaultSize};
}

int ZoomState::ZoomFactor() const {
  if (m_flags & kZoom3x) return kFactor3x;
  if (m_flags & kZoom2x) return kFactor2x;
  return 1;
}

std::uint32_t ZoomState::IsRecordSet(int index) const {
  if (index < 0 || index >= kRecordCount) return 0;
  return m_flags & kZoomMenuRecords[static_cast<std::size_t>(index)].flag;
}

int ZoomState::SelectRecord(int index) {
  if (index < 0 || index >= kRecordCount) return -1;
  const ZoomMenuRecord& r = kZoomMenuRecords[static_cast<std::size_t>(index)];
  if (r.flag == 0) return -1;
  // Clearing the whole group first keeps one choice per group: from the default 0x10104, picking
  // 2x gives 0x10100 and then 0x10102.
  m_flags = (m_flags & ~r.groupMask) | r.flag;
  return index;
}

bool ZoomState::TakeRefresh() {
  if (m_flags & kZoomSkipRefresh) {
    m_flags &= ~std::uint32_t{kZoomSkipRefresh};
    return false;
  }
  return true;
}

// Stops at the first empty or dead entry, so a live source behind a dead one is not counted: live,
// dead, live gives 1.
int ZoomState::CountLive() const {
  int n = 0;
  for (HWND h : m_sources) {
    if (!Live(h)) break;
    ++n;
  }
  return n;
}

int ZoomState::PushSource(HWND source) {
  if (source != 0 && m_sources[0] != source) {
    // A window listed further back moves to the front rather than twice.
    auto end = std::find(m_sources.begin(), m_sources.end(), source);
    // An unlisted source takes over the last slot, so the oldest entry drops off a full list.
    // Pushing C onto A, B, C shifts A and B back by one and gives C, A, B.
    if (end == m_sources.end()) end = m_sources.end() - 1;
    std::move_backward(m_sources.begin(), end, end + 1);
    m_sources[0] = source;
  }
  return CountLive();
}

int ZoomState::RemoveSource(HWND source) {
  // A zero handle must not be searched for, since it would match an empty slot. Closing the gap
  // afterwards keeps the entries packed at the front.
  auto it = source != 0 ? std::find(m_sources.begin(), m_sources.end(), source) : m_sources.end();
  if (it != m_sources.end()) {
    std::move(it + 1, m_sources.end(), it);
    m_sources.back() = 0;
  }
  return CountLive();
}

// Swaps rather than shifts: A, B, C with C remembered becomes C, B, A. An unlisted source changes
// nothing.
void ZoomState::RememberView(HWND source) {
  if (source == 0) return;
  auto it = std::find(m_sources.begin() + 1, m_sources.end(), source);
  if (it != m_sources.end()) std::swap(*it, m_sources[0]);
}

// Unlike CountLive it steps over dead entries. It can stop at the first empty slot because
// PushSource and RemoveSource leave no gaps.
HWND ZoomState::FirstLiveSource() const {
  for (HWND h : m_sources) {
    if (h == 0) break;
    if (Live(h)) return h;
  }
  return 0;
}

namespace {

constexpr std::string_view kZoomSection = "Settings", kZoomRectKey = "ZoomWndRect", kZoomFlagsKey = "ZoomWndFlags";
constexpr std::size_t kZoomRectBytes = 8;

// The group's bits when exactly one known choice is set, else its default.
std::uint32_t KnownChoice(std::uint32_t flags, std::uint32_t mask) {
  // Two bits set in one group match no record: 0x3 under the magnify mask falls back to kZoom3x.
  const std::uint32_t chosen = flags & mask;
  for (const ZoomMenuRecord& r : kZoomMenuRecords)
    if (r.groupMask == mask && r.flag == chosen) return chosen;
  return kZoomDefaultFlags & mask;
}

}  // namespace

ZoomStored ZoomLoadSettings(const Profile& profile) {
  ZoomStored out;
  const int flags = profile.GetInt(kZoomSection, kZoomFlagsKey, static_cast<int>(kZoomDefaultFlags));
  const auto word = static_cast<std::uint32_t>(flags);
  out.flags =
      KnownChoice(word, kZoomMagnifyMask) | KnownChoice(word, kZoomSourceMask) | KnownChoice(word, kZoomMouseMask);
  const auto bytes = profile.GetBinary(kZoomSection, kZoomRectKey);
  if (!bytes || bytes->size() != kZoomRectBytes) return out;
  const auto at = [&](std::size_t i) {
    // The cast to 16 signed bits restores negative coordinates: bytes F6 FF make 0xFFF6, which is
    // -10.
    return static_cast<std::int16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
  };
  const CRect rect{at(0), at(1), at(2), at(3)};
  if (!rect.IsRectEmpty()) out.rect = rect;
  return out;
}

void ZoomSaveSettings(Profile& profile, const CRect& rect, std::uint32_t flags) {
  std::uint8_t bytes[kZoomRectBytes];
  const int values[] = {rect.left, rect.top, rect.right, rect.bottom};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(values[i]));
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  profile.WriteBinary(kZoomSection, kZoomRectKey, bytes, sizeof bytes);
  // The skip bit lies inside kZoomSourceMask. If it were saved, 0x8200 would match no source
  // record on loading and the choice would fall back to the default.
  profile.WriteInt(kZoomSection, kZoomFlagsKey, static_cast<int>(flags & ~std::uint32_t{kZoomSkipRefresh}));
}

// Handles that no longer map to a CWnd count as dead sources.
CZoomWnd::CZoomWnd() : m_state(WindowExists) {}
CZoomWnd::~CZoomWnd() = default;

CZoomWnd& CZoomWnd::Instance() {
  static CZoomWnd wnd;
  return wnd;
}

BOOL CZoomWnd::Create(CWnd* owner, std::optional<CRect> stored, std::uint32_t flags) {
  // An existing window keeps its place and flags; the arguments are ignored.
  if (IsWindow()) return TRUE;
  const CRect area = GetDesktopWorkArea();
  CRect rect = stored && !stored->IsRectEmpty() ? *stored : ZoomDefaultRect(area);
  rect = ZoomFitRect(rect, area);
  m_state.SetFlags(flags & ~std::uint32_t{kZoomSkipRefresh});
  if (!CreateChild(nullptr, 0, rect, false)) return FALSE;
  // A tool window of the main window: it keeps its title bar and stays
  // above the main window when that is clicked.
  if (owner == nullptr) owner = AfxGetMainWnd();
  if (QWidget* w = GetWidget(); w != nullptr && owner != nullptr && owner->GetWidget() != nullptr) {
    // Qt hides a widget and resets its position when its parent changes, so size and place are set
    // again below and the window is shown afterwards.
    w->setParent(owner->GetWidget(), Qt::Tool);
    // The rectangle is the whole window's: its title bar lies inside it.
    w->resize(rect.Width(), rect.Height());
    w->move(rect.left, rect.top);
  }
  SetWindowText("Zoom Window");
  ShowWindow(SW_SHOW);
  // The window manager's frame is known only once it has framed the window:
  // then the whole window takes the rectangle's size (the kept rectangle
  // would otherwise grow by the frame at every run) and stays on the desktop.
  if (QWidget* w = GetWidget(); w != nullptr && w->isWindow())
    QTimer::singleShot(kFrameSettleMs, w, [w, rect, area] {
      // The timer has w as its context object, so this does not run once the widget is gone.
      const QRect frame = w->frameGeometry();
      const int dw = frame.width() - w->width(), dh = frame.height() - w->height();
      // With a 256 x 256 rectangle and a frame adding 8 and 32 pixels, the client area becomes 248
      // x 224 and the whole window 256 x 256.
      if (dw > 0 || dh > 0) w->resize(std::max(1, rect.Width() - dw), std::max(1, rect.Height() - dh));
      const QRect now = w->frameGeometry();
      const CRect fitted =
          ZoomFitRect({now.left(), now.top(), now.left() + now.width(), now.top() + now.height()}, area);
      if (fitted.left != now.left() || fitted.top != now.top()) w->move(fitted.left, fitted.top);
    });
  return TRUE;
}

BOOL CZoomWnd::Refresh(const CPoint* point, std::uint32_t value, bool erase) {
  // Tested before visibility, so a pending skip is used up even while the window is hidden.
  if (!m_state.TakeRefresh()) return FALSE;
  if (!IsWindowVisible()) return FALSE;
  // Keys typed after clicking the zoom window belong to the program.
  if (CWnd* focus = CWnd::GetFocus(); focus != nullptr && focus == this)
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->GetWidget() != nullptr) {
      main->GetWidget()->activateWindow();
      main->SetFocus();
    }
  // Without a point the last one stays, whereas the value is replaced on each refresh that gets
  // this far.
  if (point != nullptr) m_point = *point;
  m_value = value;
  Invalidate(erase ? TRUE : FALSE);
  UpdateWindow();
  return TRUE;
}

// FALSE covers an unchanged page as well as a failed read; PageImage tells them apart. The path
// and page are kept after a failure, but with no image the same request tries again.
BOOL CZoomWnd::SetSource(const std::filesystem::path& file, int page) {
  if (file.empty()) {
    m_page.FreeImages();
    m_file.clear();
    m_pageIndex = 0;
    return FALSE;
  }
  if (SameFileName(file, m_file) && page == m_pageIndex && PageImage() != nullptr) return FALSE;
  m_file = file;
  m_pageIndex = page;
  m_page.FreeImages();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return FALSE;
  return m_page.LoadPageFile(&m_file, page, false) == 0 && PageImage() != nullptr ? TRUE : FALSE;
}

// The choice is saved even when the window is hidden, as long as it exists; only the repaint
// depends on visibility.
int CZoomWnd::SelectRecord(int index) {
  const int chosen = m_state.SelectRecord(index);
  if (chosen >= 0) KeepSettings();
  if (chosen >= 0 && IsWindowVisible()) {
    Invalidate(TRUE);
    UpdateWindow();
  }
  return chosen;
}

BOOL CZoomWnd::ShowFor(HWND source) {
  if (IsWindow()) {
    ShowWindow(SW_SHOW);
  } else {
    const ZoomStored stored = ZoomLoadSettings(AppProfile());
    if (!Create(nullptr, stored.rect, stored.flags)) return FALSE;
  }
  // The source has to be at the front before Refresh, because the repaint happens inside that call
  // and asks the first live source.
  m_state.PushSource(source);
  Refresh(nullptr, 0, true);
  return TRUE;
}

void CZoomWnd::Hide() {
  if (!IsWindow()) return;
  KeepSettings();
  ShowWindow(SW_HIDE);
}

CRect CZoomWnd::LastRect() const {
  CRect r;
  GetWindowRect(&r);
  return r;
}

void CZoomWnd::KeepSettings() const {
  if (IsWindow()) ZoomSaveSettings(AppProfile(), LastRect(), m_state.Flags());
}

void CZoomWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const HWND source = m_state.FirstLiveSource();
  CWnd* wnd = CWnd::FromHandle(source);
  // The pointer is converted to CDC* before it becomes an integer, as the receiver gets a bare
  // address and must read it as that type.
  const bool erased =
      wnd != nullptr && wnd->SendMessage(kMsgZoomErase, reinterpret_cast<WPARAM>(static_cast<CDC*>(&dc)),
                                         static_cast<LPARAM>(m_value)) != 0;
  if (!erased) dc.FillSolidRect({client.left, client.top, client.right, client.bottom}, kStockGrey);
  if (wnd != nullptr)
    wnd->SendMessage(kMsgZoomPaint, reinterpret_cast<WPARAM>(static_cast<CDC*>(&dc)), static_cast<LPARAM>(m_value));
}

void CZoomWnd::OnClose() {
  // Closing only hides: the source's own command keeps its menu in step.
  if (CWnd* source = CWnd::FromHandle(m_state.FirstLiveSource())) source->PostMessage(WM_COMMAND, kCmdZoomShowHide, 0);
  else ShowWindow(SW_HIDE);
}

void CZoomWnd::OnRButtonDown(UINT, CPoint point) {
  CPoint screen = point;
  ClientToScreen(&screen);
  OnContextMenu(this, screen);
}

void CZoomWnd::OnContextMenu(CWnd*, CPoint screenPoint) {
  std::vector<MenuItem> items;
  for (int i = 0; i < kRecordCount; ++i) {
    const ZoomMenuRecord& r = kZoomMenuRecords[static_cast<std::size_t>(i)];
    if (r.flag == 0) items.push_back({"", 0, {}});
    else
      items.push_back({m_state.IsRecordSet(i) ? std::string("\u2713 ") + r.text : std::string(r.text), r.itemId, {}});
  }
  // No owner: the items are the window's own options, which no frame's
  // update handlers know (they would all come up grey).
  const UINT chosen = TrackPopupMenu(items, TPM_RETURNCMD, screenPoint, nullptr);
  // A result of 0 means nothing was picked. Separator records share one id, but SelectRecord turns
  // them away because their flag is 0.
  for (int i = 0; i < kRecordCount; ++i)
    if (chosen != 0 && kZoomMenuRecords[static_cast<std::size_t>(i)].itemId == chosen) SelectRecord(i);
}

}  // namespace qv
