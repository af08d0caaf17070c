/*
 * Runs the life of a score document: it makes new scores, takes over a file together with an
 * editor for it, and carries out commands for tempo, measure numbers, header, page setup,
 * brackets, playback and Undo. Edits of tempo, measure offset, brackets, page format and header
 * texts share one path: BeginStoreEdit gives an auxiliary copy, the method changes that copy, and
 * CommitStoreEdit makes it a new store version or withdraws it. A store pointer read before a
 * commit is then no longer the current one, so Store() must be asked again. Cursor 0 marks the
 * place being edited; cursor 3 is for walks.
 */
#include "scoredoc/score_document.h"

#include "score/store/walkers.h"
#include "scoredoc/score_controllers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "midi/doc/mid_doc.h"
#include "notation/edit/niff_layout.h"
#include "notation/edit/note_playback.h"
#include "notation/layout/score_layout.h"
#include "notation/metrics/palette_set.h"
#include "platform/core/byte_order.h"
#include "platform/core/file.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"
#include "score/niff/niff_import.h"
#include "score/objects/arpeggio.h"
#include "score/objects/object_services.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/history.h"
#include "score/store/selection_marks.h"
#include "score/store/voices.h"
#include "scoredoc/bracket_groups.h"
#include "scoredoc/document_rules.h"
#include "scoredoc/error_check_dialog.h"
#include "scoredoc/mark_dialogs.h"
#include "scoredoc/new_document_dialog.h"
#include "scoredoc/page_image_files.h"
#include "scoredoc/page_setup_dialog.h"
#include "scoredoc/recent_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/tempo_dialog.h"

