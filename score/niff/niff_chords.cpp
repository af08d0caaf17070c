/*
 * Turns the objects of one NIFF staff into chords, rests and their attachments in the score store,
 * on the staff where cursor 0 stands. NiffConvertStaffChords runs one StaffWalk for ordinary stems
 * and rests and, if a grace stem was seen, a second one for the grace stems. A stem chunk just
 * gathers state; its first note inserts the chord, and later chunks change the records at m_stem
 * and m_note. Slurs, arpeggios and trills are collected and written after the last object, once
 * the pass has its chords. Ties are handed back through the counts.
 */
#include "score/niff/niff_chords.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/byte_order.h"
#include "score/niff/niff_measures.h"
#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"

namespace qv::niff {

namespace {

constexpr int kShapeBreve = 1, kShapeFilled = 4;
constexpr int kMaxCode = 9;
constexpr int kRestShapeLast = 9, kRestShapeMeasures = 12;
constexpr int kSideAbove = 1, kSideBelow = 2;
constexpr int kVoices = 4;
// Head and rest glyph widths as hundredths of the staff height.
constexpr int kHeadWidthPercent = 30, kRestWidthPercent = 25;
constexpr int kStepsPerStaffShift = 3;  // eight steps from bottom to top line
constexpr int kParenthesisShape = 7;

// Stem bytes.
constexpr std::size_t kStemCode = stem_field::kValue, kStemArticulations = stem_field::kArticulations,
                      kStemMordent = stem_field::kMordent, kStemInvertedMordent = stem_field::kInvertedMordent,
                      kStemTurn = stem_field::kTurn, kStemFermata = stem_field::kFermata,
                      kStemTremolo = stem_field::kTremolo, kStemGlissando = stem_field::kGlissando;
// A box is four words: left, top, right, bottom. The y values therefore sit two bytes behind the
// words for left and right.
constexpr std::size_t kStemBoxTop = record_field::kBox + 2, kStemBoxBottom = record_field::kBoxRight + 2;
constexpr std::uint8_t kUnbeamedStem = 1;
constexpr std::uint8_t kGlissandoStart = 0x80, kGlissandoEnd = 0xC0;
constexpr std::uint8_t kOrnamentAbove = 0x80, kOrnamentBelow = 0xC0;
// Articulation field values: 2 above, 3 below.
constexpr int kMarkAbove = 2, kMarkBelow = 3;
constexpr int kArticSoftAccent = 1, kArticStaccato = 4, kArticFermata = 8;
constexpr int kOrnMordent = 1, kOrnInvertedMordent = 2, kOrnTurn = 5;
// Note byte 12: the accidental in its upper bits, the parenthesis bit.
constexpr std::size_t kNoteAccidental = note_field::kAccidental;
// An accidental is written over everything but the two low bits, which also clears the parenthesis
// bit. A parenthesis therefore has to be set after its accidental.
constexpr std::uint8_t kNoteKeepBits = 0x03, kNoteParenthesis = 0x04;

// Reads a signed big-endian word. A body that is too short gives 0, which matches none of the
// articulation or ornament codes handled here.
int FirstWord(const Chunk& c) { return c.body.size() >= 2 ? static_cast<std::int16_t>(GetU16BE(c.body.data())) : 0; }

// Holds the state of one pass over one staff. Chords are remembered as byte offsets or as places
// counted along the staff, because inserting records shifts what lies behind them.
class StaffWalk {
 public:
  StaffWalk(const NiffReader& reader, ScoreStore* store, std::size_t staff, int pass, NiffChordCounts* counts,
            const NiffChordSettings& settings)
      : m_r(reader), m_store(store), m_pass(pass), m_counts(counts), m_settings(settings) {
    const NiffSystem& system = reader.Systems()[reader.Staves()[staff].system];
    m_tieAt.page = static_cast<int>(system.page);
    // System and staff are stored relative to their page and system, while the reader numbers them
    // across the whole file. Staff 7 in a system whose first staff is 5 becomes 2.
    m_tieAt.system = static_cast<int>(reader.Staves()[staff].system - reader.Pages()[system.page].firstSystem);
    m_tieAt.staff = static_cast<int>(staff - system.firstStaff);
    m_tieAt.grace = pass == 1;
    StoGetStaffRect(store, 0, m_staff);
    m_map.emplace(reader.Staves()[staff].rect, m_staff);
    const int h = m_staff.bottom - m_staff.top;
    // A staff 80 high gives heads 24 wide and rests 20 wide. The head width also serves as the
    // search tolerance for slurs and as the width of arpeggio boxes.
    m_headWidth = h * kHeadWidthPercent / 100;
    m_restWidth = h * kRestWidthPercent / 100;
  }

  bool sawGrace = false;

  void Visit(const Chunk& c, const Chunk* next) {
    m_invisible = m_r.FindTag(c, kTagInvisible).has_value();
    const int type = NiffObjectTypeOf(c.id);
    switch (type) {
      case kObjTimeSlice:
        // The flag stays set until the next inserted note or rest consumes it. Until then the next
        // chord counts as starting a new place instead of sharing the previous one.
        if (m_clock.Advance(m_r, c)) m_sliceSeen = true;
        break;
      case kObjStem:
        Stem(c);
        break;
      case kObjNote:
        if (m_accepted) Note(c);
        break;
      case kObjRest:
        // A rest ends the current chord: pieces that require an accepted stem are ignored until
        // the next stem chunk. Rests are inserted in the first pass alone, or a staff with grace
        // notes would get them twice.
        m_accepted = false;
        if (m_pass == 0) Rest(c);
        break;
      case kObjBeam:
        // Kept until the first note, because the beam counts must be known when the stem is
        // inserted.
        if (!m_invisible) m_beam = c;
        break;
      case kObjTremolo:
        if (!m_invisible) m_tremolo = c;
        break;
      case kObjAugDot:
        Dot();
        break;
      case kObjAccidental:
        // An anchored accidental belongs to another object, such as an ornament, which reads it by
        // looking ahead. Applying it here would alter the note as well.
        if (m_accepted && !m_invisible && !m_r.FindTag(c, kTagAnchor) && !c.body.empty())
          Accidental(NiffAccidentalBits(c.body[0]), false);
        break;
      case kObjParenthesis:
        // A parenthesis counts only directly behind an accidental, hence the type of the previous
        // object is remembered for every chunk, whether it was handled or not.
        if (m_accepted && !m_invisible && m_previous == kObjAccidental && !c.body.empty() &&
            c.body[0] == kParenthesisShape)
          Accidental(0, true);
        break;
      case kObjArticulation:
        if (!m_accepted || m_invisible) break;
        // Before the first note there is no stem record for this chord, and m_stem still names an
        // earlier one. The piece waits in the queue until Note has inserted the chord.
        if (m_waiting) m_queued.push_back(c);
        else Articulation(c);
        break;
      case kObjOrnament:
        if (!m_accepted) break;
        if (m_waiting) m_queued.push_back(c);
        else Ornament(c, next);
        break;
      case kObjSlur:
        if (!m_accepted) break;
        if (m_waiting) m_queued.push_back(c);
        else Slur(c);
        break;
      case kObjTie:
        // A tie belongs to a note and not to a stem, so one that comes before the first note has
        // nothing to attach to and is passed over.
        if (m_accepted && !m_waiting) Tie(c);
        break;
      case kObjTuplet:
        if (m_accepted) Tuplet(c);
        break;
      case kObjArpeggio:
        if (!m_accepted) break;
        if (m_waiting) m_queued.push_back(c);
        else Arpeggio(c);
        break;
      case kObjGlissando:
        // Glissando pieces alternate between start and end. The state flips only when a stem
        // record could be opened, so a piece without a stem does not upset the pairing.
        if (std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize)) {
          stem[kStemGlissando] = m_glissandoOpen ? kGlissandoEnd : kGlissandoStart;
          m_glissandoOpen = !m_glissandoOpen;
        }
        break;
      default:
        break;
    }
    m_previous = type;
  }

