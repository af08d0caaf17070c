// Key and time signatures: the palettes' inserters, keeping the copies on
// the staves of a system in step, and their drawing.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "notation/draw/clef_drawing.h"
#include "notation/draw/signature_records.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_set.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/object_handle.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/respace.h"
#include "score/store/signatures.h"

namespace qv::notation {
using namespace signature_records;
namespace {

// The first record of the tag with the link (the x it was put in at) in the
// cursor's staff: a key or time's copy in that staff, or -1.
int CopyInStaff(ScoreStore* store, int cursor, RecordTag tag, int size, int link) {
  StaffRecordView view(store, cursor);
  for (int off = 0; off >= 0; off = view.Next(off))
    if (const std::uint8_t* c = view.At(off, size); c && StoTagIs(c, tag) && Get16(c, record_field::kLinkId) == link)
      return off;
  return -1;
}

// Recomputes the box of the first record of the tag with the link in every
// staff of cursor 0's system, at the changed record's left edge.
int RelayoutCopies(CScoreEditor& e, int offset, RecordTag tag, int size, int (CScoreEditor::*update)(int, int, int)) {
  e.Activate();
  ScoreStore* store = e.GetStore();
  const std::uint8_t* r = offset >= 0 ? StaffRecordView(store, 0).At(offset, size) : nullptr;
  if (!r || !StoTagIs(r, tag)) return -1;
  const int link = Get16(r, record_field::kLinkId), left = GetS16(r, record_field::kBox);
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, 3, saved) != 0;
  StoCopyCursor(store, 0, 3);
  e.CloseToLevel(3, kLevelSystem);
  for (int s = 0, staves = e.GetStaffCount(3); s < staves && e.SeekStaff(3, s); ++s)
    if (const int off = CopyInStaff(store, 3, tag, size, link); off >= 0) (e.*update)(off, left, 3);
  if (restore) StoRestoreCursorPosition(store, 3, saved);
  return offset;
}

// After a dropped key or time took its copies along: what follows the
// column makes room in every staff alike, unless the section holds the
// signatures. Cursor 0's staff and record cursors are put back.
void MakeRoomAfterColumn(ScoreStore* store, RecordTag tag, int size, int link) {
  if (StoSignaturesHeld(store, 0, kHoldChanged)) return;
  StoreCursor& c = store->cursors[0];
  const auto records = c.records;
  const int staff = c.staff;
  for (int s = 0, staves = StoGetStaffCount(store, 0); s < staves && StoSeekStaff(store, 0, s); ++s)
    StoSetCurrentRecord(store, 0, std::max(CopyInStaff(store, 0, tag, size, link), 0));
  StoMakeRoomAfterSignatures(store, 0);
  StoSeekStaff(store, 0, staff);
  c.records = records;
}

// The boxes of the records of the tag in each staff of cursor 0's system.
std::vector<std::vector<Rect16>> BoxesByStaff(ScoreStore* store, RecordTag tag) {
  std::vector<std::vector<Rect16>> out;
  const int staff = store->cursors[0].staff;
  for (int s = 0, staves = StoGetStaffCount(store, 0); s < staves && StoSeekStaff(store, 0, s); ++s) {
    StaffRecordView view(store, 0);
    auto& boxes = out.emplace_back();
    for (int off = 0; off >= 0; off = view.Next(off))
      if (const std::uint8_t* r = view.At(off); r && StoTagIs(r, tag) && StoHasRect(r))
        boxes.push_back(Rect16::FromRecord(RecordSpan(r)));
  }
  StoSeekStaff(store, 0, staff);
  return out;
}

// Where a staff's records of the tag gave up room: the right edge the
// rest of the measure stood after, and the edge it may close up to. A
// changed record keeps its place in the list (the system may have moved
// it); a deleted one is the one whose left edge is gone.
struct GivenUp {
  int from = 0, to = 0;
};
std::optional<GivenUp> RoomGivenUp(const std::vector<Rect16>& before, const std::vector<Rect16>& after, bool changed) {
  if (changed) {
    for (std::size_t i = 0; i < before.size() && before.size() == after.size(); ++i)
      if (const int lost = (before[i].right - before[i].left) - (after[i].right - after[i].left); lost > 0)
        return GivenUp{after[i].right + lost, after[i].right};
    return std::nullopt;
  }
  for (const Rect16& b : before)
    if (std::none_of(after.begin(), after.end(), [&](const Rect16& a) { return a.left == b.left; }))
      return GivenUp{b.right, b.left};
  return std::nullopt;
}

// After a key or time was taken out of every staff of the system, or
// changed into a narrower one, the rest of its measure spreads over the
// room it gave up, unless the section holds the signatures where they are.
void CloseUpWhereNarrowed(ScoreStore* store, RecordTag tag, const std::vector<std::vector<Rect16>>& before,
                          bool changed) {
  if (StoSignaturesHeld(store, 0, kHoldChanged)) return;
  const std::vector<std::vector<Rect16>> after = BoxesByStaff(store, tag);
  StoreCursor& c = store->cursors[0];
  const auto records = c.records;
  const int staff = c.staff;
  for (std::size_t s = 0; s < before.size() && s < after.size(); ++s) {
    const std::optional<GivenUp> room = RoomGivenUp(before[s], after[s], changed);
    if (!room || !StoSeekStaff(store, 0, static_cast<int>(s))) continue;
    // The measure ends at the next barline, or the staff's end.
    StaffRecordView view(store, 0);
    int end = -1;
    for (int off = 0; off >= 0 && end < 0; off = view.Next(off))
      if (const std::uint8_t* r = view.At(off); r && (StoTagIs(r, kTagBarl) || StoTagIs(r, kTagSend)) &&
                                                StoHasRect(r) && Rect16::FromRecord(RecordSpan(r)).left >= room->from)
        end = Rect16::FromRecord(RecordSpan(r)).left;
    if (end <= room->from) continue;
    RespaceRange range;
    range.a = room->from, range.b = end, range.c = room->to, range.d = end;
    StoRespaceStaff(store, 0, range);
  }
  StoSeekStaff(store, 0, staff);
  c.records = records;
}

}  // namespace

