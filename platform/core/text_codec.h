#pragma once

// Text in memory is UTF-8; files and clipboard blocks keep Windows-1252.

#include <string>
#include <string_view>

namespace qv {

std::string Cp1252ToUtf8(std::string_view cp1252);
// Characters with no Windows-1252 form (and malformed UTF-8) become `replacement`.
std::string Utf8ToCp1252(std::string_view utf8, char replacement = '?');

}  // namespace qv
