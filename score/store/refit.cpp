#include "score/store/refit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store_internal.h"

namespace qv {

namespace {

using namespace detail;

// Box words of a record with a rectangle, and the curve words of ties and
// slurs (x then y of four points).
constexpr std::size_t kLeft = 8, kTop = 10, kRight = 12, kBottom = 14;
constexpr std::size_t kCurveX[] = {22, 26, 30, 34};
constexpr std::size_t kCurveY[] = {24, 28, 32, 36};
constexpr std::size_t kCurveEnd = 38;
constexpr std::size_t kBoxEnd = 16;
// A spanner end's offset from its start and the start's link id.
constexpr std::size_t kEndOffset = 8, kEndLink = 10;
constexpr std::size_t kEndWords = 12;
// A note's accidental byte and the vertical word that goes with it.
constexpr std::size_t kNoteAccidental = 12, kNoteAccidentalY = 16, kNoteWords = 18;
constexpr double kTinyFactor = 0.001;
// Spanner starts remembered while a staff is walked.
constexpr std::size_t kMaxSpanners = 50;

bool Is(const std::uint8_t* rec, std::initializer_list<RecordTag> tags) {
  return std::any_of(tags.begin(), tags.end(), [rec](RecordTag t) { return TagEq(rec, t); });
}

bool IsPointObject(const std::uint8_t* rec) {
  return Is(rec, {kTagArpg, kTagBarl, kTagClef, kTagGrcn, kTagKysg, kTagStem, kTagTmsg, kTagVrte, kTagDyns, kTagTemp,
                  kTagRepe, kTagText, kTagGuch, kTagPedl, kTagFing, kTagTemk});
}
bool IsSpannerStart(const std::uint8_t* rec) {
  return Is(rec, {kTagAll8, kTagPedd, kTagSfzd, kTagRitt, kTagAcct, kTagCres});
}
bool IsExtentObject(const std::uint8_t* rec) {
  return IsSpannerStart(rec) ||
         Is(rec, {kTagBeam, kTagTupl, kTagTril, kTagTrilEnd, kTagDyna, kTagDynaEnd, kTagRept, kTagReptEnd});
}
bool IsSpannerEnd(const std::uint8_t* rec) {
  return Is(rec, {kTagAll8End, kTagPeddEnd, kTagPeddEndOld, kTagSfzdEnd, kTagRittEnd, kTagAcctEnd, kTagCresEnd});
}
bool IsCurve(const std::uint8_t* rec) { return Is(rec, {kTagTieb, kTagTieEnd, kTagSlur, kTagSlurEnd}); }

int Word(const std::uint8_t* rec, std::size_t at) { return GetS16(rec, at); }
void SetWord(std::uint8_t* rec, std::size_t at, int value) {
  Set16(rec, at, static_cast<std::uint16_t>(std::clamp(value, -32768, 32767)));
}
// Moves both edges of the record's box.
void MoveX(std::uint8_t* rec, int dx) {
  SetWord(rec, kLeft, Word(rec, kLeft) + dx);
  SetWord(rec, kRight, Word(rec, kRight) + dx);
}

// The record at `offset` when its own length holds `words` bytes inside
// the used area; null otherwise, so a short or damaged record is left alone.
std::uint8_t* Body(const StaffView& v, int offset, std::size_t words) {
  std::uint8_t* rec = v.records + offset;
  const int length = rec[record_field::kLength];
  if (length < static_cast<int>(words) || offset + length > v.used) return nullptr;
  return rec;
}

// The staff open in the cursor; an empty view without one.
StaffView OpenStaff(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  return StaffView(c != nullptr && c->level >= kLevelStaff ? c->pStaff : nullptr);
}

struct Spanner {
  int link, oldLeft, newLeft;
};

}  // namespace

int StoRefitStaffContent(ScoreStore* store, int cursor, int n) {
  const StaffView v = OpenStaff(store, cursor);
  if (!v.ok()) return 0;
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  const int width = staff.right - staff.left;
  const int from = width - n;  // the width the records were placed in
  if (n == 0 || from <= 0 || width <= 0) return 1;
  const double factor = static_cast<double>(width) / from;
  auto scaled = [&](int x) { return static_cast<int>(x * factor); };
  const int current = StoGetCurrentRecordOffset(store, cursor);

  bool begin = false;
  int shift = 0;
  std::vector<Spanner> spanners;
  ForEachRecord(v, [&](int offset, const std::uint8_t*) {
    std::uint8_t* rec = v.records + offset;
    if (Is(rec, {kTagSbeg, kTagStdr, kTagBowg, kTagBrth})) return;
    if (TagEq(rec, kTagSend)) {
      if (std::uint8_t* r = Body(v, offset, kBoxEnd); r != nullptr && n > 0) MoveX(r, n);
      return;
    }
    if (IsSpannerEnd(rec)) {
      std::uint8_t* r = Body(v, offset, kEndWords);
      if (r == nullptr) return;
      const auto start = std::find_if(spanners.begin(), spanners.end(),
                                      [&](const Spanner& s) { return s.link == Get16(r, kEndLink); });
      if (start == spanners.end()) return;
      const int position = start->oldLeft + Word(r, kEndOffset);
      if (position >= from) return;
      const int moved = position >= 0 ? scaled(position) : position;
      SetWord(r, kEndOffset, moved - start->newLeft);
      return;
    }
    if (!StoHasRect(rec)) {
      begin = false;
      return;
    }
    std::uint8_t* r = Body(v, offset, IsCurve(rec) ? kCurveEnd : kBoxEnd);
    if (r == nullptr) return;
    const int left = Word(r, kLeft), right = Word(r, kRight);
    if (IsCurve(r)) {
      begin = false;
      if (factor <= kTinyFactor) return;
      if (left >= 0) SetWord(r, kLeft, scaled(left));
      if (right <= from) SetWord(r, kRight, scaled(right));
      for (std::size_t at : kCurveX) SetWord(r, at, scaled(Word(r, at)));
      return;
    }
    if (IsExtentObject(r)) {
      int newLeft = left;
      if (right < from) {
        if (left >= 0) newLeft = scaled(left);
        SetWord(r, kLeft, newLeft);
        SetWord(r, kRight, scaled(right));
      }
      if (IsSpannerStart(r) && spanners.size() < kMaxSpanners)
        spanners.push_back({Get16(r, record_field::kLinkId), left, newLeft});
      return;
    }
    if (!IsPointObject(r)) return;
    if (right < 0) return;
    const bool keyOrTime = Is(r, {kTagKysg, kTagTmsg});
    if (TagEq(r, kTagClef) && (r[clef_field::kCode] & clef_field::kChange) == 0) {
      begin = true;
      shift = 0;
      return;
    }
    if (TagEq(r, kTagBarl)) {
      if (left < 0) return;
      if (right >= from) {
        // The closing barline keeps its place at the staff's end.
        MoveX(r, n);
        shift = n;
        begin = true;
        return;
      }
    }
    if (right >= from && !(keyOrTime && begin)) return;
    const int position = left + Word(r, record_field::kXOffset);
    int delta = std::clamp(static_cast<int>(position * factor), 0, width) - position;
    if (keyOrTime && begin) {
      delta = shift;
    } else if (keyOrTime || TagEq(r, kTagBarl)) {
      shift = delta;
      begin = true;
    } else {
      begin = false;
    }
    if (delta > 0) delta = std::min(delta, std::max(width - right, 0));
    MoveX(r, delta);
  });
  if (current >= 0) StoSetCurrentRecord(store, cursor, current);
  return 1;
}

int StoScaleStaffHeight(ScoreStore* store, int cursor, int n) {
  const StaffView v = OpenStaff(store, cursor);
  if (!v.ok()) return 0;
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  const int height = staff.bottom - staff.top;
  const int width = staff.right - staff.left;
  if (n == 0 || height - n <= 0) return 1;
  const double ratio = static_cast<double>(height) / (height - n);
  auto times = [ratio](int value) { return static_cast<int>(value * ratio); };
  auto scaleTopBottom = [&](std::uint8_t* rec) {
    SetWord(rec, kTop, times(Word(rec, kTop)));
    SetWord(rec, kBottom, times(Word(rec, kBottom)));
  };
  auto growWidth = [&](std::uint8_t* rec) {
    SetWord(rec, kRight, Word(rec, kRight) + static_cast<int>((Word(rec, kRight) - Word(rec, kLeft)) * (ratio - 1)));
  };
  const std::uint8_t* group = nullptr;  // the voice group the walk is in
  ForEachRecord(v, [&](int offset, const std::uint8_t*) {
    std::uint8_t* rec = v.records + offset;
    if (TagEq(rec, kTagNote)) {
      std::uint8_t* note = Body(v, offset, kNoteWords);
      if (note != nullptr && note[kNoteAccidental] != 0)
        Set16(note, kNoteAccidentalY, static_cast<std::uint16_t>(times(Get16(note, kNoteAccidentalY)) & 0xFF));
      return;
    }
    if (!StoHasRect(rec)) return;
    std::uint8_t* r = Body(v, offset, IsCurve(rec) ? kCurveEnd : kBoxEnd);
    if (r == nullptr) return;
    if (TagEq(r, kTagBarl)) {
      scaleTopBottom(r);
      const int x = Word(r, record_field::kXOffset);
      const int left = Word(r, kLeft) + static_cast<int>((1 - ratio) * x);
      const int right = left + x + static_cast<int>((Word(r, kRight) - left - x) * ratio);
      const int newX = times(x) & 0xFF;
      SetWord(r, kLeft, left);
      SetWord(r, kRight, right);
      Set16(r, record_field::kXOffset, static_cast<std::uint16_t>(newX));
      // The barline's line stays on the staff.
      const int position = left + newX;
      if (position < 0) MoveX(r, -position);
      else if (position > width) MoveX(r, width - position);
    } else if (Is(r, {kTagBeam, kTagTupl, kTagTril, kTagTrilEnd, kTagDyna, kTagDynaEnd, kTagRept, kTagReptEnd})) {
      scaleTopBottom(r);
    } else if (Is(r, {kTagClef, kTagKysg, kTagTmsg, kTagDyns, kTagTemp, kTagRepe, kTagVrte, kTagGrcn})) {
      scaleTopBottom(r);
      growWidth(r);
      if (Is(r, {kTagVrte, kTagGrcn})) group = r;
    } else if (TagEq(r, kTagStem)) {
      if (group == nullptr) return;
      const int groupLeft = Word(group, kLeft), groupRight = Word(group, kRight);
      scaleTopBottom(r);
      growWidth(r);
      if (const int left = Word(r, kLeft); left != groupLeft)
        MoveX(r, static_cast<int>((left - groupLeft) * (ratio - 1)));
      if (const int right = Word(r, kRight); right > groupRight) MoveX(r, groupRight - right);
    } else if (IsCurve(r)) {
      scaleTopBottom(r);
      for (std::size_t at : kCurveY) SetWord(r, at, times(Word(r, at)));
    }
  });
  return 1;
}

}  // namespace qv
