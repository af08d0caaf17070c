// Chord layout: the stems of a voice or grace record with their heads, the
// accidental columns and the record's box that hit-testing, repainting and
// drawing use. Page units relative to the staff throughout.

#include "notation/layout/chord_layout.h"

#include <algorithm>

#include "notation/layout/accidental_columns.h"
#include "notation/layout/beam_layout.h"
#include "notation/layout/score_layout.h"
#include "notation/layout/stem_columns.h"
#include "notation/layout/tuplet_layout.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/arpeggio.h"
#include "score/objects/voice_handles.h"
#include "score/store/cursors.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

int Percent(int p, int h) { return (p * h + 50) / 100; }

Rect Union(const Rect& a, const Rect& b) {
  if (a.left > a.right) return b;  // the inverted start
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

constexpr Rect kInverted{32767, 32767, -32768, -32768};
// Value codes 1 and 2 (breve, whole) have no stem.
constexpr int kLongestStemless = 2;
constexpr int kMiddleLine = 132;
constexpr int kMultiRestCode = 128;

// Automatic (1), down (2) and up (3) modes choose the stem's direction and
// the heads' sides, and flag an unbeamed stem that has a flag; other modes
// keep what is stored.
void ChooseStemDirection(StaffRecordView& staff, int stemOffset, int mode, bool grace) {
  std::uint8_t* stem = staff.At(stemOffset);
  if ((stem[field::kStemFlags] >> 4) == 0 || mode < 1 || mode > 3) return;
  // A beamed stem keeps the direction its group was given when beamed.
  if (mode == 1 && (stem[field::kStemFlags] & field::kStemBeamed) &&
      (stem[field::kStemFlags] & (field::kStemDown | field::kStemUp)))
    return;
  int low = 255, high = 0;
  for (std::uint8_t* note : staff.NotesOf(stemOffset)) {
    low = std::min<int>(low, note[field::kNoteStep]);
    high = std::max<int>(high, note[field::kNoteStep]);
  }
  const bool down = mode == 2 || (mode == 1 && low + high >= 2 * kMiddleLine);
  std::uint8_t& flags = stem[field::kStemFlags];
  flags = static_cast<std::uint8_t>((flags & ~(field::kStemDown | field::kStemUp)) |
                                    (down ? field::kStemDown : field::kStemUp));
  if (NotaFlagGlyph(stem[field::kStemValue], grace) != kNoGlyph && !(flags & field::kStemBeamed))
    flags |= field::kStemFlagged;
  for (std::uint8_t* note : staff.NotesOf(stemOffset)) {
    std::uint8_t& side = note[field::kNoteSide];
    side = static_cast<std::uint8_t>((side & ~(field::kNoteLeftOfStem | field::kNoteRightOfStem)) |
                                     (down ? field::kNoteRightOfStem : field::kNoteLeftOfStem));
  }
}

// A stem's tuplet record follows it closely: the first tuplet record after
// the stem counts when it lies within this many bytes.
constexpr int kTupletReach = 60;

// The "tupl" record of the tuplet the stem belongs to, found from the start
// of its measure; -1 when none.
int TupletOfStem(const StaffRecordView& staff, int stemOffset) {
  int id = -1;
  for (int off = staff.Next(stemOffset); off >= 0 && off - stemOffset <= kTupletReach; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagTupl)) r = staff.At(off, static_cast<int>(tupl_field::kId) + 2);
    else if (StoTagIs(r, kTagTuplCont)) r = staff.At(off, static_cast<int>(tupl_field::kContId) + 2);
    else continue;
    if (r) id = Get16(r, StoTagIs(r, kTagTupl) ? tupl_field::kId : tupl_field::kContId);
    break;
  }
  if (id < 0) return -1;
  int measure = 0;
  for (int off = 0; off >= 0 && off < stemOffset; off = staff.Next(off))
    if (const std::uint8_t* r = staff.At(off); r && StoTagIs(r, kTagBarl)) measure = off;
  for (int off = measure; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, static_cast<int>(tupl_field::kId) + 2);
    if (r && StoTagIs(r, kTagTupl) && Get16(r, tupl_field::kId) == id) return off;
  }
  return -1;
}

