#include "recognition/finish/cleanup_passes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "platform/core/byte_order.h"
#include "recognition/options.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/score_clipboard.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/notes.h"
#include "score/store/records.h"
#include "score/store/records/all.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"
#include "score/store/voices.h"

namespace qv::rec {

namespace {

using notation::StaffRecordView;

// The accidental code lives above the two low bits of the note's byte.
constexpr std::uint8_t kAccidentalBits = 0xfc;
// How far left of a page-turn slur's start its note is looked for.
constexpr int kSlurNoteReach = 10;
// The value code of a whole note, a chord drawn without a stem.
constexpr std::uint8_t kStemlessValue = 2;
// Beyond two line spacings, how far two voices' stems may overlap.
constexpr int kOverlapAllowance = 3;
// Tie sides as curve directions.
constexpr int kAbove = 0, kBelow = 1;

Rect16 BoxOf(const std::uint8_t* record) { return RecordView(record).Box(); }

Rect16 Normalised(Rect16 r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

bool Intersect(const Rect16& a, const Rect16& b) {
  Rect16 out;
  return StoIntersectRect(out, a, b);
}

std::uint8_t* Tagged(const StaffRecordView& view, int off, RecordTag tag, std::size_t size) {
  std::uint8_t* r = view.At(off, static_cast<int>(size));
  return r && StoTagIs(r, tag) ? r : nullptr;
}

int DirectionBits(const std::uint8_t* stem) {
  return StemView(stem).DirectionBits() & (stem_field::kDown | stem_field::kUp);
}

bool ExtentsOverlap(const Rect16& a, const Rect16& b) { return a.top <= b.bottom && b.top <= a.bottom; }

// Removes the record (a voice record with its whole chord) at the offset of
// the cursor's open staff.
bool DeleteRecordAt(ScoreStore* store, int cursor, const StaffRecordView& view, int off) {
  std::uint8_t* r = view.At(off);
  if (!r) return false;
  const int size = StoGetRecordSize(r, view.RecordBytes() - off);
  if (size <= 0 || StoSetCurrentRecord(store, cursor, off) != off) return false;
  return StoDeleteBytes(store, cursor, size) != nullptr;
}

int CurveId(const std::uint8_t* curve) { return Get16(curve, curve_field::kId); }

}  // namespace

int CurveDirection(std::span<const std::uint8_t> curve) {
  if (curve.size() < curve_field::kPointsEnd) return -1;
  const auto y = [&](int i) { return GetS16(curve.data(), curve_field::kPointY[i]); };
  // The control points bulge away from the notes.
  return y(1) + y(2) < y(0) + y(3) ? 0 : 1;
}

int AutoJoinDistance(int setting, int spacingUnit) {
  if (setting <= 0 || spacingUnit <= 0) return 0;
  return setting == 1 ? spacingUnit / 8 : (setting - 1) * spacingUnit / 4;
}

int CScorePass::Run(const PassProgress* progress) {
  CursorPosition saved;
  StoSaveCursorPosition(m_store, m_cursor, saved);
  const bool shown = progress != nullptr && progress->begin && progress->step && progress->end;
  if (shown) {
    constexpr int kMostSteps = 32767;
    int staves = 0;
    StoForEachStaff(m_store, m_cursor, [&](const StoPlace&) { return ++staves < kMostSteps; });
    progress->begin(kMsgProcessing, staves);
  }
  int result = 1;
  StoForEachStaff(m_store, m_cursor, [&](const StoPlace& at) {
    m_place = at;
    if (shown) progress->step();
    result = ProcessStaff();
    return result != 0;
  });
  if (shown) progress->end();
  StoRestoreCursorPosition(m_store, m_cursor, saved);
  return result;
}

Rect16 CScorePass::StaffBox() const {
  const std::uint8_t* staff = m_store->cursors[static_cast<std::size_t>(m_cursor)].pStaff;
  return staff ? GetRect(staff, layout::kStaffRect) : Rect16{};
}

int CScorePass::StaffHeight() const {
  const Rect16 box = StaffBox();
  return std::max(box.bottom - box.top, 0);
}

int CEmptyChordPass::ProcessStaff() {
  StaffRecordView view(m_store, m_cursor);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!StoTagIs(r, kTagVrte) && !StoTagIs(r, kTagGrcn)) continue;
    const std::vector<int> stems = view.StemsOf(off);
    const bool unbounded = StoIsRectEmpty(BoxOf(r)) || std::any_of(stems.begin(), stems.end(), [&](int s) {
                             return StoIsRectEmpty(BoxOf(view.At(s)));
                           });
    if (!unbounded) continue;
    m_editor.LayoutChord(off, 0, m_cursor);
    view = StaffRecordView(m_store, m_cursor);
  }
  const Rect16 staff = StaffBox();
  const int width = staff.right - staff.left;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    std::uint8_t* r = view.At(off, record_field::kHeaderSize);
    if (!StoTagIs(r, kTagSend)) continue;
    if (GetS16(r, record_field::kBoxLeft) < width) {
      const int left = width + StaffHeight();
      Set16(r, record_field::kBoxLeft, left);
      Set16(r, record_field::kBoxRight, left + 1);
    }
    break;
  }
  return 1;
}

void CSignatureZonePass::CollectZones(const StaffRecordView& view) {
  m_zones.clear();
  const int h = StaffHeight();
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off, record_field::kHeaderSize);
    if (!StoTagIs(r, kTagKysg) && !StoTagIs(r, kTagClef) && !StoTagIs(r, kTagTmsg)) continue;
    Rect16 zone = Normalised(BoxOf(r));
    // A key stands where its own x says; a box laid out from a record
    // before it (a key after a staff's last barline) would guard the
    // notes of the last measure instead.
    if (StoTagIs(r, kTagKysg) && view.At(off, kysg_field::kX + 2)) {
      const int x = GetS16(r, kysg_field::kX);
      zone.right = static_cast<std::int16_t>(x + (zone.right - zone.left));
      zone.left = static_cast<std::int16_t>(x);
    }
    // A signature at the staff's start guards the whole head of the staff.
    if (zone.left < 2 * h) {
      zone.left = static_cast<std::int16_t>(std::min<int>(zone.left, 0));
      zone.top = static_cast<std::int16_t>(std::min<int>(zone.top, -h));
      zone.bottom = static_cast<std::int16_t>(std::max<int>(zone.bottom, 2 * h));
    }
    auto into = std::find_if(m_zones.begin(), m_zones.end(), [&](const Rect16& z) { return Intersect(z, zone); });
    if (into != m_zones.end()) StoUnionRect(*into, *into, zone);
    else if (static_cast<int>(m_zones.size()) < kMaxZones) m_zones.push_back(zone);
  }
}

int CSignatureZonePass::ProcessStaff() {
  CollectZones(StaffRecordView(m_store, m_cursor));
  if (m_zones.empty()) return 1;
  for (int deleted = 0; deleted < kMaxDeletions; ++deleted) {
    StaffRecordView view(m_store, m_cursor);
    int stray = -1;
    for (int off = 0; off >= 0 && stray < 0; off = view.Next(off)) {
      const std::uint8_t* r = Tagged(view, off, kTagStem, stem_field::kSize);
      if (!r) continue;
      const Rect16 box = Normalised(BoxOf(r));
      // A chord that starts left of a signature stands before it: a clef
      // change drawn close after a chord takes in part of its head's columns.
      if (std::any_of(m_zones.begin(), m_zones.end(),
                      [&](const Rect16& z) { return Intersect(z, box) && box.left >= z.left; }))
        stray = view.VoiceOfStem(off);
    }
    if (stray < 0 || !DeleteRecordAt(m_store, m_cursor, view, stray)) break;
  }
  return 1;
}

