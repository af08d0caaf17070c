// Beam records of entered stems: a stem given its beam record, or one that
// lost its beam left flagged, and the groups they join or leave renumbered.

#include "notation/layout/beam_records.h"

#include "notation/layout/score_layout.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/beam_joining.h"
#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// Keeps a stem's beamed bit and the beam record stored right after it in agreement.
// MatchStemBeamRecord compares the two: a beamed stem without a record goes to
// AttachEnteredStemBeam, which inserts one and joins it to a neighbouring group, and a record
// whose stem is no longer beamed is removed. Both work on cursor 0 of the shared store and open
// records again by offset after an insertion or removal instead of keeping the earlier pointers.
constexpr int kEighthCode = 5, kLastBeamedCode = 10;

}  // namespace

int NotaBeamCount(Bytes stem) {
  const int code = RecordByte(stem, field::kStemValue);
  return code >= kEighthCode && code <= kLastBeamedCode ? code - kEighthCode + 1 : 0;
}

namespace beam_records {

BeamableStem OpenStem(ScoreStore* store, int offset) {
  StaffRecordView staff(store, kEditCursor);
  std::uint8_t* s = staff.At(offset, field::kStemSize);
  if (!s || !StoTagIs(s, kTagStem)) return {};
  return {s, NotaBeamCount({s, field::kStemSize})};
}

std::uint8_t* AttachedBeam(ScoreStore* store, int stemOffset) {
  StaffRecordView staff(store, kEditCursor);
  std::uint8_t* r = staff.At(stemOffset + static_cast<int>(field::kStemSize));
  return r && (StoTagIs(r, kTagBeam) || StoTagIs(r, kTagBeamCont)) ? r : nullptr;
}

// Only the beamed and flagged bits change in the flags byte, so the stem's direction and the note
// count in its high four bits survive.
void MakeFlagged(std::uint8_t* s) {
  s[field::kStemFlags] = static_cast<std::uint8_t>((s[field::kStemFlags] & ~field::kStemBeamed) | field::kStemFlagged);
  s[field::kStemBeams] = 0;
  s[field::kStemJoints] = 0;
}

// With top 100 and bottom 300 the quarter is 50: an up stem gives a box from 100 to 150, a down
// stem one from 250 to 300.
void PutBeamBox(std::uint8_t* beam, const std::uint8_t* stem) {
  Rect16 r = Rect16::FromRecord({stem, field::kStemSize});
  r.right = static_cast<std::int16_t>(r.right + 50);
  const int quarter = static_cast<std::int16_t>(r.bottom - r.top) >> 2;
  if (stem[field::kStemFlags] & field::kStemUp) r.bottom = static_cast<std::int16_t>(r.top + quarter);
  else r.top = static_cast<std::int16_t>(r.bottom - quarter);
  PutRect(beam, 8, r);
}

int InsertBeamRecord(ScoreStore* store, int stemOffset, bool continuation) {
  const int size = static_cast<int>(continuation ? field::kBeamContSize : field::kBeamSize);
  if (!StoSetCurrentRecord(store, kEditCursor, stemOffset + static_cast<int>(field::kStemSize))) return 0;
  std::uint8_t* r = StoInsertRecord(store, kEditCursor, size, StoFindTagType(continuation ? kTagBeamCont : kTagBeam));
  return r ? size : 0;
}

}  // namespace beam_records

using namespace beam_records;

namespace {

// A group of its own: one stem, two beam lines until laid out, a fresh id.
constexpr std::uint8_t kNewGroupLines = 2;

}  // namespace

// Returns the bytes inserted, so 0 means the store gained no record.
int CScoreLayout::AttachEnteredStemBeam(int stemOffset, bool note, bool grace) {
  Activate();
  ScoreStore* store = GetStore();
  const BeamableStem b = OpenStem(store, stemOffset);
  if (!b.stem || !(b.stem[field::kStemFlags] & field::kStemBeamed)) return 0;
  // A grace stem starts a group of its own even when its left beam bits are set.
  const bool continuation = !grace && (b.stem[field::kStemBeams] & field::kBeamsLeft);
  const int size = InsertBeamRecord(store, stemOffset, continuation);
  if (!size) {
    // Without a record the stem must not stay marked as beamed.
    MakeFlagged(OpenStem(store, stemOffset).stem);
    return 0;
  }
  const int record = stemOffset + static_cast<int>(field::kStemSize);
  if (continuation) {
    ObjJoinBeamWithPrevious(store, kEditCursor, record, stemOffset, false);
    return size;
  }
  std::uint8_t* beam = AttachedBeam(store, stemOffset);
  PutBeamBox(beam, OpenStem(store, stemOffset).stem);
  beam[field::kBeamStems] = 1;
  beam[field::kBeamLines] = kNewGroupLines;
  Set16(beam, field::kBeamId, StoNextObjectId(store));
  // Joining comes last, once the new record has its box, stem count and id.
  if (note && !grace) ObjJoinBeamWithNext(store, kEditCursor, record, stemOffset, false);
  return size;
}

// Returns 1 when a record was added or removed, 0 when stem and record already agree or the change
// was refused.
int CScoreLayout::MatchStemBeamRecord(int stemOffset, bool note) {
  Activate();
  ScoreStore* store = GetStore();
  const BeamableStem b = OpenStem(store, stemOffset);
  if (!b.stem) return 0;
  const bool beamed = b.stem[field::kStemFlags] & field::kStemBeamed;
  const int record = ObjFindInStemGroup(store, kEditCursor, stemOffset, kTagBeam, false, false);
  if (beamed && record < 0) {
    const StaffRecordView staff(store, kEditCursor);
    const bool grace = StoTagIs(staff.At(staff.VoiceOfStem(stemOffset)), kTagGrcn);
    return AttachEnteredStemBeam(stemOffset, note, grace) > 0 ? 1 : 0;
  }
  // Past this point the stem is unbeamed but still has a record.
  if (beamed || record < 0) return 0;
  // A continuation leaves its group one stem shorter.
  const int start = ObjFindInStemGroup(store, kEditCursor, stemOffset, kTagBeam, true, true);
  // A refused removal leaves the stem's flags as they were.
  if (!StoRemoveBeamRecord(store, kEditCursor, store->cursors[kEditCursor].pStaff, stemOffset, record)) return 0;
  MakeFlagged(OpenStem(store, stemOffset).stem);
  // A start before the removed record keeps its offset; a start equal to it was the removed record
  // itself, so no count is left to lower.
  std::uint8_t* beam =
      start >= 0 && start < record ? StaffRecordView(store, kEditCursor).At(start, field::kBeamSize) : nullptr;
  // A group of three goes to two; the test keeps the count from reaching zero.
  if (beam && StoTagIs(beam, kTagBeam) && beam[field::kBeamStems] > 1) {
    --beam[field::kBeamStems];
    ObjRenumberBeamGroup(store, kEditCursor, start);
  }
  return 1;
}

}  // namespace qv::notation
