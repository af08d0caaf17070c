// Notes, rests and their stems at a page point of cursor 0's open staff.

#include "score/store/notes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/measures_internal.h"
#include "score/store/records.h"
#include "score/store/records/tie_slur.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv {
using namespace detail;

namespace {

constexpr int kStemHalfWidth = 4;
constexpr std::uint8_t kFlagsMask = 15;

int StemCount(const std::uint8_t* vertical) { return vertical[vrte_field::kStems] & vrte_field::kStemCountMask; }
int NoteCount(const std::uint8_t* stem) { return stem[stem_field::kDirection] >> stem_field::kNoteCountShift; }
void SetNoteCount(std::uint8_t* stem, int n) {
  stem[stem_field::kDirection] =
      static_cast<std::uint8_t>((stem[stem_field::kDirection] & kFlagsMask) | (n << stem_field::kNoteCountShift));
}
void SetStemCount(std::uint8_t* vertical, int n) {
  vertical[vrte_field::kStems] =
      static_cast<std::uint8_t>((vertical[vrte_field::kStems] & ~vrte_field::kStemCountMask) | (n & 15));
}

int StaffSpace(int h) { return (h + 2) / 4; }
// The staff-relative y of a step (inverse of StoGetStaffStep).
int StepY(int h, int step) { return h - (step - 128) * StaffSpace(h) / 2; }

// The page rectangles of cursor 0's staff and of the staves above and below
// it in the system (a missing neighbour is left unset).
struct StaffRects {
  Rect16 own{}, above{}, below{};
  bool hasAbove = false, hasBelow = false;
};
StaffRects RectsAround(ScoreStore* store) {
  StaffRects rs;
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff || !c->pStaff) return rs;
  rs.own = GetRect(c->pStaff, layout::kStaffRect);
  ChildList staves = ChildrenOf(store, *c, kLevelStaff);
  auto read = [&](int staff, Rect16& r) {
    if (staff < 0 || staff >= staves.count()) return false;
    BlockLockGuard g(staves.get(staff));
    if (g) r = GetRect(g.as<std::uint8_t>(), layout::kStaffRect);
    return static_cast<bool>(g);
  };
  rs.hasAbove = read(c->staff - 1, rs.above);
  rs.hasBelow = read(c->staff + 1, rs.below);
  return rs;
}

// The staff-relative y of a note head, on the staff its flags name.
int HeadY(const StaffRects& rs, const std::uint8_t* note) {
  const std::uint8_t f = note[note_field::kPlacement];
  const Rect16& r = (f & note_field::kOnStaffAbove) && rs.hasAbove   ? rs.above
                    : (f & note_field::kOnStaffBelow) && rs.hasBelow ? rs.below
                                                                     : rs.own;
  return r.top - rs.own.top + StepY(r.bottom - r.top, note[note_field::kStep]);
}

// A zeroed record of the tag at `at` of cursor 0's staff; every cursor's
// offsets from `at` on move behind it. Cursor 0's current record is `at`.
std::uint8_t* InsertAt(ScoreStore* store, int at, int size, RecordTag tag) {
  Staff s = Open(store, 0);
  if (!s.ok() || at < 0 || at > s.v.recordBytes) return nullptr;
  MakeCurrent(*s.rc, s.v, at);
  if (!StoInsertRecord(store, 0, size, StoFindTagType(tag))) return nullptr;
  s = Open(store, 0);
  RepairCursors(store, s.c->pStaff, at, size);
  s = Open(store, 0);
  MakeCurrent(*s.rc, s.v, at);
  return s.v.records + at;
}

// Removes n bytes at `at` of cursor 0's staff and moves the cursors.
bool RemoveRange(ScoreStore* store, int at, int n) {
  Staff s = Open(store, 0);
  if (!s.ok() || n < 1 || at < 0 || at + n > s.v.recordBytes) return false;
  MakeCurrent(*s.rc, s.v, at);
  if (!StoDeleteBytes(store, 0, n)) return false;
  // Fields inside the removed bytes fall back to its start.
  for (StoreCursor& c : store->cursors) {
    if (c.level < kLevelStaff || c.pStaff != s.c->pStaff || c.staff < 0) continue;
    StaffRecordCursor& rc = c.records[static_cast<std::size_t>(c.staff)];
    for (std::int16_t* f : {&rc.prevVoice, &rc.voice, &rc.stem, &rc.note, &rc.prevRecord, &rc.current})
      if (*f >= at && *f < at + n) *f = static_cast<std::int16_t>(at);
  }
  RepairCursors(store, s.c->pStaff, at + n, -n);
  return true;
}

// Hands each stem group of a vertical, in order, to `each` (its offset).
template <class Each>
void ForEachStemOf(const StaffView& v, int vertical, Each&& each) {
  int off = vertical + v.records[vertical + 4];
  // Records of the vertical as a whole (its arpeggio) stand before the first stem.
  while (StemCount(v.records + vertical) > 0 && off < v.recordBytes && v.knownAt(off) && !Is(v, off, kTagStem) &&
         !Is(v, off, kTagVrte) && !Is(v, off, kTagGrcn) && !Is(v, off, kTagSend))
    off += std::max<int>(v.records[off + 4], 1);
  for (int k = StemCount(v.records + vertical); k > 0 && Is(v, off, kTagStem); --k) {
    each(off);
    // The last stem's group is not measured: nothing follows it here.
    if (k > 1) off += std::max(StoGetStemGroupSize(v.records + off, v.recordBytes - off), 1);
  }
}

// The stem groups of a vertical: their offsets.
std::vector<int> StemsOf(const StaffView& v, int vertical) {
  std::vector<int> stems;
  ForEachStemOf(v, vertical, [&](int off) { stems.push_back(off); });
  return stems;
}

std::vector<int> NotesOf(const StaffView& v, int stem) {
  std::vector<int> notes;
  const int end = stem + StoGetStemGroupSize(v.records + stem, v.recordBytes - stem);
  for (int off = stem + v.records[stem + 4]; off < end && v.knownAt(off);) {
    if (Is(v, off, kTagNote)) notes.push_back(off);
    off += std::max(StoGetRecordSize(v.records + off, end - off), 1);
  }
  return notes;
}