int CClefAfterChordPass::ProcessStaff() {
  int moved = 0;
  for (; moved < kMaxMoves; ++moved) {
    const StaffRecordView view(m_store, m_cursor);
    int clef = -1, chord = -1;
    for (int off = 0; off >= 0 && chord < 0; off = view.Next(off)) {
      const std::uint8_t* r = Tagged(view, off, kTagClef, clef_field::kSize);
      if (!r || !ClefView(r).IsChange()) continue;
      const int next = view.Next(off);
      const std::uint8_t* v = next >= 0 ? Tagged(view, next, kTagVrte, vrte_field::kSize) : nullptr;
      if (v && Normalised(BoxOf(v)).left < Normalised(BoxOf(r)).left) clef = off, chord = next;
    }
    if (chord < 0) break;
    const int clefSize = chord - clef;
    const int chordSize = StoGetRecordSize(view.At(chord), view.RecordBytes() - chord);
    if (chordSize <= 0) break;
    const std::vector<std::uint8_t> bytes(view.At(clef), view.At(clef) + clefSize);
    if (StoSetCurrentRecord(m_store, m_cursor, clef) != clef || !StoDeleteBytes(m_store, m_cursor, clefSize)) break;
    const int at = clef + chordSize;
    std::uint8_t* into =
        StoSetCurrentRecord(m_store, m_cursor, at) == at ? StoInsertBytes(m_store, m_cursor, clefSize) : nullptr;
    if (!into) {
      // The clef goes back where it was rather than being lost.
      StoSetCurrentRecord(m_store, m_cursor, clef);
      if (std::uint8_t* back = StoInsertBytes(m_store, m_cursor, clefSize)) std::copy(bytes.begin(), bytes.end(), back);
      break;
    }
    std::copy(bytes.begin(), bytes.end(), into);
  }
  // Keys after a moved clef learn the clef they follow again.
  if (moved > 0) StoRefreshStaffAttributes(m_store, m_cursor);
  return 1;
}

namespace {

struct Whole {
  std::int64_t num = 0, den = 1;
};
bool Equal(Whole a, Whole b) { return a.num * b.den == b.num * a.den; }
// Kept in lowest terms over the least common denominator: a measure's many
// values summed unreduced overflow.
Whole Sum(Whole a, Whole b) {
  const std::int64_t den = a.den / std::gcd(a.den, b.den) * b.den;
  const std::int64_t num = a.num * (den / a.den) + b.num * (den / b.den);
  const std::int64_t g = std::gcd(num, den);
  return {num / g, den / g};
}

// One change that would shorten a measure: what it takes away.
struct Mend {
  enum Kind { kRest, kDot, kValue } kind;
  int stem;
  Whole by;
};

// Two stems side by side pointing the same way, each a quarter with neither
// flag nor beam or an eighth with a flag, not both eighths: eighths whose
// beam was missed or read as a flag. Halving the quarters takes `by` away.
struct BeamPair {
  int first, second;
  bool halveFirst, halveSecond;
  Whole by;
};

constexpr int kQuarterValue = 4, kEighthValue = 5, kEighthsInWhole = 8;
// A sixteenth rest: the shortest put back for a signature taken away.
constexpr int kShortestRestValue = 6;

bool PlainQuarter(const StemView& stem) {
  return stem.NoteCount() > 0 && stem.Value() == kQuarterValue && stem.Dots() == 0 && !stem.IsBeamed() &&
         !stem.IsFlagged();
}

bool FlaggedEighth(const StemView& stem) {
  return stem.NoteCount() > 0 && stem.Value() == kEighthValue && stem.Dots() == 0 && !stem.IsBeamed() &&
         stem.IsFlagged();
}

// A beam over notes of one value, none dotted nor in a tuplet, that would
// fit its beat as a tuplet: `count` notes in the time of `base`, taking `by`
// away. `odd` when the notes as written fill no whole number of beats, as
// only a tuplet's do.
struct TupletGroup {
  int first, last, count, base;
  Whole by;
  bool odd;
};

// The time a tuplet of that many notes takes, in notes of its value: the
// largest power of two below the count (a triplet in the time of two, five
// or six or seven in the time of four).
constexpr int TupletBase(int count) {
  int base = 1;
  while (base * 2 < count) base *= 2;
  return base;
}
constexpr int kFewestInTuplet = 3, kMostInTuplet = 7;
// A compound meter's beat holds three of its units.
constexpr int kCompoundBeat = 3;

bool Compound(notation::TimeSignature sig) {
  return sig.numerator % kCompoundBeat == 0 && sig.numerator > kCompoundBeat && sig.denominator >= kEighthsInWhole;
}

// The sets of items that take exactly `excess` away (each its `by`), no
// two of a set clashing, at most `most` of them. Items are in staff order;
// `clashes(a, b)` for a before b.
template <class Item, class Clashes>
std::vector<std::vector<int>> Covers(const std::vector<Item>& items, Whole excess, Clashes clashes, int most) {
  constexpr std::size_t kMostItems = 12;
  std::vector<std::vector<int>> found;
  if (items.empty() || items.size() > kMostItems) return found;
  for (unsigned set = 1; set < (1u << items.size()) && static_cast<int>(found.size()) < most; ++set) {
    Whole sum;
    const Item* last = nullptr;
    bool disjoint = true;
    std::vector<int> chosen;
    for (std::size_t i = 0; i < items.size() && disjoint; ++i) {
      if (!(set & (1u << i))) continue;
      disjoint = !last || !clashes(*last, items[i]);
      last = &items[i];
      sum = Sum(sum, items[i].by);
      chosen.push_back(static_cast<int>(i));
    }
    if (disjoint && Equal(sum, excess)) found.push_back(std::move(chosen));
  }
  return found;
}

// The missed beams of disjoint pairs that take exactly `excess` away.
std::vector<std::vector<int>> PairCovers(const std::vector<BeamPair>& pairs, Whole excess) {
  constexpr int kMostCovers = 8;
  // Pairs are in staff order: a shared stem is the last one's second.
  return Covers(
      pairs, excess, [](const BeamPair& a, const BeamPair& b) { return a.second == b.first; }, kMostCovers);
}

// What one measure of the staff holds, read under `sig`: the length of its
// one voice and the changes that would shorten it (grace notes left out,
// `graces` when there were any).
// `single` is false for more than one voice or stem a chord or a multi-measure rest,
// whose time the sum does not tell; `tuplets` when a tuplet was read, whose
// time it tells (its stems are then left as read); `fills` when a rest
// fills the measure whatever its signature.
struct StemAt {
  int stem;
  Whole length;
  bool note, tuplet, beamed;
  int height;  // of its box, page units
};
struct MeasureRead {
  Whole sum;
  std::vector<StemAt> stems;
  bool single = true, fills = false, signature = false, tuplets = false, graces = false;
  std::vector<Mend> mends;
  std::vector<BeamPair> pairs;
  std::vector<TupletGroup> groups;
};

// What follows a stem before the next chord: whether it starts a beam or
// goes on in one, and whether it is in a tuplet.
struct StemLinks {
  bool beamStart = false, beamCont = false, tuplet = false;
};

StemLinks LinksOf(const StaffRecordView& view, int stem) {
  StemLinks l;
  for (int off = view.Next(stem); off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r || StoTagIs(r, kTagVrte) || StoTagIs(r, kTagStem) || StoTagIs(r, kTagGrcn) || StoTagIs(r, kTagBarl) ||
        StoTagIs(r, kTagSend))
      break;
    l.beamStart = l.beamStart || StoTagIs(r, kTagBeam);
    l.beamCont = l.beamCont || StoTagIs(r, kTagBeamCont);
    l.tuplet = l.tuplet || StoTagIs(r, kTagTupl) || StoTagIs(r, kTagTuplCont);
  }
  return l;
}

