#pragma once

// The program's menus, accelerators, tool bars (with icons drawn here) and
// dialog templates, registered with the window layer at start-up from the
// text blocks of the resources.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

// Parses a menu block: two spaces of indent per level, "text = id" an item,
// "-" a separator, any other line a popup.
std::vector<MenuItem> AppParseMenu(std::string_view text);
// "Ctrl+Shift+N 57600" lines.
std::vector<ACCEL> AppParseAccelerators(std::string_view text);
// Command ids with "|" for separators.
std::vector<UINT> AppParseToolBar(std::string_view text);
class QImage;
// An image as PNG file bytes (what tool bars and statics take).
std::vector<std::uint8_t> AppPngBytes(const QImage& img);
// The program's picture for its windows (the desktop entry's icon drawn):
// a staff and a note on a paper-coloured tile, `side` pixels square.
QImage AppProgramIconImage(int side);
// A tool-bar image of a command (PNG bytes, 16 x 15), empty when none.
std::vector<std::uint8_t> AppDrawToolIcon(UINT command);
// Registers everything above plus the dialog templates; sets the
// accelerators of `app` when given.
void AppRegisterResources(CWinApp* app);
// The document windows' menus take the program's Help menu, and those of
// `withPalettes` its Palettes menu too, at their end, and the program's
// File > New submenu in place of their own New; once the templates
// registered their own. Windows in withRecognition also get the program's Recognize, Begin
// Recognition and Scan Music rows in their File menu.
void AppAddProgramMenus(const std::vector<UINT>& documentMenus, const std::vector<UINT>& withPalettes,
                        const std::vector<UINT>& withRecognition = {});
