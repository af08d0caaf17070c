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
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace tie_notes;
namespace {

constexpr int kEditStaffAndNext = 256, kEditStaff = 512;
constexpr int kDone = 4, kShaped = 2;

// Offsets of the saved cursor at or after an inserted record move with it.
void ShiftSaved(CursorPosition& saved, int at, int by) {
  for (std::int16_t* v :
       {&saved.prevVoice, &saved.voice, &saved.stem, &saved.note, &saved.prevRecord, &saved.current, &saved.current2})
    if (*v >= at) *v = static_cast<std::int16_t>(*v + by);
}

std::uint8_t* InsertCurveRecord(ScoreStore* store, int at, RecordTag tag) {
  if (!StoSetCurrentRecord(store, 0, at)) return nullptr;
  return StoInsertRecord(store, 0, static_cast<int>(kCurveRecordSize), StoFindTagType(tag));
}

void RemoveRecordAt(ScoreStore* store, int at) {
  if (StoSetCurrentRecord(store, 0, at)) StoDeleteBytes(store, 0, static_cast<int>(kCurveRecordSize));
}

void UpdatePerformance(ScoreStore* store, int offset) {
  if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(store, 0, offset);
}

}  // namespace

int CScoreEditor::AddTieAtNote(int note, int partner, int direction, bool autoSide, TieRecords* out) {
  Activate();
  ScoreStore* store = GetStore();
  StaffRecordView staff(store, 0);
  int chord = 0, stem = 0, found = 0;
  if (FindChordOfObject(0, note, chord, stem, found) != note || found != note || stem <= 0) return 0;
  const std::uint8_t* s = staff.At(stem, field::kStemSize);
  const std::uint8_t* n = staff.At(note, field::kNoteSize);
  if (!s || !StoTagIs(s, kTagStem) || !n) return 0;
  if (n[kNoteTies] & kTieStarts) return 1;
  const TieNote from{chord, stem, note, s[field::kStemVoice] & 0x3F, n[field::kNoteStep], MeasureOf(staff, chord)};
  TieNote to;
  if (partner >= 0) {
    int pc = 0, ps = 0, pn = 0;
    if (partner <= note || FindChordOfObject(0, partner, pc, ps, pn) != partner || pn != partner || ps <= 0) return 0;
    to = TieNote{pc, ps, pn, -1, from.step, -1};
  } else if (!FindPartnerNoteInNextSystem(0, from, to, false)) {
    return 0;
  }
  bool below = autoSide ? from.step < kMiddleLine : direction >= 0;
  if (autoSide && !to.nextSystem && direction < 0) below = !below;

  StaffMetrics m;
  if (!LoadStaffMetrics(0, nullptr, m)) return 0;
  CursorPosition saved;
  StoSaveCursorPosition(store, 0, saved);
  const HeadPoint head = HeadOf(s, n, m);
  const std::uint16_t id = StoNextObjectId(store);
  auto link = [&](std::uint8_t* r, bool acrossBreak) {
    Set16(r, kCurveLinkId, id);
    Set16(r, kCurveVoiceWord, from.voice);
    if (acrossBreak) r[kCurveFlags] |= kCurveAcrossBreak;
  };

  if (!to.nextSystem) {
    const std::uint8_t* pn = staff.At(to.note, field::kNoteSize);
    const std::uint8_t* ps = staff.At(to.stem, field::kStemSize);
    if (!pn || !ps || (pn[kNoteTies] & kTieEnds)) return 0;
    const HeadPoint other = HeadOf(ps, pn, m);
    // The later record first, so the earlier offset stays where it was.
    const int end = to.note + static_cast<int>(field::kNoteSize), start = note + static_cast<int>(field::kNoteSize);
    if (!InsertCurveRecord(store, end, kTagTieEnd)) {
      StoRestoreCursorPosition(store, 0, saved);
      return 0;
    }
    if (!InsertCurveRecord(store, start, kTagTieb)) {
      RemoveRecordAt(store, end);
      StoRestoreCursorPosition(store, 0, saved);
      return 0;
    }
    const int endNow = end + static_cast<int>(kCurveRecordSize);
    StaffRecordView now(store, 0);
    link(now.At(start), false);
    link(now.At(endNow), false);
    now.At(note)[kNoteTies] |= below ? kTieStartBelow : kTieStartAbove;
    now.At(to.note + static_cast<int>(kCurveRecordSize))[kNoteTies] |= below ? kTieEndBelow : kTieEndAbove;
    SetCurvePoints(start, endNow, head.centre + m.pageX, head.y + m.pageY, other.centre + m.pageX, other.y + m.pageY,
                   below);
    UpdatePerformance(store, start);
    UpdatePerformance(store, endNow);
    ShiftSaved(saved, start, static_cast<int>(kCurveRecordSize));
    ShiftSaved(saved, endNow, static_cast<int>(kCurveRecordSize));
    StoRestoreCursorPosition(store, 0, saved);
    if (out) *out = TieRecords{start, endNow, 0};
    return 1;
  }

  // Across a system break: a half in each staff, joined by their id. Each
  // half follows its note, where the note's tie is looked for.
  const int start = note + static_cast<int>(field::kNoteSize);
  if (!InsertCurveRecord(store, start, kTagTieb)) {
    StoRestoreCursorPosition(store, 0, saved);
    return 0;
  }
  link(StaffRecordView(store, 0).At(start), true);
  SetCurvePoints(start, -1, head.centre + m.pageX, head.y + m.pageY, m.pageX + m.pageWidth, head.y + m.pageY, below);
  ShiftSaved(saved, start, static_cast<int>(kCurveRecordSize));
  int second = -1;
  if (OpenPackedPosition(0, to.staff)) {
    StaffRecordView there(store, 0);
    StaffMetrics pm;
    const std::uint8_t* pn = there.At(to.note, field::kNoteSize);
    const std::uint8_t* ps = there.At(to.stem, field::kStemSize);
    if (pn && ps && !(pn[kNoteTies] & kTieEnds) && LoadStaffMetrics(0, nullptr, pm)) {
      const HeadPoint other = HeadOf(ps, pn, pm);
      const int from0 = SignaturesEnd(there, to.chord);
      second = to.note + static_cast<int>(field::kNoteSize);
      if (InsertCurveRecord(store, second, kTagTieb)) {
        StaffRecordView now(store, 0);
        link(now.At(second), true);
        now.At(to.note)[kNoteTies] |= below ? kBreakEndBelow : kBreakEndAbove;
        SetCurvePoints(second, -1, from0 + pm.pageX, other.y + pm.pageY, other.centre + pm.pageX, other.y + pm.pageY,
                       below);
        UpdatePerformance(store, second);
      } else {
        second = -1;
      }
    }
  }
  StoRestoreCursorPosition(store, 0, saved);
  if (second < 0) {
    RemoveRecordAt(store, start);
    ShiftSaved(saved, start + 1, -static_cast<int>(kCurveRecordSize));
    StoRestoreCursorPosition(store, 0, saved);
    return 0;
  }
  StaffRecordView(store, 0).At(note)[kNoteTies] |= below ? kBreakStartBelow : kBreakStartAbove;
  UpdatePerformance(store, start);
  if (out) *out = TieRecords{start, second, to.staff};
  return 1;
}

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
  return added > 0 || (tied > 0 && !everyNote) ? kDone : 0;
}

