#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/display/display_image.h"
#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/raster_image.h"
#include "midi/doc/mid_doc.h"
#include "notation/layout/formatted_text.h"
#include "notation/metrics/palette_set.h"
#include "platform/core/temp_files.h"
#include "platform/ui/controls.h"
#include "score/niff/niff_import.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/objects/staff_layout.h"
#include "score/objects/voice_handles.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/page_size.h"
#include "score/store/records.h"
#include "score/store/records/barline.h"
#include "score/store/records/tie_slur.h"
#include "score/store/refit.h"
#include "score/store/selection_marks.h"
#include "score/store/voices.h"
#include "scoredoc/page_image_files.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "scoredoc/tempo_dialog.h"
#include "scoredoc/tests/long_score.h"
#include "tests/support/dialog_test_util.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

std::vector<char> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Recorder : IScoreDocumentServices {
  void ReportError(const std::string& text) override { errors.push_back(text); }
  void ShowMessage(int id, const std::string& text) override { messages.emplace_back(id, text); }
  std::vector<std::string> errors;
  std::vector<std::pair<int, std::string>> messages;
};

class ScoreDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("scoredoc_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A document over the fixture, its autosave copies in the test folder.
  std::unique_ptr<CScoreDocument> Open(const fs::path& base = {}) {
    auto doc = std::make_unique<CScoreDocument>();
    doc->SetServices(&services);
    doc->SetClock([this] { return minutes; });
    doc->SetAutoSaveBase(base.empty() ? dir / "AutoSave.ENF" : base);
    EXPECT_TRUE(doc->OnOpenDocument(QV_SCORE_FIXTURE));
    return doc;
  }

  // A document over a NIFF fixture, null when it does not open.
  std::unique_ptr<CScoreDocument> OpenNiff(const std::string& name) {
    auto doc = std::make_unique<CScoreDocument>();
    doc->SetServices(&services);
    doc->SetAutoSaveBase(dir / "AutoSave.ENF");
    if (!doc->OnOpenDocument((fs::path(QV_NIFF_FIXTURE_DIR) / name).string().c_str())) return nullptr;
    return doc;
  }

  fs::path dir;
  Recorder services;
  std::uint32_t minutes = 1000;
};

TEST_F(ScoreDocumentTest, SavedScoreReadsBackToTheSameRecords) {
  auto doc = Open();
  ASSERT_TRUE(doc->HasScore());
  EXPECT_FALSE(doc->IsModified());
  const fs::path saved = dir / "copy.enf";
  ASSERT_TRUE(doc->OnSaveDocument(saved.string().c_str()));
  CScoreDocument again;
  ASSERT_TRUE(again.OnOpenDocument(saved.string().c_str()));
  EXPECT_EQ(doc->File().WriteEnfBytes(), again.File().WriteEnfBytes());
  EXPECT_EQ(Bytes(saved).size(), doc->File().WriteEnfBytes().size());
}

// Opening checks that each page's scanned image can be found: one found
// elsewhere is taken where it lies now (the score marked modified), a
// missing one is told once with message 77, and opening goes on.
TEST_F(ScoreDocumentTest, OpeningFindsMovedPageImagesAndTellsOfMissingOnes) {
  struct Case {
    const char* stored;  // the first page's image path
    bool scanBeside;     // the scan lies beside the saved score
    bool told;
    bool modified;
  } cases[] = {{"", false, false, false},
               {"/moved/away/scan.tif", true, false, true},
               {"/moved/away/scan.tif", false, true, false}};
  for (const Case& c : cases) {
    fs::remove(dir / "scan.tif");
    if (c.scanBeside) fs::copy_file(QV_SCAN_FIXTURE, dir / "scan.tif");
    const fs::path scored = dir / "scanned.enf";
    {
      auto doc = Open();
      ScoreStore* s = doc->Store();
      StoResetCursor(s, 1);
      ASSERT_TRUE(StoSeekSection(s, 1, 0) && StoSeekPage(s, 1, 0));
      std::strcpy(reinterpret_cast<char*>(s->cursors[1].pPage + layout::kPageImagePath), c.stored);
      ASSERT_TRUE(doc->OnSaveDocument(scored.string().c_str()));
    }
    services.messages.clear();
    CScoreDocument doc;
    doc.SetServices(&services);
    ASSERT_TRUE(doc.OnOpenDocument(scored.string().c_str())) << c.stored;
    EXPECT_EQ(doc.IsModified(), c.modified) << c.stored;
    ASSERT_EQ(services.messages.size(), c.told ? 1u : 0u) << c.stored;
    if (c.told) {
      EXPECT_EQ(services.messages[0].first, 77);
      EXPECT_EQ(services.messages[0].second,
                "Invalid image associations.\nChoose \"Associate Image Files\" from \"View\" menu.");
    }
    ScoreStore* s = doc.Store();
    StoResetCursor(s, 1);
    ASSERT_TRUE(StoSeekSection(s, 1, 0) && StoSeekPage(s, 1, 0));
    if (c.modified) {
      EXPECT_EQ(fs::path(StoGetPageImagePath(s, 1)), dir / "scan.tif");
    }
  }
}

// The image pane's page: a scan smaller than the page's image area lies in
// its middle on white paper of the area's size; a larger scan makes the
// paper as large as itself.
TEST_F(ScoreDocumentTest, APageImageIsComposedOnWhitePaperOfThePagesSize) {
  auto doc = Open();
  ScoreStore* s = doc->Store();
  StoResetCursor(s, 1);
  ASSERT_TRUE(StoSeekSection(s, 1, 0) && StoSeekPage(s, 1, 0));
  const std::uint8_t* ref = StoPageImageRef(s, 1);
  ASSERT_NE(ref, nullptr);
  const int areaWidth = StoGetImageWidth(ref), areaHeight = StoGetImageHeight(ref);
  ASSERT_GT(areaWidth, 300);
  struct Case {
    int width, height, format;
  } cases[] = {{200, 100, kImgFormatTiffG4}, {100, 60, kImgFormatTiffPackBits}, {areaWidth + 40, 80, kImgFormatTiffG4}};
  for (const Case& c : cases) {
    // A black page: every pixel of the scan is ink.
    RasterImagePtr scan = ImgAllocEmpty();
    ASSERT_EQ(ImgInit(scan.get(), c.height, c.width, kImgBilevel), kImgOk);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        ImgSetBit(ImgGetRow(scan.get(), y), x);
      }
    const fs::path file = dir / ("scan" + std::to_string(c.width) + ".tif");
    ASSERT_EQ(ImgWriteImage(file, *scan, c.format), kImgOk);
    std::strcpy(reinterpret_cast<char*>(s->cursors[1].pPage + layout::kPageImagePath), file.string().c_str());
    CDibImage shown;
    ASSERT_TRUE(ComposePageImage(*doc, 1, shown)) << c.width;
    std::int32_t w = 0, h = 0;
    int bits = 0;
    ASSERT_EQ(shown.GetImageInfo(&w, &h, &bits), 0);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(w, std::max(areaWidth, c.width));
    EXPECT_EQ(h, std::max(areaHeight, c.height));
    const int left = (w - c.width) / 2, top = (h - c.height) / 2;
    // On screen a set bit is paper.
    const auto ink = [&](int x, int y) { return !ImgBitAt(ImgGetRow(shown.Page(), y), x); };
    EXPECT_TRUE(ink(left, top)) << c.width;
    EXPECT_TRUE(ink(left + c.width - 1, top + c.height - 1)) << c.width;
    if (left > 0) {
      EXPECT_FALSE(ink(left - 1, top)) << c.width;
    }
    EXPECT_FALSE(ink(left, top - 1)) << "white paper around the scan";
  }
  // No file: nothing to show.
  std::strcpy(reinterpret_cast<char*>(s->cursors[1].pPage + layout::kPageImagePath), "/nowhere/scan.tif");
  CDibImage none;
  EXPECT_FALSE(ComposePageImage(*doc, 1, none));
}

