#pragma once

// Opening files and web addresses with the desktop's programs (help pages,
// the manual, the maker's web pages).

#include <string>

// Opens a file path or an address (http:, https:, mailto:, file:); false
// when nothing could open it.
bool ShellOpen(const std::string& target);
