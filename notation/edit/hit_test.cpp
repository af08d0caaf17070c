// Hit-testing records and picking a symbol from the score.

#include <array>
#include <cstdlib>

#include "notation/edit/score_editor.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {

namespace {

using namespace palette;

// Tags that yield to every other tag where boxes overlap, lowest rank first.
constexpr std::array<RecordTag, 17> kHitPriority{kTagGuch, kTagTemk,    kTagAcct, kTagCres,    kTagRitt,    kTagSfzd,
                                                 kTagTieb, kTagTieEnd,  kTagTupl, kTagTril,    kTagTrilEnd, kTagPedd,
                                                 kTagSlur, kTagSlurEnd, kTagDyna, kTagDynaEnd, kTagBeam};

// A smaller rank wins in FindRecordAt. Tags outside the list get -1 and so beat all listed ones: a
// kTagGuch record (0) wins over a kTagBeam record (16), but yields to a clef.
int HitPriority(RecordTag tag) {
  for (std::size_t i = 0; i < kHitPriority.size(); ++i)
    if (kHitPriority[i] == tag) return static_cast<int>(i);
  return -1;
}

struct CodeToId {
  int code, id;
};
int Lookup(std::initializer_list<CodeToId> table, int code, int fallback) {
  for (const CodeToId& e : table)
    if (e.code == code) return e.id;
  return fallback;
}

// The range test comes first, so the single barline stands in for unlisted kinds within the range,
// while a kind outside it gives 0.
int BarlineSymbol(int kind) {
  if (kind < barl_field::kFirstKind || kind > barl_field::kLastKind) return 0;
  return Lookup({{129, 16456}, {131, 16457}, {132, 16458}, {136, 16459}, {137, 16460}, {140, 16461}}, kind,
                kBarlineSingle);
}

int ClefSymbol(int code) {
  return Lookup({{1, 16447},
                 {2, 16448},
                 {3, 16449},
                 {4, 16450},
                 {5, 16451},
                 {6, 16452},
                 {7, 16453},
                 {8, 16454},
                 {9, 16455},
                 {10, 16553}},
                code & clef_field::kCodeMask, 0);
}

// The two low bits are masked off before the lookup, so 0x82 reads as 0x80, a sharp.
int AccidentalSymbol(std::uint8_t code) {
  return Lookup({{0x80, kSharp}, {0xC0, kDoubleSharp}, {0x20, kFlat}, {0x30, kDoubleFlat}, {0x08, kNatural}}, code & ~3,
                0);
}

int KeySymbol(int kind, int count) {
  // A key without accidentals is C major whatever its kind.
  if (count == 0) return kKeyFirst;
  // Counts start at 1 here, hence the - 1: three sharps give kKeySharpsFirst + 2. Any kind other
  // than kSharps is taken as flats.
  if (count < 0 || count > kysg_field::kMaxCount) return 0;
  return (kind == kysg_field::kSharps ? kKeySharpsFirst : kKeyFlatsFirst) + count - 1;
}

// Packs the numerator into the high byte so that one comparison tests both numbers: 3/4 is 3 * 256
// + 4 = 772. A result of 0 means no ready-made symbol, and PickSymbolAt then falls back to
// kTimeFree.
int TimeSymbol(int numerator, int denominator) {
  const int packed = numerator << 8 | denominator;
  return Lookup({{0 << 8 | 4, 16474},
                 {0 << 8 | 2, 16475},
                 {2 << 8 | 2, 16476},
                 {2 << 8 | 4, 16477},
                 {3 << 8 | 4, 16478},
                 {4 << 8 | 4, 16479},
                 {3 << 8 | 8, 16480},
                 {6 << 8 | 8, 16481}},
                packed, 0);
}

// Uses the same packing as TimeSymbol; 0 sends PickSymbolAt to the custom tuplet.
int TupletSymbol(int actual, int normal) {
  return Lookup({{3 << 8 | 2, kTriplet},
                 {2 << 8 | 3, kTuplet2in3},
                 {4 << 8 | 3, kTuplet4in3},
                 {5 << 8 | 4, kTuplet5in4},
                 {6 << 8 | 4, kTuplet6in4},
                 {7 << 8 | 2, kTuplet7in2}},
                actual << 8 | normal, 0);
}

// The accent bits of a stem hold an accent or a soft accent.
constexpr std::uint8_t kAccentBits = 0x0c, kSoftAccentBits = 0x03;
// ArticulationSymbol tests the two halves separately, so together they must cover exactly the bits
// of the field.
static_assert((kAccentBits | kSoftAccentBits) == stem_field::kAccentBits);

// The first articulation of a stem, 0 when it has none.
int ArticulationSymbol(const std::uint8_t* stem) {
  // The order of the tests is the precedence: a stem with both staccato and fermata reports
  // staccato, because one symbol is returned.
  const std::uint8_t marks = stem[stem_field::kArticulations];
  if (marks & stem_field::kStaccatoBits) return kStaccato;
  if (marks & stem_field::kTenutoBits) return kTenuto;
  if (marks & kAccentBits) return kAccent;
  if (marks & kSoftAccentBits) return kSoftAccent;
  if (stem[stem_field::kMordent]) return kMordent;
  if (stem[stem_field::kInvertedMordent]) return kInvertedMordent;
  if (stem[stem_field::kFermata] & stem_field::kFermataBits) return kFermata;
  if (stem[stem_field::kTurn]) return kTurn;
  return 0;
}

// An unknown tag or subtype gives 0, which the selection loop in PickSymbolAt skips.
int CatalogSymbol(const CSymbolCatalog& catalog, RecordTag tag, int subtype) {
  const SymbolGroupEntry* e = catalog.GetEntry(catalog.FindByTag(tag, subtype));
  return e ? e->paletteId : 0;
}

constexpr int kPedalLineStyleA = 16;

}  // namespace