TEST_F(ScoreDocumentTest, ProposedSaveAsNameDropsFolderAndExtension) {
  struct Case {
    const char* path;
    const char* title;
    const char* expected;
  };
  for (const Case& c : {Case{"/music/Song.enf", "Song.enf", "Song"}, Case{"/a.b/Etude", "x", "Etude"},
                        Case{"/m/Suite.part.enf", "", "Suite.part"}, Case{"", "Untitled1", "Untitled1"},
                        Case{"", ".hidden", ".hidden"}, Case{"", "minuet.v2", "minuet"}})
    EXPECT_EQ(ProposedSaveName(c.path, c.title), c.expected) << c.path << " | " << c.title;
}

TEST_F(ScoreDocumentTest, FailedOrCancelledSaveKeepsTheOldFileAndTheModifiedState) {
  auto doc = Open();
  const fs::path target = dir / "song.enf";
  ASSERT_TRUE(doc->DoSave(target.string().c_str()));
  EXPECT_EQ(doc->GetPathName(), target.string());
  const std::vector<char> before = Bytes(target);
  doc->NoteEdit();

  // Cancelled Save As: nothing changes.
  std::string proposed;
  doc->SetSaveAsAsker([&](const fs::path&, const std::string& name) -> std::optional<SaveAsChoice> {
    proposed = name;
    return std::nullopt;
  });
  EXPECT_FALSE(doc->DoSave(nullptr));
  EXPECT_EQ(proposed, "song");
  EXPECT_TRUE(doc->IsModified());

  // A save into a folder that does not exist fails, reported, path kept.
  const fs::path missing = dir / "no such folder" / "song.enf";
  EXPECT_FALSE(doc->DoSave(missing.string().c_str()));
  EXPECT_FALSE(services.errors.empty());
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->GetPathName(), target.string());
  EXPECT_EQ(Bytes(target), before);

  // A MIDI export through Save As writes the performance but never counts
  // as saving the score.
  for (SaveKind kind : {SaveKind::kMidiFormat1, SaveKind::kMidiFormat0}) {
    const fs::path midi = dir / (kind == SaveKind::kMidiFormat0 ? "song0.mid" : "song1.mid");
    doc->SetSaveAsAsker([&](const fs::path&, const std::string&) -> std::optional<SaveAsChoice> {
      return SaveAsChoice{midi, kind};
    });
    EXPECT_FALSE(doc->DoSave(nullptr));
    const std::vector<char> written = Bytes(midi);
    ASSERT_GT(written.size(), 14u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "MThd");
    EXPECT_EQ(written[9], kind == SaveKind::kMidiFormat0 ? 0 : 1);  // the format word's low byte
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), target.string());
  }
  // A MIDI file that cannot be written is reported and not taken for saved.
  services.errors.clear();
  doc->SetSaveAsAsker([&](const fs::path&, const std::string&) -> std::optional<SaveAsChoice> {
    return SaveAsChoice{dir / "no such folder" / "song.mid", SaveKind::kMidiFormat1};
  });
  EXPECT_FALSE(doc->DoSave(nullptr));
  EXPECT_FALSE(services.errors.empty());
}

// Closing asks "Save changes?": Yes with a MIDI format chosen in Save As
// writes the MIDI file, but the score is not saved, so the window stays.
TEST_F(ScoreDocumentTest, SavingChangesAsMidiWhenClosingKeepsTheWindow) {
  auto doc = Open();
  doc->NoteEdit();
  qv::ui::SetMessageBoxHook([](const std::string&, const std::string&, UINT) { return IDYES; });
  const fs::path midi = dir / "closing.mid";
  doc->SetSaveAsAsker([&](const fs::path&, const std::string&) -> std::optional<SaveAsChoice> {
    return SaveAsChoice{midi, SaveKind::kMidiFormat1};
  });
  EXPECT_FALSE(doc->SaveModified()) << "the window would close with the notation unsaved";
  qv::ui::SetMessageBoxHook(nullptr);
  EXPECT_TRUE(fs::exists(midi));
  EXPECT_TRUE(doc->IsModified());
}

// The performance edited in a MIDI view goes with the score's window: closing
// asks about it whether or not the score itself changed. Saved as a MIDI file
// or refreshed, the window closes; kept, it stays.
TEST_F(ScoreDocumentTest, ClosingAsksAboutTheEditedPerformance) {
  using Choice = mididoc::CMidDoc::RefreshChoice;
  for (const bool scoreEdited : {false, true})
    for (const Choice answer : {Choice::Refresh, Choice::KeepMidi, Choice::SaveAsMidi}) {
      auto doc = Open();
      mididoc::CMidDoc& performance = doc->Playback().Midi();
      performance.SetModifiedFlag(TRUE);  // an edit in a MIDI view
      int asked = 0;
      performance.askRefresh = [&](bool) {
        ++asked;
        return answer;
      };
      const fs::path midi = dir / "performance.mid";
      fs::remove(midi);
      performance.savePrompt = [&](const std::string&, midi::MidSaveType type, bool) {
        return std::optional<std::pair<std::string, midi::MidSaveType>>({midi.string(), type});
      };
      if (scoreEdited) doc->NoteEdit();
      qv::ui::SetMessageBoxHook([](const std::string&, const std::string&, UINT) { return IDNO; });
      const bool closes = doc->SaveModified() != FALSE;
      qv::ui::SetMessageBoxHook(nullptr);
      EXPECT_EQ(asked, 1) << scoreEdited;
      EXPECT_EQ(closes, answer != Choice::KeepMidi) << scoreEdited;
      EXPECT_EQ(fs::exists(midi), answer == Choice::SaveAsMidi) << scoreEdited;
    }
  // Played and converted again after a score edit, an unedited performance
  // asks nothing.
  auto doc = Open();
  mididoc::CMidDoc& performance = doc->Playback().Midi();
  doc->Playback().Rebuild();
  doc->NoteEdit();
  doc->Playback().ScoreChanged(doc->Store());
  ASSERT_TRUE(doc->Playback().Play());
  doc->Playback().Stop();
  int asked = 0;
  performance.askRefresh = [&](bool) {
    ++asked;
    return Choice::KeepMidi;
  };
  qv::ui::SetMessageBoxHook([](const std::string&, const std::string&, UINT) { return IDNO; });
  EXPECT_TRUE(doc->SaveModified());
  qv::ui::SetMessageBoxHook(nullptr);
  EXPECT_EQ(asked, 0);
}

// The file-size limit of the process, lowered for a scope: writes past it
// fail (the signal it would raise is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_kept);
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = m_kept;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_kept);
    std::signal(SIGXFSZ, m_signal);
  }

 private:
  rlimit m_kept{};
  void (*m_signal)(int) = nullptr;
};

