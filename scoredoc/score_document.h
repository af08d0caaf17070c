#pragma once

// The score document: one open score with its editor, its file, its
// modified state and autosave copy, and the history brackets of the edits
// that rebuild the store (new systems, staves, pages, sections).
//
// A failed or cancelled open leaves the document as it was; a failed or
// cancelled save leaves the file on disk as it was and the document
// modified.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include "notation/edit/score_editor.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/document.h"
#include "score/objects/autosave.h"
#include "score/objects/enf_document.h"
#include "score/objects/score_clipboard.h"
#include "score/objects/score_templates.h"
#include "scoredoc/section_copy_dialog.h"

namespace qv::scoredoc {

class CRecentFileList;

// File commands of the document.
inline constexpr UINT kCmdFileClose = 57602;
inline constexpr UINT kCmdFileSave = 57603;
inline constexpr UINT kCmdFileSaveAs = 57604;
inline constexpr UINT kCmdStartingMeasure = 33170;
inline constexpr UINT kCmdPageSetup = 32818;
inline constexpr UINT kCmdScoreHeader = 32888;
inline constexpr UINT kCmdEditTempo = 32889;
inline constexpr UINT kCmdAutoDrumTrack = 33174;

// Save kinds: the filter index of the Save As dialog.
enum class SaveKind : int { kEnf = 1, kMidiFormat0 = 2, kMidiFormat1 = 3 };

// Bracketing choices of the Edit menu (command ids).
inline constexpr std::uint32_t kBracketNone = 32951;
inline constexpr std::uint32_t kBracketBrace = 32952;
inline constexpr std::uint32_t kBracketGrandStaff = 32953;

// The file name the Save As dialog proposes: the file part of the path (else
// the title), without its last extension.
std::string ProposedSaveName(const std::string& pathName, const std::string& title);

// The bracketing choice read from the flags of the first section's layout.
std::uint32_t BracketingChoiceFromFlags(std::uint32_t layoutFlags);

// How a structural edit ended.
enum class StoreEditResult {
  kCommitted,
  kWithdrawn,  // the new version could not be built; the score is as before
  kFailed,     // no edit was started
};

// The Save As dialog, replaceable by tests.
struct SaveAsChoice {
  std::filesystem::path path;
  SaveKind kind = SaveKind::kEnf;
};
using SaveAsAsker =
    std::function<std::optional<SaveAsChoice>(const std::filesystem::path& folder, const std::string& proposedName)>;
// The program's Save As dialog: ENF, or the two kinds of MIDI file.
std::optional<SaveAsChoice> AskSaveAsWithDialog(const std::filesystem::path& folder, const std::string& proposedName);

// The New Document dialog's choices; nothing when cancelled.
std::optional<NewScoreSettings> AskNewScoreWithDialog();

// Where errors and questions go; the application shows message boxes.
class IScoreDocumentServices : public IEnfServices {
 public:
  // A failed write or autosave, with the reason.
  virtual void ReportError(const std::string& /*text*/) {}
  // A Yes/No question; without an answer nothing is done.
  virtual bool Confirm(int /*messageId*/, const std::string& /*text*/) { return false; }
  // The lyrics of an old file's staff, converted by the reader, are tidied
  // as the editor tidies them after typing.
  void LayoutLyrics(CScoreAccess& access, int cursor) override;
};

class CScorePlayback;

// Playing the score (the main tool bar's Play and Stop).
inline constexpr UINT kCmdPlay = 32869;
inline constexpr UINT kCmdStop = 32870;
inline constexpr UINT kCmdPlayConsole = 32872;
inline constexpr UINT kCmdNewMidiView = 22411;  // View > New MIDI View...
// Window > Piano Roll, Event List, Overview, Karaoke View: the view kind is
// the id less kCmdViewKindBase.
inline constexpr UINT kCmdViewKindBase = 33130, kCmdWindowPianoRoll = 33131, kCmdWindowEventList = 33132,
                      kCmdWindowOverview = 33133, kCmdWindowKaraoke = 33134;
// Options > Virtual Drum Kit and its definition, served by the score's
// performance; Window > New Window.
inline constexpr UINT kCmdDrumKit = 32883, kCmdDrumKitDefinition = 22475, kCmdWindowNew = 57648;
inline constexpr UINT kCmdPlayRewind = 22441;
inline constexpr UINT kCmdPlayMidiDevices = 22433, kCmdPlayStepTimeRecord = 22459;
// The Play item's captions.
inline constexpr std::uint32_t kStrPlay = 24614, kStrPause = 24615;
inline constexpr UINT kCmdPlayRange = 32881;

class CScoreDocument : public CDocument {
 public:
  CScoreDocument();
  ~CScoreDocument() override;

