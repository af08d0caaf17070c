/*
 * Converts the playback bytes of stems, trills and notes to editable values and back, and rewrites
 * them in place for one record or for the whole score. A stem is edited in three steps on the same
 * record: load it, change the StemPlayback, store it. The score-wide functions share
 * ForEveryStaff, which moves the given cursor from staff to staff and then puts it back. The
 * velocity functions also report each staff they altered, while the cursor still stands on it.
 */
#include "notation/metrics/playback_properties.h"

#include <algorithm>
#include <cmath>

#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/walkers.h"

namespace qv::notation {
namespace {

constexpr int kPercentOffset = 100;  // tenuto and accent store percent - 100
// Indexed by StemPlayKind, so the order must follow the enum. Tenuto's 105 to 150 is stored as 5
// to 50 and accent's 110 to 200 as 10 to 100, which keeps both within the seven value bits.
constexpr std::array<PercentRange, kStemPlayKinds> kRanges{{{25, 90}, {105, 150}, {25, 90}, {110, 200}, {0, 10}}};
constexpr std::uint8_t kMaxVelocity = 127;

bool Offset100(int kind) { return kind == kPlayTenuto || kind == kPlayAccent; }

// Runs `visit(view)` with `cursor` open on every staff of the score, then
// puts the cursor back where it was.
template <class F>
void ForEveryStaff(ScoreStore* store, int cursor, F&& visit) {
  // The position is put back only when saving it succeeded; otherwise the cursor stays where the
  // walk left it.
  CursorPosition saved{};
  const bool restore = StoSaveCursorPosition(store, cursor, saved) != 0;
  StoForEachStaff(store, cursor, [&](const StoPlace&) { visit(StaffRecordView(store, cursor)); });
  if (restore) StoRestoreCursorPosition(store, cursor, saved);
}

template <class F>
void ForEachRecord(const StaffRecordView& view, RecordTag tag, std::size_t size, F&& f) {
  // The second At call makes sure `size` bytes are there before `f` touches any field. A record of
  // the tag that is too short is skipped and the walk goes on, while an unreadable one ends it.
  for (int off = 0; off >= 0; off = view.Next(off)) {
    std::uint8_t* r = view.At(off);
    if (!r) break;
    if (StoTagIs(r, tag) && view.At(off, static_cast<int>(size))) f(r);
  }
}

}  // namespace

// A kind outside the enum takes the nearest end of the table: -1 reads as staccato, 9 as beam.
PercentRange StemPlayRange(int kind) { return kRanges[static_cast<std::size_t>(std::clamp(kind, 0, int{kPlayBeam}))]; }

int StemPlayPercent(int kind, std::uint8_t stored) {
  return (stored & kPlayValueMask) + (Offset100(kind) ? kPercentOffset : 0);
}

// An accent of 250 percent is clamped to 200 and stored as 100, or as 228 with the "not played"
// bit.
std::uint8_t StemPlayByte(int kind, int percent, bool dontUse) {
  const PercentRange r = StemPlayRange(kind);
  const int value = std::clamp(percent, r.min, r.max) - (Offset100(kind) ? kPercentOffset : 0);
  return static_cast<std::uint8_t>((value & kPlayValueMask) | (dontUse ? kPlayDontUse : 0));
}

bool StemPlayback::Any() const {
  return std::any_of(present.begin(), present.end(), [](bool b) { return b; });
}

StemPlayback NotaLoadStemPlayback(const std::uint8_t* stem) {
  StemPlayback p;
  const std::uint8_t marks = stem[kStemArticulations];
  p.present[kPlayStaccato] = (marks & kStaccatoBits) != 0;
  p.present[kPlayTenuto] = (marks & kTenutoBits) != 0;
  p.present[kPlayFermata] = (stem[field::kStemFermata] & kFermataBits) != 0;
  p.present[kPlayAccent] = (marks & kAccentBits) != 0;
  const int high = stem[field::kStemBeams] >> 4, low = stem[field::kStemBeams] & field::kBeamsRight;
  // The side is offered only when both counts are non-zero and differ, as with 2 and 1; exchanging
  // equal counts would change nothing.
  p.present[kPlayBeam] = high >= 1 && low != 0 && high != low;
  p.rightBeam = high < low;
  for (std::size_t k = 0; k < p.bytes.size(); ++k) p.bytes[k] = stem[kStemPlayFirst + k];
  return p;
}

void NotaStoreStemPlayback(const StemPlayback& p, std::uint8_t* stem) {
  for (std::size_t k = 0; k < p.bytes.size(); ++k) stem[kStemPlayFirst + k] = p.bytes[k];
  if (!p.present[kPlayBeam]) return;
  // The counts are read again from the stem and only their order comes from `p`, so storing twice
  // gives the same byte. Counts 2 and 1 with `rightBeam` set are written as 0x12.
  const int a = stem[field::kStemBeams] >> 4, b = stem[field::kStemBeams] & field::kBeamsRight;
  const int small = std::min(a, b), large = std::max(a, b);
  const int high = p.rightBeam ? small : large, low = p.rightBeam ? large : small;
  stem[field::kStemBeams] = static_cast<std::uint8_t>(high << 4 | low);
}

int TrillModeOf(std::uint8_t setting) {
  if (setting & kTrillVariable) return kTrillVariableDuration;
  if (setting & kTrillDivisions) return kTrillFixedDivisions;
  return kTrillFixedDuration;
}

std::uint8_t TrillSetting(int value, int mode) {
  const std::uint8_t bits = mode == kTrillVariableDuration ? kTrillVariable
                            : mode == kTrillFixedDivisions ? kTrillDivisions
                                                           : 0;
  // The value is masked, not clamped: 65 would be stored as 1, so callers keep it within the trill
  // limits first. Value 4 with variable duration gives 0x84.
  return static_cast<std::uint8_t>((value & kTrillValueMask) | bits);
}

bool NotaResetVelocities(ScoreStore* store, int cursor, StaffChanged changed, void* context) {
  bool any = false;
  ForEveryStaff(store, cursor, [&](const StaffRecordView& view) {
    int count = 0;
    ForEachRecord(view, kTagNote, field::kNoteSize, [&](std::uint8_t* n) {
      // Notes already at the default are not counted, so an untouched staff causes no callback.
      if (n[kNoteVelocityA] == kDefaultVelocity && n[kNoteVelocity] == kDefaultVelocity) return;
      n[kNoteVelocityA] = n[kNoteVelocity] = kDefaultVelocity;
      ++count;
    });
    if (count && changed) changed(store, cursor, context);
    any = any || count;
  });
  return any;
}

bool NotaNormaliseVelocities(ScoreStore* store, int cursor, double factor, StaffChanged changed, void* context) {
  // Written as a negation so that a NaN factor is refused too.
  if (!(factor > 0.0 && factor < 1.0)) return false;
  // The middle depends on the whole score, so one pass finds the range before a second moves
  // anything. Without notes the limits stay at 127 and 0 and the test below returns false.
  int low = kMaxVelocity, high = 0;
  ForEveryStaff(store, cursor, [&](const StaffRecordView& view) {
    ForEachRecord(view, kTagNote, field::kNoteSize, [&](std::uint8_t* n) {
      low = std::min<int>(low, n[kNoteVelocity]);
      high = std::max<int>(high, n[kNoteVelocity]);
    });
  });
  if (low >= high) return false;
  const int mid = (low + high) / 2;
  bool any = false;
  ForEveryStaff(store, cursor, [&](const StaffRecordView& view) {
    int count = 0;
    ForEachRecord(view, kTagNote, field::kNoteSize, [&](std::uint8_t* n) {
      const int v = n[kNoteVelocity];
      // With a range of 40 to 100 the middle is 70; at factor 0.5, 40 moves by 15 to 55, and 100
      // moves by -14.5, truncated to -14, to 86.
      const int moved = std::clamp(v + static_cast<int>(std::trunc((mid - v) * factor + 0.5)), 0, int{kMaxVelocity});
      if (moved == v) return;
      n[kNoteVelocity] = static_cast<std::uint8_t>(moved);
      ++count;
    });
    if (count && changed) changed(store, cursor, context);
    any = any || count;
  });
  return any;
}

void NotaForEveryStem(ScoreStore* store, int cursor, const std::function<void(std::uint8_t*)>& f) {
  ForEveryStaff(store, cursor,
                [&](const StaffRecordView& view) { ForEachRecord(view, kTagStem, field::kStemSize, f); });
}

void NotaForEveryRecord(ScoreStore* store, int cursor, RecordTag tag, std::size_t size,
                        const std::function<void(std::uint8_t*, const StaffRecordView&, int)>& f) {
  ForEveryStaff(store, cursor, [&](const StaffRecordView& view) {
    // Walks the records itself because `f` also needs the view and the offset, which ForEachRecord
    // does not pass on.
    for (int off = 0; off >= 0; off = view.Next(off)) {
      std::uint8_t* r = view.At(off);
      if (!r) break;
      if (StoTagIs(r, tag) && view.At(off, static_cast<int>(size))) f(r, view, off);
    }
  });
}

int NotaSetAllTrillSettings(ScoreStore* store, int cursor, std::uint8_t setting) {
  int count = 0;
  ForEveryStaff(store, cursor, [&](const StaffRecordView& view) {
    // The size asks only that the record reach its setting byte. No staff callback exists here, so
    // the returned count is the caller's only sign of a change.
    ForEachRecord(view, kTagTril, kTrillSetting + 1, [&](std::uint8_t* t) {
      if (t[kTrillSetting] != setting) ++count;
      t[kTrillSetting] = setting;
    });
  });
  return count;
}

}  // namespace qv::notation