// The beamed groups of the measure's stems (offsets in staff order) that
// would fit as tuplets.
std::vector<TupletGroup> TupletGroups(const StaffRecordView& view, const std::vector<int>& stems,
                                      notation::TimeSignature sig) {
  std::vector<TupletGroup> groups;
  for (std::size_t i = 0; i < stems.size();) {
    const StemView head(view.At(stems[i], stem_field::kSize));
    const StemLinks links = LinksOf(view, stems[i]);
    std::size_t j = i + 1;
    if (!links.beamStart || links.tuplet || head.NoteCount() == 0 || head.Dots() > 0) {
      i = j;
      continue;
    }
    bool plain = true;
    for (; j < stems.size(); ++j) {
      const StemLinks next = LinksOf(view, stems[j]);
      if (!next.beamCont) break;
      const StemView s(view.At(stems[j], stem_field::kSize));
      plain = plain && !next.tuplet && s.NoteCount() > 0 && s.Dots() == 0 && s.Value() == head.Value();
    }
    const int count = static_cast<int>(j - i);
    if (plain && count >= kFewestInTuplet && count <= kMostInTuplet && head.Value() > kStemlessValue) {
      const int base = TupletBase(count);
      const std::int64_t den = std::int64_t{1} << (head.Value() - kStemlessValue);
      // Written, the notes take count/den of a whole: a whole number of
      // beats (1/denominator) or not.
      const bool odd = (count * sig.denominator) % den != 0;
      // As a tuplet they take base/den: whole beats of a compound meter
      // (three of its units), or whole or half beats of a simple one.
      const bool compound = Compound(sig);
      const bool onBeats =
          compound ? (base * sig.denominator) % (kCompoundBeat * den) == 0 : (2 * base * sig.denominator) % den == 0;
      if (onBeats) groups.push_back({stems[i], stems[j - 1], count, base, {count - base, den}, odd});
    }
    i = j;
  }
  return groups;
}

MeasureRead ReadMeasure(const StaffRecordView& view, const notation::MeasureSpan& span, notation::TimeSignature sig) {
  MeasureRead m;
  int voice = -1, previous = -1;
  bool grace = false;
  std::vector<int> stems;
  for (int off = span.first; off >= 0 && off <= span.last && m.single; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagTmsg)) m.signature = m.signature || view.At(off, TimeView::kSize) != nullptr;
    // Grace notes take their time from the note after them.
    if (StoTagIs(r, kTagGrcn)) grace = m.graces = true;
    if (StoTagIs(r, kTagVrte)) grace = false;
    if (StoTagIs(r, kTagTupl) || StoTagIs(r, kTagTuplCont)) m.tuplets = m.tuplets || !grace;
    if (StoTagIs(r, kTagVrte) && view.StemsOf(off).size() > 1) m.single = false;
    const std::uint8_t* stemRecord = Tagged(view, off, kTagStem, stem_field::kSize);
    if (!stemRecord || grace) continue;
    const StemView stem(stemRecord);
    if (stem.IsMultiRest() || (voice >= 0 && stem.Voice() != voice)) m.single = false;
    voice = stem.Voice();
    const notation::StemDuration d = notation::NotaStemDuration(view, off, sig);
    const Whole length{d.numerator, d.denominator};
    m.sum = Sum(m.sum, length);
    const bool rest = stem.NoteCount() == 0;
    const bool fills = rest && stem.Value() == kStemlessValue;
    m.fills = m.fills || fills;
    if (rest && !fills) m.mends.push_back({Mend::kRest, off, length});
    if (!rest && stem.Dots() > 0) {
      // The last dot adds the value over two to the power of the dots.
      const Whole plain{length.num * (std::int64_t{1} << stem.Dots()),
                        length.den * ((std::int64_t{2} << stem.Dots()) - 1)};
      m.mends.push_back({Mend::kDot, off, {plain.num, plain.den << stem.Dots()}});
    }
    if (!rest && stem.Value() >= kStemlessValue && stem.Value() < stem_field::kValueMask)
      m.mends.push_back({Mend::kValue, off, {length.num, length.den * 2}});
    const Rect16 box = Normalised(BoxOf(stemRecord));
    m.stems.push_back({off, length, !rest, LinksOf(view, off).tuplet, stem.IsBeamed(), box.bottom - box.top});
    if (previous >= 0) {
      const StemView before(view.At(previous, stem_field::kSize));
      const bool a = PlainQuarter(before), b = PlainQuarter(stem);
      if ((a || FlaggedEighth(before)) && (b || FlaggedEighth(stem)) && (a || b) &&
          DirectionBits(before.Data()) == DirectionBits(stem.Data()))
        m.pairs.push_back({previous, off, a, b, {(a ? 1 : 0) + (b ? 1 : 0), kEighthsInWhole}});
    }
    previous = off;
    stems.push_back(off);
  }
  if (m.single) m.groups = TupletGroups(view, stems, sig);
  return m;
}

int CompareLength(Whole a, notation::TimeSignature sig) {
  const std::int64_t l = a.num * sig.denominator, r = std::int64_t{sig.numerator} * a.den;
  return l < r ? -1 : l > r ? 1 : 0;
}

// The chosen beamed groups of cursor 0's staff (whose box is `staff`) made
// tuplets through the editor's inserter; false when none was made.
bool MakeTuplets(notation::CScoreEditor& editor, const Rect16& staff, const StaffRecordView& view,
                 const std::vector<TupletGroup>& groups, const std::vector<int>& chosen) {
  struct Drag {
    Point from, to;
    int count, base;
  };
  std::vector<Drag> drags;
  for (int i : chosen) {
    const TupletGroup& g = groups[static_cast<std::size_t>(i)];
    const Rect16 first = Normalised(BoxOf(view.At(g.first))), last = Normalised(BoxOf(view.At(g.last)));
    // From the first stem's middle to the last one's: a neighbour's flag
    // reaching over an outer stem is not taken with them.
    const int top = std::min(first.top, last.top), bottom = std::max(first.bottom, last.bottom);
    Point from{staff.left + (first.left + first.right) / 2, staff.top + top};
    Point to{staff.left + (last.left + last.right) / 2, staff.top + bottom};
    // The number on the side the stems point to: dragged down it goes above.
    if (!(DirectionBits(view.At(g.first)) & stem_field::kUp)) std::swap(from.y, to.y);
    drags.push_back({from, to, g.count, g.base});
  }
  int made = 0;
  // Last first: a tuplet's records move those after it.
  for (auto it = drags.rbegin(); it != drags.rend(); ++it)
    made += editor.InsertTuplet(it->from, it->to, it->count, it->base) > 0;
  return made > 0;
}

// A change to a measure's stems: each cut takes its stem's last dot away,
// halves it, quarters it, takes it away (a rest) or makes it a grace note.
struct Cut {
  enum Kind { kDot, kHalf, kQuarter, kGone, kGrace } kind;
  int stem;
  Whole by;
};
struct Change {
  std::vector<Cut> cuts;
  bool weak = false;  // it only changes what flags, not beams, drew
};

using Onset = std::pair<std::int64_t, std::int64_t>;

// Where the measure's notes start after the change.
std::vector<Whole> OnsetsAfter(const MeasureRead& read, const Change& change) {
  std::vector<Whole> onsets;
  Whole at;
  for (const StemAt& s : read.stems) {
    Whole length = s.length;
    bool gone = false;
    for (const Cut& c : change.cuts)
      if (c.stem == s.stem) {
        gone = c.kind == Cut::kGone || c.kind == Cut::kGrace;
        length = Sum(length, {-c.by.num, c.by.den});
      }
    if (s.note && !gone) onsets.push_back(at);
    at = Sum(at, length);
  }
  return onsets;
}

