#pragma once

// Helpers of the application shell that reach the application object, its
// menus, tool bars and views: the general confirmation, menu and tool-bar
// tidying, keys forwarded to the active view, the score entry mode. What
// belongs to the application (its flags, the view settings block, the symbol
// palettes) is reached through AppShellHost, which the application installs.

#include <cstdint>
#include <vector>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/types.h"

class CToolBar;
class CView;

namespace qv {

class AppShellHost {
 public:
  virtual ~AppShellHost() = default;
  // The flags word of the Application settings block.
  virtual std::uint32_t GetAppFlags() const = 0;
  virtual void SetAppFlags(std::uint32_t flags) = 0;
  // The active view when it is a score view, else null.
  virtual CView* GetActiveScoreView() = 0;
  // Byte 104 of the view settings block.
  virtual std::uint8_t GetScoreEntryByte() const = 0;
  virtual void SetScoreEntryByte(std::uint8_t value) = 0;
  // The symbol palettes.
  virtual void SavePaletteSelection() = 0;
  virtual void RestorePaletteSelection() = 0;
  virtual void SetPaletteFlagBits(std::uint32_t mask, std::uint32_t value) = 0;
  virtual void ClearPressedPaletteSymbols() = 0;
  virtual void RefreshEditCursor() = 0;
};

// Installs the host (null removes it); the caller keeps it alive.
void AppSetShellHost(AppShellHost* host);
AppShellHost* AppGetShellHost();

// The Application flag that turns the general confirmation on.
inline constexpr std::uint32_t kAppFlagConfirm = 0x1000;
// The edit-mode bits of the palettes that mode commands switch.
inline constexpr std::uint32_t kPaletteModeMask = 0x30BFF8;

// Asks OK/Cancel with "Do not display this dialog box in the future" when
// the confirmation flag is set; IDOK at once when it is clear (or there is
// no host). The check box clears the flag, leaving it unticked sets it.
int AppConfirmWithCheck(UINT messageId, const std::string& argument);

// The menu or submenu, searched depth first in item order, that holds an
// item with the id; null when none.
const std::vector<MenuItem>* AppFindMenuWithItem(const std::vector<MenuItem>& menu, UINT id);

// Deletes separators left at either end or next to another one; hidden
// buttons do not count.
void AppTidyToolBarSeparators(CToolBar& bar);

// A key message from a window outside the frames (the keypad, the console):
// 1 when an accelerator took it or, for a key-down, the active score view
// was sent it; else 0.
int AppForwardKeyToActiveView(MSG* msg);

// Stores the entry mode (0-15) in the low four bits of byte 104 of the view
// settings; modes 2 and 3 put the palettes' selection aside and clear their
// mode bits and pressed symbols, other modes bring the selection back.
void AppSetScoreEntryMode(int mode);

}  // namespace qv
