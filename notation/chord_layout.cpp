// Chord layout: the stems of a voice or grace record with their heads, the
// accidental columns and the record's box that hit-testing, repainting and
// drawing use. Page units relative to the staff throughout.

#include <algorithm>

#include "notation/accidental_columns.h"
#include "notation/chord_glyphs.h"
#include "notation/glyph_metrics.h"
#include "notation/record_fields.h"
#include "notation/score_editor.h"
#include "notation/staff_access.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// p percent of h, rounded to the nearest unit for values that are not negative: Percent(16, 32) is
// (512 + 50) / 100 = 5.
int Percent(int p, int h) { return (p * h + 50) / 100; }

Rect Union(const Rect& a, const Rect& b) {
  if (a.left > a.right) return b;  // the inverted start
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Left beyond right marks a box that holds nothing yet. Union then returns its second argument, so
// the origin doesn't creep into the result.
constexpr Rect kInverted{32767, 32767, -32768, -32768};
// Value codes 1 and 2 (breve, whole) have no stem.
constexpr int kLongestStemless = 2;

// Sets the stem's direction, head sides, flag bit and ends from its notes, as
// the automatic (1), down (2) and up (3) modes ask; other modes keep what is
// stored. The stem's x stays where it is.
void LayoutStem(StaffRecordView& staff, int stemOffset, int mode, bool grace, const StaffMetrics& m) {
  std::uint8_t* stem = staff.At(stemOffset);
  const int noteCount = stem[field::kStemFlags] >> 4;
  // These modes leave the stem record untouched, so LayoutChord works with the box and head sides
  // already stored.
  if (noteCount == 0 || mode == 0 || mode == 4 || mode == 5) return;
  int low = 255, high = 0;
  for (std::uint8_t* note : staff.NotesOf(stemOffset)) {
    low = std::min<int>(low, note[field::kNoteStep]);
    high = std::max<int>(high, note[field::kNoteStep]);
  }
  // Automatic mode compares the midpoint of the outer notes with step 132, doubled to avoid
  // halving. Steps 130 and 135 sum to 265, at least 264, so the stem goes down; 130 and 133 sum to
  // 263 and it goes up.
  const bool down = mode == 2 || (mode == 1 && low + high >= 2 * 132);
  std::uint8_t& flags = stem[field::kStemFlags];
  // Both direction bits are cleared before one is set, so a stem never carries both.
  flags = static_cast<std::uint8_t>((flags & ~(field::kStemDown | field::kStemUp)) |
                                    (down ? field::kStemDown : field::kStemUp));
  const int code = stem[field::kStemValue];
  if (NotaFlagGlyph(code, grace) != kNoGlyph && !(flags & field::kStemBeamed)) flags |= field::kStemFlagged;
  for (std::uint8_t* note : staff.NotesOf(stemOffset)) {
    std::uint8_t& side = note[field::kNoteSide];
    side = static_cast<std::uint8_t>((side & ~(field::kNoteLeftOfStem | field::kNoteRightOfStem)) |
                                     (down ? field::kNoteRightOfStem : field::kNoteLeftOfStem));
  }
  GlyphMetrics glyphs(&m);
  const int w = glyphs.GetGlyphWidth(NotaHeadGlyph(code, grace), 0);
  const int s = m.pageSpacing;
  // Three and a half spacings, or two and a half for grace notes: 28 and 20 when the spacing is 8.
  const int length = grace ? (5 * s) / 2 : (7 * s) / 2;
  Rect16 r = Rect16::FromRecord({stem, field::kStemSize});
  const int h = glyphs.GetGlyphHeight(NotaHeadGlyph(code, grace), 0);
  const int top = m.StepToY(high, 0), bottom = m.StepToY(low, 0);
  // Writing - h / 2 + h keeps the full height when h is odd. For a value with a stem, one end is
  // then moved out by the stem length, and outside grace records it reaches at least pageHeight /
  // 2. With height 32 and length 28, a down stem whose lowest note is at -20 ends at 16, not 8.
  int y0 = top - h / 2, y1 = bottom - h / 2 + h;
  // Whole notes and breves have no stem: the box is their heads'.
  if (code > kLongestStemless && down) y1 = std::max(bottom + length, grace ? y1 : m.pageHeight / 2);
  else if (code > kLongestStemless) y0 = std::min(top - length, grace ? y0 : m.pageHeight / 2);
  r.top = static_cast<std::int16_t>(y0);
  r.bottom = static_cast<std::int16_t>(y1);
  // A flag stands right of the stem line.
  const int flag = (flags & field::kStemFlagged) ? NotaFlagGlyph(code, grace) : kNoGlyph;
  const int flagWidth = flag == kNoGlyph ? 0 : glyphs.GetGlyphWidth(down ? NotaDownFlagGlyph(flag, grace) : flag, 0);
  // The box is a head wide plus the flag, or at least one page unit for the stem line when there
  // is no flag.
  r.right = static_cast<std::int16_t>(r.left + w + std::max(m.pageUnit, flagWidth));
  PutRect(stem, 8, r);
}

}  // namespace

