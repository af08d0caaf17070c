// Any bytes as the custom instrument and drum names file, then every name of
// each set looked up.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "midi/views/instrument_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::midviews;
  constexpr int kSets = 12;
  MviewResetCustomNames();
  if (MviewReadCustomNames(qv::fuzz::InputFile(data, size, ".cif")) != CifRead::Read) return 0;
  for (int set = 0; set < kSets; ++set)
    for (int n = 0; n < kNameSlots; ++n) {
      (void)MviewGetInstrumentName(n, set);
      (void)MviewDrumNameOrNumber(n, set);
    }
  return 0;
}
