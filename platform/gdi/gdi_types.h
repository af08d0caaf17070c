#pragma once

// Plain values the drawing code passes around: rectangles, points, colours,
// pens, brushes and font descriptions, with the meanings the drawing code expects.

#include <algorithm>
#include <cstdint>
#include <string>

namespace qv::gdi {

// 0x00BBGGRR, as colours are stored in settings and files.
using ColorRef = std::uint32_t;
constexpr ColorRef Rgb(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) { return c & 0xFF; }
constexpr int GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Right and bottom lie outside the rectangle (PtInRect is half-open).
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool PtInRect(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void Offset(std::int32_t dx, std::int32_t dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  void Inflate(std::int32_t dx, std::int32_t dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  void Normalize() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // False (and this empty) when the two do not overlap.
  bool Intersect(const Rect& a, const Rect& b) {
    *this = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom)};
    if (IsEmpty()) {
      *this = {};
      return false;
    }
    return true;
  }
  // An empty operand does not count.
  bool Union(const Rect& a, const Rect& b) {
    if (a.IsEmpty()) *this = b;
    else if (b.IsEmpty()) *this = a;
    else
      *this = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
    if (IsEmpty()) {
      *this = {};
      return false;
    }
    return true;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class PenStyle { Solid = 0, Dash = 1, Dot = 2, Null = 5 };

// Width 0 is one device pixel whatever the scale.
struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 0;
  ColorRef color = 0;
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
  bool null = false;
  ColorRef color = 0xFFFFFF;
  static Brush Solid(ColorRef c) { return {false, c}; }
  static Brush Hollow() { return {true, 0}; }
  friend bool operator==(const Brush&, const Brush&) = default;
};

// The fields of a font description that drawing uses. A negative height is the
// em height in device pixels, a positive one the cell height (ascent + descent),
// 0 a default size. A non-zero width is the average character width.
struct LogFont {
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::int32_t escapement = 0;
  std::int32_t orientation = 0;
  std::int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint8_t charSet = 1;
  std::string faceName;
  friend bool operator==(const LogFont&, const LogFont&) = default;
};

struct TextMetrics {
  std::int32_t height = 0;
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  std::int32_t internalLeading = 0;
  std::int32_t aveCharWidth = 0;
};

// The ink box of one character: width and height in pixels, and the top-left
// corner of the ink relative to the reference point, y counted upward.
struct GlyphInk {
  std::uint32_t blackBoxX = 0;
  std::uint32_t blackBoxY = 0;
  Point origin;
  std::int32_t cellIncX = 0;
  friend bool operator==(const GlyphInk&, const GlyphInk&) = default;
};

// A device-independent bitmap lent for one drawing call: rows stored bottom-up
// on `stride`-byte rows, 1, 4, 8 or 24 bits per pixel; below 24 bits the
// palette holds `paletteEntries` entries of blue, green, red, reserved.
struct DibView {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int bitCount = 0;
  std::int32_t stride = 0;
  const std::uint8_t* bits = nullptr;
  const std::uint8_t* palette = nullptr;
  int paletteEntries = 0;
};

// Text alignment flags.
inline constexpr unsigned TA_LEFT = 0;
inline constexpr unsigned TA_TOP = 0;
inline constexpr unsigned TA_RIGHT = 2;
inline constexpr unsigned TA_CENTER = 6;
inline constexpr unsigned TA_BOTTOM = 8;
inline constexpr unsigned TA_BASELINE = 24;

// Where a text of that width starts and stands on its baseline when drawn
// at (x, y) with the alignment flags.
inline Point AlignedTextOrigin(unsigned align, int x, int y, int width, const TextMetrics& tm) {
  Point at{x, y + tm.ascent};
  if ((align & TA_CENTER) == TA_CENTER) at.x = x - width / 2;
  else if (align & TA_RIGHT) at.x = x - width;
  if ((align & TA_BASELINE) == TA_BASELINE) at.y = y;
  else if (align & TA_BOTTOM) at.y = y - tm.descent;
  return at;
}

// Background modes.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Mixing modes of pens and brushes.
inline constexpr int R2_BLACK = 1;
inline constexpr int R2_NOT = 6;
inline constexpr int R2_XORPEN = 7;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_WHITE = 16;

// Raster operations of PatBlt and BitBlt.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t SRCINVERT = 0x00660046;
inline constexpr std::uint32_t SRCAND = 0x008800C6;
inline constexpr std::uint32_t SRCPAINT = 0x00EE0086;
inline constexpr std::uint32_t PATCOPY = 0x00F00021;
inline constexpr std::uint32_t PATINVERT = 0x005A0049;
inline constexpr std::uint32_t DSTINVERT = 0x00550009;
inline constexpr std::uint32_t BLACKNESS = 0x00000042;
inline constexpr std::uint32_t WHITENESS = 0x00FF0062;

// ExtTextOut options.
inline constexpr unsigned ETO_OPAQUE = 2;
inline constexpr unsigned ETO_CLIPPED = 4;

}  // namespace qv::gdi
