/*
 * Splits beam groups that run over a barline by editing the staff's records in place.
 * PlaySplitBeamsAtBarlines calls CutOne until it finds nothing more to cut; each call makes one
 * cut and then starts afresh, because the edit shifts the records behind it. A group spanning
 * several barlines is therefore cut once per call, its tail being found again as a group of its
 * own. Positions are kept as byte offsets, which are collected anew after the staff has changed.
 */
#include "midi/playback/score/beam_regroup.h"

#include <vector>

#include "score/objects/beam_joining.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"

namespace qv::playback {

namespace {

constexpr int kBeamSize = 24, kBeamContSize = 12;
// No staff holds more groups than this; it bounds the walk on damaged data.
constexpr int kMaxCuts = 4096;

// Offsets of the whole records of the cursor's open staff.
std::vector<int> RecordOffsets(ScoreStore* store, int cursor) {
  std::vector<int> out;
  const std::uint8_t* block = store->cursors[static_cast<std::size_t>(cursor)].pStaff;
  const std::uint8_t* records = StoGetStaffRecords(store, cursor);
  if (!block || !records) return out;
  const int bytes = Get16(block, layout::kStaffRecordBytes);
  for (int at = 0; at + 8 <= bytes;) {
    const int length = records[at + record_field::kLength];
    // A length below 8 would stall or misread the walk, and one past the end would leave the
    // staff, so the list stops before the damaged record.
    if (length < 8 || at + length > bytes) break;
    out.push_back(at);
    at += length;
  }
  return out;
}

// Cuts the first group found crossing a barline; false when none does.
bool CutOne(ScoreStore* store, int cursor) {
  const std::vector<int> offsets = RecordOffsets(store, cursor);
  std::uint8_t* records = StoGetStaffRecords(store, cursor);
  auto at = [&](int off) { return records + off; };
  for (std::size_t b = 0; b < offsets.size(); ++b) {
    std::uint8_t* beam = at(offsets[b]);
    if (!StoTagIs(beam, kTagBeam) || beam[record_field::kLength] < kBeamSize) continue;
    const int id = Get16(beam, beam_field::kId);
    const int count = beam[beam_field::kCount];
    int kept = 1;  // members before the barline, the start among them
    bool barline = false;
    int cut = -1;
    std::vector<int> before;
    for (std::size_t i = b + 1; i < offsets.size(); ++i) {
      const std::uint8_t* r = at(offsets[i]);
      // Offsets cover the whole staff block, so the scan ends at the staff's end tag.
      if (StoTagIs(r, kTagSend)) break;
      if (StoTagIs(r, kTagBarl)) barline = true;
      // Groups may interleave; members are matched by id, and those of other groups are passed
      // over.
      if (!StoTagIs(r, kTagBeamCont) || r[record_field::kLength] < kBeamContSize || Get16(r, beam_field::kContId) != id)
        continue;
      if (barline) {
        cut = offsets[i];
        break;
      }
      before.push_back(offsets[i]);
      ++kept;
    }
    if (cut < 0) continue;
    // With a count of 4 and two members before the barline, kept is 2 and rest is 2. A stored
    // count that is too small still leaves 1 for the new start.
    const int rest = count > kept ? count - kept : 1;
    const std::uint8_t levels = beam[beam_field::kLevels];
    beam[beam_field::kCount] = static_cast<std::uint8_t>(kept);
    // Done before the edit, while these offsets and the records pointer are still valid.
    for (int off : before) at(off)[beam_field::kContIndex] = static_cast<std::uint8_t>(kept);
    const int start = offsets[b];
    // The first member after the barline starts the new group.
    const std::uint16_t newId = StoNextObjectId(store);
    // The 12-byte continuation gives way to a 24-byte beam record at the same offset, so cut stays
    // valid while later records end up 12 bytes further on.
    if (!StoSetCurrentRecord(store, cursor, cut) || !StoDeleteBytes(store, cursor, kBeamContSize)) return false;
    StoSetCurrentRecord(store, cursor, cut);
    std::uint8_t* fresh = StoInsertRecord(store, cursor, kBeamSize, StoFindTagType(kTagBeam));
    if (!fresh) return false;
    Set16(fresh, beam_field::kId, newId);
    fresh[beam_field::kCount] = static_cast<std::uint8_t>(rest);
    fresh[beam_field::kLevels] = levels;
    // The members after it move over, their places counted again.
    records = StoGetStaffRecords(store, cursor);
    int place = 1;
    // With a rest of 3, the two remaining members get places 1 and 2; the new start itself has no
    // continuation record. The new id keeps them from matching the old group on the next call.
    for (int off : RecordOffsets(store, cursor)) {
      if (off <= cut) continue;
      std::uint8_t* r = records + off;
      if (StoTagIs(r, kTagSend)) break;
      if (!StoTagIs(r, kTagBeamCont) || Get16(r, beam_field::kContId) != id) continue;
      Set16(r, beam_field::kContId, newId);
      r[beam_field::kContIndex] = static_cast<std::uint8_t>(rest);
      r[beam_field::kContLast] = static_cast<std::uint8_t>(place++);
    }
    ObjRenumberBeamGroup(store, cursor, start);
    ObjRenumberBeamGroup(store, cursor, cut);
    return true;
  }
  return false;
}

}  // namespace

int PlaySplitBeamsAtBarlines(ScoreStore* store, int cursor) {
  store = StoResolveStore(store);
  if (!store || cursor < 0 || static_cast<std::size_t>(cursor) >= store->cursors.size() ||
      !store->cursors[static_cast<std::size_t>(cursor)].pStaff)
    return 0;
  // CutOne moves the cursor's current record, so the caller's position is saved first and put back
  // only if saving succeeded.
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, cursor, saved) != 0;
  int cuts = 0;
  while (cuts < kMaxCuts && CutOne(store, cursor)) ++cuts;
  if (restore) StoRestoreCursorPosition(store, cursor, saved);
  // Counts cuts, not original groups: six members spread two to a measure give 2.
  return cuts;
}

}  // namespace qv::playback
