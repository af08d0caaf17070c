// Chords as nested runs of records: a vertical (vrte or grcn), its stems,
// the beam, tuplet and tie records hanging on each stem, and its notes.

#include <algorithm>
#include <cstring>
#include <vector>

#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store_internal.h"

namespace qv {
using namespace detail;

namespace {

// Steps through and edits the chord records packed in a staff block, where a record is known by
// its byte offset and its length byte leads to the next one. Beam and tuplet records go in
// directly behind their stem, which shifts every later offset and may first grow the block, so
// pointers and views are fetched again after an attach. Loops that change several stems therefore
// either add up the growth or work from the last record back. Making a tuplet and looking for an
// equal one share one stem selection, so both agree on which stems a rectangle takes.
constexpr int kMaxTupletIds = 100;

bool IsBeamType(int type) {
  return type == kTypeBeam || type == kTypeBeamCont || type == kTypeTuplet || type == kTypeTupletCont;
}

}  // namespace

// Doubles the distance above the bottom line and divides by the line spacing, rounding to the
// nearest half space on either side of the line. With a staff from y 100 to 132 the spacing is 8:
// y 132 gives 128, y 100 gives 136, y 118 rounds from 3.5 up to 132, and y 136 below the staff
// gives 127. A staff too flat to have a spacing answers 128, and the result is wrapped to one
// byte.
int detail::StepInStaff(const Rect16& r, int pageY) {
  const int h = r.bottom - r.top;
  const int space = (h + 2) / 4;
  if (space <= 0) return 128;
  const int d = 2 * (h - (pageY - r.top));
  const int q = d > 0 ? (d + space / 2) / space : (d - space / 2) / space;
  return (128 + q) & 0xff;
}

// ---- Stepping ----

int StoNextStemInVoice(ScoreStore* store, int cursor, int mode) {
  // Mode 0 finds the first stem of the current vertical, any other mode the one after the current
  // stem. Every failure returns before the stem and note offsets are stored, so a loop that runs
  // off the end still has its last stem.
  Staff s = Open(store, cursor);
  if (!s.ok() || !IsVertical(s.v, s.rc->voice)) return -1;
  int off;
  if (mode == 0) {
    off = s.rc->voice;
    const int end = s.rc->voice + StoGetVoiceRecordSize(s.v.records + off, s.v.recordBytes - off);
    do {
      // A length byte of zero would keep the walk on the same spot for ever, so each step moves at
      // least one byte. The first step passes the vertical's own header.
      off += std::max<int>(s.v.records[off + 4], 1);
    } while (off < end && !Is(s.v, off, kTagStem));
    if (off >= end) return -1;
  } else {
    if (!Is(s.v, s.rc->stem, kTagStem)) return -1;
    // The group size covers the stem with its beam records and notes, so one jump lands behind all
    // of them. What stands there must be another stem still inside the vertical, or the voice has
    // ended.
    off = s.rc->stem + StoGetStemGroupSize(s.v.records + s.rc->stem, s.v.recordBytes - s.rc->stem);
    const int end = s.rc->voice + StoGetVoiceRecordSize(s.v.records + s.rc->voice, s.v.recordBytes - s.rc->voice);
    if (off >= end || !Is(s.v, off, kTagStem)) return -1;
  }
  s.rc->stem = static_cast<std::int16_t>(off);
  // The note offset belonged to the previous stem; zero makes the next note search begin afresh
  // with mode 0.
  s.rc->note = 0;
  MakeCurrent(*s.rc, s.v, off);
  return off;
}

int StoNextNoteInStem(ScoreStore* store, int cursor, int mode) {
  Staff s = Open(store, cursor);
  if (!s.ok()) return -1;
  const int stem = s.rc->stem;
  // The upper four bits of the stem's byte 18 hold its note count. A stem without notes ends the
  // search at once and clears the note offset.
  if (!IsVertical(s.v, s.rc->voice) || !Is(s.v, stem, kTagStem) || (s.v.records[stem + 18] >> 4) == 0) {
    s.rc->note = 0;
    return -1;
  }
  const int end = stem + StoGetStemGroupSize(s.v.records + stem, s.v.recordBytes - stem);
  int off;
  if (mode == 0) {
    off = stem;
    // Beam, tuplet and tie records may lie between the stem and its first note, so the walk goes
    // record by record until a note turns up or the group ends.
    do {
      off += std::max<int>(s.v.records[off + 4], 1);
    } while (off < end && !Is(s.v, off, kTagNote));
  } else {
    if (!Is(s.v, s.rc->note, kTagNote)) {
      s.rc->note = 0;
      return -1;
    }
    off = s.rc->note + StoGetNoteItemSize(s.v.records + s.rc->note, s.v.recordBytes - s.rc->note);
  }
  if (off >= end || !Is(s.v, off, kTagNote)) {
    // When the notes run out, the offset where they stop is kept, held within the group. A further
    // call in the stepping mode finds no note there, clears the offset and fails again.
    s.rc->note = static_cast<std::int16_t>(std::min(off, end));
    return -1;
  }
  s.rc->note = static_cast<std::int16_t>(off);
  MakeCurrent(*s.rc, s.v, off);
  return off;
}

int StoSeekStemAppendPoint(ScoreStore* store, int cursor) {
  Staff s = Open(store, cursor);
  if (!s.ok() || !IsVertical(s.v, s.rc->voice)) return -1;
  const std::uint8_t* vertical = s.v.records + s.rc->voice;
  int off;
  // A vertical without stems takes its first one directly behind its own header; otherwise the new
  // stem goes behind the whole voice. A stem count above zero with a size no larger than the
  // header contradicts itself and is refused.
  if ((vertical[vrte_field::kStems] & vrte_field::kStemCountMask) == 0) {
    off = s.rc->voice + vertical[4];
  } else {
    const int size = StoGetVoiceRecordSize(vertical, s.v.recordBytes - s.rc->voice);
    if (size <= vertical[4]) return -1;
    off = s.rc->voice + size;
  }
  // An offset equal to the record bytes is valid: it is the end of the staff, where the vertical
  // is the last record.
  if (off > s.v.recordBytes) return -1;
  MakeCurrent(*s.rc, s.v, off);
  return off;
}

// ---- Voices ----

void StoInitStemVoice(std::uint8_t* staffBlock, std::uint8_t* stem, int voice) {
  if (!stem) return;
  stem[stem_field::kVoice] = static_cast<std::uint8_t>(voice);
  if (!staffBlock) return;
  // The stem keeps the voice number as given, but the staff has a counter for the low two bits
  // alone, so voice 5 counts under 1. The count goes up on every call, so a stem that is already
  // counted has to go through StoSetStemVoice instead.
  const std::size_t at = layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(voice & 3);
  Set16(staffBlock, at, Get16(staffBlock, at) + 1);
}

void StoSetStemVoice(std::uint8_t* staffBlock, std::uint8_t* stem, int voice) {
  if (!stem) return;
  if (staffBlock) {
    // The old voice has to be read and uncounted before StoInitStemVoice overwrites it. The
    // counter stops at zero, and without a staff block the stem's voice byte is all that changes.
    const std::size_t old = layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(stem[stem_field::kVoice] & 3);
    if (Get16(staffBlock, old) > 0) Set16(staffBlock, old, Get16(staffBlock, old) - 1);
  }
  StoInitStemVoice(staffBlock, stem, voice);
}

// ---- Positions ----

int StoGetStaffStep(ScoreStore* store, int cursor, Point16 point) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff || !c->pStaff) return -1;
  const Rect16 r = GetRect(c->pStaff, layout::kStaffRect);
  // StepInStaff works in page coordinates, so the staff's top is added to the staff-relative y; it
  // cancels out again inside.
  return StepInStaff(r, point.y + r.top);
}

