/*
 * Checks the score-to-MIDI conversion handed to the CD writer, using a fixture score and temporary
 * folders. One test covers the result and the refusals; the other compares the file byte for byte
 * with the score window's export under several playback options. Those options are shared by the
 * whole process, so that test saves them first and copies them back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/main_app.h"
#include "platform/core/file.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(CdWriterScoreToMidi, WritesTheScoresPerformanceAndRefusesWhatIsNoScore) {
  const fs::path dir = qv::test::MakeTempDir("cdw_score");
  const fs::path score = fs::path(QV_SCORE_FIXTURE);
  const fs::path midi = dir / "two_staves.mid";
  ASSERT_NE(CdWriterScoreToMidi(score.string().c_str(), midi.string().c_str()), 0);
  const std::vector<std::uint8_t> bytes = qv::ReadWholeFile(midi);
  // A MIDI file's header chunk takes 14 bytes: four of name, four of length and six of data. The
  // check also keeps the four-byte read below in range.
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
  // A null input and an empty output path are refused by the return value 0, as the unreadable
  // files are.
  EXPECT_EQ(CdWriterScoreToMidi(nullptr, midi.string().c_str()), 0);
  EXPECT_EQ(CdWriterScoreToMidi(score.string().c_str(), ""), 0);
}

// The file the CD writer gets is the one the score window's own export
// writes, under the document's playback options whichever they are.
TEST(CdWriterScoreToMidi, PerformsTheScoreAsItsWindowsExportDoes) {
  namespace sd = qv::scoredoc;
  const fs::path dir = qv::test::MakeTempDir("cdw_options");
  const std::span<std::uint8_t> options = sd::DocumentOptions();
  ASSERT_GE(options.size(), sd::kOptPlayWord + 2);
  const std::vector<std::uint8_t> saved(options.begin(), options.end());
  const std::uint16_t words[] = {0, sd::kPlayTrillsUp | sd::kPlayLockToTime | sd::kPlaySwing,
                                 sd::kPlayGraceBeforeBeat | sd::kPlaySwing};
  for (const std::uint16_t play : words) {
    // The play word is stored low byte first, so 0x0102 would become 02 01.
    options[sd::kOptPlayWord] = static_cast<std::uint8_t>(play & 0xFF);
    options[sd::kOptPlayWord + 1] = static_cast<std::uint8_t>(play >> 8);
    const fs::path viaCd = dir / "cd.mid", viaWindow = dir / "window.mid";
    ASSERT_NE(CdWriterScoreToMidi(QV_SCORE_FIXTURE, viaCd.string().c_str()), 0) << play;
    // A new document for each word, opened after the options are set, so both exports perform
    // under the same ones.
    sd::CScoreDocument doc;
    ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE)) << play;
    std::string error;
    ASSERT_TRUE(sd::WriteScoreMidi(doc, viaWindow, false, &error, false)) << error;
    EXPECT_EQ(qv::ReadWholeFile(viaCd), qv::ReadWholeFile(viaWindow)) << play;
  }
  std::copy(saved.begin(), saved.end(), options.begin());
}

}  // namespace
