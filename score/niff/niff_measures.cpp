/*
 * Turns barlines, endings, clefs, keys and time signatures of NIFF staves into records of the
 * score staff open in cursor 0. Both conversions walk a staff's objects in file order, keep a
 * running horizontal position from its time slices, and scale that position through NiffRectMapper
 * before inserting. Barlines are read from the system's first staff only and collected first,
 * because later objects in the same slice can still add lines, dots or an ending to them, and
 * because centring needs the complete list. Signatures are inserted during the walk. The insert
 * calls give back a record offset, negative on failure, through which flags are then set.
 */
#include "score/niff/niff_measures.h"

#include <algorithm>
#include <vector>

#include "platform/core/byte_order.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"

namespace qv::niff {

namespace {

constexpr std::uint8_t kMeasureStart = 1;
constexpr std::uint8_t kThickLine = 2;
constexpr int kRepeatDotsCode = 10;
constexpr int kDotsBefore = 0x01, kDotsAfter = 0x80;
constexpr int kPlainBarline = 129;
constexpr std::uint8_t kEndingStarts = 0x01, kEndingEnds = 0x10;
constexpr int kEndingStartType = 1, kEndingEndType = 2, kEndingBothType = 3;
constexpr int kKeyFlatsFrom = 8, kKeySharps = 16, kKeyFlats = 1, kMaxSharps = 7;
constexpr int kCommonTime = 255, kCutTime = 254;
// The smallest record size that still includes the flags byte, so the fit test in NiffOpenRecord
// covers the byte that NiffMarkHidden changes.
constexpr int kSignatureHeader = static_cast<int>(record_field::kFlags) + 1;

struct BarlineKindEntry {
  int code, kind;
};
// Keys are exact sums of the barline bits, looked up by equality. Dots, thin, thick is 0x01 + 0x02
// + 0x10 = 19 and gives kind 137; thick, thin, dots is 0x04 + 0x08 + 0x80 = 140 and gives 136.
constexpr BarlineKindEntry kBarlineKinds[] = {
    {2, 129},   {4, 130},   {10, 131},  {18, 132}, {12, 133},  {138, 134}, {11, 135},  {140, 136}, {19, 137},
    {133, 138}, {139, 139}, {179, 140}, {20, 142}, {148, 143}, {21, 144},  {149, 145}, {42, 146},
};

// One barline sign, however many lines it has. The x stays in NIFF units, measured from the left
// of the staff, until the sign is inserted; code gathers the barline bits.
struct BarlineEntry {
  int x = 0;
  int code = 0;
  std::uint8_t endingFlags = 0;
  int endingCount = 0;
};

// The word is big-endian and signed. A body too short for it yields -1, which cannot equal
// kRepeatDotsCode, so the caller needs no size check.
int FirstWord(const Chunk& c) { return c.body.size() >= 2 ? static_cast<std::int16_t>(GetU16BE(c.body.data())) : -1; }

// The octave counts only for shapes 1 and 2, the step only for shape 3. A result of 0 tells the
// caller to insert nothing.
int ClefCode(int shape, int step, int octave) {
  switch (shape) {
    case 1:
      return octave == 1 ? 6 : octave == 2 ? 7 : 1;
    case 2:
      return octave == 1 ? 8 : octave == 2 ? 9 : 2;
    case 3:
      return step == 2 ? 3 : step == 4 ? 4 : 5;
    case 4:
      return 10;
    default:
      return 0;  // no clef of ours
  }
}

// Barlines written on a measure's first event move to the middle of the
// gap between the last event before the measure start and the measure start,
// over every staff of the system. A barline whose measure no staff reaches
// stays where it is.
void CenterBarlines(const NiffReader& reader, const NiffSystem& system, std::vector<BarlineEntry>& entries) {
  // The gap all staves seen so far have in common: low is the latest last event, high the earliest
  // measure start. With last events at 420 and 450 and the next measure at 500, the barline goes
  // to (450 + 500) >> 1 = 475.
  struct Range {
    int low = 0, high = INT32_MAX;
    bool seen = false;
  };
  std::vector<Range> ranges(entries.size());
  for (std::size_t s = system.firstStaff; s < system.firstStaff + system.staffCount; ++s) {
    int measure = 0, current = 0, lastEvent = 0;
    std::size_t starts = 0;
    for (const Chunk& c : reader.StaffObjects(s)) {
      const int type = NiffObjectTypeOf(c.id);
      int h = 0, v = 0;
      if (type == kObjStem || type == kObjRest) {
        lastEvent = current;
      } else if (type == kObjTimeSlice && reader.Placement(c, &h, &v)) {
        if (c.body.empty() || c.body[0] != kMeasureStart) {
          current = measure + h;
          continue;
        }
        current = measure += h;
        // The first measure start has no barline before it, so the second one belongs to entry 0,
        // the third to entry 1. Measure starts beyond the number of entries are ignored.
        if (++starts < 2 || starts - 2 >= ranges.size()) continue;
        Range& r = ranges[starts - 2];
        r.low = std::max(r.low, lastEvent);
        r.high = std::min(r.high, measure);
        r.seen = true;
      }
    }
  }
  // The last entry is left out: it closes the system and keeps its written place.
  for (std::size_t k = 0; k + 1 < entries.size(); ++k)
    if (ranges[k].seen) entries[k].x = (ranges[k].low + ranges[k].high) >> 1;
}

Rect16 OpenStaffRect(ScoreStore* store) { return GetRect(store->cursors[0].pStaff, layout::kStaffRect); }

}  // namespace

NiffRectMapper::NiffRectMapper(const NiffRect& niff, const Rect16& score)
    : m_niffWidth(niff.right - niff.left),
      m_scoreWidth(score.right - score.left),
      m_niffHeight(niff.bottom - niff.top),
      m_scoreHeight(score.bottom - score.top),
      m_left(score.left),
      m_top(score.top),
      m_right(score.right) {}

// Multiplies in 64 bits before dividing, so large coordinates do not overflow and precision is
// kept. From a width of 3000 to 1500, 301 becomes 150. A zero NIFF width returns the value
// unscaled instead of dividing by zero.
int NiffRectMapper::X(int v) const {
  if (m_niffWidth == m_scoreWidth || m_niffWidth == 0) return v;
  return static_cast<int>(static_cast<std::int64_t>(v) * m_scoreWidth / m_niffWidth);
}

int NiffRectMapper::Y(int v) const {
  if (m_niffHeight == m_scoreHeight || m_niffHeight == 0) return v;
  return static_cast<int>(static_cast<std::int64_t>(v) * m_scoreHeight / m_niffHeight);
}

// Offsets count from the end of the staff header, as the insert calls return them. A negative
// offset from a failed insertion gives null here.
std::uint8_t* NiffOpenRecord(ScoreStore* store, int offset, int size) {
  std::uint8_t* staff = store->cursors[0].pStaff;
  if (!staff || offset < 0 || size < 0 || offset + size > Get16(staff, layout::kStaffRecordBytes)) return nullptr;
  return staff + kStaffHeaderSize + offset;
}

void NiffMarkHidden(ScoreStore* store, int offset, int size) {
  if (std::uint8_t* r = NiffOpenRecord(store, offset, size)) r[record_field::kFlags] |= kRecordHidden;
}

// Event slices count from the measure start, not from each other: after a measure start at 500,
// slices of 120 and 240 stand at 620 and 740. An unplaced slice leaves the clock as it was.
bool NiffSliceClock::Advance(const NiffReader& reader, const Chunk& slice) {
  int h = 0, v = 0;
  if (NiffObjectTypeOf(slice.id) != kObjTimeSlice || !reader.Placement(slice, &h, &v)) return false;
  if (!slice.body.empty() && slice.body[0] == kMeasureStart) current = measure += h;
  else current = measure + h;
  vertical = v;
  return true;
}

int NiffBarlineKind(int code) {
  for (const BarlineKindEntry& e : kBarlineKinds)
    if (e.code == code) return e.kind;
  return kPlainBarline;
}

// Each line owns two neighbouring bits, thin below thick. A thick second line is 4 << 2 = 16.
int NiffBarlineBit(int index, bool thick) {
  if (index < 0 || index > 2) return 0;
  return (thick ? 4 : 2) << (2 * index);
}

// Takes the span from the first digit to the last, counting 1 to 9 only. "2." gives 1, and so does
// a text without digits; a last digit below the first is raised to it, so the result is at least
// 1.
int NiffEndingCount(std::string_view text) {
  auto digit = [](char c) { return c >= '1' && c <= '9'; };
  const auto first = std::find_if(text.begin(), text.end(), digit);
  const auto last = std::find_if(text.rbegin(), text.rend(), digit);
  const int low = first == text.end() ? 1 : *first - '0';
  const int high = last == text.rend() ? 1 : std::max(low, *last - '0');
  return high - low + 1;
}

bool NiffConvertSystemBarlines(const NiffReader& reader, ScoreStore* store, std::size_t systemIndex) {
  const NiffSystem& system = reader.Systems()[systemIndex];
  if (system.staffCount == 0) return true;
  const NiffRectMapper map(reader.Staves()[system.firstStaff].rect, OpenStaffRect(store));
  std::vector<BarlineEntry> entries;
  int measure = 0, current = 0, barsInSlice = 0, pendingDots = 0, endingCount = 0;
  std::uint8_t endingFlags = 0;
  bool previousWasMeasureStart = false, offsetZero = false;
  for (const Chunk& c : reader.StaffObjects(system.firstStaff)) {
    const int type = NiffObjectTypeOf(c.id);
    if (type == kObjTimeSlice) {
      int h = 0, v = 0;
      // Returning here leaves the store untouched, since insertion starts only after the whole
      // walk.
      if (!reader.Placement(c, &h, &v)) return false;
      if (!c.body.empty() && c.body[0] == kMeasureStart) {
        measure += h;
        current = measure;
        previousWasMeasureStart = true;
        continue;
      }
      current = measure + h;
      barsInSlice = 0;
      pendingDots = 0;
      endingFlags = 0;
      endingCount = 0;
      // An event exactly on the measure start leaves no room for the barline there. One such
      // measure is enough to have the barlines centred.
      if (previousWasMeasureStart && h == 0) offsetZero = true;
      previousWasMeasureStart = false;
    } else if (type == kObjBarline) {
      // Only the first line in a slice opens an entry; further lines add their bits to it. Dots
      // and an ending met earlier in the slice are taken over here, while later ones are written
      // into the open entry.
      if (barsInSlice == 0) entries.push_back({current, pendingDots ? kDotsBefore : 0, endingFlags, endingCount});
      entries.back().code |= NiffBarlineBit(barsInSlice, !c.body.empty() && c.body[0] == kThickLine);
      ++barsInSlice;
    } else if (type == kObjRepeat && FirstWord(c) == kRepeatDotsCode) {
      if (barsInSlice > 0) entries.back().code |= kDotsAfter;
      else pendingDots = 1;
    } else if (type == kObjAltEnding && !c.body.empty()) {
      const std::size_t width = reader.WideStringOffsets() ? 4 : 2;
      // Stays -1 when the body is too short for an offset; the text is then empty and the ending
      // count 1.
      std::int64_t offset = -1;
      if (c.body.size() >= 1 + width)
        offset = width == 4 ? static_cast<std::int64_t>(GetU32BE(c.body.data() + 1)) : GetU16BE(c.body.data() + 1);
      endingCount = NiffEndingCount(reader.String(offset));
      switch (c.body[0]) {
        case kEndingStartType:
          endingFlags = kEndingStarts;
          break;
        case kEndingEndType:
          endingFlags = kEndingEnds;
          break;
        case kEndingBothType:
          endingFlags = kEndingStarts | kEndingEnds;
          break;
        default:
          break;
      }
      if (barsInSlice > 0) {
        entries.back().endingFlags = endingFlags;
        entries.back().endingCount = endingCount;
      }
    }
  }
  if (entries.size() > 1 && offsetZero) CenterBarlines(reader, system, entries);
  for (const BarlineEntry& e : entries) {
    // Keeps a barline at or past the right edge of the staff one unit inside it.
    const int x = std::clamp(map.Left() + map.X(e.x), 0, map.Right() - 1);
    const int at = StoInsertSystemBarline(
        store, Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(map.Top())}, NiffBarlineKind(e.code));
    if (at < 0) continue;  // left out, as any failed insertion
    std::uint8_t* rec = store->cursors[0].pStaff + kStaffHeaderSize + at;
    rec[barl_field::kPlayNibbles] = e.endingFlags;
    rec[barl_field::kPlayKind] = static_cast<std::uint8_t>(e.endingCount);
  }
  return true;
}

