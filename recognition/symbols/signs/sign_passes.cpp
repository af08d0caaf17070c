#include "recognition/symbols/signs/sign_passes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "notation/layout/score_layout.h"
#include "notation/metrics/staff_access.h"
#include "recognition/engine/beam_groups.h"
#include "recognition/engine/localizer.h"
#include "recognition/engine/segmenter.h"
#include "recognition/layout/wavy_stroke.h"
#include "recognition/options.h"
#include "recognition/symbols/signs/clefs.h"
#include "recognition/symbols/signs/curve_writer.h"
#include "recognition/symbols/signs/key_changes.h"
#include "recognition/symbols/signs/key_signatures.h"
#include "recognition/symbols/signs/marks.h"
#include "recognition/symbols/signs/rests.h"
#include "recognition/symbols/signs/start_clefs.h"
#include "recognition/symbols/signs/time_signatures.h"
#include "recognition/symbols/signs/tuplets.h"
#include "recognition/symbols/whole_notes.h"
#include "score/store/chords.h"
#include "score/store/measures.h"
#include "score/store/records/stem.h"
#include "score/store/store_services.h"

namespace qv::rec {

namespace {

// Heads on one stroke that make it a chord, never a clef's stroke.
constexpr int kChordHeadsNoClef = 3;

// How far the distances between an arpeggio's turns may differ: a quarter
// rest's zigzag that waves at all (specked) turns at distances nearly twice
// apart. The shortest arpeggio (beside a chord of three notes a third
// apart) turns only twice each way, as often as such a rest.
constexpr double kEvenTurns = 1.25;
// An arpeggio's wave is about a space long; specks on a rest's zigzag can
// make its turns even, but they lie farther apart than this many spaces.
constexpr double kArpeggioWaveSpaces = 1.25;
// Spaces a wave taller than which reaches over two staves: an arpeggio's,
// never the outline of a chord's stacked heads.
constexpr int kJoinedWaveSpaces = 8;
// Spaces past a chord's heads a stem runs at least; a stem is at most a
// third of a space wide, and rows up to a third of a space off a stave
// line are the line's.
constexpr int kStemReachSpaces = 2, kThinStems = 3;

// The driver's object lists whose columns the band stage subtracts: the
// marks list keeps a word per stave before its items.
constexpr std::size_t kUpperObjects = 6, kLowerObjects = 7;
constexpr int kMarksFirst = 4 + kMaxStaves, kLowerFirst = 4;

// The key of a mask item that stands for no one stave.
constexpr int kNoStave = -1;

// The items of a segment list from word `first` on, as far as its count and
// its storage both reach.
void AppendListRects(const SegmentList& l, int first, std::vector<RecRect>& out) {
  const int used = std::min(l.Used(), static_cast<int>(l.words.size()));
  for (int w = std::max(first, 4); w + 4 <= used; w += 4) {
    const auto i = static_cast<std::size_t>(w);
    out.push_back({l.words[i], l.words[i + 1], l.words[i + 2], l.words[i + 3]});
  }
}

// Rests first, then stemless heads, both right of the stave's music start.
class SegmentClassifiers : public CRecRestClassifiers {
 public:
  SegmentClassifiers(const CLocalizer& engine, const PageAnalysis& page, std::vector<int> musicStart,
                     std::vector<std::pair<int, StemSlot>>& chords)
      : CRecRestClassifiers(page, musicStart),
        m_engine(engine),
        m_page(page),
        m_start(std::move(musicStart)),
        m_finder(page),
        m_chords(chords) {}

  // An arpeggio's piece on one stave zigzags like a quarter rest, but
  // turns more evenly than a rest's stroke does.
  bool KeepRest(const SegBox& found, int stave, int kind) override {
    RecRect wave{found.Left(), found.top, found.right, found.bottom};
    RecWaveTurns turns;
    return kind != rest::kQuarter || !WavyStroke(wave, stave, &turns) || turns.longest > kEvenTurns * turns.shortest ||
           turns.longest > kArpeggioWaveSpaces * Space(found.Left(), stave);
  }

