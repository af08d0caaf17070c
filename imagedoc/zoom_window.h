#pragma once

// The zoom window: a small floating window that magnifies the part of a page
// under the mouse. It draws nothing itself; the most recent live source
// window paints into it when sent kMsgZoomErase and kMsgZoomPaint. The
// options word holds the magnification, which picture the source shows
// (scanned image or notation) and whether it follows the mouse or clicks.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "image/display/display_image.h"
#include "image/raster_image.h"
#include "platform/core/profile.h"
#include "platform/ui/types.h"
#include "platform/ui/wnd.h"

namespace qv {

// Sent to the source: wParam the zoom window's CDC*, lParam the refresh value.
// kMsgZoomErase answers non-zero when the source erased the background.
enum : UINT { kMsgZoomErase = 0x801, kMsgZoomPaint = 0x802 };
// Posted to the source as WM_COMMAND when the user closes the window: the
// source's Show/Hide Zoom Window command.
inline constexpr UINT kCmdZoomShowHide = 288;

enum : std::uint32_t {
  kZoomMagnifyMask = 0xFF,
  kZoomNormal = 0x1,
  kZoom2x = 0x2,
  kZoom3x = 0x4,
  kZoomSourceMask = 0xFF00,
  kZoomSourceImage = 0x100,
  kZoomSourceScore = 0x200,
  kZoomSkipRefresh = 0x8000,
  kZoomMouseMask = 0xFF0000,
  kZoomMouseTrack = 0x10000,
  kZoomMouseClick = 0x20000,
  kZoomDefaultFlags = kZoomMouseTrack | kZoomSourceImage | kZoom3x,
};

struct ZoomMenuRecord {
  std::uint32_t groupMask = 0;  // cleared on selection
  std::uint32_t flag = 0;       // set on selection; 0 for a separator
  UINT itemId = 0;              // the window's own menu item
  const char* text = nullptr;
  UINT viewCommand = 0;  // the source view's command choosing it; 0 when none
};

inline constexpr UINT kZoomMenuSeparator = 2048;
inline constexpr std::array<ZoomMenuRecord, 10> kZoomMenuRecords{{
    {kZoomSourceMask, kZoomSourceImage, 256, "&Image", 283},
    {kZoomSourceMask, kZoomSourceScore, 512, "&ENF", 284},
    {0, 0, kZoomMenuSeparator, nullptr, 0},
    {kZoomMagnifyMask, kZoomNormal, 768, "Zoom &Normal", 285},
    {kZoomMagnifyMask, kZoom2x, 1024, "Zoom &2x", 286},
    {kZoomMagnifyMask, kZoom3x, 1280, "Zoom &3x", 287},
    {0, 0, kZoomMenuSeparator, nullptr, 0},
    {kZoomMouseMask, kZoomMouseTrack, 1536, "Mouse &Track", 0},
    {kZoomMouseMask, kZoomMouseClick, 1792, "Mouse &Click", 0},
    {0, 0, kZoomMenuSeparator, nullptr, 0},
}};

// Moves `rect` back into `area`: left past the right edge, up past the
// bottom, then right past the left edge and down past the top.
CRect ZoomFitRect(CRect rect, const CRect& area);
// 256 x 256 at the top right of the work area.
CRect ZoomDefaultRect(const CRect& area);

// The window's place and options as kept between runs: the rectangle as
// four little-endian 16-bit values, the flags as an integer. A rectangle
// of another size or an empty one is no rectangle; flags without one known
// choice in a group take that group's default.
struct ZoomStored {
  std::optional<CRect> rect;
  std::uint32_t flags = kZoomDefaultFlags;
};
ZoomStored ZoomLoadSettings(const Profile& profile);
void ZoomSaveSettings(Profile& profile, const CRect& rect, std::uint32_t flags);

// The options and the source list, apart from any window.
class ZoomState {
 public:
  static constexpr std::size_t kMaxSources = 8;
  using IsLive = bool (*)(HWND);

  explicit ZoomState(IsLive isLive = nullptr) : m_isLive(isLive) {}

  std::uint32_t Flags() const { return m_flags; }
  void SetFlags(std::uint32_t flags) { m_flags = flags; }
  // 1, 2 or 3.
  int ZoomFactor() const;
  // The record's flag bits present in the flags; 0 outside 0 .. 9.
  std::uint32_t IsRecordSet(int index) const;
  // flags = (flags & ~group) | flag; the index, or -1 outside 0 .. 9 and for
  // separators.
  int SelectRecord(int index);
  // A refresh asked for right after this is dropped.
  void SkipNextRefresh() { m_flags |= kZoomSkipRefresh; }
  // False (and the skip cleared) when the refresh is to be dropped.
  bool TakeRefresh();

  // Both return the number of live sources from the front.
  int PushSource(HWND source);
  int RemoveSource(HWND source);
  // A source listed behind the first swaps places with the first.
  void RememberView(HWND source);
  // The first source that still exists; 0 when none.
  HWND FirstLiveSource() const;
  HWND SourceAt(std::size_t i) const { return i < kMaxSources ? m_sources[i] : 0; }

 private:
  int CountLive() const;
  bool Live(HWND h) const { return h != 0 && (m_isLive == nullptr || m_isLive(h)); }

  IsLive m_isLive;
  std::uint32_t m_flags = kZoomDefaultFlags;
  std::array<HWND, kMaxSources> m_sources{};
};

class CZoomWnd : public CWnd {
 public:
  static constexpr int kDefaultSize = 256;

  CZoomWnd();
  ~CZoomWnd() override;

  // The one window of the program.
  static CZoomWnd& Instance();

  ZoomState& State() { return m_state; }
  const ZoomState& State() const { return m_state; }

  // Creates and shows the window unless it exists: at `stored` when given,
  // else at the default place, moved into the work area. TRUE when it exists.
  BOOL Create(CWnd* owner, std::optional<CRect> stored, std::uint32_t flags);
  // Repaints now when visible; `point` is the source's point of interest.
  BOOL Refresh(const CPoint* point, std::uint32_t value, bool erase);
  // Holds page `page` (from 1) of the image file; TRUE when a new page was read. An
  // empty path releases the page.
  BOOL SetSource(const std::filesystem::path& file, int page);
  // Selects a record and repaints when visible.
  int SelectRecord(int index);
  // Shows the window (made at its kept place the first time) with `source`
  // as the window feeding it; FALSE when it could not be made.
  BOOL ShowFor(HWND source);
  // Hides it, keeping its place and options for the next start.
  void Hide();
  bool IsShown() const { return IsWindow() && IsWindowVisible(); }

  const CPoint& Point() const { return m_point; }
  std::uint32_t RefreshValue() const { return m_value; }
  const RasterImage* PageImage() const { return m_page.current.image.get(); }
  // Where the window stands, to keep for the next start; empty before it was
  // made.
  CRect LastRect() const;
  // Writes the place and options into the program's profile when the window exists.
  void KeepSettings() const;

  void OnPaint() override;
  void OnClose() override;
  void OnContextMenu(CWnd* wnd, CPoint screenPoint) override;
  void OnRButtonDown(UINT flags, CPoint point) override;

 private:
  ZoomState m_state;
  std::filesystem::path m_file;
  int m_pageIndex = 0;
  CDibImage m_page;
  CPoint m_point;
  std::uint32_t m_value = 0;
};

}  // namespace qv