// A disk that fills in the middle of a write: Save, Save As over another
// score, Save As MIDI over a MIDI file and the autosave copy each keep the
// file that was there, tell the user, and the score stays modified; so does
// Save over a file made read-only.
TEST_F(ScoreDocumentTest, AWriteCutShortKeepsTheOldFileAndIsTold) {
  auto doc = Open();
  const fs::path score = dir / "kept.enf", other = dir / "other.enf", midi = dir / "kept.mid";
  ASSERT_TRUE(doc->DoSave(other.string().c_str()));
  ASSERT_TRUE(doc->DoSave(score.string().c_str()));
  doc->SetSaveAsAsker([&](const fs::path&, const std::string&) -> std::optional<SaveAsChoice> {
    return SaveAsChoice{midi, SaveKind::kMidiFormat1};
  });
  doc->DoSave(nullptr);
  const std::vector<char> scoreBytes = Bytes(score), otherBytes = Bytes(other), midiBytes = Bytes(midi);
  ASSERT_GT(scoreBytes.size(), 200u);
  ASSERT_GT(midiBytes.size(), 40u);
  // The autosave copy of an earlier edit.
  doc->SetAutoSaveRule({15, 1, 1});
  doc->NoteEdit();
  std::vector<fs::path> copies;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("AutoSave", 0) == 0) copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u) << "the edit wrote its autosave copy";
  const std::vector<char> copyBytes = Bytes(copies.front());

  struct Step {
    const char* name;
    std::function<void()> run;
    fs::path file;
    const std::vector<char>* kept;
  };
  const auto saveAs = [&](const fs::path& to, SaveKind kind) {
    doc->SetSaveAsAsker([to, kind](const fs::path&, const std::string&) -> std::optional<SaveAsChoice> {
      return SaveAsChoice{to, kind};
    });
    doc->DoSave(nullptr);
  };
  const Step steps[] = {
      {"Save", [&] { doc->OnCmdMsg(kCmdFileSave, 0, nullptr); }, score, &scoreBytes},
      {"Save As ENF", [&] { saveAs(other, SaveKind::kEnf); }, other, &otherBytes},
      {"Save As MIDI", [&] { saveAs(midi, SaveKind::kMidiFormat0); }, midi, &midiBytes},
      {"autosave", [&] { doc->NoteEdit(); }, copies.front(), &copyBytes},
      {"Save over a read-only file",
       [&] {
         fs::permissions(score, fs::perms::owner_read);
         doc->SetSaveAsAsker([](const fs::path&, const std::string&) { return std::optional<SaveAsChoice>(); });
         doc->OnCmdMsg(kCmdFileSave, 0, nullptr);
         fs::permissions(score, fs::perms::owner_read | fs::perms::owner_write);
       },
       score, &scoreBytes},
  };
  for (const Step& step : steps) {
    services.errors.clear();
    doc->NoteEdit();
    {
      const FileSizeLimit limit(40);
      step.run();
    }
    EXPECT_EQ(Bytes(step.file), *step.kept) << step.name;
    EXPECT_FALSE(services.errors.empty()) << step.name << ": the user was not told";
    EXPECT_TRUE(doc->IsModified()) << step.name;
    EXPECT_EQ(doc->GetPathName(), score.string()) << step.name;
  }
  // Written whole, the save leaves no temporary file behind.
  ASSERT_TRUE(doc->DoSave(score.string().c_str()));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 3u) << "three files and no leftovers";
}

TEST_F(ScoreDocumentTest, OpenFailureLeavesTheScoreHeld) {
  auto doc = Open();
  ScoreStore* store = doc->Store();
  const fs::path junk = dir / "junk.enf";
  std::ofstream(junk, std::ios::binary) << "ENF garbage that is not a score";
  EXPECT_FALSE(doc->OnOpenDocument(junk.string().c_str()));
  EXPECT_FALSE(doc->OnOpenDocument((dir / "absent.enf").string().c_str()));
  EXPECT_EQ(doc->Store(), store);
  EXPECT_TRUE(doc->HasScore());
}

// An old file's lyrics open as the editor lays them out: the first sung
// chord of each staff has its syllables aligned to the left.
TEST_F(ScoreDocumentTest, AnOldFilesLyricsOpenLaidOut) {
  auto doc = Open();
  ASSERT_TRUE(doc->OnOpenDocument((fs::path(QV_SCORE_FIXTURE).parent_path() / "old_lyrics.enf").c_str()));
  ScoreStore* s = doc->Store();
  constexpr int kWalk = 1;
  StoResetCursor(s, kWalk);
  ASSERT_TRUE(StoSeekSection(s, kWalk, 0) && StoSeekPage(s, kWalk, 0) && StoSeekSystem(s, kWalk, 0));
  for (int staff = 0; staff < 2; ++staff) {
    ASSERT_TRUE(StoSeekStaff(s, kWalk, staff));
    const std::uint8_t* block = s->cursors[kWalk].pStaff;
    const char* text = nullptr;
    for (int off = 0, last = Get16(block, layout::kStaffRecordBytes); off <= last && !text;
         off += block[kStaffHeaderSize + off + 4])
      if (StoTagIs(block + kStaffHeaderSize + off, kTagVrte)) text = CVrteHandle(doc->Editor(), kWalk, off).GetText();
    ASSERT_NE(text, nullptr) << staff;
    notation::CFormattedText lines;
    lines.SetText(std::string_view(text));
    ASSERT_GT(lines.RawLineCount(), 0) << staff;
    for (int i = 0; i < lines.RawLineCount(); ++i)
      EXPECT_TRUE(lines.GetLineCode(i) & notation::kLeftAligned) << staff << " verse " << i;
  }
}

TEST_F(ScoreDocumentTest, AutoSaveFollowsTheRuleOnTheDocumentsClock) {
  auto doc = Open();
  doc->SetAutoSaveRule({15, 3, 1});  // every third edit
  const fs::path copy = doc->AutoSave()->Path();
  doc->NoteEdit();
  doc->NoteEdit();
  EXPECT_FALSE(fs::exists(copy));
  doc->NoteEdit();
  EXPECT_TRUE(fs::exists(copy));
  // The count starts again after a write.
  fs::remove(copy);
  doc->NoteEdit();
  EXPECT_FALSE(fs::exists(copy));

  // Minutes with changes: nothing before 15 minutes, then the timer writes.
  doc->SetAutoSaveRule({15, 3, 0});
  std::string told = "none";
  doc->SetAutoSavedHandler([&told](const std::string& name) { told = name; });
  minutes += 14;
  EXPECT_FALSE(doc->CheckAutoSave());
  EXPECT_EQ(told, "none");
  minutes += 2;
  EXPECT_TRUE(doc->CheckAutoSave());
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(told, doc->GetPathName());  // the program remembers the score and says so

  // A save deletes this score's copy and no other.
  auto other = Open();
  other->SetAutoSaveRule({15, 1, 1});
  other->NoteEdit();
  const fs::path otherCopy = other->AutoSave()->Path();
  ASSERT_NE(otherCopy, copy);
  ASSERT_TRUE(fs::exists(otherCopy));
  ASSERT_TRUE(doc->OnSaveDocument((dir / "saved.enf").string().c_str()));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(otherCopy));

  // An unmodified score is never autosaved.
  minutes += 60;
  EXPECT_FALSE(doc->CheckAutoSave());
}

