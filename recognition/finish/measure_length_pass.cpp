#include "recognition/finish/measure_length_pass.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "notation/edit/score_editor.h"
#include "notation/metrics/measure_check.h"
#include "notation/metrics/staff_access.h"
#include "recognition/finish/measure_voices.h"
#include "recognition/finish/passes_internal.h"
#include "score/store/geometry.h"
#include "score/store/notes.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv::rec {

using namespace detail;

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
  int height;   // of its box, page units
  bool shared;  // its chord holds the other voice's stem too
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
    // The notes of the head's value the beam opens with: the whole beam,
    // or a tuplet beamed on to the notes after it.
    std::size_t plainEnd = 0;
    for (; j < stems.size(); ++j) {
      const StemLinks next = LinksOf(view, stems[j]);
      if (!next.beamCont) break;
      const StemView s(view.At(stems[j], stem_field::kSize));
      const bool plain = !next.tuplet && s.NoteCount() > 0 && s.Dots() == 0 && s.Value() == head.Value();
      if (!plain && plainEnd == 0) plainEnd = j;
    }
    const std::size_t end = j;
    if (plainEnd != 0) j = plainEnd;
    const int count = static_cast<int>(j - i);
    if (count >= kFewestInTuplet && count <= kMostInTuplet && head.Value() > kStemlessValue) {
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
    i = end;
  }
  return groups;
}

// `only`, when given, is the voice of two (its stems by offset) read as
// the measure's one: a chord the other voice shares is then neither taken
// away nor made a grace note.
struct OneOfTwo {
  const std::map<int, StemInVoice>& voices;
  int voice;
  bool Holds(int stem) const {
    const auto it = voices.find(stem);
    return it != voices.end() && it->second.voice == voice;
  }
};

