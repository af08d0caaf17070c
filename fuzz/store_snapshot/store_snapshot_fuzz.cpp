// Any bytes as a snapshot file read back into a store of one system of three
// staves (one of them grown a block), every staff then opened.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "fuzz/fuzz_file.h"
#include "score/store/history.h"
#include "score/store/tests/store_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv;
  test::StoreFixture f;
  f.BuildSystem({0, 1, 2});
  f.Open(0, 0, 0, 1);
  if (StoGrowStaffBlock(f.store, 0) <= 0) return 0;
  if (StoReadSnapshot(f.store, fuzz::InputFile(data, size, ".snap")) != 1) return 0;
  for (int staff = 0; staff < 3; ++staff) {
    f.Open(0, 0, 0, staff);
    StoRewindStaff(f.store, 0);
  }
  return 0;
}
