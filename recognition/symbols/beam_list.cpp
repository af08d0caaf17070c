/*
 * Turns the end segments measured at each stem into the page's beam candidates, then tells the
 * stems which beam they meet. RecArrangeBeams runs the passes in a fixed order: seed candidates,
 * attach further stems, join, trim, drop and fold, and finally fit. They all work in place on the
 * candidate vector of engine.stemList, whose left to right order the loops' early breaks count on,
 * so a merge is followed by Resort. A missing stave or stem raises CLocExc, which the passes from
 * JoinContinuing on catch per candidate, so that one bad reference does not end the whole run.
 */
#include "recognition/symbols/beam_list.h"

#include <algorithm>
#include <vector>

#include "recognition/symbols/stem_pass.h"

namespace qv::rec {

namespace {

StaveRecord& StaveOf(CLocalizer& engine, int stave) {
  StaveRecord* r = engine.GetStave(stave);
  if (!r) throw CLocExc(LocError::BadNumStave, stave);
  return *r;
}

StemSlot& SlotOf(CLocalizer& engine, const StemRef& ref) {
  StemSlot* s = engine.GetStem(ref.stave, ref.stem);
  if (!s) throw CLocExc(LocError::BadNumStem, ref.stem);
  return *s;
}

// The stave height of the candidate's first stem (stave 0's without stems).
int FirstStemHeight(CLocalizer& engine, const StemCandidate& c) {
  return StaveOf(engine, c.count > 0 ? c.entries[0].stave : 0).params.height;
}

// A stem count above kStemSlots is cut to it, so the loops index no slot beyond that.
int Slots(const StaveRecord& r) { return std::min(static_cast<int>(r.stemCount), kStemSlots); }

// Whether the passes loaded the stave's stems.
bool Loaded(CLocalizer& engine, int s) {
  const StaveRecord* r = engine.GetStave(s);
  return r && r->params.entry;
}

// Each usable end segment goes to the first candidate that merges with it, or else starts one of
// its own; the tolerance t is a sixth of the stave height, 8 for a height of 48.
void Collect(CLocalizer& engine, const PageAnalysis& page, int staves) {
  CLocStemList& list = engine.stemList;
  std::vector<StemCandidate>& cs = list.Candidates();
  for (int s = 0; s < staves; ++s) {
    if (!Loaded(engine, s)) continue;
    StaveRecord& r = StaveOf(engine, s);
    const int t = r.params.height / 6;
    for (int j = 0; j < Slots(r); ++j) {
      StemSlot& slot = r.stems[static_cast<std::size_t>(j)];
      for (int e = 0; e < 2; ++e) {
        // Lines the edge took for one thick line are told apart by the
        // stave's beam thickness before segments are compared.
        RecUpdateEndLineCount(slot, std::max(1, r.params.beamEstimate.mean), e);
        const StemEndRecord& seg = slot.ends[static_cast<std::size_t>(e)];
        if (!RecUsableSegment(seg)) continue;
        // The last column where a candidate may start and still be tried: with seg.x2 200, the
        // stem's right edge 203 and t 8 it is 211, and a candidate starting at 212 ends the
        // search.
        const int limit = std::min(page.W() - 1, std::max(seg.x2, slot.box.right) + t);
        bool taken = false;
        for (int i = 0; i < static_cast<int>(cs.size()) && !taken; ++i) {
          StemCandidate& c = cs[static_cast<std::size_t>(i)];
          // A candidate already holding this stem, by its other end for instance, ends the search
          // too, and the segment then starts its own.
          if (c.beam.x1 > limit || c.HasStem(s, j)) break;
          if (RecMergeSegment(page, c.beam, seg, t) && c.AddStem(s, j, e)) {
            // The merge may have moved the beam's left end. Resorting can put another candidate
            // behind c, so c is not used after this.
            list.Resort(i);
            taken = true;
          }
        }
        if (taken) continue;
        StemCandidate c;
        c.beam = seg;
        const StaveLinks* links = engine.GetStaveLinks(s);
        c.staveBelow = links ? links->hasStaveBelow : 0;
        c.staveAbove = links ? links->hasStaveAbove : 0;
        c.AddStem(s, j, e);
        cs.push_back(c);
        list.Resort(static_cast<int>(cs.size()) - 1);
      }
    }
  }
}

// The stem fits the candidate's band, and where it only comes near it, at
// the end all the candidate's stems meet it by.
bool FitsCandidate(const StemPassContext& c, const StemCandidate& cand, const RecRect& r, int q, int& end) {
  if (!RecFitsStem(c, cand.beam, r, q, end)) return false;
  const StemEndRecord& b = cand.beam;
  const int cx = (r.left + r.right + 1) / 2;
  // The line gives one edge of the band at the stem's middle; min and max order the two edges
  // whichever sign the thickness has.
  const int yb = RecEndYAtX(b, cx);
  const int lo = std::min(yb, yb + b.thickness), hi = std::max(yb, yb + b.thickness);
  if (r.top <= hi && r.bottom >= lo && r.right >= b.x1 && r.left <= b.x2) return true;
  int upper = 0;
  for (int k = 0; k < cand.count; ++k) upper += cand.entries[static_cast<std::size_t>(k)].end == 0 ? 1 : 0;
  // A stem merely near the band must agree with the others: if all meet it by end 0, only end 0
  // will do, while a mix of ends accepts either.
  if (upper == cand.count) return end == 0;
  if (upper == 0) return end == 1;
  return true;
}

void AttachByGeometry(CLocalizer& engine, const PageAnalysis& page, int staves) {
  std::vector<StemCandidate>& cs = engine.stemList.Candidates();
  // Taken before any stem joins by geometry, so it counts the stems whose own segments built the
  // candidate; DropAndFold allows a shorter beam where there are two.
  for (StemCandidate& c : cs) c.direct = c.count;
  for (int s = 0; s < staves; ++s) {
    if (!Loaded(engine, s)) continue;
    StaveRecord& r = StaveOf(engine, s);
    const StemPassContext pass{page, r.params};
    const int q = r.params.height / 4;
    for (int j = 0; j < Slots(r); ++j) {
      const RecRect box = r.stems[static_cast<std::size_t>(j)].box;
      for (StemCandidate& c : cs) {
        // With q 12 and the stem's right edge at 100, a candidate starting at 112 is still tried
        // and one at 113 ends the scan. Attaching leaves the beams unmoved, so no resort is
        // needed.
        if (c.beam.x1 - q > box.right) break;
        if (c.HasStem(s, j)) continue;
        int end = 0;
        if (FitsCandidate(pass, c, box, q, end)) c.AddStem(s, j, end);
      }
    }
  }
}

std::vector<RecRect> StemBoxes(CLocalizer& engine, const StemCandidate& c) {
  std::vector<RecRect> boxes;
  for (int k = 0; k < c.count; ++k) boxes.push_back(SlotOf(engine, c.entries[static_cast<std::size_t>(k)]).box);
  return boxes;
}

bool InnerBeam(CLocalizer& engine, const StemCandidate& a, const StemCandidate& b) {
  if (b.count <= 0) return false;
  const int w = (FirstStemHeight(engine, b) + 2) / 4;
  return RecIsInnerBeam(a.beam, b.beam, StemBoxes(engine, a), w) != 0;
}

void JoinContinuing(CLocalizer& engine, const PageAnalysis& page) {
  CLocStemList& list = engine.stemList;
  std::vector<StemCandidate>& cs = list.Candidates();
  for (int i = 0; i + 1 < static_cast<int>(cs.size());) {
    bool joined = false;
    try {
      StemCandidate& a = cs[static_cast<std::size_t>(i)];
      const int t = (a.beam.thickness * 3 + 1) / 2;
      // Each stem measures only its own part of a sloping beam, so the
      // parts of two stems may lie more than a stave apart: the merge
      // still needs the beam to run on between them.
      const int reach = std::max(t, 2 * FirstStemHeight(engine, a));
      for (int j = i + 1;
           j < static_cast<int>(cs.size()) && a.beam.x2 + reach > cs[static_cast<std::size_t>(j)].beam.x1; ++j) {
        StemCandidate& b = cs[static_cast<std::size_t>(j)];
        if (!RecMergeSegment(page, a.beam, b.beam, t) && !InnerBeam(engine, a, b)) continue;
        // The entries are taken before the erase, which leaves b referring to another element or
        // none.
        a.AddEntriesOf(b);
        cs.erase(cs.begin() + j);
        list.Resort(i);
        joined = true;
        break;
      }
    } catch (const CLocExc&) {
      // The candidate stays as it stands.
    }
    // After a join the same index is tried again, since the longer beam may now reach others. Each
    // join removes a candidate, so the loop ends.
    if (!joined) ++i;
  }
}

void Trim(CLocalizer& engine) {
  for (StemCandidate& c : engine.stemList.Candidates()) {
    if (c.count <= 0) continue;
    try {
      int lo = c.beam.x2, hi = c.beam.x1;
      for (const RecRect& b : StemBoxes(engine, c)) {
        lo = std::min(lo, b.left);
        hi = std::max(hi, b.right);
      }
      // Clamped to the present ends, so this only cuts overhang: a beam over 100 to 220 with stems
      // spanning 110 to 203 becomes 110 to 203.
      lo = std::max(lo, c.beam.x1);
      hi = std::min(hi, c.beam.x2);
      if (lo != c.beam.x1 || hi != c.beam.x2) RecSetXRange(c.beam, lo, hi);
    } catch (const CLocExc&) {
    }
  }
}

// Reaches to the columns of all its stems along its line.
void ExtendToStems(CLocalizer& engine, StemCandidate& c) {
  if (c.count < 2) return;
  int lo = c.beam.x1, hi = c.beam.x2;
  for (const RecRect& b : StemBoxes(engine, c)) {
    lo = std::min(lo, b.left);
    hi = std::max(hi, b.right);
  }
  // Both new ends are projected from the original left point, which is saved because the first
  // branch overwrites it.
  const int x1 = c.beam.x1, y1 = c.beam.y1;
  if (lo < x1) {
    c.beam.x1 = lo;
    c.beam.y1 = RecLineYAtX(lo, x1, y1, c.beam.slope);
  }
  if (hi > c.beam.x2) {
    c.beam.x2 = hi;
    c.beam.y2 = RecLineYAtX(hi, x1, y1, c.beam.slope);
  }
}

void DropAndFold(CLocalizer& engine) {
  CLocStemList& list = engine.stemList;
  std::vector<StemCandidate>& cs = list.Candidates();
  std::erase_if(cs, [&](const StemCandidate& c) {
    if (c.count < 2) return true;
    try {
      const int H = FirstStemHeight(engine, c);
      // For a stave height of 48 the width must exceed 16 with two direct stems, otherwise 24: a
      // beam 20 wide stays in the first case and goes in the second.
      return c.beam.x2 - c.beam.x1 <= (c.direct >= 2 ? (H + 2) / 3 : (H + 1) / 2);
    } catch (const CLocExc&) {
      return false;
    }
  });
  for (int i = 0; i < static_cast<int>(cs.size());) {
    bool dropped = false;
    for (int j = i + 1; j < static_cast<int>(cs.size());) {
      StemCandidate& a = cs[static_cast<std::size_t>(i)];
      StemCandidate& b = cs[static_cast<std::size_t>(j)];
      if (b.beam.x1 - 2 * b.beam.thickness >= a.beam.x2) break;
      bool dropFirst = false;
      bool merged = false;
      try {
        merged = RecMergeSharedStems(engine, a, b, dropFirst);
      } catch (const CLocExc&) {
      }
      if (!merged) {
        ++j;
        continue;
      }
      // Erasing a, which stands before b, shifts b down by one, hence kept - 1. The outer loop
      // then retries index i, where another candidate now stands.
      const int kept = dropFirst ? j : i;
      cs.erase(cs.begin() + (dropFirst ? i : j));
      list.Resort(dropFirst ? kept - 1 : kept);
      if (dropFirst) {
        dropped = true;
        break;
      }
    }
    if (!dropped) ++i;
  }
}

void Fit(CLocalizer& engine) {
  std::vector<StemCandidate>& cs = engine.stemList.Candidates();
  for (std::size_t i = 0; i < cs.size();) {
    StemCandidate& c = cs[i];
    try {
      c.SortEntries();
      RecUpdateSlope(c.beam);
      for (int k = 0; k < c.count;) {
        const StemRef& ref = c.entries[static_cast<std::size_t>(k)];
        StemSlot& s = SlotOf(engine, ref);
        const int B = std::max(1, StaveOf(engine, ref.stave).params.beamEstimate.mean);
        // A rounded mean weighing the stave's beam thickness twice: a candidate 10 thick with B 7
        // gives 25 / 3 = 8.
        const int a = (c.beam.thickness + 1 + 2 * B) / 3;
        const int yc = RecEndYAtX(c.beam, (s.box.left + s.box.right) / 2);
        // A stem that refuses the beam leaves the candidate, and k stays to take the entry that
        // moves up. Only an emptied candidate is erased below; one left with a single stem
        // remains.
        if (RecAttachBeam(s, yc, c.beam.x1, c.beam.x2, a, c.beam.slope, ref.end)) ++k;
        else c.RemoveEntry(k);
      }
    } catch (const CLocExc&) {
    }
    if (c.count == 0) cs.erase(cs.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
}

}  // namespace

bool RecMergeSharedStems(CLocalizer& engine, StemCandidate& a, StemCandidate& b, bool& dropFirst) {
  int shared = 0, lower = 0;
  for (int k = 0; k < a.count; ++k) {
    const StemRef& r = a.entries[static_cast<std::size_t>(k)];
    shared += b.HasEntry(r.stave, r.stem, r.end) ? 1 : 0;
    lower += r.end == 1 ? 1 : 0;
  }
  for (int k = 0; k < b.count; ++k) lower += b.entries[static_cast<std::size_t>(k)].end == 1 ? 1 : 0;
  if (shared == 0) return false;
  // Up the page for stems meeting it at their upper ends, down for lower.
  const int yb = RecEndYAtX(b.beam, a.beam.x1);
  // Rows grow downwards. With a.beam.y1 at 100 and b's line at 88 there, b is kept if all stems
  // meet by upper ends; a single lower end among them keeps a instead. On a tie a stays.
  dropFirst = lower == 0 ? yb < a.beam.y1 : a.beam.y1 < yb;
  StemCandidate& kept = dropFirst ? b : a;
  const StemCandidate& gone = dropFirst ? a : b;
  if (shared == gone.count) return true;
  // Slope and stems must both be settled before ExtendToStems, which runs the line out along that
  // slope to those stems' columns.
  RecBlendSlope(kept.beam, gone.beam);
  kept.AddEntriesOf(gone);
  ExtendToStems(engine, kept);
  return true;
}

int RecArrangeBeams(CLocalizer& engine, const PageAnalysis& page) {
  CLocStemList& list = engine.stemList;
  list.RemoveAll();
  const int staves = engine.CountStaves();
  Collect(engine, page, staves);
  if (list.GetBeamCount() == 0) return 0;
  AttachByGeometry(engine, page, staves);
  JoinContinuing(engine, page);
  Trim(engine);
  DropAndFold(engine);
  // The beam-line thickness stays each stave's own here: pooled over the
  // page before the heads are searched, it lost the second line of
  // sixteenths beside an eighth on small pages. The stem pipeline pools it
  // once the chords stand.
  Fit(engine);
  return list.GetBeamCount();
}

}  // namespace qv::rec
