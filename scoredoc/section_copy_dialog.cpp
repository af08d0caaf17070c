/*
 * Builds a new score from one section of an open score, and appends the sections of another score
 * to an open one. For the first, the section's staff positions become rows of a dialog whose
 * template is built at run time, and the ticks become a SectionCopyChoice. That choice and the
 * source document wait in a single static slot while the document template opens a new document,
 * which takes the request out and copies from the source. The slot must therefore be filled before
 * the open call and emptied after it.
 */
#include "scoredoc/section_copy_dialog.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/core/resources.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_template.h"
#include "score/objects/score_access.h"
#include "score/performance/voice_settings.h"
#include "score/store/cursors.h"
#include "score/store/store.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {

// Dialog units of the rows and columns.
constexpr int kMargin = 7, kRowHeight = 12, kTop = 22, kNameWidth = 130, kVoiceWidth = 22, kButtonWidth = 50,
              kButtonHeight = 14;
// Derived from the offsets, so it holds only while the voices directly follow an assignment table
// of kMaxStaves equal entries.
constexpr std::size_t kAssignmentSize = (layout::kSectionVoices - layout::kSectionAssignments) / kMaxStaves;
constexpr std::size_t kNameLength = layout::kAssignLabel - layout::kAssignName;

// The row count varies with the section, so the template is built for each dialog and registered
// under the one fixed id. Control ids follow the row index, not the staff position; OnInitDialog
// and OnOK must use the same numbering.
void RegisterTemplate(const std::vector<SectionStaffEntry>& staves) {
  using D = CSectionCopyDlg;
  const int rows = static_cast<int>(staves.size());
  const int voicesLeft = kMargin + kNameWidth + kMargin;
  const int buttonsLeft = voicesLeft + kCopyVoices * kVoiceWidth + kMargin;
  const int width = buttonsLeft + kButtonWidth + kMargin;
  // The second operand leaves room for both buttons when there are few rows: three staves need 22
  // + 36 + 7 = 65 units, so 71 is used, while four need 77.
  const int height = std::max(kTop + rows * kRowHeight + kMargin, kTop + 2 * kButtonHeight + 3 * kMargin);
  DlgTemplate t{"New Score from Part",
                {width, height},
                {{0, CtrlKind::Static, "&Staves kept", {kMargin, kMargin, kMargin + kNameWidth, kMargin + 9}},
                 {0,
                  CtrlKind::Static,
                  "Voices left out",
                  {voicesLeft, kMargin, voicesLeft + kCopyVoices * kVoiceWidth, kMargin + 9}}}};
  // A row of boxes for each staff, then the buttons: the tab order.
  for (int i = 0; i < rows; ++i) {
    const int y = kTop + i * kRowHeight;
    t.controls.push_back({D::KeepId(i),
                          CtrlKind::CheckBox,
                          staves[static_cast<std::size_t>(i)].name,
                          {kMargin, y, kMargin + kNameWidth, y + 10},
                          WS_TABSTOP});
    for (int v = 0; v < kCopyVoices; ++v) {
      const int x = voicesLeft + v * kVoiceWidth;
      t.controls.push_back(
          {D::VoiceId(i, v), CtrlKind::CheckBox, std::to_string(v + 1), {x, y, x + kVoiceWidth, y + 10}, WS_TABSTOP});
    }
  }
  t.controls.insert(
      t.controls.end(),
      {{IDOK,
        CtrlKind::DefButton,
        "OK",
        {buttonsLeft, kMargin, buttonsLeft + kButtonWidth, kMargin + kButtonHeight},
        WS_TABSTOP},
       {IDCANCEL,
        CtrlKind::Button,
        "Cancel",
        {buttonsLeft, 2 * kMargin + kButtonHeight, buttonsLeft + kButtonWidth, 2 * kMargin + 2 * kButtonHeight},
        WS_TABSTOP}});
  RegisterDialogTemplate(D::kTemplate, std::move(t));
}

// The request a new score window carries out as it is made.
struct PendingCopy {
  // Borrowed, not owned; null means that no request is waiting.
  CScoreDocument* source = nullptr;
  SectionCopyChoice choice;
};
PendingCopy& Pending() {
  static PendingCopy pending;
  return pending;
}

}  // namespace