// How deep in the meter an onset lies: 0 on a beat, 1 on its halves (a
// compound beat's thirds), 2 on the quarters and so on.
int MetricDepth(Whole t, notation::TimeSignature sig) {
  constexpr int kDeepest = 8;
  Whole unit{Compound(sig) ? kCompoundBeat : 1, sig.denominator};
  for (int depth = 0; depth < kDeepest; ++depth) {
    if (unit.num > 0 && (t.num * unit.den) % (t.den * unit.num) == 0) return depth;
    if (unit.num == kCompoundBeat) unit.num = 1;
    else unit.den *= 2;
  }
  return kDeepest;
}

// The change the evidence favours: the notes' onsets deepest on the beats,
// then most onsets shared with the system's other staves, then a weak one;
// -1 when the best two are alike.
int Likeliest(const MeasureRead& read, const std::vector<Change>& changes, notation::TimeSignature sig,
              const std::vector<Onset>& others) {
  if (changes.size() == 1) return 0;
  using Score = std::tuple<int, int, int>;  // all the lower the likelier
  std::vector<Score> scores;
  for (const Change& c : changes) {
    int depth = 0, shared = 0;
    for (const Whole& t : OnsetsAfter(read, c)) {
      depth += MetricDepth(t, sig);
      shared += std::any_of(others.begin(), others.end(), [&](const Onset& o) {
        return Equal(t, {o.first, o.second});
      });
    }
    scores.emplace_back(depth, -shared, c.weak ? 0 : 1);
  }
  const auto best = std::min_element(scores.begin(), scores.end());
  if (std::count(scores.begin(), scores.end(), *best) > 1) return -1;
  return static_cast<int>(best - scores.begin());
}

// The usual height of the staff's plain stems (one head, neither beamed nor
// a grace note), 0 without any: their median.
int PlainStemHeight(const StaffRecordView& view) {
  std::vector<int> heights;
  bool grace = false;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (StoTagIs(r, kTagGrcn)) grace = true;
    if (StoTagIs(r, kTagVrte)) grace = false;
    const std::uint8_t* stemRecord = Tagged(view, off, kTagStem, stem_field::kSize);
    if (!stemRecord || grace) continue;
    const StemView stem(stemRecord);
    if (stem.NoteCount() != 1 || stem.IsBeamed() || stem.Value() <= kStemlessValue) continue;
    const Rect16 box = Normalised(BoxOf(stemRecord));
    heights.push_back(box.bottom - box.top);
  }
  if (heights.empty()) return 0;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

// The ways a stem of that length can give way: none, a dot less (a rest
// taken away), halved, quartered.
constexpr int kOptions = 4;
std::array<std::optional<Cut>, kOptions> CutsOf(const StaffRecordView& view, int off, Whole length) {
  const StemView stem(view.At(off, stem_field::kSize));
  std::array<std::optional<Cut>, kOptions> c;
  const bool note = stem.NoteCount() > 0;
  if (!note) c[1] = Cut{Cut::kGone, off, length};
  else if (stem.Dots() > 0) {
    const Whole plain{length.num * (std::int64_t{1} << stem.Dots()),
                      length.den * ((std::int64_t{2} << stem.Dots()) - 1)};
    c[1] = Cut{Cut::kDot, off, {plain.num, plain.den << stem.Dots()}};
  }
  if (note && stem.Value() + 1 < stem_field::kValueMask && stem.Value() >= kStemlessValue)
    c[2] = Cut{Cut::kHalf, off, {length.num, length.den * 2}};
  if (note && stem.Value() + 2 < stem_field::kValueMask && stem.Value() >= kStemlessValue)
    c[3] = Cut{Cut::kQuarter, off, {length.num * 3, length.den * 4}};
  return c;
}

// The last resort for a measure `excess` too long: cuts of its last stems
// (outside tuplets) that take exactly that away, reaching back as little
// as can; none when none do.
std::optional<Change> TrimEnd(const StaffRecordView& view, const MeasureRead& read, Whole excess) {
  constexpr std::size_t kMostTrimmed = 4;
  std::vector<std::array<std::optional<Cut>, kOptions>> choices;
  for (auto it = read.stems.rbegin(); it != read.stems.rend() && choices.size() < kMostTrimmed; ++it) {
    if (it->tuplet) break;
    choices.push_back(CutsOf(view, it->stem, it->length));
  }
  std::optional<Change> best;
  int bestCost = std::numeric_limits<int>::max();
  std::array<int, kMostTrimmed> pick{};
  int combos = 1;
  for (std::size_t i = 0; i < choices.size(); ++i) combos *= kOptions;
  for (int combo = 1; combo < combos; ++combo) {
    Change change;
    Whole sum;
    int cost = 0, code = combo, earliest = 0;
    bool possible = true;
    for (std::size_t i = 0; i < choices.size(); ++i, code /= kOptions) {
      pick[i] = code % kOptions;
      if (pick[i] == 0) continue;
      const std::optional<Cut>& cut = choices[i][static_cast<std::size_t>(pick[i])];
      if (!cut) {
        possible = false;
        break;
      }
      change.cuts.push_back(*cut);
      sum = Sum(sum, cut->by);
      // Reaching back least first (every onset before it stays), then the
      // fewest cuts, then the latest stems, then the gentlest cuts.
      constexpr int kPerCut = 64, kPerPlace = 4;
      cost += kPerCut + kPerPlace * static_cast<int>(i) + pick[i];
      earliest = static_cast<int>(i);
    }
    constexpr int kPerReach = 1024;
    cost += kPerReach * earliest;
    if (possible && Equal(sum, excess) && cost < bestCost) best = std::move(change), bestCost = cost;
  }
  return best;
}

// The cuts made on the open staff of the cursor: values first (in place),
// then from the last chord back each rest taken away or chord laid out, as
// either moves the records after it.
void ApplyCuts(notation::CScoreEditor& editor, ScoreStore* store, int cursor, const StaffRecordView& view,
               const std::vector<Cut>& cuts) {
  std::vector<std::pair<int, bool>> chords;  // chord, gone
  for (const Cut& c : cuts) {
    const MutStemView stem(view.At(c.stem, stem_field::kSize));
    if (c.kind == Cut::kDot) stem.SetDots(stem.Dots() - 1);
    else if (c.kind == Cut::kGrace) {
      // Drawn as the eighth a single grace note is.
      if (std::uint8_t* chord = view.At(view.VoiceOfStem(c.stem), vrte_field::kSize)) kTagGrcn.WriteTo(chord);
      stem.SetValue(std::max(stem.Value(), kEighthValue));
      stem.SetDots(0);
    } else if (c.kind != Cut::kGone) stem.SetValue(stem.Value() + (c.kind == Cut::kHalf ? 1 : 2));
    if (const int chord = view.VoiceOfStem(c.stem); chord >= 0) chords.emplace_back(chord, c.kind == Cut::kGone);
  }
  std::sort(chords.rbegin(), chords.rend());
  chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
  for (const auto& [chord, gone] : chords) {
    if (gone) DeleteRecordAt(store, cursor, StaffRecordView(store, cursor), chord);
    else editor.LayoutChord(chord, 0, cursor);
  }
}

}  // namespace

int CMeasureLengthPass::Run(const PassProgress* progress) {
  m_surveying = true;
  m_section = -1;
  CScorePass::Run();
  m_surveying = false;
  m_section = -1;
  return CScorePass::Run(progress);
}

