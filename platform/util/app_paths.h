#pragma once

// Path helpers shared across the program.

#include <string>
#include <string_view>

namespace qv {

// Paths may use '\' (as stored in settings and files) or '/'; both separate.
std::string AppPathFileName(std::string_view path);
// Cuts `path` before its last separator (keeping it with the flag) and returns it.
std::string& AppPathFolder(std::string& path, bool keepSeparator);

// AppResizeGlobalBlock lives with the memory blocks in platform/core/global_block.h.

}  // namespace qv
