// Any bytes through the NIFF reader, then every staff's objects and tags,
// then the whole import into a fresh score.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "score/niff/niff_import.h"
#include "score/niff/niff_reader.h"
#include "score/store/blocks.h"
#include "score/store/store_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  qv::niff::NiffReader reader;
  if (reader.ReadBytes(bytes) != qv::niff::kNiffOk) return 0;
  for (std::size_t s = 0; s < reader.Staves().size(); ++s)
    for (const qv::Chunk& c : reader.StaffObjects(s))
      for (const qv::niff::NiffTag& t : reader.Tags(c)) (void)reader.String(t.I16(0).value_or(0));
  std::unique_ptr<qv::ScoreHeaderBuffer> header = qv::StoAllocHeaderBuffer();
  qv::ScoreStore* store = qv::StoCreateStore(header.get());
  qv::ObjSetActiveHeaderBuffer(nullptr);
  (void)qv::niff::NiffImportBytes(bytes, "fuzz.nif", header.get(), store);
  return 0;
}
