#include "recognition/writers/beam_record.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/beam.h"
#include "score/store/store_types.h"

namespace qv::rec {

namespace {

// A group of one stem, two lines until its layout counts them, as the
// editor starts an entered one. The store takes the lines plus 3.
constexpr int kNewGroupStems = 1, kNewGroupLines = 2, kLinesArgumentBias = 3;
constexpr int kRecordHeader = static_cast<int>(record_field::kShortHeaderSize);
// A stored end height of 0 reads as "placed automatically".
constexpr std::uint16_t kStoredZero = 0xFFFF;

std::int16_t Low16(int v) { return static_cast<std::int16_t>(v); }

int Round(double v) { return static_cast<int>(std::lround(v)); }

// The record after the stem, tuplet records stepped over; -1 when the walk
// leaves the staff's used area.
int RecordAfterStem(ScoreStore* store, int cursor, int stemOffset) {
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  const std::uint8_t* block = store && cursor >= 0 && cursor < 4 ? store->cursors[cursor].pStaff : nullptr;
  if (!recs || !block || stemOffset < 0) return -1;
  const int used = Get16(block, layout::kStaffUsed);
  const auto fits = [&](int at) {
    return at >= 0 && at + kRecordHeader <= used && at + recs[at + record_field::kLength] <= used;
  };
  if (!fits(stemOffset) || !StoTagIs(recs + stemOffset, kTagStem)) return -1;
  int at = stemOffset + recs[stemOffset + record_field::kLength];
  while (fits(at) && StoTagIsAnyOf(recs + at, {kTagTupl, kTagTuplCont})) {
    const int length = recs[at + record_field::kLength];
    if (length < kRecordHeader) return -1;
    at += length;
  }
  return fits(at) ? at : -1;
}

}  // namespace

bool RecGroupBeamLine(std::span<const RecBeamStem> stems, RecBeamLine& line) {
  const RecBeamStem* first = nullptr;
  const RecBeamStem* last = nullptr;
  for (const RecBeamStem& s : stems) {
    if (!s.at || (s.at->leftLines <= 0 && s.at->rightLines <= 0)) continue;
    if (!first) first = &s;
    last = &s;
  }
  if (!first) return false;
  // The edge is measured best at the outer stems, where the beam ends; a
  // beam met in one column keeps the slope measured on the page.
  const double xa = (first->box.left + first->box.right) / 2, xb = (last->box.left + last->box.right) / 2;
  const double slope = xb > xa ? (last->at->outer - first->at->outer) / (xb - xa) : first->at->slope;
  line.x1 = std::min(first->box.left, last->box.left);
  line.x2 = std::max(first->box.right, last->box.right);
  line.y1 = Round(first->at->outer + slope * (line.x1 - xa));
  line.y2 = Round(first->at->outer + slope * (line.x2 - xa));
  line.thickness = first->at->thickness;
  return true;
}

int RecStartBeamRecord(ScoreStore* store, int cursor, int stemOffset) {
  const int next = RecordAfterStem(store, cursor, stemOffset);
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (next >= 0 && StoTagIs(recs + next, kTagBeam)) return next;
  if (next >= 0 && StoTagIs(recs + next, kTagBeamCont)) return -1;  // it joins a group already
  return StoAttachBeamRecord(store, cursor, store->cursors[cursor].pStaff, stemOffset, kTypeBeam,
                             StoNextObjectId(store), kNewGroupStems, 0, kNewGroupLines + kLinesArgumentBias);
}

bool RecFillBeamRecord(ScoreStore* store, int cursor, int stemOffset, const RecBeamLine& line, const qv::Rect16& staff,
                       int dy) {
  const int at = RecordAfterStem(store, cursor, stemOffset);
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (at < 0 || !StoTagIs(recs + at, kTagBeam) || recs[at + record_field::kLength] < beam_field::kSize) return false;
  std::uint8_t* beam = recs + at;
  const int top = std::min({line.y1, line.y2, line.y1 + line.thickness, line.y2 + line.thickness});
  const int bottom = std::max({line.y1, line.y2, line.y1 + line.thickness, line.y2 + line.thickness});
  const int dx = -staff.left, ry = dy - staff.top;
  PutRect(beam, record_field::kBox,
          qv::Rect16{Low16(line.x1 + dx), Low16(top + ry), Low16(line.x2 + dx), Low16(bottom + ry)});
  const std::uint8_t slope = line.y1 <= line.y2 ? beam_field::kSlopeDown : beam_field::kSlopeUp;
  std::uint8_t& levels = beam[beam_field::kLevels];
  levels = static_cast<std::uint8_t>((levels & beam_field::kLinesMask) | kBeamFromPage | slope);
  // The printed edge's two heights: the layout takes the line from them.
  const auto height = [&](int y) {
    const int v = static_cast<std::int16_t>(y + ry);
    return v == 0 ? kStoredZero : static_cast<std::uint16_t>(v);
  };
  Set16(beam, beam_field::kLeftY, height(line.y1));
  Set16(beam, beam_field::kRightY, height(line.y2));
  return true;
}

}  // namespace qv::rec
