/*
 * Gives the sizes of music glyphs and words and draws them. There are two kinds of size: nominal
 * ones, scaled from tables by the staff height and needing no device, and measured ones, taken
 * from the font currently selected in the device context. Measured values pass through a single
 * cache slot shared by all GlyphMetrics objects, filled by PrepareGlyph and read straight
 * afterwards by the ink getters. Drawing uses the measured origin to place a glyph by its ink,
 * while words are placed by offsets from their table.
 */
#include "notation/metrics/glyph_metrics.h"

#include <QString>
#include <string_view>

namespace qv::notation {
namespace {

// Character code of each glyph id in the music font.
constexpr std::uint8_t kCharMap[kGlyphCount] = {
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x45, 0x44, 0x4F, 0x4D, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x54, 0x55, 0x56, 0x57, 0x58, 0x6F, 0x70, 0x71, 0x6C, 0x6D, 0x6E, 0x43, 0x72, 0xA0, 0x73, 0xA1, 0x74,
    0xA2, 0x75, 0xA3, 0x76, 0xA4, 0x6A, 0x6B, 0x62, 0x61, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x42, 0x50,
    0x51, 0x52, 0x53, 0x77, 0x78, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x7E, 0x7C, 0x7A, 0x9B, 0x9C,
    0x9D, 0x9E, 0x8F, 0x90, 0x91, 0x92, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x5B, 0x3A,
    0x3B, 0x7B, 0x24, 0x25, 0x5E, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0x81, 0x82, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x4B, 0x59, 0x7D, 0x8B, 0xB3, 0x79, 0xB1, 0xB2, 0x21, 0xB4, 0xB5,
    0xB6, 0xB7, 0x60, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3};

// Nominal width and height of each glyph id, hundredths of the staff height.
constexpr std::int16_t kExtents[kGlyphCount][2] = {
    {43, 52}, {28, 53},  {40, 53},  {37, 53},  {39, 53},  {36, 57}, {41, 53},  {36, 55},  {41, 53},  {40, 53},
    {68, 38}, {43, 27},  {34, 29},  {30, 25},  {33, 82},  {32, 85}, {32, 101}, {31, 107}, {33, 128}, {32, 72},
    {32, 91}, {32, 107}, {32, 119}, {32, 137}, {62, 172}, {75, 83}, {69, 102}, {41, 113}, {55, 62},  {45, 67},
    {12, 41}, {27, 70},  {54, 74},  {35, 35},  {62, 43},  {23, 62}, {54, 66},  {42, 62},  {68, 66},  {19, 72},
    {53, 73}, {47, 57},  {47, 93},  {45, 45},  {73, 17},  {73, 17}, {25, 74},  {31, 55},  {36, 63},  {41, 78},
    {42, 93}, {47, 108}, {12, 12},  {37, 5},   {36, 31},  {36, 31}, {44, 29},  {45, 19},  {45, 31},  {82, 31},
    {57, 31}, {31, 31},  {55, 31},  {53, 38},  {35, 43},  {55, 43}, {75, 43},  {49, 65},  {47, 27},  {48, 27},
    {41, 33}, {41, 63},  {41, 63},  {41, 63},  {33, 25},  {33, 37}, {33, 53},  {33, 67},  {21, 25},  {13, 25},
    {21, 25}, {20, 25},  {19, 25},  {21, 26},  {19, 25},  {20, 25}, {21, 25},  {20, 25},  {15, 13},  {29, 43},
    {31, 35}, {153, 19}, {28, 21},  {28, 21},  {20, 9},   {13, 36}, {17, 18},  {12, 31},  {21, 31},  {9, 36},
    {28, 35}, {25, 18},  {27, 31},  {34, 31},  {27, 36},  {66, 66}, {66, 66},  {66, 66},  {66, 66},  {66, 66},
    {66, 66}, {66, 66},  {66, 66},  {66, 66},  {66, 66},  {91, 52}, {42, 40},  {60, 59},  {69, 59},  {20, 53},
    {47, 27}, {42, 42},  {42, 42},  {16, 28},  {16, 43},  {16, 46}, {16, 43},  {16, 46},  {16, 69},  {66, 66},
    {66, 66}, {66, 66},  {66, 66},  {66, 66},  {66, 66},  {66, 66}, {66, 66},  {66, 66},  {66, 66}};

// Entries are found by position, as id minus kFirstWordGlyph, so inserting or reordering a row
// changes the meaning of every later id. A new word belongs at the end, with kLastWordGlyph raised
// to match.
constexpr WordGlyph kWords[] = {
    {"Lento", 127, 36, -1, 13},
    {"Largo", 134, 47, -1, 13},
    {"Adagio", 161, 48, -4, 12},
    {"Andante", 190, 37, -4, 12},
    {"Allegro", 167, 48, -4, 12},
    {"Allegretto", 216, 48, -4, 12},
    {"Presto", 139, 36, -1, 13},
    {"Prestissimo", 251, 37, -1, 12},
    {"rit.", 76, 36, -4, 12},
    {"accel.", 128, 36, -4, 12},
    {"decel.", 128, 36, -4, 12},
    {"sf", 50, 48, -4, 12},
    {"sfz", 64, 48, -4, 12},
    {"crescendo", 218, 37, 1, 12},
    {"decrescendo", 269, 37, 1, 12},
    {"d.c. al coda", 254, 37, 1, 12},
    {"d.s. al coda", 254, 37, 1, 12},
    {"d.c. al fine", 229, 48, 1, 12},
    {"d.c. al segno", 270, 48, 1, 12},
    {"Fine", 103, 37, 0, 12},
    {"d.s al fine", 216, 48, 1, 12},
    {"To Coda", 250, 60, 0, 0},
    {"pppp", 116, 50, -8, 12},
    {"ppp", 90, 50, -8, 12},
    {"pp", 64, 50, -8, 12},
    {"p", 34, 50, -8, 12},
    {"mp", 68, 50, 0, 12},
    {"fp", 68, 50, 0, 12},
    {"mf", 70, 50, 0, 12},
    {"f", 40, 50, -10, 12},
    {"ff", 58, 50, -10, 12},
    {"fff", 76, 50, -10, 12},
    {"ffff", 92, 50, -10, 12},
    {"8va", 92, 36, -4, 12},
    {"8vb", 92, 36, -4, 12},
    {"D.C.", 92, 37, 1, 12},
    {"D.S.", 92, 37, 1, 12},
};
// Catches a missing or surplus row, but not two rows that have changed places.
static_assert(sizeof kWords / sizeof kWords[0] == kLastWordGlyph - kFirstWordGlyph + 1);

// Guards the indexing of both kCharMap and kExtents; word ids lie outside this range and need
// their own look-up first.
bool IsMusicGlyph(int id) { return id >= 0 && id < kGlyphCount; }

// Nearest for positive values; a negative one is truncated toward zero.
int ScaleRaw(int raw, int height) { return (raw * height + 50) / 100; }

// The one measured ink box, keyed by glyph and staff size, and also by the font
// and device resolution it was measured with, so that another font or device
// at the same staff size does not read stale values.
struct InkCache {
  int id = 0;
  int deviceHeight = 0;
  gdi::LogFont font;
  int dpi = 0;
  InkMetrics ink;
};
InkCache g_cache;

}  // namespace

std::uint8_t NotaGlyphCharCode(int id) { return IsMusicGlyph(id) ? kCharMap[id] : 0; }

const WordGlyph* NotaWordGlyph(int id) {
  return id >= kFirstWordGlyph && id <= kLastWordGlyph ? &kWords[id - kFirstWordGlyph] : nullptr;
}

std::string NotaGlyphText(int id) {
  if (const WordGlyph* word = NotaWordGlyph(id)) return word->text;
  if (!IsMusicGlyph(id)) return {};
  // The character code goes through QString and comes out as UTF-8, so codes from 0x80 up take two
  // bytes in the result.
  return QString(QChar(kCharMap[id])).toStdString();
}

// Spells a dynamic word in music-font characters, one per letter, by adding the letter's place in
// kLetters to the first code. For "mf", m is at 1 and f at 2, giving 0xC5 and 0xC6. One letter
// outside the set makes the whole result empty, as with "Lento", so callers can tell dynamics from
// other words.
std::string NotaDynamicLetters(int id) {
  // The music font holds these letters from its first dynamic code on.
  static constexpr std::string_view kLetters = "pmfszrn";
  constexpr char16_t kFirstLetterCode = 0xC4;
  const WordGlyph* word = NotaWordGlyph(id);
  if (!word) return {};
  QString codes;
  for (const char* c = word->text; *c; ++c) {
    const std::size_t at = kLetters.find(*c);
    if (at == std::string_view::npos) return {};
    codes += QChar(static_cast<char16_t>(kFirstLetterCode + at));
  }
  return codes.toStdString();
}

int NotaGetRawGlyphWidth(int id) {
  if (const WordGlyph* word = NotaWordGlyph(id)) return word->width;
  return IsMusicGlyph(id) ? kExtents[id][0] : 0;
}

int NotaGetRawGlyphHeight(int id) {
  if (const WordGlyph* word = NotaWordGlyph(id)) return word->height;
  return IsMusicGlyph(id) ? kExtents[id][1] : 0;
}

int GlyphMetrics::GetGlyphWidth(int id, int unit) const {
  // Table values are hundredths of the staff height: glyph 0 is 43 wide, so at a height of 40 it
  // gives (1720 + 50) / 100 = 17. Without a staff the size is 0.
  return m_staff ? ScaleRaw(NotaGetRawGlyphWidth(id), m_staff->Height(unit)) : 0;
}

int GlyphMetrics::GetGlyphHeight(int id, int unit) const {
  return m_staff ? ScaleRaw(NotaGetRawGlyphHeight(id), m_staff->Height(unit)) : 0;
}

gdi::Size GlyphMetrics::GetGlyphSize(int id) const { return {GetGlyphWidth(id, 0), GetGlyphHeight(id, 0)}; }

// Takes r.left as the anchor and fills in the rest, using the staff passed in and not the object's
// own. The box is centred vertically on the step in byte 9.
void GlyphMetrics::PlaceGlyphRect(Bytes record, int id, Rect& r, const StaffMetrics& staff) const {
  GlyphMetrics scaled(&staff);
  gdi::Size size = scaled.GetGlyphSize(id);
  int y = staff.StepToY(RecordByte(record, 9), 0);
  r.top = y - size.cy / 2;
  r.bottom = r.top + size.cy;
  if (RecordByte(record, 10) & 0x40) {
    // The right edge must take the anchor before left moves. With the anchor at 100 and a width of
    // 12, the box spans 88 to 100 here and 100 to 112 in the other case.
    r.right = r.left;
    r.left -= size.cx;
  } else {
    r.right = r.left + size.cx;
  }
}

// Makes g_cache hold the measurements of this glyph and returns 1, or returns 0 when there is no
// device context, the id is unknown or the font yields no ink box. The font must already be
// selected, since it is both measured and part of the key.
int GlyphMetrics::PrepareGlyph(DeviceContext* dc, int id) {
  int deviceHeight = m_staff ? m_staff->deviceHeight : 0;
  if (dc && g_cache.id == id && g_cache.deviceHeight == deviceHeight && g_cache.font == dc->CurrentFont() &&
      g_cache.dpi == dc->LogPixelsY()) {
    return 1;
  }
  auto fail = [] {
    g_cache.id = 0;
    g_cache.deviceHeight = 0;
    return 0;
  };
  if (!dc) return fail();
  InkMetrics ink;
  if (const WordGlyph* word = NotaWordGlyph(id)) {
    // Words get the extent of their text, not a true ink box, and no origin is measured for them.
    gdi::Size extent = dc->GetTextExtent(word->text);
    ink.width = extent.cx;
    ink.height = extent.cy;
  } else {
    if (!IsMusicGlyph(id)) return fail();
    auto measured = dc->GetGlyphInk(kCharMap[id]);
    if (!measured) return fail();
    ink = {static_cast<int>(measured->blackBoxX), static_cast<int>(measured->blackBoxY), measured->origin.x,
           measured->origin.y};
  }
  g_cache = {id, deviceHeight, dc->CurrentFont(), dc->LogPixelsY(), ink};
  return 1;
}

Point GlyphMetrics::GetInkOrigin(DeviceContext* dc, int id) {
  if (!PrepareGlyph(dc, id)) return {};
  // Read the slot right after PrepareGlyph: measuring any other glyph, even through another
  // object, overwrites it.
  return {g_cache.ink.originX, g_cache.ink.originY};
}

gdi::Size GlyphMetrics::GetInkSize(DeviceContext* dc, int id) {
  if (!PrepareGlyph(dc, id)) return {};
  return {g_cache.ink.width, g_cache.ink.height};
}

int GlyphMetrics::GetInkWidth(DeviceContext* dc, int id) { return GetInkSize(dc, id).cx; }

int GlyphMetrics::GetInkHeight(DeviceContext* dc, int id) { return GetInkSize(dc, id).cy; }

void GlyphMetrics::DrawGlyph(DeviceContext& dc, int x, int y, int id, const Rect* clip) {
  int ox = m_staff ? m_staff->deviceX : 0;
  int oy = m_staff ? m_staff->deviceY : 0;
  if (const WordGlyph* word = NotaWordGlyph(id)) {
    int h = m_staff ? m_staff->deviceHeight : 0;
    // The offsets are subtracted, so a negative dx moves the word to the right. Words return here
    // and ignore the clip rectangle.
    dc.TextOut(x + ox - ScaleRaw(word->dx, h), y + oy - ScaleRaw(word->dy, h), word->text);
    return;
  }
  if (!IsMusicGlyph(id)) return;
  Point origin = GetInkOrigin(&dc, id);
  // Moves the text reference point so that the ink, not the character cell, starts at x, y when
  // text is aligned on the baseline. For an origin of (2, 30), drawing at (100, 50) with no staff
  // offset puts the reference at (98, 80).
  int refX = x + ox - origin.x;
  int refY = y + oy + origin.y;
  std::string text = NotaGlyphText(id);
  if (!clip) {
    dc.TextOut(refX, refY, text);
    return;
  }
  // The clip is given in the same coordinates as x and y, so a copy gets the same staff offset and
  // the caller's rectangle stays as it was.
  Rect shifted = *clip;
  shifted.Offset(ox, oy);
  dc.ExtTextOut(refX, refY, gdi::ETO_CLIPPED, &shifted, text);
}

void GlyphMetrics::DrawGlyphCentered(DeviceContext& dc, int x, int y, int id) {
  gdi::Size ink = GetInkSize(&dc, id);
  // Odd sizes round toward the upper left: ink 7 wide centred on 100 starts at 96.
  DrawGlyph(dc, x - (ink.cx + 1) / 2, y - (ink.cy + 1) / 2, id);
}

void GlyphMetrics::ResetInkCache() { g_cache = InkCache{}; }

Rect NotaNoteGlyphBox(Bytes note, DeviceContext& dc, const StaffMetrics& metrics, int id, int x) {
  GlyphMetrics glyphs(&metrics);
  gdi::Size ink = glyphs.GetInkSize(&dc, id);
  int u = metrics.deviceUnit;
  int s = metrics.deviceSpacing;
  // With bit 0x80 of byte 10 set the ink starts at x; otherwise it ends at x + u.
  int left = (RecordByte(note, 10) & 0x80) ? x : x + u - ink.cx;
  int step = RecordByte(note, 9);
  // Step 136 is the top line and each step is half a space, so whole spaces come from the shift
  // and an odd step adds the half. This also holds above the staff: step 137 shifts -1 to -1,
  // giving -s + s/2, half a space up.
  int top = ((136 - step) >> 1) * s;
  if (step & 1) top += s / 2;
  // Centres the ink on a strip u high. With s = 10, u = 1 and ink 11 high, step 133 gives 10 + 5 -
  // 5 = 10, so the box runs from 10 to 21.
  top -= (ink.cy - u) / 2;
  return {left, top, left + ink.cx, top + ink.cy};
}

void NotaDrawNoteGlyph(Bytes note, DeviceContext& dc, const StaffMetrics& metrics, int id, int x, Rect& out, int dx,
                       int dy) {
  // The box handed back leaves out dx and dy, which shift only the drawing; DrawGlyph adds the
  // staff's device position itself.
  out = NotaNoteGlyphBox(note, dc, metrics, id, x);
  GlyphMetrics(&metrics).DrawGlyph(dc, out.left + dx, out.top + dy, id);
}

}  // namespace qv::notation
