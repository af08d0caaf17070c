#pragma once

// Screen, desktop and printer look-ups of the program.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/gdi_types.h"

namespace qv {

// The available area of the primary screen.
gdi::Rect AppGetDesktopWorkArea();

// Opens a file or address with the desktop's default handler; false when it cannot.
bool AppShellOpen(std::string_view text);
bool AppShellOpenString(std::uint32_t stringId);

// The name of the installed printer "PDF995", or empty.
std::string AppFindPdfPrinter();

}  // namespace qv
