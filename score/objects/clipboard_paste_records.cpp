#include "score/objects/score_clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/clipboard.h"
#include "platform/core/global_block.h"
#include "score/objects/clipboard_internal.h"
#include "score/objects/glissando.h"
#include "score/objects/record_deletion.h"
#include "score/objects/typed_handles.h"
#include "score/objects/voice_handles.h"
#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/records/arpeggio.h"
#include "score/store/records/barline.h"
#include "score/store/records/clef.h"
#include "score/store/records/key.h"
#include "score/store/refit.h"
#include "score/store/selection_marks.h"
#include "score/store/store_services.h"

// Pasting records: chunks of staff records merged into the staves from a
// point, pairs kept whole, voice groups joined, the paste left selected;
// clearing the marks and deleting the selection.

namespace qv {
namespace {

using namespace clip;
using namespace clip::detail;

// The width of the chunks' records from the paste point (their largest right
// edge) and the number of staves they fill.
int MeasureClipRecords(const ClipBlock& block, int& staves) {
  staves = 0;
  int width = 0;
  for (const ClipChunk& chunk : block.chunks) {
    ++staves;
    for (std::size_t pos = chunk.recordsBegin; pos < chunk.recordsEnd;) {
      const std::uint8_t* rec = block.bytes.data() + pos;
      const std::size_t n = WrittenSize(rec, chunk.recordsEnd - pos);
      if (n == 0) break;
      if (StoHasRect(rec)) width = std::max<int>(width, GetS16(rec, record_field::kBoxRight));
      pos += n;
    }
  }
  return width;
}

// Deletes the records of `staves` staves from cursor 0's on whose boxes meet
// page x .. x + width (edges included); true when any went.
bool ClearPasteRange(CScoreAccess& score, int staves, int x, int width, bool& renumber) {
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelStaff) return false;
  const int first = score.GetStaffIndex(0);
  bool changed = false;
  for (int k = 0; k < staves && score.SeekStaff(0, first + k); ++k) {
    Rect staff;
    score.GetStaffRect(0, &staff);
    const int from = x - staff.left, to = from + width;
    StoreCursor* c = score.GetCursor(0);
    std::vector<RecordRef> records;
    if (!WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &records)) continue;
    bool marked = false;
    for (const RecordRef& r : records) {
      std::uint8_t* rec = c->pStaff + kStaffHeaderSize + r.offset;
      if (!StoHasRect(rec) || GetS16(rec, record_field::kBoxRight) < from || GetS16(rec, record_field::kBox) > to)
        continue;
      rec[kRecordFlags] |= kRecordMarked;
      marked = true;
    }
    if (marked) changed = StoDeleteMarkedRecords(score, 0, renumber) > 0 || changed;
  }
  score.SeekStaff(0, first);
  return changed;
}

}  // namespace

