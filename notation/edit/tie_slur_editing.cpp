// Inserting and removing ties, inserting and shaping slurs.

#include <algorithm>
#include <functional>
#include <vector>

#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/curve_geometry.h"
#include "notation/layout/tie_notes.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/score_access.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace tie_notes;
namespace {

// Ties inserted or deleted answer with kDone, slurs and grabbed curves with kShaped; 0 stands for
// an edit that did not take place.
constexpr int kDone = 4, kShaped = 2;

}  // namespace

// `note` has to be the offset of a note itself: the chord lookup must hand the same offset back
// and find a stem, otherwise nothing is touched. With `everyNote` the whole stem's notes are tied,
// and a note that cannot take a tie is skipped without stopping the others.
int CScoreEditor::InsertTie(int note, int direction, bool everyNote) {
  Activate();
  StaffRecordView staff(GetStore(), 0);
  int chord = 0, stem = 0, found = 0;
  if (FindChordOfObject(0, note, chord, stem, found) != note || found != note || stem <= 0) return 0;
  BeginEdit(kEditStaffAndNext);
  std::vector<int> notes = everyNote ? staff.NoteOffsetsOf(stem) : std::vector<int>{note};
  int added = 0, tied = 0;
  // From the last note back, so the offsets of the earlier ones stay valid.
  std::reverse(notes.begin(), notes.end());
  for (int n : notes) {
    TieRecords made;
    // Read through a new view on each pass, since the tie added in the pass before put records
    // into the staff.
    const std::uint8_t* r = StaffRecordView(GetStore(), 0).At(n, field::kNoteSize);
    if (r && (r[kNoteTies] & kTieStarts)) {
      ++tied;  // already tied: done, with nothing to record
      continue;
    }
    if (!AddTieAtNote(n, -1, direction, true, &made)) continue;
    ++added;
    if (Settings().editMode & kModeHiddenSymbols) SetObjectMark(0, made.first, 1);
  }
  EndEdit(added > 0);
  // Notes tied already count as done, as for one note; only added ties are recorded.
  return added > 0 || tied > 0 ? kDone : 0;
}

// Removes one tie per call. A note that both ends one tie and starts another loses the one it
// starts; the incoming one is looked for when the start bit is clear.
int CScoreEditor::RemoveTieOfNote(int note) {
  Activate();
  const std::uint8_t* n = StaffRecordView(GetStore(), 0).At(note, field::kNoteSize);
  if (!n || !StoTagIs(n, kTagNote) || !n[kNoteTies]) return 0;
  int tie = (n[kNoteTies] & kTieStarts) ? FindTieOfNote(0, note, true) : FindTieOfNote(0, note, false);
  // The second half of a tie across a break is a start record after its note.
  if (tie < 0 && !(n[kNoteTies] & kTieStarts)) tie = FindTieOfNote(0, note, true);
  if (tie < 0) return 0;
  // The link id is unsigned, but GetS16 extends the sign: a stored 0xFFFE reads as -2 and the cast
  // makes it 65534 again. Without it, ids from 0x8000 up would be passed on as negative numbers.
  const int id = static_cast<std::uint16_t>(GetS16(StaffRecordView(GetStore(), 0).At(tie), kCurveLinkId));
  MakeChordCurrent(0, note);
  return NotaDeleteTie(GetStore(), id);
}

// Brackets the removals in one edit and counts the notes that lost a tie. Where a tie comes in
// over a system break, the edit is opened and closed from the part's earlier staff, while the
// removal itself works on the note's staff.
int CScoreEditor::DeleteTie(int note, bool everyNote) {
  Activate();
  ScoreStore* store = GetStore();
  StaffRecordView staff(store, 0);
  int chord = 0, stem = 0, found = 0;
  if (FindChordOfObject(0, note, chord, stem, found) != note || found != note || stem <= 0) return 0;
  std::vector<int> notes = everyNote ? staff.NoteOffsetsOf(stem) : std::vector<int>{note};
  // A tie coming from the previous system: the edit covers the part's staff
  // there and this one.
  bool fromBreak = false;
  for (int n : notes)
    if (const std::uint8_t* r = staff.At(n, field::kNoteSize)) fromBreak = fromBreak || (r[kNoteTies] & kBreakEnds);
  std::uint32_t before = 0;
  // When no earlier staff is found the flag falls back to false, and the edit is bracketed on the
  // current staff like any other.
  fromBreak = fromBreak && FindPartStaffBefore(GetPackedPosition(0), before, true, -1);
  CursorPosition here;
  StoSaveCursorPosition(store, 0, here);
  // Runs a step with cursor 0 on the earlier staff, if there is one, and brings the cursor back to
  // `here`. BeginEdit and EndEdit both go through it so that they see the same staff.
  auto onBracketStaff = [&](auto step) {
    if (fromBreak) OpenPackedPosition(0, before);
    step();
    StoRestoreCursorPosition(store, 0, here);
  };
  onBracketStaff([&] { BeginEdit(kEditStaffAndNext); });
  int removed = 0;
  // Last note first, as removing a tie takes records out and would shift the offsets of notes
  // behind it.
  std::reverse(notes.begin(), notes.end());
  for (int n : notes) removed += RemoveTieOfNote(n) > 0;
  // RemoveTieOfNote makes a chord current, so the position is saved anew; the restore after
  // EndEdit would otherwise bring back the one from before the removals.
  StoSaveCursorPosition(store, 0, here);
  onBracketStaff([&] { EndEdit(removed > 0); });
  return removed > 0 ? kDone : 0;
}

