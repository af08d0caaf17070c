// Edits of the score's systems from the Edit menu and the view's context
// menu: a new empty system above or below the open one, removing it, and
// pouring the whole score afresh onto its pages.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/core/resources.h"
#include "platform/ui/cmd_target.h"
#include "platform/ui/win_app.h"
#include "score/objects/arpeggio.h"
#include "score/objects/score_access.h"
#include "score/objects/score_templates.h"
#include "score/objects/staff_layout.h"
#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "scoredoc/bracket_groups.h"
#include "scoredoc/new_document_dialog.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {
namespace {

constexpr int kEdit = 0, kNeighbour = 3;
constexpr int kBefore = -1, kAfter = 1;
// The editor's repair scope of the open part.
constexpr int kScopeSection = 64;
constexpr int kRecordHeader = 8, kRecordLength = 4;
constexpr std::size_t kSectionSystemType = 1;
// The room between a clef, a key and a time: a part of the staff height.
constexpr int kSignGapDivisor = 4;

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

// The key and time a part starts with: those of its first staff.
struct PartSigns {
  int keyKind = 0, keyCount = 0;
  int numerator = -1, denominator = 0;
};
PartSigns FirstStaffSigns(ScoreStore* store, int section) {
  PartSigns out;
  StoResetCursor(store, kNeighbour);
  if (StoSeekSection(store, kNeighbour, section) && StoSeekPage(store, kNeighbour, 0) &&
      StoSeekSystem(store, kNeighbour, 0) && StoSeekStaff(store, kNeighbour, 0)) {
    const std::vector<std::uint8_t> leading = LeadingAttributes(store, true);
    for (std::size_t off = 0; off + kRecordHeader <= leading.size(); off += leading[off + kRecordLength]) {
      const std::uint8_t* r = leading.data() + off;
      if (StoTagIs(r, kTagKysg) && r[kRecordLength] > kysg_field::kCount) {
        out.keyKind = r[kysg_field::kKind];
        out.keyCount = r[kysg_field::kCount];
      } else if (StoTagIs(r, kTagTmsg) && r[kRecordLength] > tmsg_field::kDenominator) {
        out.numerator = r[tmsg_field::kNumerator];
        out.denominator = r[tmsg_field::kDenominator];
      }
    }
  }
  StoResetCursor(store, kNeighbour);
  return out;
}

// The right edge (staff units) of the last leading record of a tag in
// cursor 0's staff, -1 without one.
int LeadingRight(ScoreStore* store, RecordTag tag) {
  const int bytes = StoGetLeadingAttributeBytes(store, kEdit);
  const std::uint8_t* from = bytes > 0 ? StoGetCurrentRecord(store, kEdit) : nullptr;
  int right = -1;
  for (int off = 0; from && off + kRecordHeader <= bytes && from[off + kRecordLength] > 0;
       off += from[off + kRecordLength])
    if (StoTagIs(from + off, tag) && off + static_cast<int>(record_field::kBoxRight) + 2 <= bytes)
      right = GetS16(from + off, record_field::kBoxRight);
  return right;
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

// The records a new staff beside the one open in cursor 3 starts with: its
// barlines, key and time signatures, and the clefs that open it.
std::vector<std::uint8_t> StaffFrame(ScoreStore* store) {
  std::vector<std::uint8_t> out;
  if (StoGetCursorLevel(store, kNeighbour) < kLevelStaff) return out;
  const std::uint8_t* block = store->cursors[kNeighbour].pStaff;
  const int used = Get16(block, layout::kStaffUsed);
  const std::uint8_t* r = block + kStaffHeaderSize;
  if (used < kRecordHeader || r[kRecordLength] == 0) return out;
  bool opening = true;
  for (int off = r[kRecordLength]; off + kRecordHeader <= used && r[off + kRecordLength] > 0;
       off += r[off + kRecordLength]) {
    const std::uint8_t* rec = r + off;
    const int length = rec[kRecordLength];
    if (off + length > used) break;
    const bool frame = StoTagIs(rec, kTagBarl) || StoTagIs(rec, kTagKysg) || StoTagIs(rec, kTagTmsg);
    if (frame || (opening && StoTagIs(rec, kTagClef))) out.insert(out.end(), rec, rec + length);
    else if (!StoTagIs(rec, kTagSend)) opening = false;
  }
  return out;
}

// Gives every staff of cursor 0's system a block of this version's own,
// places the staves one below the other from the system's top, keeping its
// left and right edges, and lays out its barlines through them. The systems
// below on the page move by as much as its bottom did; false when the
// last of them then passes the page's bottom margin.
bool RestackSystem(CScoreAccess& access, bool& fits) {
  ScoreStore* store = access.GetStore();
  for (int k = 0; StoSeekStaff(store, kEdit, k); ++k)
    if (!access.MakeStaffPrivate(kEdit)) return false;
  access.CloseToLevel(kEdit, kLevelSystem);
  Rect old;
  access.GetSystemRect(kEdit, &old);
  int y = old.top;
  Rect measured;
  access.MeasureSystemBottom(measured, y, access.FindStaffLayout(kEdit), access.FindImageRef(kEdit));
  measured.left = old.left;
  measured.right = old.right;
  access.SetSystemRect(kEdit, measured);
  for (int k = 0; StoSeekStaff(store, kEdit, k); ++k) {
    Rect staff;
    const int next = access.MeasureStaffBottom(staff, y, k, kEdit);
    staff.left = old.left;
    staff.right = old.right;
    access.SetStaffRect(kEdit, staff);
    if (next > 0) y = next;
  }
  constexpr int kExtentsOnly = 1;
  if (!StoSeekStaff(store, kEdit, 0) || StoNormalizeSystemBarlines(store, kExtentsOnly) < 0) return false;

  const int dy = measured.bottom - old.bottom;
  const int system = StoGetSystemIndex(store, kEdit);
  StoCopyCursor(store, kEdit, kNeighbour);
  access.CloseToLevel(kNeighbour, kLevelPage);
  Rect last = measured;
  for (int y2 = system + 1; access.SeekSystem(kNeighbour, y2); ++y2) {
    access.GetSystemRect(kNeighbour, &last);
    if (dy == 0) continue;
    last.Offset(0, dy);
    access.SetSystemRect(kNeighbour, last);
    for (int k = 0; access.SeekStaff(kNeighbour, k); ++k) {
      if (!access.MakeStaffPrivate(kNeighbour)) return false;
      Rect staff;
      access.GetStaffRect(kNeighbour, &staff);
      staff.Offset(0, dy);
      access.SetStaffRect(kNeighbour, staff);
    }
    access.CloseToLevel(kNeighbour, kLevelPage);
  }
  const std::uint8_t* ref = access.FindImageRef(kNeighbour);
  fits = ref == nullptr || last.bottom <= StoGetImageHeight(ref) - Get16(ref, layout::kImageBottomMargin);
  StoResetCursor(store, kNeighbour);
  return true;
}

// The system's own staff layout, made from the one in force when it has none.
std::uint8_t* OwnStaffLayout(ScoreStore* store, int cursor) {
  StoreCursor& c = store->cursors[static_cast<std::size_t>(cursor)];
  std::uint8_t* own = c.pSystem + layout::kSystemLayout;
  if (Get16(own, layout::kLayoutInUse) == 0) {
    std::memcpy(own, c.pSection + layout::kSectionLayout, kStaffLayoutSize);
    Set16(own, layout::kLayoutInUse, 1);
  }
  return own;
}

// A structural edit that removes something; withdrawn when `remove` fails.
template <class F>
StoreEditResult RemoveInStoreEdit(CScoreDocument& doc, bool repaginate, F remove) {
  ScoreStore* aux = doc.BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  CScoreAccess access(doc.Header(), aux);
  if (!remove(access)) return doc.WithdrawStoreEdit();
  return doc.CommitStoreEdit(true, repaginate);
}

}  // namespace

StoreEditResult CScoreDocument::WithdrawStoreEdit() {
  StoFreeAuxStore(Header());
  m_editor->SetStore(StoGetCurrentStore(Header()));
  m_editor->Activate();
  return StoreEditResult::kWithdrawn;
}

void OwnSectionStaves(CScoreAccess& access) {
  ScoreStore* store = access.GetStore();
  if (store == nullptr || StoGetCursorLevel(store, kEdit) < kLevelSection) return;
  StoCopyCursor(store, kEdit, kNeighbour);
  access.CloseToLevel(kNeighbour, kLevelSection);
  for (int p = 0; access.SeekPage(kNeighbour, p); ++p) {
    for (int y = 0; access.SeekSystem(kNeighbour, y); ++y) {
      for (int k = 0; access.SeekStaff(kNeighbour, k); ++k) access.MakeStaffPrivate(kNeighbour);
      access.CloseToLevel(kNeighbour, kLevelPage);
    }
    access.CloseToLevel(kNeighbour, kLevelSection);
  }
  StoResetCursor(store, kNeighbour);
}

void RenumberOwnMeasures(CScoreAccess& access) {
  OwnSectionStaves(access);
  if (ScoreStore* store = access.GetStore(); store && StoGetCursorLevel(store, kEdit) >= kLevelSection)
    StoRenumberMeasures(store, StoGetSectionIndex(store, kEdit));
}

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
  if (StoGetCursorLevel(aux, kEdit) < kLevelSystem) return WithdrawStoreEdit();
  StoCloseStaff(aux, kEdit);
  const int old = StoGetSystemIndex(aux, kEdit);
  if (!StoInsertSystem(Header(), aux, below ? kAfter : kBefore, rect)) return WithdrawStoreEdit();
  StoSetStaffLayoutBelow(Header(), aux, kEdit, staffLayout.data());
  if (!StoBuildStavesFromLayout(aux)) return WithdrawStoreEdit();
  const int fresh = below ? old + 1 : old;
  StoCloseSystem(aux, kEdit);
  if (!StoSeekSystem(aux, kEdit, fresh)) return WithdrawStoreEdit();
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