namespace {
// The parts of two-staff arpeggios each pasted chunk brings: old link id and
// which end it was copied as. Only chunks that find a staff count.
using ArpeggioParts = std::vector<std::vector<std::pair<int, std::uint8_t>>>;
ArpeggioParts PastedArpeggioParts(const ClipBlock& block, std::size_t chunks) {
  ArpeggioParts parts(chunks);
  for (std::size_t k = 0; k < chunks; ++k) {
    const ClipChunk& chunk = block.chunks[k];
    for (std::size_t pos = chunk.recordsBegin, n = 0; pos < chunk.recordsEnd; pos += n) {
      const std::uint8_t* rec = block.bytes.data() + pos;
      if ((n = WrittenSize(rec, chunk.recordsEnd - pos)) == 0) break;
      if (StoTagIs(rec, kTagArpg) && (rec[arpg_field::kFlags] & (kArpgCopiedFirst | kArpgCopiedLast)))
        parts[k].emplace_back(Get16(rec, arpg_field::kLinkId), rec[arpg_field::kFlags]);
    }
  }
  return parts;
}

// Points a pasted arpeggio of chunk k, landing in staff `staff`, at the
// staves it now joins: a pair only when its other part comes along in the
// neighbouring chunk, else its own staff alone. The copy marks go.
void PlacePastedArpeggio(std::uint8_t* arpg, const ArpeggioParts& parts, std::size_t k, int staff) {
  const int id = Get16(arpg, arpg_field::kLinkId);
  const std::uint8_t flags = arpg[arpg_field::kFlags];
  const auto brings = [&](std::size_t chunk, std::uint8_t end) {
    return chunk < parts.size() && std::any_of(parts[chunk].begin(), parts[chunk].end(),
                                               [&](const auto& p) { return p.first == id && (p.second & end); });
  };
  int first = staff, second = staff;
  if ((flags & kArpgCopiedFirst) && brings(k + 1, kArpgCopiedLast)) second = staff + 1;
  else if ((flags & kArpgCopiedLast) && k > 0 && brings(k - 1, kArpgCopiedFirst)) first = staff - 1;
  arpg[arpg_field::kFirstStaff] = static_cast<std::uint8_t>(first);
  arpg[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(second);
  arpg[arpg_field::kFlags] = static_cast<std::uint8_t>(flags & ~(kArpgCopiedFirst | kArpgCopiedLast));
}

// The measure frame, the signatures and the repeat signs belong to the
// target staff: pasted, they would cut its measures anew.
bool StaysWithItsStaff(const std::uint8_t* r) {
  return StoTagIsAnyOf(r,
                       {kTagBarl, kTagKysg, kTagSbeg, kTagSend, kTagStdr, kTagTmsg, kTagRepe, kTagRept, kTagReptEnd});
}
// Records that go with the chord before them.
bool InChord(const std::uint8_t* r) {
  return StoTagIsAnyOf(
      r, {kTagStem, kTagNote, kTagBeam, kTagBeamCont, kTagTupl, kTagTuplCont, kTagTieb, kTagTieEnd, kTagArpg});
}
// Marks that may run on past the staff's right edge.
bool MayReachPast(const std::uint8_t* r) {
  return StoTagIsAnyOf(
      r, {kTagDyna, kTagDynaEnd, kTagTril, kTagTrilEnd, kTagPedd, kTagAll8, kTagSfzd, kTagRitt, kTagAcct, kTagCres});
}
// The two records of a tie, slur, hairpin or trill: which is the start,
// and the tag of its other half.
struct PairKind {
  RecordTag tag, other;
  bool start;
};
constexpr PairKind kPairs[] = {{kTagTieb, kTagTieEnd, true},  {kTagTieEnd, kTagTieb, false},
                               {kTagSlur, kTagSlurEnd, true}, {kTagSlurEnd, kTagSlur, false},
                               {kTagDyna, kTagDynaEnd, true}, {kTagDynaEnd, kTagDyna, false},
                               {kTagTril, kTagTrilEnd, true}, {kTagTrilEnd, kTagTril, false}};
const PairKind* PairOf(const std::uint8_t* r) {
  for (const PairKind& k : kPairs)
    if (StoTagIs(r, k.tag)) return &k;
  return nullptr;
}

// One pasted record and the lyric its voice group keeps.
struct PastedRecord {
  std::vector<std::uint8_t> bytes;
  std::string lyric;
};

// A pair record whose other half did not come (left at the staff's edge)
// goes too; a tie's note then loses the bits that tie it.
void DropLonePairHalves(std::vector<PastedRecord>& records) {
  const auto partnered = [&](std::size_t i, const PairKind& kind) {
    const int id = Get16(records[i].bytes.data(), record_field::kLinkId);
    for (std::size_t j = 0; j < records.size(); ++j)
      if ((kind.start ? j > i : j < i) && StoTagIs(records[j].bytes.data(), kind.other) &&
          Get16(records[j].bytes.data(), record_field::kLinkId) == id)
        return true;
    return false;
  };
  std::vector<bool> drop(records.size(), false);
  std::size_t note = records.size();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint8_t* r = records[i].bytes.data();
    if (StoTagIs(r, kTagNote)) note = i;
    const PairKind* kind = PairOf(r);
    if (!kind || partnered(i, *kind)) continue;
    drop[i] = true;
    if (note < records.size() && (StoTagIs(r, kTagTieb) || StoTagIs(r, kTagTieEnd)))
      records[note].bytes[note_field::kTies] &=
          static_cast<std::uint8_t>(StoTagIs(r, kTagTieb) ? ~note_field::kTieStarts : ~note_field::kTieEnds);
  }
  std::vector<PastedRecord> kept;
  for (std::size_t i = 0; i < records.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(records[i]));
  records = std::move(kept);
}

// A note of the last stem was left out: the stem counts one less, and a
// stem left with none goes (and its group counts one stem less, or goes too
// when that was its only stem).
void DropNoteOfLastStem(std::vector<PastedRecord>& records) {
  for (std::size_t i = records.size(); i-- > 0;) {
    std::uint8_t* r = records[i].bytes.data();
    if (StoTagIs(r, kTagNote)) continue;
    if (!StoTagIs(r, kTagStem)) return;
    const int notes = (r[stem_field::kDirection] & stem_field::kNoteCountMask) >> stem_field::kNoteCountShift;
    if (notes > 1 || i + 1 != records.size()) {
      r[stem_field::kDirection] = static_cast<std::uint8_t>((r[stem_field::kDirection] & ~stem_field::kNoteCountMask) |
                                                            ((std::max(notes, 1) - 1) << stem_field::kNoteCountShift));
      return;
    }
    records.pop_back();
    for (std::size_t g = records.size(); g-- > 0;)
      if (std::uint8_t* group = records[g].bytes.data(); StoTagIs(group, kTagVrte) || StoTagIs(group, kTagGrcn)) {
        const int stems = group[vrte_field::kStems] & vrte_field::kStemCountMask;
        if (stems <= 1 && g + 1 == records.size()) records.pop_back();
        else if (stems > 0)
          group[vrte_field::kStems] =
              static_cast<std::uint8_t>((group[vrte_field::kStems] & ~vrte_field::kStemCountMask) | (stems - 1));
        return;
      }
    return;
  }
}

// The pasted chords come out selected, as a band would leave them.
void SelectPastedChords(CScoreAccess& score, int from, int to) {
  std::uint8_t* staff = score.GetStaffBlock(0);
  std::uint8_t* system = score.GetSystemBlock(0);
  std::uint8_t* page = score.GetPageBlock(0);
  if (!staff || !system || !page) return;
  std::uint8_t* r = staff + kStaffHeaderSize;
  bool any = false;
  for (int off = from; off < to && r[off + kRecordLength] > 0; off += r[off + kRecordLength])
    if (StoTagIsAnyOf(r + off, {kTagVrte, kTagGrcn, kTagStem})) {
      r[off + kRecordFlags] |= kRecordMarked;
      any = true;
    }
  if (!any) return;
  staff[layout::kStaffFlags] |= kMarkWhole;
  system[layout::kSystemFlags] |= kMarkHolds;
  page[0] |= kMarkHolds;
}

// The stems pasted between the offsets count in their voices.
void CountPastedStems(std::uint8_t* staffBlock, int from, int to) {
  std::uint8_t* r = staffBlock + kStaffHeaderSize;
  for (int off = from; off < to && r[off + kRecordLength] > 0; off += r[off + kRecordLength])
    if (StoTagIs(r + off, kTagStem)) StoInitStemVoice(staffBlock, r + off, r[off + stem_field::kVoice]);
}

bool IsGroup(const std::uint8_t* r) { return StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn); }

