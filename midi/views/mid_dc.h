#pragma once

// The coordinates of the MIDI views: x is time in ticks, y is pitch in key
// units (128 a key, growing upwards). CMidDC converts between these and
// pixels with its own origins and extents; the real context stays in plain
// pixels.

#include <cstdint>

#include "platform/gdi/cdc.h"
#include "platform/gdi/gdi_types.h"

namespace qv::midviews {

constexpr std::int32_t kKeyHeight = 128;
constexpr int kKeyCount = 96;
constexpr int kLowestNote = 12;  // key index 0
constexpr std::int32_t kLogYMin = -48 * kKeyHeight;
constexpr std::int32_t kLogYMax = 48 * kKeyHeight;
constexpr std::int32_t kNoTime = 2147483647;

// A logical rectangle: top is the larger y.
struct LogRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const LogRect&, const LogRect&) = default;
};

// {kNoTime, -32767, -kNoTime, 32767}: empty, and any union starts from it.
LogRect MviewEmptyBox();
bool MviewIsRangeEmpty(const LogRect& r);
// left <= right and top >= bottom afterwards.
void MviewNormaliseRect(LogRect& r);

// The key index 0..95 of a logical y.
int MviewKeyFromY(std::int32_t y);
// Bottom and top of key k's row.
void MviewKeyToYRange(int k, std::int32_t* low, std::int32_t* high);
// Bottom and top of a note bar in key k's row: as tall as its velocity in key
// units (at least 2), about the row's middle.
void MviewNoteBarYRange(int k, int velocity, std::int32_t* low, std::int32_t* high);

// p / d rounded to nearest, ties upwards, with the stored half of the divisor
// (64-bit: distances in long songs times a wide viewport exceed 32 bits).
std::int64_t MviewNearDiv(std::int64_t p, std::int64_t d, std::int64_t half);

class CMidDC {
 public:
  void SetWindowOrg(std::int32_t x, std::int32_t y) { wx = x, wy = y; }
  void SetWindowExt(std::int32_t cx, std::int32_t cy);
  void SetViewportOrg(std::int32_t x, std::int32_t y) { vx = x, vy = y; }
  void SetViewportExt(std::int32_t cx, std::int32_t cy);

  std::int32_t XToPixel(std::int64_t x) const;
  std::int32_t YToPixel(std::int64_t y) const;
  std::int32_t PixelToX(std::int64_t px) const;
  std::int32_t PixelToY(std::int64_t py) const;
  std::int32_t SizeXToPixels(std::int64_t cx) const;
  std::int32_t SizeYToPixels(std::int64_t cy) const;
  std::int32_t PixelsToSizeX(std::int64_t cx) const;
  std::int32_t PixelsToSizeY(std::int64_t cy) const;

  LogRect DeviceToLogicalRect(const qv::gdi::Rect& r) const;

  // A frame that a second call with the same rectangle erases.
  static void DrawDragFrame(qv::gdi::DeviceContext& dc, const qv::gdi::Rect& r);

  std::int32_t WindXOrg() const { return wx; }
  std::int32_t WindXExt() const { return wcx; }
  std::int32_t WindYOrg() const { return wy; }
  std::int32_t WindYExt() const { return wcy; }
  std::int32_t ViewXOrg() const { return vx; }
  std::int32_t ViewXExt() const { return vcx; }
  std::int32_t ViewYOrg() const { return vy; }
  std::int32_t ViewYExt() const { return vcy; }

  // The logical boxes of the keyboard strip, note area, ruler and corner as
  // the last mapping left them.
  LogRect keyboardBox = MviewEmptyBox(), noteBox = MviewEmptyBox(), rulerBox = MviewEmptyBox(),
          cornerBox = MviewEmptyBox();

 private:
  std::int32_t wx = 0, wcx = 0, wy = 0, wcy = 0;
  std::int32_t vx = 0, vcx = 0, vy = 0, vcy = 0;
  std::int32_t hwx = 0, hwy = 0, hvx = 0, hvy = 0;
};

}  // namespace qv::midviews
