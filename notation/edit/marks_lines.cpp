// Technique marks (bowings, breath, pedal and rehearsal marks), line marks
// (ottava lines and the rit., accel., decel. and cresc. words with their
// dashed lines) and pedal lines: their palette inserters and drawers.

#include <algorithm>
#include <vector>

#include "notation/draw/clef_drawing.h"
#include "notation/draw/line_marks.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/typed_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace line_marks;
namespace {

// A spanning object named by its start's offset.
Rect16 ByOffset(int start) { return {-1, -1, -1, static_cast<std::int16_t>(start)}; }

// Only the low 16 bits of the id are searched for. Callers test the entry for null before they
// read its tag or subtype.
const SymbolGroupEntry* EntryById(const CSymbolCatalog& catalog, int paletteId) {
  return catalog.GetEntry(catalog.FindById(static_cast<std::uint16_t>(paletteId)));
}

// Puts the corners in order, so a drag in any direction gives the same rectangle: (90, 40) to (30,
// 20) becomes 30, 20, 90, 40. The direction is lost here, which is why PlaceLineMark is given the
// raw tool rectangle instead.
Rect Normalised(const Rect& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// The staff's line spacing in staff units.
int LineSpacing(ScoreStore* store) { return StoStaffLineSpace(store, 0); }

// The last part of a spanning object of cursor 0's staff (its end), or -1.
int SpanEnd(ScoreStore* store, int start) {
  // The list begins with the start itself, so fewer than two parts means that there is no end to
  // return.
  const std::vector<int> parts = StoSpanParts(store, 0, start);
  return parts.size() < 2 ? -1 : parts.back();
}

// The values for the two ends of a line mark. While set is false, InsertLineMark leaves the value
// fields as the insertion made them.
struct SpanValues {
  int start = 0, end = 0;
  bool set = false;
};

// Picks the pair of levels from the settings by tag, then by kind. Within kTagCres each kind but
// kKindCresc takes the decrescendo pair, and within kTagAcct each kind but kKindDecel takes the
// accelerando pair. kTagRitt ignores the kind, and other tags come back with set false.
SpanValues LineMarkValues(const NotationSettings& s, RecordTag tag, int kind) {
  const NotationSettings::LineMarkLevels& l = s.lineMarkLevels;
  if (tag == kTagCres)
    return kind == kKindCresc ? SpanValues{l.crescStart, l.crescEnd, true}
                              : SpanValues{l.decrescStart, l.decrescEnd, true};
  if (tag == kTagAcct)
    return kind == kKindDecel ? SpanValues{l.decelStart, l.decelEnd, true} : SpanValues{l.accelStart, l.accelEnd, true};
  if (tag == kTagRitt) return {l.ritStart, l.ritEnd, true};
  return {};
}

}  // namespace

// ---- Technique marks ----

int CScoreEditor::InsertTechniqueMark(int command, const Rect& tool) {
  Activate();
  const SymbolGroupEntry* entry = EntryById(TechniqueMarkCatalog(), command);
  StaffMetrics m;
  // The metrics are loaded here only as a test before the edit opens; PlaceTechniqueMark loads its
  // own.
  if (!entry || !LoadStaffMetrics(0, nullptr, m)) return kMarkNothing;
  const std::uint32_t mode = Settings().editMode;
  const Point p{tool.left, tool.top};
  CTagHandle marks(entry->tag, this, 0, -1);
  int result = kMarkNothing;
  BeginEdit(kEditStaff);
  if (mode & kModeInsert) {
    // The box of one by one is a placeholder. PlaceTechniqueMark below replaces its right and
    // bottom edges with the size of the glyph.
    const int off = marks.Insert({p.x, p.y, p.x + 1, p.y + 1}, entry->subtype);
    if (off > 0) {
      if (mode & kModeHiddenSymbols) SetObjectMark(0, off, 1);
      if (PlaceTechniqueMark(off) >= 0) result = kMarkChanged;
    }
  } else if (mode & kModeChange) {
    // FindAt is given staff coordinates, while Insert and DeleteAt in the other branches are given
    // the page point.
    const Point16 at = marks.ToStaffPoint(p.x, p.y);
    const int off = marks.FindAt(at.x, at.y, entry->tag);
    if (std::uint8_t* r = off >= 0 ? StaffRecordView(GetStore(), 0).At(off, kMarkSize) : nullptr) {
      // The subtype has to be written before PlaceTechniqueMark runs, because that method finds
      // the glyph by the record's tag and subtype. The search above was by tag, so a change stays
      // within marks of the same tag.
      r[kMarkSubtype] = static_cast<std::uint8_t>(entry->subtype);
      StoSetCurrentRecord(GetStore(), 0, off);
      if (PlaceTechniqueMark(off) >= 0) result = kMarkChanged;
    }
  } else if (mode & kModeDeleteGroup) {
    if (marks.DeleteAt(p.x, p.y, entry->tag) > 0) result = kMarkDeleted;
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    // The dragged record's own tag decides here, not the palette command, so a mark can be moved
    // while another one is chosen in the palette.
    const std::uint8_t* r = StaffRecordView(GetStore(), 0).At(m_grabbedRecord, kMarkSize);
    if (r && TechniqueMarkCatalog().FindByTag(RecordTag::Of(r), -1) >= 0 &&
        InsertMarkRecord(0, m_grabbedRecord, -1, false) >= 0)
      result = kMarkRefiled;
  }
  if (result != kMarkNothing)
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiForStaff(GetStore(), GetSectionIndex(0), GetPageIndex(0), GetSystemIndex(0), GetStaffIndex(0));
  EndEdit(result != kMarkNothing);
  return result;
}

// Gives the mark at offset the size of its glyph, read from the catalog by the record's tag and
// subtype. The upper left corner is kept, so a second call gives the same box. Returns the offset,
// or -1 with the record untouched when the record, the metrics or the catalog entry is not found.
int CScoreEditor::PlaceTechniqueMark(int offset) {
  StaffMetrics m;
  std::uint8_t* r = offset >= 0 ? StaffRecordView(GetStore(), 0).At(offset, kMarkSize) : nullptr;
  if (!r || !LoadStaffMetrics(0, nullptr, m)) return -1;
  const CSymbolCatalog& catalog = TechniqueMarkCatalog();
  const SymbolGroupEntry* entry = catalog.GetEntry(catalog.FindByTag(RecordTag::Of(r), r[kMarkSubtype]));
  if (!entry) return -1;
  const GlyphMetrics glyphs(&m);
  const gdi::Size size = glyphs.GetGlyphSize(entry->glyph);
  const Rect16 b = GetRect(r, record_field::kBox);
  NotaSetRecordRect(r, {b.left, b.top, b.left + size.cx, b.top + size.cy});
  // The x offset is half the glyph's width, rounded down: a glyph 11 wide gives 5.
  Set16(r, record_field::kXOffset, static_cast<std::uint16_t>(size.cx >> 1));
  return offset;
}

// ---- Line marks ----

int CScoreEditor::InsertLineMark(int command, const Rect& tool) {
  Activate();
  ScoreStore* store = GetStore();
  const SymbolGroupEntry* entry = EntryById(LineMarkCatalog(), command);
  StaffMetrics m;
  if (!entry || !LoadStaffMetrics(0, nullptr, m)) return kSpanNothing;
  // The store's search and delete calls for spanning objects take this type number instead of the
  // tag.
  const int type = StoFindTagType(entry->tag);
  const std::uint32_t mode = Settings().editMode;
  int result = kSpanNothing;
  BeginEdit(kEditStaff);
  // Both corners are the tool's left and top, so the searches look at a single point whatever the
  // extent of the drag.
  const Rect16 press{static_cast<std::int16_t>(tool.left), static_cast<std::int16_t>(tool.top),
                     static_cast<std::int16_t>(tool.left), static_cast<std::int16_t>(tool.top)};
  if (mode & (kModeInsert | kModeChange)) {
    // Insert and change share this branch. A press on an existing line of the same type adds
    // nothing and leaves the result at kSpanNothing.
    if (StoFindSpanningPair(store, press, type) == -1) {
      const int start = InsertSpan(entry->tag, Normalised(tool));
      if (start >= 0) {
        // The view and both record pointers are taken after InsertSpan, so they refer to the store
        // as it stands with the new parts in it.
        StaffRecordView view(store, 0);
        std::uint8_t* s = view.At(start, kLineStartSize);
        const int endOff = SpanEnd(store, start);
        std::uint8_t* e = endOff >= 0 ? view.At(endOff, kLineEndSize) : nullptr;
        const SpanValues v = LineMarkValues(Settings(), entry->tag, entry->subtype);
        // The kind must be in the start record before PlaceLineMark is called, since that method
        // looks it up in the catalog and gives up if it is unknown.
        Set16(s, kStartKind, static_cast<std::uint16_t>(entry->subtype));
        Set16(e, kEndKind, static_cast<std::uint16_t>(entry->subtype));
        Set16(s, kStartVoice, kNoVoice);
        Set16(e, kEndVoice, kNoVoice);
        if (v.set) {
          Set16(s, kStartValue, static_cast<std::uint16_t>(v.start));
          Set16(e, kEndValue, static_cast<std::uint16_t>(v.end));
        }
        if (mode & kModeHiddenSymbols) SetObjectMark(0, start, 1);
        PlaceLineMark(start, tool);
        result = kSpanChanged;
      }
    }
  } else if (mode & kModeDeleteGroup) {
    if (StoDeleteSpanningSymbol(store, press, type) >= 0) result = kSpanChanged;
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    const std::uint8_t* r = StaffRecordView(store, 0).At(m_grabbedRecord, kLineStartSize);
    // Only a line with the tag of the chosen palette entry is reshaped here; InsertPedalLine takes
    // a grabbed line mark of any catalog tag.
    if (r && StoTagIs(r, entry->tag) && ReshapeSpan(m_grabbedRecord, Normalised(tool)) >= 0) result = kSpanShaped;
  }
  if (result != kSpanNothing)
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiForStaff(store, GetSectionIndex(0), GetPageIndex(0), GetSystemIndex(0), GetStaffIndex(0));
  // Tempo words shape the tempo graph; crescendo words the velocity curve
  // shown behind the score. Both are told whether or not the click changed
  // anything.
  if (entry->tag == kTagRitt || entry->tag == kTagAcct) CheckTempoGraph();
  if (entry->tag == kTagCres) NotifyControllerPosition(0, true);
  EndEdit(result != kSpanNothing);
  return result;
}

// Sets the vertical band of a line mark and keeps its left and right edges. The raw drag chooses
// the side: downwards or level, so also a plain click, puts the mark above the staff, and upwards
// puts it below. With a line spacing of 8 the band is -40 to -24 above or 56 to 72 below. Returns
// -1 when the record is missing or its tag and kind are not in the catalog.
int CScoreEditor::PlaceLineMark(int offset, const Rect& tool) {
  std::uint8_t* r = offset >= 0 ? StaffRecordView(GetStore(), 0).At(offset, kLineStartSize) : nullptr;
  if (!r || LineMarkCatalog().FindByTag(RecordTag::Of(r), Get16(r, kStartKind)) < 0) return -1;
  const int s = LineSpacing(GetStore());
  const bool above = tool.top <= tool.bottom;
  Rect16 b = GetRect(r, record_field::kBox);
  b.top = static_cast<std::int16_t>((above ? -5 : 7) * s);
  b.bottom = static_cast<std::int16_t>((above ? -3 : 9) * s);
  PutRect(r, record_field::kBox, b);
  Set16(r, record_field::kXOffset, 0);
  return offset;
}

// ---- Pedal lines ----

int CScoreEditor::InsertPedalLine(int paletteId, const Rect& tool) {
  Activate();
  ScoreStore* store = GetStore();
  // Style 0 stands for a palette id that is neither of the two pedal lines, and ends the call
  // below before an edit is opened.
  const int style = paletteId == palette::kPedalLineA   ? kPedalNotched
                    : paletteId == palette::kPedalLineB ? kPedalSlanted
                                                        : 0;
  StaffMetrics m;
  if (!style || !LoadStaffMetrics(0, nullptr, m)) return kSpanNothing;
  const std::uint32_t mode = Settings().editMode;
  const Rect16 press{static_cast<std::int16_t>(tool.left), static_cast<std::int16_t>(tool.top),
                     static_cast<std::int16_t>(tool.left), static_cast<std::int16_t>(tool.top)};
  const int pair = StoFindSpanningPair(store, press, kTypePedalLine);
  // The low 16 bits of a found pair are the offset of the start: 0x00340012 gives 0x12. The -1 is
  // tested first, as masking it would give 0xFFFF.
  const int line = pair == -1 ? -1 : pair & 0xFFFF;
  Point origin;
  GetStaffOrigin(origin, 0);
  // Record boxes are relative to the staff, so the press is brought to the same origin before it
  // is compared with them.
  const int pressX = tool.left - origin.x;
  // Reads the record anew at each call. A missing record gives 0, which matches neither palette
  // style.
  const auto lineStyle = [&] {
    const std::uint8_t* s = StaffRecordView(store, 0).At(line, kPedalStartSize);
    return s ? s[kPedalStyle] : 0;
  };
  // Gives the line at the press the palette's kind; false when it has it.
  const auto change = [&] {
    if (line < 0 || lineStyle() == style) return false;
    // Only a notched line shows change points: the others lose theirs.
    while (StoSpanParts(store, 0, line).size() > 2)
      if (StoDeletePedalPoint(store, line, 1) < 0) return false;
    // The parts are read again because the loop above may have deleted some. It takes part 1 each
    // time, the first after the start, so a line of five parts loses three and keeps its start and
    // end.
    const std::vector<int> parts = StoSpanParts(store, 0, line);
    StaffRecordView view(store, 0);
    // The style is kept in the start and repeated in every later part, so all of them are
    // rewritten together; lineStyle reads the copy in the start.
    view.At(line, kPedalStartSize)[kPedalStyle] = static_cast<std::uint8_t>(style);
    for (std::size_t n = 1; n < parts.size(); ++n)
      if (std::uint8_t* p = view.At(parts[n], kPedalEndSize)) p[kPointStyle] = static_cast<std::uint8_t>(style);
    return true;
  };
  int result = kSpanNothing;
  BeginEdit(kEditStaff);
  if (mode & kModeInsert) {
    if (line >= 0) {
      // The notched kind pressed inside a notched line adds a change point.
      if (style == kPedalNotched && lineStyle() == kPedalNotched) {
        // A change point is given as its distance from the line's left edge, not as a staff
        // position. A press at 130 on a line starting at 100 is passed on as 30.
        const int left = GetRect(StaffRecordView(store, 0).At(line, kPedalStartSize), record_field::kBox).left;
        if (StoAddPedalPoint(store, line, pressX - left) >= 0) result = kSpanChanged;
      } else if (change()) {
        result = kSpanChanged;
      }
    } else {
      Rect r = Normalised(tool);
      // A click without height gets a bracket one space high.
      r.bottom = std::max(r.bottom, r.top + m.pageSpacing);
      // This goes straight to the store with the style, so the minimum width that InsertSpan
      // demands is not tested here.
      const int start = StoInsertPedalLine(store, Rect16FromRect(r), style);
      if (start >= 0) {
        if (mode & kModeHiddenSymbols) SetObjectMark(0, start, 1);
        result = kSpanChanged;
      }
    }
  } else if (mode & kModeChange) {
    // Off any line, or on one that already has this style, change returns false and the edit
    // closes without a change.
    if (change()) result = kSpanChanged;
  } else if (mode & kModeDeleteGroup) {
    // A press on a change point takes that point; elsewhere the whole line.
    const int point = line >= 0 ? StoFindPedalPointAt(store, line, pressX, LineSpacing(store)) : -1;
    // Index 0 would be the start of the line, so only a positive result names a change point.
    if (point > 0) {
      if (StoDeletePedalPoint(store, line, point) >= 0) result = kSpanChanged;
    } else if (line >= 0 && StoDeleteSpanningSymbol(store, ByOffset(line), kTypePedalLine) >= 0) {
      result = kSpanChanged;
    }
  } else if ((mode & kModeEditShape) && m_grabbedRecord >= 0) {
    // A dropped pedal line or line mark is laid over its new place; a
    // dropped technique mark (a pedal mark among them) is filed by its x,
    // so that it sounds in order.
    const std::uint8_t* r = StaffRecordView(store, 0).At(m_grabbedRecord);
    // With no record the tag stays empty, and both branches below test r before they use it.
    const RecordTag tag = r ? RecordTag::Of(r) : RecordTag();
    if (r && (tag == kTagPedd || LineMarkCatalog().FindByTag(tag, -1) >= 0)) {
      if (ReshapeSpan(m_grabbedRecord, Normalised(tool)) >= 0) result = kSpanShaped;
    } else if (r && TechniqueMarkCatalog().FindByTag(tag, -1) >= 0) {
      if (InsertMarkRecord(0, m_grabbedRecord, -1, false) >= 0) result = kSpanShaped;
    }
  }
  if (result != kSpanNothing)
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiForStaff(store, GetSectionIndex(0), GetPageIndex(0), GetSystemIndex(0), GetStaffIndex(0));
  EndEdit(result != kSpanNothing);
  return result;
}

// ---- Spanning objects of a start and "^" parts ----

int CScoreEditor::InsertSpan(RecordTag tag, const Rect& pageRect) {
  // Expects an ordered rectangle: one drawn from right to left has a negative width and is refused
  // like a short one. The width must exceed kMinSpanWidth; an equal one is refused too. The result
  // is the offset of the start, or -1.
  const int type = StoFindTagType(tag);
  if (type < 0 || pageRect.right - pageRect.left <= kMinSpanWidth) return -1;
  const Point16 points[2] = {{pageRect.left, pageRect.top}, {pageRect.right, pageRect.bottom}};
  const int pair = StoInsertSpanningSymbol(GetStore(), points, type, 0, false, false, false);
  if (pair < 0) return -1;
  StoNumberSpanParts(GetStore(), pair & 0xFFFF);
  return pair & 0xFFFF;
}

// Moves a line by deleting it and inserting a new one over pageRect, then copying the saved
// contents into the new records. The width and the parts are checked before the deletion, while
// the old records can still be read. The start returned may differ from the one passed in, so
// callers must not go on using the old offset.
int CScoreEditor::ReshapeSpan(int start, const Rect& pageRect) {
  ScoreStore* store = GetStore();
  StaffRecordView view(store, 0);
  const std::uint8_t* s = view.At(start);
  if (!s || pageRect.right - pageRect.left <= kMinSpanWidth) return -1;
  const RecordTag tag = RecordTag::Of(s);
  const std::vector<int> parts = StoSpanParts(store, 0, start);
  // A pedal line keeps its change points; a line mark has its end only.
  if (parts.size() < 2 || (tag != kTagPedd && parts.size() != 2)) return -1;
  const std::uint8_t* e = view.At(parts.back());
  if (!e) return -1;
  // The distances are saved as numbers because the point records go with the line. The loop leaves
  // out the start and the end: of four parts it reads 1 and 2.
  std::vector<int> points;
  for (std::size_t n = 1; n + 1 < parts.size(); ++n)
    if (const std::uint8_t* p = view.At(parts[n], kPedalEndSize)) points.push_back(Get16(p, kPointOffset));
  // Everything past the box and the link ids goes to the new records.
  const std::vector<std::uint8_t> startBytes(s, s + RecordView(s).Length()), endBytes(e, e + RecordView(e).Length());
  // From here on s and e must not be used, since their records are deleted; the byte copies above
  // stand in for them.
  if (StoDeleteSpanningSymbol(store, ByOffset(start), StoFindTagType(tag)) < 0) return -1;
  const int placed = InsertSpan(tag, pageRect);
  if (placed < 0) return -1;
  StaffRecordView after(store, 0);
  // The saved length is passed as the size wanted, because the copying below writes up to that
  // length.
  std::uint8_t* ns = after.At(placed, static_cast<int>(startBytes.size()));
  const int newEnd = SpanEnd(store, placed);
  std::uint8_t* ne = newEnd >= 0 ? after.At(newEnd, static_cast<int>(endBytes.size())) : nullptr;
  if (!ns || !ne) return -1;
  // The box comes from the new record and supplies the new width. The copies below start two bytes
  // past each link field, so the links made by the insertion stay in place.
  const Rect16 box = GetRect(ns, record_field::kBox);
  std::copy(startBytes.begin() + static_cast<std::ptrdiff_t>(kStartLink) + 2, startBytes.end(), ns + kStartLink + 2);
  ns[record_field::kFlags] = startBytes[record_field::kFlags];
  const int width = box.right - box.left;
  std::copy(endBytes.begin() + static_cast<std::ptrdiff_t>(kEndLink) + 2, endBytes.end(), ne + kEndLink + 2);
  // Written after the copy, which could otherwise put the old line's width back.
  Set16(ne, kEndWidth, static_cast<std::uint16_t>(width));
  // Keep the old band when the new rectangle has no height of its own.
  if (box.bottom - box.top < 2) {
    const Rect16 old = GetRect(startBytes.data(), record_field::kBox);
    // The left and right edges are the new ones; only the top and bottom come from the old box.
    PutRect(ns, record_field::kBox, Rect16{box.left, old.top, box.right, old.bottom});
  }
  // Points keep their distance from the left edge; those the shorter line
  // no longer holds go.
  for (int offset : points) StoAddPedalPoint(store, placed, offset);
  // InsertSpan numbered the parts before the change points were put back, so they are numbered
  // once more.
  StoNumberSpanParts(store, placed);
  return placed;
}

}  // namespace qv::notation