// Where a record stands in the staff's order: an end record at its right
// edge, any other record with a box at its left; false without a box.
bool OrderX(const std::uint8_t* r, int& x) {
  if (!StoHasRect(r)) return false;
  x = r[3] == '-' ? GetS16(r, record_field::kBoxRight) : GetS16(r, record_field::kBox);
  return true;
}

// A top-level piece of the pasted records: a voice or grace group with the
// records of its chords, or one record with the boxless parts behind it.
struct PasteUnit {
  std::size_t first, last;  // pasted records first .. last - 1
};
std::vector<PasteUnit> SplitIntoUnits(const std::vector<PastedRecord>& records) {
  std::vector<PasteUnit> units;
  for (std::size_t i = 0; i < records.size();) {
    const bool group = IsGroup(records[i].bytes.data());
    std::size_t j = i + 1;
    for (; j < records.size(); ++j) {
      const std::uint8_t* r = records[j].bytes.data();
      if (IsGroup(r) || (group ? !InChord(r) : StoHasRect(r))) break;
    }
    units.push_back({i, j});
    i = j;
  }
  return units;
}

// The size of the top-level record at `off`: a whole group for a voice or
// grace group.
int TopLevelSize(const std::uint8_t* records, int recordBytes, int off) {
  const std::uint8_t* r = records + off;
  return IsGroup(r) ? StoGetVoiceRecordSize(r, recordBytes - off) : r[kRecordLength];
}