// Turns `point` from page into staff coordinates in place, and PickSymbolAt goes on using the
// converted point. Returns the offset of the winning record, or -1 when no box contains the point.
int CScoreEditor::FindRecordAt(int cursor, Point& point) {
  Point origin;
  GetStaffOrigin(origin, cursor);
  point.x -= origin.x, point.y -= origin.y;
  StaffRecordView view(GetStore(), cursor);
  if (!view.ok()) return -1;
  int candidate = -1, candidateRank = 0;
  for (int off = 0; off >= 0 && off < view.RecordBytes(); off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    const RecordTag tag = RecordTag::Of(r);
    // The second test makes sure that the whole box lies within the data before it is read.
    if (!tag.HasRect() || !view.At(off, static_cast<int>(record_field::kBox) + 8)) continue;
    const Rect16 box = GetRect(r, record_field::kBox);
    if (box.right < box.left) continue;
    // Left and top edges belong to the box, right and bottom edges do not, so boxes that share an
    // edge never both match.
    if (point.x < box.left || point.x >= box.right || point.y < box.top || point.y >= box.bottom) continue;
    const int rank = HitPriority(tag);
    // With <=, a later record wins over an earlier one of equal rank.
    if (candidate < 0 || rank <= candidateRank) candidate = off, candidateRank = rank;
  }
  return candidate;
}

// Gives the record's box in page coordinates and returns its width. A record that is missing, has
// no box or is cut short yields an empty rectangle and 0.
int CScoreEditor::GetRecordPageRect(int offset, Rect* out) {
  StaffRecordView view(GetStore(), 0);
  const std::uint8_t* r = view.At(offset);
  Rect rect{};
  if (r && RecordTag::Of(r).HasRect() && view.At(offset, static_cast<int>(record_field::kBox) + 8)) {
    const Rect16 box = GetRect(r, record_field::kBox);
    Point origin;
    GetStaffOrigin(origin, 0);
    rect = Rect{box.left + origin.x, box.top + origin.y, box.right + origin.x, box.bottom + origin.y};
  }
  if (out) *out = rect;
  return rect.right - rect.left;
}

