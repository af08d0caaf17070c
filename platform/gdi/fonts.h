#pragma once

// Font faces: the faces the program names that are not installed here are
// mapped to metric-compatible free faces, in this one place; font files the
// program brings along (the music font) are registered by path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <QFont>

#include "platform/gdi/gdi_types.h"

namespace qv::gdi {

// "Times New Roman" -> "Liberation Serif", "Arial" -> "Liberation Sans",
// "Courier New" -> "Liberation Mono"; any other face (and a registered
// file's face) as it stands.
std::string MapFaceName(std::string_view face);

// Makes a font file's faces usable by name. Returns the family it holds,
// nothing when the file cannot be read as a font.
std::optional<std::string> RegisterFontFile(const std::filesystem::path& file);

// The Qt font for a description on a device of `dpi` pixels per inch.
QFont MakeQFont(const LogFont& lf, int dpi);

}  // namespace qv::gdi
