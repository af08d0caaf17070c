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

// The score document's files: opening a score or a NIFF file, saving with
// the autosave file kept in step, the modified flag and history steps.

namespace qv::scoredoc {

namespace {

bool IsNiffPath(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".nif";
}
}  // namespace

BOOL CScoreDocument::OnOpenDocument(const char* path) {
  if (path == nullptr) return FALSE;
  if (IsNiffPath(path)) {
    std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
    ScoreStore* store = header ? StoCreateStore(header.get()) : nullptr;
    if (store == nullptr) return FALSE;
    auto file = NewFile();
    // Imported articulations play with the document's values, as entered ones do.
    notation::NotationSettings options;
    ReadDocumentOptions(DocumentOptions(), options);
    niff::NiffChordSettings chords;
    chords.articulationPlayback = options.articulationPlayback;
    // Tempo lines move between the values lines entered by hand get.
    const notation::NotationSettings::LineMarkLevels& l = options.lineMarkLevels;
    const niff::NiffTempoLineValues lines{l.ritStart, l.ritEnd, l.accelStart, l.accelEnd, l.decelStart, l.decelEnd};
    const niff::NiffImportResult result =
        niff::NiffImportFile(path, header.get(), store, {}, &file->Styles(), chords, lines);
    if (!result.ok) {
      ReportError(result.message);
      return FALSE;
    }
    // Each used voice plays on a channel of its own, not its part's.
    StoAssignVoiceChannels(store);
    // The section's groups reach the systems that draw them.
    StoResetCursor(store, 0);
    StoSeekSection(store, 0, 0);
    MarkBracketGroups(store->cursors[0].pSection + layout::kSectionLayout);
    CollectBracketGroups(store, 0);
    file->Adopt(std::move(header), store);
    TakeFile(std::move(file));
    notation::NotaLayOutImportedScore(*m_editor, result.ties, result.slurShapes);
    m_folder = std::filesystem::path(path).parent_path();
    m_imported = true;
    SetModifiedFlag(TRUE);
    return TRUE;
  }
  auto file = NewFile();
  try {
    if (!file->ReadEnfFile(path)) return FALSE;
  } catch (const std::exception& e) {
    ReportError(e.what());
    return FALSE;
  }
  TakeFile(std::move(file));
  m_folder = std::filesystem::path(path).parent_path();
  SetModifiedFlag(FALSE);
  // Scanned pages moved with the score are found again (their paths
  // rewritten); missing ones are told, and the score opens all the same.
  if (!CheckImageAssociations(*this)) ShowMessage(kMsgInvalidImageAssociations);
  // An opened score is first looked through: the hand moves its pages.
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  palettes.SetFlagBits(notation::edit_mode::kModeMask, notation::edit_mode::kHand);
  palettes.RefreshCursor(false);
  return TRUE;
}

bool CScoreDocument::OpenBytes(std::span<const std::uint8_t> bytes) {
  auto file = NewFile();
  if (!file->ReadEnfBytes(bytes)) return false;
  TakeFile(std::move(file));
  SetModifiedFlag(FALSE);
  return true;
}

BOOL CScoreDocument::OnSaveDocument(const char* path) {
  if (!HasScore() || path == nullptr) return FALSE;
  EndTextEdit();
  if (m_saveKind != SaveKind::kEnf) {
    // The performance as a MIDI file: never counted as saving the score.
    std::string error;
    if (WriteScoreMidi(*this, path, m_saveKind == SaveKind::kMidiFormat0, &error, AskMidiWithoutArticulations()))
      return TRUE;
    ReportError(error);
    return FALSE;
  }
  m_file->Styles() = m_editor->GetTextStyles();
  try {
    if (!m_file->WriteEnfFile(path)) {
      if (!m_file->LastError().empty()) ReportError(m_file->LastError());
      return FALSE;
    }
  } catch (const std::exception& e) {
    ReportError(e.what());
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CScoreDocument::DoSave(const char* path, BOOL replace) {
  m_saveKind = SaveKind::kEnf;
  std::filesystem::path target = path != nullptr ? path : "";
  if (target.empty()) {
    if (!m_askSaveAs) return FALSE;
    const std::optional<SaveAsChoice> choice =
        m_askSaveAs(m_folder, ProposedSaveName(GetPathName(), replace ? GetTitle() : std::string()));
    if (!choice) return FALSE;
    target = choice->path;
    m_saveKind = choice->kind;
    m_folder = target.parent_path();
  }
  const BOOL saved = OnSaveDocument(target.string().c_str());
  const bool enf = m_saveKind == SaveKind::kEnf;
  m_saveKind = SaveKind::kEnf;
  // A MIDI file is not the score: a window closing after "Save changes?"
  // would lose the notation.
  if (!saved || !enf) return FALSE;
  if (replace) SetPathName(target.string());
  return TRUE;
}

void CScoreDocument::DeleteContents() {
  // The editor goes first, then the history files and buffer with the file
  // object; the autosave copy is deleted with its object.
  m_playback.reset();
  m_editor.reset();
  m_file = NewFile();
  m_autoSave.reset();
  CDocument::DeleteContents();
}

void CScoreDocument::SetModifiedFlag(BOOL modified) {
  CDocument::SetModifiedFlag(modified);
  m_stepsFromSaved = 0;
  m_savedReachable = !modified;
  // Saved: this score's crash copy is no longer needed (other scores keep theirs).
  if (!modified && m_autoSave) {
    m_autoSave->Delete();
    m_autoSave = std::make_unique<CAutoSave>(m_autoSaveBase, Now());
  }
}

void CScoreDocument::NoteEdit() { NoteHistoryStep(1, true); }

void CScoreDocument::NoteHistoryStep(int step, bool newEdit) {
  // An edit below the saved version drops the redo steps that led to it.
  if (newEdit && m_stepsFromSaved < 0) m_savedReachable = false;
  m_stepsFromSaved += step;
  const bool modified = !m_savedReachable || m_stepsFromSaved != 0;
  CDocument::SetModifiedFlag(modified);
  if (!m_autoSave || !modified) return;
  m_autoSave->NoteEdit();
  CheckAutoSave();
}

bool CScoreDocument::CheckAutoSave() {
  if (m_ruleSource) m_rule = m_ruleSource();
  if (!m_autoSave || !HasScore() || !IsModified() || !m_autoSave->IsDue(m_rule, Now())) return false;
  return WriteAutoSave();
}

bool CScoreDocument::WriteAutoSave() {
  m_file->Styles() = m_editor->GetTextStyles();
  std::string error;
  try {
    if (m_autoSave->Write(*m_file, Now())) {
      m_autoSaveErrorShown = false;
      if (m_autoSaved) m_autoSaved(GetPathName());
      return true;
    }
    error = m_file->LastError();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The rule stays due and is checked often: one report until a write works.
  if (!m_autoSaveErrorShown) {
    m_autoSaveErrorShown = true;
    ReportError(error);
  }
  return false;
}

}  // namespace qv::scoredoc