int CScoreEditor::RemoveTieOfNote(int note) {
  Activate();
  const std::uint8_t* n = StaffRecordView(GetStore(), 0).At(note, field::kNoteSize);
  if (!n || !StoTagIs(n, kTagNote) || !n[kNoteTies]) return 0;
  int tie = (n[kNoteTies] & kTieStarts) ? FindTieOfNote(0, note, true) : FindTieOfNote(0, note, false);
  // The second half of a tie across a break is a start record after its note.
  if (tie < 0 && !(n[kNoteTies] & kTieStarts)) tie = FindTieOfNote(0, note, true);
  if (tie < 0) return 0;
  const int id = static_cast<std::uint16_t>(GetS16(StaffRecordView(GetStore(), 0).At(tie), kCurveLinkId));
  MakeChordCurrent(0, note);
  return NotaDeleteTie(GetStore(), id);
}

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
  fromBreak = fromBreak && FindPartStaffBefore(GetPackedPosition(0), before, true, -1);
  CursorPosition here;
  StoSaveCursorPosition(store, 0, here);
  auto onBracketStaff = [&](auto step) {
    if (fromBreak) OpenPackedPosition(0, before);
    step();
    StoRestoreCursorPosition(store, 0, here);
  };
  onBracketStaff([&] { BeginEdit(kEditStaffAndNext); });
  int removed = 0;
  std::reverse(notes.begin(), notes.end());
  for (int n : notes) removed += RemoveTieOfNote(n) > 0;
  StoSaveCursorPosition(store, 0, here);
  onBracketStaff([&] { EndEdit(removed > 0); });
  return removed > 0 ? kDone : 0;
}

