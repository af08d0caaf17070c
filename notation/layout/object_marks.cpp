// The hidden mark of an object set on every record it is made of.

#include <algorithm>
#include <vector>

#include "notation/layout/beam_group.h"
#include "notation/layout/score_layout.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/walkers.h"

namespace qv::notation {
namespace {

// A start and the tag of the end that carries its link id (byte 16 of both).
struct Pair {
  RecordTag start, end;
};
constexpr Pair kPairs[] = {
    {kTagTieb, kTagTieEnd}, {kTagSlur, kTagSlurEnd}, {kTagDyna, kTagDynaEnd}, {kTagTril, kTagTrilEnd}};
// A line mark or pedal line and the tags of its parts, which carry the
// start's link id in their own place.
struct Spanner {
  RecordTag start, part, oldPart;
};
constexpr Spanner kSpanners[] = {{kTagAll8, kTagAll8End, kTagAll8End},
                                 {kTagRitt, kTagRittEnd, kTagRittEnd},
                                 {kTagAcct, kTagAcctEnd, kTagAcctEnd},
                                 {kTagCres, kTagCresEnd, kTagCresEnd},
                                 {kTagPedd, kTagPeddEnd, kTagPeddEndOld}};
constexpr std::size_t kLinkId = curve_field::kId;
static_assert(curve_field::kId == pair_field::kId && pair_field::kId == span_field::kLinkId);

std::uint8_t Marked(std::uint8_t flags, int mode) {
  if (mode == 1) return static_cast<std::uint8_t>(flags | field::kFlagHidden);
  if (mode == 0) return static_cast<std::uint8_t>(flags & ~field::kFlagHidden);
  return static_cast<std::uint8_t>(flags ^ field::kFlagHidden);
}

// The records of the staff whose tag and link word (at `at`) match.
std::vector<int> Linked(const StaffRecordView& staff, RecordTag tag, std::size_t at, int id) {
  std::vector<int> out;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, static_cast<int>(at + 2));
    if (r && StoTagIs(r, tag) && Get16(r, at) == id) out.push_back(off);
  }
  return out;
}

// A record of another staff belongs to the object when its tag is one of
// the object's and it names the object's id at that tag's place. Ids are
// unique in the score, so the object's parts in other staves and systems
// (a slur's end in the next system, a line mark's parts, a cross-staff
// beam) are found by them.
struct LinkedTag {
  RecordTag tag;
  std::size_t at;
};

void MarkElsewhere(CScoreLayout& e, int cursor, const std::vector<LinkedTag>& tags, int id, int to) {
  constexpr int kWalk = 3;
  ScoreStore* store = e.GetStore();
  if (cursor == kWalk || id == 0) return;
  const std::uint32_t home = e.GetPackedPosition(cursor);
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalk, saved) != 0;
  StoForEachStaff(store, kWalk, [&](const StoPlace&) {
    if (e.GetPackedPosition(kWalk) == home) return;
    StaffRecordView staff(store, kWalk);
    std::vector<int> stems;
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      std::uint8_t* r = staff.At(off);
      if (!r) break;
      for (const LinkedTag& t : tags) {
        if (!StoTagIs(r, t.tag) || !staff.At(off, static_cast<int>(t.at + 2)) || Get16(r, t.at) != id) continue;
        r[field::kFlags] = Marked(r[field::kFlags], to);
        // A beam's part here takes its stems along.
        if (StoTagIs(r, kTagBeam))
          for (const BeamMember& m : NotaCollectBeamGroup(staff, off)) stems.push_back(m.stem);
      }
    }
    for (int stem : stems) CStemHandle(&e, kWalk, stem).SetMarkWithNotes(to);
  });
  if (restore) StoRestoreCursorPosition(store, kWalk, saved);
}

}  // namespace

