#pragma once

// The geometry of one staff as drawing and layout need it: where it lies on
// the page, its height, lines and spacing, and the same mapped to the device.
// Records are passed as their stored bytes; a record shorter than a field
// reads that field as 0.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/gdi/device_context.h"
#include "platform/util/scale_factor.h"
#include "score/store/geometry.h"
#include "score/store/records/record_view.h"

namespace qv::notation {

using Bytes = std::span<const std::uint8_t>;
using gdi::ColorRef;
using gdi::DeviceContext;
using gdi::Point;
using gdi::Rect;

// What Load reads about a staff from the score: its page rectangle, its entry
// of the staff layout in force (12 bytes, or none) and the score record (the
// staff-kind table from byte 2, or none).
struct StaffSource {
  Rect pageRect;
  std::optional<Bytes> layoutEntry;
  std::optional<Bytes> scoreRecord;
  bool isCurrentStaff = false;
};

struct StaffMetrics {
  // Fields in their stored order; each page value precedes its device value.
  std::int32_t pageX = 0, pageY = 0;
  std::int32_t deviceX = 0, deviceY = 0;
  std::int32_t pageWidth = 0, pageHeight = 0;
  std::int32_t deviceWidth = 0, deviceHeight = 0;
  std::int32_t pageSpacing = 0, deviceSpacing = 0;
  std::int32_t pageUnit = 0, deviceUnit = 0;
  const ScaleFactor* mapping = nullptr;
  std::int32_t currentStaff = 0;
  std::int32_t nominalSize = 0;
  std::int32_t lineCount = 0;
  std::int32_t gaps = 0;
  std::int32_t pageNominalSpacing = 0, deviceNominalSpacing = 0;

  void Clear() { *this = StaffMetrics{}; }
  void Load(const StaffSource& source, const ScaleFactor* map);
  bool IsMapped() const;

  // unit 0 page, 1 device.
  std::int32_t Height(int unit) const { return unit ? deviceHeight : pageHeight; }
  std::int32_t Spacing(int unit) const { return unit ? deviceSpacing : pageSpacing; }
  std::int32_t Unit(int unit) const { return unit ? deviceUnit : pageUnit; }

  std::int32_t StepToY(int step, int unit) const;
  std::int32_t ScaleY(std::int32_t pageLength) const;
  Point MapToDevice(std::int32_t x, std::int32_t y) const;
  void MapRectToDevice(Rect& r) const;

  // Relative to the staff's device origin, in the context's current pen.
  void DrawLine(DeviceContext& dc, int x1, int y1, int x2, int y2) const;
  void LineTo(DeviceContext& dc, int x, int y) const;
  // Filled and outlined in one colour; the previous pen and brush come back.
  void FillRect(DeviceContext& dc, const Rect& r, ColorRef color) const;
};

void NotaDrawLedgerLine(DeviceContext& dc, const StaffMetrics& metrics, const Rect& extent, int step, ColorRef color,
                        int dx, int dy);

// The note head's point in page units relative to the staff origin.
Point NotaGetNoteHeadPoint(Bytes note, Bytes stem, const StaffMetrics& metrics);
std::int32_t NotaApplyStemSideOffset(Bytes stem, std::int32_t value, std::int32_t offset);
std::int32_t NotaApplyStemSideOffsetMapped(Bytes stem, std::int32_t offset, const StaffMetrics* metrics);

// Stores the value at byte 6 and a zero-size rectangle at (x - ox, y - oy).
void NotaInitPointRecord(std::span<std::uint8_t> record, int x, int y, int ox, int oy, std::int16_t value);
bool NotaStemHasMarks(Bytes stem);
int NotaIsSlopeReversed(Bytes record);
int NotaRoundWithCarry(double value, double* carry);

// Byte i of a record, 0 past its end; the signed 16-bit little-endian word at i.
std::uint8_t RecordByte(Bytes record, std::size_t i);
std::int16_t RecordWord(Bytes record, std::size_t i);
// A record's bytes as far as its own length byte reaches.
inline Bytes RecordSpan(const std::uint8_t* record) {
  return {record, static_cast<std::size_t>(RecordView(record).Length())};
}

}  // namespace qv::notation