TEST_F(ScoreDocumentTest, UnwritableAutoSaveIsReportedOnceUntilAWriteWorks) {
  auto doc = Open(dir / "missing folder" / "AutoSave.ENF");
  doc->SetAutoSaveRule({15, 1, 1});
  for (int i = 0; i < 5; ++i) doc->NoteEdit();
  EXPECT_EQ(services.errors.size(), 1u);
  EXPECT_TRUE(doc->IsModified());
}

// Undo leaves the editing cursor on a staff: the version brought back had
// its cursor closed.
TEST_F(ScoreDocumentTest, UndoOpensTheCursorsLevels) {
  auto doc = Open();
  ScoreStore* before = doc->Store();
  StoResetCursor(before, 0);
  ScoreStore* aux = doc->BeginStoreEdit();
  ASSERT_NE(aux, nullptr);
  std::strcpy(aux->title.data(), "Rebuilt");
  ASSERT_EQ(doc->CommitStoreEdit(false), StoreEditResult::kCommitted);
  ASSERT_TRUE(doc->Undo());
  ScoreStore* s = doc->Store();
  ASSERT_EQ(s, before);
  EXPECT_EQ(StoGetCursorLevel(s, 0), kLevelStaff);
  // Closed again, a later undo of the same step opens them again.
  StoResetCursor(doc->Store(), 0);
  ASSERT_TRUE(doc->Redo());
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(StoGetCursorLevel(doc->Store(), 0), kLevelStaff);
}

TEST_F(ScoreDocumentTest, StructuralEditIsUndoneAndRedone) {
  auto doc = Open();
  ScoreStore* before = doc->Store();
  const std::string title = before->title.data();
  ScoreStore* aux = doc->BeginStoreEdit();
  ASSERT_NE(aux, nullptr);
  EXPECT_EQ(std::string(aux->title.data()), title);
  std::strcpy(aux->title.data(), "Rebuilt");
  ASSERT_EQ(doc->CommitStoreEdit(false), StoreEditResult::kCommitted);
  ScoreStore* after = doc->Store();
  EXPECT_NE(after, before);
  EXPECT_EQ(std::string(after->title.data()), "Rebuilt");
  EXPECT_EQ(StoGetAuxStore(doc->Header()), nullptr);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->Editor()->GetStore(), after);

  ASSERT_TRUE(doc->CanUndo());
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(doc->Store(), before);
  EXPECT_EQ(std::string(doc->Store()->title.data()), title);
  ASSERT_TRUE(doc->CanRedo());
  ASSERT_TRUE(doc->Redo());
  EXPECT_EQ(doc->Store(), after);
  EXPECT_EQ(std::string(doc->Store()->title.data()), "Rebuilt");

  // No edit started: nothing to commit, nothing recorded.
  EXPECT_EQ(doc->CommitStoreEdit(false), StoreEditResult::kFailed);
  EXPECT_EQ(doc->Store(), after);
}

TEST_F(ScoreDocumentTest, RepaginationIsAnUndoableVersion) {
  auto doc = Open();
  ASSERT_TRUE(qv::scoredoc::test::GrowToSystems(*doc, 20));
  const std::vector<int> pages = qv::scoredoc::test::SystemsPerPage(doc->Store());
  ASSERT_GT(pages.size(), 1u);
  int total = 0;
  for (int n : pages) total += n;
  EXPECT_EQ(total, 20);
  // Every system lies inside its page.
  ScoreStore* s = doc->Store();
  for (int p = 0; p < static_cast<int>(pages.size()); ++p) {
    StoResetCursor(s, 3);
    StoSeekSection(s, 3, 0);
    StoSeekPage(s, 3, p);
    const int height = StoGetImageHeight(StoFindLevelImageRef(s, 3));
    for (int y = 0; StoSeekSystem(s, 3, y); ++y) {
      Rect16 r{};
      ASSERT_TRUE(StoGetSystemRect(s, 3, r));
      EXPECT_LT(r.bottom, height);
    }
  }
  // The file holds the pages the score now has.
  const fs::path saved = dir / "repaginated.enf";
  ASSERT_TRUE(doc->OnSaveDocument(saved.string().c_str()));
  auto reread = std::make_unique<CScoreDocument>();
  ASSERT_TRUE(reread->OnOpenDocument(saved.string().c_str()));
  EXPECT_EQ(qv::scoredoc::test::SystemsPerPage(reread->Store()), pages);
  // A second pass changes nothing but is its own step; undo takes back one.
  ASSERT_EQ(doc->Repaginate(), StoreEditResult::kCommitted);
  EXPECT_EQ(qv::scoredoc::test::SystemsPerPage(doc->Store()), pages);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(qv::scoredoc::test::SystemsPerPage(doc->Store()), pages);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(qv::scoredoc::test::SystemsPerPage(doc->Store()), (std::vector<int>{20}));
}

// Writes the three-page sample of the printing and window tests when asked:
//   QV_WRITE_SCOREDOC_SAMPLE=$PWD/scoredoc/tests/data/three_pages.enf
//   build/bin/scoredoc_tests --gtest_filter='*ThreePageSample*'
TEST_F(ScoreDocumentTest, ThreePageSample) {
  auto doc = Open();
  // Room between systems and around the music, as a printed page has.
  constexpr int kGapAfterSystem = 280, kMargin = 300, kRightMargin = 150;
  ScoreStore* s = doc->Store();
  StoResetCursor(s, 3);
  StoSeekSection(s, 3, 0);
  std::uint8_t* sectionLayout = StoGetStaffLayout(s, 3);
  StoSeekPage(s, 3, 0);
  std::uint8_t* ref = StoFindLevelImageRef(s, 3);
  ASSERT_TRUE(sectionLayout && ref);
  Set16(ref, layout::kImageTopMargin, kMargin);
  Set16(ref, layout::kImageBottomMargin, kMargin);
  Set16(ref, layout::kImageRightMargin, kRightMargin);
  StoSeekSystem(s, 3, 0);
  for (std::uint8_t* l : {sectionLayout, StoFindStaffLayout(s, 3)})
    Set16(StaffLayout::Entry(l, StaffLayout::Count(l) - 1), layout::kEntryGap, kGapAfterSystem);
  constexpr int kSystems = 16;
  ASSERT_TRUE(qv::scoredoc::test::GrowToSystems(*doc, kSystems));
  EXPECT_EQ(qv::scoredoc::test::SystemsPerPage(doc->Store()).size(), 3u);
  if (const char* path = std::getenv("QV_WRITE_SCOREDOC_SAMPLE")) {
    ASSERT_TRUE(doc->OnSaveDocument(path));
  }
}

TEST_F(ScoreDocumentTest, StartingMeasureIsTheOffsetPlusOne) {
  auto doc = Open();
  EXPECT_EQ(doc->StartingMeasure(), 1);
  doc->SetStartingMeasure(-5);
  EXPECT_EQ(doc->Store()->measureNumberOffset, -6);
  EXPECT_EQ(doc->StartingMeasure(), -5);
  EXPECT_TRUE(doc->IsModified());
  // One undo step, as every change of the score.
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(doc->StartingMeasure(), 1);
}

