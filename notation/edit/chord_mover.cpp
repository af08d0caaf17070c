/*
 * Drags all selected chords of a system sideways together. Begin collects them from the staves,
 * pairs them with their arpeggio partners and opens the edit; Track moves them through the
 * editor's own single-chord drag and puts the staves back if one cannot follow; End lays the
 * chords out again and closes the edit. The entries hold staff indexes and record offsets, which
 * stay usable because the layout that may re-file records waits until End. Cursor 0 wanders over
 * the staves meanwhile, so the three calls each return it to the staff that was open.
 */
#include "notation/edit/chord_mover.h"

#include <algorithm>
#include <cstring>

#include "notation/edit/drag_families.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "notation/metrics/staff_metrics.h"
#include "notation/record_fields.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kWholeGrab = 2, kArmed = 1;

bool IsGroup(const std::uint8_t* r) { return r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)); }
bool IsSelectedGroup(const std::uint8_t* r) { return IsGroup(r) && (r[field::kFlags] & field::kFlagSelected); }

// FindLinkedVrte leaves the partner's staff open on this cursor, where ArpeggioPartner reads its
// index and RelayoutPartners its record.
constexpr int kLinkCursor = 3;
// The group in another staff that the voice group's two-staff arpeggio links
// it to: its staff and offset, or -1s.
std::pair<int, int> ArpeggioPartner(CScoreEditor& e, int offset) {
  const std::uint8_t* r = StaffRecordView(e.GetStore(), 0).At(offset);
  if (!r || !StoTagIs(r, kTagVrte)) return {-1, -1};
  CVrteHandle group(&e, 0, offset), partner;
  if (!group.FindLinkedVrte(&partner) || partner.GetOffset() < 0) return {-1, -1};
  const int staff = e.GetStaffIndex(kLinkCursor);
  // A link that ends in the same staff does not count as a partner.
  if (staff < 0 || staff == e.GetStaffIndex(0)) return {-1, -1};
  return {staff, partner.GetOffset()};
}

}  // namespace

int ChordMover::SelectedGroup(int n) const {
  StaffRecordView view(m_editor->GetStore(), 0);
  // The count goes down on selected groups alone, because && stops before n-- for other records; n
  // = 0 therefore finds the first selected one.
  for (int off = 0; off >= 0; off = view.Next(off))
    if (IsSelectedGroup(view.At(off)) && n-- == 0) return off;
  return -1;
}

std::vector<std::size_t> ChordMover::Order(bool rightFirst) const {
  // Entries are collected staff by staff, left to right: within a staff the
  // chord ahead of the move goes first.
  std::vector<std::size_t> order(m_entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // With entries 0 and 1 in staff 0 and entry 2 in staff 1, a move to the right gives 1, 0, 2 and
  // a move to the left 0, 1, 2.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (m_entries[a].staff != m_entries[b].staff) return m_entries[a].staff < m_entries[b].staff;
    return rightFirst ? a > b : a < b;
  });
  return order;
}