int StoGetEffectiveStep(const std::uint8_t* note) {
  // The stored step counts on the staff the head is drawn on; 64 steps move it past this staff's
  // own range. A stored 130 becomes 194 for the staff above and 66 for the one below, so the
  // result may exceed a byte.
  int step = note[note_field::kStep];
  if (note[note_field::kPlacement] & note_field::kOnStaffAbove) step += 64;
  if (note[note_field::kPlacement] & note_field::kOnStaffBelow) step -= 64;
  return step;
}

// ---- Beams and tuplets ----

int StoSetBeamRecordFields(std::uint8_t* staffBlock, int offset, int type, int id, int a, int b, int c) {
  StaffView v(staffBlock);
  // The record already standing at the offset decides the layout, whatever type the caller passed,
  // so the fields of one kind are not written over another. The whole record must also lie within
  // the used bytes.
  const int found = TypeAt(v, offset);
  if (found >= 0 && found != type) type = found;
  if (!IsBeamType(type) || offset < 0 || offset + StoObjectType(type).length > v.used) return 0;
  std::uint8_t* r = v.records + offset;
  switch (type) {
    case kTypeBeam:
      Set16(r, beam_field::kId, id);
      r[beam_field::kCount] = static_cast<std::uint8_t>(a);
      // The low four bits hold c less 3, so 3 is stored as 0 and 5 as 2; the upper four bits are
      // kept. The argument b has no part in a beam start.
      r[beam_field::kLevels] = static_cast<std::uint8_t>((r[beam_field::kLevels] & 0xf0) | ((c - 3) & 15));
      break;
    case kTypeTuplet:
      Set16(r, tupl_field::kId, id);
      r[tupl_field::kCount] = static_cast<std::uint8_t>(a);
      break;
    default:  // the continuations
      Set16(r, beam_field::kContId, id);
      r[beam_field::kContIndex] = static_cast<std::uint8_t>(a);
      r[beam_field::kContLast] = static_cast<std::uint8_t>(b);
      break;
  }
  return 1;
}

