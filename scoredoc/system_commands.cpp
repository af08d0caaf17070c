// Edits of the score's systems from the Edit menu and the view's context
// menu: a new empty system above or below the open one, removing it, and
// pouring the whole score afresh onto its pages.

#include <array>
#include <cstring>
#include <vector>

#include "platform/core/resources.h"
#include "platform/ui/cmd_target.h"
#include "score/objects/score_access.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"

namespace qv::scoredoc {
namespace {

constexpr int kEdit = 0, kNeighbour = 3;
constexpr int kBefore = -1, kAfter = 1;
constexpr int kRecordHeader = 8, kRecordLength = 4;
constexpr std::size_t kSectionSystemType = 1;

// The clef, key and time the staff open in cursor 3 starts with; without
// `withTime` its time signature is left out.
std::vector<std::uint8_t> LeadingAttributes(ScoreStore* store, bool withTime) {
  std::vector<std::uint8_t> out;
  const int bytes = StoGetLeadingAttributeBytes(store, kNeighbour);
  const std::uint8_t* from = bytes > 0 ? StoGetCurrentRecord(store, kNeighbour) : nullptr;
  if (from == nullptr) return out;
  for (int off = 0; off + kRecordHeader <= bytes && from[off + kRecordLength] > 0; off += from[off + kRecordLength]) {
    const int length = from[off + kRecordLength];
    if (off + length > bytes) break;
    const std::uint8_t* r = from + off;
    if (!StoTagIs(r, kTagClef) && !StoTagIs(r, kTagKysg) && !StoTagIs(r, kTagTmsg)) break;
    if (withTime || !StoTagIs(r, kTagTmsg)) out.insert(out.end(), r, r + length);
  }
  return out;
}

// Puts the records at the start of the staff open in cursor 0, behind its
// opening record.
void InsertLeading(ScoreStore* store, const std::vector<std::uint8_t>& records) {
  if (records.empty()) return;
  const std::uint8_t* first = StoRewindStaff(store, kEdit);
  if (first == nullptr) return;
  const int at = first[kRecordLength];
  if (StoSetCurrentRecord(store, kEdit, at) != at) return;
  if (std::uint8_t* gap = StoInsertBytes(store, kEdit, static_cast<int>(records.size())))
    std::memcpy(gap, records.data(), records.size());
}

// A structural edit that removes something; withdrawn when `remove` fails.
template <class F>
StoreEditResult RemoveInStoreEdit(CScoreDocument& doc, bool repaginate, F remove) {
  ScoreStore* aux = doc.BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  CScoreAccess access(doc.Header(), aux);
  if (!remove(access)) {
    StoFreeAuxStore(doc.Header());
    doc.Editor()->Activate();
    return StoreEditResult::kWithdrawn;
  }
  return doc.CommitStoreEdit(true, repaginate);
}

}  // namespace

bool CScoreDocument::CanRemoveSystem() {
  ScoreStore* store = Store();
  if (store == nullptr || StoGetCursorLevel(store, kEdit) < kLevelSystem) return false;
  return StoGetSystemCount(store, kEdit) > 1 || StoGetPageCount(store, kEdit) > 1;
}

StoreEditResult CScoreDocument::InsertSystem(bool below) {
  ScoreStore* store = Store();
  if (store == nullptr || StoGetCursorLevel(store, kEdit) < kLevelSystem) return StoreEditResult::kFailed;
  const std::uint8_t* inForce = StoFindStaffLayout(store, kEdit);
  if (inForce == nullptr) return StoreEditResult::kFailed;
  std::array<std::uint8_t, kStaffLayoutSize> staffLayout{};
  std::memcpy(staffLayout.data(), inForce, staffLayout.size());
  Rect16 rect;
  StoGetSystemRect(store, kEdit, rect);

  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  auto withdraw = [this] {
    StoFreeAuxStore(Header());
    m_editor->SetStore(StoGetCurrentStore(Header()));
    m_editor->Activate();
    return StoreEditResult::kWithdrawn;
  };
  if (StoGetCursorLevel(aux, kEdit) < kLevelSystem) return withdraw();
  StoCloseStaff(aux, kEdit);
  const int old = StoGetSystemIndex(aux, kEdit);
  if (!StoInsertSystem(Header(), aux, below ? kAfter : kBefore, rect)) return withdraw();
  StoSetStaffLayoutBelow(Header(), aux, kEdit, staffLayout.data());
  if (!StoBuildStavesFromLayout(aux)) return withdraw();
  const int fresh = below ? old + 1 : old;
  StoCloseSystem(aux, kEdit);
  if (!StoSeekSystem(aux, kEdit, fresh)) return withdraw();
  // Staves measured where the old system stands, so that clefs and barlines
  // can be placed; the re-pagination gives them their places.
  {
    CScoreAccess access(Header(), aux);
    int y = rect.top;
    Rect measured;
    access.MeasureSystemBottom(measured, y, access.FindStaffLayout(kEdit), access.FindImageRef(kEdit));
    access.SetSystemRect(kEdit, measured);
    for (int k = 0; StoSeekStaff(aux, kEdit, k); ++k) {
      Rect staff;
      const int next = access.MeasureStaffBottom(staff, y, k, kEdit);
      access.SetStaffRect(kEdit, staff);
      if (next > 0) y = next;
    }
    StoCloseStaff(aux, kEdit);
  }
  const int neighbour = below ? old : old + 1;

  // The new staves start as their neighbours do, closed by edge barlines.
  m_editor->SetStore(aux);
  m_editor->Activate();
  // A neighbour that starts with no clef: the clef and key of the
  // section's first system, without its time.
  StoCopyCursor(aux, kEdit, kNeighbour);
  StoCloseSystem(aux, kNeighbour);
  bool copied = false;
  for (int k = 0; StoSeekStaff(aux, kEdit, k); ++k) {
    std::vector<std::uint8_t> leading;
    if (StoSeekSystem(aux, kNeighbour, neighbour) && StoSeekStaff(aux, kNeighbour, k))
      leading = LeadingAttributes(aux, true);
    StoClosePage(aux, kNeighbour);
    if (leading.empty() && StoSeekPage(aux, kNeighbour, 0) && StoSeekSystem(aux, kNeighbour, 0) &&
        StoSeekStaff(aux, kNeighbour, k))
      leading = LeadingAttributes(aux, false);
    StoCopyCursor(aux, kEdit, kNeighbour);
    StoCloseSystem(aux, kNeighbour);
    InsertLeading(aux, leading);
    copied = copied || !leading.empty();
  }
  StoResetCursor(aux, kNeighbour);
  StoCloseSystem(aux, kEdit);
  if (StoSeekSystem(aux, kEdit, fresh)) {
    // A score that shows no clefs anywhere gets the ones of its kind.
    if (!copied) m_editor->InsertSystemStartClefs(aux->cursors[kEdit].pSection[kSectionSystemType]);
    StoCloseSystem(aux, kEdit);
    StoSeekSystem(aux, kEdit, fresh);
    m_editor->AddSystemEdgeBarlines();
  }
  StoRenumberMeasures(aux, StoGetSectionIndex(aux, kEdit));
  return CommitStoreEdit(true, true);
}

StoreEditResult CScoreDocument::RemoveSystem() {
  if (!CanRemoveSystem()) return StoreEditResult::kFailed;
  return RemoveInStoreEdit(*this, true, [](CScoreAccess& access) {
    if (!access.DeleteSystem()) return false;
    StoRenumberMeasures(access.GetStore(), StoGetSectionIndex(access.GetStore(), kEdit));
    return true;
  });
}

StoreEditResult CScoreDocument::RemovePart() {
  constexpr std::uint32_t kMsgRemovePart = 41;
  ScoreStore* store = Store();
  if (store == nullptr || StoGetCursorLevel(store, kEdit) < kLevelSection) return StoreEditResult::kFailed;
  if (StoGetSectionCount(store) <= 1) {
    ShowMessage(clip::kMsgLastPart);
    return StoreEditResult::kFailed;
  }
  if (m_services == nullptr || !m_services->Confirm(static_cast<int>(kMsgRemovePart), LoadResString(kMsgRemovePart)))
    return StoreEditResult::kFailed;
  return RemoveInStoreEdit(*this, false, [](CScoreAccess& access) { return access.DeleteSection() != 0; });
}

void CScoreDocument::MapSystemCommands() {
  MapCommand(kCmdInsertSystemAbove, [this] { InsertSystem(false); });
  MapCommand(kCmdInsertSystemBelow, [this] { InsertSystem(true); });
  MapCommand(kCmdRemoveSystem, [this] { RemoveSystem(); });
  MapCommand(kCmdFormatScore, [this] { Repaginate(); });
  MapCommand(kCmdRemovePart, [this] { RemovePart(); });
  MapUpdate(kCmdRemovePart, [this](CCmdUI* ui) { ui->Enable(HasScore() && StoGetSectionCount(Store()) > 1); });
  for (UINT id : {kCmdInsertSystemAbove, kCmdInsertSystemBelow})
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(HasScore() && StoGetCursorLevel(Store(), kEdit) >= kLevelSystem); });
  MapUpdate(kCmdRemoveSystem, [this](CCmdUI* ui) { ui->Enable(CanRemoveSystem()); });
  MapUpdate(kCmdFormatScore, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
}

}  // namespace qv::scoredoc
