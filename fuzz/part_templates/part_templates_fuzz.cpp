// Any bytes as the part templates file a new score takes its parts from.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_file.h"
#include "score/objects/score_templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::PartTableImage table{};
  std::string error;
  (void)qv::ObjLoadPartTemplates(table.data(), qv::fuzz::InputFile(data, size, ".tpl"), &error);
  return 0;
}