// The stems of the group at `off` of a staff's records, by offset.
std::vector<int> GroupStems(const std::uint8_t* records, int recordBytes, int off) {
  std::vector<int> stems;
  const int end = off + TopLevelSize(records, recordBytes, off);
  for (int at = off + records[off + kRecordLength]; at < end && records[at + kRecordLength] > 0;
       at += records[at + kRecordLength])
    if (StoTagIs(records + at, kTagStem)) stems.push_back(at);
  return stems;
}

// A stem's direction and notes (step, cross-staff bits), to tell whether
// two stems may share a voice group.
struct StemNotes {
  std::uint8_t direction = 0;
  bool multiRest = false;
  std::vector<std::pair<int, int>> notes;  // step, cross-staff bits
};
StemNotes StemOf(const std::uint8_t* stem) {
  StemNotes n;
  n.direction = stem[stem_field::kDirection] & (stem_field::kUp | stem_field::kDown);
  n.multiRest = (stem[stem_field::kValue] & stem_field::kMultiRest) != 0;
  return n;
}
void AddNote(StemNotes& stem, const std::uint8_t* note) {
  stem.notes.emplace_back(note[note_field::kStep], note[note_field::kPlacement]);
}
// The stems of a pasted unit with their notes.
std::vector<StemNotes> UnitStems(const std::vector<PastedRecord>& records, const PasteUnit& u) {
  std::vector<StemNotes> stems;
  for (std::size_t i = u.first; i < u.last; ++i) {
    const std::uint8_t* r = records[i].bytes.data();
    if (StoTagIs(r, kTagStem)) stems.push_back(StemOf(r));
    else if (StoTagIs(r, kTagNote) && !stems.empty()) AddNote(stems.back(), r);
  }
  return stems;
}
// The stem of a staff's group at `stem` with its notes, up to `end`.
StemNotes StaffStem(const std::uint8_t* records, int stem, int end) {
  StemNotes n = StemOf(records + stem);
  for (int at = stem + records[stem + kRecordLength];
       at < end && records[at + kRecordLength] > 0 && !StoTagIs(records + at, kTagStem);
       at += records[at + kRecordLength])
    if (StoTagIs(records + at, kTagNote)) AddNote(n, records + at);
  return n;
}

// Whether the pasted voice group of unit `u` can join the staff's group at
// `off`, as a note put at its time would: at most four stems together, no
// multi-measure rest, and no note on a step a stem of the same direction
// already holds. A group of the unit with records before its first stem
// (its arpeggio) keeps to itself.
bool CanJoin(const std::uint8_t* records, int recordBytes, int off, const std::vector<PastedRecord>& pasted,
             const PasteUnit& u) {
  if (!StoTagIs(records + off, kTagVrte) || !StoTagIs(pasted[u.first].bytes.data(), kTagVrte)) return false;
  if (u.first + 1 >= u.last || !StoTagIs(pasted[u.first + 1].bytes.data(), kTagStem)) return false;
  const std::vector<StemNotes> adding = UnitStems(pasted, u);
  const std::vector<int> stems = GroupStems(records, recordBytes, off);
  if (stems.empty() || stems.size() + adding.size() > static_cast<std::size_t>(kMaxStemsInVertical)) return false;
  const int end = off + TopLevelSize(records, recordBytes, off);
  for (int stem : stems) {
    const StemNotes have = StaffStem(records, stem, end);
    for (const StemNotes& add : adding) {
      if (have.multiRest || add.multiRest) return false;
      if ((have.direction & add.direction) == 0) continue;
      for (const auto& note : add.notes)
        if (std::find(have.notes.begin(), have.notes.end(), note) != have.notes.end()) return false;
    }
  }
  return true;
}

// Whether the group at `off` stands at the time of the pasted unit's first
// stem: its stems' boxes reach the stem's middle, give or take `pad`.
bool MeetsInTime(const std::uint8_t* records, int recordBytes, int off, const std::vector<PastedRecord>& pasted,
                 const PasteUnit& u, int pad) {
  const Rect16 stem = GetRect(pasted[u.first + 1].bytes.data(), record_field::kBox);
  const int x = (stem.left + stem.right) / 2;
  for (int at : GroupStems(records, recordBytes, off)) {
    const Rect16 b = GetRect(records + at, record_field::kBox);
    if (b.left <= x + pad && x - pad <= b.right) return true;
  }
  return false;
}

