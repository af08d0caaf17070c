#pragma once

// Temporary files live in a private per-user folder (mode 0700), never at
// predictable names in a shared folder.

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/core/file.h"

namespace qv {

// $QUAVERTONE_TEMP_DIR when set, else ${TMPDIR:-/tmp}/quavertone-<uid>.
// Created on first use; a folder that is not ours, not private or a symbolic
// link raises FileException(AccessDenied).
std::filesystem::path PrivateTempFolder();

// Creates a new empty file "<prefix>xxxx<suffix>" (xxxx four hex digits) in
// the private folder, exclusively, and returns its path.
std::filesystem::path CreateTempFile(std::string_view prefix = "KVU", std::string_view suffix = ".TMP");

// The temporary files of the folder whose names start with prefix.
std::vector<std::filesystem::path> ListTempFiles(std::string_view prefix);

// Removes a file, ignoring one that is already gone.
void RemoveFileQuietly(const std::filesystem::path& path);

}  // namespace qv
