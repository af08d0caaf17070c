#pragma once

// Extents of the music font's symbols (ids 0 to 138) and of the word glyphs
// (ids 1000 to 1036), scaled to a staff, and the drawing of a glyph so that
// its ink lands exactly on its nominal place. Layout uses only the nominal
// extents; drawing also asks the font for the ink box.

#include <cstdint>
#include <string>

#include "notation/metrics/staff_metrics.h"

namespace qv::notation {

inline constexpr int kGlyphCount = 139;
inline constexpr int kFirstWordGlyph = 1000;
inline constexpr int kLastWordGlyph = 1036;

struct WordGlyph {
  const char* text;
  std::int16_t width;
  std::int16_t height;
  std::int16_t dx;
  std::int16_t dy;
};

// The character code of a music glyph; 0 for ids without one.
std::uint8_t NotaGlyphCharCode(int id);
// The word glyph's entry, or nullptr.
const WordGlyph* NotaWordGlyph(int id);
// The text a glyph draws: its character (as UTF-8 of the Latin-1 code) or word.
std::string NotaGlyphText(int id);
// A dynamic word (p, mf, sfz...) spelt in the music font's dynamic letters, as
// UTF-8; empty for words with any other letter and for music glyphs.
std::string NotaDynamicLetters(int id);

// Unscaled table values, hundredths of the staff height; 0 for unknown ids.
int NotaGetRawGlyphWidth(int id);
int NotaGetRawGlyphHeight(int id);

struct InkMetrics {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t originX = 0;
  std::int32_t originY = 0;  // upward from the baseline
};

class GlyphMetrics {
 public:
  GlyphMetrics() = default;
  explicit GlyphMetrics(const StaffMetrics* staff) : m_staff(staff) {}
  void Attach(const StaffMetrics* staff) { m_staff = staff; }

  // unit 0 page, 1 device.
  int GetGlyphWidth(int id, int unit) const;
  int GetGlyphHeight(int id, int unit) const;
  gdi::Size GetGlyphSize(int id) const;
  // Vertical extent from the record's staff step (byte 9) and one horizontal
  // edge from the given left; bit 6 of byte 10 makes the glyph extend leftward.
  void PlaceGlyphRect(Bytes record, int id, Rect& r, const StaffMetrics& staff) const;

  // Measures the ink box on the context; 1, or 0 when it cannot.
  int PrepareGlyph(DeviceContext* dc, int id);
  Point GetInkOrigin(DeviceContext* dc, int id);
  gdi::Size GetInkSize(DeviceContext* dc, int id);
  int GetInkWidth(DeviceContext* dc, int id);
  int GetInkHeight(DeviceContext* dc, int id);

  // Draws with the ink box's top-left corner at (x, y), relative to the staff's
  // device origin; music glyphs need baseline alignment on the context.
  void DrawGlyph(DeviceContext& dc, int x, int y, int id, const Rect* clip = nullptr);
  void DrawGlyphCentered(DeviceContext& dc, int x, int y, int id);

  // Forgets the measured ink box (tests, and after fonts change).
  static void ResetInkCache();

 private:
  const StaffMetrics* m_staff = nullptr;
};

// Where NotaDrawNoteGlyph sets the glyph: relative to the staff's device origin.
Rect NotaNoteGlyphBox(Bytes note, DeviceContext& dc, const StaffMetrics& metrics, int id, int x);
// Draws a glyph at a note's staff step; `out` receives the drawn box relative
// to the staff's device origin.
void NotaDrawNoteGlyph(Bytes note, DeviceContext& dc, const StaffMetrics& metrics, int id, int x, Rect& out, int dx,
                       int dy);

}  // namespace qv::notation
