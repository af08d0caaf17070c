#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "score/store/blocks.h"
#include "score/store/store.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

struct JobOutcome {
  int pages = 0;
  std::vector<int> staves, systems, barlines;
  std::vector<std::uint8_t> records;  // every staff's records of the page, in order
  bool operator==(const JobOutcome&) const = default;
};

// The recognition job over one page file into a new score, with every
// recogniser.
JobOutcome Recognise(const std::string& file) {
  JobOutcome out;
  auto header = StoAllocHeaderBuffer();
  ScoreStore* store = StoCreateStore(header.get());
  RecUnattendedJobUi ui;
  RecJobResult result;
  out.pages = RecogniseAsTheProgram(file, header.get(), ui, &result);
  if (out.pages < 0) return {};
  out.staves = result.staves;
  out.systems = result.systems;
  out.barlines = result.barlines;
  if (!StoSeekPage(store, 0, 0)) return out;
  for (int sys = 0; StoSeekSystem(store, 0, sys); ++sys) {
    for (int st = 0; StoSeekStaff(store, 0, st); ++st) {
      const std::uint8_t* recs = StoGetStaffRecords(store, 0);
      const int bytes = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
      if (recs && bytes > 0) out.records.insert(out.records.end(), recs, recs + bytes);
    }
    StoCloseSystem(store, 0);
  }
  return out;
}

// Two jobs at once, each with its own engine, give each page what it gets
// alone: nothing one job collects or sizes leaks into the other.
TEST(ParallelJobs, TwoPagesOnTwoThreadsGetTheirSingleRunResults) {
  const std::string pages = QV_LAYOUT_PAGES_DIR;
  const std::string files[2] = {pages + "piano-300.tif", pages + "quartet-300.tif"};
  const JobOutcome alone[2] = {Recognise(files[0]), Recognise(files[1])};
  for (const JobOutcome& o : alone) {
    ASSERT_EQ(o.pages, 1);
    ASSERT_FALSE(o.records.empty());
  }
  ASSERT_NE(alone[0].records, alone[1].records);
  constexpr int kRounds = 3;
  std::vector<JobOutcome> together[2];
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) together[0].push_back(Recognise(files[0]));
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) together[1].push_back(Recognise(files[1]));
  });
  a.join();
  b.join();
  for (int k = 0; k < 2; ++k)
    for (const JobOutcome& o : together[k]) EXPECT_TRUE(o == alone[k]) << files[k];
}

}  // namespace
}  // namespace qv::rec
