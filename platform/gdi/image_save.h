#pragma once

// A picture saved the way documents are: encoded in memory first, then
// written beside the target and renamed over it, so that a full disk or a
// read-only target leaves what was there whole and says why.

#include <QImage>
#include <filesystem>
#include <string>

namespace qv::gdi {

// format as Qt names it ("PNG"); false with the reason (naming the file) in *error.
bool SaveImageFile(const QImage& image, const std::filesystem::path& file, const char* format, std::string* error);

}  // namespace qv::gdi
