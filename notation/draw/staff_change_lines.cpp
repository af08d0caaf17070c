// Lines from a note drawn on the neighbouring staff to the previous and the
// next chord of its voice, showing where the voice leaves its staff.

#include "notation/draw/score_drawer.h"
#include "notation/metrics/notation_settings.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// Both members are byte offsets of records within the staff, and -1 stands for none found, so a
// default StemAt doubles as "no such stem".
struct StemAt {
  int voice = -1, stem = -1;
};

// The stem and voice record of every stem of the staff, in store order.
std::vector<StemAt> StemsOfStaff(const StaffRecordView& staff) {
  std::vector<StemAt> stems;
  int voice = -1;
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    std::uint8_t* r = staff.At(off);
    // Stems follow their voice record in the store, so the latest kTagVrte or kTagGrcn seen owns
    // each stem after it.
    if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) voice = off;
    else if (StoTagIs(r, kTagStem) && staff.At(off, field::kStemSize)) stems.push_back({voice, off});
  }
  return stems;
}

}  // namespace

// Returns 0 when the note asks for no lines: not a note, on its own staff, without a stem before
// it, or under a beamed stem. Otherwise returns 1, even if neither neighbour gets a line.
int CScoreDrawer::DrawStaffChangeLines(int cursor, gdi::DeviceContext& dc, int noteOffset, const StaffMetrics& m) {
  StaffRecordView staff(GetStore(), cursor);
  std::uint8_t* note = staff.At(noteOffset, field::kNoteSize);
  if (!StoTagIs(note, kTagNote)) return 0;
  const std::uint8_t side = note[field::kNoteSide];
  if (!(side & (field::kNoteOnNextStaff | field::kNoteOnPreviousStaff))) return 0;
  // The vertical direction of the lines in device units: -1 climbs from a note on the next staff,
  // 1 descends from one on the previous staff.
  const int d = (side & field::kNoteOnNextStaff) ? -1 : 1;
  const int h = m.deviceSpacing >> 1;

  const std::vector<StemAt> stems = StemsOfStaff(staff);
  StemAt a;
  // The last stem stored before the note is the one it hangs on, so later matches overwrite
  // earlier ones.
  for (const StemAt& s : stems)
    if (s.stem < noteOffset) a = s;
  if (a.stem < 0) return 0;
  std::uint8_t* stemA = staff.At(a.stem);
  if (stemA[field::kStemFlags] & field::kStemBeamed) return 0;
  const int voice = stemA[field::kStemVoice] & 0x3F;
  StemAt before, after;
  for (const StemAt& s : stems) {
    const int v = staff.At(s.stem)[field::kStemVoice] & 0x3F;
    if (v != voice) continue;
    // Comparing voice record offsets, not stem offsets, leaves out the note's own stem and others
    // in its record. The search runs in store order, so before ends as the nearest earlier stem,
    // while after keeps the first later one.
    if (s.voice < a.voice) before = s;
    else if (s.voice > a.voice && after.stem < 0) after = s;
  }
  auto deviceRect = [&](int offset) {
    Rect r = ToRect(Rect16::FromRecord({staff.At(offset), field::kStemSize}));
    m.MapRectToDevice(r);
    r.Offset(m.deviceX, m.deviceY);
    return r;
  };
  const gdi::PenStyle style = Settings().solidStaffChangeLines ? gdi::PenStyle::Solid : gdi::PenStyle::Dot;
  const DrawnObject drawn(*this, DrawnKind::kStaffChange);
  gdi::Pen old = dc.SelectPen({style, 0, GetStemColor(cursor, a.stem, m)});
  const Rect r = deviceRect(a.stem);
  const int y0 = d == -1 ? r.top - h : r.bottom + h;
  const int strokes = std::max(m.deviceUnit, 1);
  auto line = [&](int x0, int x1, int y1) {
    if (!(d == -1 ? y1 < y0 : y0 < y1)) return;  // the chords overlap vertically
    for (int i = 0; i < strokes; ++i) {
      dc.MoveTo(x0, y0 + i * d);
      dc.LineTo(x1, y1 + i * d);
    }
  };
  if (before.stem > 0) {
    const Rect r2 = deviceRect(before.stem);
    line(r.left - h, r2.right + h, d == -1 ? r2.bottom + h : r2.top - h);
  }
  if (after.stem > 0) {
    const Rect r3 = deviceRect(after.stem);
    line(r.right + h, r3.left - h, d == -1 ? r3.bottom + h : r3.top - h);
  }
  dc.SelectPen(old);
  return 1;
}

}  // namespace qv::notation