  // ---- Score ----
  bool HasScore() const { return m_editor != nullptr; }
  notation::CScoreDocEditor* Editor() const { return m_editor.get(); }
  // The voice note entry uses (1 to 5); 1 without an editor.
  int CurrentVoice() const;
  CEnfDocument& File() { return *m_file; }
  ScoreHeaderBuffer* Header() const { return m_file->Header(); }
  ScoreStore* Store() const { return m_editor ? m_editor->GetStore() : nullptr; }
  std::uint32_t BracketingChoice() const { return m_bracketing; }
  const std::filesystem::path& Folder() const { return m_folder; }

  // ---- Framework ----
  // Whether another window may show the score: at most two do, the scan
  // and notation panes of one window counting once.
  bool CanOpenAnotherWindow() const;
  // Asks the New Document dialog and builds its score; FALSE when cancelled.
  BOOL OnNewDocument() override;
  // Builds a new score from the choices, its parts from the part templates
  // file (a damaged one is reported and the built-in parts are used).
  bool NewFromSettings(const NewScoreSettings& settings);
  void SetNewScoreAsker(std::function<std::optional<NewScoreSettings>()> asker) { m_askNewScore = std::move(asker); }
  // MIDI to notation: the next new document of the template is made from
  // the MIDI song of that file. This program makes no notation from a song,
  // so that document fails and its window goes; the request is used once.
  static void RequestFromMidiSong(std::string midiPath);
  void SetPartTemplatesPath(std::filesystem::path path) { m_partTemplatesPath = std::move(path); }
  // A ".nif" path is imported into a new, unnamed and modified score.
  BOOL OnOpenDocument(const char* path) override;
  BOOL OnSaveDocument(const char* path) override;
  BOOL DoSave(const char* path, BOOL replace = TRUE) override;
  BOOL SaveModified() override;
  void DeleteContents() override;
  void SetModifiedFlag(BOOL modified = TRUE) override;
  void SetPathName(const std::string& path, BOOL addToMRU = TRUE) override;

  // Reads a score from bytes in place of a file (tests, the clipboard).
  bool OpenBytes(std::span<const std::uint8_t> bytes);

  // ---- Modified state and autosave ----
  // One change made by the user: marks the document modified, counts it for
  // the autosave rule and autosaves when due.
  void NoteEdit();
  // The periodic check of the autosave rule (the main frame's timer).
  bool CheckAutoSave();
  void SetAutoSaveRule(const AutoSaveRule& rule) { m_rule = rule; }
  // The program's settings, read at every check so that a change applies at once.
  void SetAutoSaveRuleSource(std::function<AutoSaveRule()> source) { m_ruleSource = std::move(source); }
  void SetAutoSavedHandler(std::function<void(const std::string&)> handler) { m_autoSaved = std::move(handler); }
  void SetAutoSaveBase(std::filesystem::path base);
  void SetClock(std::function<std::uint32_t()> minutes) { m_clock = std::move(minutes); }
  const CAutoSave* AutoSave() const { return m_autoSave.get(); }

  // ---- Options > Starting Measure ----
  // The number the first measure shows (the score's offset + 1).
  int StartingMeasure() const;
  void SetStartingMeasure(int number);
  // The number of the first measure less one (-1: the first measure shows
  // no number); an undoable edit.
  void SetMeasureNumberOffset(int offset);

