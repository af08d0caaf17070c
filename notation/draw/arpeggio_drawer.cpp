#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include "notation/draw/arpeggio_marks.h"
#include "notation/draw/clef_drawing.h"
#include "notation/draw/score_drawer.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace arpeggio_marks;

namespace {

// The font's glyph table sizes glyphs in hundredths of a four-space staff.
constexpr double kFontStaffSpaces = 4;
// The arrowhead is a half again as wide as the line and as tall as wide.
constexpr int kArrowHalves = 3;
// The editing cursor, and whole-score walks' cursor, which the partner search
// borrows and restores (the spare one when the page is drawn on it).
constexpr int kEditingCursor = 0, kScratchCursor = 3, kSpareCursor = 2;
// Stacked tiles overlap by a device unit: two smoothed cut edges meeting in
// one pixel row would leave it pale.
constexpr double kTileOverlap = 1;

// The rows (staff-relative, device) from the top of the highest head to the
// bottom of the lowest of the stems the arpeggio covers in this staff.
std::optional<std::pair<int, int>> CoveredHeadRows(const StaffRecordView& view, int offset, const StaffMetrics& m) {
  const int voice = view.LastBefore(offset, [&](int at) {
    const std::uint8_t* r = view.At(at);
    return r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn));
  });
  if (voice < 0) return std::nullopt;
  std::optional<std::pair<int, int>> rows;
  const int half = m.deviceSpacing / 2;
  for (const int stem : view.StemsOf(voice)) {
    const std::uint8_t* r = view.At(stem, stem_field::kSize);
    if (!r || !(r[stem_field::kArpeggioFlags] & kCovered)) continue;
    for (const std::uint8_t* note : view.NotesOf(stem)) {
      const int y = m.StepToY(note[note_field::kStep], 1);
      if (!rows) rows = std::pair{y - half, y + half};
      rows->first = std::min(rows->first, y - half);
      rows->second = std::max(rows->second, y + half);
    }
  }
  return rows;
}

}  // namespace

std::optional<std::pair<int, int>> CScoreDrawer::PartnerHeadRows(int cursor, int linkId, int other,
                                                                 const StaffMetrics& m) {
  const int scratch = cursor == kScratchCursor ? kSpareCursor : kScratchCursor;
  CCursorGuard keep(this, scratch, true);
  StaffMetrics theirs;
  if (!SeekLevels(scratch, cursor, kLevelStaff) || SeekStaff(scratch, other) != kLevelStaff ||
      !LoadStaffMetrics(scratch, m.mapping, theirs))
    return std::nullopt;
  const StaffRecordView view(GetStore(), scratch);
  for (int at = 0; at >= 0; at = view.Next(at)) {
    const std::uint8_t* r = view.At(at, kArpgSize);
    if (!r || !StoTagIs(r, kTagArpg) || ArpeggioView(r).LinkId() != linkId) continue;
    auto rows = CoveredHeadRows(view, at, theirs);
    if (rows) {
      rows->first += theirs.deviceY - m.deviceY;
      rows->second += theirs.deviceY - m.deviceY;
    }
    return rows;
  }
  return std::nullopt;
}

int CScoreDrawer::DrawArpeggio(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  Activate();
  const std::uint8_t* a = offset >= 0 ? StaffRecordView(GetStore(), cursor).At(offset, kArpgSize) : nullptr;
  if (!a || !StoTagIs(a, kTagArpg)) return 1;
  const ArpeggioView arpeggio(a);
  const int first = arpeggio.FirstStaff(), last = arpeggio.SecondStaff();
  if (first != last) {
    // A joined arpeggio is one line over both staves: drawn from the staff
    // being edited when it is one of them, else from the first (also when the
    // page is drawn on the editing cursor, which opens every staff in turn).
    const int s = GetStaffIndex(cursor), editing = cursor == kEditingCursor ? -1 : GetStaffIndex(kEditingCursor);
    if ((editing == first && s != first) || (editing == last && s != last) ||
        (editing != first && editing != last && s == last))
      return 1;
  }
  const Rect device = GetRecordDeviceRect(cursor, offset, m);
  GlyphMetrics glyphs(&m);
  const int w = glyphs.GetInkWidth(&dc, kArpeggioGlyph);
  const Rect b{device.left - m.deviceX, device.top - m.deviceY, device.right - m.deviceX, device.bottom - m.deviceY};
  int top = b.top, bottom = b.bottom;
  // The box holds the covered stems whole: the line runs along their heads
  // only, in both staves of a joined arpeggio.
  auto heads = CoveredHeadRows(StaffRecordView(GetStore(), cursor), offset, m);
  if (first != last) {
    const int s = GetStaffIndex(cursor);
    const auto other = PartnerHeadRows(cursor, arpeggio.LinkId(), s == first ? last : first, m);
    if (heads && other) heads = std::pair{std::min(heads->first, other->first), std::max(heads->second, other->second)};
    else heads.reset();
  }
  // A box that holds none of them is not the chord's: it is drawn as it is.
  if (heads && std::max(top, heads->first) < std::min(bottom, heads->second)) {
    top = heads->first;
    bottom = heads->second;
  }
  // The line may run past a box that stops inside the heads: what is being
  // painted is measured against the line.
  const Rect drawnArea{device.left - w, m.deviceY + std::min(top, b.top), device.right + w,
                       m.deviceY + std::max(bottom, b.bottom)};
  if (!dc.RectVisible(drawnArea)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, device, 0);
  const ColorRef colour = GetObjectColor(cursor, offset, m);
  const DrawnObject drawn(*this, DrawnKind::kArpeggio);
  const ColorRef old = dc.SetTextColor(colour);
  int waveEnd = bottom;
  const bool arrow = arpeggio.Style() == kArrowStyle;
  if (arrow) waveEnd = std::max(top, bottom - kArrowHalves * w / 2);
  // The glyph is whole periods of one wave: tiles laid a glyph's height apart
  // join, and the last is cut where the line ends.
  const double tile =
      std::max(1.0, NotaGetRawGlyphHeight(kArpeggioGlyph) * kFontStaffSpaces * m.deviceSpacing / 100.0 - kTileOverlap);
  const Rect clip{b.left - w, top, b.right + w, waveEnd};
  for (int i = 0;; ++i) {
    const int y = top + static_cast<int>(std::lround(i * tile));
    if (y >= waveEnd) break;
    glyphs.DrawGlyph(dc, b.left, y, kArpeggioGlyph, &clip);
  }
  if (arrow) {
    const int spread = (kArrowHalves - 2) * w / 4;
    const gdi::Point corners[3] = {{m.deviceX + b.left - spread, m.deviceY + waveEnd},
                                   {m.deviceX + b.left + w + spread, m.deviceY + waveEnd},
                                   {m.deviceX + b.left + w / 2, m.deviceY + bottom}};
    const gdi::Pen oldPen = dc.SelectPen({gdi::PenStyle::Solid, 1, colour});
    const gdi::Brush oldBrush = dc.SelectBrush(gdi::Brush::Solid(colour));
    dc.Polygon(corners, 3);
    dc.SelectBrush(oldBrush);
    dc.SelectPen(oldPen);
  }
  dc.SetTextColor(old);
  return 1;
}

}  // namespace qv::notation