// Returns 1 with an edit open, which End must close, or 0 with nothing begun.
int ChordMover::Begin(CScoreEditor& editor, int x, int y) {
  *this = ChordMover{};
  editor.Activate();
  m_editor = &editor;
  m_openStaff = std::max(editor.GetStaffIndex(0), 0);
  bool pressedOnOne = false;
  // Partners move with their chord, never as chords of their own.
  std::vector<std::pair<int, int>> taken;
  for (int s = 0, staves = editor.GetStaffCount(0); s < staves; ++s) {
    if (!editor.SeekStaff(0, s)) continue;
    Point origin;
    editor.GetStaffOrigin(origin, 0);
    StaffRecordView view(editor.GetStore(), 0);
    for (int off = 0; off >= 0; off = view.Next(off)) {
      // The extra 8 bytes are the four 16-bit coordinates of the box, which is read just below.
      const std::uint8_t* r = view.At(off, record_field::kBox + 8);
      if (!IsSelectedGroup(r)) continue;
      const Rect16 b = GetRect(r, record_field::kBox);
      // A selected chord already claimed as a partner from an earlier staff gets no entry, or it
      // would be moved twice. It still takes part in the hit test, so a press on it starts the
      // drag.
      if (std::find(taken.begin(), taken.end(), std::pair{s, off}) == taken.end()) {
        const auto [partnerStaff, partnerOffset] = ArpeggioPartner(editor, off);
        if (partnerStaff >= 0) taken.emplace_back(partnerStaff, partnerOffset);
        m_entries.push_back({s, off, partnerStaff, partnerOffset});
      }
      pressedOnOne = pressedOnOne || (x >= origin.x + b.left && x <= origin.x + b.right && y >= origin.y + b.top &&
                                      y <= origin.y + b.bottom);
    }
  }
  editor.SeekStaff(0, m_openStaff);
  // A press beside the selection is left to grab what is there.
  if (m_entries.empty() || !pressedOnOne) {
    m_entries.clear();
    m_editor = nullptr;
    return 0;
  }
  // m_start stays for End to tell whether anything moved, while m_last follows the accepted moves.
  m_start = m_last = {x, y};
  editor.BeginEdit(kEditSystem);
  return 1;
}

// Sets the editor's grab fields as if this one chord had been seized at the last accepted point,
// then lets TrackDrag move it. The y passed is the old one, so the drag is purely horizontal.
bool ChordMover::DragGroup(int staff, int offset, int x, gdi::Rect& area) {
  CScoreEditor& e = *m_editor;
  StaffMetrics metrics;
  if (!e.SeekStaff(0, staff) || !e.LoadStaffMetrics(0, nullptr, metrics)) return false;
  const std::uint8_t* r = StaffRecordView(e.GetStore(), 0).At(offset, record_field::kBox + 8);
  if (!IsGroup(r)) return false;
  const Rect16 box = GetRect(r, record_field::kBox);
  e.m_grabbedRecord = offset;
  e.m_grabFamily = drag_family::kChord;
  e.m_dragState = kWholeGrab;
  e.m_lastDragPoint = m_last;
  e.m_dragStartLeft = box.left;
  e.m_dragStartRight = box.right;
  Rect moved{};
  std::uint8_t corrected = 0;
  // Partners are dragged here as entries of their own, each checked in its staff.
  e.m_dragMovesArpeggioPartner = false;
  const bool tracked = e.TrackDrag(x, m_last.y, &moved, metrics, &corrected) != 0;
  e.m_dragMovesArpeggioPartner = true;
  // A corrected position means the chord did not go where it was asked, which counts as a refusal
  // because the others would go the full distance.
  if (!tracked || corrected) return false;
  area = NotaJoinRects(area, moved);
  return true;
}

void ChordMover::RelayoutPartners(gdi::Rect& area) {
  CScoreEditor& e = *m_editor;
  for (int s = 0, staves = e.GetStaffCount(0); s < staves; ++s) {
    if (!e.SeekStaff(0, s)) continue;
    // Found afresh from each chord: laying one out may re-file records.
    for (int n = 0;; ++n) {
      const int chord = SelectedGroup(n);
      if (chord < 0) break;
      const auto [staff, offset] = ArpeggioPartner(e, chord);
      if (staff < 0) continue;
      const std::uint8_t* partner = StaffRecordView(e.GetStore(), kLinkCursor).At(offset);
      // Selected partners are skipped here: this pass is for those that moved with a chord without
      // being selected themselves.
      if (!IsGroup(partner) || IsSelectedGroup(partner)) continue;
      int at = offset;
      e.RelayoutMovedChord(kLinkCursor, at);
      Rect rect{};
      e.GetStaffRect(kLinkCursor, &rect);
      area = NotaJoinRects(area, rect);
    }
  }
}