  // The slurs both of whose pieces lay on this staff, each from the chord
  // of its start piece to the chord of its end piece, whatever their order
  // in the file.
  void WriteSlurs() {
    // Runs after all chords of the pass are in. The chords are found again by x, since insertions
    // may have moved their records after the slur pieces were read.
    for (const auto& [id, slur] : m_slurs) {
      if (!slur.start || !slur.end) continue;
      const std::uint8_t* first = MarkChordAt(slur.start->x);
      const std::uint8_t* last = MarkChordAt(slur.end->x);
      // Stays negative, and so counts as refused, when an end finds no chord or both ends find the
      // same one.
      int pair = -1;
      if (first && last && first != last) {
        // The store spans a slur left to right, whichever piece opened it.
        Point16 from = *slur.start, to = *slur.end;
        // Its side goes with the box, which reaches over the chords: one
        // starting below the staff's top line shapes the curve below them.
        const int h = m_staff.bottom - m_staff.top;
        // Both y values are relative to the top line. With a staff 80 high, a slur above spans -80
        // to 80 and one below spans 1 to 160.
        from.y = static_cast<std::int16_t>(slur.below ? 1 : -h);
        to.y = static_cast<std::int16_t>(slur.below ? 2 * h : h);
        // From the first chord's left to the last one's right, so both are taken.
        const std::uint8_t *left = first, *right = last;
        // The swap compares the chords' own left edges, not the pieces' positions, because the box
        // is built from these chords.
        if (GetS16(right, record_field::kBox) < GetS16(left, record_field::kBox)) std::swap(left, right);
        from.x = GetS16(left, record_field::kBox);
        to.x = GetS16(right, record_field::kBoxRight);
        const Point16 points[2] = {
            Point16{static_cast<std::int16_t>(m_staff.left + from.x), static_cast<std::int16_t>(m_staff.top + from.y)},
            Point16{static_cast<std::int16_t>(m_staff.left + to.x), static_cast<std::int16_t>(m_staff.top + to.y)}};
        pair = StoInsertSpanningSymbol(m_store, points, kTypeSlur, 0, true, false, false);
      }
      // The marks are cleared on success and on failure alike. A mark left behind would still be
      // set when the next slur is inserted.
      ClearChordMarks();
      if (pair < 0) {
        ++m_counts->refused;
        continue;
      }
      ++m_counts->slurs;
      // The low half of the result is the offset of the start record and the high half that of the
      // end record.
      if (slur.invisible) NiffMarkHidden(m_store, pair & 0xFFFF, StoObjectType(kTypeSlur).length);
      if (const std::uint8_t* r = NiffOpenRecord(m_store, pair & 0xFFFF, StoObjectType(kTypeSlur).length))
        m_counts->slurShapes.push_back(Shape(slur, Get16(r, record_field::kLinkId)));
    }
    m_slurs.clear();
  }

 private:
  static constexpr std::uint8_t kTagAnchor = 3;
  // Set in a chord's flags just for the time of one slur insertion.
  static constexpr std::uint8_t kChordMark = 0x01;
  static constexpr int kSlurAbove = 1;
  static constexpr std::uint8_t kTagTupletNumbers = 45;
  static constexpr int kOrnTrill = 7, kOrnTrillLine = 10;
  static constexpr int kTrillSharp = 2, kTrillFlat = 4, kTrillNatural = 6;
  static constexpr int kArpeggioRecordSize = arpg_field::kSize;
  static constexpr std::size_t kRecordLength = record_field::kLength;
  static constexpr std::uint8_t kStemInArpeggio = 0x80;
  static constexpr int kMaxTupletNodes = 255;
  static constexpr std::size_t kTupletFlags = tupl_field::kPlace, kTupletContNumber = tupl_field::kContNumber;
  static constexpr std::uint8_t kTupletBelow = 0x80;

  // Gathers the two pieces of a slur under its id. The centres serve to find the chords again,
  // while the places and curve points are passed on for the final shape.
  struct OpenSlur {
    std::optional<Point16> start, end;  // staff-relative centres of the chords' stems
    // Staff-relative, as the file places the pieces and their curve points.
    std::optional<Point16> startPlace, endPlace, startCurve, endCurve;
    bool invisible = false, below = false;
  };

