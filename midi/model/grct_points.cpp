// Point arrays and tempo items of the graphical controllers.

#include "midi/model/grct_points.h"

#include <algorithm>
#include <cmath>

#include "platform/core/byte_order.h"

namespace qv::midi {

namespace {

// The ramp has this many items before its closing one; GrCtRampValues and AddRamp both count on
// it.
constexpr int kRampSteps = 10;
// One over kRampSteps - 1: i runs from 0 to 9, so i * kNinth runs from 0 to about 1. The two
// constants have to change together.
constexpr double kNinth = 0.1111111111111111;
// NormalizeTempo keeps its results within these limits, whatever minValue and maxValue say.
constexpr int kNormalizeLow = 30, kNormalizeHigh = 200;
// Byte positions within a stored item: measure takes 2 bytes, offset 4, value 2, flags 1, and the
// spare byte is written as 0 and not read back.
constexpr std::size_t kOffMeasure = 0, kOffOffset = 2, kOffValue = 6, kOffFlags = 8, kOffSpare = 9;

// Strictly after: an item exactly at the position does not count, so GetTempoAt still takes its
// value.
bool After(const GrCtTempoItem& item, int measure, std::uint32_t offset) {
  return item.measure > measure || (item.measure == measure && item.offset > offset);
}

}  // namespace

// ---- point array ----

double CGrCtPointArray::GetX(int i) const {
  return i >= 0 && i < static_cast<int>(m_points.size()) ? m_points[i].x : 0.0;
}

int CGrCtPointArray::IsDerived(int i) const {
  return i >= 0 && i < static_cast<int>(m_points.size()) ? m_points[i].flags & kGrCtDerivedMask : 0;
}

GrCtPoint CGrCtPointArray::GetPoint(int i) const {
  return i >= 0 && i < static_cast<int>(m_points.size()) ? m_points[i] : GrCtPoint{};
}

// The pointer goes into the vector, so adding or removing points can invalidate it. A caller that
// changes x through it must keep the ascending order, which ValueAt and AddPoint rely on.
GrCtPoint* CGrCtPointArray::GetPointPtr(int i) {
  return i >= 0 && i < static_cast<int>(m_points.size()) ? &m_points[i] : nullptr;
}

void CGrCtPointArray::SetRanges(double x0, double x1, int vmin, int vmax) {
  xStart = x0;
  xEnd = x1;
  minValue = vmin;
  maxValue = vmax;
}

// The scan stops at the first point right of x, and a point exactly at x counts. With points at 1
// and 3, x = 3 takes the second value, x = 2 the first and x = 0.5 gives def.
int CGrCtPointArray::ValueAt(double x, int def, int index) const {
  if (index != -1) return index >= 0 && index < static_cast<int>(m_points.size()) ? m_points[index].value : def;
  int value = def;
  for (const GrCtPoint& p : m_points) {
    if (p.x > x) break;
    value = p.value;
  }
  return value;
}

int CGrCtPointArray::AddPoint(double x, int value, std::uint8_t flags) {
  modified = true;
  for (std::size_t i = 0; i < m_points.size(); ++i) {
    // The closeness test comes before the order test, or a point slightly right of x would get a
    // neighbour instead of being updated. With the default spacing of about 0.0039, adding at
    // 1.998 changes a point at 2.0, which keeps its x.
    if (std::fabs(m_points[i].x - x) < spacing) {
      m_points[i].value = value;
      m_points[i].flags = flags;
      return static_cast<int>(i);
    }
    if (m_points[i].x > x) {
      m_points.insert(m_points.begin() + static_cast<std::ptrdiff_t>(i), GrCtPoint{x, value, flags});
      return static_cast<int>(i);
    }
  }
  m_points.push_back({x, value, flags});
  return static_cast<int>(m_points.size()) - 1;
}

int CGrCtPointArray::RemoveRange(double x1, double x2) {
  const auto gone = std::erase_if(m_points, [&](const GrCtPoint& p) { return p.x >= x1 && p.x <= x2; });
  if (gone) modified = true;
  return static_cast<int>(gone);
}

void CGrCtPointArray::SetRangeLinear(double x1, double x2, int a, int b) {
  // Ends that nearly coincide are moved apart by one spacing, which keeps the division below from
  // dividing by zero and still catches a point there. For x1 = x2 = 2, a = 40 and b = 60, a point
  // at 2 gets the middle value, 50.
  if (std::fabs(x1 - x2) < spacing) {
    x1 -= spacing / 2;
    x2 += spacing / 2;
  }
  for (GrCtPoint& p : m_points) {
    if (p.x < x1 || p.x > x2) continue;
    // From 100 at x 0 to 50 at x 4, a point at x 1 gets -12.5 + 100 + 0.5 = 88.
    p.value = a == b ? a : static_cast<int>((p.x - x1) * (b - a) / (x2 - x1) + a + 0.5);
  }
  modified = true;
}

void CGrCtPointArray::CopyRescaled(const CGrCtPointArray& from) {
  minValue = from.minValue;
  maxValue = from.maxValue;
  modified = from.modified;
  spacing = from.spacing;
  m_points = from.m_points;
  const double fromWidth = from.xEnd - from.xStart, width = xEnd - xStart;
  // Without two points, a different range or a width on both sides, the copied x values stay as
  // they are; a zero fromWidth would be a divisor.
  if (m_points.size() < 2 || (from.xStart == xStart && from.xEnd == xEnd) || fromWidth == 0 || width == 0) return;
  for (GrCtPoint& p : m_points) p.x = (p.x - from.xStart) * (width / fromWidth) + xStart;
  // The outer points are set on the range ends directly, so rounding in the scaling cannot leave
  // them slightly off.
  m_points.front().x = xStart;
  m_points.back().x = xEnd;
}

// ---- positions ----

GrCtMeasureTime GrCtMarkPositionToTime(const GrCtAnchor& a, const GrCtAnchor& b, int x) {
  // Anchors that do not advance in time, or that share an x and would make dx zero, give the time
  // of a.
  if (b.measure < a.measure || (b.measure == a.measure && b.offset <= a.offset) || b.x == a.x)
    return {a.measure, a.offset};
  const std::int64_t dx = b.x - a.x;
  if (b.measure == a.measure) {
    // Adding dx / 2 before the division rounds to the nearest unit. From offset 0 at x 100 to 480
    // at x 200, x 125 gives (12000 + 50) / 100, cut to 120.
    const double step = (static_cast<double>(b.offset) - a.offset) * std::max(0, x - a.x) + dx / 2;
    return {a.measure, a.offset + static_cast<std::uint32_t>(step / static_cast<double>(dx))};
  }
  if (a.length == 0) return {a.measure, a.offset};
  // A mark left of the anchor before it takes that anchor's time: earlier
  // would give a negative offset.
  const std::int64_t ta = a.time + a.offset, tb = b.time + b.offset;
  // Across barlines the interpolation runs in accumulated time. Take a at measure 3, time 1000,
  // length 400, x 0, and b at measure 5, time 1800, x 100, both at offset 0: x 60 gives t = 1480,
  // so k = 1 and the result is measure 4, offset 80.
  const std::int64_t t = ta + ((tb - ta) * std::max(0, x - a.x) + dx / 2) / dx;
  // Each measure passed is counted with the length of a's measure.
  const std::int64_t k = (t - a.time) / a.length;
  return {a.measure + static_cast<int>(k), static_cast<std::uint32_t>(t - k * a.length - a.time)};
}

std::vector<int> GrCtRampValues(int start, int end) {
  std::vector<int> values;
  // From 60 to 120 the values begin 60, 67, 73, 80 and finish at 120.
  for (int i = 0; i < kRampSteps; ++i) values.push_back(start + static_cast<int>(i * (end - start) * kNinth + 0.5));
  return values;
}

// ---- tempo items ----

int CGrCtTempoItems::InsertItem(const GrCtTempoItem& item, bool adjust) {
  // Items stay sorted by measure and offset, with one item per position. The measure index is not
  // updated here, so RebuildIndex has to run before FirstIndexOfMeasure or GetNextItem is used
  // again.
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].SamePosition(item)) {
      // The new item replaces value and flags alike, so a derived item can take the place of a
      // user item and the reverse.
      m_items[i] = item;
      return -1;
    }
    if (After(m_items[i], item.measure, item.offset)) {
      m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(i), item);
      // An insertion at or before the first bar's item moves that item up by one. With
      // firstBarIndex at -1 the test fails, and it stays -1.
      if (adjust && firstBarIndex >= static_cast<int>(i)) ++firstBarIndex;
      return static_cast<int>(i);
    }
  }
  m_items.push_back(item);
  return static_cast<int>(m_items.size()) - 1;
}