  bool FindWholeNote(const SegBox& box, int stave) override {
    if (stave < 0 || stave >= static_cast<int>(m_start.size())) return false;
    if (box.Left() < m_start[static_cast<std::size_t>(stave)]) return false;
    if (!m_finder.FindInBox(RecRect{box.Left(), box.top, box.right, box.bottom}, stave)) return false;
    // The loops of a time signature's digits (the warning one at a line's
    // end too) are no whole notes, nor is a flag's curve joined to the
    // barline it touches: a whole note never touches a barline.
    int headsTop = box.bottom, headsBottom = box.top, headsRight = box.right;
    for (int i = 0; i < m_finder.GetFoundCount(); ++i) {
      RecRect head = m_finder.Found(i).box;
      if (m_engine.FindOverlappingTimeSignature(head)) return false;
      head = m_finder.Found(i).box;
      if (m_engine.barlines.FindOverlapping(head)) return false;
      headsTop = std::min(headsTop, head.top);
      headsBottom = std::max(headsBottom, head.bottom);
      headsRight = std::max(headsRight, head.right);
    }
    // An arpeggio's wave between two stave lines, with a stem beside it,
    // rings like a whole note: heads on a wave that runs on from one stave
    // into the next, far past them, are none. Stacked whole notes wave as
    // well, but their heads lie in their box; the heads a wave rings with
    // take in the stem to its right.
    RecRect wave{box.Left(), box.top, box.right, box.bottom};
    const int space = m_finder.space;
    if (box.bottom - box.top > kJoinedWaveSpaces * space && WavyStroke(wave, stave) &&
        wave.bottom - wave.top > kJoinedWaveSpaces * space && headsRight > box.right + space / 2 &&
        (wave.top < headsTop - space || wave.bottom > headsBottom + space))
      return false;
    // A head a stem leaves is a half note's the note pass missed: read as a
    // whole note it would lengthen its measure and move every later onset.
    for (int i = 0; i < m_finder.GetFoundCount(); ++i)
      if (StemLeaves(m_finder.Found(i).box, headsTop - kStemReachSpaces * space, headsBottom + kStemReachSpaces * space,
                     space, stave))
        return false;
    RecCollectWholeChord(m_chords, stave, m_finder);
    return true;
  }

  // A tall stroke whose outlines wave: an arpeggio's piece, tightened. The
  // waves are measured against a quarter of the stave's height there.
  bool TestWavyStroke(SegBox& box, int stave) override {
    RecRect r{box.Left(), box.top, box.right, box.bottom};
    if (!WavyStroke(r, stave)) return false;
    // A time signature's digits, specked, can wave as well; no arpeggio
    // stands over one.
    RecRect over = r;
    if (m_engine.FindOverlappingTimeSignature(over)) return false;
    box = SegBox{r.left, r.top, r.right, r.bottom};
    return true;
  }

 private:
  bool WavyStroke(RecRect& r, int stave, RecWaveTurns* turns = nullptr) const {
    if (stave < 0 || stave >= std::min(m_page.staves.Count, kMaxStaves)) return false;
    return RecTestWavyStroke(m_page, r, m_page.H(), Space(r.left, stave), turns);
  }

  // The stave's line spacing at column x; the stave must exist.
  int Space(int x, int stave) const {
    StaveSample at;
    at.x = x;
    RecStaveLinesAtX(at, m_page.staves.entries[static_cast<std::size_t>(stave)]);
    return (at.y[4] - at.y[0]) / 4;
  }

  // Whether a stem leaves the head: ink of a column through it runs on up
  // to `above` or down to `below`, a thin stroke from half a space off the
  // head on, but for the stave lines it crosses (another head stacked on it
  // is as wide as a head).
  bool StemLeaves(const RecRect& head, int above, int below, int space, int stave) const {
    if (stave < 0 || stave >= std::min(m_page.staves.Count, kMaxStaves)) return false;
    const int h = head.bottom - head.top;
    const auto thin = [&](int x, int from, int to) {
      StaveSample lines;
      lines.x = x;
      RecStaveLinesAtX(lines, m_page.staves.entries[static_cast<std::size_t>(stave)]);
      for (int y = from; y < to; ++y) {
        if (std::any_of(std::begin(lines.y), std::end(lines.y),
                        [&](int line) { return kThinStems * std::abs(y - line) <= space; }))
          continue;
        int a = x, b = 0;
        if (m_page.FindRowRun(a, b, y) != 0 || kThinStems * (b - a) > space) return false;
      }
      return true;
    };
    for (int x = head.left - 1; x <= head.right; ++x) {
      for (const int row : {head.top + h / 4, head.top + h / 2, head.bottom - h / 4}) {
        int top = row, end = 0;
        if (m_page.FindColumnRun(x, top, end) != 0) continue;
        if ((top <= above && thin(x, above, head.top - space / 2)) ||
            (end >= below && thin(x, head.bottom + space / 2, below)))
          return true;
      }
    }
    return false;
  }

  const CLocalizer& m_engine;
  const PageAnalysis& m_page;
  std::vector<int> m_start;
  CLocWholeNoteFinder m_finder;
  std::vector<std::pair<int, StemSlot>>& m_chords;
};

class MarkClassifiers : public ISegmentClassifiers {
 public:
  MarkClassifiers(CLocalizer& engine, const PageAnalysis& page, bool pedals) : m_scanner(engine, page, pedals) {}
  bool TryMark(const SegBox& box, int stave) override {
    return m_scanner.TryBox(RecRect{box.Left(), box.top, box.right, box.bottom}, stave);
  }

