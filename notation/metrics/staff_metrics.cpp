/*
 * Works out a staff's position and sizes in page units and in device units, then maps and draws
 * with them. Load comes first: it sets both groups to the same values and recalculates the device
 * group only under a real scale. The drawing methods add the device origin themselves, so they
 * take coordinates relative to the staff. Bytes past a record's end read as 0, which lets the
 * record functions accept short records.
 */
#include "notation/metrics/staff_metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "notation/metrics/glyph_metrics.h"
#include "platform/core/byte_order.h"

namespace qv::notation {

std::uint8_t RecordByte(Bytes record, std::size_t i) { return i < record.size() ? record[i] : 0; }

// Low byte first and signed: the bytes FE FF give -2.
std::int16_t RecordWord(Bytes record, std::size_t i) {
  return static_cast<std::int16_t>(RecordByte(record, i) | RecordByte(record, i + 1) << 8);
}

void StaffMetrics::Load(const StaffSource& source, const ScaleFactor* map) {
  int lines = 5;
  std::int32_t kindSpacing = 0;
  if (source.layoutEntry && source.scoreRecord) {
    // The kind indexes the score record's table; one past its end counts as missing.
    std::size_t entry = 2 + 6 * std::size_t{RecordByte(*source.layoutEntry, 3)};
    // Entries of six bytes follow a two-byte head: kind 2 starts at byte 14 and needs a record of
    // at least 20 bytes. Otherwise five lines and no spacing of its own remain.
    if (entry + 6 <= source.scoreRecord->size()) {
      lines = RecordWord(*source.scoreRecord, entry);
      kindSpacing = RecordWord(*source.scoreRecord, entry + 4);
    }
  }
  if (source.layoutEntry) nominalSize = RecordByte(*source.layoutEntry, 0) != 0;
  lineCount = lines;
  // At least 1, so a one-line staff does not cause a division by zero below.
  gaps = std::max(lines - 1, 1);
  currentStaff = source.isCurrentStaff ? 1 : 0;

  const Rect& r = source.pageRect;
  pageWidth = deviceWidth = r.right - r.left;
  pageHeight = deviceHeight = r.bottom - r.top;
  // Rounded to the nearest unit: a height of 103 over 4 gaps gives 26.
  pageSpacing = deviceSpacing = (pageHeight + gaps / 2) / gaps;
  pageX = deviceX = r.left;
  pageY = deviceY = r.top;
  pageNominalSpacing = deviceNominalSpacing = kindSpacing ? kindSpacing : pageSpacing;
  // A thirty-second of the staff height, rounded: 4 gaps of 24 give 112 / 32, so 3.
  pageUnit = deviceUnit = ((kindSpacing ? gaps * kindSpacing : pageHeight) + 16) / 32;
  mapping = map;

  if (IsMapped()) {
    Point origin = mapping->ScalePoint(r.left, r.top);
    deviceX = origin.x;
    deviceY = origin.y;
    deviceSpacing = mapping->Scale(pageSpacing);
    deviceWidth = mapping->Scale(pageWidth);
    // A whole number of spacings, so lines drawn at multiples end on the bottom line.
    deviceHeight = gaps * deviceSpacing;
    // Held to at least 1 so that a small scale does not flatten ledger lines to nothing.
    deviceUnit = std::max(mapping->Scale(pageUnit), 1);
    deviceNominalSpacing = mapping->Scale(pageNominalSpacing);
  }
}

bool StaffMetrics::IsMapped() const { return mapping && mapping->Multiplier() != mapping->Divisor(); }

std::int32_t StaffMetrics::StepToY(int step, int unit) const {
  std::int32_t g = std::max(gaps, 1);
  // Step 136 is the top line and each step down is half a gap. For five lines and a height of 100,
  // step 128 gives 804 / 8 = 100, the bottom line.
  return ((136 - step) * Height(unit) + g) / (2 * g);
}

std::int32_t StaffMetrics::ScaleY(std::int32_t v) const {
  if (pageHeight == 0) return v;
  // Uses the ratio of the two heights, not the map's scale, so that y agrees with the device
  // height rounded in Load. The product is 64-bit to avoid overflow; with heights 100 and 152, 50
  // becomes 76.
  return static_cast<std::int32_t>((std::int64_t{v} * deviceHeight + pageHeight / 2) / pageHeight);
}

Point StaffMetrics::MapToDevice(std::int32_t x, std::int32_t y) const {
  return {mapping ? mapping->Scale(x) : x, ScaleY(y)};
}

void StaffMetrics::MapRectToDevice(Rect& r) const {
  if (!IsMapped()) return;
  r.left = mapping->Scale(r.left);
  r.right = mapping->Scale(r.right);
  r.top = ScaleY(r.top);
  r.bottom = ScaleY(r.bottom);
}

void StaffMetrics::DrawLine(DeviceContext& dc, int x1, int y1, int x2, int y2) const {
  dc.MoveTo(deviceX + x1, deviceY + y1);
  dc.LineTo(deviceX + x2, deviceY + y2);
}

void StaffMetrics::LineTo(DeviceContext& dc, int x, int y) const { dc.LineTo(deviceX + x, deviceY + y); }

void StaffMetrics::FillRect(DeviceContext& dc, const Rect& r, ColorRef color) const {
  // The pen has the fill's colour so that the outline does not show. The previous pen and brush
  // are put back afterwards.
  gdi::Pen oldPen = dc.SelectPen({gdi::PenStyle::Solid, 0, color});
  gdi::Brush oldBrush = dc.SelectBrush(gdi::Brush::Solid(color));
  Rect d = r;
  d.Offset(deviceX, deviceY);
  dc.Rectangle(d);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
}

void NotaDrawLedgerLine(DeviceContext& dc, const StaffMetrics& m, const Rect& extent, int step, ColorRef color, int dx,
                        int dy) {
  std::int32_t s = m.deviceSpacing;
  std::int32_t top = ((136 - step) >> 1) * s + dy;
  m.FillRect(dc, {extent.left - s / 2 + dx, top, extent.right + s / 2 + dx, top + m.deviceUnit}, color);
}

Point NotaGetNoteHeadPoint(Bytes note, Bytes stem, const StaffMetrics& metrics) {
  GlyphMetrics glyphs(&metrics);
  std::int32_t w = glyphs.GetGlyphWidth(13, 0);
  std::int32_t x = RecordWord(stem, 6) + Rect16::FromRecord(stem).left;
  // The side bit moves the point by a whole head width before half a width is taken off: 200 with
  // a width of 12 becomes 212, then 206.
  if (RecordByte(stem, 18) & 0x08) x += w;
  x -= w >> 1;
  std::int32_t y = metrics.StepToY(RecordByte(note, 9), 0);
  if (RecordByte(note, 10) & 0x80) x += metrics.pageSpacing;
  return {x, y};
}

std::int32_t NotaApplyStemSideOffset(Bytes stem, std::int32_t value, std::int32_t offset) {
  return (RecordByte(stem, 18) & 0x08) ? value + offset : value;
}

std::int32_t NotaApplyStemSideOffsetMapped(Bytes stem, std::int32_t offset, const StaffMetrics* metrics) {
  std::int32_t x = RecordWord(stem, 6) + Rect16::FromRecord(stem).left;
  if (metrics && metrics->mapping) x = metrics->mapping->Scale(x);
  // The offset is added after scaling, so with a map it must already be in device units.
  return NotaApplyStemSideOffset(stem, x, offset);
}

void NotaInitPointRecord(std::span<std::uint8_t> record, int x, int y, int ox, int oy, std::int16_t value) {
  // A record too short for all the fields is left untouched. Otherwise the point, relative to (ox,
  // oy), is written twice, as two equal corners.
  if (record.size() < 16) return;
  auto put = [&](std::size_t at, int v) { PutU16LE(record.data() + at, static_cast<std::uint16_t>(v)); };
  put(6, value);
  put(8, x - ox);
  put(10, y - oy);
  put(12, x - ox);
  put(14, y - oy);
}

bool NotaStemHasMarks(Bytes stem) {
  for (std::size_t i = 21; i <= 25; ++i) {
    if (RecordByte(stem, i)) return true;
  }
  return false;
}

int NotaIsSlopeReversed(Bytes record) {
  if (RecordByte(record, 3) == '~') return 0;
  return (RecordByte(record, 19) >> 5) & 1;
}

int NotaRoundWithCarry(double value, double* carry) {
  // NaN and infinities return 0 and clear the carry, so they cannot spoil later calls.
  if (!std::isfinite(value)) {
    if (carry) *carry = 0;
    return 0;
  }
  constexpr double kMax = std::numeric_limits<int>::max() - 1;
  // The limit lies one below the largest int, so the cast is defined and `n + 1` cannot overflow.
  double clamped = std::clamp(value, -kMax, kMax);
  int n = static_cast<int>(clamped);
  double a = clamped + (carry ? *carry : 0.0);
  int result = (a - n >= n + 1 - a) ? n + 1 : n;
  if (carry) *carry = result - value;
  return result;
}

}  // namespace qv::notation
