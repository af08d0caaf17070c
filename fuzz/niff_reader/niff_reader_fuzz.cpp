// Any bytes through the NIFF reader, then every staff's objects and tags.

#include <cstddef>
#include <cstdint>

#include "score/niff/niff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::niff::NiffReader reader;
  if (reader.ReadBytes(std::span<const std::uint8_t>(data, size)) != qv::niff::kNiffOk) return 0;
  for (std::size_t s = 0; s < reader.Staves().size(); ++s)
    for (const qv::Chunk& c : reader.StaffObjects(s))
      for (const qv::niff::NiffTag& t : reader.Tags(c)) (void)reader.String(t.I16(0).value_or(0));
  return 0;
}
