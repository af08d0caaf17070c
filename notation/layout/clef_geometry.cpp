// Boxes of clef, key and time signature records from their glyphs, the rule
// that keeps a percussion clef to the first staff of its part, the time
// signature a new score starts with and the question whether a score changes
// key or time after its start.

#include <algorithm>
#include <map>
#include <string>

#include "notation/layout/score_layout.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/object_services.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
namespace {

// `size` must reach past the last field the caller reads. A negative offset, an unreadable record
// or another tag gives null, which the callers turn into -1.
std::uint8_t* RecordOfTag(ScoreStore* store, int cursor, int offset, RecordTag tag, std::size_t size) {
  if (offset < 0) return nullptr;
  std::uint8_t* r = StaffRecordView(store, cursor).At(offset, static_cast<int>(size));
  return r && StoTagIs(r, tag) ? r : nullptr;
}

void AddToBox(Rect& box, const Rect& r) {
  box.left = std::min(box.left, r.left), box.top = std::min(box.top, r.top);
  box.right = std::max(box.right, r.right), box.bottom = std::max(box.bottom, r.bottom);
}

}  // namespace

// Returns `offset`, or -1 with the record untouched when it is no clef or the staff's metrics
// cannot be loaded.
int CScoreLayout::UpdateClefRect(int offset, int x, int cursor) {
  Activate();
  std::uint8_t* r = RecordOfTag(GetStore(), cursor, offset, kTagClef, clef_field::kCode + 1);
  StaffMetrics m;
  if (!r || !LoadStaffMetrics(cursor, nullptr, m)) return -1;
  const int code = r[clef_field::kCode];
  const ClefGlyph& clef = NotaClefGlyph(code);
  const GlyphMetrics glyphs(&m);
  const int w = glyphs.GetGlyphWidth(clef.glyph, 0), h = glyphs.GetGlyphHeight(clef.glyph, 0);
  // The clef's top is a share of the staff height, rounded half away from zero: with height 250,
  // 25 percent gives 6300 / 100 = 63 and -25 percent gives -63. The sign of the 50 is needed
  // because integer division cuts toward zero.
  const int height = m.pageHeight;
  // A staff of other than five lines centres its clef.
  const int top =
      m.nominalSize ? (height - h) / 2 : (height * clef.topPercent + (clef.topPercent < 0 ? -50 : 50)) / 100;
  Rect box{x, top, x + w, top + h};
  const int base = code & clef_field::kCodeMask;
  // These two clefs get a larger box than their glyph: one space more at the top, or half a space
  // more at the right. The code is masked first, so its other bits do not hide the match.
  if (base == kClefBassOttavaAlta) box.top -= m.pageSpacing;
  if (base == kClefTrebleOttavaBassa) box.right += m.pageSpacing / 2;
  NotaSetRecordRect(r, box);
  Set16(r, record_field::kXOffset, m.pageUnit);
  // Runs last, when the record already holds its new box and x offset.
  StoFitClefSpacing(GetStore(), cursor, offset);
  return offset;
}

// The box encloses the naturals that cancel the previous key, followed by the new sharps or flats.
// Both runs share `x`, which `place` moves on, so the second starts where the first ended.
int CScoreLayout::UpdateKeySignatureRect(int offset, int x, int cursor) {
  Activate();
  std::uint8_t* r = RecordOfTag(GetStore(), cursor, offset, kTagKysg, kysg_field::kClef + 1);
  StaffMetrics m;
  if (!r || !LoadStaffMetrics(cursor, nullptr, m)) return -1;
  const GlyphMetrics glyphs(&m);
  const int previousKind = r[kysg_field::kPreviousKind], kind = r[kysg_field::kKind], clef = r[kysg_field::kClef];
  // Starts inside out, so the first accidental sets all four sides. A left edge still at 32767
  // later means that nothing was placed.
  Rect box{32767, 32767, -32768, -32768};
  auto place = [&](int glyph, int rowKind, int from, int count, int advance, int raise) {
    const KeyRow& row = NotaKeyRow(rowKind, clef);
    const int h = glyphs.GetGlyphHeight(glyph, 0);
    // Counts come from files: never past the row.
    from = std::clamp(from, 0, kMaxKeyCount);
    count = std::clamp(count, 0, kMaxKeyCount - from);
    for (int i = from; i < from + count; ++i) {
      const int y = m.StepToY(row[static_cast<std::size_t>(i)], 0);
      // `raise` lifts the glyph above centre on its step. With h 30, raise 5 and y 100, half is 20
      // and the box runs from 80 to 110.
      const int half = h / 2 + raise;
      AddToBox(box, {x, y - half, x + advance, y - half + h});
      x += advance;
    }
  };
  const int nw = glyphs.GetGlyphWidth(kGlyphNatural, 0);
  // Within the same kind, the naturals begin after the accidentals that stay: going from four
  // sharps to two, with count 2 and naturals 2, they take row entries 2 and 3. When the kind
  // changes they begin at entry 0. Each moves x by one and a half glyph widths.
  place(kGlyphNatural, previousKind, kind == previousKind ? r[kysg_field::kCount] : 0, r[kysg_field::kNaturals],
        nw + nw / 2, 0);
  const bool sharps = kind == kKeySharps;
  const int glyph = sharps ? kGlyphSharp : kGlyphFlat;
  place(glyph, kind, 0, r[kysg_field::kCount], glyphs.GetGlyphWidth(glyph, 0), sharps ? 0 : m.pageSpacing / 2);
  // A key without any accidentals still gets a box, one space wide and as tall as the staff. `x`
  // has not moved in this case.
  if (box.left == 32767) box = {x, 0, x + m.pageSpacing, m.pageHeight};
  NotaSetRecordRect(r, box);
  return offset;
}