  NiffSlurShape Shape(const OpenSlur& slur, std::uint16_t link) const {
    // Packs two points into a rectangle: the start in left and top, the end in right and bottom.
    // The corners are not sorted, so right may be less than left.
    const auto pair = [](const std::optional<Point16>& a, const std::optional<Point16>& b) -> std::optional<Rect16> {
      if (!a || !b) return std::nullopt;
      return Rect16{static_cast<std::int16_t>(a->x), static_cast<std::int16_t>(a->y), static_cast<std::int16_t>(b->x),
                    static_cast<std::int16_t>(b->y)};
    };
    NiffSlurShape shape;
    shape.page = m_tieAt.page;
    shape.system = m_tieAt.system;
    shape.staff = m_tieAt.staff;
    shape.link = link;
    // Here 1 means below and -1 above, the same convention as for ties.
    shape.direction = slur.below ? 1 : -1;
    shape.ends = pair(slur.startPlace, slur.endPlace);
    shape.controls = pair(slur.startCurve, slur.endCurve);
    return shape;
  }

  // A piece of a slur at the current chord; the id is required.
  void Slur(const Chunk& c) {
    const std::optional<NiffTag> idTag = m_r.FindTag(c, kTagId);
    const std::optional<std::int16_t> id = idTag ? idTag->I16(0) : std::nullopt;
    // Without an id the two pieces could not be matched.
    if (!id) return;
    const std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize);
    if (!stem) return;
    // The centre of the stem's box is relative to the staff, like the chord boxes that MarkChordAt
    // compares it with.
    const Point16 centre{
        static_cast<std::int16_t>((GetS16(stem, record_field::kBox) + GetS16(stem, record_field::kBoxRight)) / 2),
        static_cast<std::int16_t>((GetS16(stem, kStemBoxTop) + GetS16(stem, kStemBoxBottom)) / 2)};
    // The piece's anchor: the stem's own placement, else its head beside
    // the stem's tip.
    const bool up = (stem[stem_field::kDirection] & stem_field::kUp) != 0;
    const Point16 anchor = m_placed ? Point16{m_map->X(m_placeX), m_map->Y(m_placeY)}
                                    : Point16{m_headX - m_staff.left, GetS16(stem, up ? kStemBoxTop : kStemBoxBottom)};
    int h = 0, v = 0;
    std::optional<Point16> place;
    // Stays empty when the file gives no placement. The shape then has no ends, since it needs
    // both places.
    if (m_r.Placement(c, &h, &v)) place = Point16{anchor.x + m_map->X(h), anchor.y + m_map->Y(v)};
    const bool opens = m_r.FindTag(c, kTagLinkStart).has_value();
    std::optional<Point16> curve;
    if (const std::optional<NiffTag> t = m_r.FindTag(c, opens ? kTagCurveOut : kTagCurveIn)) {
      const std::optional<std::int16_t> cx = t->I16(0), cy = t->I16(2);
      // A piece placed where the file leaves it has its curve point from there.
      const Point16 from = place.value_or(anchor);
      if (cx && cy) curve = Point16{from.x + m_map->X(*cx), from.y + m_map->Y(*cy)};
    }
    OpenSlur& slur = m_slurs[*id];
    if (opens) {
      slur.start = centre;
      slur.startPlace = place;
      slur.startCurve = curve;
      slur.invisible = m_invisible;
      // Given, 1 above; else on the heads' side of the stem.
      const std::optional<NiffTag> direction = m_r.FindTag(c, kTagDirection);
      // With no direction given, an up stem puts the slur below and a down stem above. A given
      // direction other than 1 means below.
      slur.below = direction ? direction->U8(0).value_or(0) != kSlurAbove : up;
    } else {
      slur.end = centre;
      slur.endPlace = place;
      slur.endCurve = curve;
    }
  }

  // One tuplet while its pieces arrive. Node 0 is the opening piece, and node grows by one with
  // each later piece of the same id.
  struct OpenTuplet {
    std::uint16_t link = 0;
    int nodes = 1, node = 0;
    int number = 0, base = 0;
    bool invisible = false;
  };

  // A tuplet piece: the opening one (id, node count and numbers) or a later
  // node of an open tuplet; each takes the next chord's stem.
  void Tuplet(const Chunk& c) {
    const std::optional<NiffTag> idTag = m_r.FindTag(c, kTagId);
    const bool hasId = idTag && idTag->I16(0).has_value();
    const int id = hasId ? *idTag->I16(0) : 0;
    const std::optional<NiffTag> opens = m_r.FindTag(c, kTagLinkStart);
    const std::optional<NiffTag> numbers = m_r.FindTag(c, kTagTupletNumbers);
    OpenTuplet t;
    t.invisible = m_invisible;
    if (numbers) {
      // The low bytes of the first and third words.
      t.number = numbers->U8(1).value_or(0);
      t.base = numbers->U8(5).value_or(0);
    }
    if (hasId && opens && numbers) {
      // The node count may be stored as a word or as a single byte, so the length of the value
      // decides how it is read. An empty value counts as one node.
      const std::optional<std::int16_t> nodes = opens->value.size() >= 2 ? opens->I16(0) : std::nullopt;
      const int n = nodes ? *nodes : opens->U8(0).value_or(1);
      // The clamp keeps at least the opening node and limits the count to 255.
      t.nodes = std::clamp(n, 1, kMaxTupletNodes);
      t.link = StoTakeBeamId(m_store);
      m_tuplets[id] = t;
      m_pushed.push_back(t);
    } else if (hasId && !opens) {
      const auto it = m_tuplets.find(id);
      if (it == m_tuplets.end()) return;
      // The copy pushed here carries the opener's link, numbers and visibility. With nodes = 3,
      // the next two pieces become nodes 1 and 2; a further one reaches 3, writes nothing and
      // drops the entry.
      if (++it->second.node < it->second.nodes) m_pushed.push_back(it->second);
      else m_tuplets.erase(it);
    } else if (!hasId && numbers) {
      // A tuplet without an id cannot be continued, so it is complete with its single node and is
      // not entered in m_tuplets.
      t.link = StoTakeBeamId(m_store);
      m_pushed.push_back(t);
    }
  }