  // The new staves start as their neighbours do, closed by edge barlines,
  // which renumber the measures of the staves after them.
  {
    CScoreAccess access(Header(), aux);
    OwnSectionStaves(access);
  }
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
  {
    CScoreAccess access(Header(), aux);
    RenumberOwnMeasures(access);
  }
  return CommitStoreEdit(true, true);
}

StoreEditResult CScoreDocument::RemoveSystem() {
  if (!CanRemoveSystem()) return StoreEditResult::kFailed;
  return RemoveInStoreEdit(*this, true, [](CScoreAccess& access) {
    // On a scanned page the systems below stay over their scan; a page whose
    // layout cannot take the space still loses the system the user removes.
    static_cast<void>(access.KeepSystemSpace(kEdit));
    if (!access.DeleteSystem()) return false;
    RenumberOwnMeasures(access);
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

StoreEditResult CScoreDocument::InsertPart(bool below, NewScoreSettings settings) {
  ScoreStore* store = Store();
  if (store == nullptr || StoGetCursorLevel(store, kEdit) < kLevelSection) return StoreEditResult::kFailed;
  const int shown = StoGetSectionIndex(store, kEdit);
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  CScoreAccess access(Header(), aux);
  StoResetCursor(aux, kEdit);
  if (!StoSeekSection(aux, kEdit, shown)) return WithdrawStoreEdit();
  const int fresh = below ? shown + 1 : shown;
  if (!access.InsertSection(below ? kAfter : kBefore, settings.sectionName.c_str(), "")) return WithdrawStoreEdit();
  StoResetCursor(aux, kEdit);
  if (!StoSeekSection(aux, kEdit, fresh)) return WithdrawStoreEdit();
  ObjLoadNewScoreDefaults(access, settings);
  // The part keeps the page format the dialog chose, apart from the score's.
  if (std::uint8_t* ref = StoGetLevelImageRef(aux, kEdit);
      ref != nullptr && StoGetImageHeight(settings.imageRef.data()) > 0) {
    std::memcpy(ref, settings.imageRef.data(), kImageRefSize);
    Set16(ref, layout::kImageInUse, 1);
  }
  if (!StoInsertPage(Header(), aux, 0) || !ObjBuildNewScore(access, settings)) return WithdrawStoreEdit();
  // The new part's staves are grouped as the score's are.
  StoResetCursor(aux, kEdit);
  StoSeekSection(aux, kEdit, fresh);
  if (std::uint8_t* layout = StoGetStaffLayout(aux, kEdit)) {
    const int kind = m_bracketing == kBracketBrace        ? kGroupBrace
                     : m_bracketing == kBracketGrandStaff ? kGroupGrandStaff
                                                          : kGroupNone;
    if (kind != kGroupNone) ApplyAutomaticBracketKind(layout, kind);
    MarkBracketGroups(layout);
  }
  if (settings.startClefs) {
    // It goes on in the key and time of the part after it (the part before
    // it at the end of the score); the clefs are those of its instruments.
    const int sections = StoGetSectionCount(aux);
    const int neighbour = fresh + 1 < sections ? fresh + 1 : fresh - 1;
    const PartSigns signs = neighbour >= 0 ? FirstStaffSigns(aux, neighbour) : PartSigns{};
    StoResetCursor(aux, kEdit);
    StoSeekSection(aux, kEdit, fresh);
    StoSeekPage(aux, kEdit, 0);
    m_editor->SetStore(aux);
    m_editor->Activate();
    StoCloseSystem(aux, kEdit);
    for (int y = 0; StoSeekSystem(aux, kEdit, y); ++y) {
      m_editor->InsertSystemStartClefs(settings.systemType);
      StoCloseSystem(aux, kEdit);
      StoSeekSystem(aux, kEdit, y);
      m_editor->AddSystemEdgeBarlines();
      StoCloseSystem(aux, kEdit);
    }
    // Keys open every system, the time the first one. The store's carrying
    // of keys works on the current version, not on this edit's.
    for (int y = 0; StoSeekSystem(aux, kEdit, y); ++y) {
      Rect16 staff;
      if (!StoSeekStaff(aux, kEdit, 0) || !StoGetStaffRect(aux, kEdit, staff)) break;
      const int gap = StoStaffHeight(aux, kEdit) / kSignGapDivisor;
      const int clef = std::max(LeadingRight(aux, kTagClef), 0);
      if (signs.keyCount > 0 && LeadingRight(aux, kTagKysg) < 0)
        StoInsertUniformKeySignature(aux, Point16{static_cast<std::int16_t>(staff.left + clef + gap), staff.top},
                                     signs.keyKind, signs.keyCount);
      StoSeekStaff(aux, kEdit, 0);
      const int before = std::max(LeadingRight(aux, kTagKysg), clef);
      if (y == 0 && signs.numerator >= 0 && LeadingRight(aux, kTagTmsg) < 0)
        StoInsertTimeSignature(aux, Point16{static_cast<std::int16_t>(staff.left + before + gap), staff.top},
                               signs.numerator, signs.denominator, 0);
      StoCloseSystem(aux, kEdit);
    }
    RenumberOwnMeasures(access);
  }
  StoResetCursor(aux, kEdit);
  StoSeekSection(aux, kEdit, fresh);
  CollectBracketGroups(aux, kEdit);
  // The new part's systems go onto its pages; the other parts keep theirs.
  const StoreEditResult result = CommitStoreEdit(true, true, nullptr, fresh);
  // The views open the new part's first page.
  if (result == StoreEditResult::kCommitted)
    for (CView* view : Views())
      if (auto* score = dynamic_cast<CScoreView*>(view)) score->ShowPage({fresh, 0});
  return result;
}

StoreEditResult CScoreDocument::OnInsertPart(bool below) {
  if (!HasScore()) return StoreEditResult::kFailed;
  const HeaderTexts texts = GetHeaderTexts();
  std::optional<NewScoreSettings> settings;
  if (m_askNewPart) {
    settings = m_askNewPart(texts.title, texts.composer);
  } else {
    CNewScoreDlg dlg(AfxGetMainWnd());
    if (dlg.DoModalForPart(texts.title, texts.composer) == IDOK) settings = dlg.Settings();
  }
  if (!settings) return StoreEditResult::kFailed;
  return InsertPart(below, std::move(*settings));
}

bool CScoreDocument::CanInsertStaff() {
  ScoreStore* store = Store();
  if (store == nullptr || StoGetCursorLevel(store, kEdit) < kLevelSystem) return false;
  const std::uint8_t* l = StoFindStaffLayout(store, kEdit);
  return l != nullptr && StaffLayout::Count(l) > 0 && StaffLayout::Count(l) < kMaxStaves;
}

bool CScoreDocument::CanRemoveStaff() {
  ScoreStore* store = Store();
  if (store == nullptr || StoGetCursorLevel(store, kEdit) < kLevelStaff) return false;
  return StaffLayout::Count(StoFindStaffLayout(store, kEdit)) > 1;
}

StoreEditResult CScoreDocument::InsertStaff(bool below) {
  if (!CanInsertStaff()) return StoreEditResult::kFailed;
  ScoreStore* aux = BeginStoreEdit();
  if (aux == nullptr) return StoreEditResult::kFailed;
  if (StoGetCursorLevel(aux, kEdit) < kLevelStaff && !StoSeekStaff(aux, kEdit, 0)) return WithdrawStoreEdit();
  CScoreAccess access(Header(), aux);
  const int s = StoGetStaffIndex(aux, kEdit);
  const std::uint8_t* inForce = StoFindStaffLayout(aux, kEdit);
  const int n = StaffLayout::Count(inForce);
  if (s < 0 || s >= n) return WithdrawStoreEdit();
  std::array<std::uint8_t, kStaffLayoutEntrySize> source{};
  std::memcpy(source.data(), StaffLayout::Entry(inForce, s), source.size());
  int position = source[layout::kEntryPosition];

  // Below the last staff of its part the new staff starts a part of its
  // own, copied from that one; elsewhere it joins the part.
  std::uint8_t* section = aux->cursors[kEdit].pSection;
  std::uint8_t* sectionLayout = section + layout::kSectionLayout;
  const int positions = StaffLayout::Count(sectionLayout);
  const bool lastOfPart = s + 1 < n ? StaffLayout::Entry(inForce, s + 1)[layout::kEntryPosition] >= position + 2
                                    : position + 1 >= positions;
  if (below && lastOfPart) {
    if (positions >= kMaxStaves || position >= positions) return WithdrawStoreEdit();
    const std::vector<std::uint8_t> old(section, section + layout::kSectionWord);
    // Every system keeps the staves it has: the ones drawn from the
    // section's layout get their own copy before it grows.
    StoCopyCursor(aux, kEdit, kNeighbour);
    StoClosePage(aux, kNeighbour);
    for (int p = 0; StoSeekPage(aux, kNeighbour, p); ++p)
      for (int y = 0; StoSeekSystem(aux, kNeighbour, y); ++y) {
        std::uint8_t* own = aux->cursors[kNeighbour].pSystem + layout::kSystemLayout;
        if (Get16(own, layout::kLayoutInUse) == 0) {
          std::memcpy(own, old.data() + layout::kSectionLayout, kStaffLayoutSize);
          Set16(own, layout::kLayoutInUse, 1);
        }
        StaffLayout::RaisePartNumbers(own, position);
      }
    StoResetCursor(aux, kNeighbour);
    if (SectionLayout::CopyStaffFrom(section, position + 1, old.data(), position) < 0) return WithdrawStoreEdit();
    ++position;
  }

  // The system's layout: the new entry is the staff's twin, taking over the
  // open end of a group it closes.
  std::uint8_t* own = OwnStaffLayout(aux, kEdit);
  const int at = below ? s + 1 : s;
  if (StaffLayout::InsertStaff(own, at, at) < 0) return WithdrawStoreEdit();
  constexpr std::uint16_t kTops = group::kBarlineTop | group::kBracketTop | group::kBraceTop;
  constexpr std::uint16_t kBottoms = group::kBarlineBottom | group::kBracketBottom | group::kBraceBottom;
  const std::uint16_t ends = Get16(source.data(), layout::kEntryWord) & (below ? kBottoms : kTops);
  std::uint8_t* fresh = StaffLayout::Entry(own, at);
  std::uint8_t* twin = StaffLayout::Entry(own, below ? s : s + 1);
  std::memcpy(fresh, source.data(), source.size());
  fresh[layout::kEntryPosition] = static_cast<std::uint8_t>(position);
  Set16(fresh, layout::kEntryWord, (Get16(source.data(), layout::kEntryWord) & ~(kTops | kBottoms)) | ends);
  Set16(twin, layout::kEntryWord, Get16(twin, layout::kEntryWord) & ~ends);
  for (int i = 0; i < StaffLayout::Count(own); ++i)
    StaffLayout::Entry(own, i)[layout::kEntryNumber] = static_cast<std::uint8_t>(i);

  // The staff itself, starting with the barlines, keys, times and opening
  // clefs of its twin.
  if (!StoSeekStaff(aux, kEdit, s) || !StoInsertStaff(aux, below ? 1 : -1, Rect16{}) ||
      StoGetStaffIndex(aux, kEdit) != at)
    return WithdrawStoreEdit();
  StoCopyCursor(aux, kEdit, kNeighbour);
  if (!StoSeekStaff(aux, kNeighbour, below ? s : s + 1)) return WithdrawStoreEdit();
  InsertLeading(aux, StaffFrame(aux));
  StoResetCursor(aux, kNeighbour);
  // Only a page that overflows is poured afresh. The measures stay as they
  // were: the new staff's barlines, numbers included, are its twin's.
  // Renumbering here would write into the staves this version shares with
  // the one before.
  bool fits = true;
  if (!RestackSystem(access, fits)) return WithdrawStoreEdit();
  StoSeekStaff(aux, kEdit, at);
  // An arpeggio over the staves the new one parts becomes one per staff.
  ObjRelinkArpeggiosInSystem(&access, kEdit);
  return CommitStoreEdit(true, !fits);
}

StoreEditResult CScoreDocument::RemoveStaff() {
  if (!CanRemoveStaff()) return StoreEditResult::kFailed;
  return RemoveInStoreEdit(*this, false, [this](CScoreAccess& access) {
    ScoreStore* aux = access.GetStore();
    const int s = StoGetStaffIndex(aux, kEdit);
    std::uint8_t* own = OwnStaffLayout(aux, kEdit);
    const int n = StaffLayout::Count(own);
    if (s < 0 || s >= n || n <= 1) return false;
    // A group the staff opened or closed is opened or closed by its neighbour.
    constexpr std::uint16_t kTops = group::kBarlineTop | group::kBracketTop | group::kBraceTop;
    constexpr std::uint16_t kBottoms = group::kBarlineBottom | group::kBracketBottom | group::kBraceBottom;
    const std::uint16_t word = Get16(StaffLayout::Entry(own, s), layout::kEntryWord);
    if (std::uint16_t tops = word & kTops; tops && s + 1 < n) {
      std::uint8_t* e = StaffLayout::Entry(own, s + 1);
      Set16(e, layout::kEntryWord, Get16(e, layout::kEntryWord) | tops);
    }
    if (std::uint16_t bottoms = word & kBottoms; bottoms && s > 0) {
      std::uint8_t* e = StaffLayout::Entry(own, s - 1);
      Set16(e, layout::kEntryWord, Get16(e, layout::kEntryWord) | bottoms);
    }
    if (StaffLayout::RemoveStaff(own, s) < 0 || !StoRemoveStaff(access.GetHeaderBuffer(), aux)) return false;
    bool fits = true;
    if (!RestackSystem(access, fits)) return false;
    StoSeekStaff(aux, kEdit, std::min(s, n - 2));
    // Arpeggios that reached the removed staff keep only their own.
    ObjRelinkArpeggiosInSystem(&access, kEdit);
    // A glissando whose other end was in the removed staff loses its mark.
    // The repair writes into staves this version shares with the one before.
    OwnSectionStaves(access);
    m_editor->SetStore(aux);
    m_editor->Activate();
    m_editor->RefreshInScope(kScopeSection);
    return true;
  });
}

void CScoreDocument::MapSystemCommands() {
  MapCommand(kCmdInsertStaffAbove, [this] { InsertStaff(false); });
  MapCommand(kCmdInsertStaffBelow, [this] { InsertStaff(true); });
  MapCommand(kCmdRemoveStaff, [this] { RemoveStaff(); });
  for (UINT id : {kCmdInsertStaffAbove, kCmdInsertStaffBelow})
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(CanInsertStaff()); });
  MapUpdate(kCmdRemoveStaff, [this](CCmdUI* ui) { ui->Enable(CanRemoveStaff()); });
  MapCommand(kCmdInsertSystemAbove, [this] { InsertSystem(false); });
  MapCommand(kCmdInsertSystemBelow, [this] { InsertSystem(true); });
  MapCommand(kCmdRemoveSystem, [this] { RemoveSystem(); });
  MapCommand(kCmdFormatScore, [this] { Repaginate(); });
  MapCommand(kCmdRemovePart, [this] { RemovePart(); });
  MapCommand(kCmdInsertPartAbove, [this] { OnInsertPart(false); });
  MapCommand(kCmdInsertPartBelow, [this] { OnInsertPart(true); });
  for (UINT id : {kCmdInsertPartAbove, kCmdInsertPartBelow})
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(HasScore() && StoGetCursorLevel(Store(), kEdit) >= kLevelSection); });
  MapUpdate(kCmdRemovePart, [this](CCmdUI* ui) { ui->Enable(HasScore() && StoGetSectionCount(Store()) > 1); });
  for (UINT id : {kCmdInsertSystemAbove, kCmdInsertSystemBelow})
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(HasScore() && StoGetCursorLevel(Store(), kEdit) >= kLevelSystem); });
  MapUpdate(kCmdRemoveSystem, [this](CCmdUI* ui) { ui->Enable(CanRemoveSystem()); });
  MapUpdate(kCmdFormatScore, [this](CCmdUI* ui) { ui->Enable(HasScore()); });
}

}  // namespace qv::scoredoc
