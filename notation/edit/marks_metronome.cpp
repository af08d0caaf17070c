// Metronome marks: a beat note and its number per minute above the staff.

#include <string>

#include "notation/draw/clef_drawing.h"
#include "notation/draw/metronome_marks.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/typed_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace metronome_marks;
// Adds, changes, moves and deletes tempo marks. The palette call refuses any other command and
// passes the tool's upper left corner to MetronomeMarkEdit, which acts by the mode bits and asks
// for the beat and number through a callback. PlaceTempoMark then gives a new record its box.
// After a change the performance link and the tempo graph are told before the edit closes.
int CScoreEditor::InsertMetronomeMark(int command, const Rect& tool) {
  if (command != palette::kMetronomeMark) return kTemkNothing;
  // The whole mode word: Hidden Symbols lies outside the mode mask.
  return MetronomeMarkEdit(NotaPalettes().Mode(), {tool.left, tool.top});
}

int CScoreEditor::MetronomeMarkEdit(std::uint32_t mode, Point pagePoint) {
  Activate();
  ScoreStore* store = GetStore();
  CTemkHandle temk(this, 0, 0);
  int result = kTemkNothing;
  BeginEdit(kEditStaff);
  // Without a callback the answer is yes and the values stay as they are. A callback that returns
  // false leaves the score unchanged.
  const auto ask = [&](int& code, int& number) { return !m_askMetronome || m_askMetronome(code, number); };
  if (mode & kModeChange) {
    const Point16 at = temk.ToStaffPoint(pagePoint.x, pagePoint.y);
    std::uint8_t* r = temk.FindAt(at.x, at.y, kTagTemk) >= 0 ? temk.GetRecord() : nullptr;
    if (r) {
      // The number is read as signed, so a stored 0xFFFF comes back as -1 and not as 65535.
      int code = Get16(r, kTemkCode), number = static_cast<std::int16_t>(Get16(r, kTemkNumber));
      // The record is fetched again because the callback runs in between; the earlier pointer is
      // not used after it.
      if (ask(code, number) && (r = temk.GetRecord())) {
        // Values below 1 are replaced: a code of 0 becomes kQuarterCode, and a number of -3
        // becomes kDefaultNumber.
        Set16(r, kTemkCode, code < 1 ? kQuarterCode : code);
        Set16(r, kTemkNumber, number < 1 ? kDefaultNumber : number);
        // The performance update at the end takes its position from the current record, so the
        // changed mark is made current here.
        StoSetCurrentRecord(store, 0, temk.GetOffset());
        result = kTemkSet;
      }
    }
  } else if (mode & kModeInsert) {
    // The score's default beat and tempo, as a preview record would hold them.
    CTemkHandle preview;
    int code = store->tempoBeatUnit, number = kDefaultNumber;
    // If no detached record can be made, the store's beat unit and kDefaultNumber are offered as
    // they are.
    if (preview.CreateDetached()) {
      preview.SetTempo(store->tempo > 0 ? store->tempo : kDefaultNumber, code);
      code = Get16(preview.GetRecord(), kTemkCode);
      number = static_cast<std::int16_t>(Get16(preview.GetRecord(), kTemkNumber));
    }
    if (ask(code, number)) {
      // The rectangle has no size yet; PlaceTempoMark sets the real box below.
      const Rect at{pagePoint.x, pagePoint.y, pagePoint.x, pagePoint.y};
      temk.Insert(at, code, number);
      const int off = temk.GetOffset();
      if (std::uint8_t* r = off >= 0 ? temk.GetRecordOfType(kTagTemk, kTemkSize) : nullptr) {
        // The handle leaves the first record of a staff unfilled.
        Set16(r, kTemkCode, code < 1 ? kQuarterCode : code);
        Set16(r, kTemkNumber, number < 1 ? kDefaultNumber : number);
        if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
        if (PlaceTempoMark(0, off, pagePoint.x, false) >= 0) result = kTemkSet;
      }
    }
  } else if (mode & kModeDeleteGroup) {
    if (temk.DeleteAt(pagePoint.x, pagePoint.y, kTagTemk) > 0) result = kTemkRemoved;
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    const std::uint8_t* r = StaffRecordView(store, 0).At(m_grabbedRecord, kTemkSize);
    if (r && StoTagIs(r, kTagTemk) && InsertMarkRecord(0, m_grabbedRecord, -1, true) >= 0) result = kTemkRemoved;
  }
  if (result != kTemkNothing) {
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiAtPosition(store, 0, StoGetCurrentRecordOffset(store, 0));
    CheckTempoGraph();
  }
  EndEdit(result != kTemkNothing);
  return result;
}

// Sets the box in multiples of the staff's spacing. A page x is the middle of the mark, so the
// staff's left edge and half the width are taken off; a staff-relative x is already the left edge.
// With x 300, staff.left 100 and spacing 8, left is 200 - 8 * kHalfWidth.
int CScoreEditor::PlaceTempoMark(int cursor, int offset, int x, bool staffRelative) {
  if (offset < 0) return -1;
  Activate();
  std::uint8_t* r = StaffRecordView(GetStore(), cursor).At(offset, kTemkSize);
  StaffMetrics m;
  Rect staff;
  if (!r || !GetStaffRect(cursor, &staff) || !LoadStaffMetrics(cursor, nullptr, m)) return -1;
  const int s = m.pageSpacing;
  const int left = staffRelative ? x : x - staff.left - kHalfWidth * s;
  NotaSetRecordRect(r, {left, kTop * s, left + kWidth * s, kBottom * s});
  Set16(r, record_field::kXOffset, 0);
  return offset;
}

}  // namespace qv::notation
