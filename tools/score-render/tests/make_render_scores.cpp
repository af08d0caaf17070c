// make_render_scores DIR: writes the scores the score-render checks draw: a
// score of two sections of one page each, and one-page scores whose image
// reference asks for a page too large to draw (65535 units a side, and a
// resolution of one unit an inch).

#include <cstdio>
#include <filesystem>

#include "score/objects/enf_document.h"
#include "score/store/tests/store_fixture.h"
#include "tools/enftool/console_enf_services.h"

namespace {

using namespace qv;

constexpr std::uint16_t kLargestUnits = 0xFFFF;
constexpr std::uint16_t kCoarsestResolution = 1;

struct Builder : test::StoreFixture {
  // The image reference is set first: pages take theirs from it when made.
  explicit Builder(int sections, std::size_t field = 0, std::uint16_t value = 0) {
    if (field != 0) Set16(store->imageRef.data(), field, value);
    if (field == layout::kImageWidth) Set16(store->imageRef.data(), layout::kImageHeight, value);
    BuildSystem({0});
    for (int s = 1; s < sections; ++s) {
      StoResetCursor(store, 0);
      StoSeekSection(store, 0, s - 1);
      StoInsertSection(header.get(), store, 1, "Next", "N");
      BuildSystem({0});
    }
  }
  bool Write(const std::filesystem::path& path) { return tools::WriteStoreFile(std::move(header), store, path); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_render_scores DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  Builder two(2);
  Builder huge(1, layout::kImageWidth, kLargestUnits);  // and as high
  Builder coarse(1, layout::kImageResolution, kCoarsestResolution);
  return two.Write(dir / "two_sections.enf") && huge.Write(dir / "huge_page.enf") &&
                 coarse.Write(dir / "coarse_units.enf")
             ? 0
             : 1;
}