// Keeps the chord's arpeggio in step with its stems: a chord left with one
// note, or with no stem under the arpeggio, loses a one-staff arpeggio;
// otherwise the arpeggio is fitted to the stems again. A locked arpeggio
// stays as it is. `stems` are the chord's stems now; the chord's stems
// afterwards.
std::vector<int> KeepArpeggio(LayoutContext& c, int offset, std::vector<int> stems) {
  constexpr std::uint8_t kLocked = 0x01;  // bit 0 of the flags byte
  StaffRecordView staff(c.store, c.cursor);
  int notes = 0, covered = 0, coveredNotes = 0;
  for (int s : stems) {
    const std::uint8_t* stem = staff.At(s, field::kStemSize);
    if (!stem) continue;
    const int n = stem[field::kStemFlags] >> 4;
    notes += n;
    if (stem[field::kStemArpeggio] & stem_field::kInArpeggio) ++covered, coveredNotes = n;
  }
  const bool oneNote = stems.size() == 1 && notes == 1;
  CArpgHandle arpeggio;
  if (!CVrteHandle(&c.score, c.cursor, offset).FindArpeggio(&arpeggio)) return stems;
  const std::uint8_t* r = arpeggio.GetRecordOfType(kTagArpg, static_cast<int>(arpg_field::kSize));
  if (!r || (r[arpg_field::kFlags] & kLocked)) return stems;
  if ((covered == 0 && notes > 0) || oneNote) {
    if (oneNote && arpeggio.HasRange()) arpeggio.UpdateStaffLink(-1);
    else if (arpeggio.IsSingleStaff()) oneNote ? arpeggio.RemoveArpeggio() : arpeggio.RemoveAndNotify();
  } else if (covered > 0) {
    if (arpeggio.IsSingleStaff() && covered == 1 && coveredNotes == 1) arpeggio.RemoveArpeggio();
    else arpeggio.UpdateStaffLink(-1);
  }
  // A removed record moves the stems after it.
  return StaffRecordView(c.store, c.cursor).StemsOf(offset);
}

// A chord's heads as placed and as drawn, and its accidentals, each right
// next to the heads drawn so far, before they are set in columns.
struct ChordHeads {
  Rect all = kInverted, drawn = kInverted;
  AccidentalList accidentals;
};

void AddStemHeads(const std::uint8_t* stem, const std::vector<std::uint8_t*>& notes, bool grace, const StaffMetrics& m,
                  ChordHeads& out) {
  GlyphMetrics glyphs(&m);
  const int S = m.pageSpacing, U = m.pageUnit;
  const Rect16 box = Rect16::FromRecord({stem, field::kStemSize});
  const int x = RecordWord({stem, field::kStemSize}, field::kValue) + box.left;
  const int head = NotaHeadGlyph(stem[field::kStemValue], grace);
  const int w = glyphs.GetGlyphWidth(head, 0), h = glyphs.GetGlyphHeight(head, 0);
  const int x0 = (stem[field::kStemFlags] & field::kStemUp) ? x + w : x;
  std::vector<Rect> noteHeads;
  for (std::uint8_t* note : notes) {
    const int y = m.StepToY(note[field::kNoteStep], 0);
    Rect r{x0, y - h / 2, x0 + w, y - h / 2 + h};
    if (note[field::kNoteSide] & field::kNoteLeftOfStem) r.left -= w, r.right -= w;
    out.all = Union(out.all, r);
    // A head left of the stem is drawn with its ink ending where the stem
    // line's does, a staff unit right of the line's left edge: the
    // accidentals keep their gap to the head as drawn.
    if (note[field::kNoteSide] & field::kNoteLeftOfStem) r.Offset(U, 0);
    out.drawn = Union(out.drawn, r);
    noteHeads.push_back(r);
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const int glyph = NotaAccidentalGlyph(notes[i][field::kNoteAccidental], grace);
    if (glyph == kNoGlyph) continue;
    const int ha = glyphs.GetGlyphHeight(glyph, 0), wa = glyphs.GetGlyphWidth(glyph, 0);
    int top = (noteHeads[i].top + noteHeads[i].bottom - ha) / 2;
    if (NotaIsFlatGlyph(glyph)) top -= ha / 4;
    const int right = out.drawn.left - U;
    out.accidentals.push_back({notes[i], {right - wa - S / 6, top, right, top + ha}, x});
  }
}