// Edit > Tempo shows the score's mark and stores what the dialog leaves, a
// hidden mark as a negative tempo; one undo step brings the old one back.
TEST_F(ScoreDocumentTest, EditTempoSetsTheMarkAsOneUndoableStep) {
  auto doc = Open();
  // Quarter = 96 shown in halves is 48 a minute; 72 hidden halves are 144
  // quarters.
  doc->Store()->tempo = 96;
  doc->Store()->tempoBeatUnit = kBaseHalf;
  int shownTempo = 0, shownVisible = -1;
  qv::test::WhenModalShown<CTempoDlg>([&](CTempoDlg* dlg) {
    shownTempo = static_cast<int>(dlg->GetDlgItemInt(CTempoDlg::kTempo));
    shownVisible = dlg->IsDlgButtonChecked(CTempoDlg::kVisible);
    dlg->SetDlgItemInt(CTempoDlg::kTempo, 72);
    dlg->CheckDlgButton(CTempoDlg::kVisible, BST_UNCHECKED);
    dlg->OnOK();
  });
  ASSERT_TRUE(doc->OnCmdMsg(kCmdEditTempo, CN_COMMAND, nullptr));
  EXPECT_EQ(shownTempo, 48);
  EXPECT_EQ(shownVisible, BST_CHECKED);
  EXPECT_EQ(doc->Store()->tempo, -144);
  EXPECT_EQ(doc->Store()->tempoBeatUnit, kBaseHalf);
  EXPECT_TRUE(doc->IsModified());
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(doc->Store()->tempo, 96);
}

TEST_F(ScoreDocumentTest, HeaderTextsAreAnUndoableEditCutToTheirFields) {
  auto doc = Open();
  CScoreDocument::HeaderTexts before = doc->GetHeaderTexts();
  EXPECT_EQ(before.title, "Little Study");
  EXPECT_EQ(before.partName, "Main");
  CScoreDocument::HeaderTexts texts{std::string(60, 'T'), "Someone", "Allegro", true, false, true};
  ASSERT_EQ(doc->SetHeaderTexts(texts), StoreEditResult::kCommitted);
  const CScoreDocument::HeaderTexts after = doc->GetHeaderTexts();
  EXPECT_EQ(after.title, std::string(47, 'T'));
  EXPECT_EQ(after.composer, "Someone");
  EXPECT_EQ(after.partName, "Allegro");
  EXPECT_TRUE(after.showTitle);
  EXPECT_FALSE(after.showComposer);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(doc->GetHeaderTexts().title, "Little Study");
  EXPECT_EQ(doc->GetHeaderTexts().partName, "Main");
}

// Score Header: a header without room above the first staff, or no header
// at all, pours the score onto its pages again: the staves move up when the
// texts go and down below them when they come back.
TEST_F(ScoreDocumentTest, AHeaderWithoutRoomRepaginatesTheScore) {
  auto doc = Open();
  const auto firstStaffTop = [&] {
    Rect16 r{};
    StoResetCursor(doc->Store(), 3);
    if (StoSeekSection(doc->Store(), 3, 0) && StoSeekPage(doc->Store(), 3, 0) && StoSeekSystem(doc->Store(), 3, 0) &&
        StoSeekStaff(doc->Store(), 3, 0))
      StoGetStaffRect(doc->Store(), 3, r);
    return static_cast<int>(r.top);
  };
  const int withHeader = firstStaffTop();
  CScoreDocument::HeaderTexts texts = doc->GetHeaderTexts();
  const CScoreDocument::HeaderTexts shown = texts;
  texts.title.clear();
  texts.composer.clear();
  ASSERT_EQ(doc->SetHeaderTexts(texts), StoreEditResult::kCommitted);
  EXPECT_LT(firstStaffTop(), withHeader);
  ASSERT_EQ(doc->SetHeaderTexts(shown), StoreEditResult::kCommitted);
  EXPECT_EQ(firstStaffTop(), withHeader);
}

TEST_F(ScoreDocumentTest, HeaderFontsChangeTheTitleAndComposerStylesAndAreSaved) {
  auto doc = Open();
  CTextStyleTable& styles = doc->Editor()->GetTextStyles();
  ASSERT_GT(styles.GetSize(), CScoreDocument::kComposerTextStyle);
  FontChoice title = StyleFontChoice(styles[CScoreDocument::kTitleTextStyle]);
  const FontChoice composer = StyleFontChoice(styles[CScoreDocument::kComposerTextStyle]);
  EXPECT_FALSE(doc->SetHeaderFonts(title, composer));  // nothing changed
  EXPECT_FALSE(doc->IsModified());
  title.pointSizeTenths = 300;
  title.color = 0x0000C0;
  ASSERT_TRUE(doc->SetHeaderFonts(title, composer));
  EXPECT_TRUE(doc->IsModified());
  const fs::path saved = dir / "fonts.enf";
  ASSERT_TRUE(doc->OnSaveDocument(saved.string().c_str()));
  auto reread = std::make_unique<CScoreDocument>();
  ASSERT_TRUE(reread->OnOpenDocument(saved.string().c_str()));
  const FontChoice back = StyleFontChoice(reread->Editor()->GetTextStyles()[CScoreDocument::kTitleTextStyle]);
  EXPECT_EQ(back.pointSizeTenths, 300);
  EXPECT_EQ(back.color, 0x0000C0u);
  EXPECT_EQ(StyleFontChoice(reread->Editor()->GetTextStyles()[CScoreDocument::kComposerTextStyle]).face, composer.face);
}

// The shell's answer to "enlarge the page?", scripted.
struct EnlargeAnswer : IObjectServices {
  bool answer = true;
  int asked = 0;
  int CollectBracketGroups(CScoreAccess&, int) override { return 1; }
  int ControllerModeByte() override { return 0; }
  std::uint32_t ApplicationSettingsWord() override { return 0; }
  void SetApplicationSettingsWord(std::uint32_t) override {}
  int CheckMessageBox(int, int, int, int, int&) override { return 0; }
  bool AskOkCancel(int, const std::string&) override {
    ++asked;
    return answer;
  }
};

// After Edit > Score Header... OK, message 131 gives its hints in the box
// with "do not display again"; ticked, it is not shown again.
struct HintShell : IObjectServices {
  std::uint32_t flags = 0x4;
  std::vector<int> shown;
  int CollectBracketGroups(CScoreAccess&, int) override { return 1; }
  int ControllerModeByte() override { return 0; }
  std::uint32_t ApplicationSettingsWord() override { return flags; }
  void SetApplicationSettingsWord(std::uint32_t word) override { flags = word; }
  int CheckMessageBox(int, int message, int checkText, int, int& checked) override {
    shown.push_back(message);
    EXPECT_EQ(checkText, 30);
    checked = 1;
    return IDOK;
  }
};

TEST_F(ScoreDocumentTest, ScoreHeaderShowsItsHintsUntilToldNotTo) {
  auto doc = Open();
  HintShell shell;
  ObjSetServices(&shell);
  for (int run = 0; run < 2; ++run) {
    qv::test::WhenModalShown<CScoreHeaderDlg>([](CScoreHeaderDlg* dlg) { dlg->OnOK(); });
    ASSERT_TRUE(doc->OnCmdMsg(kCmdScoreHeader, CN_COMMAND, nullptr));
  }
  EXPECT_EQ(shell.shown, std::vector<int>{131});
  EXPECT_EQ(shell.flags & 0x4, 0u);
  ObjSetServices(nullptr);
}