int CGrCtTempoItems::RemoveItems(int from, int to, bool onlyDerived, int kind, int bit7) {
  // The first item at or after `from` keeps its index: nothing before it goes.
  int first = -1;
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].measure >= from) {
      first = static_cast<int>(i);
      break;
    }
  for (std::size_t i = 0; i < m_items.size();) {
    const GrCtTempoItem& it = m_items[i];
    if (it.measure >= to) break;
    if (it.measure < from) {
      ++i;
      continue;
    }
    // The bit 7 condition applies only together with onlyDerived; kind -1 accepts every kind.
    const bool match = (!onlyDerived || it.IsDerived()) && (kind == -1 || it.Kind() == kind) &&
                       (!onlyDerived || ((it.flags & kGrCtFilterBit) != 0) == (bit7 != 0));
    if (match) {
      // The next item slides into slot i, so i must not advance.
      m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return first;
}

int CGrCtTempoItems::GetTempoAt(int measure, std::uint32_t offset) const {
  int value = defaultValue;
  for (const GrCtTempoItem& it : m_items) {
    if (After(it, measure, offset)) break;
    value = it.value;
  }
  return value;
}

int CGrCtTempoItems::GetNextItem(int kind, int from, int to, int& index, std::uint32_t& offset, int& value,
                                 bool first) const {
  // The first call reports the tempo at the start, later calls the items one by one. index carries
  // the position between calls, and offset is written only by the later ones.
  if (m_items.empty()) return 0;
  if (first) {
    const GrCtTempoItem& head = m_items.front();
    if (from == 1 && (head.measure > 1 || head.offset != 0)) {
      // The default tempo holds until the first item. index stays as passed in, so a caller
      // starting with -1 still gets that item from the next call.
      value = defaultValue;
    } else {
      value = head.value;
      index = 0;
    }
    return 1;
  }
  // The scan begins at index + 1, hence the minus one: a measure whose first item is 7 gives index
  // 6. A measure without an entry scans from item 0, and the measure test below passes over the
  // earlier ones.
  if (index == -1) {
    const int at = FirstIndexOfMeasure(from);
    index = at < 0 ? -1 : at - 1;
  }
  for (std::size_t i = static_cast<std::size_t>(index + 1); i < m_items.size(); ++i) {
    const GrCtTempoItem& it = m_items[i];
    if (it.measure >= to) return 0;
    // User items are returned whatever kind is asked for, derived items only when their kind
    // matches.
    if (it.measure >= from && (!it.IsDerived() || it.Kind() == kind)) {
      offset = it.offset;
      value = it.value;
      index = static_cast<int>(i);
      return 1;
    }
  }
  return 0;
}

int CGrCtTempoItems::AddMarkValue(int kind, int measure, std::uint32_t offset, int value, int* outIndex) {
  const int at = InsertItem({static_cast<std::int16_t>(measure), offset, static_cast<std::int16_t>(value),
                             GrCtKindFlags(kind, kGrCtMarkValue)},
                            true);
  if (outIndex) *outIndex = at;
  return value;
}

int CGrCtTempoItems::AddRamp(int kind, int startMeasure, std::uint32_t startOffset, int startPercent, int endMeasure,
                             std::uint32_t endOffset, int endPercent, const std::map<int, std::int64_t>& lengths,
                             int* outIndex) {
  // Read before anything is inserted, since the ramp's own items would change the answer.
  const int tempo = GetTempoAt(startMeasure, startOffset);
  int start = startPercent * tempo / 100;
  if (start <= minValue) start = minValue;
  int end = endPercent * tempo / 100;
  if (end >= maxValue) end = maxValue;
  auto lengthOf = [&](int m) -> std::int64_t {
    const auto it = lengths.find(m);
    return it == lengths.end() ? 0 : it->second;
  };
  std::int64_t span = 0;
  if (endMeasure == startMeasure) {
    span = static_cast<std::int64_t>(endOffset) - startOffset;
  } else if (endMeasure > startMeasure) {
    // From offset 200 of measure 1 to offset 100 of measure 3, with measures of 400, the span is
    // 400 - 200 + 100 + 400 = 700.
    span = lengthOf(startMeasure) - startOffset + endOffset;
    for (int m = startMeasure + 1; m < endMeasure; ++m) span += lengthOf(m);
  }
  if (span <= 0) return end;
  // Ten steps of a tenth each leave the end position to the closing item. A span below 10 gives
  // step 0: all ten items fall on one position, each replacing the one before.
  const std::int64_t step = span / kRampSteps;
  const std::vector<int> values = GrCtRampValues(start, end);
  int measure = startMeasure;
  std::int64_t offset = startOffset;
  int last = -1;
  for (int i = 0; i < kRampSteps; ++i) {
    // Carry the offset into the following measures; a measure of unknown
    // length keeps it.
    while (lengthOf(measure) > 0 && offset >= lengthOf(measure) && measure < endMeasure) {
      // With a start offset of 200, steps of 70 and measures of 400, the fourth step reaches 410
      // and becomes offset 10 of the next measure.
      offset -= lengthOf(measure);
      ++measure;
    }
    last = InsertItem({static_cast<std::int16_t>(measure), static_cast<std::uint32_t>(offset),
                       static_cast<std::int16_t>(values[i]), GrCtKindFlags(kind, kGrCtRampStep)},
                      true);
    offset += step;
  }
  // The closing item restores the tempo in force before the ramp; the end level goes back only as
  // the result.
  last = InsertItem({static_cast<std::int16_t>(endMeasure), endOffset, static_cast<std::int16_t>(tempo),
                     GrCtKindFlags(kind, kGrCtMarkValue)},
                    true);
  if (outIndex) *outIndex = last;
  return end;
}

bool CGrCtTempoItems::NormalizeTempo(double f) {
  if (!(f > 0 && f < 1) || m_items.empty()) return false;
  // The limits start out swapped, so that any value within them narrows both.
  int lo = kNormalizeHigh, hi = kNormalizeLow;
  for (const GrCtTempoItem& it : m_items) {
    lo = std::min<int>(lo, it.value);
    hi = std::max<int>(hi, it.value);
  }
  if (lo >= hi) return false;
  const int mid = (hi + lo) / 2;
  for (GrCtTempoItem& it : m_items) {
    // With values from 60 to 120 and f = 0.5, mid is 90 and 60 moves by 15 to 75.
    const int e = static_cast<int>((mid - it.value) * f + 0.5);
    it.value = static_cast<std::int16_t>(std::clamp(it.value + e, kNormalizeLow, kNormalizeHigh));
  }
  return true;
}

void CGrCtTempoItems::RebuildIndex() {
  m_measureIndex.clear();
  int highest = INT32_MIN;
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].measure > highest) {
      highest = m_items[i].measure;
      m_measureIndex[highest] = static_cast<int>(i);
    }
}

