#include "scoredoc/page_image_files.h"

#include <system_error>

namespace qv::scoredoc {

namespace {
bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}
}  // namespace

std::string ImageFileName(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<std::string> SearchImageFile(std::string_view stored, const std::filesystem::path& documentFolder,
                                           const std::filesystem::path& documentPath) {
  if (stored.empty()) return std::nullopt;
  if (Exists(stored)) return std::string(stored);
  const std::string name = ImageFileName(stored);
  if (name.empty()) return std::nullopt;
  if (!documentFolder.empty())
    if (const std::filesystem::path p = documentFolder / name; Exists(p)) return p.string();
  if (documentPath.has_parent_path())
    if (const std::filesystem::path p = documentPath.parent_path() / name; Exists(p)) return p.string();
  return std::nullopt;
}

}  // namespace qv::scoredoc