int ChordMover::Track(int x, gdi::Rect* repaint) {
  if (!Active() || x == m_last.x) return 0;
  CScoreEditor& e = *m_editor;
  e.Activate();
  // What the staves hold now, to go back to when a chord cannot follow.
  std::vector<std::vector<std::uint8_t>> kept;
  for (int s = 0, staves = e.GetStaffCount(0); s < staves; ++s) {
    std::vector<std::uint8_t> bytes;
    if (e.SeekStaff(0, s)) {
      StaffRecordView staff(e.GetStore(), 0);
      if (const std::uint8_t* first = staff.At(0)) bytes.assign(first, first + staff.RecordBytes());
    }
    // Pushed even when the staff could not be opened, so that the index in kept remains the staff
    // index.
    kept.push_back(std::move(bytes));
  }
  gdi::Rect area{};
  bool refused = false;
  for (std::size_t i : Order(x > m_last.x)) {
    const Entry& entry = m_entries[i];
    // Every chord moves the whole way or none does.
    if (!DragGroup(entry.staff, entry.offset, x, area) ||
        (entry.partnerStaff >= 0 && !DragGroup(entry.partnerStaff, entry.partnerOffset, x, area))) {
      refused = true;
      break;
    }
  }
  if (refused) {
    for (int s = 0; s < static_cast<int>(kept.size()); ++s) {
      if (!e.SeekStaff(0, s)) continue;
      StaffRecordView staff(e.GetStore(), 0);
      std::uint8_t* first = staff.At(0);
      // The bytes are copied back in place, which is possible only while the staff's records take
      // up the same length as when they were saved.
      if (first && static_cast<std::size_t>(staff.RecordBytes()) == kept[static_cast<std::size_t>(s)].size())
        std::memcpy(first, kept[static_cast<std::size_t>(s)].data(), kept[static_cast<std::size_t>(s)].size());
    }
  } else {
    // Advances on success alone, so after a refusal the next move is measured from the last place
    // all chords reached.
    m_last.x = x;
  }
  // Clears what DragGroup set, after a refusal as well, so that no single chord stays grabbed
  // between moves.
  e.m_grabbedRecord = kNoGrabbedRecord;
  e.m_grabFamily = kNoGrabFamily;
  e.m_dragState = kArmed;
  e.SeekStaff(0, m_openStaff);
  if (repaint) *repaint = area;
  return refused ? 0 : 1;
}

int ChordMover::End(gdi::Rect* repaint) {
  if (repaint) *repaint = {};
  if (!Active()) return 0;
  CScoreEditor& e = *m_editor;
  e.Activate();
  // A drag that comes back to its starting x counts as no move: the layout is skipped, the edit
  // ends unchanged and the result is 0.
  const bool moved = m_last.x != m_start.x;
  gdi::Rect area{};
  if (moved) {
    // Each staff's chords laid out from the one ahead of the move: a chord
    // re-filed behind a neighbour keeps its rank among the selected ones.
    const bool right = m_last.x > m_start.x;
    for (int s = 0, staves = e.GetStaffCount(0); s < staves; ++s) {
      const auto count = static_cast<int>(
          std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& en) { return en.staff == s; }));
      if (count == 0 || !e.SeekStaff(0, s)) continue;
      for (int k = 0; k < count; ++k) {
        // Chords are looked up by rank because a layout may shift the stored offsets. With three
        // chords, a move to the right takes ranks 2, 1, 0 and one to the left 0, 1, 2.
        int chord = SelectedGroup(right ? count - 1 - k : k);
        if (chord < 0) break;
        e.RelayoutMovedChord(0, chord);
      }
      Rect staff{};
      e.GetStaffRect(0, &staff);
      area = NotaJoinRects(area, staff);
    }
    // Follows the selected chords' layout, since the partners are found through those chords.
    RelayoutPartners(area);
  }
  e.SeekStaff(0, m_openStaff);
  e.EndEdit(moved);
  *this = ChordMover{};
  if (repaint) *repaint = area;
  return moved ? 1 : 0;
}

}  // namespace qv::notation