void CMeasureLengthPass::Survey() {
  const StaffRecordView view(m_store, m_cursor);
  notation::TimeSignature sig = m_entered;
  bool known = m_known;
  notation::MeasureSpan span;
  std::vector<MeasureRhythm>& rhythms = m_rhythms[{m_place.section, m_place.page, m_place.system}][m_place.staff];
  rhythms.clear();
  for (int at = 0; notation::NotaNextMeasure(view, at, sig, span); at = span.last) {
    const MeasureRead read = ReadMeasure(view, span, sig);
    known = known || read.signature;
    MeasureRhythm rhythm;
    if (read.single && !read.fills) {
      for (const Whole& t : OnsetsAfter(read, {})) rhythm.onsets.emplace_back(t.num, t.den);
      if (known && !read.stems.empty() && CompareLength(read.sum, sig) == 0)
        ++m_fitting[{m_place.section, sig.numerator, sig.denominator}];
    }
    for (int off = span.first; off >= 0 && off <= span.last && !rhythm.notes; off = view.Next(off))
      rhythm.notes = Tagged(view, off, kTagStem, stem_field::kSize) != nullptr;
    rhythms.push_back(std::move(rhythm));
  }
  auto& last = m_lastSystem[m_place.section];
  last = std::max(last, std::pair{m_place.page, m_place.system});
}

std::vector<Onset> CMeasureLengthPass::OtherStaves(int measure) const {
  std::vector<Onset> onsets;
  const auto system = m_rhythms.find({m_place.section, m_place.page, m_place.system});
  if (system == m_rhythms.end()) return onsets;
  for (const auto& [staff, rhythms] : system->second)
    if (staff != m_place.staff && measure < static_cast<int>(rhythms.size()))
      onsets.insert(onsets.end(), rhythms[static_cast<std::size_t>(measure)].onsets.begin(),
                    rhythms[static_cast<std::size_t>(measure)].onsets.end());
  return onsets;
}

bool CMeasureLengthPass::Confirmed(notation::TimeSignature sig) const {
  // Two measures that fit it, besides the one judged.
  constexpr int kConfirming = 2;
  const auto it = m_fitting.find({m_place.section, sig.numerator, sig.denominator});
  return it != m_fitting.end() && it->second >= kConfirming;
}

bool CMeasureLengthPass::LastMeasure(int measure) const {
  const auto last = m_lastSystem.find(m_place.section);
  if (last == m_lastSystem.end() || last->second != std::pair{m_place.page, m_place.system}) return false;
  const auto system = m_rhythms.find({m_place.section, m_place.page, m_place.system});
  if (system == m_rhythms.end()) return false;
  const auto staff = system->second.find(m_place.staff);
  if (staff == system->second.end()) return false;
  const std::vector<MeasureRhythm>& rhythms = staff->second;
  for (std::size_t i = static_cast<std::size_t>(measure) + 1; i < rhythms.size(); ++i)
    if (rhythms[i].notes) return false;
  return true;
}

int CMeasureLengthPass::ProcessStaff() {
  if (m_place.section != m_section) {
    // A section starts with no signature read.
    m_section = m_place.section;
    m_known = m_endedKnown = false;
    m_entered = m_ended = {};
  }
  if (m_place.staff == 0 && m_endedKnown) m_entered = m_ended, m_known = true;
  if (m_surveying) Survey();
  else {
    for (int dropped = 0; dropped < kMaxMends && DropFalseSignature(); ++dropped) ++m_dropped;
    for (int mended = 0; mended < kMaxMends && MendOne(); ++mended) ++m_mended;
  }
  // The next system starts with the first staff's last signature.
  if (m_place.staff == 0) {
    const StaffRecordView view(m_store, m_cursor);
    notation::TimeSignature sig = m_entered;
    bool known = m_known;
    notation::MeasureSpan span;
    for (int at = 0; notation::NotaNextMeasure(view, at, sig, span); at = span.last)
      for (int off = span.first; off >= 0 && off <= span.last && !known; off = view.Next(off))
        known = Tagged(view, off, kTagTmsg, TimeView::kSize) != nullptr;
    m_ended = sig, m_endedKnown = known;
  }
  return 1;
}

bool CMeasureLengthPass::DropFalseSignature() {
  const StaffRecordView view(m_store, m_cursor);
  notation::TimeSignature sig = m_entered;
  bool known = m_known;
  notation::MeasureSpan span;
  int change = -1, fitsNew = 0, fitsOld = 0;
  notation::TimeSignature old;
  // What the measure that opens with the signature holds, when it is one
  // voice: short of the measure by what was read as the signature.
  std::optional<Whole> opening;
  auto judged = [&] { return change >= 0 && fitsNew == 0 && fitsOld > 0; };
  int at = 0;
  for (notation::TimeSignature before = sig; notation::NotaNextMeasure(view, at, sig, span);
       before = sig, at = span.last) {
    const MeasureRead read = ReadMeasure(view, span, sig);
    // Grace notes read where a signature's digits stood make it no measure
    // to judge a signature by.
    const bool counts = read.single && !read.graces && !read.tuplets && !read.fills && read.sum.num != 0;
    if (read.signature) {
      if (judged()) break;
      // A signature after the staff's first measure, under one read before.
      change = -1;
      if (known && at != 0 && (before.numerator != sig.numerator || before.denominator != sig.denominator)) {
        change = view.LastBefore(span.last + 1, [&](int off) {
          return off >= span.first && Tagged(view, off, kTagTmsg, TimeView::kSize) != nullptr;
        });
        old = before, fitsNew = fitsOld = 0;
        opening = counts ? std::optional<Whole>(read.sum) : std::nullopt;
      }
      known = true;
    }
    if (change < 0 || !counts) continue;
    fitsNew += CompareLength(read.sum, sig) == 0;
    fitsOld += CompareLength(read.sum, old) == 0;
  }
  if (!judged()) return false;
  const Rect16 box = Normalised(BoxOf(view.At(change)));
  if (!DeleteRecordAt(m_store, m_cursor, view, change)) return false;
  // Rests opening every staff's measure are what looks like a signature:
  // the one rest the measure then lacks goes back where the signature was.
  if (!opening || CompareLength(*opening, old) >= 0) return true;
  const Whole lacking{std::int64_t{old.numerator} * opening->den - opening->num * old.denominator,
                      std::int64_t{old.denominator} * opening->den};
  for (int code = kStemlessValue + 1; code <= kShortestRestValue; ++code)
    if (Equal(lacking, {1, std::int64_t{1} << (code - kStemlessValue)})) {
      const Rect16 staff = StaffBox();
      StemRequest rest;
      rest.code = code;
      const Point16 point{static_cast<std::int16_t>(staff.left + (box.left + box.right) / 2),
                          static_cast<std::int16_t>((staff.top + staff.bottom) / 2)};
      if (const int chord = StoInsertNoteAt(m_store, point, rest); chord >= 0) m_editor.LayoutChord(chord, 0, m_cursor);
      break;
    }
  return true;
}