// The box is as tall as the staff and at least as wide as the common time symbol. A numerator of 0
// leaves it at that width.
int CScoreLayout::UpdateTimeSignatureRect(int offset, int x, int cursor) {
  Activate();
  std::uint8_t* r = RecordOfTag(GetStore(), cursor, offset, kTagTmsg, tmsg_field::kDenominator + 1);
  StaffMetrics m;
  if (!r || !LoadStaffMetrics(cursor, nullptr, m)) return -1;
  // Numbers of several digits need their digits' width, not the symbol's.
  const GlyphMetrics glyphs(&m);
  int width = glyphs.GetGlyphWidth(kGlyphCommonTime, 0);
  if (r[tmsg_field::kNumerator]) {
    const int digits = static_cast<int>(
        std::max(std::to_string(r[tmsg_field::kNumerator]).size(), std::to_string(r[tmsg_field::kDenominator]).size()));
    // The longer number decides, with a quarter space between digits. For 12/8 with digits 10 wide
    // and a space of 12, that is 2 * 10 + 1 * 12 / 4 = 23.
    width = std::max(width, digits * glyphs.GetGlyphWidth(kGlyphTimeDigitBase, 0) + (digits - 1) * m.pageSpacing / 4);
  }
  NotaSetRecordRect(r, {x, 0, x + width, m.pageHeight});
  return offset;
}

namespace {

// Only an editor over the very store version the store works on lays out.
CScoreLayout* EditorOf(ScoreStore* store) {
  // A null store skips the comparison and takes whichever layout the lookup returns.
  CScoreLayout* e = NotaFindLayout(store);
  return e && (!store || e->GetStore() == store) ? e : nullptr;
}

// Lets the store ask for attribute boxes through its own interface. It holds no state, so one
// shared instance serves every store.
class EditorAttributeLayout final : public AttributeLayout {
 public:
  void UpdateClefRect(ScoreStore* store, int offset, int x, int cursor) override {
    NotaUpdateClefRect(store, offset, x, cursor);
  }
  void UpdateKeySignatureRect(ScoreStore* store, int offset, int x, int cursor) override {
    NotaUpdateKeySignatureRect(store, offset, x, cursor);
  }
  void UpdateTimeSignatureRect(ScoreStore* store, int offset, int x, int cursor) override {
    NotaUpdateTimeSignatureRect(store, offset, x, cursor);
  }
};

}  // namespace

// Without a matching editor the box stays as it is, and a -1 from the layout is not passed on. The
// key and time signature forms behave alike.
void NotaUpdateClefRect(ScoreStore* store, int offset, int x, int cursor) {
  if (CScoreLayout* e = EditorOf(store)) e->UpdateClefRect(offset, x, cursor);
}
void NotaUpdateKeySignatureRect(ScoreStore* store, int offset, int x, int cursor) {
  if (CScoreLayout* e = EditorOf(store)) e->UpdateKeySignatureRect(offset, x, cursor);
}
void NotaUpdateTimeSignatureRect(ScoreStore* store, int offset, int x, int cursor) {
  if (CScoreLayout* e = EditorOf(store)) e->UpdateTimeSignatureRect(offset, x, cursor);
}

// The first layout installed stays, so later calls change nothing. The object is static because
// the store keeps a pointer to it.
void NotaInstallAttributeLayout() {
  static EditorAttributeLayout layout;
  if (!StoAttributeLayout()) StoSetAttributeLayout(&layout);
}

// The high byte must be 4 and the low four bits 2, while bits 4 to 7 are ignored: 0x0402 and
// 0x0412 give 1, 0x0404 gives 0.
int NotaIsTwoQuarterTime(std::uint16_t value) { return (value >> 8) == 4 && (value & 0x0F) == 2 ? 1 : 0; }

}  // namespace qv::notation