AccidentalRules Rules(const LayoutContext& c) { return {c.settings.stackingRule, c.settings.overlapAccidentals}; }

}  // namespace

int LayoutChord(LayoutContext& c, int offset, int mode) {
  const int cursor = c.cursor;
  if (offset < 0 || cursor < 0 || cursor > 3) return -1;
  c.score.Activate();
  StaffRecordView staff(c.store, cursor);
  std::uint8_t* vrte = staff.At(offset, field::kVrteSize);
  if (!vrte || !(StoTagIs(vrte, kTagVrte) || StoTagIs(vrte, kTagGrcn))) return -1;
  const bool grace = StoTagIs(vrte, kTagGrcn);
  if (!c.LoadMetrics()) return -1;
  // A copy: placing the stems loads the context's metrics again.
  const StaffMetrics m = c.metrics;
  GlyphMetrics glyphs(&m);
  StoSetCurrentNote(c.store, cursor, offset, -1, -1);

  Rect record = kInverted;
  Set16(vrte, field::kValue, 0);
  const std::vector<int> stems = staff.StemsOf(offset);
  if (stems.empty()) {
    NotaSetRecordRect(vrte, record);
    return -1;
  }
  for (int s : stems) {
    ChooseStemDirection(staff, s, mode, grace);
    std::uint8_t* stem = staff.At(s);
    const StemView view(stem);
    PlaceStem(c, s, view.XOffset() + view.Box().left, mode, offset, 0);
  }
  if (mode != kKeepStoredStems && stems.size() > 1) ArrangeStems(c, offset, stems, mode, grace, m);
  if (mode != kKeepStoredStems) {
    for (int s : stems)
      if (staff.At(s)[field::kStemFlags] & field::kStemBeamed) LayoutBeamGroup(c, s, mode);
    // The chord's tuplet follows its stems; then the staff's tuplets are
    // stacked again.
    bool tuplet = false;
    for (int s : stems)
      if (const int t = TupletOfStem(StaffRecordView(c.store, cursor), s); t >= 0) {
        LayoutTuplet(c, t);
        tuplet = true;
      }
    if (tuplet) RelayoutStaffTuplets(c);
  }

  const int H = m.pageHeight, S = m.pageSpacing;
  ChordHeads heads;
  for (int stemOffset : stems) {
    std::uint8_t* stem = staff.At(stemOffset);
    const Rect16 box = Rect16::FromRecord({stem, field::kStemSize});
    Rect extent{box.left, box.top, box.right, box.bottom};
    bool marks = false;
    for (std::size_t i = field::kStemMarksFirst; i <= field::kStemMarksLast; ++i) marks |= stem[i] != 0;
    if (marks) {
      extent = {extent.left - S, extent.top - 4 * S, extent.right + S, extent.bottom + 4 * S};
      if (stem[field::kStemFermata] & 0x03) {
        extent.top = std::min(extent.top, -2 * S);
        extent.bottom = std::max(extent.bottom, H + 2 * S);
      }
    }
    const int dots = stem[field::kStemDots] & 0x0F;
    const int dotExtent = dots ? Percent(10, H) + dots * Percent(16, H) : 0;
    if (dots) {
      extent.top = std::min<int>(extent.top, box.top - Percent(16, H));
      extent.bottom = std::max<int>(extent.bottom, box.bottom + Percent(16, H));
    }
    const std::vector<std::uint8_t*> notes = staff.NotesOf(stemOffset);
    if (notes.empty()) extent.right += dotExtent;
    else {
      AddStemHeads(stem, notes, grace, m, heads);
      if (dots) extent.right = std::max(extent.right, heads.all.right + dotExtent);
    }
    record = Union(record, extent);
  }
  record = Union(record, heads.all);
  if (!heads.accidentals.empty()) record = Union(record, NotaPlaceAccidentalColumns(heads.accidentals, Rules(c)));
  NotaSetRecordRect(vrte, record);
  // Keeping the stored stems inserts and removes no record up to here; the
  // other modes may have beamed or bracketed the chord's stems again.
  const std::vector<int> kept =
      KeepArpeggio(c, offset, mode == kKeepStoredStems ? stems : StaffRecordView(c.store, cursor).StemsOf(offset));
  StoSetCurrentNote(c.store, cursor, offset, kept.empty() ? -1 : kept.back(), -1);
  return offset;
}

