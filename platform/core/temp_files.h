#pragma once

// Temporary files live in a private per-user folder (mode 0700), never at
// predictable names in a shared folder.

#include <filesystem>
#include <string>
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

// Files a run leaves behind carry "<pid>-" in their names, so that a later
// run removes only those of processes that have ended.
std::string OwnProcessTag();
// False when `name` starts with the tag of a process still running; true for
// an ended process's tag and for a name without a tag (an older release's).
bool IsLeftoverName(std::string_view name);
// Removes the leftover "<prefix>...<suffix>" files of the private folder;
// returns how many there were.
int RemoveLeftoverTempFiles(std::string_view prefix, std::string_view suffix);

// Removes a file, ignoring one that is already gone.
void RemoveFileQuietly(const std::filesystem::path& path);

}  // namespace qv