  // The pushed tuplet pieces become records of the stem just made, right
  // behind it; the bytes they take.
  int WriteTuplets() {
    int written = 0;
    // The list is emptied before writing, so the pieces go to this stem alone and not to the next
    // one too.
    const std::vector<OpenTuplet> pushed = std::move(m_pushed);
    m_pushed.clear();
    for (const OpenTuplet& t : pushed) {
      const int type = t.node == 0 ? kTypeTuplet : kTypeTupletCont;
      const int at =
          StoAttachBeamRecord(m_store, 0, m_store->cursors[0].pStaff, m_stem, type, t.link, t.nodes, t.node, 0);
      // The records are opened by offset after each attachment, because a pointer taken before it
      // might no longer point at the same record.
      std::uint8_t* r = at < 0 ? nullptr : NiffOpenRecord(m_store, at, StoObjectType(type).length);
      const std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize);
      if (!r || !stem) {
        ++m_counts->refused;
        continue;
      }
      if (t.node == 0) {
        r[tupl_field::kNumber] = static_cast<std::uint8_t>(t.number);
        r[tupl_field::kBase] = static_cast<std::uint8_t>(t.base);
        // By the heads of an up stem.
        if (!StemDown(stem)) r[kTupletFlags] |= kTupletBelow;
      } else {
        r[kTupletContNumber] = static_cast<std::uint8_t>(t.number);
        r[kTupletContNumber + 1] = static_cast<std::uint8_t>(t.base);
      }
      if (t.invisible) r[record_field::kFlags] |= kRecordHidden;
      // Only written records count, since the caller moves m_note by this sum.
      written += StoObjectType(type).length;
      ++m_counts->tuplets;
    }
    return written;
  }

  // The chord (vertical or grace group, by the pass) holding the current
  // stem: its offset and its place among the staff's chords of its kind.
  struct ChordPlace {
    int offset = -1, place = -1;
  };
  // Walks the staff's top-level records and keeps the last chord at or before the stem. With
  // chords at offsets 100, 200 and 300 and a stem at 220, the result is offset 200 and place 1.
  // The cursor is put back, as the walk over the file is still going on.
  ChordPlace ChordOfStem() {
    ChordPlace found;
    // Each pass counts its own kind of chord, so a place has meaning only together with the pass
    // that produced it.
    const RecordTag kind = m_pass == 1 ? kTagGrcn : kTagVrte;
    CursorPosition saved;
    StoSaveCursorPosition(m_store, 0, saved);
    StoRewindStaff(m_store, 0);
    int seen = 0;
    for (std::uint8_t* r = StoGetCurrentRecord(m_store, 0); r != nullptr; r = StoNextTopRecord(m_store, 0)) {
      const int at = StoGetCurrentRecordOffset(m_store, 0);
      if (at > m_stem) break;
      if (StoTagIs(r, kind)) found = {at, seen++};
    }
    StoRestoreCursorPosition(m_store, 0, saved);
    return found;
  }

  // A trill at the current chord, above it unless the file puts it below:
  // a whole one (its width given), the start of one an id closes later,
  // that close, or one over the chord alone.
  void Trill(const Chunk& c, const std::uint8_t* stem, int side, int accidental) {
    const int left = GetS16(stem, record_field::kBox), right = GetS16(stem, record_field::kBoxRight);
    const int h = m_staff.bottom - m_staff.top;
    // Centres a head-wide sign on the stem's box. With a head width of 24 and a box from 100 to
    // 104, x is 90 from the staff's left edge.
    const int x = m_staff.left + (left + right - m_headWidth) / 2;
    // Below, the trill starts a quarter staff under the stem's box. Above, it also goes up by a
    // head's width to leave room for its own height.
    const int y = m_staff.top + (side == kSideBelow ? GetS16(stem, kStemBoxBottom) + h / 4
                                                    : GetS16(stem, kStemBoxTop) - h / 4 - m_headWidth);
    const std::optional<NiffTag> idTag = m_r.FindTag(c, kTagId);
    const bool hasId = idTag && idTag->I16(0).has_value();
    const int id = hasId ? *idTag->I16(0) : 0;
    const bool opens = m_r.FindTag(c, kTagLinkStart).has_value();
    const std::optional<NiffTag> width = m_r.FindTag(c, kTagWidth);
    const std::optional<std::int16_t> w = width ? width->I16(0) : std::nullopt;
    // Starts as a trill over this chord alone, with both ends at the same x. The cases below
    // change it when a width or an id says more.
    PendingTrill t{x, y, x, y, accidental, -1, m_invisible};
    if (opens && w) {
      t.endX = x + std::max(0, m_map->X(*w));
    } else if (opens && hasId) {
      // A negative endX marks the trill as open. This is what the search for its start and
      // WriteTrills test.
      t.endX = -1;
      t.id = id;
    } else if (hasId) {
      const auto open = std::find_if(m_trills.begin(), m_trills.end(),
                                     [&](const PendingTrill& p) { return p.endX < 0 && p.id == id; });
      if (open == m_trills.end()) return;
      // The closed trill is a new entry with the start's position and visibility but the
      // accidental of the closing piece. The old entry keeps its negative endX, so it is not
      // written a second time.
      t = *open;
      open->id = -1;  // one close per start
      t.endX = x;
      t.endY = open->startY;
      t.accidental = accidental;
    }
    m_trills.push_back(t);
  }

 public:
  // The trills whose both ends were seen; an open one is dropped.
  void WriteTrills() {
    for (const PendingTrill& t : m_trills) {
      if (t.startX < 0 || t.endX < 0) continue;
      // The points are put in left-to-right order, and the second lies one unit lower in y, so the
      // box has some height even for a trill on one level.
      const Point16 points[2] = {
          Point16{static_cast<std::int16_t>(std::min(t.startX, t.endX)), static_cast<std::int16_t>(t.startY)},
          Point16{static_cast<std::int16_t>(std::max(t.startX, t.endX)), static_cast<std::int16_t>(t.endY + 1)}};
      const int pair = StoInsertSpanningSymbol(m_store, points, kTypeTrill, t.accidental, true, false, false);
      if (pair < 0) {
        ++m_counts->refused;
        continue;
      }
      ++m_counts->trills;
      // Clear of the staff: a quarter of its height above its top line, or
      // below its bottom one; the end record shares the start's box.
      const int size = StoObjectType(kTypeTrill).length;
      std::uint8_t* start = NiffOpenRecord(m_store, pair & 0xFFFF, size);
      std::uint8_t* end = NiffOpenRecord(m_store, (pair >> 16) & 0xFFFF, size);
      if (start) {
        Rect16 box = GetRect(start, record_field::kBox);
        const int h = m_staff.bottom - m_staff.top, tall = std::max(box.bottom - box.top, m_headWidth);
        // The box is relative to the staff, so this compares its middle with the staff's middle.
        // With h = 80, a trill above ends at -20 or higher, and one below starts at 100 or lower.
        if (box.top + box.bottom < h) {
          box.bottom = static_cast<std::int16_t>(std::min<int>(box.bottom, -h / 4));
          box.top = static_cast<std::int16_t>(box.bottom - tall);
        } else {
          box.top = static_cast<std::int16_t>(std::max<int>(box.top, h + h / 4));
          box.bottom = static_cast<std::int16_t>(box.top + tall);
        }
        PutRect(start, record_field::kBox, box);
        if (end) PutRect(end, record_field::kBox, box);
      }
      if (t.invisible) NiffMarkHidden(m_store, pair & 0xFFFF, size);
    }
    m_trills.clear();
  }

 private:
  // Positions are on the page, not relative to the staff. An entry without an end waits for a
  // closing piece with its id.
  struct PendingTrill {
    int startX = -1, startY = -1, endX = -1, endY = -1;
    int accidental = 1, id = -1;
    bool invisible = false;
  };

  // One arpeggio per chord; the id links the pieces of one reaching over
  // staves. Its record is written once the staff's chords are in.
  void Arpeggio(const Chunk& c) {
    const std::optional<NiffTag> idTag = m_r.FindTag(c, kTagId);
    if (!idTag || idTag->value.size() < 2) return;
    const int place = ChordOfStem().place;
    // The first arpeggio of a chord is kept and further ones are dropped. The key is the chord's
    // place, which later insertions of other records do not change, unlike its offset.
    if (place < 0 || m_arpeggios.count(place)) return;
    m_arpeggios[place] = PendingArpeggio{static_cast<std::uint16_t>(GetU16BE(idTag->value.data())), m_invisible};
  }

 public:
  // Each arpeggio's record right after its chord's, left of the heads; the
  // chord's stems know they are covered.
  void WriteArpeggios() {
    const RecordTag kind = m_pass == 1 ? kTagGrcn : kTagVrte;
    // From the last chord back, so the places before stay put.
    for (auto it = m_arpeggios.rbegin(); it != m_arpeggios.rend(); ++it) {
      // Finds the chord again by counting chords of this pass's kind. Slurs written just before
      // may have moved its offset but not its place in the count.
      int seen = 0, chord = -1;
      StoRewindStaff(m_store, 0);
      for (std::uint8_t* r = StoGetCurrentRecord(m_store, 0); r != nullptr; r = StoNextTopRecord(m_store, 0))
        if (StoTagIs(r, kind) && seen++ == it->first) {
          chord = StoGetCurrentRecordOffset(m_store, 0);
          break;
        }
      const std::uint8_t* vrte = NiffOpenRecord(m_store, chord, kVerticalRecordSize);
      if (!vrte) continue;
      // The insertion point is directly behind the chord's own record and before its stems.
      const int at = chord + vrte[kRecordLength];
      // The box is one head width wide, ends at the chord's left edge and has the chord's full
      // height.
      const Rect16 box{static_cast<std::int16_t>(GetS16(vrte, record_field::kBox) - m_headWidth),
                       GetS16(vrte, record_field::kBox + 2), GetS16(vrte, record_field::kBox),
                       GetS16(vrte, record_field::kBoxRight + 2)};
      std::uint8_t* a = StoSetCurrentRecord(m_store, 0, at) == at
                            ? StoInsertRecord(m_store, 0, kArpeggioRecordSize, StoFindTagType(kTagArpg))
                            : nullptr;
      if (!a) {
        ++m_counts->refused;
        continue;
      }
      Set16(a, arpg_field::kLinkId, it->second.link);
      // Each piece covers just its own staff; the shared link ties the pieces on several staves
      // together.
      a[arpg_field::kFirstStaff] = a[arpg_field::kSecondStaff] = static_cast<std::uint8_t>(m_tieAt.staff);
      PutRect(a, record_field::kBox, box);
      if (it->second.invisible) a[record_field::kFlags] |= kRecordHidden;
      // Read after the insertion, so the limit includes the new record.
      const int end = Get16(m_store->cursors[0].pStaff, layout::kStaffRecordBytes);
      for (std::uint8_t* r = StoNextRecord(m_store, 0); r && StoGetCurrentRecordOffset(m_store, 0) < end;
           r = StoNextRecord(m_store, 0)) {
        // The stems up to the next chord or barline belong to this chord; going further would flag
        // the neighbours as well.
        if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn) || StoTagIs(r, kTagBarl)) break;
        if (StoTagIs(r, kTagStem)) r[stem_field::kArpeggioFlags] |= kStemInArpeggio;
      }
      ++m_counts->arpeggios;
    }
    m_arpeggios.clear();
  }

 private:
  struct PendingArpeggio {
    std::uint16_t link = 0;
    bool invisible = false;
  };

  // The opening piece of a tie at the current note; the closing piece is
  // left to the editor, which finds the note the tie leads to.
  void Tie(const Chunk& c) {
    // Closing pieces are skipped here, so a tie is reported once.
    if (!m_r.FindTag(c, kTagLinkStart)) return;
    const std::uint8_t* note = NiffOpenRecord(m_store, m_note, kNoteRecordSize);
    if (!note) return;
    NiffPendingTie tie = m_tieAt;
    tie.step = note[note_field::kStep];
    // The chord is reported by its place, because slurs, arpeggios and trills are still to be
    // inserted and would make an offset stale.
    tie.chord = ChordOfStem().place;
    if (tie.chord < 0) return;
    const std::optional<NiffTag> direction = m_r.FindTag(c, kTagDirection);
    // Without a direction in the file the value is 0, which leaves the side undecided.
    tie.direction = direction ? (direction->U8(0).value_or(0) == kSlurAbove ? -1 : 1) : 0;
    tie.invisible = m_invisible;
    m_counts->ties.push_back(tie);
  }

  // Marks the chord (vertical or grace group) nearest the staff-relative x,
  // within a head's width, so the slur's insertion takes it; null when none.
  const std::uint8_t* MarkChordAt(int x) {
    std::uint8_t* best = nullptr;
    // The strict comparison below turns this into a limit of exactly one head width. With a width
    // of 24 and a chord box from 100 to 120, x = 144 still matches and 145 does not.
    int bestDistance = m_headWidth + 1;
    StoRewindStaff(m_store, 0);
    for (std::uint8_t* r = StoGetCurrentRecord(m_store, 0); r != nullptr; r = StoNextTopRecord(m_store, 0)) {
      if (!StoTagIs(r, kTagVrte) && !StoTagIs(r, kTagGrcn)) continue;
      const int left = GetS16(r, record_field::kBox), right = GetS16(r, record_field::kBoxRight);
      // The distance is 0 anywhere inside the chord's box. Among equal distances the earlier chord
      // is kept.
      const int distance = x < left ? left - x : x > right ? x - right : 0;
      if (distance < bestDistance) {
        best = r;
        bestDistance = distance;
      }
    }
    if (best) best[record_field::kFlags] |= kChordMark;
    return best;
  }
  void ClearChordMarks() {
    StoRewindStaff(m_store, 0);
    for (std::uint8_t* r = StoGetCurrentRecord(m_store, 0); r != nullptr; r = StoNextTopRecord(m_store, 0)) {
      if (!StoTagIs(r, kTagVrte) && !StoTagIs(r, kTagGrcn)) continue;
      r[record_field::kFlags] &= static_cast<std::uint8_t>(~kChordMark);
    }
  }

  int SideOf(const Chunk& c) const {
    const std::optional<NiffTag> side = m_r.FindTag(c, kTagSide);
    // The side is in the low byte of a big-endian word. A missing tag gives 0, which callers take
    // as unspecified.
    return side ? side->U8(1).value_or(0) : 0;
  }
  int MapX(int niffX) const { return m_map->Left() + m_map->X(niffX); }
  int StepY(int step) const {
    const int h = m_staff.bottom - m_staff.top;
    // Step 0 is the bottom line and step 8 the top one. With a staff 80 high, step 3 lies 30 above
    // the bottom line, and step -2 lies 20 below it.
    return m_staff.bottom - ((h * step) >> kStepsPerStaffShift);
  }
  static int VoiceOf(const NiffReader& r, const Chunk& c) {
    const std::optional<NiffTag> t = r.FindTag(c, kTagVoice);
    const std::optional<std::int16_t> v = t ? t->I16(0) : std::nullopt;
    // Without a voice tag the result is -1, and callers then leave the voice that the insertion
    // chose.
    return v ? NiffVoice(*v) : -1;
  }
  void Mark(int offset, int size) {
    // Notes follow the visibility of their stem, not that of their own chunk.
    if (m_stemInvisible) NiffMarkHidden(m_store, offset, size);
  }
  // The left edge of the previous chord's stem on the page; the current
  // place when there was none.
  int PreviousLeft() const {
    if (m_previousLeft) return m_staff.left + *m_previousLeft;
    return MapX(m_clock.current);
  }

  void Stem(const Chunk& c) {
    const bool grace = m_r.FindTag(c, kTagGrace).has_value();
    if (grace) sawGrace = true;
    // Both passes see the same objects; this test divides the stems between them. Pieces behind a
    // rejected stem are skipped through the same flag.
    m_accepted = grace == (m_pass == 1);
    if (!m_accepted) return;
    const int side = SideOf(c);
    // Without a side, a stem after a new time slice points up.
    m_above = side != 0 ? side == kSideAbove : m_sliceSeen;
    const std::optional<NiffTag> flags = m_r.FindTag(c, kTagFlags);
    m_flags = flags ? flags->U8(0).value_or(0) : 0;
    m_voice = VoiceOf(m_r, c);
    int h = 0, v = 0;
    m_placed = m_r.Placement(c, &h, &v);
    // Kept in the file's units and converted later. Without a placement the time slice itself is
    // the position.
    m_placeX = m_clock.current + (m_placed ? h : 0);
    m_placeY = m_clock.vertical + v;
    m_stemInvisible = m_invisible;
    // Whatever was gathered for the previous stem is dropped, so a stem that never got a note
    // cannot pass its beam or queued marks on to this one.
    m_beam.reset();
    m_tremolo.reset();
    m_queued.clear();
    m_waiting = true;
    // No current note exists until the first one is inserted, so this chord's pieces cannot reach
    // the last chord's note.
    m_note = -1;
  }

  void Note(const Chunk& c) {
    if (c.body.size() < 2) return;
    // The step is a signed byte, since notes may lie below the bottom line.
    const int y = StepY(static_cast<std::int8_t>(c.body[1]));
    if (!m_waiting) {
      // Further notes join the chord at its first head's place; the stem's
      // box reaches the new note first, as a stem spans all its notes.
      std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize);
      if (!stem) return;
      const int staffY = y - m_staff.top;
      if (staffY < GetS16(stem, kStemBoxTop)) Set16(stem, kStemBoxTop, staffY);
      if (staffY > GetS16(stem, kStemBoxBottom)) Set16(stem, kStemBoxBottom, staffY);
      if (StoAddNoteToChord(m_store, Point16{static_cast<std::int16_t>(m_headX), static_cast<std::int16_t>(y)}) < 0) {
        ++m_counts->refused;
        return;
      }
      // The added note becomes the current one, so accidentals and ties that follow go to it and
      // not to the first head.
      m_note = StoGetCurrentNoteOffset(m_store, 0);
      Mark(m_note, kNoteRecordSize);
      ++m_counts->notes;
      return;
    }
    int left = 0, right = 0;
    if (m_beam && m_beam->body.size() >= 2) {
      // The two bytes are the numbers of beams on the left and on the right of the stem. Both zero
      // means not beamed, and the flag count is used instead.
      left = m_beam->body[0];
      right = m_beam->body[1];
    }
    const bool beamed = left != 0 || right != 0;
    StemRequest rq;
    // The code follows the longer side of the beam. A filled head (4) with 1 beam left and 2 right
    // gets 4 + 2 = 6.
    rq.code = NiffNoteCode(c.body[0], beamed ? std::max(left, right) : m_flags);
    rq.isNote = true;
    rq.stemFlags = (beamed ? stem_field::kBeamed : (rq.code > 2 ? kUnbeamedStem : 0)) |
                   (m_above ? stem_field::kUp : stem_field::kDown);
    // One half byte per side: 1 left and 2 right give 0x12.
    rq.beamValue = ((left & 0x0F) << 4) | (right & 0x0F);
    // A second stem within the same time slice lines up with the previous chord. Grace stems take
    // their own place even without a new slice.
    const bool fresh = m_sliceSeen || m_pass == 1;
    int headX = 0, stemX = 0;
    if (!fresh) {
      headX = stemX = PreviousLeft();
    } else {
      const int x = MapX(m_placeX);
      // The placement of an up stem is taken as the right side of the head. At x = 500 with a head
      // width of 24, the stem box starts at 476 and the head is centred on 488. Otherwise x is the
      // left side, which gives 500 and 512.
      stemX = m_placed && m_above ? x - m_headWidth : x;
      headX = m_placed && m_above ? x - m_headWidth / 2 : x + m_headWidth / 2;
    }
    const Point16 at{static_cast<std::int16_t>(headX), static_cast<std::int16_t>(y)};
    const int vertical = m_pass == 1 ? StoInsertGraceNoteAt(m_store, at, rq) : StoInsertNoteAt(m_store, at, rq);
    m_waiting = false;
    m_sliceSeen = false;
    m_headX = headX;
    if (vertical < 0) {
      ++m_counts->refused;
      // The remaining pieces of a refused chord are ignored; they would otherwise change the
      // records of an earlier one.
      m_accepted = false;
      return;
    }
    m_stem = StoGetCurrentStemOffset(m_store, 0);
    m_note = StoGetCurrentNoteOffset(m_store, 0);
    std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize);
    if (!stem) return;
    if (fresh) {
      // The stem's box is moved to the computed place with its width unchanged.
      const std::int16_t width =
          static_cast<std::int16_t>(GetS16(stem, record_field::kBoxRight) - GetS16(stem, record_field::kBox));
      Set16(stem, record_field::kBox, static_cast<std::int16_t>(stemX - m_staff.left));
      Set16(stem, record_field::kBoxRight, static_cast<std::int16_t>(stemX - m_staff.left + width));
    }
    // Staff-relative, and read back from the record so that it holds for stems that were not moved
    // too.
    m_previousLeft = GetS16(stem, record_field::kBox);
    if (m_voice >= 0) StoSetStemVoice(store(), stem, m_voice);
    if (m_tremolo && !m_tremolo->body.empty()) stem[kStemTremolo] |= m_tremolo->body[0];
    Mark(m_stem, kStemRecordSize);
    Mark(m_note, kNoteRecordSize);
    // Records attached behind the stem move its notes.
    m_note += WriteTuplets();
    ++m_counts->chords;
    ++m_counts->notes;
    // Taken out of the member first, then handled in file order, now that m_stem and m_note are
    // valid.
    const std::vector<Chunk> queued = std::move(m_queued);
    m_queued.clear();
    for (const Chunk& q : queued) {
      const int kind = NiffObjectTypeOf(q.id);
      if (kind == kObjArticulation) Articulation(q);
      else if (kind == kObjSlur) Slur(q);
      else if (kind == kObjArpeggio) Arpeggio(q);
      else Ornament(q, nullptr);
    }
  }
  std::uint8_t* store() const { return m_store->cursors[0].pStaff; }

  void Rest(const Chunk& c) {
    if (c.body.size() < 2) return;
    const int shape = c.body[0];
    StemRequest rq;
    if (shape >= 1 && shape <= kRestShapeLast) {
      rq.code = shape;
    } else if (shape == kRestShapeMeasures) {
      const std::optional<NiffTag> count = m_r.FindTag(c, kTagRestMeasures);
      const std::optional<std::int16_t> n = count ? count->I16(0) : std::nullopt;
      // The low seven bits hold the number of measures, so 5 measures give the bit plus 5. A
      // missing count means one measure.
      rq.code = kMultiMeasureRestBit | (n ? (*n & 0x7F) : 1);
      rq.dots = m_restWidth / 2;
    } else {
      return;
    }
    const int y = StepY(static_cast<std::int8_t>(c.body[1]));
    int x = 0;
    if (!m_sliceSeen) {
      // Without a new time slice the rest shares the place of the previous chord.
      x = PreviousLeft();
    } else {
      int h = 0, v = 0;
      const bool placed = m_r.Placement(c, &h, &v);
      // An explicit placement is used as it is; a rest placed by the slice alone is shifted right
      // by half its width.
      x = MapX(m_clock.current + (placed ? h : 0)) + (placed ? 0 : m_restWidth / 2);
    }
    const int voice = VoiceOf(m_r, c);
    m_sliceSeen = false;
    const int vertical =
        StoInsertNoteAt(m_store, Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}, rq);
    if (vertical < 0) {
      ++m_counts->refused;
      return;
    }
    ++m_counts->rests;
    // The stem steps below do not apply to a multi-measure rest, so m_stem and the previous left
    // edge stay as they were.
    if (rq.code & kMultiMeasureRestBit) return;
    m_stem = StoGetCurrentStemOffset(m_store, 0);
    std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize);
    // Checks that the current stem really is the rest just inserted before its voice and
    // visibility are changed.
    if (!stem || stem[kStemCode] != rq.code) return;
    m_previousLeft = GetS16(stem, record_field::kBox);
    if (voice >= 0) StoSetStemVoice(store(), stem, voice);
    m_stemInvisible = m_invisible;
    Mark(m_stem, kStemRecordSize);
  }

  void Dot() {
    if (!m_accepted || m_invisible || m_waiting) return;
    std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize);
    // Dots are kept per chord, but the file may give one for each head. They are counted while the
    // chord has one note; after the second note they would be counted twice.
    if (!stem || (stem[stem_field::kDirection] >> stem_field::kNoteCountShift) >= 2) return;
    stem[stem_field::kDots] = static_cast<std::uint8_t>((stem[stem_field::kDots] & 0x0F) + 1);
  }

  void Accidental(int bits, bool parenthesis) {
    // While a new stem waits for its first note there is no note to change.
    std::uint8_t* note = m_waiting ? nullptr : NiffOpenRecord(m_store, m_note, kNoteRecordSize);
    if (!note) return;
    if (parenthesis) note[kNoteAccidental] |= kNoteParenthesis;
    else note[kNoteAccidental] = static_cast<std::uint8_t>((note[kNoteAccidental] & kNoteKeepBits) | bits);
  }

  bool StemDown(const std::uint8_t* stem) const { return stem[stem_field::kDirection] & stem_field::kDown; }

  void Articulation(const Chunk& c) {
    std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize);
    if (!stem) return;
    const int code = FirstWord(c);
    const int side = SideOf(c);
    // A given side wins. Otherwise a fermata goes above, and other marks go to the heads' side,
    // which is above for a down stem.
    const bool above =
        side == kSideBelow ? false : side == kSideAbove || (side == 0 && code == kArticFermata) || StemDown(stem);
    const int value = above ? kMarkAbove : kMarkBelow;
    if (code >= kArticSoftAccent && code <= kArticStaccato) {
      // Each mark has two bits: code 1 uses bits 0 and 1, code 4 bits 6 and 7. A staccato below
      // clears 0xC0 and then sets 3 << 6 = 0xC0.
      const int shift = 2 * (code - kArticSoftAccent);
      stem[kStemArticulations] =
          static_cast<std::uint8_t>((stem[kStemArticulations] & ~(3 << shift)) | (value << shift));
    } else if (code == kArticFermata) {
      stem[kStemFermata] = static_cast<std::uint8_t>((stem[kStemFermata] & ~3) | value);
    }
    // Whatever its code, the stem plays its marks with the document's values.
    std::copy(m_settings.articulationPlayback.begin(), m_settings.articulationPlayback.end(),
              stem + stem_field::kPlayFirst);
  }

  void Ornament(const Chunk& c, const Chunk* next) {
    std::uint8_t* stem = NiffOpenRecord(m_store, m_stem, kStemRecordSize);
    if (!stem) return;
    const int code = FirstWord(c);
    const int side = SideOf(c);
    // The shape of an accidental the file anchors to this ornament.
    int shape = 0;
    // Looks one object ahead and accepts the accidental only if its anchor names an ornament.
    // Visit later skips the same chunk because of that anchor.
    if (next && next->Is("acdl") && !next->body.empty()) {
      const std::optional<NiffTag> anchor = m_r.FindTag(*next, kTagAnchor);
      if (anchor && anchor->value.size() >= 4 &&
          std::string_view(reinterpret_cast<const char*>(anchor->value.data()), 4) == "ornm")
        shape = next->body[0];
    }
    // Trills come before the visibility test because an invisible one is still written and then
    // marked hidden. Other invisible ornaments are dropped.
    if (code == kOrnTrill || code == kOrnTrillLine) {
      Trill(c, stem, side, shape == 2 ? kTrillFlat : shape == 3 ? kTrillNatural : shape == 4 ? kTrillSharp : 1);
      return;
    }
    if (m_invisible) return;
    // With no side given, the ornament goes above a down stem and below an up stem.
    const bool above = side == kSideAbove || (side != kSideBelow && StemDown(stem));
    constexpr std::uint8_t kFlatBit = 0x04, kNaturalBit = 0x08, kSharpBit = 0x02;
    const std::uint8_t accidental = shape == 2 ? kFlatBit : shape == 3 ? kNaturalBit : shape == 4 ? kSharpBit : 0;
    // Zero stands for a code without a field in the stem, which then stays unchanged.
    std::size_t at = 0;
    if (code == kOrnMordent) at = kStemMordent;
    else if (code == kOrnInvertedMordent) at = kStemInvertedMordent;
    else if (code == kOrnTurn) at = kStemTurn;
    // Side and accidental share one byte, and an earlier ornament of the same kind is replaced.
    // Above with shape 4 gives 0x80 | 0x02 = 0x82.
    if (at != 0) stem[at] = static_cast<std::uint8_t>((above ? kOrnamentAbove : kOrnamentBelow) | accidental);
  }

  // The reader is held by reference, as are the settings below, so both must outlive the walk.
  const NiffReader& m_r;
  ScoreStore* m_store;
  int m_pass;
  NiffChordCounts* m_counts;
  Rect16 m_staff{};
  std::optional<NiffRectMapper> m_map;
  int m_headWidth = 0, m_restWidth = 0;
  NiffSliceClock m_clock;
  bool m_sliceSeen = false, m_invisible = false;
  bool m_accepted = false, m_above = false, m_placed = false, m_stemInvisible = false, m_waiting = false;
  int m_flags = 0, m_voice = -1, m_placeX = 0, m_placeY = 0;
  // Offsets of the current stem and note within the staff, and the page x of the chord's first
  // head, which added notes reuse.
  int m_stem = -1, m_note = -1, m_headX = 0;
  std::optional<int> m_previousLeft;
  std::optional<Chunk> m_beam, m_tremolo;
  std::vector<Chunk> m_queued;
  std::map<int, OpenSlur> m_slurs;
  bool m_glissandoOpen = false;
  int m_previous = kObjNone;
  NiffPendingTie m_tieAt;
  const NiffChordSettings& m_settings;
  std::map<int, OpenTuplet> m_tuplets;
  std::map<int, PendingArpeggio> m_arpeggios;  // by chord place
  std::vector<PendingTrill> m_trills;
  // Tuplet pieces read since the last inserted chord, waiting for the next stem.
  std::vector<OpenTuplet> m_pushed;
};

}  // namespace