TEST_F(ScoreDocumentTest, APageTooShortForASystemIsEnlargedOnlyWhenTheUserAgrees) {
  auto doc = Open();
  EnlargeAnswer shell;
  ObjSetServices(&shell);
  StoResetCursor(doc->Store(), 1);
  StoSeekSection(doc->Store(), 1, 0);
  StoSeekPage(doc->Store(), 1, 0);
  std::array<std::uint8_t, kImageRefSize> page{};
  std::memcpy(page.data(), StoFindLevelImageRef(doc->Store(), 1), kImageRefSize);
  const int height = StoGetImageHeight(page.data());
  Set16(page.data(), layout::kImageHeight, 150);  // half an inch: no system fits
  for (const bool agree : {false, true}) {
    shell.answer = agree;
    shell.asked = 0;
    const StoreEditResult result = doc->ApplyPageSetup(page, 0, -1.0);
    EXPECT_GE(shell.asked, 1);
    StoResetCursor(doc->Store(), 1);
    StoSeekSection(doc->Store(), 1, 0);
    StoSeekPage(doc->Store(), 1, 0);
    const int now = StoGetImageHeight(StoFindLevelImageRef(doc->Store(), 1));
    if (agree) {
      EXPECT_EQ(result, StoreEditResult::kCommitted);
      EXPECT_GT(now, 150);  // grown to hold the system
    } else {
      // Refused: the score keeps its pages and nothing is left to redo.
      EXPECT_EQ(result, StoreEditResult::kWithdrawn);
      EXPECT_EQ(now, height);
      EXPECT_FALSE(doc->CanRedo());
    }
  }
  ObjSetServices(nullptr);
}

// The boxes of the music records of the staff open in cursor 1 (the staff's
// begin and end records left out).
std::vector<Rect16> RecordBoxes(ScoreStore* store) {
  std::vector<Rect16> boxes;
  StoRewindStaff(store, 1);
  for (int off = 0; off >= 0; off = StoAdvanceRecord(store, 1)) {
    const std::uint8_t* rec = StoGetCurrentRecord(store, 1);
    if (rec == nullptr) break;
    if (StoHasRect(rec) && !StoTagIs(rec, kTagSbeg) && !StoTagIs(rec, kTagSend)) boxes.push_back(GetRect(rec, 8));
  }
  return boxes;
}

int StaffWidth(ScoreStore* store) {
  const Rect16 r = GetRect(store->cursors[1].pStaff, layout::kStaffRect);
  return r.right - r.left;
}

class StaffRefit : public ::testing::Test {
 protected:
  void SetUp() override {
    doc.m_bAutoDelete = FALSE;
    ASSERT_TRUE(doc.OnOpenDocument((fs::path(QV_SCORE_FIXTURE).parent_path() / "signatures.enf").c_str()));
    store = doc.Store();
    StoResetCursor(store, 1);
    ASSERT_TRUE(StoSeekSection(store, 1, 0) && StoSeekPage(store, 1, 0) && StoSeekSystem(store, 1, 0) &&
                StoSeekStaff(store, 1, 0));
    staff = GetRect(store->cursors[1].pStaff, layout::kStaffRect);
    before = RecordBoxes(store);
    ASSERT_GT(before.size(), 10u);
  }
  void SetStaffRect(const Rect16& r) { PutRect(store->cursors[1].pStaff, layout::kStaffRect, r); }

  CScoreDocument doc;
  ScoreStore* store = nullptr;
  Rect16 staff{};
  std::vector<Rect16> before;
};

TEST_F(StaffRefit, ANarrowerStaffKeepsItsMusicInsideAndWideningBringsItBack) {
  ASSERT_TRUE(StoRefitStaffContent(store, 1, 0));
  ASSERT_EQ(RecordBoxes(store), before);  // no change, no move
  const int width = staff.right - staff.left, n = -width / 4;
  Rect16 narrow = staff;
  narrow.right = static_cast<std::int16_t>(narrow.right + n);
  SetStaffRect(narrow);
  ASSERT_TRUE(StoRefitStaffContent(store, 1, n));
  const std::vector<Rect16> after = RecordBoxes(store);
  ASSERT_EQ(after.size(), before.size());
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (before[i].left <= width) {
      EXPECT_LE(after[i].left, width + n) << i;  // inside the narrower staff
    }
    EXPECT_LE(after[i].left, std::max<int>(before[i].left, 0)) << i;  // nothing moves right
    moved += after[i].left != before[i].left;
  }
  EXPECT_GT(moved, static_cast<int>(before.size()) / 2);
  // Widening again puts the records back, give or take the rounding.
  SetStaffRect(staff);
  ASSERT_TRUE(StoRefitStaffContent(store, 1, -n));
  const std::vector<Rect16> back = RecordBoxes(store);
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i].left, before[i].left, 3) << i;
  EXPECT_EQ(StaffWidth(store), width);
}

TEST_F(StaffRefit, ATallerStaffScalesTheVerticalsAndShorterBringsThemBack) {
  const int height = staff.bottom - staff.top;
  Rect16 tall = staff;
  tall.bottom = static_cast<std::int16_t>(tall.bottom + height);
  SetStaffRect(tall);
  ASSERT_TRUE(StoScaleStaffHeight(store, 1, height));
  const std::vector<Rect16> doubled = RecordBoxes(store);
  ASSERT_EQ(doubled.size(), before.size());
  int scaled = 0;
  for (std::size_t i = 0; i < doubled.size(); ++i)
    if (before[i].bottom != 0 && doubled[i].bottom == 2 * before[i].bottom) ++scaled;
  EXPECT_GT(scaled, static_cast<int>(before.size()) / 2);
  SetStaffRect(staff);
  ASSERT_TRUE(StoScaleStaffHeight(store, 1, -height));
  const std::vector<Rect16> back = RecordBoxes(store);
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_NEAR(back[i].top, before[i].top, 2) << i;
    EXPECT_NEAR(back[i].bottom, before[i].bottom, 2) << i;
  }
  // A change that would leave no old height does nothing.
  EXPECT_TRUE(StoScaleStaffHeight(store, 1, height + 10));
  EXPECT_EQ(RecordBoxes(store), back);
}

TEST_F(StaffRefit, NarrowerPagesKeepEveryStaffsMusicOnItAndTheFirstSystemsIndent) {
  const int margin = 600;
  const int indent = staff.left - Get16(StoFindLevelImageRef(store, 1), layout::kImageLeftMargin);
  ASSERT_GT(indent, 0);
  for (const std::size_t side : {layout::kImageRightMargin, layout::kImageLeftMargin}) {
    ASSERT_TRUE(doc.OnOpenDocument((fs::path(QV_SCORE_FIXTURE).parent_path() / "signatures.enf").c_str()));
    std::array<std::uint8_t, kImageRefSize> page{};
    StoResetCursor(doc.Store(), 1);
    StoSeekSection(doc.Store(), 1, 0);
    StoSeekPage(doc.Store(), 1, 0);
    std::memcpy(page.data(), StoFindLevelImageRef(doc.Store(), 1), kImageRefSize);
    Set16(page.data(), side, Get16(page.data(), side) + margin);
    ASSERT_EQ(doc.ApplyPageSetup(page, 0, -1.0), StoreEditResult::kCommitted);
    ScoreStore* now = doc.Store();
    int staves = 0;
    StoResetCursor(now, 1);
    StoSeekSection(now, 1, 0);
    for (int p = 0; StoSeekPage(now, 1, p); ++p)
      for (int y = 0; StoSeekSystem(now, 1, y); ++y)
        for (int t = 0; StoSeekStaff(now, 1, t); ++t) {
          ++staves;
          const int width = StaffWidth(now);
          for (const Rect16& box : RecordBoxes(now)) EXPECT_LE(box.left, width) << side << ": " << p << "/" << y;
          // The first system keeps its indent from the new margin.
          if (p == 0 && y == 0) {
            EXPECT_EQ(GetRect(now->cursors[1].pStaff, layout::kStaffRect).left,
                      Get16(page.data(), layout::kImageLeftMargin) + indent);
          }
        }
    EXPECT_GT(staves, 0);
  }
}