int CScoreEditor::DeleteSlur(Point from, Point to) {
  Activate();
  // The corners may come in any order: (120, 40) and (80, 60) give left 80, top 40, right 120,
  // bottom 60.
  const Rect16 rect{
      static_cast<std::int16_t>(std::min(from.x, to.x)), static_cast<std::int16_t>(std::min(from.y, to.y)),
      static_cast<std::int16_t>(std::max(from.x, to.x)), static_cast<std::int16_t>(std::max(from.y, to.y))};
  BeginEdit(kEditStaff);
  const bool removed = StoDeleteSpanningSymbol(GetStore(), rect, kTypeSlur) != -1;
  EndEdit(removed);
  return removed ? kShaped : 0;
}

// Works in three steps: the store creates or moves the pair of slur records over temporarily
// selected chords, the chords get their flags back, and ShapeSlur gives the pair its curve. If
// shaping fails the new pair is deleted again and the result is 0.
int CScoreEditor::InsertSlur(Point from, Point to, bool move) {
  Activate();
  ScoreStore* store = GetStore();
  StaffMetrics m;
  if (!LoadStaffMetrics(0, nullptr, m)) return 0;
  const int left = std::min(from.x, to.x), right = std::max(from.x, to.x);
  const int top = std::min(from.y, to.y), bottom = std::max(from.y, to.y);
  // The drag starts on the side the slur goes: ending at or above its start, below.
  const int direction = to.y <= from.y ? 1 : -1;
  BeginEdit(kEditStaff);
  // The store spans the selected chords: select exactly those the drag
  // covers for the insertion, and give every chord its own mark back after.
  std::vector<std::uint8_t> kept;
  {
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      std::uint8_t* c = staff.At(off);
      if (!IsChord(c)) continue;
      // One flags byte per chord, in record order. The restoring walk pairs them by count and not
      // by offset, because the slur records put in between shift the offsets.
      kept.push_back(c[field::kFlags]);
      const Rect16 b = Rect16::FromRecord(RecordSpan(c));
      // Taking pageX off brings the drag into the staff's own coordinates, and touching edges
      // count. With pageX 100, a drag from 150 to 300 covers 50 to 200: a chord box starting at
      // 200 is selected, one starting at 201 is not.
      const bool under = b.left <= right - m.pageX && left - m.pageX <= b.right;
      c[field::kFlags] = static_cast<std::uint8_t>(under ? c[field::kFlags] | field::kFlagSelected
                                                         : c[field::kFlags] & ~field::kFlagSelected);
    }
  }
  // The points are sorted left to right and top to bottom, so the way the drag went survives in
  // `direction` alone.
  const Point16 points[2] = {{left, top}, {right, bottom}};
  const Rect16 dragged{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                       static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)};
  const int pair = move ? StoMoveSpanningSymbol(store, dragged, kTypeSlur, 0, true)
                        : StoInsertSpanningSymbol(store, points, kTypeSlur, 0, true, m_measureKeyHeld, false);
  {
    // This comes before the test for failure, so the chords get their flags back even when no slur
    // was made.
    StaffRecordView staff(store, 0);
    std::size_t i = 0;
    for (int off = 0; off >= 0 && i < kept.size(); off = staff.Next(off))
      if (std::uint8_t* c = staff.At(off); IsChord(c)) c[field::kFlags] = kept[i++];
  }
  if (pair == -1) {
    EndEdit(false);
    return 0;
  }
  // Both offsets come packed in one int, the start in the low 16 bits and the end in the high
  // ones: 0x00A00040 is start 64 and end 160.
  const int start = pair & 0xFFFF, end = (pair >> 16) & 0xFFFF;
  std::uint8_t* r = StaffRecordView(store, 0).At(start, kCurveRecordSize);
  int result = 0;
  if (r && StoTagIs(r, kTagSlur)) {
    Set16(r, field::kValue, 0);
    if (Settings().editMode & kModeHiddenSymbols) SetObjectMark(0, start, 1);
    const Rect16 box = Rect16::FromRecord({r, kCurveRecordSize});
    if (ShapeSlur(start, end, &box, direction, nullptr, nullptr) >= 0) {
      result = kShaped;
    } else {
      // The rectangle is no area here: three sides are -1 and the bottom carries the offset of the
      // start record.
      StoDeleteSpanningSymbol(store, Rect16{-1, -1, -1, static_cast<std::int16_t>(start)}, kTypeSlur);
    }
  }
  EndEdit(result != 0);
  return result;
}

