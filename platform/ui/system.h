#pragma once

// Small facilities of the desktop: beeps, sizes of standard elements, the
// work area, and context menus.

#include <string>
#include <vector>

#include <QMargins>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/types.h"

enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CXICON = 11,
  SM_CYICON = 12,
  SM_CYMENU = 15,
  SM_CXFULLSCREEN = 16,
  SM_CYFULLSCREEN = 17,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_CXFRAME = 32,
  SM_CYFRAME = 33,
  SM_CXMENUCHECK = 71,
  SM_CYMENUCHECK = 72,
};

// The frame a window manager puts round a top-level widget: its own once
// framed, else that of the stand-in (when given).
QMargins WindowFrameMargins(const QWidget& w, const QWidget* standIn);

BOOL MessageBeep(UINT type);
// Sizes in pixels; 0 for an index the program never asks.
int GetSystemMetrics(int index);
// The part of the primary screen not taken by panels and docks.
CRect GetDesktopWorkArea();
// Moves a top-level window to `at` (its frame's top-left corner), pushed so
// that the whole window, frame and title bar included, lies on the work
// area. A window the window manager has not framed yet is measured with the
// main window's frame, and is pushed in again once it is framed.
void PlaceOnWorkArea(CWnd& window, CPoint at);

enum : UINT { TPM_LEFTALIGN = 0x0, TPM_RIGHTALIGN = 0x8, TPM_RETURNCMD = 0x100 };
// Shows a context menu at a screen point. Items take their state from the
// update handlers of `owner`'s frame; the chosen command goes to `owner` as
// WM_COMMAND, or with TPM_RETURNCMD is returned instead (0: none).
// With TPM_RIGHTALIGN the menu's right edge is at the point.
UINT TrackPopupMenu(const std::vector<MenuItem>& items, UINT flags, CPoint screenPoint, CWnd* owner);

// A drawn menu item: a check mark at the left, the text, and at the right end
// a sunken square filled with `colour`.
struct ColourMenuItem {
  std::string text;
  UINT id = 0;
  COLORREF colour = 0;
  bool checked = false;
};
// As TrackPopupMenu, for items that show a colour. Each item is at least
// `minWidth` pixels wide and as high as a menu bar.
UINT TrackColourMenu(const std::vector<ColourMenuItem>& items, int minWidth, UINT flags, CPoint screenPoint,
                     CWnd* owner);