TEST_F(ScoreDocumentTest, BracketingChoiceFromTheFirstLayout) {
  EXPECT_EQ(BracketingChoiceFromFlags(0x0100), kBracketGrandStaff);
  EXPECT_EQ(BracketingChoiceFromFlags(0x0011), kBracketBrace);
  EXPECT_EQ(BracketingChoiceFromFlags(0x0001), kBracketNone);
  EXPECT_NE(Open()->BracketingChoice(), 0u);
}

}  // namespace

namespace {

std::vector<int> SectionGroupWords(qv::scoredoc::CScoreDocument& doc) {
  using namespace qv;
  ScoreStore* store = doc.Store();
  StoResetCursor(store, 3);
  StoSeekSection(store, 3, 0);
  const std::uint8_t* layout = StoGetStaffLayout(store, 3);
  std::vector<int> words;
  for (int i = 0; i < StaffLayout::Count(layout); ++i)
    words.push_back(Get16(StaffLayout::Entry(layout, i), layout::kEntryWord) & 0x777);
  StoResetCursor(store, 3);
  return words;
}

TEST_F(ScoreDocumentTest, BracketingRegroupsEveryStaffAndIsUndone) {
  auto doc = Open();
  const std::vector<int> before = SectionGroupWords(*doc);
  ASSERT_EQ(before.size(), 2u);
  const std::uint32_t original = doc->BracketingChoice();
  const std::uint32_t other = original == kBracketBrace ? kBracketGrandStaff : kBracketBrace;
  doc->ApplyBracketing(other);
  const int member = other == kBracketBrace ? 0x010 : 0x100;
  const std::vector<int> grouped = {member | member << 1, member | member << 2};
  EXPECT_EQ(SectionGroupWords(*doc), grouped);
  EXPECT_EQ(doc->BracketingChoice(), other);
  EXPECT_TRUE(doc->IsModified());

  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(SectionGroupWords(*doc), before);
  EXPECT_EQ(doc->BracketingChoice(), original);

  // The same choice again is no edit.
  ASSERT_TRUE(doc->Redo());
  doc->SetModifiedFlag(FALSE);
  doc->ApplyBracketing(other);
  EXPECT_FALSE(doc->IsModified());

  doc->ApplyBracketing(kBracketNone);
  EXPECT_EQ(SectionGroupWords(*doc), (std::vector<int>{0, 0}));
}

}  // namespace

namespace {

TEST_F(ScoreDocumentTest, TheRuleIsReadFromTheSettingsAtEveryCheck) {
  auto doc = Open();
  qv::AutoSaveRule rule{15, 75, 3};  // never
  doc->SetAutoSaveRuleSource([&rule] { return rule; });
  doc->NoteEdit();
  minutes += 60;
  EXPECT_FALSE(doc->CheckAutoSave());
  rule = {1, 75, 0};  // changed in the dialog: every minute with changes
  EXPECT_TRUE(doc->CheckAutoSave());
  EXPECT_TRUE(std::filesystem::exists(doc->AutoSave()->Path()));
}

}  // namespace

namespace {

// A score file opens with the palettes in Hand mode: the first drag moves
// the page, nothing is entered by a stray click.
TEST_F(ScoreDocumentTest, AnOpenedScoreStartsInHandMode) {
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  palettes.SetFlagBits(notation::edit_mode::kModeMask, notation::edit_mode::kInsert);
  CScoreDocument doc;
  doc.SetServices(&services);
  doc.SetAutoSaveBase(dir / "AutoSave.ENF");
  ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
  EXPECT_EQ(palettes.Mode() & notation::edit_mode::kModeMask, notation::edit_mode::kHand);
  palettes.SetFlagBits(notation::edit_mode::kModeMask, notation::edit_mode::kInsert);
}

// Cursor 0 at the first staff of the score.
ScoreStore* OpenFirstStaff(ScoreStore* store) {
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0);
  StoSeekPage(store, 0, 0);
  StoSeekSystem(store, 0, 0);
  StoSeekStaff(store, 0, 0);
  return store;
}

TEST_F(ScoreDocumentTest, NiffFileImportsAsAnUnnamedModifiedScore) {
  CScoreDocument doc;
  doc.SetServices(&services);
  doc.SetAutoSaveBase(dir / "AutoSave.ENF");
  const std::string path = QV_NIFF_FIXTURE_DIR "/frame.nif";
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  doc.SetPathName(path);
  EXPECT_TRUE(doc.HasScore());
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_EQ(doc.GetTitle(), "frame");
  StoResetCursor(doc.Store(), 0);
  StoSeekSection(doc.Store(), 0, 0);
  EXPECT_EQ(StoGetPageCount(doc.Store(), 0), 2);
  EXPECT_TRUE(services.errors.empty());
}

TEST_F(ScoreDocumentTest, NiffGroupsReachTheSystemLayouts) {
  const std::unique_ptr<CScoreDocument> doc = OpenNiff("groups.nif");
  ASSERT_TRUE(doc);
  StoResetCursor(doc->Store(), 0);
  StoSeekSection(doc->Store(), 0, 0);
  StoSeekPage(doc->Store(), 0, 0);
  StoSeekSystem(doc->Store(), 0, 0);
  // Membership as the file gives it; the starts and ends follow the
  // document's own grouping rules.
  const std::uint8_t* l = doc->Store()->cursors[0].pSystem + layout::kSystemLayout;
  constexpr std::uint16_t kMembers = group::kBarline | group::kBracket | group::kBrace;
  const std::uint16_t expected[] = {group::kBarline | group::kBracket, kMembers, group::kBarline | group::kBrace};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Get16(StaffLayout::Entry(l, i), layout::kEntryWord) & kMembers, expected[i]) << i;
}

// An imported score's voices play on channels of their own, not all on
// their part's.
TEST_F(ScoreDocumentTest, NiffVoicesGetChannelsOfTheirOwn) {
  // Two staves with notes, one voice each.
  const std::unique_ptr<CScoreDocument> doc = OpenNiff("arpeggio_pair.nif");
  ASSERT_TRUE(doc);
  StoResetCursor(doc->Store(), 0);
  ASSERT_TRUE(StoSeekSection(doc->Store(), 0, 0));
  std::vector<int> channels;
  for (int staff = 0; staff < 2; ++staff) {
    int port = -1, channel = -1;
    ASSERT_TRUE(StoGetVoiceCell(doc->Store(), 0, staff, 0, port, channel)) << staff;
    EXPECT_LT(port, 32) << staff;
    EXPECT_LT(channel, 16) << staff;
    channels.push_back(port * 16 + channel);
  }
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(std::adjacent_find(channels.begin(), channels.end()), channels.end());
}