// The horizontal extent of a vertical: its stems' boxes, else its own box.
bool VerticalExtent(const StaffView& v, int vertical, int& left, int& right) {
  // Walked in place: note insertion asks this of every vertical it passes.
  const Rect16 own = GetRect(v.records + vertical, record_field::kBox);
  left = own.left;
  right = own.right;
  bool first = true;
  ForEachStemOf(v, vertical, [&](int stem) {
    const Rect16 r = GetRect(v.records + stem, record_field::kBox);
    left = first ? r.left : std::min<int>(left, r.left);
    right = first ? r.right : std::max<int>(right, r.right);
    first = false;
  });
  return true;
}

bool IsMultiMeasureRest(const std::uint8_t* stem) { return stem[16] & kMultiMeasureRestBit; }

bool ExtentMeets(const StaffView& v, int vertical, int x, int pad) {
  int left = 0, right = 0;
  VerticalExtent(v, vertical, left, right);
  return left <= x + pad && x - pad <= right;
}

// The vertical a new stem at x joins: the chord nearest x when it reaches
// the point, else the first vertical with the tag whose extent meets x +- pad.
int FindJoinVertical(ScoreStore* store, const StaffView& v, int x, int pad, RecordTag tag) {
  if (tag == kTagVrte && StoSeekRecordNearX(store, 0, x)) {
    const int nearest = StoGetCurrentRecordOffset(store, 0);
    if (Is(v, nearest, tag) && ExtentMeets(v, nearest, x, pad)) return nearest;
  }
  for (int off = 0; off >= 0 && off < v.recordBytes; off = NextTop(v, off))
    if (Is(v, off, tag) && ExtentMeets(v, off, x, pad)) return off;
  return -1;
}