// Returns the offset on success and -1 on a bad argument, a record that is neither a voice nor a
// grace record, missing metrics or a record without stems.
int CScoreEditor::LayoutChord(int offset, int mode, int cursor, int /*arrangeArg*/) {
  if (offset < 0 || cursor < 0 || cursor > 3) return -1;
  Activate();
  StaffRecordView staff(GetStore(), cursor);
  std::uint8_t* vrte = staff.At(offset, field::kVrteSize);
  if (!vrte || !(StoTagIs(vrte, kTagVrte) || StoTagIs(vrte, kTagGrcn))) return -1;
  const bool grace = StoTagIs(vrte, kTagGrcn);
  StaffMetrics m;
  if (!LoadStaffMetrics(cursor, nullptr, m)) return -1;
  GlyphMetrics glyphs(&m);
  StoSetCurrentNote(GetStore(), cursor, offset, -1, -1);

  Rect record = kInverted;
  Set16(vrte, field::kValue, 0);
  const std::vector<int> stems = staff.StemsOf(offset);
  if (stems.empty()) {
    NotaSetRecordRect(vrte, record);
    return -1;
  }
  // All stems are laid out first, because the loop below reads the direction and head side bits
  // set here.
  for (int s : stems) LayoutStem(staff, s, mode, grace, m);

  const int H = m.pageHeight, S = m.pageSpacing, U = m.pageUnit;
  Rect heads = kInverted;
  AccidentalList accidentals;
  for (int stemOffset : stems) {
    std::uint8_t* stem = staff.At(stemOffset);
    const Rect16 box = Rect16::FromRecord({stem, field::kStemSize});
    Rect extent{box.left, box.top, box.right, box.bottom};
    bool marks = false;
    for (std::size_t i = field::kStemMarksFirst; i <= field::kStemMarksLast; ++i) marks |= stem[i] != 0;
    if (marks) {
      extent = {extent.left - S, extent.top - 4 * S, extent.right + S, extent.bottom + 4 * S};
      // A fermata also pushes the box at least two spacings beyond the staff on both sides,
      // however close to the staff the chord lies.
      if (stem[field::kStemFermata] & 0x03) {
        extent.top = std::min(extent.top, -2 * S);
        extent.bottom = std::max(extent.bottom, H + 2 * S);
      }
    }
    const int dots = stem[field::kStemDots] & 0x0F;
    // Room for a gap and then each dot: at height 32, two dots take 3 + 2 * 5 = 13 units.
    const int dotExtent = dots ? Percent(10, H) + dots * Percent(16, H) : 0;
    if (dots) {
      extent.top = std::min<int>(extent.top, box.top - Percent(16, H));
      extent.bottom = std::max<int>(extent.bottom, box.bottom + Percent(16, H));
    }
    const std::vector<std::uint8_t*> notes = staff.NotesOf(stemOffset);
    const int x = RecordWord({stem, field::kStemSize}, field::kValue) + box.left;
    if (notes.empty()) {
      extent.right += dotExtent;
    } else {
      const int head = NotaHeadGlyph(stem[field::kStemValue], grace);
      const int w = glyphs.GetGlyphWidth(head, 0), h = glyphs.GetGlyphHeight(head, 0);
      // For an up stem x0 is the right edge of a head at x, so a head marked left of the stem
      // moves back by w and lands on x. For a down stem, heads right of the stem stay at x. A head
      // on the opposite side lands at x + w or x - w.
      const int x0 = (stem[field::kStemFlags] & field::kStemUp) ? x + w : x;
      std::vector<Rect> noteHeads;
      for (std::uint8_t* note : notes) {
        const int y = m.StepToY(note[field::kNoteStep], 0);
        Rect r{x0, y - h / 2, x0 + w, y - h / 2 + h};
        if (note[field::kNoteSide] & field::kNoteLeftOfStem) r.left -= w, r.right -= w;
        // Declared outside the stem loop, heads gathers the stems handled so far. This stem's
        // heads must all be in it before the accidentals below take their right edge from
        // heads.left.
        heads = Union(heads, r);
        noteHeads.push_back(r);
      }
      if (dots) extent.right = std::max(extent.right, heads.right + dotExtent);
      for (std::size_t i = 0; i < notes.size(); ++i) {
        const int glyph = NotaAccidentalGlyph(notes[i][field::kNoteAccidental], grace);
        if (glyph == kNoGlyph) continue;
        const int ha = glyphs.GetGlyphHeight(glyph, 0), wa = glyphs.GetGlyphWidth(glyph, 0);
        int top = (noteHeads[i].top + noteHeads[i].bottom - ha) / 2;
        // A flat's bowl sits low in its glyph, so centring the box would put the bowl below the
        // note. A flat 16 high is raised by 4.
        if (NotaIsFlatGlyph(glyph)) top -= ha / 4;
        const int right = heads.left - U;
        // The box is widened on the left by a sixth of a spacing, which keeps a gap to whatever
        // stands in the next column.
        accidentals.push_back({notes[i], {right - wa - S / 6, top, right, top + ha}, x});
      }
    }
    record = Union(record, extent);
  }
  // Heads are joined separately because one on the far side of its stem can stick out of the
  // stem's box.
  record = Union(record, heads);
  // Placed once for the whole record, so accidentals of different stems share the same columns.
  // The record's box can only be stored after this, as the columns may widen it.
  if (!accidentals.empty()) {
    const AccidentalRules rules{Settings().stackingRule, Settings().overlapAccidentals};
    record = Union(record, NotaPlaceAccidentalColumns(accidentals, rules));
  }
  NotaSetRecordRect(vrte, record);
  StoSetCurrentNote(GetStore(), cursor, offset, stems.back(), -1);
  return offset;
}

}  // namespace qv::notation
