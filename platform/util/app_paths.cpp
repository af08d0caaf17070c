/*
 * Splits path strings at the last slash or backslash, purely as text, without touching the file
 * system.
 */
#include "platform/util/app_paths.h"

namespace qv {
namespace {

std::size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

}  // namespace

std::string AppPathFileName(std::string_view path) {
  std::size_t at = LastSeparator(path);
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string& AppPathFolder(std::string& path, bool keepSeparator) {
  std::size_t at = LastSeparator(path);
  // With no separator there is no folder part, so the result is empty.
  if (at == std::string::npos) path.clear();
  else path.resize(keepSeparator ? at + 1 : at);
  return path;
}

}  // namespace qv
