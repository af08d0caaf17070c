#pragma once

// Path, shell, screen and memory helpers shared across the program.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/global_block.h"
#include "platform/gdi/gdi_types.h"

namespace qv {

// Paths may use '\' (as stored in settings and files) or '/'; both separate.
std::string AppPathFileName(std::string_view path);
// Cuts `path` before its last separator (keeping it with the flag) and returns it.
std::string& AppPathFolder(std::string& path, bool keepSeparator);

// AppResizeGlobalBlock lives with the memory blocks in platform/core/global_block.h.

// The available area of the primary screen.
gdi::Rect AppGetDesktopWorkArea();

// Opens a file or address with the desktop's default handler; false when it cannot.
bool AppShellOpen(std::string_view text);
bool AppShellOpenString(std::uint32_t stringId);

// The name of the installed printer "PDF995", or empty.
std::string AppFindPdfPrinter();

// The music font check at start-up: looks for "Glyphon05.ttf" down to
// "Glyphon01.ttf" in each folder in turn, registers the first found and makes
// its face the music face. Returns 1 when version 05 was found; otherwise 0
// and the caller shows message 105.
struct MusicFontCheck {
  int result = 0;
  int version = 0;  // 0 when no file was found
  std::string face;
  std::filesystem::path file;
};
MusicFontCheck AppSelectMusicFontVersion(const std::vector<std::filesystem::path>& folders);
// The program's fonts folder, then the user's.
std::vector<std::filesystem::path> AppMusicFontFolders();

}  // namespace qv
