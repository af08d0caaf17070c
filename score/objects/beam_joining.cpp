/*
 * Attaches a newly entered stem to a beam group in the neighbouring chords, or starts a group for
 * it when no stem there fits. A group is one start record, which holds the id and the number of
 * stems, plus a continuation record with the same id after each further stem. Join tries the
 * chords nearest first, picks a stem through ObjFindNearestBeamStem, reaches the group's start
 * through ObjFindInStemGroup and rewrites the records. ObjRenumberBeamGroup then brings the
 * continuations, the joints of the stems and the beam's box into line with the new count. Records
 * are addressed by byte offset, so inserting or deleting one shifts those behind it.
 */
#include "score/objects/beam_joining.h"

#include "score/objects/staff_records.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv {
namespace {

constexpr int kStemSize = stem_field::kSize, kBeamSize = beam_field::kSize, kBeamContSize = beam_field::kContSize;
constexpr std::size_t kBeamsByte = stem_field::kBeams, kJointsByte = stem_field::kJoints;
constexpr std::uint8_t kJoinsLeft = stem_field::kJoinsLeft, kJoinsRight = stem_field::kJoinsRight;
constexpr int kMaxExcluded = 4;
constexpr int kNewGroupWidening = 10;
constexpr std::uint8_t kNewGroupDepth = 2;

using Records = StaffRecords;

bool IsGroup(const Records& r, int off) { return r.Is(off, kTagVrte) || r.Is(off, kTagGrcn); }

// The tag of the record that carries an object on at a later stem. Other tags give the empty tag,
// which callers must test with IsNone before comparing.
RecordTag ContinuationOf(RecordTag tag) {
  if (tag == kTagBeam) return kTagBeamCont;
  if (tag == kTagTupl) return kTagTuplCont;
  if (tag == kTagTieb) return kTagTieEnd;
  return RecordTag();
}

// The id stands at a different place in a continuation, which is recognised by '~' as the fourth
// character of its tag.
int IdOf(const std::uint8_t* r) { return r[3] == '~' ? Get16(r, beam_field::kContId) : Get16(r, beam_field::kId); }

// The stems of the voice group at `group`, up to the next group or barline.
std::vector<int> StemsOfGroup(const Records& r, int group) {
  std::vector<int> stems;
  for (int off = r.Next(group); off >= 0; off = r.Next(off)) {
    if (IsGroup(r, off) || r.Is(off, kTagBarl) || r.Is(off, kTagSend)) break;
    if (r.Is(off, kTagStem) && r.At(off, kStemSize)) stems.push_back(off);
  }
  return stems;
}

// Records cannot be walked backwards by offset, so this goes from the start of the staff and keeps
// the last group seen before the stem; -1 when there is none.
int GroupOfStem(const Records& r, int stem) {
  int group = -1;
  for (int off = 0; off >= 0 && off < stem; off = r.Next(off))
    if (IsGroup(r, off)) group = off;
  return group;
}

// The stem's box cut to the quarter at its end.
Rect16 StemEndQuarter(Rect16 box, const std::uint8_t* stem) {
  // A box from 100 to 140 has a quarter of 10: an up stem keeps 100 to 110, another stem 130 to
  // 140.
  const int quarter = static_cast<std::int16_t>(box.bottom - box.top) >> 2;
  if (stem[stem_field::kDirection] & stem_field::kUp) box.bottom = static_cast<std::int16_t>(box.top + quarter);
  else box.top = static_cast<std::int16_t>(box.bottom - quarter);
  return box;
}

// Replaces the record at `at` by a fresh one of the tag; the pointer to it.
std::uint8_t* ReplaceRecord(ScoreStore* store, int cursor, int at, int oldSize, RecordTag tag, int size) {
  if (!StoSetCurrentRecord(store, cursor, at) || !StoDeleteBytes(store, cursor, oldSize)) return nullptr;
  // The deletion closes the gap, so the cursor is set to the same offset again and the new record
  // lands where the old one stood. Everything behind it moves by size - oldSize.
  StoSetCurrentRecord(store, cursor, at);
  return StoInsertRecord(store, cursor, size, StoFindTagType(tag));
}

}  // namespace

