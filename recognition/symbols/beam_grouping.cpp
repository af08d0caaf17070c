#include "recognition/symbols/beam_grouping.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "recognition/symbols/beam_attachment.h"
#include "recognition/symbols/stem_pass_internal.h"

namespace qv::rec {

using namespace detail;

namespace {

// The band of all lines of a segment: each line and the gap after it about
// half a line thick.
int SegmentBand(const StemEndRecord& end) { return end.thickness * (3 * end.lines - 1) / 2; }

// The segment's outer line as the beam at stem s's end e (its edge is the
// top of that line); the lines towards the notes are counted by the note
// pass, those beyond the end by the cross-stave alignment.
int AttachSegment(StemSlot& s, const StemEndRecord& end, int e, int B) {
  const int a = (end.thickness + 1 + 2 * B) / 3;
  const int y = RecEndYAtX(end, (s.box.left + s.box.right) / 2);
  return RecAttachBeam(s, y, end.x1, end.x2, a, end.slope, e);
}

bool UsableSegment(const StemEndRecord& end) {
  return end.present && end.lines >= 1 && end.lines <= kMaxLines && end.thickness > 0;
}

// Each stem measures a beam on its outer line, so a stem from the other
// stave measured a beam between the staves on the band's far line: its
// part moved onto the near line, where the stems of stave end e measure.
StemEndRecord OnNearLine(StemEndRecord part, int e) {
  const int shift = (e ? 1 : -1) * (SegmentBand(part) - part.thickness);
  part.y1 += shift;
  part.y2 += shift;
  return part;
}

}  // namespace

int RecGroupCrossStaveBeams(const StemPassContext& upperPass, StaveRecord& upper, const StemPassContext& lowerPass,
                            StaveRecord& lower) {
  int beamed = 0;
  // Stave `from`'s stem ends e, not beamed within their stave, against the
  // other stave's chords, which meet a beam between the staves at their
  // other end: the upper stave's lower ends, the lower stave's upper ends.
  const auto pass = [&](const StemPassContext& c, StaveRecord& from, int e, const StaveRecord& to) {
    const int n = std::min(static_cast<int>(from.stemCount), kStemSlots);
    const int m = std::min(static_cast<int>(to.stemCount), kStemSlots);
    for (int i = 0; i < n; ++i) {
      StemSlot& s = from.stems[static_cast<std::size_t>(i)];
      BeamAttachment& had = s.beams[static_cast<std::size_t>(e)];
      if (!UsableSegment(s.ends[static_cast<std::size_t>(e)])) continue;
      bool grewAny = false;
      // A steep beam leaves each stem's rows within a few columns: the
      // parts the other stave's stems measured at their other end, on its
      // line, make it reach them.
      StemEndRecord end = s.ends[static_cast<std::size_t>(e)];
      const int t = c.H() / 6;
      for (bool grew = true; grew;) {
        grew = false;
        for (int j = 0; j < m; ++j) {
          const StemEndRecord& part = to.stems[static_cast<std::size_t>(j)].ends[static_cast<std::size_t>(1 - e)];
          // Only parts within reach of it, which the merge takes on their
          // lines alone.
          if (!UsableSegment(part) || part.x2 < end.x1 - t || part.x1 > end.x2 + t ||
              (part.x1 >= end.x1 && part.x2 <= end.x2))
            continue;
          if (RecMergeSegment(c.page, end, part, t) ||
              (part.lines > 1 && RecMergeSegment(c.page, end, OnNearLine(part, e), t)))
            grew = grewAny = true;
        }
      }
      // Beamed both ways within its stave, its segment may still stop short
      // of the other stave's stem beside it (a steep beam on a turned
      // page): it takes the merged one only where that runs on.
      const bool beamedBothWays = had.leftLines > 0 && had.rightLines > 0;
      if (beamedBothWays && !grewAny) continue;
      const int tol = std::max(end.thickness, c.B());
      const int band = SegmentBand(end);
      // A segment ends where the other stave's stem crosses its edge: that
      // stem lies just beyond it, as far as beamed stems of one stave may.
      const int q = c.H() / 4;
      const int cx = (s.box.left + s.box.right) / 2;
      std::array<bool, 2> reaches{};  // a stem of the other stave meets it on the left, on the right
      for (int j = 0; j < m; ++j) {
        const StemSlot& other = to.stems[static_cast<std::size_t>(j)];
        if (other.heads.count <= 0) continue;
        const RecRect& o = other.box;
        const int ox = (o.left + o.right) / 2;
        if (ox < end.x1 - q || ox > end.x2 + q) continue;
        // The band's rows at the other stem: from the outer line's top down
        // (upper end) or up from its bottom (lower end).
        const int y = RecEndYAtX(end, ox);
        const int top = e ? y + end.thickness - band : y, bottom = top + band;
        const int oy = e ? o.top : o.bottom;
        if (oy >= top - tol && oy <= bottom + tol) reaches[ox < cx ? 0u : 1u] = true;
      }
      if (had.leftLines <= 0 && had.rightLines <= 0) {
        if ((!reaches[0] && !reaches[1]) || !AttachSegment(s, end, e, c.B())) continue;
        RecCountBeamLines(c, s, e);                 // the note pass ran before this beam was known
        s.ends[static_cast<std::size_t>(e)] = end;  // the beam as far as it was followed
        ++beamed;
        continue;
      }
      // Beamed within its stave, where the beam was cut to the columns of
      // that stave's stems: a side its segment runs on to a stem of the
      // other stave beams too, with the lines counted on the other side.
      const int reach = (3 * std::abs(had.thickness) + 1) / 2;
      if (beamedBothWays) {
        // Its segment grew on to the other stave.
      } else if (had.leftLines <= 0 && reaches[0] && end.x1 <= s.box.left - reach) {
        had.leftLines = had.rightLines;
        had.innerLeft = had.innerRight;
      } else if (had.rightLines <= 0 && reaches[1] && end.x2 >= s.box.right + reach) {
        had.rightLines = had.leftLines;
        had.innerRight = had.innerLeft;
      } else {
        continue;
      }
      s.ends[static_cast<std::size_t>(e)] = end;
      ++beamed;
    }
  };
  pass(upperPass, upper, 1, lower);
  pass(lowerPass, lower, 0, upper);
  return beamed;
}

int RecIsInnerBeam(const StemEndRecord& a, const StemEndRecord& b, std::span<const RecRect> aStems, int w) {
  if (b.x1 < a.x1 || b.x2 > a.x2) return 0;
  const int reach = std::abs(a.thickness) + std::abs(b.thickness);
  if (std::min(a.y1, a.y2) > std::max(b.y1, b.y2) + reach || std::min(b.y1, b.y2) > std::max(a.y1, a.y2) + reach)
    return 0;
  if (RecPointLineDistance(b.x1, b.y1, a.x1, a.y1, a.slope) > reach ||
      RecPointLineDistance(b.x2, b.y2, a.x1, a.y1, a.slope) > reach)
    return 0;
  return std::any_of(aStems.begin(), aStems.end(),
                     [&](const RecRect& r) { return r.left < b.x2 + w && r.right > b.x1 - w; })
             ? 1
             : 0;
}

int RecGroupBeams(const StemPassContext& c, StaveRecord& r) {
  const int n = std::min(static_cast<int>(r.stemCount), kStemSlots);
  const int q = c.H() / 4;
  const int beside = (c.H() + 2) / 4;  // how near a part one of the beam's stems stands
  int beamed = 0;
  // The stems a beam holds, kept over the stems and ends so that each
  // beam reuses the storage.
  std::vector<int> direct, fitted, met, farther;
  std::vector<RecRect> directBoxes;  // the boxes of `direct`
  const auto attach = [&c](StemSlot& s, const StemEndRecord& end, int e) { return AttachSegment(s, end, e, c.B()); };
  for (int i = 0; i < n; ++i) {
    StemSlot& s = r.stems[static_cast<std::size_t>(i)];
    for (int e = 0; e < 2; ++e) {
      // The line count the edge gave, against the stave's beam thickness.
      RecUpdateEndLineCount(s, c.B(), e);
      if (!UsableSegment(s.ends[static_cast<std::size_t>(e)])) continue;
      StemEndRecord end = RecGetEnd(s, e);
      // A sloping beam leaves its stem's row within a few columns, so each
      // stem measures only its own part of it: the parts of the stems
      // beside it that lie on its line make the beam.
      for (bool grew = true; grew;) {
        grew = false;
        for (int j = 0; j < n; ++j) {
          const StemEndRecord& part = r.stems[static_cast<std::size_t>(j)].ends[static_cast<std::size_t>(e)];
          if (j == i || !part.present || part.thickness <= 0 || (part.x1 >= end.x1 && part.x2 <= end.x2)) continue;
          if (RecMergeSegment(c.page, end, part, c.H() / 6)) grew = true;
        }
      }
      const int tol = std::max(end.thickness, c.B());
      const int band = SegmentBand(end);
      // The stems the beam holds: those that brought a segment of their own
      // (direct), those joining it by where they meet its band (fitted) and
      // those whose end meets it but do not join.
      direct.assign(1, i);
      fitted.clear();
      met.clear();
      directBoxes.assign(1, s.box);
      for (int j = 0; j < n; ++j) {
        if (j == i) continue;
        const StemSlot& other = r.stems[static_cast<std::size_t>(j)];
        const RecRect& o = other.box;
        const int ox = (o.left + o.right) / 2;
        const StemEndRecord& part = other.ends[static_cast<std::size_t>(e)];
        bool meets = false;
        if (ox >= end.x1 - tol && ox <= end.x2 + tol) {
          const int y = RecEndYAtX(end, ox), oy = e ? o.bottom : o.top;
          meets = oy >= y - tol && oy <= y + band + tol;
        }
        if (part.present) {
          // A segment lying on the beam's line within its columns is part
          // of it, though its stem's end was measured short of the band.
          // Most parts lie outside the columns: that is looked at first.
          const bool within = part.x1 >= end.x1 && part.x2 <= end.x2;
          if (meets || (within && part.thickness > 0 && RecIsInnerBeam(end, part, directBoxes, beside))) {
            direct.push_back(j);
            directBoxes.push_back(o);
          }
          continue;
        }
        // A stem that brought no segment of its own at this end (a staff
        // line or a sign beside its end hid the beam) joins by where it
        // meets the beam's band.
        int fitEnd = -1;
        if (RecFitsStem(c, end, o, q, fitEnd) && fitEnd == e) fitted.push_back(j);
        else if (meets) met.push_back(j);
      }
      // Another voice's stem and flag crossing the beam cut its segment
      // short: a stem further on whose end lies on the band, the beam running
      // on up to it. The segment is not carried on to it for the others (the
      // crossing stem would be beamed through).
      farther.clear();
      for (int j = 0; j < n; ++j) {
        const StemSlot& other = r.stems[static_cast<std::size_t>(j)];
        const RecRect& o = other.box;
        const BeamAttachment& had = other.beams[static_cast<std::size_t>(e)];
        if (j == i || (o.left <= end.x2 + q && o.right >= end.x1 - q) ||
            other.ends[static_cast<std::size_t>(e)].present || had.leftLines > 0 || had.rightLines > 0)
          continue;
        const int y = RecEndYAtX(end, (o.left + o.right) / 2), oy = e ? o.bottom : o.top;
        int fitEnd = -1;
        if (oy >= y - tol && oy <= y + band + tol && RecFitsStem(c, end, o, q + c.H() / 2, fitEnd) && fitEnd == e)
          farther.push_back(j);
      }
      if (direct.size() + fitted.size() + met.size() + farther.size() < 2) continue;
      // The beam runs from its first stem to its last, whichever parts of it
      // were measured: it reaches at least the middle of each outer stem (a
      // stem inside it has lines on both sides), and a part beyond its outer
      // edge is another beam's or a flag's.
      int first = end.x2, last = end.x1, left = end.x2, right = end.x1;
      for (const std::vector<int>* list : {&direct, &fitted, &met})
        for (const int j : *list) {
          const RecRect& b = r.stems[static_cast<std::size_t>(j)].box;
          first = std::min(first, (b.left + b.right) / 2);
          last = std::max(last, (b.left + b.right) / 2);
          left = std::min(left, b.left);
          right = std::max(right, b.right);
        }
      // A beam running on far past them reaches the stems of the other
      // stave of its system: that part stays.
      const int runOn = c.H() / 2;
      int lo = end.x1, hi = end.x2;
      if (first < lo) lo = first;
      else if (left > lo && left - lo <= runOn) lo = left;
      if (last > hi) hi = last;
      else if (right < hi && hi - right <= runOn) hi = right;
      if (lo != end.x1 || hi != end.x2) {
        const bool longer = hi - lo > end.x2 - end.x1;
        RecSetXRange(end, lo, hi);
        // Its ends' rows are whole pixels: the slope is read again only
        // over a longer span, where that rounding weighs less.
        if (longer) RecUpdateSlope(end);
      }
      // Too short for a beam between stems: a flag, a slur's end or a
      // tie beside a chord. A beam that stems joined only by meeting it
      // has to be longer; a stem that fits its band (its own part hidden
      // by a staff line) holds it as one bringing a segment does.
      const int shortest = direct.size() + fitted.size() + farther.size() >= 2 ? (c.H() + 2) / 3 : (c.H() + 1) / 2;
      if (end.x2 - end.x1 <= shortest) continue;
      for (const int j : fitted) {
        StemSlot& other = r.stems[static_cast<std::size_t>(j)];
        BeamAttachment& now = other.beams[static_cast<std::size_t>(e)];
        const BeamAttachment before = now;
        if (!attach(other, end, e)) {
          // What an earlier segment attached stays; else the stem has none.
          if (before.leftLines > 0 || before.rightLines > 0) now = before;
          else RecClearBeamAttachment(other, e);
          continue;
        }
        // It has no segment to count its lines: the beam's count holds on
        // each side the beam leaves it, and segments of both neighbours may
        // reach it, each from its side.
        now.leftLines = std::max(now.leftLines > 0 ? end.lines : 0, before.leftLines);
        now.rightLines = std::max(now.rightLines > 0 ? end.lines : 0, before.rightLines);
        if (before.leftLines <= 0 && before.rightLines <= 0) ++beamed;
      }
      if (attach(s, end, e)) ++beamed;
      // Beamed too, the segment carried on to each alone.
      for (const int j : farther) {
        StemSlot& other = r.stems[static_cast<std::size_t>(j)];
        const int ox = (other.box.left + other.box.right) / 2;
        StemEndRecord reach = end;
        RecSetXRange(reach, std::min(end.x1, ox), std::max(end.x2, ox));
        if (!attach(other, reach, e)) {
          RecClearBeamAttachment(other, e);
          continue;
        }
        BeamAttachment& now = other.beams[static_cast<std::size_t>(e)];
        if (now.leftLines > 0) now.leftLines = end.lines;
        if (now.rightLines > 0) now.rightLines = end.lines;
        ++beamed;
      }
    }
  }
  return beamed;
}

}  // namespace qv::rec