std::vector<SectionStaffEntry> SectionStaffEntries(ScoreStore* store, int cursor) {
  std::vector<SectionStaffEntry> entries;
  store = StoResolveStore(store);
  if (store == nullptr || StoGetCursorLevel(store, cursor) < kLevelSection) return entries;
  const std::uint8_t* section = store->cursors[static_cast<std::size_t>(cursor)].pSection;
  const std::uint8_t* sectionLayout = section + layout::kSectionLayout;
  // The stored count is clamped so that a bad value cannot run the loop past the assignment table.
  const int count = std::clamp<int>(Get16(sectionLayout, layout::kLayoutCount), 0, kMaxStaves);
  for (int p = 0; p < count; ++p) {
    const char* name = reinterpret_cast<const char*>(
        section + layout::kSectionAssignments + static_cast<std::size_t>(p) * kAssignmentSize + layout::kAssignName);
    // The staff's number, then its own name or else its instrument's.
    std::string own(name, strnlen(name, kNameLength));
    // The name is read with a bounded length because it may fill its field without a terminating
    // zero. When it is empty, the part number of the same assignment gives the instrument name.
    if (own.empty()) {
      const int part = Get16(section + layout::kSectionAssignments + static_cast<std::size_t>(p) * kAssignmentSize,
                             layout::kAssignPart);
      own = std::string(PartTableGetPartName(store->partTable.data(), part));
    }
    // Shown from 1 but stored from 0: position 0 named Flute is listed as "Staff 1: Flute".
    std::string text = "Staff " + std::to_string(p + 1);
    if (!own.empty()) text += ": " + own;
    entries.push_back({p, text});
  }
  return entries;
}

CSectionCopyDlg::CSectionCopyDlg(std::vector<SectionStaffEntry> staves, CWnd* parent)
    : CDialog(kTemplate, parent), m_staves(std::move(staves)) {
  // Cut before the template is built, so that the rows and the later loops over m_staves agree.
  m_staves.resize(std::min<std::size_t>(m_staves.size(), kMaxStaves));
  RegisterTemplate(m_staves);
}

BOOL CSectionCopyDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < static_cast<int>(m_staves.size()); ++i) CheckDlgButton(KeepId(i), BST_CHECKED);
  return TRUE;
}

// Rebuilds the choice from the boxes, so nothing remains of an earlier one. Cancel does not come
// through here and leaves m_choice as it was.
void CSectionCopyDlg::OnOK() {
  m_choice = SectionCopyChoice{};
  for (int i = 0; i < static_cast<int>(m_staves.size()); ++i) {
    const int position = m_staves[static_cast<std::size_t>(i)].position;
    if (position < 0 || position >= kMaxStaves) continue;
    // The count is the highest listed position plus one, not the number of rows: positions 0 and 2
    // give 3, and position 1 keeps its default values.
    m_choice.count = std::max(m_choice.count, position + 1);
    m_choice.keep[static_cast<std::size_t>(position)] = IsDlgButtonChecked(KeepId(i)) != 0;
    for (int v = 0; v < kCopyVoices; ++v)
      m_choice.dropVoice[static_cast<std::size_t>(position)][static_cast<std::size_t>(v)] =
          IsDlgButtonChecked(VoiceId(i, v)) != 0;
  }
  EndDialog(IDOK);
}

// ---- The document's side ----

int CScoreDocument::CopySectionFrom(CScoreDocument& source, const SectionCopyChoice& choice) {
  if (!source.HasScore()) return kSectionCopyFailed;
  source.EndTextEdit();
  std::unique_ptr<ScoreHeaderBuffer> header = StoAllocHeaderBuffer();
  ScoreStore* store = header ? StoCreateStore(header.get()) : nullptr;
  if (store == nullptr) return kSectionCopyFailed;
  SectionPositionMap map{};
  const int result = ObjCopySectionWithStaves(header.get(), store, source.Store(), choice, map, true);
  // Done before the result is tested, so the source's header is the active one again whether or
  // not the copy succeeded.
  ObjSetActiveHeaderBuffer(source.Header());
  if (result != kSectionCopied) return result;
  auto file = std::make_unique<CEnfDocument>(m_services);
  file->Styles() = source.Editor()->GetTextStyles();
  // Ownership of the header moves to the file here, and the file then goes to this document; until
  // this point an early return frees the header.
  file->Adopt(std::move(header), store);
  TakeFile(std::move(file));
  m_bracketing = source.m_bracketing;
  SetModifiedFlag(TRUE);
  UpdateAllViews(nullptr);
  return result;
}

