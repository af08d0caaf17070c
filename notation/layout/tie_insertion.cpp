// A tie between two notes, or across a system break to the same part's
// next staff: its two records, the notes' tie bits and its curve.

#include "notation/layout/curve_geometry.h"
#include "notation/layout/score_layout.h"
#include "notation/layout/tie_notes.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace tie_notes;
namespace {

// Offsets of the saved cursor at or after an inserted record move with it.
void ShiftSaved(CursorPosition& saved, int at, int by) {
  // Each offset is tested on its own, and one equal to `at` moves too, because the record that
  // stood there is pushed behind the new one. A negative `by` undoes an earlier shift after a
  // removal.
  for (std::int16_t* v :
       {&saved.prevVoice, &saved.voice, &saved.stem, &saved.note, &saved.prevRecord, &saved.current, &saved.current2})
    if (*v >= at) *v = static_cast<std::int16_t>(*v + by);
}

// Makes `at` the current record of cursor 0 and inserts there, so the cursor's position changes;
// callers save it first and restore it afterwards. Null means nothing can be linked or shaped.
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

// Returns 1 when the note has a tie afterwards and 0 when refused. A negative `partner` asks for a
// search, which may lead into the next system; otherwise the partner must be a later note of this
// staff.
int CScoreLayout::AddTieAtNote(int note, int partner, int direction, bool autoSide, TieRecords* out) {
  Activate();
  ScoreStore* store = GetStore();
  StaffRecordView staff(store, 0);
  int chord = 0, stem = 0, found = 0;
  if (FindChordOfObject(0, note, chord, stem, found) != note || found != note || stem <= 0) return 0;
  const std::uint8_t* s = staff.At(stem, field::kStemSize);
  const std::uint8_t* n = staff.At(note, field::kNoteSize);
  if (!s || !StoTagIs(s, kTagStem) || !n) return 0;
  // A note that already starts a tie counts as success, but `out` stays unfilled.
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
  // With `autoSide`, steps under 132 curve below and the rest above: 131 gives below, 132 above. A
  // negative direction then flips that choice, though only for a tie within one system.
  bool below = autoSide ? from.step < kMiddleLine : direction >= 0;
  if (autoSide && !to.nextSystem && direction < 0) below = !below;

  StaffMetrics m;
  if (!LoadStaffMetrics(0, nullptr, m)) return 0;
  CursorPosition saved;
  StoSaveCursorPosition(store, 0, saved);
  // The head is measured before the first insertion; later steps go by offsets and fresh views
  // instead of `s` and `n`.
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
      // The start record was not inserted, so `end` still names the end record and can be used to
      // take it out again.
      RemoveRecordAt(store, end);
      StoRestoreCursorPosition(store, 0, saved);
      return 0;
    }
    const int endNow = end + static_cast<int>(kCurveRecordSize);
    StaffRecordView now(store, 0);
    link(now.At(start), false);
    link(now.At(endNow), false);
    now.At(note)[kNoteTies] |= below ? kTieStartBelow : kTieStartAbove;
    // The start record went in ahead of the partner note and moved it by one record. The end
    // record lies behind that note and adds nothing.
    now.At(to.note + static_cast<int>(kCurveRecordSize))[kNoteTies] |= below ? kTieEndBelow : kTieEndAbove;
    SetCurvePoints(start, endNow, head.centre + m.pageX, head.y + m.pageY, other.centre + m.pageX, other.y + m.pageY,
                   below);
    UpdatePerformance(store, start);
    UpdatePerformance(store, endNow);
    // Order matters, since `endNow` already counts the start record. If records took 40 bytes,
    // with start 100 and end 200, a saved 200 would become 240 and then 280, while 190 would
    // become 230 and stay there.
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
  // No end record is passed: this half runs level from the head to the staff's right edge.
  SetCurvePoints(start, -1, head.centre + m.pageX, head.y + m.pageY, m.pageX + m.pageWidth, head.y + m.pageY, below);
  ShiftSaved(saved, start, static_cast<int>(kCurveRecordSize));
  // Stays -1 until the second half is in place, and so decides below between finishing and rolling
  // back.
  int second = -1;
  if (OpenPackedPosition(0, to.staff)) {
    StaffRecordView there(store, 0);
    StaffMetrics pm;
    const std::uint8_t* pn = there.At(to.note, field::kNoteSize);
    const std::uint8_t* ps = there.At(to.stem, field::kStemSize);
    if (pn && ps && !(pn[kNoteTies] & kTieEnds) && LoadStaffMetrics(0, nullptr, pm)) {
      const HeadPoint other = HeadOf(ps, pn, pm);
      // The arriving half begins at the right edge of the last clef, key or time signature before
      // the chord, so it does not run through them.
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
    // The removal works on the staff open in cursor 0, so the first staff had to be restored
    // before it.
    RemoveRecordAt(store, start);
    // Offsets shifted earlier now lie at least one record past `start`, so `start + 1` catches
    // them all. The cursor is restored again because the removal moved it and its saved offsets
    // changed.
    ShiftSaved(saved, start + 1, -static_cast<int>(kCurveRecordSize));
    StoRestoreCursorPosition(store, 0, saved);
    return 0;
  }
  // Set only once both halves exist, so a refused tie leaves the note's bits as they were.
  StaffRecordView(store, 0).At(note)[kNoteTies] |= below ? kBreakStartBelow : kBreakStartAbove;
  UpdatePerformance(store, start);
  if (out) *out = TieRecords{start, second, to.staff};
  return 1;
}

}  // namespace qv::notation