// The box a stem is hit in: its own box widened by a staff space, reaching
// over its note heads.
Rect16 StemHitBox(const StaffView& v, int stem, int h, const StaffRects& rs) {
  Rect16 r = GetRect(v.records + stem, record_field::kBox);
  const int space = StaffSpace(h);
  int top = r.top, bottom = r.bottom;
  for (int n : NotesOf(v, stem)) {
    const int y = HeadY(rs, v.records + n);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  r.left = static_cast<std::int16_t>(r.left - space);
  r.right = static_cast<std::int16_t>(r.right + space);
  r.top = static_cast<std::int16_t>(top - space / 2);
  r.bottom = static_cast<std::int16_t>(bottom + space / 2);
  return r;
}

void SetChordCursor(ScoreStore* store, int vertical, int stem, int note) {
  Staff s = Open(store, 0);
  if (!s.ok()) return;
  s.rc->voice = static_cast<std::int16_t>(vertical);
  s.rc->stem = static_cast<std::int16_t>(stem);
  s.rc->note = static_cast<std::int16_t>(note);
  MakeCurrent(*s.rc, s.v, vertical);
}

void UpdatePerformance(ScoreStore* store, int position) {
  if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(store, 0, position);
}

constexpr int kCrossStaffBits = note_field::kOnStaffAbove | note_field::kOnStaffBelow;

// The step counted on this staff of a step on the staff the flags name.
int EffectiveStep(int step, int crossFlags) {
  if (crossFlags & note_field::kOnStaffAbove) return step + 64;
  if (crossFlags & note_field::kOnStaffBelow) return step - 64;
  return step;
}

// Inserts a note into the stem at its step's place (highest first); the
// note's offset, or -1 when the step is already there or the stem is full.
// The step is counted on the staff the cross-staff flags name.
bool g_markInsertedNotes = false;

int InsertNoteIntoStem(ScoreStore* store, int stem, int step, int crossFlags = 0) {
  Staff s = Open(store, 0);
  const std::vector<int> notes = NotesOf(s.v, stem);
  if (static_cast<int>(notes.size()) >= kMaxNotesInStem) return -1;
  const int wanted = EffectiveStep(step, crossFlags);
  int at = stem + s.v.records[stem + 4];
  for (int n : notes) {
    const int other = StoGetEffectiveStep(s.v.records + n);
    if (other == wanted) return -1;
    if (other < wanted) break;
    at = n + StoGetNoteItemSize(s.v.records + n, s.v.recordBytes - n);
  }
  std::uint8_t* note = InsertAt(store, at, kNoteRecordSize, kTagNote);
  if (!note) return -1;
  note[note_field::kStep] = static_cast<std::uint8_t>(step);
  note[note_field::kPlacement] = static_cast<std::uint8_t>(crossFlags & kCrossStaffBits);
  note[note_field::kPlayedVelocity] = note[note_field::kVelocity] = kDefaultNoteVelocity;
  if (g_markInsertedNotes) note[note_field::kByte15] |= note_field::kInsertedMark;
  s = Open(store, 0);
  SetNoteCount(s.v.records + stem, NoteCount(s.v.records + stem) + 1);
  return at;
}

// A measure holding a multi-measure rest takes nothing else: true when the
// measure around the staff-relative x holds one.
bool MeasureHoldsMultiMeasureRest(const StaffView& v, int x) {
  bool found = false;
  for (int off = 0; off >= 0 && off < v.recordBytes; off = NextTop(v, off)) {
    const int left = GetS16(v.records + off, record_field::kBox);
    if (Is(v, off, kTagBarl)) {
      if (left > x) break;
      found = false;
      continue;
    }
    if (!Is(v, off, kTagVrte)) continue;
    for (int stem : StemsOf(v, off)) found = found || IsMultiMeasureRest(v.records + stem);
  }
  return found;
}

// A measure holding a measure-repeat sign takes no notes either. A barline
// at x or left of it opens the measure, as where the sign is inserted.
bool MeasureHoldsRepeatSign(const StaffView& v, int x) {
  int from = std::numeric_limits<int>::min(), to = std::numeric_limits<int>::max();
  for (int off = 0; off >= 0 && off < v.recordBytes; off = NextTop(v, off))
    if (const int left = GetS16(v.records + off, record_field::kBox); Is(v, off, kTagBarl)) {
      if (left <= x) from = std::max(from, left);
      else to = std::min(to, left);
    }
  for (int off = 0; off >= 0 && off < v.recordBytes; off = NextTop(v, off))
    if (const int left = GetS16(v.records + off, record_field::kBox);
        Is(v, off, kTagRepe) && v.records[off + mark_field::kCode] == mark_field::kMeasureRepeat && left >= from &&
        left < to)
      return true;
  return false;
}

// The place of a new stem among the stems of a vertical, so the stems keep
// their order from top to bottom: before the first stem the rules below
// match, else after the last stem group (-1: no place). `y` and `step` are
// the point's staff-relative y and raw staff step.
int FindStemSlot(const StaffView& v, int vertical, int y, int step, const StemRequest& rq, int appendAt) {
  const std::vector<int> stems = StemsOf(v, vertical);
  if (stems.empty()) return vertical + kVerticalRecordSize;
  const int flags = rq.stemFlags & kFlagsMask;
  const bool up = (flags & stem_field::kUp) != 0, down = !up && (flags & stem_field::kDown) != 0;
  if (rq.isNote && !up && !down && flags != 0) return -1;
  for (int st : stems) {
    const std::uint8_t* stem = v.records + st;
    const Rect16 box = GetRect(stem, record_field::kBox);
    const bool below = (box.top + box.bottom) / 2 > y;
    const int bits = stem[stem_field::kDirection] & kFlagsMask;
    const bool stemUp = (bits & stem_field::kUp) != 0, stemDown = !stemUp && (bits & stem_field::kDown) != 0;
    const std::vector<int> notes = NotesOf(v, st);
    const auto holds = [&](int p) {
      return std::any_of(notes.begin(), notes.end(), [&](int n) { return v.records[n + note_field::kStep] == p; });
    };
    const bool neitherMatches = below && (bits == 0 || notes.empty());
    if (!rq.isNote) {
      if (below || (up && stemDown)) return st;
    } else if (up) {
      if (stemUp && holds(step)) return -1;
      if (stemDown) return st;
      if (!stemUp && neitherMatches) return st;
      if (stemUp && !notes.empty() && v.records[notes.back() + note_field::kStep] < step) return st;
    } else if (down) {
      if (stemUp) continue;
      if (stemDown && holds(step)) return -1;
      if (stemDown && !notes.empty() && v.records[notes.front() + note_field::kStep] < step) return st;
      if (!stemDown && neitherMatches) return st;
    } else if (below) {
      return st;
    }
  }
  return appendAt;
}

int InsertStem(ScoreStore* store, Point16 pagePoint, const StemRequest& rq, bool grace) {
  Staff s = Open(store, 0);
  if (!s.ok()) return kInsertRefused;
  const Rect16 sr = GetRect(s.c->pStaff, layout::kStaffRect);
  if (pagePoint.x < sr.left || pagePoint.x > sr.right) return kInsertRefused;
  const int h = sr.bottom - sr.top;
  const Point16 p = StaffPoint(*s.c, pagePoint);
  const int step = StoGetStaffStep(store, 0, p);
  const int pad = (h + 16) / 32 + (h + 8) / 16;
  const RecordTag tag = grace ? kTagGrcn : kTagVrte;
  if (MeasureHoldsMultiMeasureRest(s.v, p.x) || MeasureHoldsRepeatSign(s.v, p.x)) return kInsertRefused;

  int vertical = FindJoinVertical(store, s.v, p.x, pad, tag);
  if (vertical >= 0) {
    const std::vector<int> stems = StemsOf(s.v, vertical);
    if (!grace && static_cast<int>(stems.size()) >= kMaxStemsInVertical) return kInsertVerticalFull;
    const int direction = rq.stemFlags & (stem_field::kUp | stem_field::kDown);
    for (int st : stems) {
      const std::uint8_t* other = s.v.records + st;
      if (IsMultiMeasureRest(other)) return kInsertRefused;
      if (!rq.isNote || direction == 0 || (other[stem_field::kDirection] & direction) == 0) continue;
      for (int n : NotesOf(s.v, st))
        if (s.v.records[n + note_field::kStep] == step) return kInsertRefused;
    }
  } else {
    if (!StoSeekRecordAtX(store, 0, p.x)) return kInsertRefused;
    vertical = StoGetCurrentRecordOffset(store, 0);
    std::uint8_t* r = InsertAt(store, vertical, kVerticalRecordSize, tag);
    if (!r) return kInsertRefused;
    PutRect(r, record_field::kBox,
            Rect16{static_cast<std::int16_t>(p.x - kStemHalfWidth), 0, static_cast<std::int16_t>(p.x + kStemHalfWidth),
                   static_cast<std::int16_t>(h)});
  }
  SetChordCursor(store, vertical, 0, 0);
  const int appendAt = StoSeekStemAppendPoint(store, 0);
  s = Open(store, 0);  // a new vertical may have moved the records
  const int stemAt = FindStemSlot(s.v, vertical, p.y, step, rq, appendAt);
  std::uint8_t* stem = stemAt >= 0 ? InsertAt(store, stemAt, kStemRecordSize, kTagStem) : nullptr;
  if (!stem) return kInsertRefused;
  stem[stem_field::kValue] = static_cast<std::uint8_t>(rq.code);
  stem[stem_field::kDots] = static_cast<std::uint8_t>(rq.dots);
  stem[stem_field::kDirection] = static_cast<std::uint8_t>(rq.stemFlags & kFlagsMask);
  if (rq.stemFlags & stem_field::kBeamed) stem[stem_field::kBeams] = static_cast<std::uint8_t>(rq.beamValue);
  stem[record_field::kFlags] |= kStemEditedFlag;
  s = Open(store, 0);
  SetStemCount(s.v.records + vertical, StemCount(s.v.records + vertical) + 1);
  StoInitStemVoice(s.c->pStaff, s.v.records + stemAt, 0);

  int note = 0;
  if (rq.isNote) {
    note = InsertNoteIntoStem(store, stemAt, step);
    if (note < 0) {
      // Undo the stem (and a vertical made for it) so nothing half-made stays.
      s = Open(store, 0);
      const std::uint16_t count = Get16(s.c->pStaff, layout::kStaffVoiceCounts);
      if (count > 0) Set16(s.c->pStaff, layout::kStaffVoiceCounts, count - 1);
      const bool alone = StemCount(s.v.records + vertical) == 1;
      if (alone) {
        RemoveRange(store, vertical, kVerticalRecordSize + kStemRecordSize);
      } else {
        SetStemCount(s.v.records + vertical, StemCount(s.v.records + vertical) - 1);
        RemoveRange(store, stemAt, kStemRecordSize);
      }
      return kInsertRefused;
    }
  }
  s = Open(store, 0);
  stem = s.v.records + stemAt;
  const std::int16_t top = static_cast<std::int16_t>(p.y - (rq.isNote ? 0 : kStemHalfWidth));
  const std::int16_t bottom = static_cast<std::int16_t>(p.y + (rq.isNote ? 0 : kStemHalfWidth));
  PutRect(stem, record_field::kBox,
          Rect16{static_cast<std::int16_t>(p.x - kStemHalfWidth), top, static_cast<std::int16_t>(p.x + kStemHalfWidth),
                 bottom});
  SetChordCursor(store, vertical, stemAt, note);
  if (rq.isNote) {
    StoLayoutNoteHeads(store, 0);
    SetChordCursor(store, vertical, stemAt, note);
  }
  UpdatePerformance(store, vertical);
  return vertical;
}

}  // namespace

