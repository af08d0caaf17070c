// Boxes of marks drawn as one glyph or word, kept clear of the stems they
// would overlap, and the voice of the object at a point.

#include "notation/layout/score_layout.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::notation {

namespace {

constexpr std::size_t kBoxEnd = record_field::kBox + 8;
// Repeat words, tempo words and dynamics keep their code in one place.
constexpr std::size_t kSubtype = mark_field::kCode;
static_assert(kSubtype == tempo_mark_field::kWordCode);
constexpr std::size_t kTrillAccidental = pair_field::kSubtype;
constexpr int kTempoWordGlyph = 1000, kTempoWordCount = 8;
constexpr int kSforzato = 11, kSforzando = 12;

Rect BoxOf(const std::uint8_t* r) {
  const Rect16 b = GetRect(r, record_field::kBox);
  return Rect{b.left, b.top, b.right, b.bottom};
}
void SetBox(std::uint8_t* r, const Rect& b) {
  PutRect(r, record_field::kBox,
          Rect16{static_cast<std::int16_t>(b.left), static_cast<std::int16_t>(b.top),
                 static_cast<std::int16_t>(b.right), static_cast<std::int16_t>(b.bottom)});
}

// The stems of the staff whose boxes overlap `r`, in staff order.
std::vector<Rect> StemsOverlapping(const StaffRecordView& view, const Rect& r) {
  std::vector<Rect> out;
  for (int off = 0; off >= 0 && off < view.RecordBytes(); off = view.Next(off)) {
    const std::uint8_t* s = view.At(off, static_cast<int>(kBoxEnd));
    Rect overlap;
    if (s && kTagStem.Matches(s) && overlap.Intersect(BoxOf(s), r)) out.push_back(BoxOf(s));
  }
  return out;
}

// Lifts the box to end one spacing above the staff, then above every stem
// it overlaps.
void LiftClear(const StaffRecordView& view, Rect& r, int spacing) {
  // y grows downwards from 0 at the staff's top. With spacing 8, a box from 0 to 10 moves to
  // -18..-8; a stem with its top at -20 then lifts it to -38..-28.
  if (r.bottom > -spacing) r.Offset(0, -spacing - r.bottom);
  // The stems are gathered once, after the first lift. Each move goes upwards, so clearing one
  // stem cannot undo another.
  for (const Rect& stem : StemsOverlapping(view, r))
    if (r.bottom > stem.top - spacing) r.Offset(0, stem.top - spacing - r.bottom);
}

}  // namespace

namespace {
// Sets right and bottom from the glyph's size; the offset, -1 for a bad one.
int SizeFromGlyph(CScoreLayout& editor, int offset, RecordTag tag, int glyph, std::uint8_t** record,
                  StaffMetrics& metrics) {
  if (offset < 0) return -1;
  StaffRecordView view(editor.GetStore(), 0);
  std::uint8_t* r = view.At(offset, static_cast<int>(kBoxEnd));
  if (!r || !tag.Matches(r)) return -1;
  // Loaded even when there is no glyph, since UpdateDynamicRect goes on to use the spacing.
  editor.LoadStaffMetrics(0, nullptr, metrics);
  // Glyph 0 means the code has no sign: the box keeps its size and the call still succeeds.
  if (glyph > 0) {
    const gdi::Size size = GlyphMetrics(&metrics).GetGlyphSize(glyph);
    Rect b = BoxOf(r);
    b.right = b.left + size.cx;
    b.bottom = b.top + size.cy;
    SetBox(r, b);
  }
  *record = r;
  return offset;
}

int CatalogGlyph(const CSymbolCatalog& catalog, RecordTag tag, int subtype) {
  const SymbolGroupEntry* e = catalog.GetEntry(catalog.FindByTag(tag, subtype));
  return e ? e->glyph : 0;
}

int SubtypeAt(CScoreLayout& editor, int offset) {
  StaffRecordView view(editor.GetStore(), 0);
  // Runs before the tag is checked, so the value means something only once SizeFromGlyph accepts
  // the record.
  const std::uint8_t* r = offset >= 0 ? view.At(offset, static_cast<int>(kSubtype) + 1) : nullptr;
  return r ? r[kSubtype] : -1;
}
}  // namespace

int CScoreLayout::UpdateRepeatWordRect(int offset) {
  std::uint8_t* r = nullptr;
  StaffMetrics m;
  return SizeFromGlyph(*this, offset, kTagRepe, CatalogGlyph(RepeatWordCatalog(), kTagRepe, SubtypeAt(*this, offset)),
                       &r, m);
}

int CScoreLayout::UpdateTempoWordRect(int offset) {
  const int code = SubtypeAt(*this, offset);
  // Codes 1 to 8 give glyphs 1000 to 1007; other codes, and the -1 of an unreadable record, give
  // 0.
  const int glyph = code >= 1 && code <= kTempoWordCount ? kTempoWordGlyph + code - 1 : 0;
  std::uint8_t* r = nullptr;
  StaffMetrics m;
  return SizeFromGlyph(*this, offset, kTagTemp, glyph, &r, m);
}

