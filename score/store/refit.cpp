/*
 * Adapts a staff's records after its rectangle has changed size. Both entry points expect the
 * rectangle to hold the new size already and take n as the growth, from which they work out the
 * old size. A width change is handed to the respacing code; a height change scales the records one
 * by one in a single walk, then lays the ties again between anchors gathered on the way. The walk
 * carries the latest group, stem and note, so it depends on a group preceding its stems and a stem
 * its notes.
 */
#include "score/store/refit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/respace.h"
#include "score/store/respace_internal.h"

namespace qv {

namespace {

using namespace detail;

// A note's accidental byte and the vertical word that goes with it.
constexpr std::size_t kNoteAccidental = note_field::kAccidental, kNoteAccidentalY = note_field::kAccidentalOffset,
                      kNoteWords = note_field::kSize;

// At most this many tie starts of a staff are laid again.
constexpr std::size_t kMaxTieStarts = 49;

// One end of a tie, used for starts and ends alike; the offset is relative to the staff's first
// record.
struct TieStart {
  int id = 0;
  int offset = 0;
  Point16 anchor;
};

// Lays the tie's curve (the same four points in both records) between the
// two anchors: the ends go to the anchors, each control point moves with
// its end.
void LayTie(std::uint8_t* start, std::uint8_t* end, Point16 from, Point16 to) {
  // Both shifts are taken before the loop, which overwrites the points they are measured from.
  // With a start x moving from 10 to 14, the first control point at 20 goes to 24.
  const int dx0 = from.x - BoxWord(start, kCurveX[0]), dy0 = from.y - BoxWord(start, kCurveY[0]);
  const int dx3 = to.x - BoxWord(start, kCurveX[3]), dy3 = to.y - BoxWord(start, kCurveY[3]);
  const int dx[] = {dx0, dx0, dx3, dx3}, dy[] = {dy0, dy0, dy3, dy3};
  for (std::size_t i = 0; i < 4; ++i) {
    SetBoxWord(start, kCurveX[i], BoxWord(start, kCurveX[i]) + dx[i]);
    SetBoxWord(start, kCurveY[i], BoxWord(start, kCurveY[i]) + dy[i]);
  }
  // Copies just the point bytes, so the end record keeps its own id, voice and trailing words.
  for (std::size_t at = curve_field::kPoints; at < curve_field::kPointsEnd; ++at) end[at] = start[at];
}

}  // namespace

// Works out where a tie meets a note, in page coordinates, from the stem's right edge and the
// note's step. An unknown offset or a record that can't be read yields an empty point.
Point16 StoGetTieAnchor(ScoreStore* store, int cursor, int stem, int note) {
  const StaffView v = OpenStaffView(store, cursor);
  if (!v.ok() || !v.knownAt(stem) || !v.knownAt(note)) return {};
  const std::uint8_t* s = RecordBody(v, stem, stem_field::kSize);
  const std::uint8_t* n = RecordBody(v, note, note_field::kSize);
  if (s == nullptr || n == nullptr) return {};
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  const int h = staff.bottom - staff.top;
  int x = StoGetRecordRight(s) + staff.left;
  // An up stem pushes the anchor right by a quarter of the staff height, rounded: 8 for a height
  // of 32.
  if (s[stem_field::kDirection] & stem_field::kUp) x += (h + 2) >> 2;
  x += (n[note_field::kPlacement] & note_field::kRightOfStem) ? 1 : -1;
  // A step is an eighth of the staff height, counted up from the bottom line. With a height of 32,
  // four steps up gives 16 above the bottom, the middle line.
  const int y = staff.bottom - ((h * (n[note_field::kStep] - note_field::kBottomLineStep)) >> 3);
  return Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

// Returns 0 when the staff can't be opened, otherwise 1, even if there was nothing to do. For a
// staff now 440 wide and n = 40, the records are respaced from 400 to 440.
int StoRefitStaffContent(ScoreStore* store, int cursor, int n) {
  const StaffView v = OpenStaffView(store, cursor);
  if (!v.ok()) return 0;
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  const int width = staff.right - staff.left;
  const int from = width - n;  // the width the records were placed in
  if (n == 0 || from <= 0 || width <= 0) return 1;
  // Read before the respacing so the same offset can be made current again afterwards; a negative
  // one is not restored.
  const int current = StoGetCurrentRecordOffset(store, cursor);
  RespaceRange range;
  range.b = from;
  range.d = width;
  range.pad = (width + 2) / 4;
  range.final = true;
  StoRespaceStaff(store, cursor, range);
  if (current >= 0) StoSetCurrentRecord(store, cursor, current);
  return 1;
}

// Scales one record by ratio, new height over old. The room argument is the number of bytes that
// may be used, and too little leaves the record untouched. The group pointer is set by a vertical
// or grace record and read by the stems after it, so the caller must keep it between calls.
void StoScaleRecordY(std::uint8_t* r, std::size_t room, const std::uint8_t*& group, double ratio, int staffWidth) {
  auto times = [ratio](int value) { return static_cast<int>(value * ratio); };
  auto scaleTopBottom = [&](std::uint8_t* rec) {
    SetBoxWord(rec, kBoxTop, times(BoxWord(rec, kBoxTop)));
    SetBoxWord(rec, kBoxBottom, times(BoxWord(rec, kBoxBottom)));
  };
  // The left edge stays and the right one moves: a box from 10 to 20 at ratio 1.5 ends at 25.
  auto growWidth = [&](std::uint8_t* rec) {
    SetBoxWord(
        rec, kBoxRight,
        BoxWord(rec, kBoxRight) + static_cast<int>((BoxWord(rec, kBoxRight) - BoxWord(rec, kBoxLeft)) * (ratio - 1)));
  };
  // Notes leave before the rectangle test; just the vertical word of an existing accidental is
  // scaled.
  if (TagEq(r, kTagNote)) {
    if (room >= kNoteWords && r[kNoteAccidental] != 0)
      Set16(r, kNoteAccidentalY, static_cast<std::uint16_t>(times(Get16(r, kNoteAccidentalY)) & 0xFF));
    return;
  }
  // Curves need more room than a plain box because their points are scaled too.
  if (!StoHasRect(r) || room < (IsCurveRecord(r) ? kCurveEnd : kBoxEnd)) return;
  if (TagEq(r, kTagBarl)) {
    scaleTopBottom(r);
    const int x = BoxWord(r, record_field::kXOffset);
    // Moves the left edge so that the line itself stays put while its offset grows. With left 100,
    // offset 4 and ratio 1.5, left becomes 98 and the offset 6, still 104.
    const int left = BoxWord(r, kBoxLeft) + static_cast<int>((1 - ratio) * x);
    const int right = left + x + static_cast<int>((BoxWord(r, kBoxRight) - left - x) * ratio);
    const int newX = times(x) & 0xFF;
    SetBoxWord(r, kBoxLeft, left);
    SetBoxWord(r, kBoxRight, right);
    Set16(r, record_field::kXOffset, static_cast<std::uint16_t>(newX));
    // The barline's line stays on the staff.
    const int position = left + newX;
    if (position < 0) MoveBoxX(r, -position);
    else if (position > staffWidth) MoveBoxX(r, staffWidth - position);
  } else if (IsAny(r, {kTagBeam, kTagTupl, kTagTril, kTagTrilEnd, kTagDyna, kTagDynaEnd, kTagRept, kTagReptEnd})) {
    scaleTopBottom(r);
  } else if (IsAny(r, {kTagClef, kTagKysg, kTagTmsg, kTagDyns, kTagTemp, kTagRepe, kTagVrte, kTagGrcn})) {
    scaleTopBottom(r);
    growWidth(r);
    // Remembered after its box has grown, so stems are held against the new right edge.
    if (IsAny(r, {kTagVrte, kTagGrcn})) group = r;
  } else if (TagEq(r, kTagStem)) {
    if (group == nullptr) return;
    const int groupLeft = BoxWord(group, kBoxLeft), groupRight = BoxWord(group, kBoxRight);
    scaleTopBottom(r);
    growWidth(r);
    // Scales the stem's distance from the group's left edge: 10 at ratio 1.5 becomes 15.
    if (const int left = BoxWord(r, kBoxLeft); left != groupLeft)
      MoveBoxX(r, static_cast<int>((left - groupLeft) * (ratio - 1)));
    // Read again after the shift; a stem sticking out is pulled back to end at the group's edge.
    if (const int right = BoxWord(r, kBoxRight); right > groupRight) MoveBoxX(r, groupRight - right);
  } else if (IsCurveRecord(r)) {
    scaleTopBottom(r);
    for (std::size_t at : kCurveY) SetBoxWord(r, at, times(BoxWord(r, at)));
  }
}

int StoScaleStaffHeight(ScoreStore* store, int cursor, int n) {
  const StaffView v = OpenStaffView(store, cursor);
  if (!v.ok()) return 0;
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  const int height = staff.bottom - staff.top;
  const int width = staff.right - staff.left;
  if (n == 0 || height - n <= 0) return 1;
  // A staff now 40 high with n = 8 was 32, giving 1.25; a negative n gives a ratio below 1.
  const double ratio = static_cast<double>(height) / (height - n);
  const std::uint8_t* group = nullptr;  // the voice group the walk is in
  int stem = -1, note = -1;
  std::vector<TieStart> starts;
  std::vector<std::pair<TieStart, TieStart>> ties;  // start, end (anchors page-relative)
  ForEachRecord(v, [&](int offset, const std::uint8_t*) {
    std::uint8_t* rec = v.records + offset;
    if (TagEq(rec, kTagStem)) stem = offset;
    if (IsCurveRecord(rec) && stem >= 0 && note >= 0 && RecordBody(v, offset, kCurveEnd) != nullptr) {
      // The stem was scaled earlier in the walk, so the anchor already reflects its new box.
      const TieStart here{Get16(rec, curve_field::kId), offset, StoGetTieAnchor(store, cursor, stem, note)};
      if (TagEq(rec, kTagTieb) && starts.size() < kMaxTieStarts) starts.push_back(here);
      if (TagEq(rec, kTagTieEnd))
        if (auto it = std::find_if(starts.begin(), starts.end(), [&](const TieStart& t) { return t.id == here.id; });
            it != starts.end())
          ties.emplace_back(*it, here);
    }
    if (TagEq(rec, kTagNote)) note = offset;
    const int length = rec[record_field::kLength];
    // A record running past the used bytes gets no room, which makes the scaler skip it.
    StoScaleRecordY(rec, offset + length <= v.used ? static_cast<std::size_t>(length) : 0, group, ratio, width);
  });
  // Curves are kept in staff coordinates.
  const auto local = [&](Point16 p) {
    return Point16{static_cast<std::int16_t>(p.x - staff.left), static_cast<std::int16_t>(p.y - staff.top)};
  };
  // Done after the walk, because an end record laid when it is met would still be scaled in that
  // same step.
  for (const auto& [start, end] : ties)
    LayTie(v.records + start.offset, v.records + end.offset, local(start.anchor), local(end.anchor));
  return 1;
}

}  // namespace qv