int NiffNoteCode(int shape, int extra) {
  // Shapes outside 1 to 4 are treated as a filled head. Extra flags then raise the code up to the
  // limit: 4 with 2 flags is 6, and 4 with 7 flags stops at 9.
  const int base = shape >= kShapeBreve && shape <= kShapeFilled ? shape : kShapeFilled;
  return std::min(base + std::max(extra, 0), kMaxCode);
}

int NiffAccidentalBits(int shape) {
  constexpr std::uint8_t kBits[] = {0, 0x30, 0x20, 0x08, 0x80, 0xC0};
  // Unknown shapes give 0, which removes an accidental when written to a note.
  return shape >= 1 && shape <= 5 ? kBits[shape] : 0;
}

// Folds any number into the four voices, so 5 becomes 1. A negative value can give a negative
// remainder, which callers treat as no voice.
int NiffVoice(int value) { return value % kVoices; }

void NiffConvertStaffChords(const NiffReader& reader, ScoreStore* store, std::size_t staff, NiffChordCounts* counts,
                            const NiffChordSettings& settings) {
  const std::vector<Chunk> objects = reader.StaffObjects(staff);
  bool graces = false;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !graces) break;
    // A new walk per pass restarts the clock and all pending state, so nothing is carried over
    // from the ordinary chords to the grace pass.
    StaffWalk walk(reader, store, staff, pass, counts, settings);
    for (std::size_t i = 1; i < objects.size(); ++i)
      walk.Visit(objects[i], i + 1 < objects.size() ? &objects[i + 1] : nullptr);
    // The pending symbols are written before the walk ends, as they exist only in its members.
    // Their chords are looked up in the store, so this must follow the whole loop.
    walk.WriteSlurs();
    walk.WriteArpeggios();
    walk.WriteTrills();
    graces = walk.sawGrace;
  }
}

}  // namespace qv::niff