int StoGetBeamRecordId(const std::uint8_t* staffBlock, int offset, int type) {
  // The caller's type picks the field and is not compared with the record. Tuplet ids are read
  // through the beam fields, which holds only while both kinds keep the id at the same offset.
  // Zero answers an unknown record or another type.
  StaffView v(const_cast<std::uint8_t*>(staffBlock));
  if (!v.knownAt(offset) || offset + 18 > v.used) return 0;
  if (type == kTypeBeam || type == kTypeTuplet) return Get16(v.records + offset, beam_field::kId);
  if (type == kTypeBeamCont || type == kTypeTupletCont) return Get16(v.records + offset, beam_field::kContId);
  return 0;
}

int StoAttachBeamRecord(ScoreStore* store, int cursor, std::uint8_t* staffBlock, int stemOffset, int type, int id,
                        int a, int b, int c) {
  Staff s = Open(store, cursor);
  if (!s.ok() || s.c->pStaff != staffBlock || !Is(s.v, stemOffset, kTagStem) || !IsBeamType(type)) return -1;
  const int size = StoObjectType(type).length;
  // Growing at fewer than 256 free bytes leaves room for more than this one record. The staff is
  // opened again afterwards because its block may have moved, which makes the caller's own
  // staffBlock pointer stale too.
  if (Get16(staffBlock, layout::kStaffFree) < 256) {
    if (!StoGrowStaffBlock(store, cursor)) return -1;
    s = Open(store, cursor);
    if (!s.ok()) return -1;
  }
  std::uint8_t* blk = s.c->pStaff;
  if (Get16(blk, layout::kStaffFree) < size) return -1;
  std::uint8_t* stem = s.v.records + stemOffset;
  // The gap opens right behind the stem record, ahead of the beam and tuplet records already
  // there, so the newest record of a stem comes first.
  const int at = stemOffset + stem[record_field::kLength];
  std::memmove(s.v.records + at + size, s.v.records + at, static_cast<std::size_t>(s.v.used - at));
  std::memset(s.v.records + at, 0, static_cast<std::size_t>(size));
  // The byte counts must grow before the fields are set: StoSetBeamRecordFields builds its own
  // view of the block and refuses a record beyond the used bytes. Used and free together stay
  // constant.
  Set16(blk, layout::kStaffUsed, s.v.used + size);
  Set16(blk, layout::kStaffRecordBytes, Get16(blk, layout::kStaffRecordBytes) + size);
  Set16(blk, layout::kStaffFree, Get16(blk, layout::kStaffFree) - size);
  std::uint8_t* rec = s.v.records + at;
  StoInitRecordHeader(rec, type);
  StoSetBeamRecordFields(blk, at, type, id, a, b, c);
  if (type == kTypeBeam || type == kTypeBeamCont) stem[stem_field::kDirection] |= stem_field::kBeamed;
  if (type == kTypeBeam) {
    // A new beam starts with a provisional box: the stem's box made 50 wider to the right and cut
    // to the quarter at the stem's far end. An upward stem from 40 to 80 gives a beam from 40 to
    // 50, a downward one from 70 to 80.
    Rect16 box = GetRect(stem, record_field::kBox);
    box.right = static_cast<std::int16_t>(box.right + 50);
    const int quarter = (box.bottom - box.top) / 4;
    if (stem[stem_field::kDirection] & stem_field::kUp) box.bottom = static_cast<std::int16_t>(box.top + quarter);
    else box.top = static_cast<std::int16_t>(box.bottom - quarter);
    PutRect(rec, 8, box);
  }
  // Offsets held by open cursors have to follow the bytes that just moved up, or they would point
  // into the middle of records.
  RepairCursors(store, blk, at, size);
  return at;
}

