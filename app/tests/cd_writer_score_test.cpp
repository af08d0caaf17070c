#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_app.h"
#include "platform/core/file.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(CdWriterScoreToMidi, WritesTheScoresPerformanceAndRefusesWhatIsNoScore) {
  const fs::path dir = qv::test::MakeTempDir("cdw_score");
  const fs::path score = fs::path(QV_SCORE_FIXTURE);
  const fs::path midi = dir / "two_staves.mid";
  ASSERT_NE(CdWriterScoreToMidi(score.string().c_str(), midi.string().c_str()), 0);
  const std::vector<std::uint8_t> bytes = qv::ReadWholeFile(midi);
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");

  // Not a score, no file, no paths: nothing written and a failure returned.
  const fs::path text = dir / "notes.enf";
  qv::WriteWholeFileAtomic(text, "not a score", 11);
  for (const fs::path& in : {text, dir / "missing.enf"}) {
    const fs::path out = dir / (in.stem().string() + ".mid");
    EXPECT_EQ(CdWriterScoreToMidi(in.string().c_str(), out.string().c_str()), 0) << in;
    EXPECT_FALSE(fs::exists(out)) << in;
  }
  EXPECT_EQ(CdWriterScoreToMidi(nullptr, midi.string().c_str()), 0);
  EXPECT_EQ(CdWriterScoreToMidi(score.string().c_str(), ""), 0);
}

}  // namespace
