/*
 * Works out the user's data folder from the environment, without creating it.
 */
#include "platform/core/data_folder.h"

#include <cstdlib>

namespace qv {

std::filesystem::path UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG rules require.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // Without HOME the path starts at the working directory.
    base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "Quavertone";
}

}  // namespace qv