int CGrCtTempoItems::FirstIndexOfMeasure(int measure) const {
  const auto it = m_measureIndex.find(measure);
  return it == m_measureIndex.end() ? -1 : it->second;
}

bool CGrCtTempoItems::StoreItems(std::vector<std::uint8_t>& block) const {
  const auto users = std::count_if(m_items.begin(), m_items.end(), [](const auto& it) { return !it.IsDerived(); });
  // At 10 bytes each, 6553 items fit and 6554 do not.
  if (static_cast<std::size_t>(users) * kGrCtTempoItemBytes > kGrCtMaxStoredBytes) return false;
  block.assign(static_cast<std::size_t>(users) * kGrCtTempoItemBytes, 0);
  std::uint8_t* p = block.data();
  for (const GrCtTempoItem& it : m_items) {
    if (it.IsDerived()) continue;
    PutU16LE(p + kOffMeasure, static_cast<std::uint16_t>(it.measure));
    PutU32LE(p + kOffOffset, it.offset);
    PutU16LE(p + kOffValue, static_cast<std::uint16_t>(it.value));
    p[kOffFlags] = it.flags;
    p[kOffSpare] = 0;
    p += kGrCtTempoItemBytes;
  }
  return true;
}

bool CGrCtTempoItems::LoadStoredBlock(std::span<const std::uint8_t> block) {
  if (block.size() % kGrCtTempoItemBytes) return false;
  // The length test comes first, so a refused block leaves the items alone. An empty block is
  // accepted and gives no items. The items are taken in stored order without sorting.
  m_items.clear();
  for (std::size_t at = 0; at < block.size(); at += kGrCtTempoItemBytes) {
    const std::uint8_t* p = block.data() + at;
    m_items.push_back({static_cast<std::int16_t>(GetU16LE(p + kOffMeasure)), GetU32LE(p + kOffOffset),
                       static_cast<std::int16_t>(GetU16LE(p + kOffValue)), p[kOffFlags]});
  }
  RebuildIndex();
  return true;
}

}  // namespace qv::midi