namespace {

// The first record of the tag after `from` whose link id is `id`, or -1.
int LinkedAfter(const StaffRecordView& staff, int from, RecordTag tag, int id) {
  // Begins behind `from`, so that record itself is never a match.
  for (int off = staff.Next(from); off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, kCurveRecordSize);
    if (r && StoTagIs(r, tag) && Get16(r, kCurveLinkId) == id) return off;
  }
  return -1;
}

// Searches from the staff's first record, for use when moved records have made a known start
// offset stale.
int LinkedStart(const StaffRecordView& staff, RecordTag tag, int id) {
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, kCurveRecordSize);
    if (r && StoTagIs(r, tag) && Get16(r, kCurveLinkId) == id) return off;
  }
  return -1;
}

}  // namespace

// Keeps the grabbed start record as it is and points m_grabOffset at the matching end. Without an
// end on this staff m_grabOffset stays unchanged, and the edit is recorded all the same.
int CScoreEditor::ReshapeGrabbedTie() {
  Activate();
  const std::uint8_t* r = GrabbedRecordOf(kTagTieb, kCurveRecordSize);
  if (!r) return 0;
  StaffRecordView staff(GetStore(), 0);
  BeginEdit(kEditStaff);
  const int end = LinkedAfter(staff, m_grabbedRecord, kTagTieEnd, Get16(r, kCurveLinkId));
  if (end >= 0) m_grabOffset = end;
  EndEdit(true);
  return kShaped;
}

// Carries the grabbed start record's curve over to its end record, renews both distances to the
// slur's limits and puts the two records in their place by x. The link id ties the steps together,
// as offsets change when records move.
int CScoreEditor::ReshapeGrabbedSlur() {
  Activate();
  std::uint8_t* s = GrabbedRecordOf(kTagSlur, kCurveRecordSize);
  if (!s) return 0;
  StaffRecordView staff(GetStore(), 0);
  BeginEdit(kEditStaff);
  const int id = Get16(s, kCurveLinkId);
  // The side is read from the sign of the start box's top: above zero gives 1, zero or less gives
  // -1.
  const int direction = Rect16::FromRecord({s, kCurveRecordSize}).top > 0 ? 1 : -1;
  const int end = LinkedAfter(staff, m_grabbedRecord, kTagSlurEnd, id);
  // With no end record on this staff there is nothing to match the curve to, so the box held at
  // the grab is put back.
  if (end < 0) {
    PutRect(s, 8, m_grabbedBox);
    EndEdit(true);
    return kShaped;
  }
  m_grabOffset = end;
  std::uint8_t* e = staff.At(end, kCurveRecordSize);
  NotaCopyCurveToEnd(s, e);
  const int startLimit = GetSlurStartLimit(0, m_grabbedRecord), endLimit = GetSlurEndLimit(0, m_grabbedRecord);
  s = StaffRecordView(GetStore(), 0).At(m_grabbedRecord, kCurveRecordSize);
  e = StaffRecordView(GetStore(), 0).At(end, kCurveRecordSize);
  // Each record stores how far its limit lies from its box's left edge: limit 140 and left 100
  // give 40.
  Set16(s, field::kValue, startLimit - Rect16::FromRecord({s, kCurveRecordSize}).left);
  Set16(e, field::kValue, endLimit - Rect16::FromRecord({e, kCurveRecordSize}).left);
  // A slur that kept its side moves to where its new x puts it.
  const int before = m_grabbedBox.top;
  // A former top of 0 counts as having kept its side. Going from 12 to 30 moves the records; going
  // from 12 to -5 leaves them where they are.
  if (before == 0 || (before > 0) == (direction > 0)) {
    // The end moves first; that can shift the start, which is therefore looked up again by its id
    // before it moves too.
    InsertMarkRecord(0, end, -1, false);
    if (const int start = LinkedStart(StaffRecordView(GetStore(), 0), kTagSlur, id); start >= 0)
      InsertMarkRecord(0, start, -1, false);
    // Both may have moved: find them again.
    const StaffRecordView moved(GetStore(), 0);
    m_grabbedRecord = LinkedStart(moved, kTagSlur, id);
    m_grabOffset = m_grabbedRecord >= 0 ? LinkedAfter(moved, m_grabbedRecord, kTagSlurEnd, id) : -1;
  }
  EndEdit(true);
  return kShaped;
}

}  // namespace qv::notation
