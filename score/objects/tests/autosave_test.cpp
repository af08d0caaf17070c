/*
 * Checks when a score is due for autosaving, which file it gets, and how files left by ended
 * processes are found, recovered or removed. The tests work on real files and use process ids to
 * tell running owners from ended ones: the test's own id and its parent's stand for live programs,
 * a finished process's id for a dead one. Some tests clear earlier leftovers first so that their
 * counts are exact.
 */
#include "score/objects/autosave.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "enf_test_support.h"
#include "platform/core/file.h"
#include "platform/core/temp_files.h"
#include "tests/support/test_env.h"

namespace qv::test {
namespace {

TEST(AutoSave, RuleByModeMinutesAndEdits) {
  struct Case {
    int mode;
    std::uint32_t edits, minutes;
    bool due;
  };
  // Mode 0 goes by minutes but needs at least one edit, so 99 minutes without any are not enough.
  // Mode 1 goes by edits alone, mode 2 takes whichever limit is reached first, and an unknown mode
  // such as 5 is not due even far past both limits. Each limit is tried just below and exactly at
  // its value.
  const Case cases[] = {{0, 1, 14, false}, {0, 1, 15, true}, {0, 0, 99, false}, {1, 74, 99, false},  {1, 75, 0, true},
                        {2, 75, 0, true},  {2, 1, 15, true}, {2, 1, 14, false}, {5, 500, 500, false}};
  for (const Case& c : cases)
    EXPECT_EQ(StoIsAutoSaveDue({15, 75, c.mode}, c.edits, c.minutes), c.due)
        << c.mode << " " << c.edits << " " << c.minutes;
  const AutoSaveRule factory = StoAutoSaveRuleFromSettings(EnfFactoryDocumentSettings());
  EXPECT_EQ(factory.minutes, 15);
  EXPECT_EQ(factory.edits, 75);
  EXPECT_EQ(factory.mode, 2);
}

TEST(AutoSave, EachScoreHasItsOwnFileAndClosingOneKeepsTheOther) {
  const std::filesystem::path base = PrivateTempFolder() / "AutoSave.ENF";
  CEnfDocument a, b;
  BuildRichScore(a);
  BuildRichScore(b);
  // Held by pointer so that this one can be destroyed halfway through, as when one of two scores
  // is closed.
  auto first = std::make_unique<CAutoSave>(base, 100);
  CAutoSave second(base, 100);
  EXPECT_NE(first->Path(), second.Path());
  for (int i = 0; i < 75; ++i) first->NoteEdit();
  EXPECT_TRUE(first->IsDue({15, 75, 1}, 100));
  ASSERT_EQ(first->Write(a, 101), 1);
  EXPECT_EQ(first->EditCount(), 0u);
  // The clock stands 99 past the write, well over the 15 of the rule, but the write reset the
  // edits to 0 and nothing has changed since.
  EXPECT_FALSE(first->IsDue({15, 75, 2}, 200));
  second.NoteEdit();
  ASSERT_EQ(second.Write(b, 101), 1);
  EXPECT_EQ(StoListAutoSaveFiles(base).size(), 2u);
  const std::filesystem::path kept = second.Path();
  first.reset();
  EXPECT_TRUE(std::filesystem::exists(kept));
  CEnfDocument back;
  EXPECT_EQ(back.ReadEnfFile(kept), 1);
  second.Delete();
  // Only the second file was deleted by hand, so an empty list also shows that destroying the
  // first object removed its file.
  EXPECT_TRUE(StoListAutoSaveFiles(base).empty());
}

// Stands in for the user: it returns the prepared answer, with an empty one as cancel, and records
// the suggested folder and name for the test to compare.
struct FakeDialog : ISaveAsDialog {
  std::optional<std::filesystem::path> answer;
  std::filesystem::path folder;
  std::string name;
  std::optional<std::filesystem::path> Ask(const std::filesystem::path& f, const std::string& n) override {
    folder = f;
    name = n;
    return answer;
  }
};

TEST(AutoSave, RecoverySuggestsTheLastNameAndReplacesInOneStep) {
  const std::filesystem::path dir = PrivateTempFolder() / "recover";
  std::filesystem::create_directories(dir);
  const std::filesystem::path leftover = dir / "AutoSave.1-1.ENF", target = dir / "song.enf";
  WriteWholeFileAtomic(leftover, "new", 3);
  WriteWholeFileAtomic(target, "old", 3);
  FakeDialog dialog;
  dialog.answer = target;
  // The last name is split into the folder and file name offered. The chosen target already exists
  // and must end up with the leftover's bytes, while the leftover itself disappears.
  EXPECT_EQ(StoRecoverAutoSaveFile(leftover, (dir / "song.enf").string(), "/scores", dialog), target);
  EXPECT_EQ(dialog.folder, dir);
  EXPECT_EQ(dialog.name, "song.enf");
  EXPECT_EQ(ReadWholeFile(target), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_FALSE(std::filesystem::exists(leftover));

  // The recovery above used up the leftover, so each further case writes it again.
  WriteWholeFileAtomic(leftover, "new", 3);
  dialog.answer.reset();
  // Cancelling returns an empty path and still removes the leftover. Without a last name the score
  // folder and "Untitled" are offered.
  EXPECT_TRUE(StoRecoverAutoSaveFile(leftover, "", "/scores", dialog).empty());
  EXPECT_EQ(dialog.folder, "/scores");
  EXPECT_EQ(dialog.name, "Untitled");
  EXPECT_FALSE(std::filesystem::exists(leftover));

  // The setting's factory value names no folder: the score folder is offered.
  WriteWholeFileAtomic(leftover, "new", 3);
  // The dialog still cancels here; only the suggestion it was given matters.
  StoRecoverAutoSaveFile(leftover, "%sUNTITLED.ENF", "/scores", dialog);
  EXPECT_EQ(dialog.folder, "/scores");
  EXPECT_EQ(dialog.name, "UNTITLED.ENF");
  std::filesystem::remove_all(dir);
}

TEST(AutoSave, LeftoversLeaveOutTheFilesOfARunningProgram) {
  const std::filesystem::path dir = PrivateTempFolder() / "leftovers";
  // Files from an interrupted earlier run would spoil the exact lists below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path base = dir / "AutoSave.ENF";
  const std::string live = std::to_string(::getpid()), dead = std::to_string(qv::test::EndedProcessId());
  const std::filesystem::path files[] = {base, dir / ("AutoSave." + dead + "-1.ENF"),
                                         dir / ("AutoSave." + dead + "-2.ENF"), dir / ("AutoSave." + live + "-1.ENF"),
                                         dir / "AutoSave.copy.ENF"};
  for (const auto& f : files) WriteWholeFileAtomic(f, "x", 1);
  // The plain listing ignores owners and finds all five; leaving out live ones is the work of the
  // leftover listing.
  EXPECT_EQ(StoListAutoSaveFiles(base).size(), 5u);
  // A copy of the program still running keeps its scores' files; the shared
  // name and names of another form have no owner and are offered.
  const std::vector<std::filesystem::path> expected = {files[1], files[2], files[0], files[4]};
  // The order counts as well: files of the ended process come first, then those without an owner.
  // The file with this process's id is missing because its owner still runs.
  EXPECT_EQ(StoListLeftoverAutoSaveFiles(base), expected);
  EXPECT_EQ(StoAutoSaveFileOwner(files[1], base), std::stol(dead));
  // An owner needs two numbers joined by a dash. These names lack both, lack the dash, have
  // nothing after it, start with a minus sign or end in a letter.
  for (const char* odd :
       {"AutoSave.ENF", "AutoSave.12.ENF", "AutoSave.12-.ENF", "AutoSave.-3-1.ENF", "AutoSave.1-x.ENF"})
    EXPECT_FALSE(StoAutoSaveFileOwner(dir / odd, base)) << odd;
  // The name a live score gets is owned by this process.
  CAutoSave own(base, 0);
  EXPECT_EQ(StoAutoSaveFileOwner(own.Path(), base), static_cast<long>(::getpid()));
  std::filesystem::remove_all(dir);
}

TEST(AutoSave, LeftoverSnapshotFilesAreCountedAndRemoved) {
  // Clears what earlier runs left, so that the 17 below counts this test's files alone.
  StoRemoveUndoTempFiles();
  for (int i = 0; i < 17; ++i) CreateTempFile("KVU", ".TMP");
  // Has the same extension but another prefix, to show that the sweep goes by prefix.
  const std::filesystem::path other = CreateTempFile("OTHER", ".TMP");
  EXPECT_EQ(StoRemoveUndoTempFiles(), 17);
  EXPECT_EQ(StoRemoveUndoTempFiles(), 0);
  EXPECT_TRUE(std::filesystem::exists(other));
  RemoveFileQuietly(other);
}

TEST(AutoSave, SnapshotFilesOfARunningInstanceAreKept) {
  StoRemoveUndoTempFiles();
  const std::string ended = "KVU" + std::to_string(EndedProcessId()) + "-";
  const std::filesystem::path gone = CreateTempFile(ended, ".TMP");
  const std::filesystem::path running = CreateTempFile("KVU" + OwnProcessTag(), ".TMP");
  // Another instance of this user, started earlier and still running.
  const std::filesystem::path parent = CreateTempFile("KVU" + std::to_string(::getppid()) + "-", ".TMP");
  // Of the three files only the one with the ended process's id may go.
  EXPECT_EQ(StoRemoveUndoTempFiles(), 1);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(parent));
  // The sweep spares these two while their owners run, so the test has to remove them itself.
  RemoveFileQuietly(running);
  RemoveFileQuietly(parent);
}

}  // namespace
}  // namespace qv::test