int ObjFindInStemGroup(ScoreStore* store, int cursor, int stemOffset, RecordTag tag, bool startLookup, bool startOnly) {
  const Records r(store, cursor);
  const RecordTag cont = ContinuationOf(tag);
  int found = -1;
  // The records that belong to a stem follow it directly, so the next stem, group, barline or
  // staff end closes the search.
  for (int off = r.Next(stemOffset); off >= 0; off = r.Next(off)) {
    if (r.Is(off, kTagStem) || IsGroup(r, off) || r.Is(off, kTagBarl) || r.Is(off, kTagSend)) break;
    if (r.Is(off, tag) || (!cont.IsNone() && r.Is(off, cont))) {
      found = off;
      break;
    }
  }
  // A continuation only names its group by id. The start lies earlier in the staff, so the search
  // runs from the first record up to the continuation and takes the first start with that id. The
  // beam's field positions serve the other tags too.
  if (found >= 0 && !r.Is(found, tag) && startLookup) {
    const int id = IdOf(r.At(found));
    for (int off = 0; off >= 0 && off < found; off = r.Next(off))
      if (r.Is(off, tag) && r.At(off, kBeamSize) && Get16(r.At(off), beam_field::kId) == id) {
        found = off;
        break;
      }
  }
  // Reached with a continuation when no start was found or no lookup was asked for.
  if (startOnly && found >= 0 && !r.Is(found, tag)) return -1;
  return found;
}

int ObjFindNearestBeamStem(ScoreStore* store, int cursor, int vrteOffset, const std::uint8_t* newStem,
                           const int* excluded, int excludedCount) {
  const Records r(store, cursor);
  if (!newStem || !r.Is(vrteOffset, kTagVrte)) return -1;
  const std::uint8_t dir = newStem[stem_field::kDirection];
  const int bottom = Rect16::FromRecord({newStem, static_cast<std::size_t>(kStemSize)}).bottom;
  int best = -1, bestDistance = 0;
  for (int off : StemsOfGroup(r, vrteOffset)) {
    const std::uint8_t* s = r.At(off, kStemSize);
    // The low six bits are the voice; the rest of the byte must not take part in the comparison
    // with the excluded voices.
    const int voice = s[stem_field::kVoice] & 0x3F;
    if (std::find(excluded, excluded + excludedCount, voice) != excluded + excludedCount || s[kBeamsByte] == 0)
      continue;
    const Rect16 box = Rect16::FromRecord({s, static_cast<std::size_t>(kStemSize)});
    int y;
    // Only stems that share a direction with the new one can be joined. For a new up stem with its
    // bottom at 200, up stems with bottoms at 190 and 230 lie 10 and 30 away, so the first wins.
    if ((dir & stem_field::kUp) && (s[stem_field::kDirection] & stem_field::kUp)) y = box.bottom;
    else if ((dir & stem_field::kDown) && (s[stem_field::kDirection] & stem_field::kDown))
      y = (s[stem_field::kDirection] & stem_field::kUp) ? box.bottom : box.top;
    else continue;
    const int d = std::abs(y - bottom);
    // The strict comparison keeps the earlier stem when two are equally far away.
    if (best < 0 || d < bestDistance) best = off, bestDistance = d;
  }
  return best;
}

