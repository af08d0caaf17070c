/*
 * Helpers that work on the window layer and reach the application's own state through one host
 * pointer, installed before use and not owned here. The confirmation reads and rewrites the host's
 * flags, the key helper asks it for the score view, and the entry mode drives its palettes. With
 * no host installed, the confirmation answers OK, entry mode changes do nothing and keys can reach
 * accelerators only.
 */
#include "app/dialogs/app_shell.h"

#include "platform/core/resources.h"
#include "platform/dialogs/check_message_box.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/document.h"
#include "platform/ui/win_app.h"

namespace qv {
namespace {
AppShellHost* g_host = nullptr;
constexpr UINT kConfirmCaption = 57344;
constexpr UINT kDoNotDisplayAgain = 30;
}  // namespace

void AppSetShellHost(AppShellHost* host) { g_host = host; }
AppShellHost* AppGetShellHost() { return g_host; }

int AppConfirmWithCheck(UINT messageId, const std::string& argument) {
  if (g_host == nullptr || (g_host->GetAppFlags() & kAppFlagConfirm) == 0) return IDOK;
  const std::string message = FormatResString(messageId, {argument});
  int checked = 0;
  const int button = AppCheckMessageBoxText(kConfirmCaption, message, kDoNotDisplayAgain, MB_OKCANCEL, &checked);
  // Read again after the box closes, so other bits changed while it was open are not overwritten.
  const std::uint32_t flags = g_host->GetAppFlags();
  // Stored whichever button closed the box, so ticking and then cancelling also clears the flag.
  g_host->SetAppFlags(checked != 0 ? flags & ~kAppFlagConfirm : flags | kAppFlagConfirm);
  return button;
}

const std::vector<MenuItem>* AppFindMenuWithItem(const std::vector<MenuItem>& menu, UINT id) {
  for (const MenuItem& item : menu) {
    // A popup without entries counts as a plain item here and is matched by its own id.
    if (item.popup.empty()) {
      if (item.id == id) return &menu;
    } else if (const std::vector<MenuItem>* found = AppFindMenuWithItem(item.popup, id)) {
      return found;
    }
  }
  return nullptr;
}

void AppTidyToolBarSeparators(CToolBar& bar) {
  auto hidden = [&](int i) { return (bar.GetButtonStyle(i) & TBBS_HIDDEN) != 0; };
  auto separator = [&](int i) {
    return bar.GetItemID(i) == ID_SEPARATOR || (bar.GetButtonStyle(i) & TBBS_SEPARATOR) != 0;
  };
  bool keptAfter = false;  // a visible entry stays after this one
  // Runs from the right so that a deletion does not shift the entries still to be visited.
  for (int i = bar.GetCount() - 1; i >= 0; --i) {
    if (hidden(i)) continue;
    if (separator(i)) {
      int before = i - 1;
      while (before >= 0 && hidden(before)) --before;
      // Of two neighbours the right one goes: S 1 S S 2 S loses its last, then the second of the
      // pair, then the first, leaving 1 S 2.
      if (!keptAfter || before < 0 || separator(before)) {
        bar.DeleteButton(i);
        continue;
      }
    }
    keptAfter = true;
  }
}

int AppForwardKeyToActiveView(MSG* msg) {
  CWinApp* app = AfxGetApp();
  auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  if (app == nullptr || main == nullptr || msg == nullptr) return 0;
  // Accelerators come first, so a key bound to a command does not also reach the score view.
  if (const UINT cmd = app->FindAccelerator(*msg); cmd != 0) {
    main->OnUserCommand(cmd);
    return 1;
  }
  if (msg->message != WM_KEYDOWN || g_host == nullptr) return 0;
  CView* view = g_host->GetActiveScoreView();
  if (view == nullptr) return 0;
  view->SendMessage(msg->message, msg->wParam, msg->lParam);
  return 1;
}

void AppSetScoreEntryMode(int mode) {
  if (g_host == nullptr) return;
  const auto low = static_cast<std::uint8_t>(mode & 0x0F);
  g_host->SetScoreEntryByte(static_cast<std::uint8_t>((g_host->GetScoreEntryByte() & 0xF0) | low));
  if (mode == 2 || mode == 3) {
    // The selection is saved before the next two calls clear the mode bits and pressed symbols.
    g_host->SavePaletteSelection();
    g_host->SetPaletteFlagBits(kPaletteModeMask, 0);
    g_host->ClearPressedPaletteSymbols();
  } else {
    g_host->RestorePaletteSelection();
  }
  g_host->RefreshEditCursor();
}

}  // namespace qv
