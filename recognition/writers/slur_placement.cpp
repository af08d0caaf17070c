/*
 * Walks the staves of the score with cursor 0 and decides, for each slur whose end record follows
 * in the same staff, which of four stem classes lies closest to its chord. RecPlaceSlursByStems
 * does the seeking, and PlaceInStaff works directly on the staff's record bytes. Both records of a
 * slur get the same word, written in place, so no record moves during the walk. The cursor's
 * earlier position is put back at the end if one could be saved.
 */
#include "recognition/writers/slur_placement.h"

#include <cstdlib>

#include "score/store/record_fields.h"
#include "score/store/records/tie_slur.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

constexpr int kCursor = 0;
constexpr std::size_t kRect = record_field::kBox, kId = record_field::kLinkId, kClassByte = stem_field::kVoice;
// The placement takes the curve's voice word.
constexpr std::size_t kPlacement = curve_field::kVoice;
constexpr int kClassMask = stem_field::kVoiceMask, kClasses = 4;

void PlaceInStaff(std::uint8_t* recs, int bytes) {
  // A record length of zero still advances by one byte, so the walk cannot stall.
  auto next = [&](int off) { return off + std::max(StoGetRecordLength(recs + off), 1); };
  for (int off = 0; off >= 0 && off + 8 <= bytes; off = next(off)) {
    if (!StoTagIs(recs + off, kTagSlur)) continue;
    const int id = Get16(recs + off, kId);
    int end = -1;
    for (int o = next(off); o + 8 <= bytes; o = next(o))
      if (StoTagIs(recs + o, kTagSlurEnd) && Get16(recs + o, kId) == id) {
        end = o;
        break;
      }
    // A slur without a later end record of the same id keeps the placement it had.
    if (end < 0) continue;
    // The curve's first and last points: its box would turn a rising slur
    // into a falling one.
    const std::uint8_t* slur = recs + off;
    const int x1 = GetS16(slur, curve_field::kPointX[0]), y1 = GetS16(slur, curve_field::kPointY[0]);
    const int x2 = GetS16(slur, curve_field::kPointX[3]), y2 = GetS16(slur, curve_field::kPointY[3]);
    long long sum[kClasses] = {};
    int count[kClasses] = {};
    for (int o = next(off); o < end; o = next(o)) {
      if (!StoTagIs(recs + o, kTagStem)) continue;
      const int cls = recs[o + kClassByte] & kClassMask;
      if (cls >= kClasses) continue;  // only the four voices are weighed
      const qv::Rect16 s = GetRect(recs + o, kRect);
      // With a chord from (0, -10) to (100, 10), a stem box from x 48 to 52 gives m = 50 and
      // chordY = 50 * 20 / 100 - 10 = 0; a top of 5 and a bottom of 40 then add 5.
      const int m = (s.left + s.right) / 2;
      // A vertical slur has no slope: its start height stands for all.
      const int chordY = x2 == x1 ? y1 : (m - x1) * (y2 - y1) / (x2 - x1) + y1;
      // The stem's end nearer the slur.
      sum[cls] += std::min(std::abs(s.top - chordY), std::abs(s.bottom - chordY));
      ++count[cls];
    }
    // Stays kNoStemClass when no weighed stem lies between the two records. The comparison below
    // is strict, so of equal means the lower class wins.
    int chosen = kNoStemClass;
    double best = 1e10;
    for (int c = 0; c < kClasses; ++c) {
      if (count[c] <= 0) continue;
      const double mean = static_cast<double>(sum[c]) / count[c];
      if (mean < best) best = mean, chosen = c;
    }
    Set16(recs + off, kPlacement, chosen);
    Set16(recs + end, kPlacement, chosen);
  }
}

}  // namespace

void RecPlaceSlursByStems(ScoreStore* store) {
  store = StoResolveStore(store);
  if (!store) return;
  CursorPosition saved;
  const bool hadPosition = StoSaveCursorPosition(store, kCursor, saved) != 0;
  StoResetCursor(store, kCursor);
  for (int sec = 0; StoSeekSection(store, kCursor, sec); ++sec)
    for (int p = 0; StoSeekPage(store, kCursor, p); ++p) {
      for (int sys = 0; StoSeekSystem(store, kCursor, sys); ++sys) {
        for (int st = 0; StoSeekStaff(store, kCursor, st); ++st) {
          std::uint8_t* recs = StoGetStaffRecords(store, kCursor);
          if (recs) PlaceInStaff(recs, Get16(store->cursors[kCursor].pStaff, layout::kStaffRecordBytes));
        }
        StoCloseSystem(store, kCursor);
      }
      StoClosePage(store, kCursor);
    }
  StoResetCursor(store, kCursor);
  if (hadPosition) StoRestoreCursorPosition(store, kCursor, saved);
}

}  // namespace qv::rec
