// The stems of a chord: finding the chord, stem and note that own a record,
// putting the stems of a chord in top-to-bottom order, exchanging the places
// of two stems and the voices the user chose for stems.

#include <algorithm>
#include <cstring>
#include <vector>

#include "notation/layout/chord_layout.h"
#include "notation/layout/score_layout.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/store_services.h"

namespace qv::notation {
namespace {

// Grace records count as chords in the walk and in the box union, while SortChordStems takes voice
// records alone.
bool IsChord(const std::uint8_t* r) { return StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn); }

}  // namespace

// Walks from the staff's first record and remembers the latest chord, stem and note. A new chord
// clears stem and note and a new stem clears note, so the three outputs never mix parts of
// different chords.
int FindChordOfObject(const LayoutContext& c, int offset, int& chord, int& stem, int& note) {
  chord = stem = note = 0;
  StaffRecordView staff(c.store, c.cursor);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    std::uint8_t* r = staff.At(off);
    if (!r) break;
    if (IsChord(r)) chord = off, stem = note = 0;
    else if (StoTagIs(r, kTagStem)) stem = off, note = 0;
    else if (StoTagIs(r, kTagNote)) note = off;
    // The test comes after the bookkeeping, so a chord, stem or note lying at `offset` is reported
    // as its own owner. An offset inside a record stops at the record after it.
    if (off >= offset) return off;
  }
  return -1;
}

// When the walk returns -1 the cursor's current note stays as it was.
int MakeChordCurrent(const LayoutContext& c, int offset) {
  int chord = 0, stem = 0, note = 0;
  const int at = FindChordOfObject(c, offset, chord, stem, note);
  if (at >= 0) StoSetCurrentNote(c.store, c.cursor, chord, stem, note);
  return at;
}

// Grows the chord's stored box to take in `r`. Any other record gives 0 and is not written.
int NotaUnionChordRect(std::uint8_t* record, const Rect& r) {
  if (!IsChord(record)) return 0;
  const Rect16 old = Rect16::FromRecord({record, field::kVrteSize});
  Rect u = ToRect(old);
  // A box empty in both directions counts as unset and is replaced, since joining it would drag in
  // its meaningless corner. A box that is flat in one direction only is still joined.
  if (old.left >= old.right && old.top >= old.bottom) u = r;
  else u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right), std::max(u.bottom, r.bottom)};
  NotaSetRecordRect(record, u);
  return 1;
}

// Rewrites the stem groups in place, so stem and note offsets taken before the call may point into
// another group afterwards.
int SortChordStems(const LayoutContext& c, int vrteOffset) {
  StaffRecordView staff(c.store, c.cursor);
  std::uint8_t* chord = staff.At(vrteOffset, field::kVrteSize);
  if (!StoTagIs(chord, kTagVrte)) return -1;
  struct Group {
    int offset, size, centre, rank;
  };
  std::vector<Group> groups;
  const int n = chord[field::kVrteStemCount];
  int at = staff.Next(vrteOffset);
  while (at >= 0 && !StoTagIs(staff.At(at), kTagStem)) at = staff.Next(at);
  for (int i = 0; i < n && at >= 0; ++i) {
    std::uint8_t* stem = staff.At(at, field::kStemSize);
    if (!StoTagIs(stem, kTagStem)) break;
    // The size spans the stem and everything grouped with it, so adding it to `at` lands on the
    // next stem.
    const int size = StoGetStemGroupSize(stem, staff.RecordBytes() - at);
    if (size <= 0) return -1;
    const Rect16 box = Rect16::FromRecord({stem, field::kStemSize});
    // The middle of the stem's stored box is the sort key, so the boxes must be up to date. Top 10
    // and bottom 21 give (10 + 21 + 1) / 2 = 16.
    groups.push_back({at, size, (box.top + box.bottom + 1) / 2, n - 1});
    at += size;
  }
  // With no stem or a single one there is nothing to reorder, which counts as success.
  if (groups.size() < 2) return 1;
  // The groups must lie one after another: they are rewritten as one run.
  for (std::size_t i = 1; i < groups.size(); ++i)
    if (groups[i].offset != groups[i - 1].offset + groups[i - 1].size) return -1;
  // A stable order by centre: equal centres keep their order.
  std::vector<Group> sorted = groups;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Group& a, const Group& b) { return a.centre < b.centre; });
  const int first = groups.front().offset;
  const int total = groups.back().offset + groups.back().size - first;
  std::uint8_t* base = staff.At(first);
  // The groups are read from a copy because writing the first one may overwrite another not yet
  // moved.
  std::vector<std::uint8_t> copy(base, base + total);
  int write = 0;
  // Groups of 40 and 60 bytes at 100 and 140, the second one higher on the page, end up as 60
  // bytes at 100 and 40 at 160. The run keeps its length, so the records after it do not move.
  for (const Group& g : sorted) {
    std::memcpy(base + write, copy.data() + (g.offset - first), static_cast<std::size_t>(g.size));
    write += g.size;
  }
  return 1;
}

int CScoreLayout::FindChordOfObject(int cursor, int offset, int& chord, int& stem, int& note) {
  return notation::FindChordOfObject(NotaLayoutContext(*this, cursor), offset, chord, stem, note);
}

int CScoreLayout::MakeChordCurrent(int cursor, int offset) {
  return notation::MakeChordCurrent(NotaLayoutContext(*this, cursor), offset);
}

// This form works on the staff of cursor 0, whatever other cursors point at.
int CScoreLayout::SortChordStems(int vrteOffset) {
  return notation::SortChordStems(NotaLayoutContext(*this, 0), vrteOffset);
}

}  // namespace qv::notation
