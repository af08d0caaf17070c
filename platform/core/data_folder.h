#pragma once

// The user's data folder: files the user makes with the program (drum
// styles, ...), kept apart from what ships beside the program.

#include <filesystem>

namespace qv {

// $XDG_DATA_HOME/Quavertone, or ~/.local/share/Quavertone.
std::filesystem::path UserDataFolder();

}  // namespace qv