  // ---- Score Header ----
  struct HeaderTexts {
    std::string title, composer, partName;
    bool showTitle = false, showComposer = false, showPartName = true;
  };
  // The score's texts and the shown section's name and flags.
  HeaderTexts GetHeaderTexts() const;
  // An undoable edit; texts are cut to what the score holds.
  StoreEditResult SetHeaderTexts(const HeaderTexts& texts);
  // Message 131, the hints on moving the header, unless the user asked not
  // to see it again.
  void ShowHeaderHints();
  void OnScoreHeader();
  // Options > Automatic Drum Track...: the drum sections edited on a copy;
  // OK keeps them, marks the score changed and performs it again.
  void RunAutoDrumTrackDialog();
  // The title's and composer's fonts and colours (text styles 2 and 3);
  // false when nothing changed.
  static constexpr int kTitleTextStyle = 2, kComposerTextStyle = 3;
  bool SetHeaderFonts(const FontChoice& title, const FontChoice& composer);

  // ---- Page Setup ----
  // Gives the pages of the scope (0 the score, 1 the part of cursor 0, 2 its
  // page) the page format, indents the first systems (an indent below 0
  // changes none) and re-paginates: one undoable step.
  StoreEditResult ApplyPageSetup(const std::array<std::uint8_t, kImageRefSize>& page, int scope, double indent);
  // File > Page Setup...: the dialog over the page of the editing cursor.
  void OnPageSetup();
  // Opens the page `step` (-1 or 1) away from cursor 0's, across parts
  // (back: its last system, forward: its first), shows it in the views and
  // gives its format; nothing when there is no such page.
  std::optional<std::array<std::uint8_t, kImageRefSize>> TurnEditingPage(int step);
  bool CanTurnEditingPage(int step);
  // Printing draws every colour black (the Page Setup dialog's choice). It
  // is a setting of the program when one is given, so that it lasts.
  struct PrintInBlackSetting {
    std::function<bool()> get;
    std::function<void(bool)> set;
  };
  void SetPrintInBlackSetting(PrintInBlackSetting setting) { m_printInBlackSetting = std::move(setting); }
  bool PrintInBlack() const { return m_printInBlackSetting.get ? m_printInBlackSetting.get() : m_printInBlack; }
  void SetPrintInBlack(bool on);

  // ---- Edit > Bracketing ----
  // Regroups the staves of every section: no groups, one brace or one
  // grand staff over all staves; an undoable edit. The same choice again
  // changes nothing.
  void ApplyBracketing(std::uint32_t choice);

  // ---- Structural edits ----
  // Copies the current store into the auxiliary store and returns it for
  // editing, or null when the edit cannot start.
  ScoreStore* BeginStoreEdit();
  // Builds a new current version from the auxiliary store. Any failure
  // takes the new version back so that neither undo nor redo sees it.
  // With `repaginate` the systems are poured afresh onto the pages (as
  // Repaginate does) instead of keeping their places; with `onlySection`
  // those of that section alone.
  StoreEditResult CommitStoreEdit(bool updateViews = true, bool repaginate = false, ReflowProgress* progress = nullptr,
                                  int onlySection = -1);
  // Drops the auxiliary store of a structural edit that cannot be
  // finished: the score stays as it was.
  StoreEditResult WithdrawStoreEdit();
  bool StoreEditFailed() const { return m_storeEditFailed; }
  // Pours every system afresh onto pages from the top margins, as a new
  // version; withdrawn when the user refuses to enlarge a page too small
  // for a system.
  StoreEditResult Repaginate(ReflowProgress* progress = nullptr);
  bool CanUndo() const;
  bool CanRedo() const;
  // Ends a text or lyric edited in place so that what was typed is one
  // step of the history before undo, redo, save or close; true when one was.
  bool EndTextEdit();
  // Sizes every text record to its font the first time the score is shown.
  void MeasureTextsOnce();
  bool Undo();
  bool Redo();

  // ---- Edit > Tempo... ----
  // The score's metronome mark: `tempo` base notes of `beatUnit` (a tempo
  // dialog code) a minute, negative when hidden; one undoable step, and the
  // performance follows.
  StoreEditResult SetScoreTempo(int tempo, int beatUnit);
  void OnEditTempo();