int PlaceStem(LayoutContext& c, int stemOffset, int x, int mode, int groupOffset, int reference) {
  StaffRecordView staff(c.store, c.cursor);
  std::uint8_t* stem = staff.At(stemOffset, field::kStemSize);
  if (groupOffset < 0) groupOffset = staff.VoiceOfStem(stemOffset);
  if (!stem || groupOffset < 0) return -1;
  const bool grace = StoTagIs(staff.At(groupOffset), kTagGrcn);
  if (!c.LoadMetrics()) return -1;
  const StaffMetrics& m = c.metrics;
  GlyphMetrics glyphs(&m);
  const int H = m.pageHeight, S = m.pageSpacing, u = m.pageUnit;
  const int code = stem[field::kStemValue];
  Rect16 box = Rect16::FromRecord({stem, field::kStemSize});
  const std::vector<std::uint8_t*> notes = staff.NotesOf(stemOffset);
  if ((stem[field::kStemFlags] >> 4) > 0 && !notes.empty()) {
    const int head = NotaHeadGlyph(code, grace), flag = NotaFlagGlyph(code, grace);
    const int w = glyphs.GetGlyphWidth(head, 0), h = glyphs.GetGlyphHeight(head, 0);
    const std::uint8_t flags = stem[field::kStemFlags];
    const int hx = (flags & field::kStemUp) ? x + w : x;
    Rect r = mode == kKeepStoredStems ? Rect{32767, box.top, -32768, box.bottom} : Rect{32767, 32767, -32768, -32768};
    int d = 0;
    for (std::uint8_t* note : notes) {
      const int step = note[field::kNoteStep];
      const Rect headBox = PlaceHead(c, note, hx, w, h, m);
      r = {std::min(r.left, headBox.left), std::min(r.top, headBox.top), std::max(r.right, headBox.right),
           std::max(r.bottom, headBox.bottom)};
      d = reference - step;
    }
    if (code > kLongestStemless) {
      if (mode != kKeepStoredStems) {
        int e = Percent(grace ? 45 : 90, H) - (h >> 1);
        if (!grace && (flags & field::kStemFlagged) && flag > 15) e += (S >> 1) * (flag - 15);
        if (flags & field::kStemUp) r.top -= e;
        else if (flags & field::kStemDown) r.bottom += e;
      }
      if (!(flags & field::kStemFlagged) || flag == kNoGlyph) r.right += u;
      else if (d == 0 || d == -1) r.right = hx + u;
      else if (d == 1) r.right = hx + glyphs.GetGlyphWidth(flag, 0) / 2 + u;
      else r.right = std::max(r.right, hx + glyphs.GetGlyphWidth(flag, 0)) + u;
    }
    box = Rect16{static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                 static_cast<std::int16_t>(r.right), static_cast<std::int16_t>(r.bottom)};
  } else {
    const int rest = NotaRestGlyph(code >= kMultiRestCode ? kMultiRestCode : code);
    const int gw = glyphs.GetGlyphWidth(rest, 0), gh = glyphs.GetGlyphHeight(rest, 0);
    int t = box.top;
    // A kept rest stays at its stored height: rests of two voices, read
    // above and below one another, would snap onto one line.
    const bool keep = mode == kKeepStoredStems;
    if (code == 2 && !keep && -gh < t && t < H) t = S;
    else if (code == 3 && !keep && -gh < t && t < H) t = u + 2 * S - gh;
    else if (code >= kMultiRestCode) t = -2 * S;
    int bottom = t + gh;
    if (code >= kMultiRestCode) bottom = (gh + H) >> 1;
    box = Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(t), static_cast<std::int16_t>(x + gw),
                 static_cast<std::int16_t>(bottom)};
  }
  PutRect(stem, record_field::kBox, box);
  Set16(stem, field::kValue, x - box.left);
  return stemOffset;
}

Rect PlaceHead(const LayoutContext& c, const std::uint8_t* note, int hx, int w, int h, const StaffMetrics& m) {
  const int top = m.StepToY(note[field::kNoteStep], 0) - (h >> 1);
  Rect head{hx, top, hx + w, top + h};
  if (note[field::kNoteSide] & field::kNoteLeftOfStem) head.Offset(-w, 0);
  if (note[field::kNoteSide] & (field::kNoteOnNextStaff | field::kNoteOnPreviousStaff))
    head.Offset(0, NeighbourStaffShift(c, note[field::kNoteSide] & field::kNoteOnNextStaff));
  return head;
}