bool StoSetMarkInsertedNotes(bool on) { return std::exchange(g_markInsertedNotes, on); }

int StoInsertNoteAt(ScoreStore* store, Point16 pagePoint, const StemRequest& request) {
  if (request.code & kMultiMeasureRestBit)
    return StoInsertMultiMeasureRest(store, pagePoint, request.code, request.dots);
  return InsertStem(store, pagePoint, request, false);
}

int StoInsertGraceNoteAt(ScoreStore* store, Point16 pagePoint, const StemRequest& request) {
  if (request.code & kMultiMeasureRestBit) return kInsertRefused;
  return InsertStem(store, pagePoint, request, true);
}

int StoInsertMultiMeasureRest(ScoreStore* store, Point16 pagePoint, int code, int halfWidth) {
  Staff s = Open(store, 0);
  if (!s.ok()) return kInsertRefused;
  const Rect16 sr = GetRect(s.c->pStaff, layout::kStaffRect);
  if (pagePoint.x < sr.left || pagePoint.x > sr.right) return kInsertRefused;
  const int x = pagePoint.x - sr.left;
  // The measure around x in every staff: only marks, text and signatures may
  // be there; the rest is centred between the last thing before it and the
  // next barline.
  int from = 1, to = -1;
  const bool empty = ForEachStaff(store, [&](int) {
    Staff t = Open(store, 0);
    // A chord counts only once the measure it stands in is known: chords of
    // earlier measures come before the barline that opens this one.
    int opens = 1, stop = -1;
    std::vector<int> chords;
    for (int off = 0; off >= 0 && off < t.v.recordBytes; off = NextTop(t.v, off)) {
      const std::uint8_t* r = t.v.records + off;
      const int left = GetS16(r, record_field::kBox), right = GetS16(r, record_field::kBoxRight);
      if (Is(t.v, off, kTagBarl)) {
        if (left > x) {
          stop = left;
          break;
        }
        opens = std::max(opens, right);
        chords.clear();
        continue;
      }
      const int type = TypeAt(t.v, off);
      if (IsAttribute(type) && left <= x) from = std::max(from, right);
      if (IsVertical(t.v, off)) chords.push_back(off);
    }
    for (int off : chords) {
      int l = 0, rr = 0;
      VerticalExtent(t.v, off, l, rr);
      if (rr >= opens) return false;
    }
    from = std::max(from, opens);
    to = stop >= 0 ? stop : sr.right - sr.left - 2;
    return true;
  });
  if (!empty || to <= from) return kInsertRefused;
  const int centre = (from + to) / 2;
  const int start = s.c->staff;
  int result = kInsertRefused;
  ForEachStaff(store, [&](int k) {
    Staff t = Open(store, 0);
    if (!StoSeekRecordAtX(store, 0, centre)) return false;
    const int vertical = StoGetCurrentRecordOffset(store, 0);
    std::uint8_t* v = InsertAt(store, vertical, kVerticalRecordSize, kTagVrte);
    if (!v) return false;
    const Rect16 box{static_cast<std::int16_t>(centre - halfWidth), 0, static_cast<std::int16_t>(centre - halfWidth),
                     static_cast<std::int16_t>(StoStaffHeight(store, 0))};
    PutRect(v, record_field::kBox, box);
    std::uint8_t* stem = InsertAt(store, vertical + kVerticalRecordSize, kStemRecordSize, kTagStem);
    if (!stem) return false;
    stem[stem_field::kValue] = static_cast<std::uint8_t>(code);
    stem[record_field::kFlags] |= kStemEditedFlag;
    PutRect(stem, record_field::kBox, box);
    t = Open(store, 0);
    SetStemCount(t.v.records + vertical, 1);
    StoInitStemVoice(t.c->pStaff, t.v.records + vertical + kVerticalRecordSize, 0);
    SetChordCursor(store, vertical, vertical + kVerticalRecordSize, 0);
    UpdatePerformance(store, vertical);
    if (k == start) result = vertical;
    return true;
  });
  if (result >= 0) StoRenumberMeasures(store, s.c->section);
  return result;
}

bool StoIsMultiMeasureRestAt(ScoreStore* store, Point16 pagePoint) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return false;
  CursorPosition saved;
  StoSaveCursorPosition(store, 0, saved);
  const int stem = StoFindChordStemAtPoint(store, pagePoint);
  StoRestoreCursorPosition(store, 0, saved);
  const Staff s = Open(store, 0);
  return stem >= 0 && s.ok() && IsMultiMeasureRest(s.v.records + stem);
}

