#pragma once

// The data behind the graphical controllers: the point array a controller
// window draws and edits, and the tempo items of a score (user items drawn
// by the user and stored with the score, derived items computed from its
// tempo marks) with the operations the performance and the controllers use.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace qv::midi {

// Two x closer than this are the same point.
constexpr double kGrCtMinSpacing = 1.0 / 256;

// Flag bits of points and tempo items.
enum GrCtFlag : std::uint8_t {
  kGrCtRampStep = 1,     // an intermediate step of a rit./accel. ramp
  kGrCtMarkValue = 2,    // a tempo mark's value, or the closing item of a ramp
  kGrCtDerivedMask = 3,  // either: derived from the score, not drawn
  kGrCtJustDrawn = 4,    // drawn by the last stroke, cleared when applied
  kGrCtFilterBit = 0x80,
};
constexpr int kGrCtKindShift = 3;
constexpr int kGrCtKindMask = 0x0F;
constexpr std::uint8_t GrCtKindFlags(int kind, std::uint8_t bits) {
  return static_cast<std::uint8_t>(((kind & kGrCtKindMask) << kGrCtKindShift) | bits);
}

struct GrCtPoint {
  double x = 0;
  int value = 0;
  std::uint8_t flags = 0;
  int px = 0, py = 0;  // where the point was last drawn
};

// Points in ascending x over an x range, with a value range and the value in
// force left of the first point.
class CGrCtPointArray {
 public:
  std::size_t Count() const { return m_points.size(); }
  double GetX(int i) const;
  int IsDerived(int i) const;
  GrCtPoint GetPoint(int i) const;
  GrCtPoint* GetPointPtr(int i);
  const std::vector<GrCtPoint>& Points() const { return m_points; }

  void SetRanges(double x0, double x1, int vmin, int vmax);
  // With index -1 the value of the last point at or left of x; else that
  // point's value; `def` where there is none.
  int ValueAt(double x, int def, int index = -1) const;
  // A point within the spacing of x takes the value and flags; the result is
  // the point's index.
  int AddPoint(double x, int value, std::uint8_t flags);
  // Removes the points with x1 <= x <= x2; the result is their number.
  int RemoveRange(double x1, double x2);
  // The points within [x1, x2] on the line from a to b.
  void SetRangeLinear(double x1, double x2, int a, int b);
  // The points of `from` stretched onto this array's x range.
  void CopyRescaled(const CGrCtPointArray& from);
  void Clear() { m_points.clear(); }

  double xStart = 0, xEnd = 0;
  int minValue = 0, maxValue = 127;
  bool modified = false;
  int startValue = 0;
  double spacing = kGrCtMinSpacing;

 private:
  std::vector<GrCtPoint> m_points;
};

// One tempo item: a tempo in beats per minute at an offset (score time
// units) into a measure. Stored as 10 little-endian bytes.
struct GrCtTempoItem {
  std::int16_t measure = 0;
  std::uint32_t offset = 0;
  std::int16_t value = 0;
  std::uint8_t flags = 0;
  bool IsDerived() const { return (flags & kGrCtDerivedMask) != 0; }
  int Kind() const { return (flags >> kGrCtKindShift) & kGrCtKindMask; }
  bool SamePosition(const GrCtTempoItem& o) const { return measure == o.measure && offset == o.offset; }
  bool operator==(const GrCtTempoItem&) const = default;
};
constexpr std::size_t kGrCtTempoItemBytes = 10;
// The stored block's size is a 16-bit field of the score.
constexpr std::size_t kGrCtMaxStoredBytes = 0xFFFF;

// A point of a staff where the time is known: a barline, the staff end or a
// chord.
struct GrCtAnchor {
  int measure = 0;
  std::uint32_t offset = 0;
  std::int64_t time = 0;    // accumulated time of the measure's start
  std::int64_t length = 0;  // length of the anchor's measure
  int x = 0;
};
struct GrCtMeasureTime {
  int measure = 0;
  std::uint32_t offset = 0;
  bool operator==(const GrCtMeasureTime&) const = default;
};
// The (measure, offset) at x between two anchors.
GrCtMeasureTime GrCtMarkPositionToTime(const GrCtAnchor& a, const GrCtAnchor& b, int x);

// The ten values of a rit./accel. ramp from `start` to `end`.
std::vector<int> GrCtRampValues(int start, int end);

// The tempo items of a score.
class CGrCtTempoItems {
 public:
  int defaultValue = 120, minValue = 30, maxValue = 200;
  // Index of the item in force at the attached staff's first bar, -1 none.
  int firstBarIndex = -1;

  const std::vector<GrCtTempoItem>& Items() const { return m_items; }
  void Clear() {
    m_items.clear();
    m_measureIndex.clear();
  }

  // Index of the new item, -1 when it replaced an item at its position.
  int InsertItem(const GrCtTempoItem& item, bool adjust);
  void SetItem(int measure, std::uint32_t offset, int value) {
    InsertItem({static_cast<std::int16_t>(measure), offset, static_cast<std::int16_t>(value), 0}, false);
  }
  // Removes the matching items of measures [from, to); the result is the
  // index of the first item at or after `from` (where new items go), -1 none.
  int RemoveItems(int from, int to, bool onlyDerived, int kind, int bit7);
  int GetTempoAt(int measure, std::uint32_t offset) const;
  // The performance's iterator; 0 at the end.
  int GetNextItem(int kind, int from, int to, int& index, std::uint32_t& offset, int& value, bool first) const;
  int AddMarkValue(int kind, int measure, std::uint32_t offset, int value, int* outIndex = nullptr);
  // A ramp from a start mark to an end mark (their percentages of the tempo
  // in force at the start); the lengths of the measures it crosses come from
  // `lengths`. The result is the end level.
  int AddRamp(int kind, int startMeasure, std::uint32_t startOffset, int startPercent, int endMeasure,
              std::uint32_t endOffset, int endPercent, const std::map<int, std::int64_t>& lengths,
              int* outIndex = nullptr);
  // Pulls every value towards the middle by f (0 < f < 1); false refused.
  bool NormalizeTempo(double f);
  void RebuildIndex();
  int FirstIndexOfMeasure(int measure) const;

  // The user items as the stored block; false (nothing written) when they
  // would not fit its 16-bit size.
  bool StoreItems(std::vector<std::uint8_t>& block) const;
  // Items := the stored block; false when its length is not whole items
  // (the items held stay).
  bool LoadStoredBlock(std::span<const std::uint8_t> block);

 private:
  std::vector<GrCtTempoItem> m_items;
  std::map<int, int> m_measureIndex;
};

}  // namespace qv::midi