enum class PasteStaffResult { kNothing, kPasted, kFailed };

// Inserts the pasted records into cursor 0's staff piece by piece, each
// where its x puts it among the staff's own records and after the pieces
// before it. A chord pasted at the time of one already there joins its
// voice group; the joined chords are added to `joined` for a new layout.
PasteStaffResult PasteUnitsIntoStaff(CScoreAccess& score, std::vector<PastedRecord>& pasted, int staffHeight,
                                     int staffIndex, std::vector<ClipJoinedChord>& joined) {
  ScoreStore* s = score.GetStore();
  StoreCursor* c = score.GetCursor(0);
  std::vector<RecordRef> refs;
  if (!WalkStaffRecords(c->pStaff, BlockSize(c->hStaff), &refs) || refs.empty()) return PasteStaffResult::kNothing;
  std::size_t total = 0;
  for (const PastedRecord& one : pasted) total += one.bytes.size();
  while (Get16(score.GetCursor(0)->pStaff, layout::kStaffFree) < total + 256)
    if (!StoGrowStaffBlock(s, 0)) break;
  // Where the next piece may go: behind the opening record and every piece before.
  int floor = refs.front().length;
  const int pad = (staffHeight + 16) / 32 + (staffHeight + 8) / 16;
  for (const PasteUnit& u : SplitIntoUnits(pasted)) {
    std::uint8_t* records = StoGetStaffRecords(s, 0);
    const int recordBytes = Get16(score.GetCursor(0)->pStaff, layout::kStaffRecordBytes);
    int x = 0;
    const bool placed = OrderX(pasted[u.first].bytes.data(), x);
    int place = floor, before = -1;
    if (placed) {
      for (place = floor; place < recordBytes;) {
        const std::uint8_t* r = records + place;
        int at = 0;
        const int size = TopLevelSize(records, recordBytes, place);
        if ((!IsStaffFrame(r) && OrderX(r, at) && at >= x) || size <= 0) break;
        before = place;
        place += size;
      }
      place = std::min(place, recordBytes);
    }
    // The chord already at this time: the one the piece would go before, or
    // the one before that.
    int join = -1;
    if (placed && StoTagIs(pasted[u.first].bytes.data(), kTagVrte))
      for (int candidate : {place, before})
        if (candidate >= floor && candidate < recordBytes && CanJoin(records, recordBytes, candidate, pasted, u) &&
            MeetsInTime(records, recordBytes, candidate, pasted, u, pad)) {
          join = candidate;
          break;
        }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = join >= 0 ? u.first + 1 : u.first; i < u.last; ++i)
      bytes.insert(bytes.end(), pasted[i].bytes.begin(), pasted[i].bytes.end());
    const int at = join >= 0 ? join + TopLevelSize(records, recordBytes, join) : place;
    StoRewindStaff(s, 0);
    StoGetStaffRecordCursor(s, 0)->current = static_cast<std::int16_t>(at);
    std::uint8_t* gap = StoInsertBytes(s, 0, static_cast<int>(bytes.size()));
    if (!gap) return PasteStaffResult::kFailed;
    std::memcpy(gap, bytes.data(), bytes.size());
    const int end = at + static_cast<int>(bytes.size());
    CountPastedStems(score.GetCursor(0)->pStaff, at, end);
    SelectPastedChords(score, at, end);
    if (join >= 0) {
      std::uint8_t* group = StoGetStaffRecords(s, 0) + join;
      const int stems =
          (group[vrte_field::kStems] & vrte_field::kStemCountMask) + static_cast<int>(UnitStems(pasted, u).size());
      group[vrte_field::kStems] =
          static_cast<std::uint8_t>((group[vrte_field::kStems] & ~vrte_field::kStemCountMask) | stems);
      Rect16 box = GetRect(group, record_field::kBox);
      const Rect16 added = GetRect(pasted[u.first].bytes.data(), record_field::kBox);
      box.left = std::min(box.left, added.left);
      box.right = std::max(box.right, added.right);
      PutRect(group, record_field::kBox, box);
      group[kRecordFlags] |= kRecordMarked;
      // Chords are found again by their order: later records may move.
      int chords = 0;
      const std::uint8_t* r = StoGetStaffRecords(s, 0);
      for (int off = 0; off < join; off += r[off + kRecordLength]) chords += IsGroup(r + off) ? 1 : 0;
      joined.push_back({staffIndex, chords});
    } else if (!pasted[u.first].lyric.empty()) {
      CVrteHandle(&score, 0, at).SetText(pasted[u.first].lyric.c_str());
    }
    floor = end;
  }
  return PasteStaffResult::kPasted;
}
}  // namespace