int StoRemoveBeamRecord(ScoreStore* store, int cursor, std::uint8_t* staffBlock, int stemOffset, int recordOffset) {
  Staff s = Open(store, cursor);
  if (!s.ok() || s.c->pStaff != staffBlock) return 0;
  const int type = TypeAt(s.v, recordOffset);
  // Offset 0 is refused because a beam or tuplet record hangs on a stem and so cannot lead the
  // staff.
  if (!IsBeamType(type) || recordOffset <= 0 || recordOffset >= s.v.recordBytes) return 0;
  const int size = s.v.records[recordOffset + 4];
  if (size < 1 || recordOffset + size > s.v.recordBytes) return 0;
  // Taking away a beam record clears the stem's beamed mark; tuplet records leave the stem byte as
  // it is.
  if ((type == kTypeBeam || type == kTypeBeamCont) && Is(s.v, stemOffset, kTagStem))
    s.v.records[stemOffset + 18] = static_cast<std::uint8_t>(s.v.records[stemOffset + 18] & ~2);
  std::memmove(s.v.records + recordOffset, s.v.records + recordOffset + size,
               static_cast<std::size_t>(s.v.used - recordOffset - size));
  // The bytes freed at the end of the used range are zeroed so that no stale copy of the last
  // record stays behind.
  std::memset(s.v.records + s.v.used - size, 0, static_cast<std::size_t>(size));
  Set16(staffBlock, layout::kStaffUsed, s.v.used - size);
  Set16(staffBlock, layout::kStaffRecordBytes, Get16(staffBlock, layout::kStaffRecordBytes) - size);
  Set16(staffBlock, layout::kStaffFree, Get16(staffBlock, layout::kStaffFree) + size);
  // Offsets inside the removed record go to its place, later ones move down.
  RepairCursors(store, staffBlock, recordOffset + size, -size);
  return 1;
}

int StoCollectBeamGroup(const std::uint8_t* staffBlock, int from, int type, int id, BeamPair* pairs, int max) {
  StaffView v(const_cast<std::uint8_t*>(staffBlock));
  if (!v.ok() || !pairs || max < 1 || (type != kTypeBeam && type != kTypeTuplet)) return 0;
  const int cont = type == kTypeBeam ? kTypeBeamCont : kTypeTupletCont;
  // A pair names the last stem passed since `from`, so the walk should begin at a stem; begun at
  // the beam record itself, the first pair would carry -1.
  int n = 0, stem = -1, off = std::max(from, 0);
  bool matched = false;
  while (off <= v.recordBytes && n < max) {
    // Bytes that start no known record are passed one at a time until a record is recognised
    // again.
    if (!v.knownAt(off)) {
      ++off;
      continue;
    }
    const std::uint8_t* r = v.records + off;
    const int t = StoFindObjectType(r);
    if (TagEq(r, kTagStem)) stem = off;
    // A group ends at the barline after its start record. Barlines before the start do not matter,
    // since the search for it may cross measures.
    if (matched && TagEq(r, kTagBarl)) break;
    // Until the start record with this id is met, continuations are ignored; from then on they are
    // the sole records that count. A full array ends the walk, so a result equal to max may be a
    // cut-off group.
    if (t == (matched ? cont : type) && StoGetBeamRecordId(staffBlock, off, t) == id) {
      matched = true;
      pairs[n++] = BeamPair{stem, off};
    }
    off += std::max<int>(r[record_field::kLength], 1);
  }
  return n;
}