bool CMeasureLengthPass::MendOne() {
  const StaffRecordView view(m_store, m_cursor);
  notation::TimeSignature sig = m_entered;
  bool known = m_known;
  notation::MeasureSpan span;
  int index = -1;
  const int plainStem = PlainStemHeight(view);
  for (int at = 0; notation::NotaNextMeasure(view, at, sig, span); at = span.last) {
    ++index;
    const MeasureRead read = ReadMeasure(view, span, sig);
    known = known || read.signature;
    const Whole sum = read.sum;
    const Whole measure{sig.numerator, sig.denominator};
    if (!read.single || !known || CompareLength(sum, sig) <= 0) continue;
    const Whole excess{sum.num * measure.den - measure.num * sum.den, sum.den * measure.den};
    // Beamed notes filling no whole beats that fit as tuplets whose number
    // was missed; then the changes of the likeliest kind that fit, outside
    // tuplets read: a grace note read as a note, a rest too many, a dot too
    // many, beams missed on pairs of eighths, tuplets of notes that fill
    // whole beats, a flag missed.
    const auto odd = [&](const std::vector<int>& cover) {
      return std::all_of(cover.begin(), cover.end(),
                         [&](int i) { return read.groups[static_cast<std::size_t>(i)].odd; });
    };
    constexpr int kMostTupletCovers = 8;
    const std::vector<std::vector<int>> covers = Covers(
        read.groups, excess, [](const TupletGroup&, const TupletGroup&) { return false; }, kMostTupletCovers);
    // One cover, or the one of groups that fill no whole beats.
    std::vector<int> tuplets = covers.size() == 1 ? covers.front() : std::vector<int>{};
    if (covers.size() > 1 && std::count_if(covers.begin(), covers.end(), odd) == 1)
      tuplets = *std::find_if(covers.begin(), covers.end(), odd);
    const bool oddTuplets = odd(tuplets);
    if (!tuplets.empty() && (oddTuplets || read.tuplets)) {
      if (m_cursor == 0 && MakeTuplets(m_editor, StaffBox(), view, read.groups, tuplets)) return true;
      continue;
    }
    std::optional<Change> chosen;
    bool undecided = false;
    const std::vector<Onset> others = OtherStaves(index);
    // The changes of one kind that fit: the one the evidence favours, or
    // none at all when it cannot tell them apart.
    auto decide = [&](const std::vector<Change>& changes) {
      if (changes.empty() || chosen || undecided) return;
      const int i = Likeliest(read, changes, sig, others);
      if (i >= 0) chosen = changes[static_cast<std::size_t>(i)];
      else undecided = true;
    };
    // Stems in a tuplet read keep their values: its number tells their time.
    auto inTuplet = [&](int stem) {
      return std::any_of(read.stems.begin(), read.stems.end(),
                         [&](const StemAt& st) { return st.stem == stem && st.tuplet; });
    };
    std::vector<BeamPair> pairs;
    std::copy_if(read.pairs.begin(), read.pairs.end(), std::back_inserter(pairs),
                 [&](const BeamPair& p) { return !inTuplet(p.first) && !inTuplet(p.second); });
    // A grace note read as a note: a lone stem drawn short that takes the
    // time too many.
    constexpr int kGracePercent = 85, kPercent = 100;
    std::vector<Change> graces;
    for (const StemAt& st : read.stems)
      if (st.note && !st.beamed && !st.tuplet && Equal(st.length, excess) && plainStem > 0 &&
          st.height * kPercent < kGracePercent * plainStem)
        graces.push_back({{{Cut::kGrace, st.stem, st.length}}});
    decide(graces);
    for (const Mend::Kind kind : {Mend::kRest, Mend::kDot}) {
      std::vector<Change> changes;
      for (const Mend& m : read.mends)
        if (m.kind == kind && Equal(m.by, excess) && !inTuplet(m.stem))
          changes.push_back({{{kind == Mend::kRest ? Cut::kGone : Cut::kDot, m.stem, m.by}}});
      decide(changes);
    }
    std::vector<Change> changes;
    for (const std::vector<int>& cover : PairCovers(pairs, excess)) {
      Change change;
      for (int i : cover) {
        const BeamPair& p = pairs[static_cast<std::size_t>(i)];
        const Whole eighth{1, kEighthsInWhole};
        if (p.halveFirst) change.cuts.push_back({Cut::kHalf, p.first, eighth});
        if (p.halveSecond) change.cuts.push_back({Cut::kHalf, p.second, eighth});
      }
      changes.push_back(std::move(change));
    }
    decide(changes);
    if (!chosen && !undecided && !tuplets.empty()) {
      if (m_cursor == 0 && MakeTuplets(m_editor, StaffBox(), view, read.groups, tuplets)) return true;
      continue;
    }
    changes.clear();
    for (const Mend& m : read.mends)
      if (m.kind == Mend::kValue && Equal(m.by, excess) && !inTuplet(m.stem)) {
        const auto own =
            std::find_if(read.stems.begin(), read.stems.end(), [&](const StemAt& s) { return s.stem == m.stem; });
        changes.push_back({{{Cut::kHalf, m.stem, m.by}}, own != read.stems.end() && !own->beamed});
      }
    decide(changes);
    // Still too long under a signature other measures confirm: the last
    // notes give way, so the measures after it come on time.
    constexpr int kHalves = 2;
    if (!chosen && Confirmed(sig) && !LastMeasure(index) && CompareLength({excess.num * kHalves, excess.den}, sig) <= 0)
      if ((chosen = TrimEnd(view, read, excess))) ++m_trimmed;
    if (!chosen) continue;
    ApplyCuts(m_editor, m_store, m_cursor, view, chosen->cuts);
    return true;
  }
  return false;
}

int CJoinVoicesPass::SetDistance(int distance) { return std::exchange(m_distance, distance); }

int CJoinVoicesPass::SetOffset(int spacingUnit) { return std::exchange(m_offset, spacingUnit); }

Rect16 CJoinVoicesPass::BoxUpToHeads(const StaffRecordView& view, int voice, int stem) const {
  Rect16 box = BoxOf(view.At(stem));
  int right = std::numeric_limits<int>::min();
  for (int note : view.NoteOffsetsOf(stem))
    if (Rect head; m_editor.GetNoteHeadRect(m_cursor, voice, stem, note, head)) right = std::max(right, head.right);
  if (right > std::numeric_limits<int>::min() && right < box.right) box.right = static_cast<std::int16_t>(right);
  return box;
}

bool CJoinVoicesPass::Joins(const StaffRecordView& view, int prevVoice, int prev, int voice, int stem,
                            int lineSpacing) const {
  const std::uint8_t* w = Tagged(view, prevVoice, kTagVrte, vrte_field::kSize);
  if (!w) w = Tagged(view, prevVoice, kTagGrcn, vrte_field::kSize);
  const std::uint8_t* v = Tagged(view, voice, kTagVrte, vrte_field::kSize);
  if (!v) v = Tagged(view, voice, kTagGrcn, vrte_field::kSize);
  const std::uint8_t* p = Tagged(view, prev, kTagStem, stem_field::kSize);
  const std::uint8_t* s = Tagged(view, stem, kTagStem, stem_field::kSize);
  if (!w || !v || !p || !s || prevVoice >= voice) return false;
  // Each a chord of a single stem.
  if ((w[vrte_field::kStems] & vrte_field::kStemCountMask) != 1 ||
      (v[vrte_field::kStems] & vrte_field::kStemCountMask) != 1)
    return false;
  const auto stemless = [](const std::uint8_t* r) { return r[stem_field::kValue] == kStemlessValue; };
  // Two stemmed chords pointing the same way are a melody, not two voices.
  if (DirectionBits(p) == DirectionBits(s) && StemView(p).NoteCount() > 0 && StemView(s).NoteCount() > 0 &&
      !stemless(p) && !stemless(s))
    return false;
  const Rect16 a = BoxUpToHeads(view, prevVoice, prev), b = BoxUpToHeads(view, voice, stem);
  // A rest where rests of one voice stand (its middle within a space of
  // the staff's middle line) goes before or after its neighbour; a second
  // voice's rest is moved up or down.
  const int height = StoStaffHeight(m_store, m_cursor), space = height / 4;
  for (const auto& [r, box] : {std::pair{p, a}, std::pair{s, b}})
    if (StemView(r).NoteCount() == 0 && !stemless(r) && std::abs((box.top + box.bottom) / 2 - height / 2) <= space)
      return false;
  const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  if (overlap >= 2 * lineSpacing + kOverlapAllowance) return false;
  const int edges = b.left - a.right;
  int distance = edges;
  if (m_offset > 0) {
    distance = (b.left + b.right) / 2 - (a.left + a.right) / 2 - m_offset;
    for (const std::uint8_t* r : {p, s})
      if (stemless(r)) distance -= m_offset / 3;
    distance = std::min(distance, edges);
  }
  if (distance > m_distance) return false;
  const std::array<const std::uint8_t*, 4> four{w, p, v, s};
  return std::none_of(four.begin(), four.end(),
                      [](const std::uint8_t* r) { return (r[record_field::kFlags] & clip::kRecordMarked) != 0; });
}