int CScoreLayout::SetObjectMark(int cursor, int offset, int mode) {
  if (offset < 0 || mode < 0 || mode > 2) return -1;
  Activate();
  StaffRecordView staff(GetStore(), cursor);
  std::uint8_t* r = staff.At(offset);
  if (!r) return -1;
  if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
    CVrteHandle group(this, cursor, offset);
    group.SetMarkFlag(mode);
    group.SetMarkWithStems(mode);
    return -1;
  }
  // A toggle is resolved from the clicked record's own mark, so that the
  // records of the object end uniform.
  const int uniform = mode == 2 ? ((r[field::kFlags] & field::kFlagHidden) ? 0 : 1) : mode;
  // The records a group is made of: each takes the mark, stems with their notes.
  const auto markAll = [&](const std::vector<int>& records, int to) {
    for (int off : records) {
      std::uint8_t* rec = staff.At(off);
      if (!rec) continue;
      if (StoTagIs(rec, kTagStem)) CStemHandle(this, cursor, off).SetMarkWithNotes(to);
      else rec[field::kFlags] = Marked(rec[field::kFlags], to);
    }
    return -1;
  };
  // A beam group: its beam records and its stems with their notes.
  const auto beamGroup = [&](int beam, int to) {
    std::vector<int> records;
    for (const BeamMember& m : NotaCollectBeamGroup(staff, beam)) {
      records.push_back(m.stem);
      if (m.record >= 0) records.push_back(m.record);
    }
    if (std::find(records.begin(), records.end(), beam) == records.end()) records.push_back(beam);
    if (const std::uint8_t* b = staff.At(beam, field::kBeamSize))
      MarkElsewhere(*this, cursor, {{kTagBeam, field::kBeamId}, {kTagBeamCont, field::kBeamContId}},
                    Get16(b, field::kBeamId), to);
    return markAll(records, to);
  };
  if (StoTagIs(r, kTagStem) || StoTagIs(r, kTagNote)) {
    CStemHandle stem(this, cursor, offset);
    std::uint8_t* s = staff.At(stem.GetOffset(), field::kStemSize);
    if (!s) return -1;
    const int own = (s[field::kFlags] & field::kFlagHidden) ? 0 : 1;
    const int beam = (s[field::kStemFlags] & field::kStemBeamed) ? NotaBeamRecordOfStem(staff, stem.GetOffset()) : -1;
    if (beam >= 0) return beamGroup(beam, mode == 2 ? own : mode);
    stem.SetMarkWithNotes(mode == 2 ? own : mode);
    return -1;
  }
  // Records without a link id stand alone.
  if (StoTagIs(r, kTagBeam)) return beamGroup(offset, uniform);
  if (StoTagIs(r, kTagTupl) && staff.At(offset, tupl_field::kId + 2) && Get16(r, tupl_field::kId)) {
    const int id = Get16(r, tupl_field::kId);
    std::vector<int> records = Linked(staff, kTagTupl, tupl_field::kId, id);
    for (int cont : Linked(staff, kTagTuplCont, tupl_field::kContId, id)) records.push_back(cont);
    MarkElsewhere(*this, cursor, {{kTagTupl, tupl_field::kId}, {kTagTuplCont, tupl_field::kContId}}, id, uniform);
    return markAll(records, uniform);
  }
  for (const Pair& p : kPairs) {
    const bool start = StoTagIs(r, p.start), tieEnd = p.start == kTagTieb && StoTagIs(r, kTagTieEnd);
    if ((!start && !tieEnd) || !staff.At(offset, kLinkId + 2) || !Get16(r, kLinkId)) continue;
    const int id = Get16(r, kLinkId);
    std::vector<int> records = Linked(staff, p.start, kLinkId, id);
    for (int end : Linked(staff, p.end, kLinkId, id)) records.push_back(end);
    MarkElsewhere(*this, cursor, {{p.start, kLinkId}, {p.end, kLinkId}}, id, uniform);
    return markAll(records, uniform);
  }
  for (const Spanner& sp : kSpanners) {
    if (!StoTagIs(r, sp.start) || !staff.At(offset, kLinkId + 2) || !Get16(r, kLinkId)) continue;
    const int id = Get16(r, kLinkId);
    std::vector<int> records{offset};
    for (RecordTag part : {sp.part, sp.oldPart})
      for (int off : Linked(staff, part, span_field::kPartLink, id))
        if (std::find(records.begin(), records.end(), off) == records.end()) records.push_back(off);
    MarkElsewhere(*this, cursor,
                  {{sp.start, kLinkId}, {sp.part, span_field::kPartLink}, {sp.oldPart, span_field::kPartLink}}, id,
                  uniform);
    return markAll(records, uniform);
  }
  return CObjectHandle(this, cursor, offset).SetMarkFlag(mode);
}

}  // namespace qv::notation