  // ---- Tempo curve (tempo_curve.cpp) ----
  // Replaces the tempo curve (its stored items) as one undoable step; the
  // same bytes again start no edit (kFailed).
  StoreEditResult SetTempoCurve(std::span<const std::uint8_t> bytes);
  // Playback > Graphical Controller > Reset Tempo and Normalize Tempo by
  // 20..80%: false when nothing changed.
  bool ResetTempoCurve();
  bool NormalizeTempoCurve(double factor);

  // ---- Systems (system_commands.cpp) ----
  // An empty system above or below cursor 0's, its staves laid out as that
  // one's and starting with its clefs, keys and times; the score is poured
  // afresh onto its pages. One undoable step.
  StoreEditResult InsertSystem(bool below);
  // Removes cursor 0's system, unless it is the section's only one.
  StoreEditResult RemoveSystem();
  bool CanRemoveSystem();
  // A staff above or below cursor 0's, in its system only, laid out as that
  // one and starting with its clefs, keys, times and barlines. Below the
  // last staff of a part it starts a part of its own (copied from that one);
  // elsewhere it joins the part. The score is poured afresh onto its pages.
  StoreEditResult InsertStaff(bool below);
  bool CanInsertStaff();
  // Removes cursor 0's staff from its system, unless it is the only one.
  StoreEditResult RemoveStaff();
  bool CanRemoveStaff();
  // Removes cursor 0's part (section) after the user agreed; the last part
  // stays, with a message.
  StoreEditResult RemovePart();
  // A new part (section) above or below cursor 0's, built from the New
  // Document dialog's choices as a new score would be: its own page format,
  // systems and staves, start clefs and edge barlines when asked; its parts
  // and staff sizes join the score's tables. One undoable step.
  StoreEditResult InsertPart(bool below, NewScoreSettings settings);
  // Edit > Insert Part: asks the dialog (title and composer the score's);
  // a cancelled dialog changes nothing.
  StoreEditResult OnInsertPart(bool below);
  void SetNewPartAsker(std::function<std::optional<NewScoreSettings>(const std::string&, const std::string&)> asker) {
    m_askNewPart = std::move(asker);
  }

  // ---- Playing ----
  CScorePlayback& Playback();
  CScorePlayback* PlaybackIfAny() const { return m_playback.get(); }
  // ---- Selection and the score clipboard (score_commands.cpp) ----
  // Ctrl+Up, Ctrl+Down, Ctrl+Home, Ctrl+End: the whole-system selection
  // moves `step` systems through the score (or to the first or last one)
  // and the views show its page. The system's number in the score, -1 when
  // there is no such system.
  int StepSystemSelection(int step);
  // What is selected: 0 nothing, 1 staff records, 3 systems, 5 the section.
  int SelectionKind();
  // Puts the selection on the clipboard: its length, 0 when nothing was.
  std::size_t CopySelection();
  // The page of cursor 0 at full size as a one-bit picture (0 black, 1
  // white), null without a score; Copy with nothing selected puts it on the
  // clipboard as a bitmap.
  QImage PageBitmap();
  bool CopyPageAsBitmap();
  // Copies, then deletes the selection; the copy stays on the clipboard
  // when the deletion is refused.
  ClipDeleteStatus CutSelection();
  // One undoable step; the last system and the last part are kept, with a
  // message.
  ClipDeleteStatus DeleteSelection();
  // A point clicked on a page of the score (page units).
  struct PastePoint {
    int section = 0, page = 0;
    Point16 point;
  };
  // Pastes the clipboard's score block over the selection, else at the
  // point `at` (records into the staff under it from its x, systems before
  // or after the system under it), else at cursor 0's system or staff
  // (records at page x `x`, -1 the open record's x). `replace` also
  // replaces as many systems from the target as the block holds. Pasted
  // voice groups keep their lyrics only when the document settings say so.
  ClipPasteResult PasteClipboard(bool replace = false, int x = -1, const PastePoint* at = nullptr);
  // Edit > Special > Vertical Alignment: the selection is extended to whole
  // chords; two or more are joined (within `tolerance` page units, 0 where
  // they overlap), the stems of a single one separated. One undoable step;
  // the editor's result.
  int AlignSelectedStems(int tolerance);
  // Runs an edit of the score's records as one undoable step: kept, the
  // score marked changed and shown again, when the edit answers above 0 or
  // changed any record (one that fails part-way keeps what it did).
  // `prepare` runs inside the step before the records are compared (a
  // selection grown to what the edit takes). The edit's result.
  int EditRecords(const std::function<int()>& edit, const std::function<void()>& prepare = {});
  // Edit > Join Voices (join_voices.cpp): in every staff of the score,
  // chords standing within `distance` page units of each other become one;
  // below 0 the Join Voices dialog asks for the distance (starting from the
  // last one). One undoable step; the joins made, 0 when cancelled.
  int JoinVoices(int distance);
  // Replaces the dialog (tests): the distance, nothing when cancelled.
  void SetJoinDistanceAsker(std::function<std::optional<int>(int last)> asker) { m_askJoinDistance = std::move(asker); }