int CScoreEditor::DeleteSignatureColumnAt(RecordTag tag, Point16 pagePoint) {
  ScoreStore* store = GetStore();
  const auto before = BoxesByStaff(store, tag);
  const int done = tag == kTagKysg ? StoDeleteSystemKeySignatureAt(store, pagePoint)
                                   : StoDeleteSystemTimeSignatureAt(store, pagePoint);
  if (done >= 0) CloseUpWhereNarrowed(store, tag, before, false);
  return done;
}

int CScoreEditor::RelayoutKeySignatureCopies(int offset) {
  return RelayoutCopies(*this, offset, kTagKysg, kKeySize, &CScoreEditor::UpdateKeySignatureRect);
}

int CScoreEditor::RelayoutTimeSignatureCopies(int offset) {
  return RelayoutCopies(*this, offset, kTagTmsg, kTimeSize, &CScoreEditor::UpdateTimeSignatureRect);
}

int CScoreEditor::PlaceGrabbedAttribute(RecordTag tag, int size) {
  ScoreStore* store = GetStore();
  std::uint8_t* r = m_grabbedRecord >= 0 ? StaffRecordView(store, 0).At(m_grabbedRecord, size) : nullptr;
  if (!r || !StoTagIs(r, tag)) return kResultNothing;
  // A clef change inside the staff takes its place among the voices.
  if (tag == kTagClef && (r[clef_field::kCode] & kClefSmall)) {
    if (InsertMarkRecord(0, m_grabbedRecord, -1, true) < 0) return kResultNothing;
    NotaFollowClef(store, kHoldChanged);
    return kResultChanged;
  }
  if (!CheckDragPosition(nullptr)) PutRect(r, record_field::kBox, m_grabbedBox);
  const int left = GetS16(r, record_field::kBox);
  if (tag == kTagClef) {
    UpdateClefRect(m_grabbedRecord, left, 0);
    NotaFollowClef(store, kHoldChanged);
    return kResultChanged;
  }
  // The copies of a key or time in the other staves go where this one was
  // put, so that the column moves as one and the chords after it make room.
  // Lining the system up afresh would take a time back to its key, so the
  // column stays where it was dropped.
  const int link = Get16(r, record_field::kLinkId);
  if (tag == kTagKysg) {
    UpdateKeySignatureRect(m_grabbedRecord, left, 0);
    RelayoutKeySignatureCopies(m_grabbedRecord);
  } else {
    UpdateTimeSignatureRect(m_grabbedRecord, left, 0);
    RelayoutTimeSignatureCopies(m_grabbedRecord);
  }
  MakeRoomAfterColumn(store, tag, size, link);
  return kResultChanged;
}

int CScoreEditor::ChangeKeyInEveryStaff(Point16 pagePoint, int kind, int count) {
  ScoreStore* store = GetStore();
  const StaffRecordView own(store, 0);
  const int ownStaff = store->cursors[0].staff;
  // The copies are found by the link of the key at the point, before it changes.
  CObjectHandle keys(this, 0, 0);
  const Point16 p = keys.ToStaffPoint(pagePoint.x, pagePoint.y);
  const int found = keys.FindAt(p.x, p.y, kTagKysg);
  const std::uint8_t* r = found >= 0 ? own.At(found, kKeySize) : nullptr;
  const int link = r ? Get16(r, record_field::kLinkId) : -1;
  const int off = StoSetKeySignatureAt(store, pagePoint, kind, count);
  if (off < 0 || link <= 0) return off;
  const auto records = store->cursors[0].records;
  for (int s = 0, staves = StoGetStaffCount(store, 0); s < staves && StoSeekStaff(store, 0, s); ++s) {
    const int copy = s == ownStaff ? -1 : CopyInStaff(store, 0, kTagKysg, kKeySize, link);
    const std::uint8_t* c = copy >= 0 ? StaffRecordView(store, 0).At(copy, kKeySize) : nullptr;
    if (!c) continue;
    const Rect16 b = Rect16::FromRecord(RecordSpan(c));
    const Rect16 staff = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
    StoSetKeySignatureAt(store,
                         Point16{static_cast<std::int16_t>(staff.left + (b.left + b.right) / 2),
                                 static_cast<std::int16_t>(staff.top + (b.top + b.bottom) / 2)},
                         kind, count);
  }
  StoSeekStaff(store, 0, ownStaff);
  store->cursors[0].records = records;
  return off;
}