int CJoinVoicesPass::JoinMarked(const StaffRecordView& view, std::initializer_list<int> records) {
  const StoreCursor& at = m_store->cursors[static_cast<std::size_t>(m_cursor)];
  for (int off : records) view.At(off)[record_field::kFlags] |= clip::kRecordMarked;
  at.pStaff[layout::kStaffFlags] |= clip::kMarkWhole;
  at.pSystem[layout::kSystemFlags] |= clip::kMarkHolds;
  at.pPage[layout::kPageFlags] |= clip::kMarkHolds;
  // The two chords are all that is marked, so no distance of the editor's
  // own keeps them apart. Pair by pair: aligning every pair of a section as
  // one selection would also join the pairs standing at neighbouring beats.
  const int joined = m_editor.JoinSelectedChords(std::numeric_limits<int>::max(), m_align);
  const StoreCursor& now = m_store->cursors[static_cast<std::size_t>(m_cursor)];
  StoMarkStaffRecords(now.pStaff, false);
  now.pStaff[layout::kStaffFlags] &= static_cast<std::uint8_t>(~clip::kMarkWhole);
  now.pSystem[layout::kSystemFlags] &= static_cast<std::uint8_t>(~clip::kMarkHolds);
  now.pPage[layout::kPageFlags] &= static_cast<std::uint8_t>(~clip::kMarkHolds);
  if (joined < 0) m_failed = true;
  return std::max(joined, 0);
}

int CJoinVoicesPass::ProcessStaff() {
  notation::StaffMetrics metrics;
  if (!m_editor.LoadStaffMetrics(m_cursor, nullptr, metrics)) return 1;
  // After a join the walk starts again: offsets behind the chord moved, and
  // the joined chord, of two stems, joins nothing more.
  for (bool again = true; again;) {
    again = false;
    const StaffRecordView view(m_store, m_cursor);
    int voice = -1, prevVoice = -1, prev = -1;
    for (int off = 0; off >= 0 && !again; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      // Chords of two measures are never voices of one chord.
      if (StoTagIs(r, kTagBarl)) prev = prevVoice = voice = -1;
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) voice = off;
      if (!Tagged(view, off, kTagStem, stem_field::kSize)) continue;
      if (prev >= 0 && voice >= 0 && Joins(view, prevVoice, prev, voice, off, metrics.pageSpacing)) {
        const int joined = JoinMarked(view, {prevVoice, prev, voice, off});
        m_joined += joined;
        again = joined > 0;
      }
      prev = off;
      prevVoice = voice;
    }
  }
  return 1;
}

int CSlurBeamPass::ProcessStaff() {
  StaffRecordView view(m_store, m_cursor);
  std::array<int, 2> beams{-1, -1}, slurs{-1, -1};
  const auto keep = [](std::array<int, 2>& last, int off) {
    last[0] = last[1];
    last[1] = off;
  };
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (StoTagIs(r, kTagBeam) && view.At(off, record_field::kHeaderSize)) keep(beams, off);
    if (!Tagged(view, off, kTagSlur, curve_field::kSize)) continue;
    keep(slurs, off);
    if (beams[0] < 0) continue;
    for (int s : slurs) {
      std::uint8_t* slur = s < 0 ? nullptr : view.At(s, curve_field::kSize);
      if (!slur) continue;
      const auto beam = std::find_if(beams.begin(), beams.end(), [&](int b) {
        return Intersect(Normalised(BoxOf(slur)), Normalised(BoxOf(view.At(b))));
      });
      if (beam == beams.end()) continue;
      if (CurveDirection({slur, curve_field::kSize}) != 0) break;
      const Rect16 over = Normalised(BoxOf(view.At(*beam)));
      int shift = 0;
      for (int i = 0; i < 4; ++i) {
        const int x = GetS16(slur, curve_field::kPointX[i]), y = GetS16(slur, curve_field::kPointY[i]);
        if (x >= over.left && x <= over.right) shift = std::min(shift, over.top - y);
      }
      if (shift == 0) break;
      Rect16 box = BoxOf(slur);
      StoOffsetRect(box, 0, shift);
      const auto lift = [&](std::uint8_t* curve) {
        PutRect(curve, record_field::kBox, box);
        for (std::size_t y : curve_field::kPointY) Set16(curve, y, GetS16(curve, y) + shift);
      };
      lift(slur);
      for (int e = view.Next(s); e >= 0; e = view.Next(e))
        if (std::uint8_t* end = Tagged(view, e, kTagSlurEnd, curve_field::kSize);
            end && CurveId(end) == CurveId(slur)) {
          lift(end);
          break;
        }
      break;
    }
  }
  return 1;
}

bool CPageTurnSlurPass::TieNote(int note, int side) {
  // The layout takes a negative direction for above.
  return m_editor.AddTieAtNote(note, -1, side == kAbove ? -1 : 1, false) > 0;
}

int CPageTurnSlurPass::TieNoteAt(int x, int y, int side) {
  if (side < 0) return -1;
  const CNoteLocator at = CNoteLocator::AtPoint(&m_editor, m_cursor, x, y);
  if (at.m_note < 0 || at.m_stem < 0 || !TieNote(at.m_note, side)) return -1;
  return at.m_stem;
}

int CPageTurnSlurPass::TieOtherNotes(int stem) {
  StaffRecordView view(m_store, m_cursor);
  const std::uint8_t* s = Tagged(view, stem, kTagStem, stem_field::kSize);
  if (!s) return -1;
  int notesLeft = StemView(s).NoteCount(), remembered = -1, waiting = -1;
  const auto tie = [&](int note, int side) {
    TieNote(note, side);
    view = StaffRecordView(m_store, m_cursor);
  };
  // Each tie record follows its note, so one put in is met next.
  int off = view.Next(stem);
  for (; off >= 0; off = view.Next(off)) {
    if (Tagged(view, off, kTagNote, note_field::kSize)) {
      if (notesLeft-- == 0) break;
      if (NoteView(view.At(off)).Ties() != 0) continue;
      if (notesLeft == 0) {
        tie(off, kBelow);
      } else if (remembered < 0) {
        tie(off, kAbove);
      } else {
        // A head that waited before this one keeps the side it waited for
        // rather than no tie.
        if (waiting >= 0) {
          tie(waiting, remembered);
          off += static_cast<int>(curve_field::kSize);
        }
        waiting = off;
      }
    } else if (const std::uint8_t* t = Tagged(view, off, kTagTieb, curve_field::kSize)) {
      const int side = CurveDirection({t, curve_field::kSize});
      if (waiting < 0) {
        remembered = side;
      } else if (side == remembered) {
        tie(waiting, remembered);
        waiting = -1;
        off += static_cast<int>(curve_field::kSize);  // the record put in after the waiting note
      }
    } else {
      break;
    }
  }
  // So does a head still waiting when the chord ends.
  if (waiting >= 0) {
    tie(waiting, remembered);
    if (off >= 0) off += static_cast<int>(curve_field::kSize);
  }
  return off;
}

