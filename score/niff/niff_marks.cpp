/*
 * Converts the marks of one staff of a NIFF file (dynamics, hairpins, tempo and repeat words,
 * pedals, octave lines, fingerings, bowings, breaths) into records of the score store.
 * NiffConvertStaffMarks feeds the staff's objects in file order to a MarkWalk: time slices move
 * its clock and base height, and the marks after them are measured from there, mapped to page
 * units, inserted and given a box. Pedal lines come in several pieces, so they are gathered by id
 * and written once the walk is over. NiffLinkSystemArpeggios is a separate pass over staves
 * already filled, joining arpeggios that share a link id. Both work through cursor 0 of the store,
 * and the mark conversion expects it open at the staff.
 */
#include "score/niff/niff_marks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"
#include "score/niff/niff_measures.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/typed_handles.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::niff {

namespace {

// Tags of the mark objects.
constexpr std::uint8_t kTagAnchor = 3, kTagId = 18, kTagLinkStart = 28;

// Both limits are allowed values; Metronome drops a mark whose beats lie outside them.
constexpr int kMinMetronome = 30, kMaxMetronome = 200;
constexpr int kNoteHalf = 3, kNoteQuarter = 4, kNoteEighth = 5, kNoteDottedQuarter = 260;
constexpr int kOttavaAbove = 4096, kOttavaBelow = 8192;
constexpr int kPedalNotched = 16, kPedalSlanted = 32;
constexpr int kBreathRestShape = 14;
constexpr int kBowUp = 5, kBowDown = 6;
constexpr int kHairpinFirstKind = 1, kHairpinOtherKind = 2;
// Palette commands of the catalog symbols.
constexpr int kPedalDown = 16532, kPedalUp = 16533, kFirstFingering = 16536, kDownBow = 16549, kUpBow = 16550,
              kBreath = 16551;
// Codes 1 to 10 are accepted, so the palette commands used run from kFirstFingering to
// kFirstFingering + 9.
constexpr int kFingerings = 10;
// Line-mark starts and ends: kind and voice; pedal lines: the style byte.
constexpr std::size_t kLineStartKind = span_field::kLineStyle, kLineStartVoice = span_field::kLineVoice,
                      kLineEndKind = span_field::kPartStyle, kLineEndVoice = span_field::kPartVoice;
// Kinds of the gradual tempo lines.
constexpr int kRitardando = 0x10, kAccelerando = 0x04, kDecelerando = 0x08;
// The start and end records of a line carry the same link id at different places; FindEnd pairs
// them by it.
constexpr std::size_t kLineLink = span_field::kLinkId, kLineEndLink = span_field::kPartLink;
constexpr std::uint16_t kNoVoice = 0xFFFF;
// Glyphs from this id on are words set in the text face.
constexpr int kFirstWordGlyph = 1000;

// Indexed by the file's dynamic code, giving the score's subtype. A 0 means there is no
// counterpart and the mark is skipped; several file codes may share one subtype.
constexpr std::array<std::uint8_t, 20> kDynamicCodes = {0,  13, 3,  4,  5, 6,  7, 8, 9, 10,
                                                        14, 0,  11, 12, 0, 15, 1, 1, 2, 2};

struct CodePair {
  int niff, score;
};
// Pairs instead of an indexed table because the file's codes have gaps. A code that is not listed
// gives 0, which RepeatWord skips.
constexpr CodePair kRepeatCodes[] = {{1, 6},  {2, 8},  {7, 10}, {12, 3}, {13, 4},
                                     {16, 7}, {17, 5}, {19, 9}, {20, 1}, {21, 2}};

// The order matters: the position plus one is the store's tempo code, and it also picks the glyph.
// "adagio" at index 2 gives code 3 and glyph 1002. Entries must be lower case, as they are
// compared with the output of Trimmed.
constexpr std::string_view kTempoWords[] = {"lento",   "largo",      "adagio", "andante",
                                            "allegro", "allegretto", "presto", "prestissimo"};

// Strips white space at both ends and lowers the case, so " Lento " compares equal to "lento".
// Text of white space alone gives an empty string. The casts to unsigned char are needed because
// isspace and tolower are undefined for negative char values.
std::string Trimmed(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  std::string out(text.substr(a, b - a));
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Callers check the result for null before using its glyph.
const SymbolGroupEntry* EntryByTag(const CSymbolCatalog& catalog, RecordTag tag, int subtype) {
  return catalog.GetEntry(catalog.FindByTag(tag, subtype));
}

const SymbolGroupEntry* EntryById(int paletteId) {
  const CSymbolCatalog& catalog = TechniqueMarkCatalog();
  return catalog.GetEntry(catalog.FindById(static_cast<std::uint16_t>(paletteId)));
}

struct GlyphSize {
  int w = 0, h = 0;
};

// A pedal line gathered from its pieces before it is written.
struct PendingPedal {
  std::vector<Point16> points;  // page points
  // The kind and height come from the piece that starts the line; the height is in page units.
  int kind = 0, height = 0;
  bool invisible = false;
};

// Walks one staff: call Visit for each object in file order, then WritePedals once. The reader and
// the tempo line values are held by reference and must outlive the walk.
class MarkWalk {
 public:
  MarkWalk(const NiffReader& reader, ScoreHeaderBuffer* header, ScoreStore* store, std::size_t staff,
           NiffMarkCounts* counts, const NiffTempoLineValues& tempoLines)
      : m_r(reader),
        m_store(store),
        m_access(header, store),
        m_counts(counts),
        m_tempoLines(tempoLines),
        m_niff(reader.Staves()[staff].rect) {
    // Reads the rectangle of the staff at which cursor 0 is open. The mapper needs it, which is
    // why m_map is an optional filled here and not in the initializer list.
    StoGetStaffRect(store, 0, m_staff);
    m_map.emplace(m_niff, m_staff);
  }

  // Handles one object. Each converter returns the offset of the record it made, or -1 when it
  // made none or hiding is handled elsewhere, as with pedal lines.
  void Visit(const Chunk& c) {
    const int type = NiffObjectTypeOf(c.id);
    if (type == kObjTimeSlice) {
      int h = 0, v = 0;
      // The base height changes only when the clock accepts the slice and the slice has a
      // placement; otherwise the previous height stays in force.
      if (m_clock.Advance(m_r, c) && m_r.Placement(c, &h, &v)) m_y = v;
      return;
    }
    // Set before the switch because Pedal copies it into a pending line, whose record does not
    // exist yet when the object is visited.
    m_invisible = m_r.FindTag(c, kTagInvisible).has_value();
    int made = -1;
    switch (type) {
      case kObjRest:
        made = Breath(c);
        break;
      case kObjArticulation:
        made = Bowing(c);
        break;
      case kObjRepeat:
        made = RepeatWord(c);
        break;
      case kObjDynamic:
        made = Dynamic(c);
        break;
      case kObjHairpin:
        made = Hairpin(c);
        break;
      case kObjFingering:
        made = Fingering(c);
        break;
      case kObjTempo:
        made = Tempo(c);
        break;
      case kObjPedal:
        made = Pedal(c);
        break;
      case kObjOctave:
        made = OctaveLine(c);
        break;
      default:
        break;
    }
    if (made > 0 && m_invisible) Hide(made);
  }

  // Writes the gathered pedal lines in order of their ids, not in file order. Each runs from its
  // first point to its last, with its bottom at the first point's height.
  void WritePedals() {
    for (const auto& [id, pedal] : m_pedals) {
      if (pedal.points.size() < 2) continue;  // a line never closed
      const Point16 first = pedal.points.front(), last = pedal.points.back();
      // The store's own pedal line: its parts counted and numbered, and its
      // points placed by the editor's rules.
      const Rect16 rect{static_cast<std::int16_t>(first.x), static_cast<std::int16_t>(first.y - pedal.height),
                        static_cast<std::int16_t>(last.x), static_cast<std::int16_t>(first.y)};
      // A line that does not run to the right is not offered to the store at all and counts as
      // refused.
      const int start = last.x > first.x ? StoInsertPedalLine(m_store, rect, pedal.kind) : -1;
      if (start < 0) {
        Refused();
        continue;
      }
      // The points between the first and the last matter for notched lines alone; for slanted ones
      // they are ignored.
      if (pedal.kind == kPedalNotched) AddPedalPoints(start, pedal);
      if (pedal.invisible) Hide(start);
      ++m_counts->pedalLines;
    }
    // With the list emptied, a second call writes nothing again.
    m_pedals.clear();
  }

 private:
  int StaffHeight() const { return m_staff.bottom - m_staff.top; }
  int NiffHeight() const { return m_niff.bottom - m_niff.top; }
  // Scales a vertical distance from file units to page units: with a file staff height of 80 and a
  // page height of 40, v = 20 gives 10. The product is taken in 64 bits so it cannot overflow, and
  // a file staff without height leaves v as it is.
  int MapY(int v) const {
    const int niff = NiffHeight();
    return niff > 0 ? static_cast<int>(static_cast<std::int64_t>(v) * StaffHeight() / niff) : v;
  }
  // A NIFF staff point as a page point.
  Point16 ToPage(int x, int y) const {
    return {static_cast<std::int16_t>(m_staff.left + m_map->X(x)), static_cast<std::int16_t>(m_staff.top + MapY(y))};
  }

  // Where a mark lies: its placement from the time slice, else the default
  // height above the staff (as a share of its height) when it has one.
  std::optional<Point16> Where(const Chunk& c, int defaultShare = 0) const {
    // An explicit placement wins over the default.
    if (const std::optional<Point16> at = Placed(c)) return ToPage(at->x, at->y);
    // A share of 0 means the mark must have a placement of its own; callers skip it when nothing
    // comes back.
    if (defaultShare == 0) return std::nullopt;
    // The default lies at the current time slice. The y axis points down, so the minus sign puts
    // it above the staff's top: with a file staff height of 80, a share of 4 gives y = -20 and a
    // share of 2 gives -40.
    return ToPage(m_clock.current, -NiffHeight() / defaultShare);
  }
  // A placed mark's point in the file's staff units: a line's corners are
  // mapped from there each, not measured from the mapped point.
  std::optional<Point16> Placed(const Chunk& c) const {
    int h = 0, v = 0;
    if (!m_r.Placement(c, &h, &v)) return std::nullopt;
    // The offsets are relative to the latest time slice: across from the clock's position, down
    // from m_y. A mark therefore depends on the slices before it having been visited.
    return Point16{m_clock.current + h, m_y + v};
  }

  // A glyph's size on this staff: the music font's extent when the program
  // knows it, else a fair share of the staff.
  GlyphSize SizeOf(int glyph) const {
    const int h = StaffHeight();
    if (IObjectServices* s = ObjServices()) {
      const int w = s->RawGlyphWidth(glyph), t = s->RawGlyphHeight(glyph);
      // The raw extents count in hundredths of the staff height: a raw width of 50 on a staff 40
      // high gives 20. Both must be positive, or the estimate below is used.
      if (w > 0 && t > 0) return {w * h / 100, t * h / 100};
    }
    // Words are estimated wide and low, other glyphs as a square of half the staff height. A staff
    // 40 high gives 60 by 13 for a word and 20 by 20 otherwise.
    return glyph >= kFirstWordGlyph ? GlyphSize{h * 3 / 2, h / 3} : GlyphSize{h / 2, h / 2};
  }

  // The record's box, staff-relative, from its page rectangle.
  void SetBox(int offset, int left, int top, int w, int h) {
    // Takes page coordinates and subtracts the staff's corner, as boxes in the store are relative
    // to their staff.
    std::uint8_t* r = Record(offset);
    if (!r) return;
    PutRect(
        r, record_field::kBox,
        Rect16{static_cast<std::int16_t>(left - m_staff.left), static_cast<std::int16_t>(top - m_staff.top),
               static_cast<std::int16_t>(left - m_staff.left + w), static_cast<std::int16_t>(top - m_staff.top + h)});
  }
  // Opens a record by offset and gives null unless it is long enough to hold the whole box. The
  // other methods pass offsets around and come back here for a pointer when they need one.
  std::uint8_t* Record(int offset) const {
    std::uint8_t* r = NiffOpenRecord(m_store, offset, static_cast<int>(record_field::kBoxRight) + 4);
    return r && r[record_field::kLength] >= record_field::kBoxRight + 4 ? r : nullptr;
  }
  void Hide(int offset) {
    if (const std::uint8_t* r = Record(offset)) NiffMarkHidden(m_store, offset, r[record_field::kLength]);
  }
  // Counts a mark the store would not take and returns -1, so that a converter can end with it
  // directly. Marks skipped for missing data or an unknown code return a plain -1 and are not
  // counted.
  int Refused() {
    ++m_counts->refused;
    return -1;
  }

  bool AnchoredToSlice(const Chunk& c) const {
    const std::optional<NiffTag> anchor = m_r.FindTag(c, kTagAnchor);
    // The size is checked first because the comparison reads exactly four bytes.
    return anchor && anchor->value.size() >= 4 &&
           std::string_view(reinterpret_cast<const char*>(anchor->value.data()), 4) == "tmsl";
  }

  // A symbol of the technique catalog at p: centred on it, or standing on
  // it with its left edge there.
  int CatalogSymbol(int paletteId, Point16 p, bool centred) {
    const SymbolGroupEntry* e = EntryById(paletteId);
    if (!e) return -1;
    const GlyphSize g = SizeOf(e->glyph);
    // With p at (100, 50) and a glyph 20 by 10, the centred box starts at (90, 45), and the
    // standing one at (100, 40) with its bottom on the point.
    const int left = centred ? p.x - g.w / 2 : p.x, top = centred ? p.y - g.h / 2 : p.y - g.h;
    CTagHandle mark(e->tag, &m_access, 0, -1);
    const int off = mark.Insert({left, top, left + g.w, top + g.h}, e->subtype);
    if (off <= 0) return Refused();
    SetBox(off, left, top, g.w, g.h);
    // The x offset is half the width, the distance from the left edge to the middle. It has one
    // byte, so wide glyphs are held at 255 instead of wrapping round.
    if (std::uint8_t* r = Record(off))
      r[record_field::kXOffset] = static_cast<std::uint8_t>(std::clamp(g.w / 2, 0, 255));
    return off;
  }

  // A start and end pair over the page rectangle; the start's offset.
  int Span(RecordTag tag, const Point16 (&points)[2]) {
    const int type = StoFindTagType(tag);
    // The line must have a known tag and run to the right; one of zero or negative width is
    // refused before the store sees it.
    if (type < 0 || points[1].x <= points[0].x) return Refused();
    const int pair = StoInsertSpanningSymbol(m_store, points, type, 0, false, false, false);
    // The start's offset is in the low 16 bits of the store's result, so the rest must be masked
    // off before it is used as one.
    return pair < 0 ? Refused() : pair & 0xFFFF;
  }
  // The offset of the first end record of the tag with the start's link id
  // after it; -1 when none.
  int FindEnd(int start, RecordTag endTag, std::size_t endLink) {
    const std::uint8_t* s = Record(start);
    if (!s) return -1;
    const int id = Get16(s, kLineLink);
    // The staff's byte count bounds the search, so that it does not run on into what follows the
    // staff.
    const int end = Get16(m_store->cursors[0].pStaff, layout::kStaffRecordBytes);
    StoRewindStaff(m_store, 0);
    // The search begins just after the start record, so an end with the same link id earlier in
    // the staff is not taken for this one.
    if (StoSetCurrentRecord(m_store, 0, start) != start) return -1;
    for (std::uint8_t* r = StoNextRecord(m_store, 0); r && StoGetCurrentRecordOffset(m_store, 0) < end;
         r = StoNextRecord(m_store, 0))
      if (StoTagIs(r, endTag) && Get16(r, endLink) == id) return StoGetCurrentRecordOffset(m_store, 0);
    return -1;
  }
  template <typename F>
  void ForSpan(int start, RecordTag endTag, std::size_t endLink, F&& set) {
    // Runs `set` on the start and end records together. If either cannot be opened, nothing is
    // changed and the pair stays as it was inserted.
    const int end = FindEnd(start, endTag, endLink);
    std::uint8_t* e = NiffOpenRecord(m_store, end, static_cast<int>(endLink) + 2);
    if (std::uint8_t* s = Record(start); s && e) set(s, e);
  }
  // The points of a notched pedal line between its first and its last: a
  // release notch each.
  void AddPedalPoints(int start, const PendingPedal& pedal) {
    const std::uint8_t* s = Record(start);
    if (!s) return;
    // The store wants each point as a distance from the line's left edge. The box is
    // staff-relative, so the staff's left is added to match the page points. It is kept as a
    // number, so the loop does not depend on the record pointer while points are being added.
    const int left = GetS16(s, record_field::kBox) + m_staff.left;
    // The first and last points are the line's own ends: a line of four points adds two notches,
    // one of two points none.
    for (std::size_t i = 1; i + 1 < pedal.points.size(); ++i)
      if (StoAddPedalPoint(m_store, start, pedal.points[i].x - left) < 0) ++m_counts->refused;
  }
  // A line mark over the points; a tempo line also gets the values its
  // tempo moves between, as one entered by hand.
  int LineMark(RecordTag tag, int kind, const Point16 (&points)[2]) {
    const int start = Span(tag, points);
    if (start < 0) return -1;
    StoNumberSpanParts(m_store, start);
    const std::optional<std::pair<int, int>> values = TempoLineValues(tag, kind);
    ForSpan(start,
            tag == kTagAll8   ? kTagAll8End
            : tag == kTagRitt ? kTagRittEnd
                              : kTagAcctEnd,
            kLineEndLink, [&](std::uint8_t* s, std::uint8_t* e) {
              // Kind and voice go into both records, so that the start and the end agree.
              Set16(s, kLineStartKind, static_cast<std::uint16_t>(kind));
              Set16(e, kLineEndKind, static_cast<std::uint16_t>(kind));
              Set16(s, kLineStartVoice, kNoVoice);
              Set16(e, kLineEndVoice, kNoVoice);
              // An octave line has no tempo values and is finished here.
              if (!values) return;
              Set16(s, span_field::kLineValue, static_cast<std::uint16_t>(values->first));
              Set16(e, span_field::kPartValue, static_cast<std::uint16_t>(values->second));
            });
    return start;
  }
  // The values at the start and end of a tempo line, from the settings handed to the walk. An
  // octave line gets none.
  std::optional<std::pair<int, int>> TempoLineValues(RecordTag tag, int kind) const {
    const NiffTempoLineValues& v = m_tempoLines;
    if (tag == kTagRitt) return std::pair{v.ritStart, v.ritEnd};
    if (tag != kTagAcct) return std::nullopt;
    return kind == kDecelerando ? std::pair{v.decelStart, v.decelEnd} : std::pair{v.accelStart, v.accelEnd};
  }

  int Dynamic(const Chunk& c) {
    // An empty body and an unknown dynamic both give code 0, which stops the lookups after it.
    const int code = c.body.empty() ? 0 : NiffDynamicCode(c.body[0]);
    const std::optional<Point16> p = code ? Where(c, 4) : std::nullopt;
    const SymbolGroupEntry* e = code ? EntryByTag(DynamicMarkCatalog(), kTagDyns, code) : nullptr;
    if (!p || !e) return -1;
    const GlyphSize g = SizeOf(e->glyph);
    // The glyph stands on the point.
    const Point16 at{p->x, static_cast<std::int16_t>(p->y - g.h / 2)};
    const int off = StoInsertDynamicMark(m_store, at, code);
    if (off < 0) return Refused();
    // The insertion point is the glyph's middle, and the box is laid out around it. With the mark
    // at y = 100 and a glyph 20 high, the middle is 90 and the box runs from 80 to 100.
    SetBox(off, at.x - g.w / 2, at.y - g.h / 2, g.w, g.h);
    ++m_counts->dynamics;
    return off;
  }

  int Hairpin(const Chunk& c) {
    const std::optional<Point16> p = Placed(c);
    const std::optional<NiffTag> width = m_r.FindTag(c, kTagWidth), height = m_r.FindTag(c, kTagHeight);
    const std::optional<std::int16_t> w = width ? width->I16(0) : std::nullopt;
    const std::optional<std::int16_t> h = height ? height->I16(0) : std::nullopt;
    // A hairpin has no default position or size: without a placement, a width and a height it is
    // skipped.
    if (!p || !w || !h || c.body.empty()) return -1;
    const Point16 points[2] = {ToPage(p->x, p->y), ToPage(p->x + *w, p->y + *h)};
    const int kind = c.body[0] == 1 ? kHairpinOtherKind : kHairpinFirstKind;
    const int pair = StoInsertSpanningSymbol(m_store, points, kTypeHairpin, kind, false, false, false);
    if (pair < 0) return Refused();
    if (std::uint8_t* s = Record(pair & 0xFFFF)) Set16(s, record_field::kXOffset, 0);
    ++m_counts->hairpins;
    return pair & 0xFFFF;
  }

  int RepeatWord(const Chunk& c) {
    const int code = c.body.size() >= 2 ? NiffRepeatWordCode(GetU16BE(c.body.data())) : 0;
    const std::optional<Point16> p = code ? Where(c, 2) : std::nullopt;
    const SymbolGroupEntry* e = code ? EntryByTag(RepeatWordCatalog(), kTagRepe, code) : nullptr;
    if (!p || !e) return -1;
    const int off = StoInsertRepeatWord(m_store, *p, code);
    if (off < 0) return Refused();
    const GlyphSize g = SizeOf(e->glyph);
    // Centred over the point across, with its bottom on it.
    SetBox(off, p->x - g.w / 2, p->y - g.h, g.w, g.h);
    ++m_counts->repeatWords;
    return off;
  }

  int Tempo(const Chunk& c) {
    // The text offset takes two or four bytes depending on the file, and three 16-bit numbers
    // follow it, so the body must have at least 8 or 10 bytes.
    const std::size_t wide = m_r.WideStringOffsets() ? 4 : 2;
    if (c.body.size() < wide + 6) return -1;
    // The offset must be read as signed: a negative one means there is no text. Read as unsigned,
    // a 16-bit -1 would become 65535 and be looked up as a string.
    const std::int64_t text = wide == 4 ? static_cast<std::int32_t>(GetU32BE(c.body.data()))
                                        : static_cast<std::int16_t>(GetU16BE(c.body.data()));
    const int numerator = static_cast<std::int16_t>(GetU16BE(c.body.data() + wide));
    const int denominator = static_cast<std::int16_t>(GetU16BE(c.body.data() + wide + 2));
    const int bpm = static_cast<std::int16_t>(GetU16BE(c.body.data() + wide + 4));
    const std::optional<Point16> p = Where(c, 4);
    if (!p) return -1;
    // Without text the object is a metronome mark, and its three numbers are used; with text they
    // are ignored.
    if (text < 0) return Metronome(numerator, denominator, bpm, *p);
    const std::string word = m_r.String(text);
    if (const int code = NiffTempoWordCode(word)) {
      const GlyphSize g = SizeOf(kTempoWordGlyph + code - 1);
      const Point16 at{p->x, static_cast<std::int16_t>(p->y - g.h / 2)};
      const int off = StoInsertTempoMark(m_store, at, code);
      if (off < 0) return Refused();
      // Unlike a dynamic, a tempo word starts at the point and is not centred on it.
      SetBox(off, at.x, at.y - g.h / 2, g.w, g.h);
      ++m_counts->tempoWords;
      return off;
    }
    const std::optional<NiffTempoLine> line = NiffGradualTempo(word);
    // Text that is neither a known tempo word nor a gradual change is skipped without being
    // counted as refused.
    if (!line) return -1;
    const int h = StaffHeight();
    // The line is given a fixed size from its single point: one staff height long to the right and
    // half a staff height tall, ending at the point's height.
    const Point16 points[2] = {{p->x, static_cast<std::int16_t>(p->y - h / 2)},
                               {static_cast<std::int16_t>(p->x + h), p->y}};
    const int start = LineMark(line->tag, line->kind, points);
    if (start >= 0) ++m_counts->tempoLines;
    return start;
  }

  int Metronome(int numerator, int denominator, int bpm, Point16 p) {
    if (numerator == 0 || denominator == 0 || bpm == 0) return -1;
    const int tempo = bpm >= kMinMetronome && bpm <= kMaxMetronome ? bpm : 0;
    const int note = NiffMetronomeNote(numerator, denominator);
    if (tempo == 0 || note == 0) return -1;
    // Applies once per score, not per staff: as soon as the store has a tempo, later metronome
    // marks become records of their own. This one makes no record, so -1 is returned and there is
    // nothing to hide.
    if (m_store->tempo == 0) {
      // The first one is the score's own tempo.
      m_store->tempo = static_cast<std::int16_t>(ObjTempoFromBeats(tempo, note));
      m_store->tempoBeatUnit = static_cast<std::uint16_t>(note);
      m_counts->scoreTempoSet = true;
      return -1;
    }
    const int h = StaffHeight();
    CTemkHandle mark(&m_access, 0, -1);
    const int off = mark.Insert({p.x - h / 2, p.y - h / 2, p.x + h / 2, p.y}, note, tempo);
    if (off <= 0) return Refused();
    SetBox(off, p.x - h / 2, p.y - h / 2, h, h / 2);  // its bottom at the point
    ++m_counts->metronomes;
    return off;
  }

  int OctaveLine(const Chunk& c) {
    const std::optional<Point16> p = Placed(c);
    const std::optional<NiffTag> width = m_r.FindTag(c, kTagWidth);
    const std::optional<std::int16_t> w = width ? width->I16(0) : std::nullopt;
    // A zero in the first byte means no line is made. Placement and width are required, as there
    // is no default for either.
    if (!p || !w || c.body.size() < 2 || c.body[0] == 0) return -1;
    // The line's rectangle reaches from half a staff height above the placed point down to it.
    const Point16 points[2] = {ToPage(p->x, p->y - NiffHeight() / 2), ToPage(p->x + *w, p->y)};
    const int start = LineMark(kTagAll8, c.body[1] == 1 ? kOttavaAbove : kOttavaBelow, points);
    if (start >= 0) ++m_counts->octaveLines;
    return start;
  }

  int Pedal(const Chunk& c) {
    if (c.body.empty()) return -1;
    const int code = c.body[0];
    const std::optional<Point16> p = Where(c, 2);
    if (!p) return -1;
    if (code == 1 || code == 2) {
      const int off = CatalogSymbol(code == 1 ? kPedalDown : kPedalUp, *p, false);
      if (off > 0) ++m_counts->pedalSigns;
      return off;
    }
    const std::optional<NiffTag> id = m_r.FindTag(c, kTagId);
    const std::optional<std::int16_t> key = id ? id->I16(0) : std::nullopt;
    if (!key) return -1;
    // Codes 4, 5 and 8 make a notched line, 6 and 7 a slanted one; any other code that gets here
    // is skipped.
    const int kind = code == 4 || code == 5 || code == 8 ? kPedalNotched : code == 6 || code == 7 ? kPedalSlanted : 0;
    if (!kind) return -1;
    const std::optional<NiffTag> tall = m_r.FindTag(c, kTagHeight);
    const std::optional<std::int16_t> height = tall ? tall->I16(0) : std::nullopt;
    auto it = m_pedals.find(*key);
    // A piece with the link start tag opens the line and sets its kind, height and visibility.
    // Later pieces with the same id add just their point, and a piece whose line was not opened is
    // dropped.
    if (m_r.FindTag(c, kTagLinkStart)) {
      PendingPedal& pedal = m_pedals[*key];
      pedal.kind = kind;
      pedal.height = height ? MapY(*height) : StaffHeight() / 2;
      pedal.invisible = m_invisible;
      pedal.points.push_back(*p);
    } else if (it != m_pedals.end()) {
      it->second.points.push_back(*p);
    }
    return -1;  // written once its pieces are in
  }

  int Fingering(const Chunk& c) {
    // Only fingerings anchored to a time slice are placed here, and they need a placement of their
    // own.
    const std::optional<Point16> p = AnchoredToSlice(c) ? Where(c) : std::nullopt;
    const int code = c.body.empty() ? 0 : c.body[0];
    // Code 1 gives palette command 16536 and code 10 gives 16545.
    if (!p || code < 1 || code > kFingerings) return -1;
    const int off = CatalogSymbol(kFirstFingering + code - 1, *p, false);
    if (off > 0) ++m_counts->fingerings;
    return off;
  }

  int Bowing(const Chunk& c) {
    const int code = c.body.size() >= 2 ? static_cast<std::int16_t>(GetU16BE(c.body.data())) : 0;
    if (code != kBowUp && code != kBowDown) return -1;
    const std::optional<Point16> p = AnchoredToSlice(c) ? Where(c) : std::nullopt;
    if (!p) return -1;
    const int off = CatalogSymbol(code == kBowUp ? kUpBow : kDownBow, *p, true);
    if (off > 0) ++m_counts->bowings;
    return off;
  }

  int Breath(const Chunk& c) {
    // A breath mark arrives as a rest object of one particular shape; other rests are passed over
    // here.
    if (c.body.empty() || c.body[0] != kBreathRestShape) return -1;
    const std::optional<Point16> p = Where(c);
    if (!p) return -1;
    const int off = CatalogSymbol(kBreath, *p, true);
    if (off > 0) ++m_counts->breaths;
    return off;
  }

  // Equal to kFirstWordGlyph, so SizeOf estimates tempo words as words when the font's extents are
  // not known.
  static constexpr int kTempoWordGlyph = 1000;  // the first tempo word, Lento

  const NiffReader& m_r;
  ScoreStore* m_store;
  CScoreAccess m_access;
  NiffMarkCounts* m_counts;
  const NiffTempoLineValues& m_tempoLines;
  // The staff's rectangle in file units; m_staff is the same staff on the page.
  NiffRect m_niff;
  Rect16 m_staff{};
  std::optional<NiffRectMapper> m_map;
  NiffSliceClock m_clock;
  // Height of the latest placed time slice in file units; 0 until there is one.
  int m_y = 0;
  bool m_invisible = false;
  // Pedal lines still open, by the id their pieces share; WritePedals empties it.
  std::map<int, PendingPedal> m_pedals;
};

}  // namespace

int NiffDynamicCode(int niff) {
  // Codes outside the table, negative ones included, give 0.
  return niff >= 0 && niff < static_cast<int>(kDynamicCodes.size()) ? kDynamicCodes[static_cast<std::size_t>(niff)] : 0;
}

int NiffRepeatWordCode(int niff) {
  for (const CodePair& p : kRepeatCodes)
    if (p.niff == niff) return p.score;
  return 0;
}

int NiffTempoWordCode(std::string_view text) {
  const std::string word = Trimmed(text);
  for (std::size_t i = 0; i < std::size(kTempoWords); ++i)
    if (word == kTempoWords[i]) return static_cast<int>(i) + 1;
  return 0;
}

// Matches whole words after trimming and lowering the case. The full stop is part of the
// abbreviation: "Rit." is found, "rit" is not.
std::optional<NiffTempoLine> NiffGradualTempo(std::string_view text) {
  const std::string word = Trimmed(text);
  if (word == "rit." || word == "ritenuto") return NiffTempoLine{kTagRitt, kRitardando};
  if (word == "accel." || word == "accelerando") return NiffTempoLine{kTagAcct, kAccelerando};
  if (word == "decel.") return NiffTempoLine{kTagAcct, kDecelerando};
  return std::nullopt;
}

// Fractions are compared as they stand and not reduced: 1/4 is a quarter, but 2/8 gives 0 and the
// mark is skipped.
int NiffMetronomeNote(int numerator, int denominator) {
  if (numerator == 1 && denominator == 8) return kNoteEighth;
  if (numerator == 1 && denominator == 4) return kNoteQuarter;
  if (numerator == 1 && denominator == 2) return kNoteHalf;
  if (numerator == 3 && denominator == 8) return kNoteDottedQuarter;
  return 0;
}

void NiffConvertStaffMarks(const NiffReader& reader, ScoreHeaderBuffer* header, ScoreStore* store, std::size_t staff,
                           NiffMarkCounts* counts, const NiffTempoLineValues& tempoLines) {
  const std::vector<Chunk> objects = reader.StaffObjects(staff);
  // Marks go where the file puts them, with or without chords under them
  // (a hairpin otherwise needs two): the section overlaps notes meanwhile,
  // and takes its own option back however the walk ends.
  struct KeepOptions {
    ScoreStore* store;
    std::uint8_t saved;
    ~KeepOptions() {
      // Fetches the section pointer again at the end, instead of relying on the one from before
      // the insertions.
      if (std::uint8_t* section = store->cursors[0].pSection) section[layout::kSectionOptions] = saved;
    }
  };
  std::uint8_t* section = store->cursors[0].pSection;
  if (!section) return;
  // The option byte must be saved before the flag is set below, or the flag would stay on after
  // the import.
  const KeepOptions keep{store, section[layout::kSectionOptions]};
  constexpr std::uint8_t kOverlapNotes = 0x08;
  section[layout::kSectionOptions] |= kOverlapNotes;
  MarkWalk walk(reader, header, store, staff, counts, tempoLines);
  // Starts at 1: the first object of the staff is not given to the walk.
  for (std::size_t i = 1; i < objects.size(); ++i) walk.Visit(objects[i]);
  // Must follow the loop, since the last piece of a pedal line may be the staff's last object.
  walk.WritePedals();
}

// Works in two passes over the staves at cursor 0: it first collects the arpeggios with their page
// rectangles, then joins those on neighbouring staves with the same link id. Returns the number of
// pairs joined and leaves cursor 0 at the first staff.
int NiffLinkSystemArpeggios(ScoreStore* store) {
  struct Arpeggio {
    int offset = 0;
    int link = 0;
    Rect16 page;  // page coordinates
  };
  const int staves = StoGetStaffCount(store, 0);
  std::vector<std::vector<Arpeggio>> found(static_cast<std::size_t>(std::max(staves, 0)));
  std::vector<Rect16> staffRects(found.size());
  for (int k = 0; k < staves; ++k) {
    // Nothing has been written yet at this point, so giving up leaves the store's records as they
    // were.
    if (StoSeekStaff(store, 0, k) != kLevelStaff) return 0;
    StoGetStaffRect(store, 0, staffRects[static_cast<std::size_t>(k)]);
    const Rect16& s = staffRects[static_cast<std::size_t>(k)];
    const int end = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
    for (std::uint8_t* r = StoRewindStaff(store, 0); r && StoGetCurrentRecordOffset(store, 0) < end;
         r = StoNextRecord(store, 0)) {
      // Records too short to hold the staff fields are passed over, as both fields are written
      // later.
      if (!StoTagIs(r, kTagArpg) || r[record_field::kLength] <= arpg_field::kSecondStaff) continue;
      const Rect16 b = GetRect(r, record_field::kBox);
      // Boxes are stored relative to their own staff; they are moved to page coordinates here so
      // that those of two staves can be compared and merged.
      found[static_cast<std::size_t>(k)].push_back(
          {StoGetCurrentRecordOffset(store, 0), Get16(r, arpg_field::kLinkId),
           Rect16{static_cast<std::int16_t>(b.left + s.left), static_cast<std::int16_t>(b.top + s.top),
                  static_cast<std::int16_t>(b.right + s.left), static_cast<std::int16_t>(b.bottom + s.top)}});
    }
  }
  // Writes the common rectangle, made relative to staff k, and the staves.
  const auto write = [&](int k, int offset, const Rect16& page, int upper) {
    if (StoSeekStaff(store, 0, k) != kLevelStaff) return;
    std::uint8_t* r = NiffOpenRecord(store, offset, static_cast<int>(arpg_field::kSecondStaff) + 1);
    if (!r) return;
    const Rect16& s = staffRects[static_cast<std::size_t>(k)];
    PutRect(r, record_field::kBox,
            Rect16{static_cast<std::int16_t>(page.left - s.left), static_cast<std::int16_t>(page.top - s.top),
                   static_cast<std::int16_t>(page.right - s.left), static_cast<std::int16_t>(page.bottom - s.top)});
    r[arpg_field::kFirstStaff] = static_cast<std::uint8_t>(upper);
    r[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(upper + 1);
  };
  int joined = 0;
  for (int k = 1; k < staves; ++k)
    for (const Arpeggio& lower : found[static_cast<std::size_t>(k)])
      for (const Arpeggio& upper : found[static_cast<std::size_t>(k - 1)]) {
        // A lower arpeggio is joined to the first one with its link id on the staff directly
        // above, and the search then stops.
        if (upper.link != lower.link) continue;
        // One arpeggio from the upper chord's top to the lower one's bottom.
        const Rect16 common{std::min(upper.page.left, lower.page.left), std::min(upper.page.top, lower.page.top),
                            std::max(upper.page.right, lower.page.right),
                            std::max(upper.page.bottom, lower.page.bottom)};
        // Both records get the same page rectangle, each relative to its own staff, and the same
        // pair of staff numbers. An upper one from 100 to 140 and a lower one from 200 to 240 both
        // become 100 to 240.
        write(k - 1, upper.offset, common, k - 1);
        write(k, lower.offset, common, k - 1);
        ++joined;
        break;
      }
  StoSeekStaff(store, 0, 0);
  return joined;
}

}  // namespace qv::niff
