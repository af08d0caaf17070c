#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognition/engine/segmenter.h"
#include "recognition/recognition_job.h"
#include "score/store/store.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

// Every position the job gives its dialog.
struct RecordingUi : RecUnattendedJobUi {
  std::vector<int> positions;
  bool SetPos(int pos) override {
    positions.push_back(pos);
    return RecUnattendedJobUi::SetPos(pos);
  }
};

std::vector<int> PositionsOf(const std::string& file) {
  auto header = StoAllocHeaderBuffer();
  StoCreateStore(header.get());
  RecordingUi ui;
  EXPECT_EQ(RecogniseAsTheProgram(file, header.get(), ui), 1) << file;
  return ui.positions;
}

// The bar moves through the page's segmentation, band by band and box by
// box, the mark run below the split and the stave run above it, and never
// goes back within the page.
TEST(JobProgress, SegmentationDrivesTheBarForwardOnly) {
  for (const char* name : {"marks-300.tif", "dynamics-300.tif"}) {
    const std::vector<int> p = PositionsOf(std::string(QV_LAYOUT_PAGES_DIR) + name);
    ASSERT_FALSE(p.empty()) << name;
    EXPECT_EQ(p.front(), 0) << name;
    EXPECT_EQ(p.back(), 1000) << name;
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << name;
    const auto between = [&](int lo, int hi) {
      return std::count_if(p.begin(), p.end(), [&](int v) { return v > lo && v < hi; });
    };
    // Both runs step through their bands (two per stave and one more, five
    // on the smaller page).
    EXPECT_GE(between(100, seg::kProgressSplit), 5) << name;
    EXPECT_GE(between(seg::kProgressSplit, 900), 5) << name;
  }
}

}  // namespace
}  // namespace qv::rec