namespace {

// A page rectangle made staff-relative to cursor 0's open staff, corners
// ordered.
Rect16 StaffRelative(const Staff& s, const Rect16& pageRect) {
  Rect16 r = pageRect;
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  const Rect16 staff = GetRect(s.c->pStaff, layout::kStaffRect);
  StoOffsetRect(r, -staff.left, -staff.top);
  return r;
}

// The stems a tuplet made from the staff-relative rectangle takes: those
// outside grace groups whose boxes meet it, within one measure. A group
// never crosses a barline; a rectangle dragged over one takes the measure
// where it meets the most stems (the first of equals), so a triplet drawn
// a little wide does not shrink to the one note before the barline.
std::vector<int> StemsMeeting(const StaffView& v, const Rect16& r) {
  std::vector<int> best, stems;
  bool grace = false;
  for (int off = 0; off <= v.recordBytes;) {
    if (!v.knownAt(off)) {
      ++off;
      continue;
    }
    const std::uint8_t* rec = v.records + off;
    if (TagEq(rec, kTagBarl)) {
      // The strict comparison keeps the earlier measure when two hold equally many stems. The list
      // is cleared afterwards in any case, because a moved-from vector has no guaranteed content.
      if (stems.size() > best.size()) best = std::move(stems);
      stems.clear();
    }
    if (TagEq(rec, kTagGrcn)) grace = true;
    if (TagEq(rec, kTagVrte)) grace = false;
    if (TagEq(rec, kTagStem) && !grace && StoRectsTouch(GetRect(rec, record_field::kBox), r)) stems.push_back(off);
    off += std::max<int>(rec[record_field::kLength], 1);
  }
  // The last measure may have no barline behind it, so its stems are compared here once more. The
  // offsets come out in rising order, which the binary search in StoMakeTupletInRect relies on.
  return stems.size() > best.size() ? stems : best;
}

}  // namespace