int ObjRenumberBeamGroup(ScoreStore* store, int cursor, int beamOffset) {
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, cursor, saved) != 0;
  const Records r(store, cursor);
  std::uint8_t* beam = r.At(beamOffset, kBeamSize);
  if (!beam || !StoTagIs(beam, kTagBeam)) return 0;
  const std::vector<int> all = r.All();
  const auto at = std::find(all.begin(), all.end(), beamOffset);
  if (at == all.end()) return 0;
  // The stem before the beam record within its voice group.
  int previous = -1;
  for (auto it = at; it != all.begin();) {
    --it;
    if (IsGroup(r, *it) || r.Is(*it, kTagSbeg)) break;
    if (r.Is(*it, kTagStem) && r.At(*it, kStemSize)) {
      previous = *it;
      break;
    }
  }
  Rect16 box = Rect16::FromRecord({beam, static_cast<std::size_t>(kBeamSize)});
  // The beam's box begins at the stem that owns the start record; without such a stem the old left
  // edge stays.
  if (previous >= 0) box.left = Rect16::FromRecord({r.At(previous), static_cast<std::size_t>(kStemSize)}).left;
  const int id = Get16(beam, beam_field::kId), count = beam[beam_field::kCount];
  int stem = -1, sequence = 1;
  bool barline = false;
  for (auto it = at + 1; it != all.end(); ++it) {
    const int off = *it;
    if (r.Is(off, kTagSend)) break;
    if (r.Is(off, kTagBarl)) barline = true;
    // A continuation belongs to the last stem before it, so the stem is remembered until its
    // continuation turns up. Stems of other voices in between are simply overwritten.
    if (r.Is(off, kTagStem) && r.At(off, kStemSize)) stem = off;
    std::uint8_t* cont = r.At(off, kBeamContSize);
    if (!StoTagIs(cont, kTagBeamCont) || Get16(cont, beam_field::kContId) != id || stem < 0) continue;
    cont[beam_field::kContIndex] = static_cast<std::uint8_t>(count);
    cont[beam_field::kContLast] = static_cast<std::uint8_t>(sequence);
    std::uint8_t* current = r.At(stem, kStemSize);
    // A barline between two joined stems is marked on both sides of the gap: in the low four bits
    // of the left stem and the high four of the right one. Without a barline the same bits are
    // cleared.
    const std::uint8_t joint = barline ? 0x0F : 0x00;
    if (std::uint8_t* p = r.At(previous, kStemSize))
      p[kJointsByte] = static_cast<std::uint8_t>((p[kJointsByte] & kJoinsLeft) | joint);
    current[kJointsByte] = static_cast<std::uint8_t>((current[kJointsByte] & kJoinsRight) | (joint << 4));
    box.right = Rect16::FromRecord({current, static_cast<std::size_t>(kStemSize)}).right;
    // A group of 3 has two continuations, so the walk ends at sequence 2. Leaving here, before the
    // beam counts are filled in, lets the last stem keep its beams on one side only.
    if (sequence >= count - 1) break;
    std::uint8_t& beams = current[kBeamsByte];
    // An inner stem needs beams towards both neighbours, the low half of the byte facing the next
    // stem and the high half the previous one. An empty half is copied from the other: 0x20 and
    // 0x02 both become 0x22.
    if ((beams & 0x0F) == 0) beams = static_cast<std::uint8_t>(beams | (beams >> 4));
    if (beams < 16) beams = static_cast<std::uint8_t>(beams | (beams << 4));
    previous = stem;
    barline = false;
    ++sequence;
  }
  // A beam recognised on the page keeps its printed ends until laid out.
  if (!(beam[beam_field::kLevels] & beam_field::kFromPage)) PutRect(beam, 8, box);
  if (restore) StoRestoreCursorPosition(store, cursor, saved);
  return 1;
}