  // ---- Views of the performance ----
  // The question (message id, its argument) asked before the other scores
  // close for a view of this one's performance; true to go on.
  void SetCloseQuestion(std::function<bool(unsigned, const std::string&)> ask) { m_askClose = std::move(ask); }
  // The performance's track of the current staff's part (part + 1), or
  // midi::kNoTrack when no system is open.
  int CurrentPartTrack() const;
  // A view of the given kind (0: the New View dialog chooses) on the
  // current staff's part, once the other scores are closed.
  void OpenPerformanceView(int kind);
  // The editor draws and lays out with the options of the document
  // settings block; called again after an option command.
  void ApplyDocumentOptions();
  // The colour mode changed: the tool bar's voice buttons and the score's
  // performance show it; with `convert` the performance is converted again
  // first, so its channel rows take the new mode.
  void ColourModeChanged(bool convert);
  const notation::NotationSettings& DrawingSettings() const { return m_drawing; }

  // ---- Edit > New Score from Part (section_copy_dialog.cpp) ----
  // Makes this document's score of the section of cursor 0 of the source
  // with the staves and voices chosen; kSectionCopied, kSectionNoStaves or
  // kSectionCopyFailed, the document as it was unless copied.
  int CopySectionFrom(CScoreDocument& source, const SectionCopyChoice& choice);
  // Appends every part (section) of the score in `enf` after the last one,
  // whole, as one undoable step; its voices take free playback channels and
  // the views show its first page. kFailed when the bytes do not read as a
  // score, kWithdrawn when a part could not be appended (the score is as
  // before either way).
  StoreEditResult AppendScore(std::span<const std::uint8_t> enf);
  // Asks which staves and voices to take and opens a new score window made
  // of them; message 46 when no staff is kept.
  void OnNewScoreFromPart();
  // Replaces the dialog (tests): the choice, nothing when cancelled.
  using SectionCopyAsker = std::function<std::optional<SectionCopyChoice>(const std::vector<SectionStaffEntry>&)>;
  void SetSectionCopyAsker(SectionCopyAsker asker) { m_askSectionCopy = std::move(asker); }

  // ---- Services ----
  void SetServices(IScoreDocumentServices* services) { m_services = services; }
  void SetSaveAsAsker(SaveAsAsker asker) { m_askSaveAs = std::move(asker); }
  void SetRecentFiles(CRecentFileList* recent) { m_recent = recent; }

 private:
  // Whether the header's lines fit above the first staff of the section
  // (page 0, system 0) below the page's top margin.
  static bool HeaderFits(ScoreStore* store, int section, const HeaderTexts& texts);
  void TakeFile(std::unique_ptr<CEnfDocument> file);
  // A score file object reading and writing through the document's services.
  std::unique_ptr<CEnfDocument> NewFile();
  void MapScoreCommands();
  void MapTempoCurveCommands();
  // Tells the user when the opened score's tempo curve is damaged.
  void CheckTempoCurve();
  void MapSystemCommands();
  void MapJoinVoicesCommand();
  // Error Check, the velocity commands, voice colours and step drawing
  // (score_dialog_commands.cpp).
  void MapDialogCommands();

