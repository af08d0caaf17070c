/*
 * Works on the vertical groups of a staff by walking forward through its records from a group or
 * stem. The stem count in the group record and the note count in the upper bits of a stem's
 * direction byte bound the walks over stems and notes, since the records that follow belong to the
 * next group. Walks use separate handles, so the handle asked mostly keeps its offset; the head
 * search is the exception and moves it from stem to stem. A group's text lives in the staff's
 * string pool, and the record holds just its number.
 */
#include "score/objects/voice_handles.h"

#include <algorithm>
#include <cstring>

#include "score/objects/arpeggio.h"
#include "score/objects/object_services.h"
#include "score/objects/staff_strings.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"

namespace qv {

namespace {

// Records a group encloses: the store counts them as part of it.
bool IsEnclosed(const std::uint8_t* r) {
  for (RecordTag tag :
       {kTagStem, kTagNote, kTagBeam, kTagBeamCont, kTagTupl, kTagTuplCont, kTagTieb, kTagTieEnd, kTagArpg})
    if (tag.Matches(r)) return true;
  return false;
}

}  // namespace

// ---- CVrteHandle ----

std::uint8_t* CVrteHandle::GetVrteOrGrcnRecord() const {
  if (std::uint8_t* r = GetRecordOfType(kTagVrte, 24)) return r;
  return GetRecordOfType(kTagGrcn, 24);
}

int CVrteHandle::StemCount() const {
  const std::uint8_t* r = GetVrteOrGrcnRecord();
  return r ? r[vrte_field::kStems] & vrte_field::kStemCountMask : 0;
}

// Callers look up the pool for numbers above 0 alone, so the 0 given for a detached handle or a
// missing record reads as "no text".
int CVrteHandle::TextNumber() const {
  const std::uint8_t* r = GetVrteOrGrcnRecord();
  return r && !IsDetached() ? GetS16(r, vrte_field::kTextNumber) : 0;
}

// Calls f(stem offset) for each stem the group counts.
template <class F>
void CVrteHandle::ForEachStem(F&& f) const {
  if (!GetVrteOrGrcnRecord() || IsDetached()) return;
  CObjectHandle walk(GetScore(), GetCursor(), GetOffset());
  // The count ends the walk: FindNextMatch by itself would run on into the stems of later groups.
  for (int n = StemCount(); n > 0 && walk.FindNextMatch(kTagStem); --n) f(walk.GetOffset());
}

int CVrteHandle::GetWrittenSize(const std::uint8_t* buffer) const {
  // Without a buffer this is the bare record size, not the size with text. With one, the text
  // already in it is measured: "la" gives 24 + 2 + 1 = 27.
  if (!buffer) return 24;
  return 24 + static_cast<int>(std::strlen(reinterpret_cast<const char*>(buffer + 24))) + 1;
}

int CVrteHandle::WriteRecord(std::uint8_t* buffer) {
  const char* text = GetText();
  const std::size_t len = text ? std::strlen(text) : 0;
  const int size = 24 + static_cast<int>(len) + 1;
  // A null buffer asks for the size alone, so a caller can allocate first and call again.
  if (!buffer) return size;
  CObjectHandle::WriteRecord(buffer);
  if (len) std::memcpy(buffer + 24, text, len);
  buffer[24 + len] = 0;
  return size;
}

// An arpeggio stands between the vrte and its first stem, so a stem or a record outside the group
// ends the search. A grcn is turned away at once. On false, out is left untouched.
bool CVrteHandle::FindArpeggio(CArpgHandle* out) const {
  if (!GetRecordOfType(kTagVrte, 24) || IsDetached()) return false;
  CObjectHandle walk(GetScore(), GetCursor(), GetOffset());
  while (walk.Next() != -1) {
    const std::uint8_t* r = walk.GetRecord();
    if (!r || kTagStem.Matches(r) || !IsEnclosed(r)) return false;
    if (kTagArpg.Matches(r)) {
      if (out) out->Attach(GetScore(), GetCursor(), walk.GetOffset());
      return true;
    }
  }
  return false;
}

// Left edge of the arpeggio if there is one, else of the group itself; -1 without a group record,
// which GetMoveLimits reads as "no edge".
int CVrteHandle::GetLeftWithArpeggio() const {
  CArpgHandle arpg;
  Rect r{-1, -1, -1, -1};
  if (FindArpeggio(&arpg) && arpg.GetRecordOfType(kTagArpg, 24)) {
    arpg.GetBoundsRaw(r);
    return r.left;
  }
  if (!GetVrteOrGrcnRecord()) return -1;
  GetBoundsRaw(r);
  return r.left;
}

bool CVrteHandle::FindLinkedVrte(CVrteHandle* out) const {
  CArpgHandle arpg;
  if (!FindArpeggio(&arpg) || !arpg.HasRange()) return false;
  CArpgHandle partner;
  if (!arpg.FindPartner(&partner, 0)) return false;
  const int vrte = partner.FindGoverningVrte();
  if (vrte < 0) return false;
  if (out) out->Attach(GetScore(), 3, vrte);
  return true;
}

// Each call uses up one of the counted stems: with two stems the count goes 2, 1, 0 and the third
// call gives -1. That -1 also resets the iteration, so a further call with 32767 starts at the
// first stem again; loops must stop at -1.
int CVrteHandle::NextStem(int mode) {
  if (!GetVrteOrGrcnRecord() || IsDetached()) return -1;
  if (mode == 0 || m_offsetPosition == -1) {
    m_offsetCount = StemCount();
    m_offsetPosition = GetOffset();
  }
  if (m_offsetCount <= 0) return m_offsetPosition = -1;
  CObjectHandle walk(GetScore(), GetCursor(), mode == 32767 ? m_offsetPosition : GetOffset());
  if (!walk.FindNextMatch(kTagStem)) return m_offsetPosition = -1;
  m_offsetPosition = walk.GetOffset();
  --m_offsetCount;
  return m_offsetPosition;
}

const char* CVrteHandle::GetText() const {
  const int n = TextNumber();
  return n > 0 ? CStaffStrings(GetScore(), GetCursor()).GetText(n) : nullptr;
}

int CVrteHandle::SetText(const char* text) {
  std::uint8_t* r = GetVrteOrGrcnRecord();
  if (!r || IsDetached()) return 0;
  // The old number goes in and the number that now holds the text comes back, to be stored in the
  // record.
  const int number = CStaffStrings(GetScore(), GetCursor()).ReplaceText(GetS16(r, vrte_field::kTextNumber), text);
  // The pool may have moved the records: fetch the record again.
  if ((r = GetVrteOrGrcnRecord())) Set16(r, vrte_field::kTextNumber, number);
  return number;
}

int CVrteHandle::GetTextStyle() const {
  const int n = TextNumber();
  return n > 0 ? CStaffStrings(GetScore(), GetCursor()).GetStyle(n, true) : 0;
}

// A group without text stores nothing and hands the given style back.
int CVrteHandle::SetTextStyle(int style) {
  const int n = TextNumber();
  return n > 0 ? CStaffStrings(GetScore(), GetCursor()).SetStyle(n, style) : style;
}

// Narrows the limits the caller passes in, so they must be filled with the widest range
// beforehand. Starting from {0, 1000}, a barline before the group with right edge 120 and a clef
// after it with left edge 300 give {120, 300}. The result is true even when nothing was narrowed.
bool CVrteHandle::GetMoveLimits(std::int32_t (&limits)[2]) const {
  const int own = GetOffset();
  if (IsDetached() || own < 0 || !GetBlock()) return true;
  CObjectHandle walk(GetScore(), GetCursor(), -1);
  while (walk.Next() != -1) {
    const int o = walk.GetOffset();
    const std::uint8_t* r = walk.GetRecord();
    if (!r || o == own) continue;
    int value = -1;
    if (kTagVrte.Matches(r)) {
      if (o > own) {
        // A later group's arpeggio sticks out to its left, so the limit is taken from there; for
        // an earlier group the right edge counts.
        value = CVrteHandle(GetScore(), GetCursor(), o).GetLeftWithArpeggio();
      } else {
        Rect b;
        walk.GetBoundsRaw(b);
        value = b.right;
      }
    } else if (kTagBarl.Matches(r) || kTagGrcn.Matches(r) || kTagKysg.Matches(r) || kTagClef.Matches(r) ||
               kTagTmsg.Matches(r)) {
      Rect b;
      walk.GetBoundsRaw(b);
      value = o > own ? b.left : b.right;
    }
    if (value == -1) continue;
    if (o < own) limits[0] = std::max(limits[0], value);
    else limits[1] = std::min(limits[1], value);
  }
  return true;
}

// Gives the old mark of the first stem, or -1 if no stem was visited; the marks of later stems are
// not reported.
int CVrteHandle::SetMarkWithStems(int mode) {
  int first = -1;
  bool seen = false;
  ForEachStem([&](int stem) {
    const int old = CStemHandle(GetScore(), GetCursor(), stem).SetMarkWithNotes(mode);
    if (!seen) first = old;
    seen = true;
  });
  return first;
}

// ---- CStemHandle ----

CStemHandle::CStemHandle(CScoreAccess* score, int cursor, int offset) : CObjectHandle(score, cursor, offset) {
  if (!GetRecordOfType(kTagStem, 36)) MoveToLastBefore(offset, kTagStem);
}

int CStemHandle::FindAt(int pageX, int pageY) {
  const Point16 p = ToStaffPoint(pageX, pageY);
  return CObjectHandle::FindAt(p.x, p.y, kTagStem);
}

// Picks the group first, then tries the heads stem by stem. This handle is moved to each stem
// tried, so after a miss it may stand on the last one and the caller has to put it back.
int CStemHandle::SearchHeads(int pageX, int pageY, bool pastCurves, int& group) {
  group = -1;
  CScoreAccess* score = GetScore();
  if (!score || IsDetached()) return -1;
  const Point16 p = ToStaffPoint(pageX, pageY);
  CObjectHandle at(score, GetCursor(), -1);
  // A chord under the point is searched even where a curve's box lies over
  // it and comes first in the staff.
  for (RecordTag tag : {kTagVrte, kTagGrcn})
    if (group < 0 && at.FindAt(p.x, p.y, tag) >= 0) group = at.GetOffset();
  const std::uint8_t* r = group < 0 && at.FindAt(p.x, p.y, RecordTag()) >= 0 ? at.GetRecord() : nullptr;
  if (r && pastCurves &&
      (kTagTieb.Matches(r) || kTagTieEnd.Matches(r) || kTagSlur.Matches(r) || kTagSlurEnd.Matches(r) ||
       kTagBeam.Matches(r))) {
    // On the curve's right edge: the chord that follows it.
    Rect box{};
    at.GetBoundsRaw(box);
    if (p.x < box.right || !at.FindNextMatch(kTagVrte)) return -1;
    // An inverted box holds no point, so if the bounds call writes nothing the test below fails
    // instead of using the curve's box again.
    box = Rect{1, 1, 0, 0};
    at.GetBoundsRaw(box);
    if (p.x < box.left || p.x > box.right || p.y < box.top || p.y > box.bottom) return -1;
    group = at.GetOffset();
  }
  if (group < 0) return -1;
  CVrteHandle chord(score, GetCursor(), group);
  for (int stem = chord.NextStem(0); stem >= 0; stem = chord.NextStem(32767)) {
    SetOffset(stem);
    const std::uint8_t* s = GetRecordOfType(kTagStem, 36);
    const int notes = s ? s[stem_field::kDirection] >> stem_field::kNoteCountShift : 0;
    CObjectHandle note(score, GetCursor(), stem);
    for (int n = 0; n < notes && note.FindNextMatch(kTagNote); ++n) {
      Rect head;
      if (!note.GetRecordOfType(kTagNote, 18) ||
          !score->GetNoteHeadRect(GetCursor(), group, stem, note.GetOffset(), head))
        continue;
      FromStaffRect(head);
      // Half-open on both axes: a head from 10 to 18 takes x 10 through 17, so two heads that
      // touch cannot both claim the shared edge.
      if (head.left <= pageX && pageX < head.right && head.top <= pageY && pageY < head.bottom) return note.GetOffset();
    }
  }
  return -1;
}

int CStemHandle::HitTest(int pageX, int pageY) {
  const int own = GetOffset();
  int group = -1;
  const int note = SearchHeads(pageX, pageY, true, group);
  if (note < 0) {
    SetOffset(own);
    return -1;
  }
  // The search left this handle on the stem that was hit, so GetOffset() names that stem here, no
  // longer the starting record.
  GetScore()->SetStaffRecordCursor(0, group, GetOffset(), note, 0, note);
  return note;
}

int CStemHandle::FlipDirection(bool alsoByte29) {
  std::uint8_t* stem = GetRecordOfType(kTagStem, 36);
  constexpr std::uint8_t kBothWays = stem_field::kDown | stem_field::kUp;
  if (!stem || (stem[stem_field::kDirection] & kBothWays) == 0) return 0;
  // With one of the two direction bits set, the XOR clears it and sets the other; a stem with
  // neither was turned away above. The notes' head side is toggled below to go with the new
  // direction.
  stem[stem_field::kDirection] ^= kBothWays;
  if (alsoByte29) stem[stem_field::kFlipped] ^= stem_field::kFlippedBit;
  CObjectHandle walk(GetScore(), GetCursor(), GetOffset());
  for (int n = stem[stem_field::kDirection] >> stem_field::kNoteCountShift;
       n > 0 && !IsDetached() && walk.FindNextMatch(kTagNote); --n)
    if (std::uint8_t* note = walk.GetRecordOfType(kTagNote, 18)) note[note_field::kPlacement] ^= note_field::kHeadSide;
  return 1;
}

int CStemHandle::SetMarkWithNotes(int mode) {
  const std::uint8_t* stem = GetRecordOfType(kTagStem, 36);
  if (!stem) return -1;
  const int old = SetMarkFlag(mode);
  CObjectHandle walk(GetScore(), GetCursor(), GetOffset());
  for (int n = stem[stem_field::kDirection] >> stem_field::kNoteCountShift;
       n > 0 && !IsDetached() && walk.FindNextMatch(kTagNote); --n)
    walk.SetMarkFlag(mode);
  // The stem's own earlier mark; those of its notes are dropped.
  return old;
}

bool CStemHandle::IsSingleNoteOfVoice() const {
  const std::uint8_t* stem = GetRecordOfType(kTagStem, 36);
  if (!stem || (stem[stem_field::kDirection] >> stem_field::kNoteCountShift) != 1) return false;
  // The search for the group runs on a copy, so this handle stays on its stem. A single note under
  // a grcn gives false.
  CObjectHandle self = *this;
  const int group = self.FindGoverningGroup();
  return group >= 0 && CObjectHandle(GetScore(), GetCursor(), group).GetRecordOfType(kTagVrte, 24);
}

}  // namespace qv