// The record at `provisional` must already stand behind the new stem: a continuation when joining
// backwards, a start when joining forwards. It is either tied into the group found or turned into
// the start of a new one. Each exit goes through done(), which puts the cursor back if its
// position could be saved.
static void Join(ScoreStore* store, int cursor, int provisional, int newStem, bool stopAtBarline, bool withNext) {
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, cursor, saved) != 0;
  auto done = [&] {
    if (restore) StoRestoreCursorPosition(store, cursor, saved);
  };
  Records r(store, cursor);
  std::uint8_t* stem = r.At(newStem, kStemSize);
  const int group = GroupOfStem(r, newStem);
  if (!stem || !StoTagIs(stem, kTagStem) || group < 0) return done();
  // Voices of the new stem's partners that join the same way stay apart.
  int excluded[kMaxExcluded];
  int excludedCount = 0;
  for (int s : StemsOfGroup(r, group)) {
    const std::uint8_t* other = r.At(s, kStemSize);
    // Only the half of the beam byte that faces the search direction counts: a partner beamed that
    // way already owns the connection, and its voice is passed over in the neighbouring chords.
    const std::uint8_t side = withNext ? other[kBeamsByte] & 0x0F : other[kBeamsByte] & 0xF0;
    if (s != newStem && side && excludedCount < kMaxExcluded)
      excluded[excludedCount++] = other[stem_field::kVoice] & 0x3F;
  }
  // The chords to try, nearest first.
  const std::vector<int> all = r.All();
  const auto here = std::find(all.begin(), all.end(), group);
  std::vector<int> candidates;
  if (withNext) {
    for (auto it = here + 1; it != all.end(); ++it) {
      if (stopAtBarline && r.Is(*it, kTagBarl)) return done();
      if (r.Is(*it, kTagVrte)) candidates.push_back(*it);
    }
  } else {
    for (auto it = here; it != all.begin();) {
      --it;
      if (stopAtBarline && r.Is(*it, kTagBarl)) return done();
      if (r.Is(*it, kTagVrte)) candidates.push_back(*it);
    }
  }
  int found = -1;
  // The first chord with a fitting stem decides; a closer stem in a chord further away is not
  // considered.
  for (int v : candidates)
    if ((found = ObjFindNearestBeamStem(store, cursor, v, stem, excluded, excludedCount)) >= 0) break;

  if (found >= 0) {
    // The joined stem takes over the voice of the stem it was matched with, so the whole group
    // carries one voice.
    stem[stem_field::kVoice] = r.At(found)[stem_field::kVoice];
    const int start = ObjFindInStemGroup(store, cursor, found, kTagBeam, true, true);
    if (start < 0) return done();
    std::uint8_t* f = r.At(start, kBeamSize);
    const int id = Get16(f, beam_field::kId);
    if (!withNext) {
      std::uint8_t* p = r.At(provisional, kBeamContSize);
      if (!StoTagIs(p, kTagBeamCont)) return done();
      // One more stem joins at the end or inside: a group of 2 becomes 3. The count must be raised
      // before the renumbering, which uses it to know where to stop.
      f[beam_field::kCount] = static_cast<std::uint8_t>(f[beam_field::kCount] + 1);
      Set16(p, beam_field::kContId, id);
      ObjRenumberBeamGroup(store, cursor, start);
      return done();
    }
    std::uint8_t* p = r.At(provisional, kBeamSize);
    if (!StoTagIs(p, kTagBeam)) return done();
    // The stem found lies in a later chord, but its group may have begun before the new stem. The
    // order of the two start records tells the cases apart.
    if (provisional > start) {
      // The new stem lies inside the group: its record continues it.
      const int count = f[beam_field::kCount] + 1;
      f[beam_field::kCount] = static_cast<std::uint8_t>(count);
      // The start lies before the replaced record, so its offset still holds for the renumbering.
      std::uint8_t* c = ReplaceRecord(store, cursor, provisional, kBeamSize, kTagBeamCont, kBeamContSize);
      if (c) Set16(c, beam_field::kContId, id);
      ObjRenumberBeamGroup(store, cursor, start);
      return done();
    }
    // The new stem comes first: its record starts the group, the former
    // start continues it.
    Set16(p, beam_field::kId, id);
    // Count and levels must be copied over before the former start is replaced, since they are
    // lost with it. The provisional record lies in front of it and keeps its offset.
    p[beam_field::kCount] = static_cast<std::uint8_t>(f[beam_field::kCount] + 1);
    p[beam_field::kLevels] = f[beam_field::kLevels];
    std::uint8_t* c = ReplaceRecord(store, cursor, start, kBeamSize, kTagBeamCont, kBeamContSize);
    if (c) Set16(c, beam_field::kContId, id);
    ObjRenumberBeamGroup(store, cursor, provisional);
    return done();
  }

  // No chord to join: the new stem starts a group of its own.
  std::uint8_t* beam = nullptr;
  Rect16 box = Rect16::FromRecord({stem, static_cast<std::size_t>(kStemSize)});
  if (!withNext) {
    // The provisional continuation gives way to a start right after the stem.
    if (!r.Is(provisional, kTagBeamCont) || provisional < newStem + kStemSize) return done();
    stem[kJointsByte] = kJoinsLeft;
    if (!StoSetCurrentRecord(store, cursor, provisional) || !StoDeleteBytes(store, cursor, kBeamContSize))
      return done();
    StoSetCurrentRecord(store, cursor, newStem + kStemSize);
    beam = StoInsertRecord(store, cursor, kBeamSize, StoFindTagType(kTagBeam));
    box.left = static_cast<std::int16_t>(box.left - kNewGroupWidening);
  } else {
    beam = r.At(provisional, kBeamSize);
    if (!StoTagIs(beam, kTagBeam)) return done();
    box.right = static_cast<std::int16_t>(box.right + kNewGroupWidening);
  }
  if (!beam) return done();
  // Records were deleted and inserted since the stem pointer was taken, so it is fetched again
  // from its unchanged offset.
  stem = Records(store, cursor).At(newStem, kStemSize);
  PutRect(beam, 8, StemEndQuarter(box, stem));
  // The stem counts itself, so a group of one has a start and no continuation. A fresh id keeps
  // later id searches from mixing it up with another group.
  beam[beam_field::kCount] = 1;
  beam[beam_field::kLevels] = kNewGroupDepth;
  Set16(beam, beam_field::kId, StoNextObjectId(store));
  done();
}

// Expects a beam continuation at `provisional`; a record of another kind there is left as it is.
void ObjJoinBeamWithPrevious(ScoreStore* store, int cursor, int provisional, int newStem, bool stopAtBarline) {
  Join(store, cursor, provisional, newStem, stopAtBarline, false);
}

// Expects a beam start at `provisional`. It ends up as a continuation if the group found begins
// before it, otherwise as the start of the group.
void ObjJoinBeamWithNext(ScoreStore* store, int cursor, int provisional, int newStem, bool stopAtBarline) {
  Join(store, cursor, provisional, newStem, stopAtBarline, true);
}

}  // namespace qv