StoreEditResult CScoreDocument::AppendScore(std::span<const std::uint8_t> enf) {
  if (!HasScore()) return StoreEditResult::kFailed;
  EndTextEdit();
  std::unique_ptr<CEnfDocument> file = NewFile();
  const bool read = file->ReadEnfBytes(enf) == 1 && file->Header() != nullptr;
  ScoreStore* source = read ? StoGetCurrentStore(file->Header()) : nullptr;
  // Reading the other file may change what is active, so the editor is activated again before the
  // failure test, on both paths.
  m_editor->Activate();
  if (source == nullptr) return StoreEditResult::kFailed;
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  // Taken before appending: with two sections there already, the first new one has index 2, the
  // page shown at the end.
  const int first = StoGetSectionCount(aux);
  const int appended = ObjAppendScoreSections(Header(), aux, source);
  m_editor->Activate();
  if (appended <= 0) return WithdrawStoreEdit();
  // Runs before the commit, so the channels belong to the same edit as the new sections.
  playback::PlayGiveNewVoicesChannels(aux);
  const StoreEditResult result = CommitStoreEdit(false);
  if (result != StoreEditResult::kCommitted) return result;
  UpdateAllViews(nullptr);
  // The image pane follows the page its notation pane shows.
  for (CView* view : Views())
    if (auto* score = dynamic_cast<CScoreView*>(view); score != nullptr && !score->IsImagePane())
      score->ShowPage({first, 0});
  return result;
}

void CScoreDocument::OnNewScoreFromPart() {
  if (!HasScore()) return;
  EndTextEdit();
  std::vector<SectionStaffEntry> staves = SectionStaffEntries(Store(), 0);
  if (staves.empty()) return;
  std::optional<SectionCopyChoice> choice;
  // A callback, when set, answers in place of the dialog; an empty answer cancels the command just
  // as Cancel does.
  if (m_askSectionCopy) {
    choice = m_askSectionCopy(staves);
  } else {
    CSectionCopyDlg dialog(std::move(staves));
    if (dialog.DoModal() == IDOK) choice = dialog.Choice();
  }
  if (!choice) return;
  // Only the first count entries matter. A count of 0 gives an empty range, for which none_of is
  // true, so it too ends in the message.
  if (std::none_of(choice->keep.begin(), choice->keep.begin() + std::min(choice->count, kMaxStaves),
                   [](bool kept) { return kept; })) {
    ShowMessage(kMsgNoVisibleStaves);
    return;
  }
  CDocTemplate* tmpl = GetDocTemplate();
  if (tmpl == nullptr) return;
  Pending() = PendingCopy{this, *choice};
  tmpl->OpenDocumentFile(nullptr);
  // Clears a request that no document took, so that a later new score does not start as a copy.
  Pending() = PendingCopy{};
}

// Empties the slot before copying, so a request is carried out at most once, even when the copy
// fails.
bool CScoreDocument::TakePendingSectionCopy() {
  PendingCopy pending = std::exchange(Pending(), PendingCopy{});
  if (pending.source == nullptr) return false;
  const int result = CopySectionFrom(*pending.source, pending.choice);
  if (result == kSectionNoStaves) ShowMessage(kMsgNoVisibleStaves);
  else if (result != kSectionCopied) ReportError(LoadResString(kMsgPartNotCopied));
  return result == kSectionCopied;
}

// Only looks at the slot; the request stays there for TakePendingSectionCopy.
bool CScoreDocument::HasPendingSectionCopy() { return Pending().source != nullptr; }

}  // namespace qv::scoredoc