int StoMakeTupletInRect(ScoreStore* store, const Rect16& pageRect, int number, int base) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const Rect16 r = StaffRelative(s, pageRect);
  // The stems the new group takes, in staff order.
  const std::vector<int> stems = StemsMeeting(s.v, r);
  if (stems.empty()) return -1;

  // Check pass: a tuplet partly among the stems taken would be cut in two.
  // Only the stems taken count: a group in the measure the rectangle only
  // grazes is no reason to refuse.
  struct Seen {
    int id;
    bool in, out;
  };
  std::vector<Seen> seen;
  {
    bool stemIn = false;
    bool refused = false;
    ForEachRecord(s.v, [&](int off, const std::uint8_t* rec) {
      // Tuplet records follow their stem, so the flag set at a stem holds for each of them until
      // the next stem.
      if (TagEq(rec, kTagStem)) stemIn = std::binary_search(stems.begin(), stems.end(), off);
      const int t = StoFindObjectType(rec);
      if (t != kTypeTuplet && t != kTypeTupletCont) return;
      const int id = t == kTypeTuplet ? Get16(rec, tupl_field::kId) : Get16(rec, tupl_field::kContId);
      auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& e) { return e.id == id; });
      if (it == seen.end()) {
        if (static_cast<int>(seen.size()) >= kMaxTupletIds) {
          refused = true;  // the id table is full
          return;
        }
        seen.push_back(Seen{id, false, false});
        it = seen.end() - 1;
      }
      (stemIn ? it->in : it->out) = true;
    });
    if (refused) return -1;
    // With a triplet on stems A, B and C, a rectangle over B, C and D marks its id as both in and
    // out and is refused before anything is changed. One over A to D marks it in alone, and the
    // groups nest.
    for (const Seen& e : seen)
      if (e.in && e.out) return -1;
  }

  // Second pass: every stem taken gets a record, the first a tupl. A stem
  // of a tuplet the rectangle holds whole takes the new one too: tuplets
  // nest, each stem carrying a record of every group it is in.
  std::vector<int> conts;
  int first = -1, place = 0, id = 0, grown = 0;
  for (int stem : stems) {
    // The stem offsets were collected before any insertion, so each is moved by the bytes added so
    // far: after a first record of 30 bytes, the stem found at 200 stands at 230.
    const int off = stem + grown;
    if (first < 0) {
      id = StoTakeBeamId(store);
      first = StoAttachBeamRecord(store, 0, s.c->pStaff, off, kTypeTuplet, id, 0, 0, 0);
      if (first < 0) return -1;
      s = Open(store, 0);
      PutRect(s.v.records + first, 8, r);
      s.v.records[first + tupl_field::kNumber] = static_cast<std::uint8_t>(number);
      s.v.records[first + tupl_field::kBase] = static_cast<std::uint8_t>(base);
      grown += s.v.records[first + record_field::kLength];
    } else {
      // Continuations receive their place in the group, 1, 2 and so on, while the count is still
      // unknown and goes in as 0. If one cannot be attached, the group ends with the stems it has.
      const int at = StoAttachBeamRecord(store, 0, s.c->pStaff, off, kTypeTupletCont, id, 0, ++place, 0);
      if (at < 0) break;
      s = Open(store, 0);
      s.v.records[at + 12] = static_cast<std::uint8_t>(number);
      s.v.records[at + 13] = static_cast<std::uint8_t>(base);
      grown += s.v.records[at + record_field::kLength];
      // Earlier continuation records lie before this one and keep their
      // offsets.
      conts.push_back(at);
    }
  }
  s = Open(store, 0);
  // The count comes from the records really attached, so a group that was cut short still agrees
  // with itself. It is then written back into the start record and every continuation.
  const int count = 1 + static_cast<int>(conts.size());
  std::uint8_t* t = s.v.records + first;
  t[tupl_field::kCount] = static_cast<std::uint8_t>(count);
  // Clears the tuplet's layout bytes, keeping its number and base.
  for (std::size_t i = tupl_field::kCount + 2; i < StoObjectType(kTypeTuplet).length; ++i)
    if (i != tupl_field::kNumber && i != tupl_field::kBase) t[i] = 0;
  for (int at : conts) {
    s.v.records[at + 10] = static_cast<std::uint8_t>(count);
    s.v.records[at + 14] = s.v.records[at + 15] = 0;
  }
  if (PerformanceLink* l = StoPerformanceLink())
    l->UpdateMidiForStaff(store, s.c->section, s.c->page, s.c->system, s.c->staff);
  return first;
}

int StoFindTupletOverSameStems(ScoreStore* store, const Rect16& pageRect) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const std::vector<int> stems = StemsMeeting(s.v, StaffRelative(s, pageRect));
  if (stems.empty()) return -1;
  int found = -1, lastStem = -1;
  ForEachRecord(s.v, [&](int off, const std::uint8_t* rec) {
    if (TagEq(rec, kTagStem)) lastStem = off;
    if (found >= 0 || lastStem < 0 || StoFindObjectType(rec) != kTypeTuplet) return;
    // One slot more than the stems wanted exposes a larger group: for three stems the array holds
    // four, so a tuplet of five returns 4 and does not match.
    std::vector<BeamPair> group(stems.size() + 1);
    // Collecting from the stem rather than from the record gives the first pair its stem offset,
    // which the comparison below needs.
    const int n = StoCollectBeamGroup(s.c->pStaff, lastStem, kTypeTuplet, Get16(rec, tupl_field::kId), group.data(),
                                      static_cast<int>(group.size()));
    if (n != static_cast<int>(stems.size())) return;
    for (int i = 0; i < n; ++i)
      if (group[static_cast<std::size_t>(i)].stem != stems[static_cast<std::size_t>(i)]) return;
    found = off;
  });
  return found;
}