 private:
  CLocMarkScanner m_scanner;
};

// Turns every beamed stem of the open staff written flipped the other way
// (its direction bits only: heads and boxes stay).
void TurnFlippedBeamedStems(ScoreStore* store) {
  const notation::StaffRecordView view(store, 0);
  for (int at = 0; at >= 0; at = view.Next(at)) {
    std::uint8_t* stem = view.At(at, stem_field::kSize);
    if (!stem || !StoTagIs(stem, kTagStem)) continue;
    std::uint8_t& flags = stem[stem_field::kDirection];
    constexpr std::uint8_t kBothWays = stem_field::kDown | stem_field::kUp;
    const std::uint8_t way = flags & kBothWays;
    if ((flags & stem_field::kBeamed) && way != 0 && way != kBothWays &&
        (stem[stem_field::kFlipped] & stem_field::kFlippedBit))
      flags ^= kBothWays;
  }
}

// The stems written beamed get their beam records; each group keeps the
// line its outer stems' ends give (the beam as found on the page) where that
// serves every stem, else it is laid out as an entered one.
void LayOutRecognisedBeams(notation::CScoreLayout& layout, ScoreStore* store, int staves, bool crossBeams) {
  for (int s = 0; s < staves; ++s) {
    const auto open = [&] { return RecSeekScoreX(store, 0, s); };
    // A stem joins the group of the nearest chord beamed its way, so the
    // stems of a beam between two staves that meet it at their other end
    // (written flipped) are turned the group's way while the groups form.
    if (crossBeams && open()) TurnFlippedBeamedStems(store);
    StoForEachBeamedStem(store, false, open, [&](int stem) { layout.MatchStemBeamRecord(stem, true); });
    if (crossBeams && open()) TurnFlippedBeamedStems(store);
    StoForEachBeamedStem(store, true, open,
                         [&](int stem) { layout.LayoutBeamGroup(stem, notation::kBeamOnStemEnds, 0); });
  }
}

// Every chord of the page laid out again from its stems as written: the
// heads, the accidentals set in columns as an entered chord's are (the boxes
// read from the page may meet, one found in another's strokes, where the
// print sets them apart) and the chord's box. The stems keep their place,
// direction and length; beams and tuplets are left to their own passes.
void RelayoutChords(notation::CScoreLayout& layout, ScoreStore* store, int staves) {
  for (int s = 0; s < staves; ++s) {
    if (!RecSeekScoreX(store, 0, s)) continue;
    std::vector<int> chords;
    const notation::StaffRecordView view(store, 0);
    for (int at = 0; at >= 0; at = view.Next(at))
      if (StoTagIs(view.At(at), kTagVrte)) chords.push_back(at);
    // From the last: a layout that drops a stale arpeggio moves the records after it.
    for (auto it = chords.rbegin(); it != chords.rend(); ++it) layout.LayoutChord(*it, notation::kKeepStoredStems, 0);
  }
}

// The rests of a stave that may stand in a triplet in place of a note, and
// its barlines, gathered once: a page holds many.
struct StaveRests {
  std::vector<RecRect> rests;
  std::vector<std::pair<int, int>> bars;
  // A barline stands between columns `from` and `to`.
  bool BarBetween(int from, int to) const {
    return std::any_of(bars.begin(), bars.end(), [&](const auto& b) { return b.first < to && b.second > from; });
  }
};

StaveRests GatherStaveRests(const CLocalizer& engine, int stave) {
  StaveRests s;
  for (int i = 0; i < engine.barlines.GetCount(); ++i) {
    const LocItem& bar = engine.barlines.GetItem(i);
    if (bar.stave == stave) s.bars.emplace_back(bar.bounds.left, bar.bounds.right);
  }
  // A whole rest fills its measure alone.
  for (int i = 0; i < engine.rests.GetCount(); ++i) {
    const LocItem& rest = engine.rests.GetItem(i);
    const int kind = rest.extra & rest::kKindMask;
    if (rest.stave == stave && kind > rest::kWhole && kind <= rest::kThirtySecond) s.rests.push_back(rest.bounds);
  }
  std::sort(s.rests.begin(), s.rests.end(), [](const RecRect& a, const RecRect& b) { return a.left < b.left; });
  return s;
}

// Three boxes in a row stand as a triplet's notes do: evenly spaced (a
// barline between two spaces one pair wider), no barline among them.
bool EvenTriple(const RecRect& a, const RecRect& m, const RecRect& z, const StaveRests& around) {
  const int g1 = m.left - a.left, g2 = z.left - m.left;
  if (g1 <= 0 || g2 <= 0 || 2 * g1 > 3 * g2 || 2 * g2 > 3 * g1) return false;
  return !around.BarBetween(a.right, z.left);
}

TupletBeam BareTriple(int stave, const RecRect& a, const RecRect& m, const RecRect& z) {
  const RecRect all = RecRectUnion(RecRectUnion(a, m), z);
  return {stave, 0, kTripletStems, all.left, all.top, all.right, all.top, all.bottom, true};
}

// Three chords in a row, none of them beamed (quarters, flagged eighths)
// and evenly spaced, as a triplet without a bracket prints them: read as a
// beam over their highest point from their first head to their last, its
// heads' side their lowest point, so that a 3 standing alone over or under
// them is looked for as beside a beam. Into `withRest` the same of two such
// chords and a rest beside or between them, looked for only after every
// group of three notes.
void AppendBareTriples(const StaveRecord& r, int stave, std::span<const RecBeamGroup> groups, const StaveRests& around,
                       std::vector<TupletBeam>& out, std::vector<TupletBeam>& withRest) {
  const std::size_t n = std::min<std::size_t>(r.stemCount, kStemSlots);
  std::vector<bool> beamed(n, false);
  for (const RecBeamGroup& g : groups)
    for (const int k : g.stems) beamed[static_cast<std::size_t>(k)] = true;
  struct Member {
    RecRect box;  // a chord's stem, heads and all, or a rest
    bool rest = false, beamed = false;
    int down = 0;  // the stem goes down from the heads
  };
  std::vector<Member> chords;
  for (std::size_t i = 0; i < n; ++i)
    if (r.stems[i].heads.count > 0 && !r.stems[i].whole)
      chords.push_back({RecRectUnion(r.stems[i].box, r.stems[i].heads.notesRect), false, beamed[i],
                        r.stems[i].heads.direction == 1 ? 1 : 0});
  const auto byLeft = [](const Member& a, const Member& b) { return a.box.left < b.box.left; };
  std::sort(chords.begin(), chords.end(), byLeft);
  const auto triples = [&](std::span<const Member> row, bool rests, std::vector<TupletBeam>& into) {
    for (std::size_t k = 1; k + 1 < row.size(); ++k) {
      const Member &a = row[k - 1], &m = row[k], &z = row[k + 1];
      if (a.beamed || m.beamed || z.beamed) continue;
      if (rests && a.rest + m.rest + z.rest != 1) continue;
      if (EvenTriple(a.box, m.box, z.box, around)) into.push_back(BareTriple(stave, a.box, m.box, z.box));
    }
  };
  const std::size_t before = out.size();
  triples(chords, false, out);
  // Two voices on the stave (a chord stem up over one stem down in the same
  // columns): the other voice's notes fall between a triplet's, so each
  // stem direction is tried as a row of its own as well, its 3 looked for
  // on its stems' side only (the other side holds the other voice).
  const bool twoVoices = std::any_of(chords.begin(), chords.end(), [&](const Member& a) {
    return std::any_of(chords.begin(), chords.end(), [&](const Member& b) {
      return a.down != b.down && a.box.left < b.box.right && b.box.left < a.box.right;
    });
  });
  if (twoVoices) {
    for (int down = 0; down < 2; ++down) {
      std::vector<Member> voice;
      std::copy_if(chords.begin(), chords.end(), std::back_inserter(voice),
                   [&](const Member& c) { return c.down == down; });
      std::vector<TupletBeam> found;
      triples(voice, false, found);
      for (TupletBeam& t : found) {
        if (down) t.end = 1, t.y1 = t.y2 = t.heads;
        t.heads = -1;
        t.oneVoice = true;
        if (std::none_of(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                         [&](const TupletBeam& o) { return o.x1 == t.x1 && o.x2 == t.x2; }))
          out.push_back(t);
      }
    }
  }
  if (around.rests.empty()) return;
  std::vector<Member> all = chords;
  for (const RecRect& rest : around.rests) all.push_back({rest, true, false});
  std::sort(all.begin(), all.end(), byLeft);
  triples(all, true, withRest);
}

// A beam over two chords with a rest under it, or with a rest beside it
// as far from its outer chord as the two chords stand apart (no chord or
// barline between), is a triplet's group of three as well: into
// `withRest`, reaching over the rest.
void AppendBeamRests(const StaveRecord& r, const RecBeamGroup& g, const TupletBeam& beam, const StaveRests& around,
                     std::vector<TupletBeam>& withRest) {
  const auto chord = [&](int k) {
    const StemSlot& s = r.stems[static_cast<std::size_t>(k)];
    return RecRectUnion(s.box, s.heads.notesRect);
  };
  const auto centre = [](const RecRect& b) { return (b.left + b.right) / 2; };
  const RecRect a = chord(g.stems.front()), z = chord(g.stems.back());
  const int ca = centre(a), cz = centre(z), apart = cz - ca;
  if (apart <= 0) return;
  const std::size_t n = std::min<std::size_t>(r.stemCount, kStemSlots);
  const auto chordBetween = [&](int from, int to) {
    for (std::size_t i = 0; i < n; ++i) {
      const StemSlot& s = r.stems[i];
      if (s.heads.count < 1) continue;
      const int c = centre(RecRectUnion(s.box, s.heads.notesRect));
      if (c > from && c < to) return true;
    }
    return false;
  };
  for (const RecRect& rest : around.rests) {
    const int c = centre(rest);
    TupletBeam t = beam;
    t.stems = kTripletStems;
    t.rest = true;
    if (c > a.right && c < z.left) {
      withRest.push_back(t);
      continue;
    }
    if (c >= ca && c <= cz) continue;
    const bool before = c < ca;
    const int d = before ? ca - c : c - cz;
    if (2 * d > 3 * apart || 2 * apart > 3 * d) continue;
    if (before ? around.BarBetween(rest.right, a.left) || chordBetween(c, ca)
               : around.BarBetween(z.right, rest.left) || chordBetween(cz, c))
      continue;
    (before ? t.x1 : t.x2) = before ? std::min(t.x1, rest.left) : std::max(t.x2, rest.right);
    withRest.push_back(t);
  }
}

// The beams the stem passes found, stave by stave, from the outer edge of
// their first stem to that of their last; `crossBeams` tells whether any
// lies between two staves.
std::vector<TupletBeam> PageBeams(CLocalizer& engine, int staves, bool& crossBeams) {
  crossBeams = false;
  std::vector<TupletBeam> beams, withRest;
  for (int st = 0; st < std::min(staves, engine.CountStaves()); ++st) {
    const StaveRecord* r = engine.GetStave(st);
    if (!r) continue;
    const std::vector<RecBeamGroup> groups = RecStaveBeamGroups(*r);
    const StaveRests around = GatherStaveRests(engine, st);
    for (const RecBeamGroup& g : groups) {
      const bool lower = g.end == 1;
      // The stem end furthest out beside the heads.
      int heads = -1;
      for (const int k : g.stems) {
        const RecRect& b = r->stems[static_cast<std::size_t>(k)].box;
        heads = heads < 0 ? (lower ? b.top : b.bottom) : (lower ? std::min(heads, b.top) : std::max(heads, b.bottom));
      }
      const RecBeamEnds line = RecBeamGroupEnds(*r, g);
      beams.push_back({st, g.end, static_cast<int>(g.stems.size()), line.x1, line.y1, line.x2, line.y2, heads});
      if (g.stems.size() + 1 == kTripletStems) AppendBeamRests(*r, g, beams.back(), around, withRest);
    }
    AppendBareTriples(*r, st, groups, around, beams, withRest);
  }
  // Beams between the two staves of a system, read as their main stave's.
  for (int st = 1; st < std::min(staves, engine.CountStaves()); ++st) {
    const StaveRecord* upper = engine.GetStave(st - 1);
    const StaveRecord* lower = engine.GetStave(st);
    const StaveLinks* links = engine.GetStaveLinks(st - 1);
    if (!upper || !lower || !links || !links->hasStaveBelow) continue;
    for (const RecCrossBeamGroup& g : RecCrossStaveBeamGroups(*upper, *lower)) {
      crossBeams = true;
      const RecBeamEnds line = RecCrossBeamGroupEnds(*upper, *lower, g);
      beams.push_back(
          {st - 1 + g.mainStave, g.mainEnd, static_cast<int>(g.stems.size()), line.x1, line.y1, line.x2, line.y2});
    }
  }
  // A group of three notes is tried before one that takes a rest in.
  beams.insert(beams.end(), withRest.begin(), withRest.end());
  return beams;
}

}  // namespace

int CRecSignPasses::FindStartClef(SymbolContext& ctx, int stave, RecRect& r) {
  if (const int found = RecFindStartClef(ctx.page, stave, r)) return found;
  return m_inner.FindStartClef(ctx, stave, r);
}

int CRecSignPasses::FindClefChange(SymbolContext& ctx, int stave, int column, int a, int b) {
  ctx.page.staves.Current = stave;
  int last = 0;
  for (const ClefFound& f : RecFindClefChanges(ctx.page, stave, a, b)) {
    // A stretch searched before (a measure after one without a start
    // sign search) gives its clefs again.
    RecRect seen = f.box;
    if (ctx.engine.FindOverlappingClef(seen)) continue;
    // A full list keeps what it holds; the clef is recorded all the same.
    if (stave >= 0 && stave < static_cast<int>(ctx.clefRects.size()))
      RecInsertRectSorted(f.box, ctx.clefRects[static_cast<std::size_t>(stave)]);
    RecAddObjectRect(ctx.engine, stave, f.box, static_cast<std::uint32_t>(f.code));
    last = f.code;
  }
  if (last) return last;
  return m_inner.FindClefChange(ctx, stave, column, a, b);
}

void CRecSignPasses::RunNotePass(SymbolContext& ctx, int stave) {
  m_inner.RunNotePass(ctx, stave);
  CLocalizer& engine = ctx.engine;
  if (stave < 0 || stave >= engine.CountStaves()) return;
  StaveRecord& r = *engine.GetStave(stave);
  // A stroke whose middle column lies in a clef change of the stave is
  // the clef's, whatever its rows.
  auto inClef = [&](const RecRect& stem) {
    const int x = (stem.left + stem.right) / 2;
    RecRect column{x, std::numeric_limits<int>::min(), x, std::numeric_limits<int>::max()};
    return engine.FindOverlappingClef(column, stave, clef::kSmall);
  };
  // A stroke inside a clef change that holds a chord's heads (a clef's
  // stroke meets one or two loops that pass for heads) is a chord the clef
  // test took: the clef goes and the chord stays.
  for (std::uint32_t i = 0; i < r.stemCount; ++i) {
    const StemSlot& slot = r.stems[i];
    if (slot.headCount < kChordHeadsNoClef) continue;
    const int x = (slot.box.left + slot.box.right) / 2;
    for (int k = engine.clefs.GetCount() - 1; k >= 0; --k) {
      const LocItem& c = engine.clefs.GetItem(k);
      if (c.stave == stave && (c.extra & clef::kSmall) && x >= c.bounds.left && x <= c.bounds.right)
        engine.clefs.RemoveAt(k);
    }
  }
  // Two stems with heads joined by a beam inside a clef change are a
  // beamed group the clef test took (the beam below the stave passes for
  // the clef's tail): the clef goes.
  for (int k = engine.clefs.GetCount() - 1; k >= 0; --k) {
    const LocItem& c = engine.clefs.GetItem(k);
    if (c.stave != stave || !(c.extra & clef::kSmall)) continue;
    int beamed = 0;
    for (std::uint32_t i = 0; i < r.stemCount; ++i) {
      const StemSlot& slot = r.stems[i];
      const int x = (slot.box.left + slot.box.right) / 2;
      bool beam = false;
      for (const BeamAttachment& b : slot.beams) beam = beam || b.leftLines > 0 || b.rightLines > 0;
      beamed += beam && slot.headCount > 0 && x >= c.bounds.left && x <= c.bounds.right;
    }
    if (beamed >= 2) engine.clefs.RemoveAt(k);
  }
  for (int i = 0; i < static_cast<int>(r.stemCount);) {
    if (inClef(r.stems[static_cast<std::size_t>(i)].box)) r.RemoveStem(i);
    else ++i;
  }
  // An accidental read inside a clef change is the clef's curl: the note
  // before which it stands keeps none.
  for (std::uint32_t i = 0; i < r.stemCount; ++i)
    for (int k = 0; k < std::min(r.stems[i].heads.count, kNoteRecords); ++k) {
      NoteRecord& n = r.stems[i].heads.notes[static_cast<std::size_t>(k)];
      if (n.accidentalCode > 0 && inClef(n.accidental)) n.accidentalCode = -1;
    }
}

int CRecSignPasses::FindStartKey(SymbolContext& ctx, int stave, int clef, std::array<RecRect, kStartRects>& rects) {
  ctx.page.staves.Current = stave;
  if (const int key = RecRecognizeKeySignature(ctx.page, true, clef, rects)) return key;
  return m_inner.FindStartKey(ctx, stave, clef, rects);
}

void CRecSignPasses::FindTimeSignatures(SymbolContext& ctx, int column) {
  RecRecognizeSystemTimeSignatures(ctx, column);
  m_inner.FindTimeSignatures(ctx, column);
}

int CRecSignPasses::FindKeyChange(SymbolContext& ctx, int stave, int column, int a, int b) {
  if (RecRecognizeMeasureStart(ctx, stave, column)) return 1;
  return m_inner.FindKeyChange(ctx, stave, column, a, b);
}

int CRecSignPasses::SetupMeasureZones(SymbolContext& ctx, int stave, int measure, ZoneRecord& z) {
  StaveBands b;
  // The measure starts right of the start signs in z.r[0].
  if (!RecMeasureBands(ctx.page, stave, measure, z.r[0].right, b))
    return m_inner.SetupMeasureZones(ctx, stave, measure, z);
  z.r[1] = b.above;
  z.r[2] = b.stave;
  z.r[3] = b.below;
  return 1;
}

void CRecSignPasses::RecordMeasure(SymbolContext& ctx, int stave, const ZoneRecord& z) {
  SegmentList merged;
  RecMergeBandRuns(ctx.page.U(), merged, ctx.lists[1], ctx.lists[2], ctx.lists[3]);
  RecRefineRuns(ctx.page, stave, {z.r[1], z.r[2], z.r[3]}, ctx.lists[kUpperObjects], kMarksFirst,
                ctx.lists[kLowerObjects], kLowerFirst, merged);
  SegmentList& all = ctx.lists[0];
  all.words[0] = all.words[1];
  for (int w = merged.words[1]; w + 4 <= merged.Used(); w += 4) {
    const auto i = static_cast<std::size_t>(w);
    if (!all.Add(merged.words[i], merged.words[i + 1], merged.words[i + 2], merged.words[i + 3])) break;
  }
  m_inner.RecordMeasure(ctx, stave, z);
}

void CRecSignPasses::ScanFirstStaveMeasures(SymbolContext& ctx, int stave, int measure, const ZoneRecord& z) {
  m_inner.ScanFirstStaveMeasures(ctx, stave, measure, z);
  const StaveBands b{z.r[1], z.r[2], z.r[3]};
  // The blobs below the stave that are no notes on ledger lines join the
  // objects below the staves. The curve stage does not take them as traced
  // objects: a slur's own ink is among them.
  std::vector<RecRect> blobs;
  RecCollectBandBlobs(ctx.page, stave, true, b, blobs);
  for (const RecRect& blob : blobs)
    if (!ctx.lists[kLowerObjects].InsertSorted(blob, kLowerFirst)) break;
}

void CRecSignPasses::SetupStaveZones(SymbolContext& ctx, int stave, ZoneRecord& z) {
  m_inner.SetupStaveZones(ctx, stave, z);
  StaveBands b;
  if (!RecStaveBands(ctx.page, stave, b)) return;
  z.r[1] = b.above;
  z.r[2] = b.stave;
  z.r[3] = b.below;
}

void CRecSignPasses::FindStaveMarks(SymbolContext& ctx, int stave, ZoneRecord& z) {
  m_inner.FindStaveMarks(ctx, stave, z);
  if (stave == 0) m_fretboards.clear();  // a new page
  // Chord diagrams only when the options name their strings.
  const int strings = RecFretboardStringsMinusOne(ctx.options.settings) + 1;
  if (strings < 4) return;
  const StaveBands bands{z.r[1], z.r[2], z.r[3]};
  for (const Fretboard& f : RecRecognizeFretboards(ctx.page, stave, bands, strings)) {
    // The diagrams are painted out before the curves are traced; they
    // stand over the system, so the mask item belongs to no stave.
    RecAddUniqueMarkRect(ctx.engine, kNoStave, f.box);
    ctx.lists[kUpperObjects].Add(f.box.left, f.box.top, f.box.right, f.box.bottom);
    m_fretboards.push_back(f);
  }
}

void CRecSignPasses::SegmentPage(SymbolContext& ctx) {
  m_inner.SegmentPage(ctx);
  // Dynamics and pedal marks in the bands between the staves; pedal marks
  // only when asked for (a page without settings takes the defaults).
  const bool pedals = ctx.options.settings.size() <= opt::kFlags || (ctx.options.settings[opt::kFlags] & opt::kPedals);
  MarkClassifiers marks(ctx.engine, ctx.page, pedals);
  CLocSegmenter(ctx.engine, ctx.page, marks, seg::kMarkRun).Run(ctx.progress);
  // The stave run aims the bar past the mark run's share.
  if (ctx.progress && ctx.progress->Pos() < seg::kProgressSplit) ctx.progress->SetPos(seg::kProgressSplit);
  // The rests, stemless chords and arpeggio strokes are found here, before
  // the stem passes: these take the dots a rest covers off the chords, and
  // with the rests found after them a rest's dot went to a note. Neither
  // run looks at what the other found. Rests lie right of each stave's
  // clef, key and time signature.
  const int n = std::min(ctx.page.staves.Count, kMaxStaves);
  std::vector<int> musicStart(static_cast<std::size_t>(n), 0);
  for (int s = 0; s < n; ++s) musicStart[static_cast<std::size_t>(s)] = RecMusicStart(ctx, s);
  m_wholeChords.clear();
  SegmentClassifiers classifiers(ctx.engine, ctx.page, std::move(musicStart), m_wholeChords);
  CLocSegmenter(ctx.engine, ctx.page, classifiers, seg::kStaveRun).Run(ctx.progress);
  // The page as printed, for the brackets: the mask stage paints over
  // ending hooks where they meet barlines.
  m_printed = ctx.page;
}

void CRecSignPasses::RunStemPipeline(SymbolContext& ctx) {
  m_inner.RunStemPipeline(ctx);
  RecDropWholeChordsOnStemHeads(ctx.engine, m_wholeChords);
  RecDropWholeChordsOnBeams(ctx.engine, m_wholeChords);
  // The staves' parameters are known now: the stemless chords' marks.
  for (auto& [stave, slot] : m_wholeChords) RecFindWholeChordMarks(ctx.engine, ctx.page, stave, slot);
}

void CRecSignPasses::RunCurveStage(SymbolContext& ctx) {
  m_inner.RunCurveStage(ctx);
  // Curves and hairpins on the page with the recognised symbols painted
  // out; the brackets on the page as printed.
  CBandShapeRecognisers shapes(m_printed.W() > 0 ? &m_printed : nullptr);
  shapes.SetBeams(PageBeams(ctx.engine, std::min(ctx.page.staves.Count, kMaxStaves), m_crossBeams));
  m_curves.RemoveAll();
  // Slurs from grace notes to their principal are short: their crests are
  // looked for beside the grace heads.
  std::vector<CLocCurveAnalyser::GraceHead> graceHeads;
  for (const RecGraceGroup& g : GraceGroups())
    for (const RecGraceNote& n : g.notes) graceHeads.push_back({g.stave, n.head, n.down == 1});
  m_curves.SetGraceHeads(std::move(graceHeads));
  // The heads of the chords found, with and without stems: ties between
  // heads set close together are looked for between them.
  std::vector<CLocCurveAnalyser::NoteHead> noteHeads;
  const int staves = std::min({ctx.page.staves.Count, kMaxStaves, ctx.engine.CountStaves()});
  const auto addHeads = [&](int stave, const StemSlot& slot) {
    for (int k = 0; k < std::min(slot.heads.count, kNoteRecords); ++k) {
      const NoteRecord& n = slot.heads.notes[static_cast<std::size_t>(k)];
      // A cross-staff head stands on the neighbouring stave, its step that stave's.
      const int on = stave + (n.crossStaff > 0) - (n.crossStaff < 0);
      if (on >= 0 && on < staves) noteHeads.push_back({on, n.head, n.step, n.accidentalCode > 0});
    }
  };
  for (int s = 0; s < staves; ++s) {
    const StaveRecord* r = ctx.engine.GetStave(s);
    for (std::uint32_t i = 0; r && i < std::min<std::uint32_t>(r->stemCount, kStemSlots); ++i) addHeads(s, r->stems[i]);
  }
  for (const auto& [stave, slot] : m_wholeChords)
    if (stave < staves) addHeads(stave, slot);
  m_curves.SetNoteHeads(std::move(noteHeads));
  // The marks over the systems explain what is traced along their edges.
  // The blobs below the staves do not: they are ink no pass has named,
  // slurs among it, and a slur as wide as its own blob would go.
  std::vector<RecRect> objects;
  AppendListRects(ctx.lists[kUpperObjects], kMarksFirst, objects);
  m_curves.SetObjectRects(std::move(objects));
  m_curves.Analyse(ctx.engine, ctx.page, RecCurveOptions(ctx.options.settings), shapes);
  RecFinishBrackets(m_curves);
  // The ties' heads are looked at as printed when the curves are written.
  m_curves.SetPrintedPage(m_printed.W() > 0 ? &m_printed : nullptr);
}

void CRecSignPasses::WriteObjects(SymbolContext& ctx) {
  {
    // One layout serves the page. While it is open on the score, the store
    // boxes clefs, keys and times by their glyphs, so a time signature lands
    // after the key's last accidental instead of over it; the curves go in
    // through it last. Its mode is its own: the program's is never switched.
    ScoreHeaderBuffer* header = ctx.options.header ? ctx.options.header : ObjGetActiveHeaderBuffer();
    const notation::NotationSettings settings = RecWriterSettings();
    std::optional<notation::CScoreLayout> layout;
    if (header) layout.emplace(header, ctx.store, &settings);
    m_inner.WriteObjects(ctx);
    RecFindMeasureRestBars(ctx.engine, ctx.page);
    RecDropRestsOnHeads(ctx.engine, m_wholeChords);
    RecDropCrowdedMeasureRests(ctx.engine, m_wholeChords);
    // The rests before the chords are laid out again: a rest joins a chord
    // whose stem box reaches it, and a laid-out flag is boxed as wide as its
    // glyph, over the rest printed beside it.
    RecWriteRests(ctx.store, 0, ctx.page, ctx.engine.rests, RecArticulationPlayback(ctx.engine.settings),
                  layout ? &*layout : nullptr);
    for (auto& [stave, slot] : m_wholeChords) {
      StaveRecord* r = stave < ctx.engine.CountStaves() ? ctx.engine.GetStave(stave) : nullptr;
      if (!r || !RecSeekScoreX(ctx.store, 0, stave)) continue;  // never on another stave
      try {
        if (ctx.writers) ctx.writers->WriteStemSlot(ctx.store, slot, r->params, 0, ctx.engine.settings);
      } catch (const CLocExc&) {
        // That chord is left out; the others go on.
      }
    }
    // Every stem and note of the page is in: the chords are laid out again
    // before anything that goes by their boxes is placed.
    if (layout) RelayoutChords(*layout, ctx.store, std::min(ctx.page.staves.Count, kMaxStaves));
    // The arpeggios once every chord is in, the stemless ones too: a rolled
    // chord of whole notes is as common as any.
    ctx.engine.arpeggios.WriteToScore(ctx.store, 0, RecArpeggioPlayback(ctx.engine.settings));
    // Keys learn the clef and the key they follow, and get their boxes,
    // also on staves without a time signature to do it.
    for (int s = 0; s < std::min(ctx.page.staves.Count, kMaxStaves); ++s)
      if (RecSeekScoreX(ctx.store, 0, s)) StoRefreshStaffAttributes(ctx.store, 0);
    if (layout) LayOutRecognisedBeams(*layout, ctx.store, std::min(ctx.page.staves.Count, kMaxStaves), m_crossBeams);
    m_wholeChords.clear();
    // Hairpins, curves, tuplets and endings go in through the layout, last.
    if (layout) m_curves.WriteToScore(*layout);
  }
  m_curves.RemoveAll();
  m_printed = PageAnalysis();
  // The passes leave the score alone; the diagrams, like every other object
  // found, go in here once the page is done.
  RecWriteFretboards(ctx.store, 0, m_fretboards);
  m_fretboards.clear();
}

}  // namespace qv::rec
