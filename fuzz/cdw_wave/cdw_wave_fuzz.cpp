// Any bytes as a WAVE file added to the CD writer's list: its status, its
// PCM header and its INFO texts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cdwriter/cdw_track.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::cdw::TrackItem item;
  item.path = qv::fuzz::InputFile(data, size, ".wav").string();
  std::string error;
  (void)item.ReadAll(&error);
  return 0;
}