ClipPasteResult ClipPasteRecords(CScoreAccess& score, const ClipBlock& block, int x, bool keepLyrics, bool replace,
                                 const std::function<void()>& staffDone) {
  ClipPasteResult result{ClipPasteStatus::kPasted, block.kind, {}};
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelStaff || block.chunks.empty()) {
    result.status = ClipPasteStatus::kNoTarget;
    return result;
  }
  if (replace) {
    int staves = 0;
    const int width = MeasureClipRecords(block, staves);
    result.cleared = ClearPasteRange(score, staves, x, width, result.renumber);
  }
  const std::vector<int> styleMap = MergeStyles(score, block);
  const int firstStaff = score.GetStaffIndex(0);
  const ArpeggioParts arpeggios = PastedArpeggioParts(
      block, std::min(block.chunks.size(), static_cast<std::size_t>(std::max(0, StoGetStaffCount(s, 0) - firstStaff))));
  std::map<int, int> ids;  // block id -> new id, shared so links stay pairs
  bool any = false;
  const int lastStaff = StoGetStaffCount(s, 0) - 1;
  for (std::size_t k = 0; k < block.chunks.size(); ++k) {
    const int staffIndex = firstStaff + static_cast<int>(k);
    if (!score.SeekStaff(0, staffIndex)) break;
    const ClipChunk& chunk = block.chunks[k];
    Rect staff;
    score.GetStaffRect(0, &staff);
    const int dx = x - staff.left, width = staff.right - staff.left, height = staff.bottom - staff.top;
    // Records copied from a staff of another height take this one's.
    const bool rescale = chunk.height > 0 && height > 0 && chunk.height != height;
    const double ratio = rescale ? static_cast<double>(height) / chunk.height : 1.0;
    const std::uint8_t* group = nullptr;
    // Past the staff's right edge a record is left out, and the notes and
    // continuations after it with it.
    bool beyond = false;
    std::vector<PastedRecord> pasted;
    std::vector<std::size_t> texts;
    for (std::size_t pos = chunk.recordsBegin; pos < chunk.recordsEnd;) {
      const std::uint8_t* rec = block.bytes.data() + pos;
      const std::size_t n = WrittenSize(rec, chunk.recordsEnd - pos);
      if (n == 0) break;
      pos += n;
      if (StoTagIs(rec, kTagText)) {
        if (GetS16(rec, record_field::kBox) + dx <= width) texts.push_back(pos - n);
        continue;
      }
      if (StaysWithItsStaff(rec)) continue;
      // The staff keeps its own opening clef; only changes of clef come.
      if (StoTagIs(rec, kTagClef) && !(rec[clef_field::kCode] & clef_field::kChange)) continue;
      // A note drawn in the staff above or below has none there at the
      // system's edge: it goes, and its chord counts one note less.
      if (StoTagIs(rec, kTagNote) &&
          ((staffIndex == 0 && (rec[note_field::kPlacement] & note_field::kOnStaffAbove)) ||
           (staffIndex == lastStaff && (rec[note_field::kPlacement] & note_field::kOnStaffBelow)))) {
        DropNoteOfLastStem(pasted);
        continue;
      }
      PastedRecord one;
      one.bytes.assign(rec, rec + rec[kRecordLength]);
      std::uint8_t* copy = one.bytes.data();
      if (StoHasRect(copy)) {
        Set16(copy, record_field::kBox, GetS16(copy, record_field::kBox) + dx);
        Set16(copy, record_field::kBoxRight, GetS16(copy, record_field::kBoxRight) + dx);
        if (!InChord(copy))
          beyond = GetS16(copy, record_field::kBox) > width ||
                   (GetS16(copy, record_field::kBoxRight) > width && !MayReachPast(copy));
      }
      if (beyond) continue;
      if (StoTagIs(copy, kTagVrte)) {
        Set16(copy, vrte_field::kTextNumber, 0);
        const char* lyric = reinterpret_cast<const char*>(rec + rec[kRecordLength]);
        if (keepLyrics && *lyric) one.lyric = lyric;
      }
      if (StoTagIs(copy, kTagTieb) || StoTagIs(copy, kTagTieEnd) || StoTagIs(copy, kTagSlur) ||
          StoTagIs(copy, kTagSlurEnd))
        for (std::size_t w : {22u, 26u, 30u, 34u}) Set16(copy, w, GetS16(copy, w) + dx);
      if (rescale) StoScaleRecordY(copy, one.bytes.size(), group, ratio, width);
      if (StoTagIs(copy, kTagArpg)) PlacePastedArpeggio(copy, arpeggios, k, firstStaff + static_cast<int>(k));
      // Every record of an object takes the new id its start takes, so
      // the pasted object stays whole and apart from the original.
      if (const std::size_t link = LinkWordOf(copy); link != 0) {
        const int old = Get16(copy, link);
        auto [it, fresh] = ids.try_emplace(old, 0);
        if (fresh) it->second = StoNextObjectId(s);
        Set16(copy, link, it->second);
      }
      pasted.push_back(std::move(one));
    }
    DropLonePairHalves(pasted);
    if (!pasted.empty()) {
      const PasteStaffResult placed = PasteUnitsIntoStaff(score, pasted, height, staffIndex, result.joined);
      if (placed == PasteStaffResult::kFailed) {
        result.status = ClipPasteStatus::kFailed;
        break;
      }
      if (placed == PasteStaffResult::kPasted) {
        // A glissando half pasted without its partner, or one whose notes the
        // paste came between, would draw nothing and play wrong.
        ObjDropBrokenGlissandiOfStaff(&score, 0);
        if (staffDone) staffDone();
        StoUpdateCrossStaffCounts(s, 0);
        any = true;
        // Play at once hears the pasted notes.
        if (PerformanceLink* link = StoPerformanceLink())
          link->UpdateMidiForStaff(s, score.GetSectionIndex(0), score.GetPageIndex(0), score.GetSystemIndex(0),
                                   score.GetStaffIndex(0));
      }
    }
    for (std::size_t pos : texts) {
      std::vector<std::uint8_t> written(
          block.bytes.begin() + static_cast<std::ptrdiff_t>(pos),
          block.bytes.begin() + static_cast<std::ptrdiff_t>(pos) +
              static_cast<std::ptrdiff_t>(WrittenSize(block.bytes.data() + pos, chunk.recordsEnd - pos)));
      Set16(written.data(), record_field::kBox, GetS16(written.data(), record_field::kBox) + dx);
      Set16(written.data(), record_field::kBoxRight, GetS16(written.data(), record_field::kBoxRight) + dx);
      const int style = Get16(written.data(), kTextStyleWord);
      const int mapped = style < static_cast<int>(styleMap.size()) ? styleMap[static_cast<std::size_t>(style)] : -1;
      Set16(written.data(), kTextStyleWord, mapped < 0 ? 0 : mapped);
      CTextHandle h(&score, 0, -1);
      int placed = -1;
      h.InsertWritten(written.data(), &placed);
      any = any || placed >= 0;
    }
  }
  score.SeekStaff(0, firstStaff);
  if (!any && result.status == ClipPasteStatus::kPasted) result.status = ClipPasteStatus::kNoTarget;
  return result;
}

