#include "recognition/finish/signature_zone_passes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "notation/metrics/staff_access.h"
#include "recognition/finish/passes_internal.h"
#include "score/store/geometry.h"
#include "score/store/measures.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv::rec {

using namespace detail;

void CSignatureZonePass::CollectZones(const StaffRecordView& view) {
  m_zones.clear();
  const int h = StaffHeight();
  for (int off = 0; off >= 0; off = view.Next(off)) {
    std::uint8_t* r = view.At(off, record_field::kHeaderSize);
    if (!StoTagIs(r, kTagKysg) && !StoTagIs(r, kTagClef) && !StoTagIs(r, kTagTmsg)) continue;
    Rect16 zone = Normalised(BoxOf(r));
    // A time signature printed ahead of the barline it was put after: its
    // box laid out after that barline covers the measure's first chord.
    if (StoTagIs(r, kTagTmsg) && (r[record_field::kFlags] & tmsg_field::kFlagAheadOfBarline)) {
      r[record_field::kFlags] &= static_cast<std::uint8_t>(~tmsg_field::kFlagAheadOfBarline);
      continue;
    }
    // A key stands where its own x says; a box laid out from a record
    // before it (a key after a staff's last barline) would guard the
    // notes of the last measure instead.
    if (StoTagIs(r, kTagKysg) && view.At(off, kysg_field::kX + 2)) {
      const int x = GetS16(r, kysg_field::kX);
      zone.right = static_cast<std::int16_t>(x + (zone.right - zone.left));
      zone.left = static_cast<std::int16_t>(x);
    }
    // A signature at the staff's start guards the whole head of the staff.
    if (zone.left < 2 * h) {
      zone.left = static_cast<std::int16_t>(std::min<int>(zone.left, 0));
      zone.top = static_cast<std::int16_t>(std::min<int>(zone.top, -h));
      zone.bottom = static_cast<std::int16_t>(std::max<int>(zone.bottom, 2 * h));
    }
    auto into = std::find_if(m_zones.begin(), m_zones.end(), [&](const Rect16& z) { return Intersect(z, zone); });
    if (into != m_zones.end()) StoUnionRect(*into, *into, zone);
    else if (static_cast<int>(m_zones.size()) < kMaxZones) m_zones.push_back(zone);
  }
}

int CSignatureZonePass::ProcessStaff() {
  CollectZones(StaffRecordView(m_store, m_cursor));
  if (m_zones.empty()) return 1;
  for (int deleted = 0; deleted < kMaxDeletions; ++deleted) {
    StaffRecordView view(m_store, m_cursor);
    int stray = -1;
    for (int off = 0; off >= 0 && stray < 0; off = view.Next(off)) {
      const std::uint8_t* r = Tagged(view, off, kTagStem, stem_field::kSize);
      if (!r) continue;
      const Rect16 box = Normalised(BoxOf(r));
      // A chord that starts left of a signature stands before it: a clef
      // change drawn close after a chord takes in part of its head's columns.
      // One starting left of it by no more than an eighth of its own width
      // lies in it all the same: a digit's loop and stroke read as a note
      // take a box a little wider than the digit. One whose middle lies right
      // of it, reaching into it by no more than an eighth of its width,
      // stands after it: a signature changed inside a line is drawn close
      // before its first chord.
      if (std::any_of(m_zones.begin(), m_zones.end(), [&](const Rect16& z) {
            const bool before = box.left < z.left && 8 * (z.left - box.left) > box.right - box.left;
            const bool after = box.left + box.right >= 2 * z.right && 8 * (z.right - box.left) <= z.right - z.left;
            return Intersect(z, box) && !before && !after;
          }))
        stray = view.VoiceOfStem(off);
    }
    if (stray < 0 || !DeleteRecordAt(m_store, m_cursor, view, stray)) break;
  }
  return 1;
}

int CClefAfterChordPass::ProcessStaff() {
  int moved = 0;
  for (; moved < kMaxMoves; ++moved) {
    const StaffRecordView view(m_store, m_cursor);
    int clef = -1, chord = -1;
    for (int off = 0; off >= 0 && chord < 0; off = view.Next(off)) {
      const std::uint8_t* r = Tagged(view, off, kTagClef, clef_field::kSize);
      if (!r || !ClefView(r).IsChange()) continue;
      const int next = view.Next(off);
      const std::uint8_t* v = next >= 0 ? Tagged(view, next, kTagVrte, vrte_field::kSize) : nullptr;
      if (v && Normalised(BoxOf(v)).left < Normalised(BoxOf(r)).left) clef = off, chord = next;
    }
    if (chord < 0) break;
    const int clefSize = chord - clef;
    const int chordSize = StoGetRecordSize(view.At(chord), view.RecordBytes() - chord);
    if (chordSize <= 0) break;
    const std::vector<std::uint8_t> bytes(view.At(clef), view.At(clef) + clefSize);
    if (StoSetCurrentRecord(m_store, m_cursor, clef) != clef || !StoDeleteBytes(m_store, m_cursor, clefSize)) break;
    const int at = clef + chordSize;
    std::uint8_t* into =
        StoSetCurrentRecord(m_store, m_cursor, at) == at ? StoInsertBytes(m_store, m_cursor, clefSize) : nullptr;
    if (!into) {
      // The clef goes back where it was rather than being lost.
      StoSetCurrentRecord(m_store, m_cursor, clef);
      if (std::uint8_t* back = StoInsertBytes(m_store, m_cursor, clefSize)) std::copy(bytes.begin(), bytes.end(), back);
      break;
    }
    std::copy(bytes.begin(), bytes.end(), into);
  }
  // Keys after a moved clef learn the clef they follow again.
  if (moved > 0) StoRefreshStaffAttributes(m_store, m_cursor);
  return 1;
}

}  // namespace qv::rec