int CScoreLayout::UpdateDynamicRect(int offset) {
  const int subtype = SubtypeAt(*this, offset);
  std::uint8_t* r = nullptr;
  StaffMetrics m;
  if (SizeFromGlyph(*this, offset, kTagDyns, CatalogGlyph(DynamicMarkCatalog(), kTagDyns, subtype), &r, m) < 0)
    return -1;
  // Other dynamics keep their place; these two are moved to the first stem they overlap.
  if (subtype != kSforzato && subtype != kSforzando) return offset;
  const StaffRecordView view(GetStore(), 0);
  Rect b = BoxOf(r);
  const std::vector<Rect> stems = StemsOverlapping(view, b);
  if (stems.empty()) return offset;
  const Rect& stem = stems.front();
  const int s = m.pageSpacing;
  // Centres the mark on the stem: a stem from 40 to 50 and a mark from 30 to 44 give a shift of 45
  // - 37 = 8.
  b.Offset((stem.left + stem.right) / 2 - (b.left + b.right) / 2, 0);
  // The side is chosen by comparing middles, with a tie going below. The mark first clears the
  // stem by one spacing, then the staff: with spacing 8 its bottom ends at -8 or higher, or its
  // top at 40 or lower.
  if ((b.top + b.bottom) / 2 < (stem.top + stem.bottom) / 2) {
    b.Offset(0, stem.top - s - b.bottom);
    if (b.bottom > -s) b.Offset(0, -s - b.bottom);
  } else {
    b.Offset(0, stem.bottom + s - b.top);
    if (b.top < 5 * s) b.Offset(0, 5 * s - b.top);
  }
  SetBox(r, b);
  return offset;
}

int CScoreLayout::LayoutTrillMark(std::int32_t pair) {
  // The low 16 bits hold the start offset and the high 16 the end, so 0x00500020 means 0x20 and
  // 0x50. A negative pair is turned away below.
  const int start = pair & 0xFFFF, end = (pair >> 16) & 0xFFFF;
  StaffRecordView view(GetStore(), 0);
  std::uint8_t* r = view.At(start, static_cast<int>(kBoxEnd));
  if (pair < 0 || !r || !kTagTril.Matches(r)) return -1;
  StaffMetrics m;
  LoadStaffMetrics(0, nullptr, m);
  const int accidental = view.At(start, static_cast<int>(kTrillAccidental) + 1) ? r[kTrillAccidental] : 0;
  const gdi::Size size = GlyphMetrics(&m).GetGlyphSize(NotaTrillSignGlyph(accidental));
  Rect b = BoxOf(r);
  // An empty box is a point to centre the sign on: at (100, -20) a 12 by 10 sign gets 94..106 and
  // -25..-15.
  if (b.left == b.right && b.top == b.bottom) {
    b.left -= size.cx / 2, b.top -= size.cy / 2;
    b.right = b.left + size.cx, b.bottom = b.top + size.cy;
  } else {
    if (b.right - b.left < size.cx) b.right = b.left + size.cx, b.bottom = b.top + size.cy;
    if (b.bottom - b.top < size.cy) b.bottom = b.top + size.cy;
  }
  LiftClear(view, b, m.pageSpacing);
  SetBox(r, b);
  // End offset 0 means no end record. Otherwise both records carry the same box and horizontal
  // offset.
  if (std::uint8_t* e = end > 0 ? view.At(end, static_cast<int>(kBoxEnd)) : nullptr; e && kTagTrilEnd.Matches(e)) {
    SetBox(e, b);
    Set16(e, record_field::kXOffset, Get16(r, record_field::kXOffset));
  }
  return start;
}

void CScoreLayout::LayoutHairpin(std::int32_t pair) {
  const int start = pair & 0xFFFF, end = (pair >> 16) & 0xFFFF;
  StaffRecordView view(GetStore(), 0);
  std::uint8_t* r = view.At(start, static_cast<int>(kBoxEnd));
  if (pair < 0 || !r) return;
  StaffMetrics m;
  LoadStaffMetrics(0, nullptr, m);
  const int s = m.pageSpacing;
  Rect b = BoxOf(r);
  // A flat box gets one and a half spacings of height, 12 for a spacing of 8, before it is lifted,
  // since the lift works from the bottom edge.
  if (b.bottom == b.top) b.bottom = b.top + s + s / 2;
  LiftClear(view, b, s);
  SetBox(r, b);
  if (std::uint8_t* e = view.At(end, static_cast<int>(kBoxEnd))) SetBox(e, b);
}

// The sign drawn when the subtype names none.
constexpr int kDefaultTrillSign = 70;

int NotaTrillSignGlyph(int subtype) {
  // LayoutTrillMark passes 0 when the record is too short for a subtype, which falls to the
  // default sign.
  switch (subtype) {
    case 2:
      return 71;
    case 4:
      return 72;
    case 6:
      return 73;
    default:
      return kDefaultTrillSign;
  }
}

}  // namespace qv::notation