// Collects the palette symbols that would recreate the clicked object, then selects them and
// switches to insert mode. One record can give several symbols, such as a note value with a beam
// and a dot. The early returns of 0 leave the palettes as they were.
int CScoreEditor::PickSymbolAt(int cursor, int x, int y) {
  Point point{x, y};
  const int offset = FindRecordAt(cursor, point);
  if (offset < 0) return 0;
  StaffRecordView view(GetStore(), cursor);
  const std::uint8_t* r = view.At(offset);
  if (!r) return 0;
  const RecordTag tag = RecordTag::Of(r);
  SymbolPaletteSet& palettes = NotaPalettes();

  std::vector<int> symbols;
  // A field beyond the end of a short record reads as 0 instead of running past the data.
  const auto fieldAt = [&](std::size_t at) { return view.At(offset, static_cast<int>(at) + 1) ? r[at] : 0; };
  const auto addStemSymbols = [&](int stemOffset, bool grace) {
    const std::uint8_t* stem = view.At(stemOffset, static_cast<int>(field::kStemSize));
    if (!stem) return;
    const int value = stem[field::kStemValue];
    const bool rest = view.NotesOf(stemOffset).empty();
    // Values count from 1 at the breve, so value 3 gives kNoteBreve + 2 and the upper limit lands
    // exactly on kNote128th. A stem without notes is a rest and is shifted by kRestOffset; values
    // outside the range add no symbol.
    if (value & field::kStemMultiRest) symbols.push_back(kMultiMeasureRest);
    else if (value >= 1 && value <= kNote128th - kNoteBreve + 1)
      symbols.push_back(kNoteBreve + value - 1 + (rest ? kRestOffset : 0));
    if (stem[field::kStemFlags] & field::kStemBeamed) {
      // The byte holds two counts, one in each half. 0x02 has just the low half and picks the
      // right beam, 0x20 just the high half and picks the left beam, and 0x22 has both and picks
      // the middle beam.
      const int counts = stem[stem_field::kBeams];
      symbols.push_back(counts <= 15 ? kRightBeam : (counts & 15) == 0 ? kLeftBeam : kMiddleBeam);
    }
    if (stem[field::kStemDots] & 15) symbols.push_back(kDot);
    if (grace) symbols.push_back(kGraceNote);
  };

  if (LineMarkCatalog().FindByTagAndKind(tag, -1, tag[3]) >= 0) {
    const std::uint8_t* start = r;
    if (!tag.HasRect()) {
      start = nullptr;
      const int link = Get16(r, span_field::kPartLink);
      for (int off = 0; off >= 0 && off < offset; off = view.Next(off)) {
        const std::uint8_t* s = view.At(off, static_cast<int>(span_field::kLineStyle) + 1);
        if (s && RecordTag::Of(s).SharesStem(tag) && RecordTag::Of(s).HasRect() &&
            Get16(s, record_field::kLinkId) == link)
          start = s;
      }
    } else if (!view.At(offset, static_cast<int>(span_field::kLineStyle) + 1)) {
      start = nullptr;
    }
    if (start) symbols.push_back(CatalogSymbol(LineMarkCatalog(), RecordTag::Of(start), start[span_field::kLineStyle]));
  } else if (DynamicMarkCatalog().FindByTag(tag, -1) >= 0) {
    symbols.push_back(CatalogSymbol(DynamicMarkCatalog(), tag, fieldAt(mark_field::kCode)));
  } else if (TechniqueMarkCatalog().FindByTag(tag, -1) >= 0) {
    symbols.push_back(CatalogSymbol(TechniqueMarkCatalog(), tag, fieldAt(mark_field::kCode)));
  } else if (tag == kTagSlur || tag == kTagSlurEnd) {
    symbols.push_back(kSlur);
  } else if (tag == kTagText) {
    symbols.push_back(kText);
  } else if (tag == kTagTril || tag == kTagTrilEnd) {
    symbols.push_back(kTrill);
  } else if (tag == kTagTieb || tag == kTagTieEnd) {
    symbols.push_back(kTie);
  } else if (tag == kTagArpg) {
    symbols.push_back(kArpeggio);
  } else if (tag == kTagTemk) {
    symbols.push_back(kMetronomeMark);
  } else if (tag == kTagGuch) {
    symbols.push_back(kGuitarChord);
  } else if (tag == kTagPedd) {
    symbols.push_back(fieldAt(span_field::kPedalStyle) == kPedalLineStyleA ? kPedalLineA : kPedalLineB);
  } else if (tag == kTagRepe) {
    symbols.push_back(CatalogSymbol(RepeatWordCatalog(), tag, fieldAt(mark_field::kCode)));
  } else if (tag == kTagTemp) {
    const int code = fieldAt(tempo_mark_field::kWordCode);
    // Codes 1 to 8 map to consecutive ids from kTempoWordFirst; any other code adds nothing,
    // though the call still resets the palettes and returns 1.
    if (code >= 1 && code <= 8) symbols.push_back(kTempoWordFirst + code - 1);
  } else if (tag == kTagBarl) {
    symbols.push_back(BarlineSymbol(fieldAt(barl_field::kKind)));
  } else if (tag == kTagClef) {
    symbols.push_back(ClefSymbol(fieldAt(clef_field::kCode)));
  } else if (tag == kTagDyna || tag == kTagDynaEnd) {
    symbols.push_back(Lookup({{1, kHairpinCresc}, {2, kHairpinDim}}, fieldAt(pair_field::kHairpinKind), 0));
  } else if (tag == kTagKysg) {
    symbols.push_back(KeySymbol(fieldAt(kysg_field::kKind), fieldAt(kysg_field::kCount)));
  } else if (tag == kTagTmsg) {
    const int n = fieldAt(tmsg_field::kNumerator), d = fieldAt(tmsg_field::kDenominator);
    int id = TimeSymbol(n, d);
    // A signature outside the table is picked up as the free one, with its numbers stored in the
    // palette values so that the symbol carries them.
    if (id == 0) {
      id = kTimeFree;
      palettes.m_values.timeNumerator = static_cast<std::int16_t>(n);
      palettes.m_values.timeDenominator = static_cast<std::int16_t>(d);
    }
    symbols.push_back(id);
  } else if (tag == kTagTupl || tag == kTagTuplCont) {
    // The continuation record keeps its two numbers in different fields from the first part, so
    // the tag decides where to read.
    const bool cont = tag == kTagTuplCont;
    const int actual = fieldAt(cont ? tupl_field::kContNumber : tupl_field::kNumber);
    const int normal = fieldAt(cont ? tupl_field::kContBase : tupl_field::kBase);
    int id = TupletSymbol(actual, normal);
    if (id == 0) {
      id = kCustomTuplet;
      palettes.m_values.groupDivisions = static_cast<std::int16_t>(actual);
      palettes.m_values.groupValue = static_cast<std::int16_t>(normal);
    }
    symbols.push_back(id);
  } else if (tag == kTagStem) {
    // Whether a stem is a grace note is told by the tag of the chord that owns it, not by the stem
    // itself.
    const int chord = view.VoiceOfStem(offset);
    const std::uint8_t* c = chord >= 0 ? view.At(chord) : nullptr;
    addStemSymbols(offset, c && kTagGrcn.Matches(c));
  } else if (tag == kTagGrcn) {
    const std::vector<int> stems = view.StemsOf(offset);
    if (!stems.empty()) addStemSymbols(stems.front(), true);
  } else if (tag == kTagVrte) {
    const std::vector<int> stems = view.StemsOf(offset);
    const std::uint8_t* stem = stems.empty() ? nullptr : view.At(stems.front(), static_cast<int>(field::kStemSize));
    if (stem) {
      // The first stem's box divides the click into zones: right of it picks the dot, above or
      // below it the articulation, left of it an accidental. A click inside the box picks nothing
      // here.
      const Rect16 box = GetRect(stem, record_field::kBox);
      if (point.x >= box.right) {
        if (stem[field::kStemDots] & 15) symbols.push_back(kDot);
      } else if (point.x >= box.left) {
        if (point.y < box.top || point.y >= box.bottom) symbols.push_back(ArticulationSymbol(stem));
      } else {
        // The accidental of the note nearest the click's staff position.
        StaffMetrics metrics;
        LoadStaffMetrics(cursor, nullptr, metrics);
        // The fallback of 1 keeps the division below from dividing by zero when no spacing is
        // known.
        const int spacing = metrics.pageSpacing > 0 ? metrics.pageSpacing : 1;
        // A step is half a line spacing and steps grow upwards while y grows downwards. With a
        // spacing of 8, y = 12 gives (24 + 4) / 8 = 3, three steps below the top line. Half the
        // spacing is added with the sign of y because integer division cuts towards zero; y = -12
        // gives three steps above.
        const int clickStep =
            note_field::kTopLineStep - (2 * point.y + (point.y >= 0 ? spacing / 2 : -spacing / 2)) / spacing;
        // Notes without an accidental are passed over even when they lie nearer to the click. At
        // equal distance the note found first stays.
        int best = -1, bestDistance = 0;
        for (int s : stems)
          for (const std::uint8_t* note : view.NotesOf(s)) {
            const int id = AccidentalSymbol(note[field::kNoteAccidental]);
            const int distance = std::abs(note[field::kNoteStep] - clickStep);
            if (id != 0 && (best < 0 || distance < bestDistance)) best = id, bestDistance = distance;
          }
        if (best > 0) symbols.push_back(best);
      }
    }
  } else {
    return 0;
  }

  // A pick-up is no press of a palette button: the value dialogs stay shut.
  palettes.ResetStates(true);
  // Held through all the selections and cleared after the last, so each SelectSymbol call sees the
  // restoring state.
  palettes.SetFlagBits(0, edit_mode::kRestoring);
  for (int id : symbols)
    if (id != 0) palettes.SelectSymbol(id);
  palettes.SetFlagBits(edit_mode::kRestoring, 0);
  // Set after the selections, so insert is the final mode whatever selecting the symbols did to
  // it.
  palettes.SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  palettes.RefreshCursor(false);
  return 1;
}

