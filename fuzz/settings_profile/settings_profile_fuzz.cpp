// Any bytes as the settings profile: every key of every section it holds
// read as a string, a number and a binary block.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_file.h"
#include "platform/core/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::Profile profile(qv::fuzz::InputFile(data, size, ".ini"));
  for (const char* section : {"Settings", "Midi Devs", "ControlBars\\ToolBarNoView", "Recent File List"})
    for (const std::string& key : profile.Keys(section)) {
      (void)profile.GetString(section, key);
      (void)profile.GetInt(section, key, 0);
      (void)profile.GetBinary(section, key);
    }
  return 0;
}