int CScoreEditor::DeleteSlur(Point from, Point to) {
  Activate();
  const Rect16 rect{
      static_cast<std::int16_t>(std::min(from.x, to.x)), static_cast<std::int16_t>(std::min(from.y, to.y)),
      static_cast<std::int16_t>(std::max(from.x, to.x)), static_cast<std::int16_t>(std::max(from.y, to.y))};
  BeginEdit(kEditStaff);
  const bool removed = StoDeleteSpanningSymbol(GetStore(), rect, kTypeSlur) != -1;
  EndEdit(removed);
  return removed ? kShaped : 0;
}

int CScoreEditor::InsertSlur(Point from, Point to) {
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
      kept.push_back(c[field::kFlags]);
      const Rect16 b = Rect16::FromRecord(RecordSpan(c));
      const bool under = b.left <= right - m.pageX && left - m.pageX <= b.right;
      c[field::kFlags] = static_cast<std::uint8_t>(under ? c[field::kFlags] | field::kFlagSelected
                                                         : c[field::kFlags] & ~field::kFlagSelected);
    }
  }
  const Point16 points[2] = {{left, top}, {right, bottom}};
  const int pair = StoInsertSpanningSymbol(store, points, kTypeSlur, 0, true, false, false);
  {
    StaffRecordView staff(store, 0);
    std::size_t i = 0;
    for (int off = 0; off >= 0 && i < kept.size(); off = staff.Next(off))
      if (std::uint8_t* c = staff.At(off); IsChord(c)) c[field::kFlags] = kept[i++];
  }
  if (pair == -1) {
    EndEdit(false);
    return 0;
  }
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
      StoDeleteSpanningSymbol(store, Rect16{-1, -1, -1, static_cast<std::int16_t>(start)}, kTypeSlur);
    }
  }
  EndEdit(result != 0);
  return result;
}

namespace {

// The first record of the tag after `from` whose link id is `id`, or -1.
int LinkedAfter(const StaffRecordView& staff, int from, RecordTag tag, int id) {
  for (int off = staff.Next(from); off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, kCurveRecordSize);
    if (r && StoTagIs(r, tag) && Get16(r, kCurveLinkId) == id) return off;
  }
  return -1;
}

int LinkedStart(const StaffRecordView& staff, RecordTag tag, int id) {
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, kCurveRecordSize);
    if (r && StoTagIs(r, tag) && Get16(r, kCurveLinkId) == id) return off;
  }
  return -1;
}

}  // namespace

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

int CScoreEditor::ReshapeGrabbedSlur() {
  Activate();
  std::uint8_t* s = GrabbedRecordOf(kTagSlur, kCurveRecordSize);
  if (!s) return 0;
  StaffRecordView staff(GetStore(), 0);
  BeginEdit(kEditStaff);
  const int id = Get16(s, kCurveLinkId);
  const int direction = Rect16::FromRecord({s, kCurveRecordSize}).top > 0 ? 1 : -1;
  const int end = LinkedAfter(staff, m_grabbedRecord, kTagSlurEnd, id);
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
  Set16(s, field::kValue, startLimit - Rect16::FromRecord({s, kCurveRecordSize}).left);
  Set16(e, field::kValue, endLimit - Rect16::FromRecord({e, kCurveRecordSize}).left);
  // A slur that kept its side moves to where its new x puts it.
  const int before = m_grabbedBox.top;
  if (before == 0 || (before > 0) == (direction > 0)) {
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