int CPageTurnSlurPass::ProcessStaff() {
  const std::uint8_t* section = m_store->cursors[static_cast<std::size_t>(m_cursor)].pSection;
  const std::uint8_t* page = m_store->cursors[static_cast<std::size_t>(m_cursor)].pPage;
  if (!section || !page) return 1;
  const int pages = Get16(section, layout::kSectionPageCount), systems = Get16(page, layout::kPageSystemCount);
  if (pages < 2) return 1;
  const bool lastSystem = m_place.system + 1 >= systems;
  if (m_place.page + 1 < pages && m_place.system != 0 && !lastSystem) return 1;

  int slur = -1, end = -1, chords = 0, slurChords = 0, before = -1;
  bool another = false;
  StaffRecordView view(m_store, m_cursor);
  const auto dropSlur = [&] {
    // The end lies after the start: it goes first so the start's offset holds.
    const bool done = DeleteRecordAt(m_store, m_cursor, view, end) && DeleteRecordAt(m_store, m_cursor, view, slur);
    view = StaffRecordView(m_store, m_cursor);
    slur = end = -1;
    return done;
  };
  constexpr int kFollowing = -2;
  for (int off = 0; off >= 0;) {
    if (!lastSystem && chords > 1) break;
    int next = kFollowing;
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagVrte)) {
      ++chords;
      if (slur < 0) before = off;
      else if (++slurChords >= 2) slur = end = -1, another = false;
    } else if (Tagged(view, off, kTagSlur, curve_field::kSize)) {
      if (slur < 0) slur = off, slurChords = 0;
      else another = true;
    } else if (Tagged(view, off, kTagSlurEnd, curve_field::kSize) && slur >= 0 &&
               CurveId(r) == CurveId(view.At(slur))) {
      end = off;
      if (chords == 1) {
        // A slur that ends at the staff's first chord: the tail of a tie.
        if (!dropSlur()) return 1;
        chords = slurChords = 0;
        next = another || before < 0 ? 0 : view.Next(before);
        another = false;
      }
    } else if (StoTagIs(r, kTagSend) && slur >= 0 && end >= 0 && slurChords == 1) {
      // A slur over the staff's last chord and nothing after it: a tie.
      const std::uint8_t* s = view.At(slur);
      const Rect16 staff = StaffBox();
      const int x = staff.left + GetS16(s, curve_field::kPointX[0]) - kSlurNoteReach;
      const int y = staff.top + GetS16(s, curve_field::kPointY[0]);
      const int side = CurveDirection({s, curve_field::kSize});
      if (!dropSlur()) return 1;
      const int stem = TieNoteAt(x, y, side);
      if (stem < 0) break;
      if (another) {
        // A second slur opened under this one is looked at again.
        another = false;
        if (before < 0) break;
        next = StaffRecordView(m_store, m_cursor).Next(before);
      } else {
        next = TieOtherNotes(stem);
      }
      view = StaffRecordView(m_store, m_cursor);
    }
    off = next == kFollowing ? view.Next(off) : next;
  }
  return 1;
}

int CUnisonAccidentalPass::ProcessStaff() {
  StaffRecordView view(m_store, m_cursor);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    if (!Tagged(view, off, kTagVrte, vrte_field::kSize)) continue;
    const std::vector<int> stems = view.StemsOf(off);
    for (std::size_t i = 0; i + 1 < stems.size(); ++i) {
      const std::uint8_t* first = view.At(stems[i]);
      const std::uint8_t* second = view.At(stems[i + 1]);
      if (DirectionBits(first) == DirectionBits(second) ||
          !ExtentsOverlap(Normalised(BoxOf(first)), Normalised(BoxOf(second))))
        continue;
      for (std::uint8_t* a : view.NotesOf(stems[i]))
        for (std::uint8_t* b : view.NotesOf(stems[i + 1])) {
          const MutNoteView lower(a), upper(b);
          if (lower.Step() != upper.Step() || (lower.Accidental() & kAccidentalBits) ||
              !(upper.Accidental() & kAccidentalBits))
            continue;
          lower.SetAccidental((lower.Accidental() & ~kAccidentalBits) | (upper.Accidental() & kAccidentalBits));
          lower.SetAccidentalOffset(upper.AccidentalOffset());
          upper.SetAccidental(upper.Accidental() & ~kAccidentalBits);
          upper.SetAccidentalOffset(0);
        }
    }
  }
  return 1;
}

int ScoreSpacingUnit(ScoreStore* store) {
  constexpr int kScratch = 3, kGaps = 4;
  int unit = 0;
  StoForEachStaff(store, kScratch, [&](const StoPlace&) {
    const Rect16 box = GetRect(store->cursors[kScratch].pStaff, layout::kStaffRect);
    unit = std::max(box.bottom - box.top, 0) / kGaps;
    return false;
  });
  StoResetCursor(store, kScratch);
  return unit;
}

void RunRecognitionPasses(notation::CScoreEditor& editor, ScoreStore* store, int joinDistance, bool alignJoined) {
  constexpr int kCursor = 0;
  CEmptyChordPass(editor, store, kCursor).Run();
  CSignatureZonePass(store, kCursor).Run();
  CClefAfterChordPass(store, kCursor).Run();
  if (joinDistance > 0) JoinVoicesInScore(editor, store, joinDistance, alignJoined);
  CMeasureLengthPass(editor, store, kCursor).Run();
  CPageTurnSlurPass(editor, store, kCursor).Run();
  CSlurBeamPass(store, kCursor).Run();
  CUnisonAccidentalPass(store, kCursor).Run();
  StoResetCursor(store, kCursor);
}

int JoinVoicesInScore(notation::CScoreEditor& e, ScoreStore* store, int distance, bool align,
                      const PassProgress* progress) {
  constexpr int kWalk = 0;
  CursorPosition saved;
  StoSaveCursorPosition(store, kWalk, saved);
  // The pass marks what it joins as a selection: one the user made would
  // be joined with it.
  for (int section = 0;; ++section) {
    StoResetCursor(store, kWalk);
    if (!StoSeekSection(store, kWalk, section)) break;
    ClipClearMarks(e);
  }
  CJoinVoicesPass pass(e, store, kWalk, align);
  pass.SetDistance(distance);
  pass.SetOffset(ScoreSpacingUnit(store));
  pass.Run(progress);
  StoRestoreCursorPosition(store, kWalk, saved);
  return pass.Failed() && pass.Joined() == 0 ? -1 : pass.Joined();
}

bool AlignsJoinedChords(std::span<const std::uint8_t> options) {
  return options.size() >= opt::kPlayWord + 2 && (GetU16LE(options.data() + opt::kPlayWord) & opt::kAlignJoinedChords);
}

int RecFinishRecognisedScore(ScoreHeaderBuffer* header, ScoreStore* store, std::span<const std::uint8_t> options) {
  notation::CScoreEditor editor(header, store);
  CActiveScoreGuard active(header);
  // Whole rests laid out as the editor lays out what it inserts.
  const int rests = std::max(editor.FillStaffGaps(true), 0);
  const int join = options.size() > opt::kJoinOffsetVoices ? options[opt::kJoinOffsetVoices] : 0;
  RunRecognitionPasses(editor, store, AutoJoinDistance(join, ScoreSpacingUnit(store)), AlignsJoinedChords(options));
  // Each used voice its own channel, default settings, and a piano's staves
  // panned apart.
  StoAssignVoiceChannels(store);
  StoResetAllVoiceTables(store);
  StoSetDefaultPans(store);
  return rests;
}

}  // namespace qv::rec