int StoDeleteTupletAt(ScoreStore* store, Point16 pagePoint) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const Rect16 staff = GetRect(s.c->pStaff, layout::kStaffRect);
  const Point16 p{pagePoint.x - staff.left, pagePoint.y - staff.top};
  int stem = -1, from = -1, id = 0;
  for (int off = 0; off <= s.v.recordBytes && from < 0;) {
    if (!s.v.knownAt(off)) {
      ++off;
      continue;
    }
    const std::uint8_t* rec = s.v.records + off;
    if (TagEq(rec, kTagStem)) stem = off;
    const Rect16 box = GetRect(rec, record_field::kBox);
    // The edges of the box count as hits, and the first tuplet in staff order wins. Where two
    // start on the same stem, that is the one attached last.
    if (TagEq(rec, kTagTupl) && stem >= 0 && box.left <= p.x && p.x <= box.right && box.top <= p.y &&
        p.y <= box.bottom) {
      from = stem;
      id = Get16(rec, tupl_field::kId);
    }
    off += std::max<int>(rec[record_field::kLength], 1);
  }
  if (from < 0) return -1;
  BeamPair pairs[128];
  const int n = StoCollectBeamGroup(s.c->pStaff, from, kTypeTuplet, id, pairs, 128);
  int removed = 0;
  // Removing from the last record back keeps the offsets of the pairs still to come valid. The
  // returned stem lies before every removed record, so its offset holds as well.
  for (int i = n - 1; i >= 0; --i)
    removed += StoRemoveBeamRecord(store, 0, Open(store, 0).c->pStaff, pairs[i].stem, pairs[i].record);
  if (!removed) return -1;
  if (PerformanceLink* l = StoPerformanceLink())
    l->UpdateMidiForStaff(store, s.c->section, s.c->page, s.c->system, s.c->staff);
  return from;
}

// ---- Note heads ----

void StoSpreadDotPlacement(const std::uint8_t* stem, std::uint8_t* const* notes, int r) {
  if (!stem || !notes || r < 1) return;
  // The upward case needs the down bit clear, so at most one of the two patterns runs. With
  // neither bit set and an even first step, a run of three or more notes is left alone.
  const bool up =
      (stem[stem_field::kDirection] & stem_field::kUp) && !(stem[stem_field::kDirection] & stem_field::kDown);
  const bool down = (stem[stem_field::kDirection] & stem_field::kDown) != 0;
  // Step 128 is the bottom line, so even steps are lines and odd ones spaces.
  const bool odd = StoGetEffectiveStep(notes[0]) & 1;
  auto add = [&](int i, int d) {
    notes[i][note_field::kPlacement] = static_cast<std::uint8_t>(notes[i][note_field::kPlacement] + d);
  };
  // Alternating moves over notes first..last, starting with `a`.
  auto alternate = [&](int first, int last, int a, int b) {
    // The added amounts assume the low four bits hold the 6 that StoLayoutNoteHeads puts there.
    // Each note is moved at most once, giving 2, 3, 5 or 7, so no sum spills into the head
    // placement bits above.
    for (int i = first; i <= last; ++i) add(i, (i - first) % 2 == 0 ? a : b);
  };
  if (r == 1) {
    if (odd) add(1, -4);
    return;
  }
  if (odd) {
    alternate(0, r % 2 == 0 ? r - 1 : r, 1, -1);
    return;
  }
  // For r = 2 from a line, an upward stem turns the dots 6, 6, 6 into 6, 7, 5 and a downward stem
  // into 3, 5, 2.
  if (r % 2 == 0) {
    if (up) alternate(1, r, 1, -1);
    if (down) {
      alternate(0, r - 1, -3, -1);
      add(r, -4);
    }
  } else {
    if (up) alternate(1, r - 1, 1, -1);
    if (down) alternate(0, r, -3, -1);
  }
}