int StoChangeMultiMeasureRest(ScoreStore* store, Point16 pagePoint, int code, bool remove) {
  if (!remove && !(code & kMultiMeasureRestBit)) return -1;
  const int stem = StoFindChordStemAtPoint(store, pagePoint);
  if (stem < 0) return -1;
  Staff s = Open(store, 0);
  if (!IsMultiMeasureRest(s.v.records + stem)) return -1;
  int left = 0, right = 0;
  VerticalExtent(s.v, s.rc->voice, left, right);
  const int x = (left + right) / 2, start = s.c->staff, section = s.c->section;
  const int reach = std::max(right - left, 4 * StaffSpace(StoStaffHeight(store, 0)));
  // The rest's part in each staff: the nearest multi-measure rest.
  std::vector<int> parts;
  const bool everywhere = ForEachStaff(store, [&](int) {
    const Staff t = Open(store, 0);
    int best = -1, distance = reach + 1;
    for (int off = 0; off >= 0 && off < t.v.recordBytes; off = NextTop(t.v, off)) {
      if (!Is(t.v, off, kTagVrte)) continue;
      const std::vector<int> stems = StemsOf(t.v, off);
      if (stems.empty() || !IsMultiMeasureRest(t.v.records + stems.front())) continue;
      int l = 0, r = 0;
      VerticalExtent(t.v, off, l, r);
      if (std::abs((l + r) / 2 - x) < distance) best = off, distance = std::abs((l + r) / 2 - x);
    }
    parts.push_back(best);
    return best >= 0;
  });
  if (!everywhere) return -1;
  int result = -1;
  ForEachStaff(store, [&](int k) {
    const int vertical = parts[static_cast<std::size_t>(k)];
    Staff t = Open(store, 0);
    std::uint8_t* first = t.v.records + StemsOf(t.v, vertical).front();
    if (remove) {
      const std::size_t count = layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(first[stem_field::kVoice] & 3);
      if (!RemoveRange(store, vertical, StoGetVoiceRecordSize(t.v.records + vertical, t.v.recordBytes - vertical)))
        return false;
      t = Open(store, 0);
      if (Get16(t.c->pStaff, count) > 0) Set16(t.c->pStaff, count, Get16(t.c->pStaff, count) - 1);
      UpdatePerformance(store, -vertical);
    } else {
      first[16] = static_cast<std::uint8_t>(code);
      first[5] |= kStemEditedFlag;
      UpdatePerformance(store, vertical);
    }
    if (k == start) result = remove ? 0 : vertical;
    return true;
  });
  StoRenumberMeasures(store, section);
  return result;
}

int StoFindChordStemAtPoint(ScoreStore* store, Point16 pagePoint) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const int h = StoStaffHeight(store, 0);
  const Point16 p = StaffPoint(*s.c, pagePoint);
  const StaffRects rs = RectsAround(store);
  int found = -1, foundVertical = -1;
  for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    if (!IsVertical(s.v, off)) continue;
    for (int stem : StemsOf(s.v, off)) {
      const Rect16 r = StemHitBox(s.v, stem, h, rs);
      if (r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom) {
        found = stem;
        foundVertical = off;
      }
    }
  }
  if (found >= 0) SetChordCursor(store, foundVertical, found, 0);
  return found;
}

int StoFindNoteAtPoint(ScoreStore* store, Point16 pagePoint) {
  const int stem = StoFindChordStemAtPoint(store, pagePoint);
  if (stem < 0) return -1;
  Staff s = Open(store, 0);
  // A head drawn on the staff above or below is found there.
  int flags = 0;
  const int step = StoGetNeighbourStaffStep(store, pagePoint, flags);
  const int wanted = EffectiveStep(step, flags);
  int best = -1, distance = 2;
  for (int n : NotesOf(s.v, stem)) {
    const int d = std::abs(StoGetEffectiveStep(s.v.records + n) - wanted);
    if (d < distance) {
      best = n;
      distance = d;
    }
  }
  if (best >= 0) s.rc->note = static_cast<std::int16_t>(best);
  return best;
}

int StoChangeStemAt(ScoreStore* store, Point16 pagePoint, const StemRequest& request) {
  const int stem = StoFindChordStemAtPoint(store, pagePoint);
  if (stem < 0) return -1;
  Staff s = Open(store, 0);
  std::uint8_t* r = s.v.records + stem;
  const bool hasNotes = NoteCount(r) > 0;
  // A note does not become a rest here, nor a rest a note, nor either a
  // multi-measure rest.
  if (IsMultiMeasureRest(r) && (request.code & kMultiMeasureRestBit))
    return StoChangeMultiMeasureRest(store, pagePoint, request.code, false);
  if (hasNotes != request.isNote || IsMultiMeasureRest(r) || (request.code & kMultiMeasureRestBit)) return -1;
  r[stem_field::kValue] = static_cast<std::uint8_t>(request.code);
  r[stem_field::kDots] = static_cast<std::uint8_t>(request.dots);
  r[stem_field::kDirection] =
      static_cast<std::uint8_t>((r[stem_field::kDirection] & ~kFlagsMask) | (request.stemFlags & kFlagsMask));
  r[stem_field::kBeams] = (request.stemFlags & stem_field::kBeamed) ? static_cast<std::uint8_t>(request.beamValue) : 0;
  r[record_field::kFlags] |= kStemEditedFlag;
  const int vertical = s.rc->voice;
  if (hasNotes) StoLayoutNoteHeads(store, 0);
  UpdatePerformance(store, vertical);
  return vertical;
}