 public:
  // What the document's editor draws with: view colours and options.
  notation::NotationSettings& ViewSettings() { return m_drawing; }

 private:
  void ShowMessage(std::uint32_t id);
  // Start clefs, edge barlines, the opening time and grand-staff brackets of
  // a score just built from the New Document settings.
  void FurnishNewScore(const NewScoreSettings& settings);
  void ReportError(const std::string& text);
  std::uint32_t Now() const { return m_clock ? m_clock() : StoCurrentMinutes(); }
  bool WriteAutoSave();
  // Takes back a version pushed for an edit that could not be completed.
  StoreEditResult WithdrawVersion(ScoreStore* fresh);
  // Undo also opens the editing cursor's levels and joins parted beams again.
  bool StepHistory(int (*step)(ScoreHeaderBuffer*, ScoreStore**), bool undo);
  // An edit (+1) or a step through the history (-1 undo, +1 redo): the
  // score is modified unless it is back where it was last saved.
  void NoteHistoryStep(int step, bool newEdit);

  IScoreDocumentServices* m_services = nullptr;
  std::unique_ptr<CScorePlayback> m_playback;
  std::unique_ptr<CEnfDocument> m_file;
  // The line the Automatic Drum Track dialog had selected last.
  int m_drumSelection = -1;
  // Before the editor, which reads it until it is gone.
  notation::NotationSettings m_drawing;
  std::unique_ptr<notation::CScoreDocEditor> m_editor;
  std::unique_ptr<CAutoSave> m_autoSave;
  // Steps through the history from the saved version; unknown once a change
  // outside the history came or a new edit dropped the way back.
  int m_stepsFromSaved = 0;
  bool m_savedReachable = true;
  std::filesystem::path m_autoSaveBase;
  AutoSaveRule m_rule;
  std::function<AutoSaveRule()> m_ruleSource;
  std::function<void(const std::string&)> m_autoSaved;
  std::function<std::uint32_t()> m_clock;
  bool m_autoSaveErrorShown = false;
  SaveAsAsker m_askSaveAs;
  CRecentFileList* m_recent = nullptr;
  SaveKind m_saveKind = SaveKind::kEnf;
  std::function<std::optional<NewScoreSettings>()> m_askNewScore;
  std::function<std::optional<NewScoreSettings>(const std::string&, const std::string&)> m_askNewPart;
  std::function<std::optional<int>(int)> m_askJoinDistance;
  std::function<bool(unsigned, const std::string&)> m_askClose;
  SectionCopyAsker m_askSectionCopy;
  // The copy a new window of the template was opened for.
  static bool HasPendingSectionCopy();
  bool TakePendingSectionCopy();
  bool NewFromMidiSong(const std::string& midiPath);
  std::filesystem::path m_partTemplatesPath;
  std::filesystem::path m_folder;
  std::uint32_t m_bracketing = 0;
  bool m_printInBlack = true;
  PrintInBlackSetting m_printInBlackSetting;
  // The page of cursor 0 as an index into the score's pages, and the pages.
  int EditingPageIndex(std::vector<std::pair<int, int>>& pages);
  bool m_storeEditFailed = false;
  // The editing cursor's staff while a structural edit runs: its system and
  // staff blocks in the auxiliary store, and where they stood (the system
  // counted over its section's pages).
  struct FollowedStaff {
    BlockHandle system = 0, staff = 0;
    int section = -1, ordinal = -1, index = 0, staves = 0;
  };
  FollowedStaff m_followed;
  void FollowEditCursorIntoAux(ScoreStore* aux);
  FollowedStaff FollowedStaffInAux(ScoreStore* aux) const;
  bool m_textsMeasured = false;
  // Set by a NIFF import so that the path is not taken as the score's file.
  bool m_imported = false;
};

}  // namespace qv::scoredoc