int StoLayoutNoteHeads(ScoreStore* store, int cursor) {
  Staff s = Open(store, cursor);
  if (!s.ok() || !Is(s.v, s.rc->stem, kTagStem)) return 0;
  std::uint8_t* stem = s.v.records + s.rc->stem;
  if ((stem[stem_field::kDirection] >> stem_field::kNoteCountShift) == 0) return 0;
  std::vector<std::uint8_t*> notes;
  const int end = s.rc->stem + StoGetStemGroupSize(stem, s.v.recordBytes - s.rc->stem);
  for (int off = s.rc->stem + stem[record_field::kLength]; off < end;) {
    std::uint8_t* r = s.v.records + off;
    if (TagEq(r, kTagNote)) notes.push_back(r);
    off += std::max<int>(r[record_field::kLength], 1);
  }
  if (notes.empty()) return 0;
  const int flags = stem[stem_field::kDirection] & 15;
  const bool down = flags & stem_field::kDown;
  const bool up = (flags & stem_field::kUp) && !down;
  if (down || flags == 0 || up) {
    // Bits 64 and 128 name the two sides a head can take; which of them is normal depends on the
    // stem's direction, and a stem without flags is treated like a downward one.
    const int normal = up ? 64 : 128, displaced = up ? 128 : 64;
    int prev = 255;
    auto side = [&](std::uint8_t* n) {
      const int step = StoGetEffectiveStep(n);
      int bits = displaced;
      // The compared step moves on with normal heads alone, so a cluster alternates: 128 is
      // normal, 129 is displaced, and 130 is normal again, being two from 128.
      if (std::abs(step - prev) > 1) {
        bits = normal;
        prev = step;
      }
      // This clears the low four dot bits, so the dots have to be set after the heads; the two
      // staff bits in 0x30 survive.
      n[note_field::kPlacement] = static_cast<std::uint8_t>((n[note_field::kPlacement] & 0x30) | bits);
    };
    if (down) std::for_each(notes.begin(), notes.end(), side);
    else std::for_each(notes.rbegin(), notes.rend(), side);
  }
  if (stem[stem_field::kDots] & 15) {
    for (std::uint8_t* n : notes)
      n[note_field::kPlacement] = static_cast<std::uint8_t>((n[note_field::kPlacement] & 0xf0) | 6);
    for (std::size_t i = 0; i < notes.size();) {
      std::size_t j = i;
      // A run goes on while neighbours lie under two steps apart. Steps 128, 129 and 131 give a
      // run of two, passed on with r = 1, and a single note that keeps its 6.
      while (j + 1 < notes.size() && std::abs(StoGetEffectiveStep(notes[j]) - StoGetEffectiveStep(notes[j + 1])) < 2)
        ++j;
      if (j > i) StoSpreadDotPlacement(stem, &notes[i], static_cast<int>(j - i));
      i = j + 1;
    }
  }
  return 1;
}

void StoForEachBeamedStem(ScoreStore* store, bool starts, const std::function<bool()>& open,
                          const std::function<void(int stem)>& visit) {
  // The walk goes on from the stem last visited: what a visit adds or lays
  // out lies behind that stem, so the offsets before it hold. With `starts`
  // the beam starts already taken for that stem are passed over.
  int last = -1, taken = 0;
  // A visit may move or lengthen the staff block, so each round opens it again and rereads its
  // pointer and end before returning to the last stem by offset.
  while (open()) {
    const std::uint8_t* staff = store ? store->cursors[0].pStaff : nullptr;
    if (!staff) return;
    const int end = Get16(staff, layout::kStaffRecordBytes);
    std::uint8_t* r = StoRewindStaff(store, 0);
    if (last >= 0) r = StoSetCurrentRecord(store, 0, last) == last ? StoGetCurrentRecord(store, 0) : nullptr;
    // The skip count applies to the stem resumed at and falls to zero at the next one. After one
    // visit to a stem with two beam starts, the first is passed over and the second is found,
    // which raises `taken` to 2.
    int stem = -1, skip = taken, found = -1;
    for (; r && StoGetCurrentRecordOffset(store, 0) < end; r = StoNextRecord(store, 0)) {
      const int at = StoGetCurrentRecordOffset(store, 0);
      if (StoTagIs(r, kTagStem)) {
        stem = at;
        if (at == last) continue;
        skip = 0;
        if (!starts && (r[stem_field::kDirection] & stem_field::kBeamed)) {
          found = at;
          break;
        }
      } else if (starts && stem >= 0 && StoTagIs(r, kTagBeam) && skip-- == 0) {
        found = stem;
        break;
      }
    }
    // The walk also ends here when the last stem can no longer be made current, as the search loop
    // then does not run.
    if (found < 0) return;
    taken = found == last ? taken + 1 : 1;
    last = found;
    visit(found);
  }
}

}  // namespace qv
