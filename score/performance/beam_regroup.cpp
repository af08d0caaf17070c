#include "score/performance/beam_regroup.h"

#include <algorithm>
#include <vector>

#include "score/objects/beam_joining.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/beam.h"
#include "score/store/records/stem.h"

namespace qv::playback {

namespace {

constexpr int kBeamSize = static_cast<int>(beam_field::kSize), kBeamContSize = static_cast<int>(beam_field::kContSize),
              kStemSize = static_cast<int>(stem_field::kSize);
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
    if (length < 8 || at + length > bytes) break;
    out.push_back(at);
    at += length;
  }
  return out;
}

// Puts a record of another tag and size in place of the one at `at`; null,
// with nothing changed, when the cursor cannot stand there.
std::uint8_t* ReplaceRecord(ScoreStore* store, int cursor, int at, int oldSize, RecordTag tag, int size) {
  StoRewindStaff(store, cursor);
  if (StoSetCurrentRecord(store, cursor, at) != at || !StoDeleteBytes(store, cursor, oldSize)) return nullptr;
  StoSetCurrentRecord(store, cursor, at);
  return StoInsertRecord(store, cursor, size, StoFindTagType(tag));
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
      if (StoTagIs(r, kTagSend)) break;
      if (StoTagIs(r, kTagBarl)) barline = true;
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
    const int rest = count > kept ? count - kept : 1;
    const std::uint8_t levels = beam[beam_field::kLevels];
    const int start = offsets[b];
    // The first member after the barline starts the new group.
    std::uint8_t* fresh = ReplaceRecord(store, cursor, cut, kBeamContSize, kTagBeam, kBeamSize);
    if (!fresh) return false;
    // The group's records before the cut keep their offsets.
    records = StoGetStaffRecords(store, cursor);
    at(start)[beam_field::kCount] = static_cast<std::uint8_t>(kept);
    for (int off : before) at(off)[beam_field::kContIndex] = static_cast<std::uint8_t>(kept);
    const std::uint16_t newId = StoNextObjectId(store);
    Set16(fresh, beam_field::kId, newId);
    fresh[beam_field::kCount] = static_cast<std::uint8_t>(rest);
    fresh[beam_field::kLevels] = levels;
    // The members after it move over, their places counted again.
    int place = 1;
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

// The stem a beam record hangs on: the nearest stem before it.
int StemOf(const std::vector<int>& offsets, const std::uint8_t* records, std::size_t index) {
  for (std::size_t i = index; i-- > 0;) {
    const std::uint8_t* r = records + offsets[i];
    if (StoTagIs(r, kTagStem)) return r[record_field::kLength] >= kStemSize ? offsets[i] : -1;
  }
  return -1;
}

// Joins the first group found that a barline parted; false when none is.
bool JoinOne(ScoreStore* store, int cursor) {
  const std::vector<int> offsets = RecordOffsets(store, cursor);
  std::uint8_t* records = StoGetStaffRecords(store, cursor);
  auto at = [&](int off) { return records + off; };
  struct Open {
    std::size_t start;
    int lastStem;
  };
  // Per voice, the group seen last: its beam record and its last member.
  std::vector<Open> groups(stem_field::kVoiceMask + 1, Open{offsets.size(), -1});
  std::vector<int> barlines;
  for (int off : offsets)
    if (StoTagIs(at(off), kTagBarl)) barlines.push_back(off);
  auto barlineBetween = [&](int from, int to) {
    return std::any_of(barlines.begin(), barlines.end(), [&](int b) { return b > from && b < to; });
  };
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint8_t* r = at(offsets[i]);
    if (StoTagIs(r, kTagSend)) break;
    const bool start = StoTagIs(r, kTagBeam) && r[record_field::kLength] >= kBeamSize;
    const bool cont = StoTagIs(r, kTagBeamCont) && r[record_field::kLength] >= kBeamContSize;
    if (!start && !cont) continue;
    const int stem = StemOf(offsets, records, i);
    if (stem < 0) continue;
    const std::uint8_t* s = at(stem);
    Open& g = groups[s[stem_field::kVoice] & stem_field::kVoiceMask];
    if (cont) {
      if (g.start < offsets.size() && Get16(at(offsets[g.start]), beam_field::kId) == Get16(r, beam_field::kContId))
        g.lastStem = stem;
      continue;
    }
    const bool joins = g.lastStem >= 0 && barlineBetween(g.lastStem, stem) &&
                       (at(g.lastStem)[stem_field::kJoints] & stem_field::kJoinsRight) != 0 &&
                       (s[stem_field::kJoints] & stem_field::kJoinsLeft) != 0;
    if (!joins) {
      g = Open{i, stem};
      continue;
    }
    // This group's start becomes a continuation of the earlier group.
    std::uint8_t* first = at(offsets[g.start]);
    const int id = Get16(first, beam_field::kId), oldId = Get16(r, beam_field::kId);
    const int count = std::min(first[beam_field::kCount] + r[beam_field::kCount], 255);
    const int levels =
        std::max(first[beam_field::kLevels] & beam_field::kLinesMask, r[beam_field::kLevels] & beam_field::kLinesMask);
    const int startOffset = offsets[g.start], joined = offsets[i];
    std::uint8_t* fresh = ReplaceRecord(store, cursor, joined, kBeamSize, kTagBeamCont, kBeamContSize);
    if (!fresh) return false;
    Set16(fresh, beam_field::kContId, static_cast<std::uint16_t>(id));
    records = StoGetStaffRecords(store, cursor);
    // The start lies before the replaced record, so its offset holds.
    first = records + startOffset;
    first[beam_field::kCount] = static_cast<std::uint8_t>(count);
    first[beam_field::kLevels] =
        static_cast<std::uint8_t>((first[beam_field::kLevels] & ~beam_field::kLinesMask) | levels);
    for (int off : RecordOffsets(store, cursor)) {
      if (off <= joined) continue;
      std::uint8_t* c = records + off;
      if (StoTagIs(c, kTagSend)) break;
      if (StoTagIs(c, kTagBeamCont) && Get16(c, beam_field::kContId) == oldId)
        Set16(c, beam_field::kContId, static_cast<std::uint16_t>(id));
    }
    ObjRenumberBeamGroup(store, cursor, startOffset);
    return true;
  }
  return false;
}

// Runs `step` on the staff open in the cursor until it changes nothing
// more; answers how many times it changed something.
int Repeat(ScoreStore* store, int cursor, bool (*step)(ScoreStore*, int)) {
  store = StoResolveStore(store);
  if (!store || cursor < 0 || static_cast<std::size_t>(cursor) >= store->cursors.size() ||
      !store->cursors[static_cast<std::size_t>(cursor)].pStaff)
    return 0;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, cursor, saved) != 0;
  int changes = 0;
  while (changes < kMaxCuts && step(store, cursor)) ++changes;
  if (restore) StoRestoreCursorPosition(store, cursor, saved);
  return changes;
}

}  // namespace

int PlaySplitBeamsAtBarlines(ScoreStore* store, int cursor) { return Repeat(store, cursor, CutOne); }

int PlayJoinBeamsAcrossBarlines(ScoreStore* store, int cursor) { return Repeat(store, cursor, JoinOne); }

}  // namespace qv::playback