namespace {
// The link ids of the ties in the note items from `from` up to `end`.
std::vector<int> TieIdsIn(const StaffView& v, int from, int end) {
  std::vector<int> ids;
  for (int off = from; off < end && v.knownAt(off);) {
    const std::uint8_t* r = v.records + off;
    if ((Is(v, off, kTagTieb) || Is(v, off, kTagTieEnd)) && r[record_field::kLength] >= curve_field::kId + 2)
      ids.push_back(Get16(r, curve_field::kId));
    off += std::max<int>(r[record_field::kLength], 1);
  }
  return ids;
}

// Ties starting or ending at the note (or, with note -1, at any note of the
// stem) go at both ends: a tie whose one end is deleted would leave its
// other note marked tied, and playback would hold it.
void DeleteTiesAt(ScoreStore* store, Point16 pagePoint, bool wholeStem) {
  const int stem = StoFindChordStemAtPoint(store, pagePoint);
  if (stem < 0) return;
  Staff s = Open(store, 0);
  std::vector<int> ids;
  if (wholeStem) {
    ids = TieIdsIn(s.v, stem, stem + StoGetStemGroupSize(s.v.records + stem, s.v.recordBytes - stem));
  } else {
    const int note = StoFindNoteAtPoint(store, pagePoint);
    if (note < 0) return;
    s = Open(store, 0);
    ids = TieIdsIn(s.v, note, note + StoGetNoteItemSize(s.v.records + note, s.v.recordBytes - note));
  }
  for (const int id : ids) StoDeleteTie(store, id);
}

// The offset of the top-level record before `at` (-1 when none) and of the
// one at `at` of cursor 0's staff.
int TopLevelBefore(const StaffView& v, int at) {
  int prev = -1;
  for (int off = 0; off < at && v.knownAt(off);) {
    prev = off;
    off += std::max(StoGetRecordSize(v.records + off, v.recordBytes - off), 1);
  }
  return prev;
}

// After a vertical went at `at`: a slur left with nothing between its start
// and its end goes too.
void DeleteEmptySlurAt(ScoreStore* store, int at) {
  Staff s = Open(store, 0);
  if (!s.ok()) return;
  auto next = [&](int off) {
    return s.v.knownAt(off) ? off + std::max(StoGetRecordSize(s.v.records + off, s.v.recordBytes - off), 1) : -1;
  };
  int start = -1;
  const int prev = TopLevelBefore(s.v, at);
  if (prev >= 0 && Is(s.v, prev, kTagSlur) && at < s.v.recordBytes && Is(s.v, at, kTagSlurEnd)) start = prev;
  const int after = at < s.v.recordBytes ? next(at) : -1;
  if (start < 0 && at < s.v.recordBytes && Is(s.v, at, kTagSlur) && after >= 0 && after < s.v.recordBytes &&
      Is(s.v, after, kTagSlurEnd))
    start = at;
  if (start < 0) return;
  // Only the slur's own end: another slur's end next to it leaves both be.
  const int pair = StoFindSpanningPair(store, Rect16{-1, -1, -1, static_cast<std::int16_t>(start)}, kTypeSlur);
  if (pair == -1 || ((pair >> 16) & 0xffff) != next(start)) return;
  StoDeleteSpanningSymbol(store, Rect16{-1, -1, -1, static_cast<std::int16_t>(start)}, kTypeSlur);
}

// The note at the point, or the whole stem with `wholeStem` (and always when
// the note is the stem's only one).
int DeleteAt(ScoreStore* store, Point16 pagePoint, bool wholeStem) {
  int stem = StoFindChordStemAtPoint(store, pagePoint);
  if (stem < 0) return -1;
  Staff s = Open(store, 0);
  if (!IsMultiMeasureRest(s.v.records + stem)) {
    DeleteTiesAt(store, pagePoint, wholeStem || NotesOf(s.v, stem).size() <= 1);
    stem = StoFindChordStemAtPoint(store, pagePoint);
    if (stem < 0) return -1;
    s = Open(store, 0);
  }
  // A multi-measure rest stands in every staff of the system.
  if (IsMultiMeasureRest(s.v.records + stem)) return StoChangeMultiMeasureRest(store, pagePoint, 0, true);
  const int vertical = s.rc->voice;
  const std::vector<int> notes = NotesOf(s.v, stem);
  if (!wholeStem && notes.size() > 1) {
    const int note = StoFindNoteAtPoint(store, pagePoint);
    if (note < 0) return -1;
    s = Open(store, 0);
    const int crossFlags = s.v.records[note + note_field::kPlacement] & kCrossStaffBits;
    if (!RemoveRange(store, note, StoGetNoteItemSize(s.v.records + note, s.v.recordBytes - note))) return -1;
    // The neighbouring staff no longer counts the head drawn on it.
    if (crossFlags) StoAdjustCrossStaffCount(store, 0, crossFlags, 0);
    s = Open(store, 0);
    SetNoteCount(s.v.records + stem, NoteCount(s.v.records + stem) - 1);
    SetChordCursor(store, vertical, stem, 0);
    StoLayoutNoteHeads(store, 0);
    SetChordCursor(store, vertical, stem, 0);
    UpdatePerformance(store, vertical);
    return vertical;
  }
  // A glissando leaving or reaching the stem is let go at both ends first:
  // its partner would be left pointing at nothing.
  if (s.v.records[stem + stem_field::kGlissando] != 0) {
    StoClearStemGlissando(store, 0, stem);
    s = Open(store, 0);
  }
  // The stem goes with its voice count; the vertical when it was alone.
  std::uint8_t* r = s.v.records + stem;
  const std::size_t count = layout::kStaffVoiceCounts + 2 * static_cast<std::size_t>(r[stem_field::kVoice] & 3);
  const bool measures = IsMultiMeasureRest(r);
  const bool alone = StemCount(s.v.records + vertical) <= 1;
  const int at = alone ? vertical : stem;
  if (alone) {
    // A cross-staff arpeggio of the vertical lets its partner staff go.
    for (int off = vertical + s.v.records[vertical + record_field::kLength]; off < stem && s.v.knownAt(off);
         off += std::max<int>(s.v.records[off + record_field::kLength], 1)) {
      if (!Is(s.v, off, kTagArpg)) continue;
      StoSetCurrentRecord(store, 0, off);
      StoSplitCrossStaffArpeggio(store, 0);
      s = Open(store, 0);
      break;
    }
    r = s.v.records + stem;
  }
  const int size = alone ? StoGetVoiceRecordSize(s.v.records + vertical, s.v.recordBytes - vertical)
                         : StoGetStemGroupSize(r, s.v.recordBytes - stem);
  bool crossStaff = false;
  for (int n : NotesOf(s.v, stem))
    crossStaff = crossStaff || (s.v.records[n + note_field::kPlacement] & kCrossStaffBits);
  if (!RemoveRange(store, at, size)) return -1;
  if (crossStaff) StoUpdateNeighbourCrossCounts(store, 0);
  if (alone) DeleteEmptySlurAt(store, at);
  s = Open(store, 0);
  if (Get16(s.c->pStaff, count) > 0) Set16(s.c->pStaff, count, Get16(s.c->pStaff, count) - 1);
  if (!alone) SetStemCount(s.v.records + vertical, StemCount(s.v.records + vertical) - 1);
  if (!alone) SetChordCursor(store, vertical, 0, 0);
  UpdatePerformance(store, alone ? -at : vertical);
  if (measures) StoRenumberMeasures(store, s.c->section);
  return alone ? 0 : vertical;
}
}  // namespace