// Opening a NIFF file shapes each slur as the file does: its ends at the
// pieces' placements and its control points at their curve points, where
// both pieces give them; the others are shaped from their chords on the
// file's side.
TEST_F(ScoreDocumentTest, NiffSlursTakeTheFilesShape) {
  const std::string path = QV_NIFF_FIXTURE_DIR "/slur_shapes.nif";
  CScoreDocument doc;
  doc.SetServices(&services);
  doc.SetAutoSaveBase(dir / "AutoSave.ENF");
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  ScoreStore* store = OpenFirstStaff(doc.Store());
  std::vector<std::array<int, 8>> curves;
  for (const std::uint8_t* rec = StoRewindStaff(store, 0); rec; rec = StoNextTopRecord(store, 0)) {
    if (!StoTagIs(rec, kTagSlur)) continue;
    std::array<int, 8> p{};
    for (std::size_t i = 0; i < 8; ++i) p[i] = GetS16(rec, curve_field::kPoints + 2 * i);
    curves.push_back(p);
  }
  ASSERT_EQ(curves.size(), 3u);
  // The file's shapes, as the import alone reads them.
  std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
  const niff::NiffImportResult r = niff::NiffImportFile(path, header.get(), StoCreateStore(header.get()));
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(r.slurShapes.size(), 3u);
  const Rect16 ends = *r.slurShapes[0].ends, controls = *r.slurShapes[0].controls;
  EXPECT_EQ(curves[0], (std::array<int, 8>{ends.left, ends.top, controls.left, controls.top, controls.right,
                                           controls.bottom, ends.right, ends.bottom}));
  // Shaped from its chords below them: its control points lie under its ends.
  EXPECT_GT(curves[1][3], curves[1][1]);
  EXPECT_GT(curves[1][5], curves[1][7]);
  // Its own control points, its ends from the chords.
  const Rect16 third = *r.slurShapes[2].controls;
  EXPECT_EQ((std::array<int, 4>{curves[2][2], curves[2][3], curves[2][4], curves[2][5]}),
            (std::array<int, 4>{third.left, third.top, third.right, third.bottom}));
}

// The endings of an imported section are numbered through it: the second
// reads 2, not 1 again (and plays on the second time through).
TEST_F(ScoreDocumentTest, NiffEndingsAreNumberedThroughTheSection) {
  const std::unique_ptr<CScoreDocument> doc = OpenNiff("endings.nif");
  ASSERT_TRUE(doc);
  ScoreStore* store = OpenFirstStaff(doc->Store());
  std::vector<int> endings;
  for (const std::uint8_t* rec = StoRewindStaff(store, 0); rec; rec = StoNextTopRecord(store, 0))
    if (StoTagIs(rec, kTagBarl) && rec[barl_field::kPlayNibbles]) endings.push_back(rec[barl_field::kPlayNibbles]);
  // Ending 1 starts; ending 1 ends where ending 2 starts; ending 2 ends.
  EXPECT_EQ(endings, (std::vector<int>{0x01, 0x22, 0x20}));
}

// Staves name their part by the part's own id, whatever its place in the
// file: each shows and plays its part; an id no part has names none.
TEST_F(ScoreDocumentTest, NiffStavesFindTheirPartsById) {
  const std::unique_ptr<CScoreDocument> doc = OpenNiff("part_ids.nif");
  ASSERT_TRUE(doc);
  ScoreStore* store = OpenFirstStaff(doc->Store());
  const std::uint8_t* section = store->cursors[0].pSection + layout::kSectionLayout;
  struct Expected {
    const char* name;
    int part;  // of the staff's voices
  };
  const Expected expected[] = {{"Oboe", 1}, {"Flute", 0}, {"", 0}};
  for (int n = 0; n < 3; ++n) {
    char name[128] = {}, label[16] = {};
    StoGetStaffPartTexts(store, 0, n, name, label);
    EXPECT_STREQ(name, expected[n].name) << n;
    EXPECT_EQ(StaffLayout::Entry(section, n)[layout::kEntryParts], expected[n].part) << n;
  }
}

// Two voices meeting on one note share its head in an imported score,
// whatever the document's unison option says; the option stays as it was.
TEST_F(ScoreDocumentTest, NiffVoicesInUnisonShareTheirHead) {
  const std::unique_ptr<CScoreDocument> doc = OpenNiff("unison.nif");
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->Editor()->Settings().unisonHeads);  // the document's, off
  ScoreStore* store = OpenFirstStaff(doc->Store());
  // The up stem's head and the down stem's stand a unit apart, not a whole
  // head.
  std::vector<int> stems;
  const int end = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
  for (const std::uint8_t* rec = StoRewindStaff(store, 0); rec && StoGetCurrentRecordOffset(store, 0) < end;
       rec = StoNextRecord(store, 0))
    if (StoTagIs(rec, kTagStem)) stems.push_back(GetRect(rec, record_field::kBox).left);
  ASSERT_EQ(stems.size(), 2u);
  EXPECT_LE(std::abs(stems[1] - stems[0]), StoStaffLineSpace(store, 0) / 2);
}

TEST_F(ScoreDocumentTest, DamagedNiffFileIsRefusedWithItsReason) {
  const fs::path cut = dir / "cut.nif";
  const std::vector<char> whole = Bytes(QV_NIFF_FIXTURE_DIR "/frame.nif");
  std::ofstream(cut, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(whole.size() - 1));
  CScoreDocument doc;
  doc.SetServices(&services);
  EXPECT_FALSE(doc.OnOpenDocument(cut.string().c_str()));
  EXPECT_FALSE(doc.HasScore());
  ASSERT_EQ(services.errors.size(), 1u);
  EXPECT_EQ(services.errors[0], "File \"" + cut.string() + "\" has size mismatch !");
}

// Every NIFF sample that imports is saved as a score that opens without a
// message, and from then on opens and saves again to the same bytes.
TEST_F(ScoreDocumentTest, EveryImportedNiffFileSavesAsAScoreThatOpensAndSavesAlike) {
  int saved = 0;
  for (const auto& entry : fs::directory_iterator(QV_NIFF_FIXTURE_DIR)) {
    if (entry.path().extension() != ".nif") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    services.errors.clear();
    const std::unique_ptr<CScoreDocument> imported = OpenNiff(name);
    if (!imported) continue;  // refused with its reason
    std::vector<fs::path> saves = {dir / "import.enf"};
    ASSERT_TRUE(imported->DoSave(saves[0].string().c_str()));
    for (const char* next : {"again.enf", "third.enf"}) {
      CScoreDocument reopened;
      reopened.SetServices(&services);
      reopened.SetAutoSaveBase(dir / "AutoSave.ENF");
      ASSERT_TRUE(reopened.OnOpenDocument(saves.back().string().c_str()));
      saves.push_back(dir / next);
      ASSERT_TRUE(reopened.DoSave(saves.back().string().c_str()));
    }
    EXPECT_EQ(Bytes(saves[2]), Bytes(saves[1]));
    EXPECT_EQ(Bytes(saves[1]).size(), Bytes(saves[0]).size());
    EXPECT_TRUE(services.errors.empty()) << services.errors.front();
    ++saved;
  }
  EXPECT_GT(saved, 10);
}

}  // namespace
