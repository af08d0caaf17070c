#pragma once

// Where a page's scanned image file is looked for once the score or its
// images have moved: the stored path, then the file's name in the
// document's folder, then beside the document.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::scoredoc {

// The part of a stored path after its last folder separator ("\" or "/").
std::string ImageFileName(std::string_view path);

// The fixed search for a stored path; nothing when none of the places has it.
std::optional<std::string> SearchImageFile(std::string_view stored, const std::filesystem::path& documentFolder,
                                           const std::filesystem::path& documentPath);

}  // namespace qv::scoredoc