int StoDeleteNoteAt(ScoreStore* store, Point16 pagePoint) { return DeleteAt(store, pagePoint, false); }
int StoDeleteStemAt(ScoreStore* store, Point16 pagePoint) { return DeleteAt(store, pagePoint, true); }

namespace {
// After a note of the stem changed: the stem marked, its heads laid out,
// the performance told. The vertical's offset.
int FinishNoteEdit(ScoreStore* store, int vertical, int stem, int note) {
  Staff s = Open(store, 0);
  s.v.records[stem + 5] |= kStemEditedFlag;
  SetChordCursor(store, vertical, stem, note);
  StoLayoutNoteHeads(store, 0);
  SetChordCursor(store, vertical, stem, note);
  UpdatePerformance(store, vertical);
  return vertical;
}
}  // namespace

int StoGetNeighbourStaffStep(ScoreStore* store, Point16 pagePoint, int& flags) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff || !c->pStaff) return -1;
  const int own = StoGetStaffStep(store, 0, StaffPoint(*c, pagePoint));
  if (own >= note_field::kBottomLineStep && own <= note_field::kTopLineStep) {
    flags &= ~kCrossStaffBits;
    return own;
  }
  const StaffRects rs = RectsAround(store);
  const struct {
    bool has;
    const Rect16& rect;
    int flag;
  } neighbours[] = {{rs.hasAbove, rs.above, note_field::kOnStaffAbove},
                    {rs.hasBelow, rs.below, note_field::kOnStaffBelow}};
  // A staff the point lies on goes before the one the flags name.
  for (const bool byFlags : {false, true})
    for (const auto& n : neighbours) {
      if (!n.has) continue;
      if (byFlags ? (flags & n.flag) != 0 : (pagePoint.y >= n.rect.top && pagePoint.y <= n.rect.bottom)) {
        flags = (flags & ~kCrossStaffBits) | n.flag;
        return StepInStaff(n.rect, pagePoint.y);
      }
    }
  flags &= ~kCrossStaffBits;
  return own;
}

int StoAddNoteToChord(ScoreStore* store, Point16 pagePoint) {
  const int stem = StoFindChordStemAtPoint(store, pagePoint);
  if (stem < 0) return -1;
  Staff s = Open(store, 0);
  const int vertical = s.rc->voice;
  const int notes = NoteCount(s.v.records + stem);
  if (notes < 1 || notes >= kMaxNotesInStem) return -1;
  int flags = 0;
  const int step = StoGetNeighbourStaffStep(store, pagePoint, flags);
  const int note = InsertNoteIntoStem(store, stem, step, flags);
  if (note < 0) return -1;
  if (flags) StoAdjustCrossStaffCount(store, 0, 0, flags);
  // The stem reaches over the new head, and its vertical over the stem.
  s = Open(store, 0);
  const Point16 p = StaffPoint(*s.c, pagePoint);
  const int pad = (StoStaffHeight(store, 0) + 4) / 8;
  const Rect16 head{static_cast<std::int16_t>(p.x - pad), static_cast<std::int16_t>(p.y - pad),
                    static_cast<std::int16_t>(p.x + pad), static_cast<std::int16_t>(p.y + pad)};
  const auto cover = [&](int at, const Rect16& r) {
    Rect16 b = GetRect(s.v.records + at, record_field::kBox);
    if (!StoUnionRect(b, b, r)) b = r;
    PutRect(s.v.records + at, record_field::kBox, b);
    return b;
  };
  cover(vertical, cover(stem, head));
  return FinishNoteEdit(store, vertical, stem, note);
}

int StoMoveNoteAt(ScoreStore* store, Point16 from, Point16 to) {
  int note = StoFindNoteAtPoint(store, from);
  if (note < 0) return -1;
  Staff s = Open(store, 0);
  int vertical = s.rc->voice, stem = s.rc->stem;
  // The head may go onto the staff above or below, or come back from it.
  const int oldFlags = s.v.records[note + note_field::kPlacement] & kCrossStaffBits;
  int flags = oldFlags;
  const int step = StoGetNeighbourStaffStep(store, to, flags);
  if (step < 0) return -1;
  const int wanted = EffectiveStep(step, flags);
  if (StoGetEffectiveStep(s.v.records + note) == wanted) return -1;
  for (int n : NotesOf(s.v, stem))
    if (n != note && StoGetEffectiveStep(s.v.records + n) == wanted) return -1;
  // A tie would join the moved head to a note of another pitch: its ties go
  // at both ends first. Without an editor to take them the move is refused.
  if (StoGetNoteItemSize(s.v.records + note, s.v.recordBytes - note) != kNoteRecordSize) {
    DeleteTiesAt(store, from, false);
    note = StoFindNoteAtPoint(store, from);
    if (note < 0) return -1;
    s = Open(store, 0);
    // Removing the partner halves may have moved the chord.
    vertical = s.rc->voice;
    stem = s.rc->stem;
    if (StoGetNoteItemSize(s.v.records + note, s.v.recordBytes - note) != kNoteRecordSize) return -1;
  }
  std::uint8_t saved[kNoteRecordSize];
  std::memcpy(saved, s.v.records + note, sizeof saved);
  if (!RemoveRange(store, note, kNoteRecordSize)) return -1;
  s = Open(store, 0);
  SetNoteCount(s.v.records + stem, NoteCount(s.v.records + stem) - 1);
  const int at = InsertNoteIntoStem(store, stem, step, flags);
  if (at < 0) return -1;
  s = Open(store, 0);
  saved[note_field::kStep] = static_cast<std::uint8_t>(step);
  saved[note_field::kPlacement] = static_cast<std::uint8_t>((saved[note_field::kPlacement] & ~kCrossStaffBits) | flags);
  std::memcpy(s.v.records + at, saved, sizeof saved);
  if (flags != oldFlags) StoAdjustCrossStaffCount(store, 0, oldFlags, flags);
  return FinishNoteEdit(store, vertical, stem, at);
}