// ---- Deleting ----

void ClipClearMarks(CScoreAccess& score) {
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSection) return;
  CursorPosition saved;
  StoSaveCursorPosition(s, kScratch, saved);
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelSection);
  score.GetCursor(kScratch)->pSection[layout::kSectionFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
  for (int p = 0, pages = score.GetPageCount(kScratch); p < pages; ++p) {
    if (!score.SeekPage(kScratch, p)) continue;
    score.GetPageBlock(kScratch)[0] &= static_cast<std::uint8_t>(~(kMarkWhole | kMarkHolds));
    for (int y = 0, systems = score.GetSystemCount(kScratch); y < systems; ++y) {
      if (!score.SeekSystem(kScratch, y)) continue;
      score.GetSystemBlock(kScratch)[layout::kSystemFlags] &= static_cast<std::uint8_t>(~(kMarkWhole | kMarkHolds));
      for (int k = 0, n = score.GetStaffCount(kScratch); k < n; ++k)
        if (score.SeekStaff(kScratch, k)) {
          std::uint8_t* staff = score.GetStaffBlock(kScratch);
          staff[layout::kStaffFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
          if (WalkStaffRecords(staff, BlockSize(score.GetCursor(kScratch)->hStaff), nullptr))
            StoMarkStaffRecords(staff, false);
        }
    }
  }
  StoRestoreCursorPosition(s, kScratch, saved);
}

ClipDeleteStatus ClipDeleteSelection(CScoreAccess& score) {
  ScoreStore* s = score.GetStore();
  score.Activate();
  if (!s || score.GetCursor(0)->level < kLevelSection) return ClipDeleteStatus::kNothing;
  if (score.GetCursor(0)->pSection[layout::kSectionFlags] & kMarkWhole) return ClipDeleteStatus::kLastPart;
  // The paste target a caller found stays in the scratch cursor when
  // records are deleted: a paste over the selection goes there next.
  CursorPosition target;
  StoSaveCursorPosition(s, kScratch, target);
  // Marked systems, counted over the section.
  int total = 0, marked = 0;
  StoCopyCursor(s, 0, kScratch);
  score.CloseToLevel(kScratch, kLevelSection);
  for (int p = 0, pages = score.GetPageCount(kScratch); p < pages; ++p)
    if (score.SeekPage(kScratch, p))
      for (int y = 0, systems = score.GetSystemCount(kScratch); y < systems; ++y, ++total)
        if (score.SeekSystem(kScratch, y) && (score.GetSystemBlock(kScratch)[layout::kSystemFlags] & kMarkWhole))
          ++marked;
  if (marked > 0) {
    if (total <= 1) return ClipDeleteStatus::kLastSystem;
    bool refused = false;
    score.CloseToLevel(0, kLevelSection);
    for (int p = 0; p < score.GetPageCount(0); ++p) {
      if (!score.SeekPage(0, p)) break;
      for (int y = 0; y < score.GetSystemCount(0);) {
        if (!score.SeekSystem(0, y)) break;
        if (!(score.GetSystemBlock(0)[layout::kSystemFlags] & kMarkWhole)) {
          ++y;
          continue;
        }
        if (total <= 1) {
          refused = true;
          score.GetSystemBlock(0)[layout::kSystemFlags] &= static_cast<std::uint8_t>(~kMarkWhole);
          ++y;
          continue;
        }
        if (!StoRemoveSystem(score.GetHeaderBuffer(), s)) return ClipDeleteStatus::kDeleted;
        --total;
      }
    }
    if (score.SeekPage(0, 0) && score.SeekSystem(0, 0)) score.SeekStaff(0, 0);
    ClipClearMarks(score);
    return refused ? ClipDeleteStatus::kLastSystem : ClipDeleteStatus::kDeleted;
  }
  // The deletion runs in cursor 0 (arpeggio partners are found through
  // the scratch cursor); cursor 0 comes back to its place.
  int removed = 0;
  bool renumber = false;
  {
    CCursorGuard keep(&score, 0, true), keepScratch(&score, kScratch, true);
    score.CloseToLevel(0, kLevelSection);
    for (int p = 0, pages = score.GetPageCount(0); p < pages; ++p) {
      if (!score.SeekPage(0, p)) continue;
      for (int y = 0, systems = score.GetSystemCount(0); y < systems; ++y) {
        if (!score.SeekSystem(0, y)) continue;
        for (int k = 0, n = score.GetStaffCount(0); k < n; ++k)
          if (score.SeekStaff(0, k) &&
              WalkStaffRecords(score.GetStaffBlock(0), BlockSize(score.GetCursor(0)->hStaff), nullptr))
            removed += StoDeleteMarkedRecords(score, 0, renumber);
      }
    }
  }
  ClipClearMarks(score);
  StoRestoreCursorPosition(s, kScratch, target);
  return removed > 0 ? ClipDeleteStatus::kDeleted : ClipDeleteStatus::kNothing;
}

}  // namespace qv