MeasureRead ReadMeasure(const StaffRecordView& view, const notation::MeasureSpan& span, notation::TimeSignature sig,
                        const std::optional<OneOfTwo>& only = std::nullopt) {
  MeasureRead m;
  int voice = -1, previous = -1;
  bool grace = false, shared = false;
  std::vector<int> stems;
  for (int off = span.first; off >= 0 && off <= span.last && m.single; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!r) break;
    if (StoTagIs(r, kTagTmsg)) m.signature = m.signature || view.At(off, TimeView::kSize) != nullptr;
    // Grace notes take their time from the note after them.
    if (StoTagIs(r, kTagGrcn)) grace = m.graces = true;
    if (StoTagIs(r, kTagVrte)) {
      grace = false;
      shared = view.StemsOf(off).size() > 1;
      if (shared && !only) m.single = false;
    }
    if (StoTagIs(r, kTagTupl) || StoTagIs(r, kTagTuplCont)) m.tuplets = m.tuplets || !grace;
    const std::uint8_t* stemRecord = Tagged(view, off, kTagStem, stem_field::kSize);
    if (!stemRecord || grace || (only && !only->Holds(off))) continue;
    const StemView stem(stemRecord);
    if (stem.IsMultiRest() || (!only && voice >= 0 && stem.Voice() != voice)) m.single = false;
    voice = stem.Voice();
    const notation::StemDuration d = notation::NotaStemDuration(view, off, sig);
    const Whole length{d.numerator, d.denominator};
    m.sum = Sum(m.sum, length);
    const bool rest = stem.NoteCount() == 0;
    const bool fills = rest && stem.Value() == kStemlessValue;
    m.fills = m.fills || fills;
    if (rest && !fills && !shared) m.mends.push_back({Mend::kRest, off, length});
    if (!rest && stem.Dots() > 0) {
      // The last dot adds the value over two to the power of the dots.
      const Whole plain{length.num * (std::int64_t{1} << stem.Dots()),
                        length.den * ((std::int64_t{2} << stem.Dots()) - 1)};
      m.mends.push_back({Mend::kDot, off, {plain.num, plain.den << stem.Dots()}});
    }
    if (!rest && stem.Value() >= kStemlessValue && stem.Value() < stem_field::kValueMask)
      m.mends.push_back({Mend::kValue, off, {length.num, length.den * 2}});
    const Rect16 box = Normalised(BoxOf(stemRecord));
    m.stems.push_back({off, length, !rest, LinksOf(view, off).tuplet, stem.IsBeamed(), box.bottom - box.top, shared});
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

// The measure as one voice; one of two voices is read as two, each on its
// own (none when the voices cannot be told apart). The first read tells
// whether the measure holds a signature.
std::vector<MeasureRead> ReadVoices(const StaffRecordView& view, const notation::MeasureSpan& span,
                                    notation::TimeSignature sig, int staffHeight) {
  std::vector<MeasureRead> reads{ReadMeasure(view, span, sig)};
  if (reads.front().single) return reads;
  const std::map<int, StemInVoice> voices = MeasureVoices(view, span, sig, staffHeight);
  if (voices.empty()) return reads;
  const bool signature = reads.front().signature;
  reads.clear();
  for (int voice : {kUpperVoice, kLowerVoice}) reads.push_back(ReadMeasure(view, span, sig, OneOfTwo{voices, voice}));
  reads.front().signature = signature;
  return reads;
}

// Grace notes read where a signature's digits stood make it no measure to
// judge a signature by; nor do more voices, tuplets or a rest filling it.
bool JudgesSignature(const MeasureRead& read) {
  return read.single && !read.graces && !read.tuplets && !read.fills && read.sum.num != 0;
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
// halves it, quarters it, takes it away (a rest), makes it a grace note or
// shortens it by `steps` values.
struct Cut {
  enum Kind { kDot, kHalf, kQuarter, kGone, kGrace, kShorter } kind;
  int stem;
  Whole by;
  int steps = 0;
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
std::array<std::optional<Cut>, kOptions> CutsOf(const StaffRecordView& view, int off, Whole length, bool shared) {
  const StemView stem(view.At(off, stem_field::kSize));
  std::array<std::optional<Cut>, kOptions> c;
  const bool note = stem.NoteCount() > 0;
  if (!note && !shared) c[1] = Cut{Cut::kGone, off, length};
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
    choices.push_back(CutsOf(view, it->stem, it->length, it->shared));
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
    } else if (c.kind == Cut::kShorter) stem.SetValue(stem.Value() + c.steps);
    else if (c.kind != Cut::kGone) stem.SetValue(stem.Value() + (c.kind == Cut::kHalf ? 1 : 2));
    if (const int chord = view.VoiceOfStem(c.stem); chord >= 0) chords.emplace_back(chord, c.kind == Cut::kGone);
  }
  std::sort(chords.rbegin(), chords.rend());
  chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
  for (const auto& [chord, gone] : chords) {
    if (gone) DeleteRecordAt(store, cursor, StaffRecordView(store, cursor), chord);
    else editor.LayoutChord(chord, 0, cursor);
  }
}

// A rest longer than the whole measure among other stems (a beam across the
// staff read as a breve's or a longa's block) stands for the rest the
// measure then lacks, or for none: the change to it, if any. A tuplet the
// rest was read in keeps its ratio.
std::optional<Change> OverlongRest(const StaffRecordView& view, const MeasureRead& read, notation::TimeSignature sig) {
  if (read.stems.size() < 2) return std::nullopt;
  for (const StemAt& st : read.stems) {
    const StemView stem(view.At(st.stem, stem_field::kSize));
    if (st.note || stem.Dots() > 0 || stem.Value() >= kStemlessValue || CompareLength(st.length, sig) <= 0) continue;
    const Whole others = Sum(read.sum, {-st.length.num, st.length.den});
    const Whole lacking = Sum({sig.numerator, sig.denominator}, {-others.num, others.den});
    if (lacking.num == 0) return Change{{{Cut::kGone, st.stem, st.length}}};
    // Each value shorter halves the rest; the value the measure lacks is
    // taken too where a tuplet's ratio makes it fall a little short.
    Whole shorter = st.length;
    for (int code = stem.Value() + 1; code <= kShortestRestValue; ++code) {
      shorter.den *= 2;
      const Whole plain{1, std::int64_t{1} << std::max(0, code - kStemlessValue)};
      if (code > kStemlessValue &&
          (Equal(lacking, shorter) || (Equal(lacking, plain) && shorter.num * plain.den <= plain.num * shorter.den)))
        return Change{{{Cut::kShorter, st.stem, Sum(st.length, {-shorter.num, shorter.den}), code - stem.Value()}}};
    }
  }
  return std::nullopt;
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
  const int staffHeight = StoStaffHeight(m_store, m_cursor);
  for (int at = 0; notation::NotaNextMeasure(view, at, sig, span); at = span.last) {
    const std::vector<MeasureRead> reads = ReadVoices(view, span, sig, staffHeight);
    known = known || reads.front().signature;
    MeasureRhythm rhythm;
    rhythm.signature = reads.front().signature;
    if (reads.size() == 1 && JudgesSignature(reads.front()))
      rhythm.length = std::pair{reads.front().sum.num, reads.front().sum.den};
    // It fits when every voice does.
    bool fits = known && !reads.empty();
    for (const MeasureRead& read : reads) {
      if (!read.single || read.fills) {
        fits = false;
        continue;
      }
      for (const Whole& t : OnsetsAfter(read, {})) rhythm.onsets.emplace_back(t.num, t.den);
      fits = fits && !read.stems.empty() && CompareLength(read.sum, sig) == 0;
    }
    if (fits) ++m_fitting[{m_place.section, sig.numerator, sig.denominator}];
    for (int off = span.first; off >= 0 && off <= span.last && !rhythm.notes; off = view.Next(off))
      rhythm.notes = Tagged(view, off, kTagStem, stem_field::kSize) != nullptr;
    rhythms.push_back(std::move(rhythm));
  }
  std::vector<Rect16>& beams = m_beams[{m_place.section, m_place.page, m_place.system}][m_place.staff];
  beams.clear();
  const Rect16 staff = StaffBox();
  for (int off = 0; off >= 0 && view.At(off); off = view.Next(off))
    if (const std::uint8_t* beam = Tagged(view, off, kTagBeam, beam_field::kSize)) {
      Rect16 box = Normalised(BoxOf(beam));
      box.left += staff.left, box.right += staff.left, box.top += staff.top, box.bottom += staff.top;
      beams.push_back(box);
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

bool CMeasureLengthPass::TipOnOtherBeam(const StaffRecordView& view, int off) const {
  const std::uint8_t* record = Tagged(view, off, kTagStem, stem_field::kSize);
  if (!record) return false;
  const StemView stem(record);
  if (!stem.IsUp() && !stem.IsDown()) return false;
  const Rect16 staff = StaffBox();
  const Rect16 box = Normalised(BoxOf(record));
  const int x = staff.left + (box.left + box.right) / 2;
  const int y = staff.top + (stem.IsUp() ? box.top : box.bottom);
  const auto system = m_beams.find({m_place.section, m_place.page, m_place.system});
  if (system == m_beams.end()) return false;
  for (const auto& [other, beams] : system->second)
    if (other != m_place.staff)
      for (const Rect16& beam : beams)
        if (x >= beam.left && x <= beam.right && y >= beam.top && y <= beam.bottom) return true;
  return false;
}

bool CMeasureLengthPass::Confirmed(notation::TimeSignature sig) const {
  // Two measures that fit it, besides the one judged.
  constexpr int kConfirming = 2;
  const auto it = m_fitting.find({m_place.section, sig.numerator, sig.denominator});
  return it != m_fitting.end() && it->second >= kConfirming;
}

void CMeasureLengthPass::CountLaterSystems(notation::TimeSignature read, notation::TimeSignature old, int& fitsRead,
                                           int& fitsOld) const {
  for (auto it = m_rhythms.upper_bound({m_place.section, m_place.page, m_place.system});
       it != m_rhythms.end() && std::get<0>(it->first) == m_place.section; ++it) {
    const auto staff = it->second.find(m_place.staff);
    if (staff == it->second.end()) continue;
    for (const MeasureRhythm& m : staff->second) {
      if (m.signature) return;
      if (!m.length) continue;
      const Whole length{m.length->first, m.length->second};
      fitsRead += CompareLength(length, read) == 0;
      fitsOld += CompareLength(length, old) == 0;
    }
  }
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
    const bool counts = JudgesSignature(read);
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
  // A signature read in a staff's last measures is judged by the systems
  // after it too.
  if (change >= 0 && !judged()) CountLaterSystems(sig, old, fitsNew, fitsOld);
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
  const int staffHeight = StoStaffHeight(m_store, m_cursor);
  for (int at = 0; notation::NotaNextMeasure(view, at, sig, span); at = span.last) {
    ++index;
    const std::vector<MeasureRead> reads = ReadVoices(view, span, sig, staffHeight);
    known = known || reads.front().signature;
    auto mend = [&](const MeasureRead& read) {
      const Whole sum = read.sum;
      const Whole measure{sig.numerator, sig.denominator};
      if (!read.single || !known || CompareLength(sum, sig) <= 0) return false;
      const Whole excess{sum.num * measure.den - measure.num * sum.den, sum.den * measure.den};
      if (const std::optional<Change> rest = OverlongRest(view, read, sig)) {
        ApplyCuts(m_editor, m_store, m_cursor, view, rest->cuts);
        return true;
      }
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
        return false;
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
      // time too many; or two such short stems in a row before a note that
      // take it together (a pair of grace notes some engravers draw
      // unbeamed; a flag missed on one leaves it read longer).
      constexpr int kGracePercent = 85, kPercent = 100;
      const auto graceLike = [&](const StemAt& st) {
        return st.note && !st.beamed && !st.tuplet && !st.shared && plainStem > 0 &&
               st.height * kPercent < kGracePercent * plainStem;
      };
      std::vector<Change> graces;
      for (const StemAt& st : read.stems)
        if (graceLike(st) && Equal(st.length, excess)) graces.push_back({{{Cut::kGrace, st.stem, st.length}}});
      if (graces.empty())
        for (std::size_t i = 0; i + 2 < read.stems.size(); ++i) {
          const StemAt &a = read.stems[i], &b = read.stems[i + 1];
          if (graceLike(a) && graceLike(b) && read.stems[i + 2].note && Equal(Sum(a.length, b.length), excess))
            graces.push_back({{{Cut::kGrace, a.stem, a.length}, {Cut::kGrace, b.stem, b.length}}});
        }
      decide(graces);
      // A flag hidden on a beam drawn across the staves, before the marks
      // that show plainly.
      std::vector<Change> hidden;
      for (const Mend& m : read.mends)
        if (m.kind == Mend::kValue && Equal(m.by, excess) && !inTuplet(m.stem) && TipOnOtherBeam(view, m.stem) &&
            std::any_of(read.stems.begin(), read.stems.end(),
                        [&](const StemAt& s) { return s.stem == m.stem && !s.beamed; }))
          hidden.push_back({{{Cut::kHalf, m.stem, m.by}}, true});
      decide(hidden);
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
        return false;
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
      if (!chosen && Confirmed(sig) && !LastMeasure(index) &&
          CompareLength({excess.num * kHalves, excess.den}, sig) <= 0)
        if ((chosen = TrimEnd(view, read, excess))) ++m_trimmed;
      if (!chosen) return false;
      ApplyCuts(m_editor, m_store, m_cursor, view, chosen->cuts);
      return true;
    };
    for (const MeasureRead& read : reads)
      if (mend(read)) return true;
  }
  return false;
}

}  // namespace qv::rec