int CScoreEditor::InsertKeySignatureAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const KeyOfPalette key = NotaKeyOfPalette(paletteId);
  const std::uint32_t mode = Settings().editMode;
  BeginEdit(NotaStaysInSystem(*this, kTagKysg, pagePoint) ? kEditSystem : kEditWholeStore);
  const Point16 at{pagePoint.x, pagePoint.y};
  int result = kResultNothing;
  if (mode & kModeDeleteGroup) {
    if (DeleteSignatureColumnAt(kTagKysg, at) >= 0) result = kResultChanged;
  } else if (mode & kModeInsert) {
    const int off = StoInsertUniformKeySignature(store, at, key.kind, key.count);
    if (off >= 0) {
      if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
      StoAlignSignaturesUnlessHeld(store, 0, kHoldChanged);
      result = kResultInserted;
    }
  } else if (mode & kModeChange) {
    const auto keys = BoxesByStaff(store, kTagKysg);
    const int off = ChangeKeyInEveryStaff(at, key.kind, key.count);
    // 0: the key at the point was removed.
    if (off >= 0) {
      if (off > 0) RelayoutKeySignatureCopies(off);
      StoAlignSignaturesUnlessHeld(store, 0, kHoldChanged);
      CloseUpWhereNarrowed(store, kTagKysg, keys, true);
      result = kResultChanged;
    }
  } else if (mode & kModeEditShape) {
    result = PlaceGrabbedAttribute(kTagKysg, kKeySize);
  }
  EndEdit(result != kResultNothing);
  return result;
}

int CScoreEditor::InsertTimeSignatureAt(int cursor, int paletteId, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  // The free time signature takes the pair chosen in its palette dialog.
  int numerator = NotaPalettes().m_values.timeNumerator, denominator = NotaPalettes().m_values.timeDenominator;
  if (paletteId != kTimePaletteCustom) {
    const auto* entry = std::find_if(kTimePalette.begin(), kTimePalette.end(),
                                     [&](const TimeOfPalette& t) { return t.paletteId == paletteId; });
    if (entry == kTimePalette.end()) entry = kTimePalette.begin();
    numerator = entry->numerator, denominator = entry->denominator;
  }
  const std::uint32_t mode = Settings().editMode;
  const int before = CObjectFinder(this, 0).GetTimeSignatureLength();
  BeginEdit(NotaStaysInSystem(*this, kTagTmsg, pagePoint) ? kEditSystem : kEditWholeStore);
  const Point16 at{pagePoint.x, pagePoint.y};
  int result = kResultNothing;
  if (mode & kModeDeleteGroup) {
    if (DeleteSignatureColumnAt(kTagTmsg, at) >= 0) result = kResultChanged;
  } else if (mode & kModeInsert) {
    const int off =
        StoInsertTimeSignature(store, at, numerator, denominator, (mode & kModeHiddenSymbols) ? kHiddenTimeFlag : 0);
    const std::uint8_t* r = off >= 0 ? StaffRecordView(store, 0).At(off, kTimeSize) : nullptr;
    if (r && StoTagIs(r, kTagTmsg)) {
      StoAlignSignaturesUnlessHeld(store, 0, kHoldInserted);
      result = kResultChanged;
    }
  } else if (mode & kModeChange) {
    const auto times = BoxesByStaff(store, kTagTmsg);
    const int off = StoReplaceTimeSignatureAt(store, at, numerator, denominator, 0);
    if (off >= 0) {
      RelayoutTimeSignatureCopies(off);
      StoAlignSignaturesUnlessHeld(store, 0, kHoldInserted);
      CloseUpWhereNarrowed(store, kTagTmsg, times, true);
      result = kResultChanged;
    }
  } else if (mode & kModeEditShape) {
    result = PlaceGrabbedAttribute(kTagTmsg, kTimeSize);
  }
  EndEdit(result != kResultNothing);
  // Two-four time counts its beats in halves: the tempo follows into and out of it.
  const int after = CObjectFinder(this, 0).GetTimeSignatureLength();
  if (after != before && m_setScoreTempo) {
    const int tempo = store->tempo;
    int wanted = tempo;
    if (NotaIsTwoQuarterTime(static_cast<std::uint16_t>(before)) &&
        !NotaIsTwoQuarterTime(static_cast<std::uint16_t>(after)))
      wanted = 2 * tempo;
    else if (NotaIsTwoQuarterTime(static_cast<std::uint16_t>(after))) wanted = tempo / 2;
    if (wanted != tempo) m_setScoreTempo(wanted);
  }
  return result;
}

}  // namespace qv::notation