bool GetNoteHeadRect(LayoutContext& c, int groupOffset, int stemOffset, int noteOffset, Rect& out) {
  StaffRecordView staff(c.store, c.cursor);
  const std::uint8_t* group = staff.At(groupOffset);
  const std::uint8_t* stem = staff.At(stemOffset, field::kStemSize);
  const std::uint8_t* note = staff.At(noteOffset, field::kNoteSize);
  if (!group || !stem || !note || !c.LoadMetrics()) return false;
  const StaffMetrics& m = c.metrics;
  GlyphMetrics glyphs(&m);
  const int head = NotaHeadGlyph(stem[field::kStemValue], StoTagIs(group, kTagGrcn));
  const int w = glyphs.GetGlyphWidth(head, 0), h = glyphs.GetGlyphHeight(head, 0);
  // The stem's x as its layout left it: the box's left edge plus the x word.
  const int x = Rect16::FromRecord({stem, field::kStemSize}).left + RecordWord({stem, field::kStemSize}, field::kValue);
  const int hx = (stem[field::kStemFlags] & field::kStemUp) ? x + w : x;
  out = PlaceHead(c, note, hx, w, h, m);
  return true;
}

int NeighbourStaffShift(const LayoutContext& c, bool below) {
  constexpr int kScratch = 3;
  const int cursor = c.cursor;
  CScoreLayout& e = c.score;
  Rect here, there;
  if (!e.GetStaffRect(cursor, &here)) return 0;
  if (cursor != kScratch && !StoCopyCursor(c.store, cursor, kScratch)) return 0;
  const int staff = e.GetStaffIndex(kScratch) + (below ? 1 : -1);
  int shift = 0;
  if (staff >= 0 && e.SeekStaff(kScratch, staff) && e.GetStaffRect(kScratch, &there)) shift = there.top - here.top;
  if (cursor == kScratch) e.SeekStaff(kScratch, staff - (below ? 1 : -1));
  return shift;
}

void ArrangeStems(LayoutContext& c, int groupOffset, const std::vector<int>& stems, int mode, bool grace,
                  const StaffMetrics& m) {
  StaffRecordView staff(c.store, c.cursor);
  GlyphMetrics glyphs(&m);
  std::vector<StemColumnInfo> infos;
  for (int offset : stems) {
    std::uint8_t* stem = staff.At(offset);
    const Rect16 box = Rect16::FromRecord({stem, field::kStemSize});
    StemColumnInfo info;
    info.x = RecordWord({stem, field::kStemSize}, field::kValue) + box.left;
    info.left = box.left, info.right = box.right, info.top = box.top, info.bottom = box.bottom;
    info.value = stem[field::kStemValue];
    info.down = stem[field::kStemFlags] & field::kStemDown;
    info.up = stem[field::kStemFlags] & field::kStemUp;
    for (std::uint8_t* note : staff.NotesOf(offset)) info.AddHead(note[field::kNoteStep], note[field::kNoteSide]);
    info.extra = info.HasNotes() ? glyphs.GetGlyphWidth(NotaHeadGlyph(info.value, grace), 0) : box.right - box.left;
    infos.push_back(std::move(info));
  }
  const std::vector<int> xs = NotaPlaceStemColumns(infos, m.pageUnit, c.settings.unisonHeads);
  for (std::size_t i = 0; i < stems.size(); ++i) PlaceStem(c, stems[i], xs[i], mode, groupOffset, 0);
}

int CScoreLayout::LayoutChord(int offset, int mode, int cursor, int /*arrangeArg*/) {
  LayoutContext c = NotaLayoutContext(*this, cursor);
  return notation::LayoutChord(c, offset, mode);
}

bool CScoreLayout::GetNoteHeadRect(int cursor, int groupOffset, int stemOffset, int noteOffset, Rect& out) {
  LayoutContext c = NotaLayoutContext(*this, cursor);
  return notation::GetNoteHeadRect(c, groupOffset, stemOffset, noteOffset, out);
}

int CScoreLayout::NeighbourStaffShift(int cursor, bool below) {
  return notation::NeighbourStaffShift(NotaLayoutContext(*this, cursor), below);
}

}  // namespace qv::notation