int StoSetNoteMarkAt(ScoreStore* store, Point16 pagePoint, int kind, int value) {
  const int note = StoFindNoteAtPoint(store, pagePoint);
  if (note < 0 || (kind != kNoteMarkAccidental && kind != kNoteMarkOther)) return 0;
  Staff s = Open(store, 0);
  s.v.records[note + (kind == kNoteMarkAccidental ? 12 : 11)] = static_cast<std::uint8_t>(value);
  s.v.records[s.rc->stem + 5] |= kStemEditedFlag;
  UpdatePerformance(store, s.rc->voice);
  return 1;
}

int StoClearNoteMarkAt(ScoreStore* store, Point16 pagePoint, int kind) {
  return StoSetNoteMarkAt(store, pagePoint, kind, 0);
}

namespace {

// Records looked back over from a barline: the measure's start lies among
// the five before it (a barline) or the four before it (the staff's start).
constexpr std::size_t kKeptRecords = 6, kBarlineReach = 5, kStartReach = 4;
constexpr int kWholeRestCode = 2;

bool AmongLast(const StaffView& v, const std::deque<int>& last, std::size_t reach, RecordTag tag) {
  for (std::size_t i = 0; i < reach && i < last.size(); ++i)
    if (Is(v, last[last.size() - 1 - i], tag)) return true;
  return false;
}

// The page columns of the chords of the staves above and below cursor 0's
// staff that draw heads on it (cross-staff notes): a measure of this staff
// where one stands is not empty.
std::vector<std::pair<int, int>> HeadsFromNeighbours(ScoreStore* store) {
  std::vector<std::pair<int, int>> columns;
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff || !c->pStaff) return columns;
  ChildList staves = ChildrenOf(store, *c, kLevelStaff);
  const auto collect = [&](int staff, std::uint8_t towardsUs) {
    if (staff < 0 || staff >= staves.count()) return;
    BlockLockGuard g(staves.get(staff));
    if (!g) return;
    std::uint8_t* block = g.as<std::uint8_t>();
    const int dx = GetRect(block, layout::kStaffRect).left;
    int left = 0, right = 0;
    ForEachRecord(StaffView(block), [&](int, const std::uint8_t* rec) {
      if (TagEq(rec, kTagVrte) || TagEq(rec, kTagGrcn)) {
        left = GetS16(rec, record_field::kBoxLeft);
        right = GetS16(rec, record_field::kBoxRight);
      } else if (TagEq(rec, kTagNote) && (rec[note_field::kPlacement] & towardsUs)) {
        columns.emplace_back(left + dx, right + dx);
      }
    });
  };
  collect(c->staff - 1, note_field::kOnStaffBelow);
  collect(c->staff + 1, note_field::kOnStaffAbove);
  return columns;
}

// The whole rests of one staff; kInsertVerticalFull ends the staff.
int FillStaff(ScoreStore* store, const std::function<void(int)>& layOut) {
  int inserted = 0;
  // Looked for once, at the first gap: most staves have none.
  std::optional<std::vector<std::pair<int, int>>> fromNeighbours;
  for (bool again = true; again;) {
    again = false;
    Staff s = Open(store, 0);
    if (!s.ok()) break;
    const Rect16 sr = GetRect(s.c->pStaff, layout::kStaffRect);
    const int h = sr.bottom - sr.top;
    std::deque<int> last;
    for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
      if (Is(s.v, off, kTagBarl) && !last.empty()) {
        const int prev = last.back();
        const int type = TypeAt(s.v, prev);
        const bool afterBarline = last.size() >= 2 && Is(s.v, last[last.size() - 2], kTagBarl);
        const bool opens =
            type == kTypeBarline || type == kTypeKey || type == kTypeTime || (type == kTypeClef && afterBarline);
        const int right = GetS16(s.v.records + prev, record_field::kBoxRight);
        const int left = GetS16(s.v.records + off, record_field::kBox);
        const auto drawnHere = [&] {
          if (!fromNeighbours) fromNeighbours = HeadsFromNeighbours(store);
          return std::any_of(fromNeighbours->begin(), fromNeighbours->end(), [&](const std::pair<int, int>& col) {
            return col.second > right + sr.left && col.first < left + sr.left;
          });
        };
        if (opens && left - right > h &&
            (AmongLast(s.v, last, kBarlineReach, kTagBarl) || AmongLast(s.v, last, kStartReach, kTagSbeg)) &&
            !drawnHere()) {
          StemRequest rest;
          rest.code = kWholeRestCode;
          const Point16 at{static_cast<std::int16_t>((right + left) / 2 - (left - right) / 8 + sr.left),
                           static_cast<std::int16_t>((sr.top + sr.bottom) / 2)};
          const int vertical = StoInsertNoteAt(store, at, rest);
          if (vertical == kInsertVerticalFull) return inserted;
          if (vertical >= 0) {
            ++inserted;
            if (layOut) layOut(vertical);
            again = true;  // the offsets behind the rest moved
            break;
          }
        }
      }
      last.push_back(off);
      if (last.size() > kKeptRecords) last.pop_front();
    }
  }
  return inserted;
}

}  // namespace

int StoFillStaffGaps(ScoreStore* store, bool fromSectionStart, const std::function<void(int)>& layOut) {
  StoreCursor* c = Cur(store, 0);
  if (!c) return -1;
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 0, saved) != 0;
  if (fromSectionStart ? c->level < kLevelSection || !StoSeekPage(store, 0, 0) || !StoSeekSystem(store, 0, 0)
                       : c->level < kLevelSystem) {
    if (restore) StoRestoreCursorPosition(store, 0, saved);
    return -1;
  }
  int inserted = 0;
  do {
    const int count = StoGetStaffCount(store, 0);
    for (int k = 0; k < count && StoSeekStaff(store, 0, k) == kLevelStaff; ++k) inserted += FillStaff(store, layOut);
  } while (StoStepSystem(store, 0, kSeekNext) > 0);
  if (restore) StoRestoreCursorPosition(store, 0, saved);
  return inserted;
}

}  // namespace qv