namespace qv::scoredoc {

namespace {

// The menu choices and the group flags use their words crosswise: the kBrace flags stand for the
// Grand Staff choice, and the kBracket flags below stand for the Brace choice.
// BracketingChoiceFromFlags relies on this pairing.
constexpr std::uint32_t kGrandStaffBits = group::kBrace | group::kBraceTop | group::kBraceBottom;
constexpr std::uint32_t kBraceBits = group::kBracket | group::kBracketTop | group::kBracketBottom;
// The object-id mark is 16 bits and an id is never 0: it stops at the top.
constexpr std::uint16_t kLastObjectIdMark = 0xFFFF;

// A scratch cursor for walks that must not move the editing cursor.
constexpr int kScratchCursor = 3;
constexpr int kEditCursor = 0;
// The fastest tempo a score keeps: quarter notes a minute.
constexpr int kMaxScoreTempo = 999;
// How the close question names score windows.
constexpr const char* kScoreKindName = "ENF";

// Every section's staff layout: its groups cleared first when asked, then
// the kind applied (none for kGroupNone; a lone staff only when the user
// asked), and the groups gathered again.
void ApplyBracketsToSections(ScoreStore* store, bool clearFirst, int kind, bool automatic) {
  // The cursor is reset before the first seek and again after each section, so each StoSeekSection
  // starts from a closed cursor. The loop ends at the first index that cannot be sought, and a
  // section without a staff layout is passed over.
  StoResetCursor(store, kScratchCursor);
  for (int s = 0; StoSeekSection(store, kScratchCursor, s); ++s) {
    if (std::uint8_t* layout = StoGetStaffLayout(store, kScratchCursor)) {
      // Clearing comes before the new kind is applied and before the groups are gathered, so
      // CollectBracketGroups sees the final state of the layout.
      if (clearFirst) ApplyBracketKind(layout, kGroupNone, true);
      if (kind != kGroupNone && automatic) ApplyAutomaticBracketKind(layout, kind);
      else if (kind != kGroupNone) ApplyBracketKind(layout, kind, true);
      CollectBracketGroups(store, kScratchCursor);
    }
    StoResetCursor(store, kScratchCursor);
  }
}

// The Page Setup dialog's scopes.
constexpr int kPageScopeScore = 0, kPageScopePage = 2;
// The part templates file could not be read (file, reason).
constexpr std::uint32_t kMsgPartTemplatesDamaged = 24745;

// The group flags of every staff of the first section's layout.
std::uint32_t FirstSectionGroupFlags(ScoreStore* store) {
  // No store, no first section and no layout all give 0, which BracketingChoiceFromFlags reads as
  // kBracketNone. Otherwise the entry words of all staves are joined with OR, so one staff with a
  // group flag is enough to set the menu's choice.
  if (store == nullptr) return 0;
  StoResetCursor(store, 3);
  if (!StoSeekSection(store, 3, 0)) return 0;
  const std::uint8_t* layout = StoGetStaffLayout(store, 3);
  std::uint32_t flags = 0;
  if (layout != nullptr)
    for (int i = 0, n = StaffLayout::Count(layout); i < n; ++i)
      flags |= Get16(StaffLayout::Entry(layout, i), layout::kEntryWord);
  StoResetCursor(store, 3);
  return flags;
}

// The system of a section that many systems in, counted over its pages;
// -1 when the section has no such system.
int SystemOrdinal(ScoreStore* store, int section, int page, int system) {
  // The ordinal runs on over page ends, so it still names a place after systems have moved to
  // other pages. With three systems on page 0 and two on page 1, page 1, system 1 gives 4: page 0
  // counts 0 to 2, and the first system of page 1 is 3.
  int ordinal = 0, found = -1;
  StoForEachSystem(
      store, kScratchCursor,
      [&](const StoPlace& at) {
        if (at.page == page && at.system == system) {
          found = ordinal;
          return false;
        }
        ++ordinal;
        return true;
      },
      section);
  StoResetCursor(store, kScratchCursor);
  return found;
}

// Cursors 0 to 2 on a staff of the score: the section, its system counted
// over the pages and the staff, each the last there is when there are fewer.
void PlaceEditCursors(ScoreStore* store, int section, int ordinal, int staff) {
  // A section index past the end becomes the last section, and a negative one becomes 0. With no
  // sections the upper bound is held at 0, because std::clamp needs a range that is not reversed.
  section = std::clamp(section, 0, std::max(store->sectionCount - 1, 0));
  StoPlace last{section, 0, 0, 0};
  int seen = 0;
  StoForEachSystem(
      store, kScratchCursor,
      [&](const StoPlace& at) {
        // The place is kept before the test, so the walk ends either on the wanted system or on
        // the last one it met. For ordinal 2 the test gives 0 < 2, 1 < 2, then 2 < 2, and stops on
        // the third system.
        last = at;
        return seen++ < ordinal;
      },
      section);
  StoResetCursor(store, kScratchCursor);
  // The three cursors are placed one by one. If a seek fails for one of them, that cursor stays at
  // the level it reached and the next is still tried.
  for (int c = 0; c < 3; ++c) {
    StoResetCursor(store, c);
    if (!StoSeekSection(store, c, last.section) || !StoSeekPage(store, c, last.page) ||
        !StoSeekSystem(store, c, last.system))
      continue;
    const int staves = StoGetStaffCount(store, c);
    if (staves > 0) StoSeekStaff(store, c, std::clamp(staff, 0, staves - 1));
  }
}

}  // namespace

// Proposes a file name without its extension, taken from the path or, when the path has no file
// name, from the title. The last dot is the cut: "score.v2.enf" gives "score.v2". A dot in first
// place is kept, since cutting there would leave an empty name.
std::string ProposedSaveName(const std::string& pathName, const std::string& title) {
  std::string name = std::filesystem::path(pathName).filename().string();
  if (name.empty()) name = title;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// The flags come from all staves of a layout together, so both kinds may be set at once; Grand
// Staff is tested first and wins.
std::uint32_t BracketingChoiceFromFlags(std::uint32_t layoutFlags) {
  if (layoutFlags & kGrandStaffBits) return kBracketGrandStaff;
  if (layoutFlags & kBraceBits) return kBracketBrace;
  return kBracketNone;
}

// Cancelling and an empty path both give nullopt. The place of the chosen filter in the list is
// used directly as the SaveKind value, so the filters must stay in the order of the enumerators
// from kEnf to kMidiFormat1; an index outside them is clamped to the nearest.
std::optional<SaveAsChoice> AskSaveAsWithDialog(const std::filesystem::path& folder, const std::string& proposedName) {
  CFileDialog dlg(FALSE, "enf", proposedName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                  "ENF File (*.enf)|*.enf|MIDI Format 0 (*.mid)|*.mid|MIDI Format 1 (*.mid)|*.mid||");
  dlg.m_initialDir = folder.string();
  if (dlg.DoModal() != IDOK || dlg.GetPathName().empty()) return std::nullopt;
  const int kind =
      std::clamp(dlg.m_nFilterIndex, static_cast<int>(SaveKind::kEnf), static_cast<int>(SaveKind::kMidiFormat1));
  return SaveAsChoice{dlg.GetPathName(), static_cast<SaveKind>(kind)};
}

CScoreDocument::CScoreDocument() : m_file(std::make_unique<CEnfDocument>()), m_autoSaveBase(StoDefaultAutoSaveBase()) {
  InstallScoreEditsLink();
  InstallScoreControllers();
  // With no path yet, Save passes null just as Save As does.
  MapCommand(kCmdFileSave, [this] { DoSave(GetPathName().empty() ? nullptr : GetPathName().c_str()); });
  MapCommand(kCmdFileSaveAs, [this] { DoSave(nullptr); });
  MapCommandRange(kBracketNone, kBracketGrandStaff, [this](UINT id) { ApplyBracketing(id); });
  MapUpdateRange(kBracketNone, kBracketGrandStaff, [this](CCmdUI* ui) {
    ui->Enable(HasScore());
    ui->SetRadio(ui->m_nID == m_bracketing);
  });
  // SaveModified may refuse, either for the score or for a performance changed in a MIDI view, and
  // then the document stays open.
  MapCommand(kCmdFileClose, [this] {
    if (SaveModified()) OnCloseDocument();
  });
  MapCommand(kCmdStartingMeasure, [this] {
    if (!HasScore()) return;
    CStartMeasureDlg dlg(StartingMeasure(), AfxGetMainWnd());
    if (dlg.DoModal() == IDOK) SetStartingMeasure(dlg.m_number);
  });
  MapUpdate(kCmdStartingMeasure, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  MapCommand(kCmdPageSetup, [this] { OnPageSetup(); });
  MapCommand(kCmdScoreHeader, [this] { OnScoreHeader(); });
  MapCommand(kCmdEditTempo, [this] { OnEditTempo(); });
  MapUpdate(kCmdEditTempo, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  MapCommand(kCmdAutoDrumTrack, [this] { RunAutoDrumTrackDialog(); });
  MapUpdate(kCmdAutoDrumTrack, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  MapCommand(kCmdPlay, [this] {
    if (HasScore()) Playback().PlayPause();
  });
  // Update handlers ask PlaybackIfAny, which may be null, so that drawing the menu also works for
  // a score that has not been played. The text is Pause while playing and Play when stopped or
  // paused.
  MapUpdate(kCmdPlay, [this](CCmdUI* ui) {
    ui->Enable(HasScore());
    const CScorePlayback* p = PlaybackIfAny();
    const bool playing = p && p->IsPlaying() && !p->IsPaused();
    ui->SetText(LoadResString(playing ? kStrPause : kStrPlay));
  });
  MapCommand(kCmdStop, [this] { Playback().Stop(); });
  MapUpdate(kCmdStop, [this](CCmdUI* ui) { ui->Enable(PlaybackIfAny() && PlaybackIfAny()->IsPlaying()); });
  MapCommand(kCmdPlayRewind, [this] {
    if (HasScore()) Playback().Rewind();
  });
  MapUpdate(kCmdPlayRewind, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  MapCommand(kCmdPlayConsole, [this] {
    if (!HasScore()) return;
    // With Shift and Ctrl: a beep, and the performance made afresh.
    if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) {
      MessageBeep(0);
      Playback().RefreshPerformance();
      return;
    }
    Playback().ToggleConsole();
  });
  MapUpdate(kCmdPlayConsole, [this](CCmdUI* ui) {
    ui->Enable(HasScore());
    ui->SetCheck(PlaybackIfAny() && PlaybackIfAny()->ConsoleShown() ? 1 : 0);
  });
  MapCommand(kCmdPlayMidiDevices, [this] {
    if (HasScore()) Playback().ShowMidiDevices();
  });
  MapUpdate(kCmdPlayMidiDevices, [this](CCmdUI* ui) {
    // A score never played has no playback yet, and nothing playing.
    const CScorePlayback* playing = PlaybackIfAny();
    ui->Enable(HasScore() && (playing == nullptr || playing->CanShowMidiDevices()));
  });
  MapCommand(kCmdPlayStepTimeRecord, [this] {
    if (HasScore()) Playback().StopRecording();
  });
  MapCommand(kCmdPlayRange, [this] { AskPlayRange(*this); });
  // The score's performance in a piano roll, event list, overview or karaoke view.
  MapCommand(kCmdNewMidiView, [this] { OpenPerformanceView(0); });
  MapUpdate(kCmdNewMidiView, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  // Each id is captured by value, since the loop variable has moved on by the time a command runs.
  // The view kind is the distance of the id from kCmdViewKindBase, so the ids must stay
  // consecutive and in the order of the kinds.
  for (UINT id = kCmdWindowPianoRoll; id <= kCmdWindowKaraoke; ++id) {
    MapCommand(id, [this, id] { OpenPerformanceView(static_cast<int>(id - kCmdViewKindBase)); });
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  }
  MapUpdate(kCmdScoreHeader, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  MapUpdate(kCmdPageSetup, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
  MapScoreCommands();
  MapTempoCurveCommands();
  MapSystemCommands();
  MapJoinVoicesCommand();
  MapDialogCommands();
}

// The track is the staff's part byte in the layout plus one, so part 0 plays on track 1. A cursor
// open only down to a system counts as being on staff 0. With no score, a cursor above system
// level, no layout or a staff outside 0 to kMaxStaves - 1, the answer is midi::kNoTrack.
int CScoreDocument::CurrentPartTrack() const {
  ScoreStore* store = Store();
  if (store == nullptr) return midi::kNoTrack;
  const StoreCursor& c = store->cursors[kEditCursor];
  if (c.level < kLevelSystem) return midi::kNoTrack;
  const std::uint8_t* l = StoFindStaffLayout(store, kEditCursor);
  const int staff = c.level >= kLevelStaff ? c.staff : 0;
  if (l == nullptr || staff < 0 || staff >= kMaxStaves) return midi::kNoTrack;
  return l[layout::kLayoutEntries + static_cast<std::size_t>(staff) * kStaffLayoutEntrySize + layout::kEntryParts] + 1;
}

// The other score documents are asked to close first; if that is refused, nothing is rebuilt and
// no view opens. The performance is rebuilt before the view is opened, so the view starts from the
// score as it is now.
void CScoreDocument::OpenPerformanceView(int kind) {
  if (!HasScore()) return;
  // The performance follows one score at a time.
  if (!CloseOtherDocumentsOfItsKind(*this, kScoreKindName, m_askClose ? m_askClose : ConfirmWithMessageBox)) return;
  const int track = CurrentPartTrack();
  Playback().Rebuild();
  Playback().Midi().OpenNewView(false, kind, track);
}

// The tempo is in quarter notes a minute whatever the beat unit, and its sign says whether it is
// shown: 120 is a visible tempo, -120 the same tempo hidden. It is clamped to -999 to 999.
StoreEditResult CScoreDocument::SetScoreTempo(int tempo, int beatUnit) {
  if (!HasScore()) return StoreEditResult::kFailed;
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  aux->tempo = static_cast<std::int16_t>(std::clamp(tempo, -kMaxScoreTempo, kMaxScoreTempo));
  aux->tempoBeatUnit = static_cast<std::uint16_t>(beatUnit);
  const StoreEditResult result = CommitStoreEdit();
  // The performance is made again only when the edit was committed; after a failed or withdrawn
  // edit the score is as before.
  if (result == StoreEditResult::kCommitted && m_playback) m_playback->Rebuild();
  return result;
}

void CScoreDocument::OnEditTempo() {
  if (!HasScore()) return;
  const ScoreStore* store = Store();
  // The score keeps quarter notes a minute; the dialog shows base notes.
  CTempoDlg dlg(AfxGetMainWnd());
  // A beat unit of 0 means that none was stored, and a quarter note is taken instead.
  const int beat = store->tempoBeatUnit != 0 ? store->tempoBeatUnit : kBaseQuarter;
  dlg.m_baseNote = beat;
  // The sign is removed before converting, because it carries visibility and not speed. A tempo of
  // 0 is passed on as 0 without conversion.
  dlg.m_tempo = store->tempo != 0 ? ConvertTempo(std::abs(store->tempo), kBaseQuarter, beat) : 0;
  dlg.m_visibility = store->tempo >= 0 ? 1 : 0;
  if (dlg.DoModal() != IDOK) return;
  const int quarters = dlg.QuarterTempo();
  // Puts the sign back on after the dialog: a hidden tempo of 96 quarters is stored as -96. The
  // base note is stored beside it so that the dialog can show the same unit next time.
  SetScoreTempo(dlg.m_visibility != 0 ? quarters : -quarters, dlg.m_baseNote);
}

// The store keeps an offset and not the number itself: offset 0 is starting measure 1 and offset 4
// is starting measure 5. Without a score the answer is 1.
int CScoreDocument::StartingMeasure() const { return HasScore() ? Store()->measureNumberOffset + 1 : 1; }

void CScoreDocument::SetStartingMeasure(int number) {
  if (!HasScore()) return;
  // Clamping comes before the step from number to offset, so offsets made here run from -10001 to
  // 9999 and fit the store's 16-bit field.
  SetMeasureNumberOffset(std::clamp(number, CStartMeasureDlg::kLowest, CStartMeasureDlg::kHighest) - 1);
}

void CScoreDocument::SetMeasureNumberOffset(int offset) {
  // An unchanged offset leaves at once, so it does not add an Undo step that would change nothing.
  if (!HasScore() || offset == Store()->measureNumberOffset) return;
  // The offset is the store's own: a new version keeps the old one for Undo.
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return;
  // The value is narrowed to 16 bits without a check here; a caller other than SetStartingMeasure
  // has to keep it in range itself.
  aux->measureNumberOffset = static_cast<std::int16_t>(offset);
  CommitStoreEdit();
}

// The import mark works once: the first call after an import sets the title alone, and the next
// call, as after a save, sets the real path. The path is added to the recent files in both cases
// when the caller asks for it.
void CScoreDocument::SetPathName(const std::string& path, BOOL addToMRU) {
  if (m_imported) {
    // Saving must not write over the imported file: the score stays unnamed.
    m_imported = false;
    SetTitle(std::filesystem::path(path).stem().string());
  } else {
    CDocument::SetPathName(path, addToMRU);
  }
  if (addToMRU && m_recent != nullptr) m_recent->Add(path);
}

// Voice 1 is the answer while there is no editor.
int CScoreDocument::CurrentVoice() const { return m_editor != nullptr ? m_editor->m_currentVoice : 1; }

// The error check is told to forget this document while its contents still exist; DeleteContents
// follows.
CScoreDocument::~CScoreDocument() {
  ErrorCheckForget(this);
  DeleteContents();
}

// Without services the text is dropped, which is why NewFromSettings falls back to a message box
// of its own.
void CScoreDocument::ReportError(const std::string& text) {
  if (m_services != nullptr) m_services->ReportError(text);
}

// Takes the new base at once. If a score is open, its CAutoSave is replaced by one that starts
// from the present time; otherwise TakeFile makes it when a score arrives.
void CScoreDocument::SetAutoSaveBase(std::filesystem::path base) {
  m_autoSaveBase = std::move(base);
  if (HasScore()) m_autoSave = std::make_unique<CAutoSave>(m_autoSaveBase, Now());
}

void IScoreDocumentServices::LayoutLyrics(CScoreAccess& access, int cursor) {
  notation::NotaLayoutLyricsOfStaff(access, cursor);
}

// The fallback services object is static because the file is given its address, which has to stay
// valid after this call returns.
std::unique_ptr<CEnfDocument> CScoreDocument::NewFile() {
  // Without the shell's services the file still gets the editor's tidying.
  static IScoreDocumentServices quiet;
  return std::make_unique<CEnfDocument>(m_services != nullptr ? m_services : &quiet);
}

// Makes a file the document's own and builds an editor around its header and store. The order
// matters: the editor is made on the new file, given styles, version and callbacks, and activated
// before the history is started. Calling it again replaces the file before, and the per-file state
// at the end starts afresh.
void CScoreDocument::TakeFile(std::unique_ptr<CEnfDocument> file) {
  // The editor goes before the buffer it reads.
  m_editor.reset();
  m_file = std::move(file);
  m_editor = std::make_unique<notation::CScoreDocEditor>(m_file->Header(), m_file->Store());
  // The styles are copied into the editor's table, and the header dialog and SetHeaderFonts work
  // on that copy.
  m_editor->GetTextStyles() = m_file->Styles();
  m_editor->m_enfVersion = m_file->FileVersion();
  m_editor->m_askMetronome = AskMetronomeMark;
  // Into and out of two-four time the score's tempo follows, as its own step.
  m_editor->m_setScoreTempo = [this](int tempo) { SetScoreTempo(tempo, Store()->tempoBeatUnit); };
  ApplyDocumentOptions();
  m_editor->m_afterObjectDrawn = [](int offset, RecordTag tag) {
    if (StepDrawingOn()) ShowStepDrawing(offset, tag);
  };
  m_editor->Activate();
  // A performance converted from the file before is not this score's.
  if (m_playback) m_playback->ScoreChanged(m_file->Store());
  // Ids handed out from now on stay above those the file uses.
  const std::uint16_t mark = m_file->ObjectIdMark();
  // The sum is worked out as an int and then cut to 16 bits, so 0xFFFF + 1 would come out as 0, an
  // id that must not occur. The top value is therefore kept as it is.
  m_file->SetObjectIdMark(mark < kLastObjectIdMark ? static_cast<std::uint16_t>(mark + 1) : kLastObjectIdMark);
  m_bracketing = BracketingChoiceFromFlags(FirstSectionGroupFlags(m_file->Store()));
  ScoreStore* store = m_file->Store();
  // The editing cursor is set on the first page of the first section before the snapshot is taken,
  // so the first version in the history already has a cursor in place.
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0);
  StoSeekPage(store, 0, 0);
  // History is switched on and the snapshot taken after the file is set up, so what was done above
  // is not an Undo step. For a new score FurnishNewScore takes this snapshot once more.
  StoSetHistoryEnabled(m_file->Header(), 1);
  StoSetHistoryRecording(m_file->Header(), 1);
  StoTakeInitialSnapshot(m_file->Header());
  m_autoSave = std::make_unique<CAutoSave>(m_autoSaveBase, Now());
  // Both flags belong to one file: an auto-save error may be shown again for the new one, and its
  // texts are measured at the next MeasureTextsOnce.
  m_autoSaveErrorShown = false;
  m_textsMeasured = false;
  CheckTempoCurve();
}

// Cancelling gives nullopt, which makes OnNewDocument report failure without touching the
// document.
std::optional<NewScoreSettings> AskNewScoreWithDialog() {
  CNewScoreDlg dlg(AfxGetMainWnd());
  if (dlg.DoModalForDocument() != IDOK) return std::nullopt;
  return dlg.Settings();
}

namespace {
// Carries a request from RequestFromMidiSong to the next OnNewDocument, whichever document object
// that runs on. The optional tells no request from a request with an empty path.
std::optional<std::string>& PendingMidiSong() {
  static std::optional<std::string> path;
  return path;
}
}  // namespace

// There is one slot, so a second request made before a new document is opened replaces the first.
void CScoreDocument::RequestFromMidiSong(std::string midiPath) { PendingMidiSong() = std::move(midiPath); }

bool CScoreDocument::NewFromMidiSong(const std::string& midiPath) {
  UpdateAllViews(nullptr);
  CWaitCursor wait;
  // The score would be named after the song, in its folder.
  if (!midiPath.empty()) SetTitle(std::filesystem::path(midiPath).replace_extension(".enf").filename().string());
  // No notation is made from a MIDI song here: nothing is kept.
  DeleteContents();
  return false;
}

BOOL CScoreDocument::OnNewDocument() {
  // std::exchange empties the slot before the request is handled, so a request that fails is not
  // tried again by the next new document. Waiting requests go before the dialog: first a song,
  // then a section copy, and the user is asked only when neither is there.
  if (std::optional<std::string> song = std::exchange(PendingMidiSong(), std::nullopt))
    return NewFromMidiSong(*song) ? TRUE : FALSE;
  if (HasPendingSectionCopy()) return TakePendingSectionCopy() ? TRUE : FALSE;
  const std::optional<NewScoreSettings> settings = m_askNewScore ? m_askNewScore() : AskNewScoreWithDialog();
  return settings && NewFromSettings(*settings) ? TRUE : FALSE;
}

bool CScoreDocument::NewFromSettings(const NewScoreSettings& settings) {
  const std::filesystem::path templates = m_partTemplatesPath.empty() ? ObjPartTemplatesPath() : m_partTemplatesPath;
  PartTableImage parts{};
  std::string why;
  // A templates file that cannot be read is reported with its path and the reason, but does not
  // stop the new score: the parts table is still handed to ObjBuildNewDocument.
  if (!ObjLoadPartTemplates(parts.data(), templates, &why)) {
    const std::string text = FormatResString(kMsgPartTemplatesDamaged, {templates.string(), why});
    // The user learns why the instruments are the built-in ones.
    if (m_services != nullptr) ReportError(text);
    else AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  }
  // Until Adopt takes it, the header buffer belongs to this local pointer, so each early return
  // below releases it.
  std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
  ScoreStore* store = header ? StoCreateStore(header.get()) : nullptr;
  if (store == nullptr) return false;
  {
    // The access object works on the raw header and store, and this block ends its life before the
    // header is moved into the file.
    CScoreAccess access(header.get(), store);
    if (!ObjBuildNewDocument(access, settings, parts.data())) return false;
  }
  auto file = NewFile();
  file->Adopt(std::move(header), store);
  TakeFile(std::move(file));
  // Needs the editor and the file that TakeFile has just set up, so it cannot run earlier.
  FurnishNewScore(settings);
  m_folder.clear();
  // Cleared after the furnishing, so that a new score the user has not touched counts as
  // unmodified.
  SetModifiedFlag(FALSE);
  UpdateAllViews(nullptr);
  return true;
}

// Adds what the settings ask for to the bare score. Recording is off meanwhile, so the clefs,
// barlines, time signature, groups and indent become part of the starting state. It has to be
// switched on again at the end, or later edits would not be kept for Undo.
void CScoreDocument::FurnishNewScore(const NewScoreSettings& settings) {
  // Part of the empty score, not edits the user could undo.
  StoSetHistoryRecording(m_file->Header(), 0);
  if (settings.startClefs) {
    m_editor->InsertStartClefs(settings.systemType);
    m_editor->AddAllEdgeBarlines();
    m_editor->InsertInitialTimeSignature();
  }
  ScoreStore* store = m_file->Store();
  // The automatic way of applying is used here, because the user did not choose a group; in
  // ApplyBracketing the user did, and there a lone staff may take one too.
  ApplyBracketsToSections(store, false, kGroupGrandStaff, true);
  // A solo score took no group: Grand Staff is not yet chosen there.
  m_bracketing = BracketingChoiceFromFlags(FirstSectionGroupFlags(store));
  // A negative indent means that the settings ask for none, and the layout is left as it is.
  if (settings.firstSystemIndent >= 0) m_editor->ApplyIndentToSections(kLevelScore, settings.firstSystemIndent);
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0);
  StoSeekPage(store, 0, 0);
  StoSetHistoryRecording(m_file->Header(), 1);
  // Replaces the starting point taken in TakeFile, which was made before the score had its clefs
  // and groups; Undo then stops at the furnished score.
  StoTakeInitialSnapshot(m_file->Header());
}

// Choosing what is already chosen does nothing and adds no Undo step. From Brace to Grand Staff
// the old groups are cleared and the new kind applied; to None they are cleared and nothing is
// applied; from None they are kept and the new kind is added.
void CScoreDocument::ApplyBracketing(std::uint32_t choice) {
  if (!HasScore() || choice == m_bracketing || choice < kBracketNone || choice > kBracketGrandStaff) return;
  const int kind = choice == kBracketBrace ? kGroupBrace : kGroupGrandStaff;
  // The groups live in the section and system blocks, which only a new
  // store version keeps for undo.
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return;
  // From None the other groups stay; otherwise the new kind replaces them.
  ApplyBracketsToSections(aux, choice == kBracketNone || m_bracketing != kBracketNone,
                          choice != kBracketNone ? kind : kGroupNone, false);
  // The menu's choice follows only after a commit. If the edit fails or is withdrawn, the radio
  // mark stays with the groups the score still has.
  if (CommitStoreEdit() == StoreEditResult::kCommitted) m_bracketing = choice;
}

// Opens an edit: the store returned is an auxiliary copy that may be changed freely while the
// current version stays as it is. A caller that gets a store must end with CommitStoreEdit. Null
// means that nothing was left open, since a half-filled copy is freed here.
ScoreStore* CScoreDocument::BeginStoreEdit() {
  m_storeEditFailed = false;
  if (!HasScore()) return nullptr;
  ScoreHeaderBuffer* header = Header();
  m_editor->Activate();
  ScoreStore* aux = StoCreateAuxStore(header);
  if (aux == nullptr || !StoFillAuxStore(header) || !StoFollowIntoAux(header)) {
    StoFreeAuxStore(header);
    return nullptr;
  }
  FollowEditCursorIntoAux(aux);
  return aux;
}

void CScoreDocument::FollowEditCursorIntoAux(ScoreStore* aux) {
  // The edit may give the staff a block of its own, so it is followed by its
  // system block, which stays while other systems come and go.
  m_followed = {};
  ScoreStore* current = Store();
  const StoreCursor& at = current->cursors[kEditCursor];
  if (at.level < kLevelSystem) return;
  // The ordinal is counted in the current store and the place sought in the copy. Both have the
  // same sections, pages and systems at this moment, because the caller has not yet changed the
  // copy.
  const int ordinal = SystemOrdinal(current, at.section, at.page, at.system);
  StoResetCursor(aux, kScratchCursor);
  if (ordinal >= 0 && StoSeekSection(aux, kScratchCursor, at.section) && StoSeekPage(aux, kScratchCursor, at.page) &&
      StoSeekSystem(aux, kScratchCursor, at.system)) {
    const StoreCursor& in = aux->cursors[kScratchCursor];
    m_followed.system = in.hSystem;
    m_followed.section = at.section;
    m_followed.ordinal = ordinal;
    m_followed.index = at.level >= kLevelStaff ? at.staff : 0;
    // The number of staves before the edit is kept so that FollowedStaffInAux can tell whether
    // staves were added to this system.
    m_followed.staves = StoGetStaffCount(aux, kScratchCursor);
    if (StoSeekStaff(aux, kScratchCursor, m_followed.index)) m_followed.staff = aux->cursors[kScratchCursor].hStaff;
  }
  StoResetCursor(aux, kScratchCursor);
}

// Must run while the auxiliary store still exists, because it compares block handles there with
// those noted when the edit began.
CScoreDocument::FollowedStaff CScoreDocument::FollowedStaffInAux(ScoreStore* aux) const {
  // Where the followed staff stands now: the section, the system's count and
  // the staff's index. A removed system gives way to the one that took its
  // place, a removed staff to the one after it.
  FollowedStaff to = m_followed;
  if (to.system == 0) return to;
  int section = -1, ordinal = 0;
  bool found = false;
  StoForEachSystem(aux, kScratchCursor, [&](const StoPlace& at) {
    // The walk covers all sections, so the count starts again at 0 whenever a new section begins;
    // ordinals are counted within a section.
    if (at.section != section) section = at.section, ordinal = 0;
    const StoreCursor& in = aux->cursors[kScratchCursor];
    if (in.hSystem != m_followed.system) {
      ++ordinal;
      return true;
    }
    found = true;
    to.section = at.section;
    to.ordinal = ordinal;
    const int staves = StoGetStaffCount(aux, kScratchCursor);
    to.index = -1;
    // Tries each staff of the system for the handle noted before the edit. An index of -1 after
    // the loop means that no staff has it.
    for (int k = 0; StoSeekStaff(aux, kScratchCursor, k); ++k)
      if (aux->cursors[kScratchCursor].hStaff == m_followed.staff) to.index = k;
    if (to.index < 0) {
      // The staff has a block of its own now. Staves the edit inserted
      // stand where it left the editing cursor: above the followed one,
      // that one moved down.
      to.index = m_followed.index;
      // If staff 1 of 3 was followed and the edit put one staff above it, the system now has 4 and
      // the editing cursor stands on staff 1. Since 4 > 3 and 1 <= 1, the index becomes 1 + 1 = 2.
      // With the new staff below, the cursor stands at 2 and the index stays 1.
      const StoreCursor& edit = aux->cursors[kEditCursor];
      if (staves > m_followed.staves && edit.level >= kLevelStaff && edit.hSystem == m_followed.system &&
          edit.staff <= m_followed.index)
        to.index += staves - m_followed.staves;
    }
    // When the lowest staff was removed, no staff follows it in this system, so the next system's
    // first staff is taken. Staff 2 of 3 removed leaves 2 staves, and 2 >= 2 moves on. After the
    // last system PlaceEditCursors stops at the last there is.
    if (to.index >= staves) to.ordinal += 1, to.index = 0;
    return false;
  });
  StoResetCursor(aux, kScratchCursor);
  // The system itself is gone. Its old section and ordinal are kept, which now name the system
  // that moved up into its place, and the first staff there is taken.
  if (!found) to.index = 0;
  return to;
}

// Closes an edit begun by BeginStoreEdit. kFailed means that no new version was made, and
// kWithdrawn that one was begun and taken back. With repaginate the music is poured onto pages
// again by the editor; without it the section trees are copied as they stand. The auxiliary store
// is freed on each path once it has been found.
StoreEditResult CScoreDocument::CommitStoreEdit(bool updateViews, bool repaginate, ReflowProgress* progress,
                                                int onlySection) {
  ScoreHeaderBuffer* header = Header();
  ScoreStore* aux = header != nullptr ? StoGetAuxStore(header) : nullptr;
  if (!HasScore() || aux == nullptr) return StoreEditResult::kFailed;
  ScoreStore* fresh = StoPushStoreVersion(header);
  if (fresh == nullptr) {
    StoFreeAuxStore(header);
    return StoreEditResult::kFailed;
  }
  // The editor has to work on the new version before the building starts, since ReflowFrom is
  // given only the store to read from.
  m_editor->SetStore(fresh);
  // Worked out before the auxiliary store is freed. The record is then cleared, so that a later
  // commit cannot use the handles of this edit.
  const FollowedStaff followed = FollowedStaffInAux(aux);
  m_followed = {};
  // From here on the result is gathered in one flag: after the first failure the remaining
  // building steps are skipped, but the auxiliary store is still freed before the version is
  // withdrawn.
  bool built = StoCopyScoreDataFromAux(header) != 0;
  if (repaginate) {
    CScoreAccess from(header, aux);
    built = built && m_editor->ReflowFrom(from, progress, onlySection) != 0;
    m_editor->Activate();
  } else {
    StoResetCursor(aux, 3);
    // Ends normally when no further section can be sought, and early when a section could not be
    // copied.
    for (int i = 0; built && StoSeekSection(aux, 3, i); ++i) built = StoCopySectionTree(header, fresh, aux) != 0;
  }
  StoFreeAuxStore(header);
  built = built && StoFollowPreviousStore(header);
  // The new version has blocks of its own: the cursor goes by place.
  if (built && followed.system != 0) PlaceEditCursors(fresh, followed.section, followed.ordinal, followed.index);
  // Leaves before NoteEdit and the view update, so an edit that did not succeed is not noted as
  // one.
  if (!built) return WithdrawVersion(fresh);
  NoteEdit();
  if (updateViews) UpdateAllViews(nullptr);
  return StoreEditResult::kCommitted;
}

// Steps the history back to the version before and then drops the newest entry, so that Redo
// cannot bring the half-built version up. The editor still points to that version and has to be
// given the current store again. The failure flag stays set until the next edit begins.
StoreEditResult CScoreDocument::WithdrawVersion(ScoreStore* fresh) {
  // Take the half-built version back: the score shows what it showed.
  ScoreHeaderBuffer* header = Header();
  ScoreStore* field = fresh;
  StoUndo(header, &field);
  StoDropNewestEntry(header);
  m_editor->SetStore(StoGetCurrentStore(header));
  m_storeEditFailed = true;
  return StoreEditResult::kWithdrawn;
}

// An edit without changes: the copy is poured onto pages as it is, and becomes a version that Undo
// can take back.
StoreEditResult CScoreDocument::Repaginate(ReflowProgress* progress) {
  m_storeEditFailed = false;
  if (BeginStoreEdit() == nullptr) return StoreEditResult::kFailed;
  return CommitStoreEdit(true, true, progress);
}

// Gives a page format to the whole score, to the shown section or to the shown page, and pours the
// score again. A negative indent means unchanged. The page is a complete image reference, copied
// into each level that has one of its own.
StoreEditResult CScoreDocument::ApplyPageSetup(const std::array<std::uint8_t, kImageRefSize>& page, int scope,
                                               double indent) {
  if (!HasScore()) return StoreEditResult::kFailed;
  ScoreStore* current = Store();
  // The index may be negative when cursor 0 has no section or page open; the first one is then
  // taken as shown.
  const int shownSection = std::max(StoGetSectionIndex(current, 0), 0);
  const int shownPage = std::max(StoGetPageIndex(current, 0), 0);
  // An unchanged indent is the one the first system has now, measured on
  // the page as it is: after the new margins it would read differently.
  if (indent < 0) {
    CScoreAccess now(Header(), current);
    StoResetCursor(current, kScratchCursor);
    if (StoSeekSection(current, kScratchCursor, shownSection) && StoSeekPage(current, kScratchCursor, 0) &&
        StoSeekSystem(current, kScratchCursor, 0))
      indent = std::max(now.GetSystemIndent(kScratchCursor), 0.0);
    StoResetCursor(current, kScratchCursor);
  }
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  // A null reference means that the level has no format of its own and takes it from above, so it
  // is skipped. The copy also overwrites the in-use word, which is therefore set again afterwards.
  auto give = [&](std::uint8_t* ref) {
    if (ref == nullptr) return;
    std::memcpy(ref, page.data(), kImageRefSize);
    Set16(ref, layout::kImageInUse, 1);
  };
  if (scope == kPageScopeScore) give(aux->imageRef.data());
  CScoreAccess access(Header(), aux);
  StoResetCursor(aux, kScratchCursor);
  for (int s = 0; StoSeekSection(aux, kScratchCursor, s); ++s) {
    if (scope != kPageScopeScore && s != shownSection) continue;
    // A section or page with a format of its own takes the new one too.
    if (scope != kPageScopePage) give(StoGetLevelImageRef(aux, kScratchCursor));
    for (int p = 0; StoSeekPage(aux, kScratchCursor, p); ++p)
      if (scope != kPageScopePage || p == shownPage) give(StoGetLevelImageRef(aux, kScratchCursor));
    // Still negative if the old indent could not be measured, and then no indent is set.
    // SetFirstSystemIndent is given no cursor, so cursor 0 is moved to the section first.
    if (indent >= 0) {
      StoResetCursor(aux, 0);
      StoSeekSection(aux, 0, s);
      access.SetFirstSystemIndent(indent);
    }
    StoResetCursor(aux, kScratchCursor);
    StoSeekSection(aux, kScratchCursor, s);
    StoClosePage(aux, kScratchCursor);
  }
  // Always poured again, because other margins or another page size change how much fits on a
  // page.
  return CommitStoreEdit(true, true);
}

// Title and composer belong to the whole score; the part name and the three show flags belong to
// the section at cursor 0. The fields have a fixed size, so strnlen keeps the reading inside a
// field that is full.
CScoreDocument::HeaderTexts CScoreDocument::GetHeaderTexts() const {
  HeaderTexts h;
  if (!HasScore()) return h;
  ScoreStore* store = Store();
  h.title.assign(store->title.data(), strnlen(store->title.data(), store->title.size()));
  h.composer.assign(store->artist.data(), strnlen(store->artist.data(), store->artist.size()));
  StoResetCursor(store, kScratchCursor);
  if (StoSeekSection(store, kScratchCursor, std::max(StoGetSectionIndex(store, 0), 0))) {
    const std::uint8_t* section = store->cursors[kScratchCursor].pSection;
    const char* name = reinterpret_cast<const char*>(section + layout::kSectionName);
    h.partName.assign(name, strnlen(name, kSectionNameChars + 1));
    const std::uint8_t flags = section[kSectionHeaderOptions];
    h.showTitle = (flags & kHeaderShowTitle) != 0;
    h.showComposer = (flags & kHeaderShowComposer) != 0;
    h.showPartName = (flags & kHeaderShowPartNames) != 0;
  }
  StoResetCursor(store, kScratchCursor);
  return h;
}

StoreEditResult CScoreDocument::SetHeaderTexts(const HeaderTexts& texts) {
  if (!HasScore()) return StoreEditResult::kFailed;
  const int shown = std::max(StoGetSectionIndex(Store(), 0), 0);
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  // Text longer than the field is cut at capacity - 1 bytes, and the zero fill before the copy
  // guarantees the closing zero and leaves nothing of a longer old text behind.
  auto put = [](char* field, std::size_t capacity, const std::string& text) {
    std::memset(field, 0, capacity);
    std::memcpy(field, text.data(), std::min(text.size(), capacity - 1));
  };
  put(aux->title.data(), kScoreTextChars + 1, texts.title);
  put(aux->artist.data(), kScoreTextChars + 1, texts.composer);
  StoResetCursor(aux, kScratchCursor);
  if (StoSeekSection(aux, kScratchCursor, shown)) {
    std::uint8_t* section = aux->cursors[kScratchCursor].pSection;
    put(reinterpret_cast<char*>(section + layout::kSectionName), kSectionNameChars + 1, texts.partName);
    std::uint8_t& flags = section[kSectionHeaderOptions];
    // Only the three show bits are replaced; the other bits of this options byte are kept.
    flags = static_cast<std::uint8_t>((flags & ~(kHeaderShowTitle | kHeaderShowComposer | kHeaderShowPartNames)) |
                                      (texts.showTitle ? kHeaderShowTitle : 0) |
                                      (texts.showComposer ? kHeaderShowComposer : 0) |
                                      (texts.showPartName ? kHeaderShowPartNames : 0));
  }
  // The header's lines need room above the first staff; without it the
  // score is poured onto its pages again below them.
  const bool fits = HeaderFits(aux, shown, texts);
  StoResetCursor(aux, kScratchCursor);
  // The fit was measured on the copy before the commit, where the first staff still has its old
  // position. The score is poured again when the lines do not fit there.
  return CommitStoreEdit(true, !fits);
}

bool CScoreDocument::HeaderFits(ScoreStore* store, int section, const HeaderTexts& texts) {
  constexpr int kTitleRoom = 200, kLineRoom = 100, kBelowMargin = 128;
  const bool title = texts.showTitle && !texts.title.empty(), composer = texts.showComposer && !texts.composer.empty();
  // Title, composer and a visible tempo need 200 + 100 + 100 + 100 = 500: the third term is one
  // extra line as soon as either text is shown. A hidden tempo is negative and takes no room, and
  // a text that is switched on but empty takes none either.
  const int needed = (title ? kTitleRoom : 0) + (composer ? kLineRoom : 0) + (title || composer ? kLineRoom : 0) +
                     (store->tempo > 0 ? kLineRoom : 0);
  StoResetCursor(store, kScratchCursor);
  Rect16 staff{};
  // When no line is to be shown, or the first staff cannot be found, the answer is false, and
  // SetHeaderTexts pours the score again.
  if (needed <= 0 || !StoSeekSection(store, kScratchCursor, section) || !StoSeekPage(store, kScratchCursor, 0) ||
      !StoSeekSystem(store, kScratchCursor, 0) || !StoSeekStaff(store, kScratchCursor, 0) ||
      !StoGetStaffRect(store, kScratchCursor, staff))
    return false;
  const std::uint8_t* ref = StoFindLevelImageRef(store, kScratchCursor);
  const int top = (ref != nullptr ? Get16(ref, layout::kImageTopMargin) : 0) + kBelowMargin;
  // With a top margin of 300 and 500 needed, the first staff must start at 300 + 128 + 500 = 928
  // or lower on the page.
  return top + needed <= staff.top;
}

// Changes the styles in the editor's table directly, without a new store version. True means that
// something changed. The styles are compared after both fonts were set, so closing the dialog with
// OK and the fonts untouched is not noted as an edit.
bool CScoreDocument::SetHeaderFonts(const FontChoice& title, const FontChoice& composer) {
  if (!HasScore()) return false;
  CTextStyleTable& styles = m_editor->GetTextStyles();
  if (styles.GetSize() <= kComposerTextStyle) return false;
  const TextStyle oldTitle = styles[kTitleTextStyle], oldComposer = styles[kComposerTextStyle];
  SetStyleFontChoice(styles[kTitleTextStyle], title);
  SetStyleFontChoice(styles[kComposerTextStyle], composer);
  if (styles[kTitleTextStyle] == oldTitle && styles[kComposerTextStyle] == oldComposer) return false;
  NoteEdit();
  UpdateAllViews(nullptr);
  return true;
}

void CScoreDocument::OnScoreHeader() {
  if (!HasScore()) return;
  const HeaderTexts now = GetHeaderTexts();
  CScoreHeaderDlg dlg(AfxGetMainWnd());
  dlg.m_title = now.title;
  dlg.m_composer = now.composer;
  dlg.m_partName = now.partName;
  dlg.m_showTitle = now.showTitle;
  dlg.m_showComposer = now.showComposer;
  dlg.m_showPartName = now.showPartName;
  CTextStyleTable& styles = m_editor->GetTextStyles();
  // Both styles must exist in the table. If they do not, the dialog opens with its own default
  // fonts and they are not written back.
  const bool haveStyles = styles.GetSize() > kComposerTextStyle;
  if (haveStyles) {
    dlg.m_titleFont = StyleFontChoice(styles[kTitleTextStyle]);
    dlg.m_composerFont = StyleFontChoice(styles[kComposerTextStyle]);
  }
  if (dlg.DoModal() != IDOK) return;
  if (haveStyles) SetHeaderFonts(dlg.m_titleFont, dlg.m_composerFont);
  SetHeaderTexts({dlg.m_title, dlg.m_composer, dlg.m_partName, dlg.m_showTitle != 0, dlg.m_showComposer != 0,
                  dlg.m_showPartName != 0});
  ShowHeaderHints();
}

void CScoreDocument::ShowHeaderHints() {
  constexpr int kMsgProgramTitle = 57344, kMsgHeaderHints = 131, kMsgDoNotDisplayAgain = 30;
  constexpr std::uint32_t kWarnHeaderHints = 0x4;
  IObjectServices* services = ObjServices();
  if (services == nullptr) return;
  const std::uint32_t flags = services->ApplicationSettingsWord();
  // A set bit means that the hints are still wanted. Ticking the box clears this bit alone, so a
  // settings word of 0x7 becomes 0x3.
  if (!(flags & kWarnHeaderHints)) return;
  int checked = 0;
  services->CheckMessageBox(kMsgProgramTitle, kMsgHeaderHints, kMsgDoNotDisplayAgain, MB_OK | MB_ICONINFORMATION,
                            checked);
  if (checked) services->SetApplicationSettingsWord(flags & ~kWarnHeaderHints);
}

// Keeps the value in the document and passes it on to the program's setting if a setter was given.
void CScoreDocument::SetPrintInBlack(bool on) {
  m_printInBlack = on;
  if (m_printInBlackSetting.set) m_printInBlackSetting.set(on);
}

// Adds the pages of all sections in order to the list, which must be empty on entry, and returns
// where the editing cursor's page stands in it. With 2 pages in section 0, the first page of
// section 1 has index 2. The answer is -1 when the page is not found.
int CScoreDocument::EditingPageIndex(std::vector<std::pair<int, int>>& pages) {
  ScoreStore* store = Store();
  const std::pair<int, int> at{std::max(StoGetSectionIndex(store, 0), 0), std::max(StoGetPageIndex(store, 0), 0)};
  StoForEachPage(store, kScratchCursor, [&](const StoPlace& p) { pages.emplace_back(p.section, p.page); });
  StoResetCursor(store, kScratchCursor);
  const auto it = std::find(pages.begin(), pages.end(), at);
  return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

bool CScoreDocument::CanTurnEditingPage(int step) {
  if (!HasScore()) return false;
  m_editor->Activate();
  std::vector<std::pair<int, int>> pages;
  const int index = EditingPageIndex(pages);
  // The step may be negative; both ends of the list are checked, and a page that was not found
  // cannot be turned from.
  return index >= 0 && index + step >= 0 && index + step < static_cast<int>(pages.size());
}

std::optional<std::array<std::uint8_t, kImageRefSize>> CScoreDocument::TurnEditingPage(int step) {
  if (!CanTurnEditingPage(step)) return std::nullopt;
  std::vector<std::pair<int, int>> pages;
  // The index is worked out first and fills the list on the way, so the list is complete when it
  // is read. CanTurnEditingPage has already shown that the sum lies inside it.
  const auto [section, page] = pages[static_cast<std::size_t>(EditingPageIndex(pages) + step)];
  ScoreStore* store = Store();
  StoResetCursor(store, 0);
  if (!StoSeekSection(store, 0, section) || !StoSeekPage(store, 0, page)) return std::nullopt;
  // Going back lands on the last staff of the last system and going forward on the first of the
  // first, as if reading on from the page left. A page without systems gives -1 here, and the
  // cursor stays on the page.
  const int system = step < 0 ? StoGetSystemCount(store, 0) - 1 : 0;
  if (system >= 0 && StoSeekSystem(store, 0, system))
    StoSeekStaff(store, 0, step < 0 ? StoGetStaffCount(store, 0) - 1 : 0);
  std::array<std::uint8_t, kImageRefSize> format{};
  // The format is the nearest one that applies at the cursor, or the score's own when no level
  // gives one.
  const std::uint8_t* ref = StoFindLevelImageRef(store, 0);
  std::memcpy(format.data(), ref != nullptr ? ref : store->imageRef.data(), kImageRefSize);
  for (CView* view : Views())
    if (auto* score = dynamic_cast<CScoreView*>(view)) score->ShowPage({section, page});
  return format;
}

void CScoreDocument::OnPageSetup() {
  if (!HasScore()) return;
  ScoreStore* store = Store();
  m_editor->Activate();
  CPageSetupDlg dlg(true, AfxGetMainWnd());
  if (const std::uint8_t* ref = StoFindLevelImageRef(store, 0)) std::memcpy(dlg.m_page.data(), ref, kImageRefSize);
  else ObjInitDefaultImageRef(dlg.m_page.data(), nullptr, 0);
  dlg.m_printInBlack = PrintInBlack() ? 1 : 0;
  // Page Setup can turn pages while it is open, which moves editing cursor 0. ApplyPageSetup reads
  // that cursor afterwards, so the format goes to the page last turned to. Cancel does not turn
  // the pages back.
  dlg.m_pages = PageSetupPages{[this](int step) { return TurnEditingPage(step); },
                               [this](int step) { return CanTurnEditingPage(step); }};
  if (dlg.DoModal() != IDOK) return;
  SetPrintInBlack(dlg.m_printInBlack != 0);
  // The format chosen is where the next new score starts.
  const std::span<std::uint8_t> options = DocumentOptions();
  ObjStoreDefaultImageRef(options.data(), options.size(), dlg.m_page.data());
  CurrentNewDocumentDefaults().imageRef = dlg.m_page;
  // The dialog counts the indent from one, so 26 there is an indent of 25; -1 tells ApplyPageSetup
  // to keep the present one.
  const double indent = dlg.m_indent == CPageSetupDlg::kIndentUnchanged ? -1.0 : dlg.m_indent - 1;
  ApplyPageSetup(dlg.m_page, dlg.m_scope, indent);
}

bool CScoreDocument::CanUndo() const { return HasScore() && StoCanUndo(Header()); }
bool CScoreDocument::CanRedo() const { return HasScore() && StoCanRedo(Header()); }

// An open text edit is finished first, so the history step does not run while the text editor is
// still working on the version being left.
bool CScoreDocument::Undo() {
  EndTextEdit();
  return StepHistory(StoUndo, true);
}
bool CScoreDocument::Redo() {
  EndTextEdit();
  return StepHistory(StoRedo, false);
}

// Returns whether a text was being edited. The document is noted as changed only if the editor
// kept the text, but the views are updated in both cases.
bool CScoreDocument::EndTextEdit() {
  if (!HasScore() || !m_editor->m_textEdit.IsActive()) return false;
  m_editor->Activate();
  m_editor->FinishTextEdit();
  if (m_editor->m_textEditKept) NoteEdit();
  UpdateAllViews(nullptr, 0);
  return true;
}

BOOL CScoreDocument::SaveModified() {
  // Must come before the base class asks about saving, so that text still being typed counts as
  // part of the score.
  EndTextEdit();
  if (!CDocument::SaveModified()) return FALSE;
  // The performance edited in a MIDI view goes with the window: the user
  // saves it as a MIDI file or lets it go; keeping it keeps the window.
  CScorePlayback* playback = PlaybackIfAny();
  if (playback == nullptr || !playback->Midi().IsModified()) return TRUE;
  return playback->Midi().RefreshMidiFromScore(true, false) ? TRUE : FALSE;
}

void CScoreDocument::MeasureTextsOnce() {
  if (!HasScore() || m_textsMeasured) return;
  // Set before the measuring starts, so a call made while it runs returns at once.
  m_textsMeasured = true;
  m_editor->MeasureAllTexts();
}

// Undo and Redo share this path, with the store function passed in as the step. After the step the
// cursor, beams, arpeggios, selection marks, performance and menu choice are brought into line
// with the version now current, and the views are updated last, when all of that is settled.
bool CScoreDocument::StepHistory(int (*step)(ScoreHeaderBuffer*, ScoreStore**), bool undo) {
  if (!HasScore()) return false;
  m_editor->Activate();
  ScoreStore* field = m_editor->GetStore();
  if (!step(Header(), &field)) return false;
  // The current store is read from the header again, and the editor must have it before the
  // repairs below, which work through the editor.
  m_editor->SetStore(StoGetCurrentStore(Header()));
  ScoreStore* store = Store();
  if (undo) {
    // The editing cursor stands on a staff again, the first of each level
    // the version brought back left closed.
    const auto open = [store](int level, int (*seek)(ScoreStore*, int, int)) {
      // A level that is already open is kept, so the cursor stays where the version left it; a
      // closed one is opened at index 0. The calls run from section to staff and stop at the first
      // level that has nothing to open, and then no beams are joined.
      return StoGetCursorLevel(store, kEditCursor) >= level || seek(store, kEditCursor, 0) != 0;
    };
    if (open(kLevelSection, StoSeekSection) && open(kLevelPage, StoSeekPage) && open(kLevelSystem, StoSeekSystem) &&
        open(kLevelStaff, StoSeekStaff))
      // Beams a cut parted are whole again in the staff shown.
      if (notation::NotePlayback* grouping = notation::NotaNotePlayback();
          grouping != nullptr && grouping->JoinBeamsAcrossBarlines(store, kEditCursor))
        grouping->RelayoutStaffChords(store, kEditCursor);
  }
  // Arpeggios over two staves find their partners in the score brought back.
  ObjRelinkArpeggios(m_editor.get(), 0);
  // Whatever was marked when the version was kept is let go, and the
  // editor forgets the marks it counted.
  StoSetSelectionMark(store, kLevelSection, false);
  m_editor->TakeInvalidRect(kEditCursor, nullptr);
  // The performance follows the score the history step brought back.
  if (m_playback) m_playback->Rebuild();
  // The menu's bracketing choice follows the groups the score now has.
  m_bracketing = BracketingChoiceFromFlags(FirstSectionGroupFlags(Store()));
  // The step is counted with its direction: -1 for Undo and 1 for Redo.
  NoteHistoryStep(undo ? -1 : 1, false);
  UpdateAllViews(nullptr);
  return true;
}

}  // namespace qv::scoredoc
