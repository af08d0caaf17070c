/*
 * Returns the first of two fixed SoundFont paths that exists; with neither present, it returns the
 * first one unchecked.
 */
#include "platform/core/sound_font.h"

#include <system_error>

namespace qv {

std::filesystem::path DefaultSoundFont() {
  for (const char* p : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"}) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
  }
  return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

}  // namespace qv