// The tests run from the strongest claim to the weakest: voice line and delete modes first, then
// the selection flags, and the symbol id last. An id thus matters only when none of those modes is
// active.
int CScoreEditor::GetTrackingStyle(int id) const {
  constexpr int kRubberBand = 32, kNoTracking = 0, kSelectRight = 17, kSelect = 3, kPointDrag = 9, kLineDrag = 15;
  const std::uint32_t w = NotaPalettes().Mode();
  const std::uint32_t mode = w & edit_mode::kModeMask;
  if (mode == edit_mode::kVoiceLine) return kRubberBand;
  if (mode == edit_mode::kDeleteGroup) return kNoTracking;
  if (w & edit_mode::kSelect) return (w & edit_mode::kSelectRight) ? kSelectRight : kSelect;
  if (w & edit_mode::kSelectRight) return kSelectRight;
  // This has to precede the list lookups, so that a trill being inserted gets no tracking whatever
  // the lists hold.
  if (id == kTrill && (w & edit_mode::kInsert)) return kNoTracking;
  if (NotaIndexInList(id, palette_list::kTrackPoint) >= 0) return kPointDrag;
  // The range check precedes the narrowing to 16 bits; without it an id of 65537 would be looked
  // up as 1.
  if (NotaIndexInList(id, palette_list::kTrackDrag) >= 0 ||
      (id > 0 && id <= 0xFFFF && LineMarkCatalog().FindById(static_cast<std::uint16_t>(id)) >= 0))
    return kLineDrag;
  return kNoTracking;
}

}  // namespace qv::notation