// Expects cursor 0 at the score staff matching staffIndex. Time signatures are taken only when
// lastOfSystem is set, because one insertion already serves the whole system and each further
// staff would add another.
void NiffConvertStaffSignatures(const NiffReader& reader, ScoreStore* store, std::size_t staffIndex,
                                bool lastOfSystem) {
  const NiffStaff& staff = reader.Staves()[staffIndex];
  const NiffRectMapper map(staff.rect, OpenStaffRect(store));
  const int halfHeight = (staff.rect.bottom - staff.rect.top) / 2;
  NiffSliceClock clock;
  for (const Chunk& c : reader.StaffObjects(staffIndex)) {
    const int type = NiffObjectTypeOf(c.id);
    if (type == kObjTimeSlice) {
      clock.Advance(reader, c);
      continue;
    }
    int h = 0, v = 0;
    const bool placed = reader.Placement(c, &h, &v);
    const int current = clock.current;
    if (type != kObjClef && type != kObjKeySignature && type != kObjTimeSignature) continue;
    int x = current + h;
    // Without a placement the sign is set off by half the staff height. For a staff 80 high, a
    // clef at 0 goes to 40 and one at 600 to 560, ahead of its slice; a key or time signature at
    // 600 goes to 640.
    if (!placed) x = type == kObjClef ? (current == 0 ? halfHeight : current - halfHeight) : current + halfHeight;
    const std::int16_t top = static_cast<std::int16_t>(map.Top());
    const std::int16_t pageX = static_cast<std::int16_t>(map.Left() + map.X(x));
    int written = -1;
    if (type == kObjClef && c.body.size() >= 3) {
      const int code = ClefCode(c.body[0], static_cast<std::int8_t>(c.body[1]), c.body[2]);
      if (code != 0) written = StoInsertClef(store, Point16{pageX, top}, code);
    } else if (type == kObjKeySignature && !c.body.empty()) {
      const int k = static_cast<std::int8_t>(c.body[0]);
      // Unlike clefs and time signatures, the key is given a place relative to the staff, without
      // the left and top of its rectangle.
      const Point16 at{static_cast<std::int16_t>(map.X(x)), 0};
      // Values 0 to 7 count sharps, 0 being the empty key. Flats follow on from 8, so 8 is one
      // flat and 14 is seven. Negative values insert nothing.
      if (k >= 0 && k <= kMaxSharps) written = StoInsertKeySignature(store, at, kKeySharps, k);
      else if (k >= kKeyFlatsFrom) written = StoInsertKeySignature(store, at, kKeyFlats, k - kMaxSharps);
    } else if (type == kObjTimeSignature && lastOfSystem && c.body.size() >= 2) {
      // It goes into every staff of the system, each copy hidden with it.
      const int hidden = reader.FindTag(c, kTagInvisible) ? kRecordHidden : 0;
      const int numerator = c.body[0];
      if (numerator == kCommonTime) StoInsertTimeSignature(store, Point16{pageX, top}, 0, 4, hidden);
      else if (numerator == kCutTime) StoInsertTimeSignature(store, Point16{pageX, top}, 0, 2, hidden);
      else StoInsertTimeSignature(store, Point16{pageX, top}, numerator, c.body[1], hidden);
    }
    // Time signatures leave written at -1 and are not touched here, as they got their hidden flag
    // on insertion.
    if (written >= 0 && reader.FindTag(c, kTagInvisible)) NiffMarkHidden(store, written, kSignatureHeader);
  }
}

}  // namespace qv::niff
