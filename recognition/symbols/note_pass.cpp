#include "recognition/symbols/note_pass.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/layout/page_analysis.h"
#include "recognition/symbols/accidentals.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/head_search.h"
#include "recognition/symbols/stem_pairs.h"
#include "recognition/symbols/stem_pass.h"
#include "recognition/symbols/thin_flags.h"

namespace qv::rec {

namespace {

bool CentreInRest(const CLocalizer& engine, const RecRect& r) {
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  for (int k = 0; k < engine.rests.GetCount(); ++k) {
    const RecRect& b = engine.rests.GetItem(k).bounds;
    if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) return true;
  }
  return false;
}

// Whether a dot found right of a head is one of a repeat barline's dots:
// the last note before an end repeat may sit close enough for its head's
// space to hold one.
// The stave is the one the note's entry is (the reconcile stage builds
// chords stave by stave without moving the page's current stave).
bool RepeatBarlineDot(const PageAnalysis& page, const StaveParams& params, const RecRect& dot) {
  int s = 0;
  const int count = std::min(page.staves.Count, static_cast<int>(page.staves.entries.size()));
  while (s < count && &page.staves.entries[static_cast<std::size_t>(s)] != params.entry) ++s;
  if (!params.entry || s >= count || s >= static_cast<int>(page.staveBarlines.size())) return false;
  StaveSample at;
  at.x = (dot.left + dot.right) / 2;
  RecStaveLinesAtX(at, *params.entry);
  const int y = (dot.top + dot.bottom) / 2;
  if (y <= at.y[1] || y >= at.y[3]) return false;
  // The dots stand in the two middle spaces, past the lines' own half-unit
  // margin.
  const int U = page.U(), reach = kRepeatDotsReachUnits * U + std::max(1, U / 2);
  const BarlineTable& bars = page.staveBarlines[static_cast<std::size_t>(s)];
  for (int i = 1; i < std::min(bars.Next(), BarlineTable::kSlots); ++i) {
    const BarlineRecord& b = bars[i];
    if (RecWrittenKindEndsRepeat(b.kind) && dot.right <= b.left && b.left - dot.right < reach) return true;
    if (RecWrittenKindStartsRepeat(b.kind) && dot.left >= b.right && dot.left - b.right < reach) return true;
  }
  return false;
}

constexpr int kMaxDots = 3;
constexpr int kMaxFlags = 6;
constexpr int kSpaceAboveStaff = 134, kSpaceBelowStaff = 128;
// Rows of ink beyond a gap at a stem's free end before they can be a mark.
constexpr int kMinMarkPiece = 4;
// Pieces looked at past a stem's free end: a staff line, then a mark.
constexpr int kStemEndPieces = 2;
// The stave's line mass is the ink of the column this far (1 / share) up
// from its thinnest, not of the thinnest itself.
constexpr int kLineMassShare = 20;

NoteRecord& Note(StemSlot& s, int i) { return s.heads.notes[static_cast<std::size_t>(i)]; }
const NoteRecord& Note(const StemSlot& s, int i) { return s.heads.notes[static_cast<std::size_t>(i)]; }

bool Empty(const RecRect& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Meet(const RecRect& a, const RecRect& b) { return !Empty(a) && !Empty(b) && RecRectsMeet(a, b); }

RecRect Union(const RecRect& a, const RecRect& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RecRectUnion(a, b);
}

// Steps count on the stave a note is written on: a note of the stave below
// stands under every note of its stem's own stave, one of the stave above
// over them.
bool Higher(const NoteRecord& a, const NoteRecord& b) {
  return a.crossStaff != b.crossStaff ? a.crossStaff < b.crossStaff : a.step > b.step;
}

bool HasBeam(const StemSlot& s, int end) {
  const BeamAttachment& b = s.beams[static_cast<std::size_t>(end)];
  return b.leftLines > 0 || b.rightLines > 0;
}

void LinesAt(const StemSlot& s, const StaveParams& p, StaffLines& lines) {
  StaveSample at;
  at.x = (s.box.left + s.box.right) / 2;
  if (p.entry) RecStaveLinesAtX(at, *p.entry);
  for (int i = 0; i < 5; ++i) lines[i] = at.y[i];
}

}  // namespace

int RecStaveLineMass(const PageAnalysis& page, const StaveEntry& e) {
  if (e.SampleCount < 1) return 0;
  int top = e.First().y[0], bottom = e.First().y[4];
  for (int i = 1; i <= e.SampleCount; ++i) {
    top = std::min(top, e.Samples[static_cast<std::size_t>(i)].y[0]);
    bottom = std::max(bottom, e.Samples[static_cast<std::size_t>(i)].y[4]);
  }
  const RecRect r = page.Clip({e.StartX + page.U(), top - 2, e.EndX - page.U(), bottom + 3});
  ProfileStats st;
  std::vector<int> cols;
  if (page.ColumnProfile(r, st, cols) == 0 && st.max == 0) return 0;
  // Not the thinnest column: a speck of white on a line, or a column where
  // a turned stave's lines leave the sampled rows, would set the unit the
  // marks are measured by far too small (nothing at all at 0).
  cols.resize(static_cast<std::size_t>(std::max(0, r.right - r.left)));
  if (cols.empty()) return st.min;
  const auto low = cols.begin() + static_cast<std::ptrdiff_t>(cols.size() / kLineMassShare);
  std::nth_element(cols.begin(), low, cols.end());
  return *low;
}

void RecNoteOrder(const StemSlot& s, std::array<int, kNoteRecords>& order, int& count) {
  order.fill(-1);
  count = std::clamp(s.heads.count, 0, kNoteRecords);
  std::vector<int> left, right;
  for (int i = 0; i < count; ++i) (Note(s, i).left ? left : right).push_back(i);
  std::size_t a = 0, b = 0;
  for (int k = 0; k < count; ++k) {
    // A left-side note goes first only when it stands strictly higher.
    const bool takeLeft = a < left.size() && (b >= right.size() || Higher(Note(s, left[a]), Note(s, right[b])));
    order[static_cast<std::size_t>(k)] = takeLeft ? left[a++] : right[b++];
  }
}

int RecDecideStemDirection(const StemSlot& s) {
  if (HasBeam(s, 0)) return 0;
  bool anyLeft = false, anyRight = false;
  for (int i = 0; i < s.heads.count; ++i) (Note(s, i).left ? anyLeft : anyRight) = true;
  if (HasBeam(s, 1) || !anyLeft) return 1;
  if (anyRight) {
    const RecRect& n = s.heads.notesRect;
    return n.top - s.box.top <= s.box.bottom - n.bottom ? 1 : 0;
  }
  return 0;
}

int RecCheckNoteHeads(const NotePassContext& c, StemSlot& s, int source) {
  std::array<int, kNoteRecords> order{};
  int count = 0;
  RecNoteOrder(s, order, count);
  if (count <= 0) return 0;
  std::vector<AccidentalQuery> q(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    const NoteRecord& n = Note(s, order[static_cast<std::size_t>(k)]);
    q[static_cast<std::size_t>(k)].head = n.head;
    if (!n.left) q[static_cast<std::size_t>(k)].head.left = s.box.left;  // searched from the stem
    q[static_cast<std::size_t>(k)].step = n.step;
  }
  StaffLines lines{};
  LinesAt(s, c.params, lines);
  if (!RecFindNoteAccidentals(c.page, q, lines)) return 0;
  int got = 0;
  for (int k = 0; k < count; ++k) {
    const AccidentalQuery& a = q[static_cast<std::size_t>(k)];
    if (a.code == kAccNone) continue;
    // A time signature's digit or a key signature's sign beside the first
    // note is no accidental, nor the foot of a rest before it (a quarter
    // rest's on a turned page passes for a flat).
    RecRect box = a.box;
    if (c.engine && (c.engine->FindOverlappingTimeSignature(box) || c.engine->keySignatures.HoldsSign(a.box) ||
                     CentreInRest(*c.engine, a.box)))
      continue;
    NoteRecord& n = Note(s, order[static_cast<std::size_t>(k)]);
    n.accidentalCode = a.code;
    n.accidental = a.box;
    n.accidentalSource = source;
    s.extent = {std::min(s.extent.left, a.box.left), std::min(s.extent.top, a.box.top), s.extent.right,
                std::max(s.extent.bottom, a.box.bottom)};
    ++got;
  }
  return got;
}

int RecDecideDots(StemSlot& s) {
  std::array<int, kMaxDots + 1> byCount{};
  for (int i = 0; i < s.heads.count; ++i) ++byCount[static_cast<std::size_t>(std::clamp(Note(s, i).dots, 0, kMaxDots))];
  int best = 0;
  for (int k = 1; k <= kMaxDots; ++k)
    if (byCount[static_cast<std::size_t>(k)] > byCount[static_cast<std::size_t>(best)]) best = k;
  s.dotCount = best;
  if (best > 0) {
    s.dotsRight = s.heads.notesRect.right;
    for (int i = 0; i < s.heads.count; ++i)
      if (Note(s, i).dots == best) s.dotsRight = std::max(s.dotsRight, Note(s, i).dotsRect.right);
    s.extent.right = std::max(s.extent.right, s.dotsRight);
  }
  return best;
}

void RecFindDots(const NotePassContext& c, StemSlot& s) {
  const int w = s.heads.filled ? c.params.estimate1.mean : c.params.estimate2.mean;
  if (w <= 0) return;
  const int minSize = w / 5, maxSize = 3 * w / 5 + 1;
  std::array<int, kNoteRecords> order{};
  int count = 0;
  RecNoteOrder(s, order, count);
  const RecRect& notes = s.heads.notesRect;
  const int space = std::max(1, (c.H() + 2) / 4);
  int previousDotsBottom = notes.top - space;
  for (int k = 0; k < count; ++k) {
    NoteRecord& n = Note(s, order[static_cast<std::size_t>(k)]);
    const int ht = n.head.bottom - n.head.top;
    int top = 0, bottom = 0;
    if (n.step % 2 != 0) {
      // High in the stave a dot may sit above its head's rows, low in it
      // below them, but it stays in the head's space: the window grows
      // that way rather than leaving the head's rows behind.
      top = n.head.top;
      bottom = n.head.bottom;
      if (n.step > kSpaceAboveStaff) top = std::max(top - ht / 2, previousDotsBottom);
      if (n.step < kSpaceBelowStaff) bottom += ht / 2;
    } else {
      const int centre = (n.head.top + n.head.bottom) / 2;
      top = std::max(centre - ht, previousDotsBottom);
      bottom = centre + ht;
    }
    RecRect window{notes.right + w / 5, top, notes.right + w / 5 + 3 * w / 2, bottom};
    int dots = 0;
    RecRect box;
    while (dots < kMaxDots && window.bottom > window.top) {
      RecRect found;
      int x = RecFindAugmentationDot(c.page, window, minSize, maxSize, minSize, found);
      if (!x && dots == 0) x = RecFindTouchedDot(c.page, window, minSize, maxSize, w, found);
      if (!x && dots == 0 && RecFindJoinedDots(c.page, window, minSize, maxSize, found) &&
          !RepeatBarlineDot(c.page, c.params, found)) {
        dots = 2;
        box = found;
        break;
      }
      // A flag's tail curling down beside its head crosses a staff line
      // there, and the crossing is a dot's size: at 150 dpi, and on a grey
      // scan whose tail comes out thin over the line and thick under it.
      if (x && RecStrokeCrossesLine(c.page, found, maxSize)) x = 0;
      if (x && RepeatBarlineDot(c.page, c.params, found)) x = 0;
      if (!x) break;
      ++dots;
      box = Union(box, found);
      // The next dot lies right of this one. The window starts past its
      // right edge, not its centre: the finder cuts runs at the window, and
      // the right half of a large dot would pass for the next one.
      const int width = window.right - window.left;
      window.left = found.right + 1;
      window.right = window.left + width;
    }
    if (dots > 0) {
      n.dots = dots;
      n.dotsRect = box;
      previousDotsBottom = box.bottom;
    }
  }
  RecDecideDots(s);
}

int RecRemoveDotsInRect(StemSlot& s, const RecRect& r) {
  bool changed = false;
  for (int i = 0; i < s.heads.count; ++i) {
    NoteRecord& n = Note(s, i);
    RecRect& d = n.dotsRect;
    if (n.dots <= 0 || !Meet(d, r)) continue;
    const int width = d.right - d.left, dotWidth = d.bottom - d.top;
    const int covered = std::min(d.right, r.right) - std::max(d.left, r.left);
    // What r leaves of the dots: the part beside it when it covers one end.
    const bool coversTopAndBottom = r.top <= d.top && r.bottom >= d.bottom;
    if (coversTopAndBottom && r.left <= d.left && r.right > d.left) d.left = std::min(r.right, d.right);
    else if (coversTopAndBottom && r.right >= d.right && r.left < d.right) d.right = std::max(r.left, d.left);
    changed = true;
    if (n.dots == 1 || 4 * covered > 3 * width || d.right <= d.left) {
      n.dots = 0;
      continue;
    }
    const int left = d.right - d.left;
    const int count = ((left / 4 + left) / std::max(1, (dotWidth + 1) / 2) + 2) / 3;
    if (count < n.dots) n.dots = std::max(count, 0);
  }
  if (changed) RecDecideDots(s);
  return changed ? 1 : 0;
}

void RecCleanWidthProfile(std::vector<int>& w, int H) {
  const int n = static_cast<int>(w.size());
  if (n == 0) return;
  // Staff lines and beams crossing the stem run far wider than a flag; a
  // sudden jump is no flag's smooth edge either.
  std::vector<char> valid(static_cast<std::size_t>(n), 1);
  auto at = [&](int i) -> int& { return w[static_cast<std::size_t>(i)]; };
  auto ok = [&](int i) -> char& { return valid[static_cast<std::size_t>(i)]; };
  for (int i = 0; i < n; ++i) {
    if (at(i) > H / 5) ok(i) = 0;
    if (i > 0 && std::abs(at(i) - at(i - 1)) > 5) ok(i) = 0;
  }
  // A width beside an invalid one stays only when its other neighbour
  // backs it.
  auto backed = [&](int i, int other) { return other >= 0 && other < n && ok(other) && 2 * at(i) <= 3 * at(other); };
  for (int i = 0; i < n; ++i)
    if (ok(i) && i > 0 && !ok(i - 1) && !backed(i, i + 1)) ok(i) = 0;
  for (int i = n - 1; i >= 0; --i)
    if (ok(i) && i + 1 < n && !ok(i + 1) && !backed(i, i - 1)) ok(i) = 0;
  int last = -1;
  for (int i = 0; i <= n; ++i) {
    if (i < n && !ok(i)) continue;
    // Rows last+1 .. i-1 are invalid: a straight line between the valid
    // rows around them, or the nearest valid width at an end.
    for (int k = last + 1; k < i; ++k) {
      if (last < 0 && i == n) at(k) = 0;
      else if (last < 0) at(k) = at(i);
      else if (i == n) at(k) = at(last);
      else at(k) = at(last) + (at(i) - at(last)) * (k - last) / (i - last);
    }
    last = i;
  }
}

bool RecVerifyFlag(const PageAnalysis& page, const RecRect& stem, int peakRow, int peakWidth, bool atTop, int H,
                   RecRect& box) {
  if (H <= 0) return false;
  // The body leaves the stem at the peak and runs away from the stem's end,
  // right of the stem; a staff line or a beam crossing it is bridged (at
  // 150 dpi a line may be three rows).
  const int dir = atTop ? 1 : -1, maxGap = std::max(3, H / 16), wide = H / 4, drift = std::max(2, H / 16);
  // Thinner runs are specks of noise beside the tail, at 300 dpi and finer.
  const int speck = std::max(1, H / 40);
  int a = stem.right, b = std::max(stem.right + 1, stem.right - 1 + peakWidth);
  box = {stem.left, peakRow, b, peakRow + 1};
  int rows = 1, bridged = 0, gap = 0, reach = b - stem.right;
  for (int y = peakRow + dir; y >= 0 && y < page.H() && std::abs(y - peakRow) < H; y += dir) {
    // The tail leaves the stem and drifts outwards row by row: of the runs
    // in reach, the outermost (a rotated stem's edge, or the inner curve
    // still on the stem, is no part of it).
    bool found = false, crossed = false;
    int bestA = 0, bestB = 0;
    // A flag reaches about a space out from the stem; ink beyond belongs to
    // the next sign.
    const int reachLimit = stem.right + H / 3;
    const int lo = std::max(stem.right, a - drift), hi = std::min({b + drift, reachLimit, page.W()});
    for (int x0 = lo; x0 < hi;) {
      int x = x0, end = 0;
      const bool ink = page.FindRowRun(x, end, y) == 0;
      if (end <= x0) break;
      if (ink) {
        const int left = std::max(x, lo);
        if (end - left <= wide && end - left >= speck && end <= reachLimit) {
          bestA = left;
          bestB = end;
          found = true;
          crossed = false;
        } else if (end - left > wide && left <= b) {
          // On a turned page a staff line starts mid-row and swallows the
          // tail where it was last seen: the run left of it is the stem's
          // edge, so the row is bridged.
          crossed = true;
        }
      }
      x0 = end;
    }
    if (crossed) found = false;
    if (found) {
      a = bestA;
      b = bestB;
    }
    ++rows;
    if (!found) {
      ++bridged;
      if (++gap > maxGap) break;
      continue;
    }
    gap = 0;
    box = {box.left, std::min(box.top, y), std::max(box.right, b), std::max(box.bottom, y + 1)};
    reach = std::max(reach, b - stem.right);
  }
  rows -= gap;
  bridged -= gap;
  const bool inside = atTop ? box.top >= stem.top - H / 4 : box.bottom <= stem.bottom + H / 4;
  return rows > H / 5 && 2 * bridged <= rows && reach >= H / 8 && inside;
}

namespace {

// Bands far wider than a flag leaving the stem's free end, thicker than a
// staff line: beam lines the grouping left unattached. Each stands for one
// flag, so the chord keeps its value.
int BeamBandsAtFreeEnd(const std::vector<int>& raw, const RecRect& stem, bool atTop, int H, RecRect& flags) {
  const int n = static_cast<int>(raw.size());
  const int minRows = std::max(4, H / 12), reach = std::min(n, H / 2);
  auto d = [&](int k) { return raw[static_cast<std::size_t>(atTop ? k : n - 1 - k)]; };
  int count = 0, k = 0, edge = 0;
  while (k < reach && count < kMaxFlags) {
    while (k < reach && d(k) <= H / 5) ++k;
    if (k >= reach || k - edge > H / 8) break;
    const int start = k;
    while (k < n && d(k) > H / 5) ++k;
    if (k - start < minRows) continue;
    ++count;
    const int a = atTop ? stem.top + start : stem.bottom - k, b = atTop ? stem.top + k : stem.bottom - start;
    flags = Union(flags, RecRect{stem.left, a, stem.right + H / 4, b});
    edge = k;
  }
  return count;
}

// The widest row of a flag drawn inside the outer one of the same shape, a
// thin slit between them, read from the free end (widths `raw`, `peak` the
// outer flag's peak row): the outer's widths climb on to their top row, drop
// at once to half that or less but not below `least` (the inner flag, still
// joined to the stem), and climb again by two or more over as many rows before
// falling off the stem. Rows wider than `widest` are staff lines crossing the
// stem, passed over. -1 when there is no such flag before `until`.
int SlitInnerFlag(const std::vector<int>& raw, int peak, int until, int least, int widest, bool atTop) {
  const int n = static_cast<int>(raw.size());
  until = std::min(until, n);
  auto r = [&](int k) { return raw[static_cast<std::size_t>(atTop ? k : n - 1 - k)]; };
  auto next = [&](int k) {
    for (++k; k < until && r(k) > widest; ++k) {
    }
    return k;
  };
  int k = peak;
  if (k >= until || r(k) > widest) return -1;
  for (int j = next(k); j < until && r(j) >= r(k); j = next(k)) k = j;
  const int top = r(k);
  int j = next(k);
  if (j >= until || 2 * r(j) > top || r(j) < least) return -1;
  const int low = r(j), from = j;
  int best = j;
  for (j = next(j); j < until && r(j) >= r(best) && r(j) >= least; j = next(j)) best = j;
  if (r(best) - low < 2 || best - from < 2 || r(best) >= top) return -1;
  return best;
}

}  // namespace

int RecCountFlags(const PageAnalysis& page, const RecRect& stem, bool atTop, RecRect& flags, int H) {
  const int n = stem.bottom - stem.top;
  if (n <= 0 || H <= 0) return 0;
  // Black from the stem's last column rightwards, row by row: a flag widens
  // it where it leaves the stem. (Measured from the left edge, the stem's
  // own width would hide a thin flag's falling side.)
  std::vector<int> width(static_cast<std::size_t>(n), 0);
  const int x0 = stem.right - 1;
  for (int i = 0; i < n; ++i) {
    for (const int probe : {x0, x0 - 1, x0 + 1}) {
      int x = probe, end = 0;
      if (page.FindRowRun(x, end, stem.top + i) == 0) {
        width[static_cast<std::size_t>(i)] = std::max(0, end - x0);
        break;
      }
    }
  }
  const std::vector<int> raw = width;
  RecCleanWidthProfile(width, H);
  // Read from the free end.
  auto d = [&](int k) { return width[static_cast<std::size_t>(atTop ? k : n - 1 - k)]; };
  auto row = [&](int k) { return atTop ? stem.top + k : stem.bottom - 1 - k; };
  int found = 0;
  std::vector<int> peaks, tried;
  for (int tries = 0, k = 0; tries < kMaxFlags && k < n;) {
    while (k + 1 < n && d(k + 1) >= d(k)) ++k;
    const int peak = d(k), peakAt = k;
    // A speck on the stem's edge, or the ramp that filling leaves beside a
    // staff line, is no flag: passed over.
    if (peak < std::max(3, H / 16)) {
      while (k + 1 < n && d(k + 1) <= d(k)) ++k;
      if (k + 1 >= n) break;
      continue;
    }
    ++tries;
    int j = k + 1;
    while (j < n && d(j) >= peak / 3 + 1) ++j;
    if (j >= n) break;
    // Towards the stem's middle the width falls off gently until it rises
    // again or is down to half the peak.
    bool smooth = true;
    for (int i = peakAt + 1; i < n; ++i) {
      if (d(i) > d(i - 1) || 2 * d(i) <= peak) break;
      if (d(i - 1) - d(i) > std::max(1, d(i - 1) / 2)) {
        smooth = false;
        break;
      }
    }
    RecRect box;
    if (smooth && RecVerifyFlag(page, stem, row(peakAt), peak, atTop, H, box)) {
      ++found;
      flags = Union(flags, box);
      peaks.push_back(peakAt);
    }
    tried.push_back(peakAt);
    // The next flag rises from the valley after this one: the rest of the
    // fall (widths filled in over a staff line end on a ramp) is passed.
    k = j;
    while (k + 1 < n && d(k + 1) < d(k)) ++k;
  }
  // In small print the next flag may leave the stem inside a staff line:
  // the cleaning then drops what shows of it beside the line, or bridges
  // the line from the last flag's fall into it. After each flag found, the
  // raw widths rising again from half their height or less are traced as a
  // flag too.
  auto r = [&](int k) { return raw[static_cast<std::size_t>(atTop ? k : n - 1 - k)]; };
  // The main walk climbs the smoothed widths: its peak may lie a row or two
  // past the raw one, and past the valley after it.
  const int least = std::max(3, H / 16), widest = H / 5, near = std::max(2, H / 16);
  std::vector<int> walked;
  for (std::size_t p = 0; H <= kSmallPrintHeight && p < peaks.size() && found < kMaxFlags; ++p) {
    const int until = p + 1 < peaks.size() ? peaks[p + 1] : n;
    for (int from = std::max(0, peaks[p] - near); found < kMaxFlags;) {
      int low = widest + 1, at = -1;
      for (int k = from + 1; k < until && k <= from + H / 3; ++k) {
        const int w = r(k);
        if (w > widest) continue;
        const bool top = k + 1 >= n || r(k + 1) <= w || r(k + 1) > widest;
        if (w >= least && 2 * low <= w && top) {
          at = k;
          break;
        }
        low = std::min(low, w);
      }
      if (at < 0) break;
      from = at;
      RecRect box;
      if (std::any_of(tried.begin(), tried.end(), [&](int t) { return std::abs(t - at) <= near; }) ||
          !RecVerifyFlag(page, stem, row(at), r(at), atTop, H, box))
        continue;
      ++found;
      flags = Union(flags, box);
      walked.push_back(at);
    }
  }
  // Some fonts draw two flags as one shape, the inner one parted from the
  // outer by a thin slit: past the outer flag's widest row the ink from the
  // stem ends at the slit, well short of that width yet still a flag's width,
  // and widens again before it leaves the stem.
  for (std::size_t p = 0; p < peaks.size() && found < kMaxFlags; ++p) {
    const int until = p + 1 < peaks.size() ? peaks[p + 1] - near : n;
    const int inner = SlitInnerFlag(raw, peaks[p], until, least, widest, atTop);
    // An inner flag the small-print walk already found is not counted again.
    if (inner < 0 || std::any_of(walked.begin(), walked.end(), [&](int t) { return std::abs(t - inner) <= near; }))
      continue;
    RecRect box;
    if (!RecVerifyFlag(page, stem, row(inner), r(inner), atTop, H, box)) continue;
    ++found;
    flags = Union(flags, box);
  }
  if (found == 0) found = BeamBandsAtFreeEnd(raw, stem, atTop, H, flags);
  return found;
}

namespace {

// The stem up to its free end; a mark standing over that end (a down bow's
// leg in line with the stem) may have been taken into the stem across a
// short white gap: the piece beyond the gap is left to the marks.
RecRect StemWithoutMark(const PageAnalysis& page, const StemSlot& s) {
  RecRect stem = s.box;
  const RecRect& n = s.heads.notesRect;
  if (Empty(n) || Empty(stem)) return stem;
  const bool up = s.heads.direction == 0;
  const int length = stem.bottom - stem.top;
  // A piece thinner than a mark beyond the gap is a staff line the stem
  // was run on to across a mark: the gap before it is sought.
  for (int tries = 0; tries < kStemEndPieces; ++tries) {
    int start = 0, end = 0;
    if (up) {
      if (!RecFindStemGap(page, 1, stem.top, std::min(n.top, stem.bottom - 1), stem.left, stem.right, start, end) ||
          3 * (end - s.box.top) >= length)
        break;
      const bool mark = start - stem.top >= kMinMarkPiece;
      stem.top = end + 1;
      if (mark) return stem;
    } else {
      if (!RecFindStemGap(page, 1, stem.bottom - 1, std::max(n.bottom - 1, stem.top), stem.left, stem.right, start,
                          end) ||
          3 * (s.box.bottom - 1 - end) >= length)
        break;
      const bool mark = stem.bottom - 1 - start >= kMinMarkPiece;
      stem.bottom = end;
      if (mark) return stem;
    }
  }
  return s.box;
}

}  // namespace

int RecFindMarks(const NotePassContext& c, StemSlot& s) {
  const RecRect stem = StemWithoutMark(c.page, s);
  const RecRect box = Union(s.heads.notesRect, stem);
  MarkSearch m;
  m.note = box;
  // The stem past the heads, on the side it leaves them.
  const RecRect& n = s.heads.notesRect;
  m.stem = s.heads.direction == 0 ? RecRect{stem.left, stem.top, stem.right, std::min(stem.bottom, n.top)}
                                  : RecRect{stem.left, std::max(stem.top, n.bottom), stem.right, stem.bottom};
  m.a = c.lineMass;
  m.b = c.params.estimate1.mean;
  StaveSample at;
  at.x = (box.left + box.right) / 2;
  if (c.params.entry) RecStaveLinesAtX(at, *c.params.entry);
  m.staffTop = at.y[0];
  m.staffBottom = at.y[0] + c.H();
  s.markWord = 0;
  s.claims = {};
  if (m.a <= 0 || m.b <= 0) return 0;
  auto keep = [&](int bits, const RecRect& first, const RecRect& second, int firstBit) {
    s.markWord |= bits;
    for (int k = 0; k < 12; ++k) {
      const int bit = 1 << k;
      if (!(bits & bit)) continue;
      s.claims[static_cast<std::size_t>(k)] = bit == firstBit ? first : second;
    }
  };
  RecRect a, b;
  keep(RecFindFermata(c.page, m, a, b), a, b, mark::kFermataAbove);
  if (c.bowings) keep(RecFindBowing(c.page, m, a, b), a, b, mark::kDownBow);
  keep(RecFindAccent(c.page, m, a, b), a, b, mark::kAccentAbove);
  keep(RecFindSoftAccent(c.page, m, a, b), a, b, mark::kSoftAccentAbove);
  keep(RecFindTenuto(c.page, m, a, b), a, b, mark::kTenutoAbove);
  if (!(s.markWord & mark::kFermataBits)) keep(RecFindStaccato(c.page, m, a, b), a, b, mark::kStaccatoAbove);
  s.claimFlags = s.markWord;
  return s.markWord != 0 ? 1 : 0;
}

int RecClearOverlapFlags(StemSlot& s, RecRect r, int H) {
  if (!(s.markWord & mark::kTenutoBits)) return 0;
  const int grow = (H + 5) / 10;
  r.top -= grow;
  r.bottom += grow;
  int cleared = 0;
  for (int bit : {mark::kTenutoBelow, mark::kTenutoAbove}) {
    if ((s.markWord & bit) && RecRectsMeet(s.claims[mark::BoxIndex(bit)], r)) {
      s.markWord &= ~bit;
      s.claimFlags &= ~bit;
      cleared = 1;
    }
  }
  return cleared;
}

namespace {

// The flags on the stem beyond the chord's heads, unless beams leave it.
void CountChordFlags(const NotePassContext& c, StemSlot& s) {
  s.flagCount = 0;
  s.flagsRect = {};
  if (!s.heads.filled || HasBeam(s, 0) || HasBeam(s, 1)) return;
  const RecRect& n = s.heads.notesRect;
  const bool top = s.heads.direction == 0;
  const RecRect stem{s.box.left, top ? s.box.top : n.bottom, s.box.right, top ? n.top : s.box.bottom};
  s.flagCount = c.hymnalFlags ? RecCountFlagsThin(c.page, stem, top, s.flagsRect, c.H(), c.params.estimate1.mean)
                              : RecCountFlags(c.page, stem, top, s.flagsRect, c.H());
  // The flags' box reaches the stem's free end.
  if (s.flagCount > 0) (top ? s.flagsRect.top : s.flagsRect.bottom) = top ? s.box.top : s.box.bottom;
}

}  // namespace

int RecCompleteChord(const NotePassContext& c, StemSlot& s) {
  if (s.heads.count <= 0) return 0;
  RecCheckNoteHeads(c, s, 0);
  RecFindDots(c, s);
  s.heads.direction = RecDecideStemDirection(s);
  const RecRect& n = s.heads.notesRect;
  const bool wrongEnd = s.heads.direction == 0 ? n.top <= s.box.top && s.box.bottom > n.bottom
                                               : n.top > s.box.top && s.box.bottom <= n.bottom;
  if (wrongEnd) {
    s.heads.count = 0;
    s.noteCount = s.headCount = 0;
    return 0;
  }
  CountChordFlags(c, s);
  RecFindMarks(c, s);
  RecUpdateSymbolRect(s);
  return 1;
}

int RecCheckChordSides(StemSlot& s, const std::array<bool, kNoteRecords>* removable) {
  const int count = s.heads.count;
  if (count <= 0) return 0;
  const bool up = s.heads.direction == 0;
  auto proper = [&](const NoteRecord& n) { return up ? n.left != 0 : n.left == 0; };
  auto mayGo = [&](int i) { return !removable || (*removable)[static_cast<std::size_t>(i)]; };
  if (count == 1) {
    if (proper(Note(s, 0)) || !mayGo(0)) return 0;
    RecRemoveNote(s, 0);
    RecUpdateNotesRect(s);
    return 1;
  }
  std::array<int, kNoteRecords> order{};
  int n = 0;
  RecNoteOrder(s, order, n);
  // Walk from the stem's base end: the lowest note of a stem going up.
  std::vector<int> walk(order.begin(), order.begin() + n);
  if (up) std::reverse(walk.begin(), walk.end());
  std::vector<bool> marked(static_cast<std::size_t>(kNoteRecords), false);
  int lastKept = -1;
  for (int idx : walk) {
    const NoteRecord& note = Note(s, idx);
    if (lastKept < 0) {
      if (proper(note)) lastKept = idx;
      else marked[static_cast<std::size_t>(idx)] = true;
      continue;
    }
    const NoteRecord& k = Note(s, lastKept);
    // Notes on two staves are never neighbours.
    const bool apart = note.crossStaff != k.crossStaff;
    const int d = std::abs(note.step - k.step);
    if (apart ? !proper(note) : d == 0 || (d == 1 && note.left == k.left) || (d > 1 && !proper(note)))
      marked[static_cast<std::size_t>(idx)] = true;
    else lastKept = idx;
  }
  auto goes = [&](int i) { return marked[static_cast<std::size_t>(i)] && mayGo(i); };
  // A dot the search gave a head set aside left of a kept head a step away
  // may stand in that head's space, nearer its middle, just right of it:
  // that head's dot.
  for (int i = 0; i < count; ++i) {
    const NoteRecord& gone = Note(s, i);
    if (!goes(i) || gone.dots <= 0) continue;
    const int middle = (gone.dotsRect.top + gone.dotsRect.bottom) / 2;
    for (int k = 0; k < count; ++k) {
      NoteRecord& kept = Note(s, k);
      const int width = kept.head.right - kept.head.left, gap = gone.dotsRect.left - kept.head.right;
      if (goes(k) || kept.dots > 0 || std::abs(kept.step - gone.step) != 1 || gone.head.right > kept.head.left ||
          gap < 0 || gap > width ||
          std::abs(middle - (kept.head.top + kept.head.bottom) / 2) >=
              std::abs(middle - (gone.head.top + gone.head.bottom) / 2))
        continue;
      kept.dots = gone.dots;
      kept.dotsRect = gone.dotsRect;
      break;
    }
  }
  int removed = 0;
  for (int i = count - 1; i >= 0; --i)
    if (goes(i)) {
      RecRemoveNote(s, i);
      ++removed;
    }
  if (removed) RecUpdateNotesRect(s);
  return removed ? 1 : 0;
}

namespace {

// The dots of the notes that found none while heads now set aside widened
// the chord, sought again from the heads kept. Not for a note beside a head
// set aside in its own rows: the chord's dots stood right of that head.
void FindDotsPastSetAside(const NotePassContext& c, StemSlot& s, std::span<const RecRect> placed) {
  StemSlot again = s;
  RecFindDots(c, again);
  for (int i = 0; i < s.heads.count; ++i) {
    NoteRecord& n = Note(s, i);
    const NoteRecord& found = Note(again, i);
    if (n.dots > 0 || found.dots <= 0) continue;
    bool beside = false;
    for (const RecRect& h : placed) {
      const bool kept =
          std::any_of(s.heads.notes.begin(), s.heads.notes.begin() + s.heads.count, [&](const NoteRecord& m) {
            return m.head.left == h.left && m.head.top == h.top && m.head.right == h.right && m.head.bottom == h.bottom;
          });
      beside = beside || (!kept && h.top < n.head.bottom && n.head.top < h.bottom);
    }
    if (beside) continue;
    n.dots = found.dots;
    n.dotsRect = found.dotsRect;
  }
}

}  // namespace

int RecFinishChord(const NotePassContext& c, StemSlot& s) {
  const int H = c.H();
  RecRecountStraySteps(s, c.params);
  s.heads.direction = RecDecideStemDirection(s);
  // The heads as placed, before those on the wrong side are set aside.
  std::array<RecRect, kNoteRecords> placedHeads{};
  const int placed = s.heads.count;
  for (int i = 0; i < placed; ++i) placedHeads[static_cast<std::size_t>(i)] = Note(s, i).head;
  RecCheckChordSides(s);
  if (s.heads.count <= 0) return 1;
  int filled = 0;
  for (int i = 0; i < s.heads.count; ++i) filled += Note(s, i).kind == 1;
  if (filled > 0 && filled < s.heads.count) RecRemoveNotesOfKind(s, 1);
  RecUpdateNotesRect(s);
  const RecRect& n = s.heads.notesRect;
  const int length = s.box.bottom - s.box.top, q = (H + 2) / 4;
  const bool up = s.heads.direction == 0;
  if (length < (3 * H + 2) / 4 &&
      (up ? n.top - s.box.top < s.box.bottom - n.bottom : s.box.bottom - n.bottom < n.top - s.box.top))
    return 1;
  if (s.heads.count == 1 && (up ? n.top - s.box.top < q : s.box.bottom - n.bottom < q)) return 1;
  s.heads.filled = filled > 0 ? 1 : 0;
  if (length <= (3 * H + 4) / 8) return 1;
  // A head set aside on the wrong side of the stem may have stood between
  // the chord and its flags, or kept the dots' search right of its column:
  // both are sought again from the heads kept.
  if (s.heads.count < placed) {
    CountChordFlags(c, s);
    FindDotsPastSetAside(c, s, std::span<const RecRect>(placedHeads.data(), static_cast<std::size_t>(placed)));
  }
  RecDecideDots(s);
  // A flag laid over filled heads near its end takes them, never the last.
  if (filled > 1 && s.flagCount > 0) {
    const int end = up ? s.box.top : s.box.bottom;
    for (int i = s.heads.count - 1; i >= 0 && s.heads.count > 1; --i) {
      const RecRect& h = Note(s, i).head;
      const int ht = h.bottom - h.top;
      const int covered = std::min(h.bottom, s.flagsRect.bottom) - std::max(h.top, s.flagsRect.top);
      const int fromEnd = up ? h.top - end : end - h.bottom;
      if (Note(s, i).kind == 1 && Meet(h, s.flagsRect) && 2 * covered > ht && 2 * fromEnd < 3 * ht) RecRemoveNote(s, i);
    }
    RecUpdateNotesRect(s);
  }
  // The stem ends at its chord's heads and accidentals.
  RecRect heads = s.heads.notesRect;
  for (int i = 0; i < s.heads.count; ++i)
    if (Note(s, i).accidentalCode > 0) heads = Union(heads, Note(s, i).accidental);
  if (up) s.box.bottom = std::min(s.box.bottom, heads.bottom);
  else s.box.top = std::max(s.box.top, heads.top);
  RecUpdateSymbolRect(s);
  RecFindMarks(c, s);
  if ((s.markWord & mark::kTenutoBits) && s.heads.ledgerCount > 0) RecClearOverlapFlags(s, s.heads.ledgerRect, H);
  s.noteCount = s.headCount = s.heads.count;
  s.noteBox = s.heads.notesRect;
  return 0;
}

RecRect RecSymbolRect(const StemSlot& s) {
  RecRect r = Union(s.box, s.heads.notesRect);
  for (int i = 0; i < s.heads.count; ++i)
    if (Note(s, i).accidentalCode > 0) r = Union(r, Note(s, i).accidental);
  for (int i = 0; i < s.heads.count; ++i)
    if (Note(s, i).dots > 0) r = Union(r, Note(s, i).dotsRect);
  if (s.flagCount > 0) r = Union(r, s.flagsRect);
  return r;
}

void RecUpdateSymbolRect(StemSlot& s) {
  if (s.heads.count > 0) RecUpdateNotesRect(s);
  RecRect r = Union(s.box, s.heads.notesRect);
  for (int i = 0; i < s.heads.count; ++i)
    if (Note(s, i).accidentalCode > 0) r = Union(r, Note(s, i).accidental);
  if (s.dotCount > 0) r.right = std::max(r.right, s.dotsRight);
  r = Union(r, s.claims[0]);
  if (s.flagCount > 0) r = Union(r, s.flagsRect);
  s.extent = r;
}

namespace {

int Overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }

}  // namespace

void RecRefreshChord(StemSlot& s) {
  RecUpdateNotesRect(s);
  s.heads.perSide = {};
  for (int i = 0; i < s.heads.count; ++i) ++s.heads.perSide[Note(s, i).left ? 0u : 1u];
  s.noteCount = s.headCount = s.heads.count;
  s.noteBox = s.heads.notesRect;
}

int RecCompareStemNotes(StemSlot& a, StemSlot& b, int& o, int H) {
  if (Overlap(a.box.left, a.box.right, b.box.left, b.box.right) > 0) return 0;
  o = a.box.left < b.box.left ? 1 : 0;
  StemSlot& left = o ? a : b;
  StemSlot& right = o ? b : a;
  const int d = (H + 4) / 8;
  for (int i = 0; i < right.heads.count; ++i) {
    NoteRecord& n = Note(right, i);
    if (n.accidentalCode <= 0 || !Meet(n.accidental, left.box)) continue;
    // A beamed stem with its head is no accidental's stroke: the sign was
    // read off that stem and the right chord's head beside its foot.
    if (left.heads.count > 0 && (HasBeam(left, 0) || HasBeam(left, 1))) {
      n.accidentalCode = -1;
      n.accidental = {};
      n.accidentalSource = 0;
      RecUpdateSymbolRect(right);
      continue;
    }
    // The accidental's stroke was taken for the left stem.
    if (n.accidental.top <= left.box.top) left.box.top = n.accidental.bottom;
    else left.box.bottom = n.accidental.top;
    if (left.box.bottom - left.box.top < (3 * H + 2) / 4) return 1;
    for (int k = left.heads.count - 1; k >= 0; --k) {
      const RecRect& h = Note(left, k).head;
      const bool beyond = h.bottom <= left.box.top || h.top >= left.box.bottom;
      const bool underSign = Overlap(h.left, h.right, n.accidental.left, n.accidental.right) >= d &&
                             Overlap(h.top, h.bottom, n.accidental.top, n.accidental.bottom) >= d;
      if (beyond || underSign) RecRemoveNote(left, k);
    }
    RecRefreshChord(left);
    if (left.heads.count == 0) return 1;
  }
  return 0;
}

int RecCompareFlagsWithStem(StemSlot& a, StemSlot& b, int& o, int H) {
  for (int round = 0; round < 2; ++round) {
    StemSlot& x = round == 0 ? a : b;
    StemSlot& y = round == 0 ? b : a;
    o = round;
    // The flagged stem's box reaches as far as its flags.
    if (x.flagCount <= 0 || y.heads.count <= 0 || !Meet(y.heads.notesRect, Union(x.box, x.flagsRect))) continue;
    bool rightHeads = false;
    for (int i = 0; i < y.heads.count; ++i) rightHeads |= Note(y, i).left == 0;
    if (x.heads.direction == y.heads.direction && x.box.right < y.box.left && y.box.left < x.box.right + H / 3 &&
        !rightHeads)
      return 1;
    bool removed = false;
    for (int i = y.heads.count - 1; i >= 0; --i)
      if (Note(y, i).kind == 0 && Meet(Note(y, i).head, x.flagsRect)) {
        RecRemoveNote(y, i);
        removed = true;
      }
    if (removed) RecRefreshChord(y);
    if (y.heads.count == 0) return 1;
  }
  return 0;
}

int RecDropSharedAccidentals(StemSlot& a, const StemSlot& b, int H) {
  int dropped = 0;
  for (int j = 0; j < b.heads.count; ++j) {
    const NoteRecord& nb = Note(b, j);
    if (nb.accidentalCode <= 0) continue;
    for (int i = 0; i < a.heads.count; ++i) {
      NoteRecord& na = Note(a, i);
      if (na.accidentalCode <= 0) continue;
      if (Overlap(na.accidental.left, na.accidental.right, nb.accidental.left, nb.accidental.right) >= H / 8 &&
          Overlap(na.accidental.top, na.accidental.bottom, nb.accidental.top, nb.accidental.bottom) >= H / 4) {
        na.accidentalCode = -1;
        na.accidental = {};
        na.accidentalSource = 0;
        dropped = 1;
      }
    }
  }
  if (dropped) RecUpdateSymbolRect(a);
  return dropped;
}

namespace {

// Each chord's tenuto withdrawn where it meets the other's ledger lines.
int ClearPairOverlapFlags(StemSlot& a, StemSlot& b, int Ha, int Hb) {
  if (!((a.markWord | b.markWord) & mark::kTenutoBits)) return 0;
  return RecClearOverlapFlags(a, b.heads.ledgerRect, Ha) + RecClearOverlapFlags(b, a.heads.ledgerRect, Hb);
}

// The slots j after i whose chords reach within H of i's left edge, as the
// pair checks take them.
bool BeyondPairWindow(const StemSlot& a, const StemSlot& b, int H) { return RecSymbolRect(b).right < a.box.left - H; }

}  // namespace

int RecClearNeighbourTenutos(StaveRecord& r, int H) {
  int cleared = 0;
  for (std::uint32_t i = 0; i < r.stemCount; ++i)
    for (std::uint32_t j = i + 1; j < r.stemCount; ++j) {
      StemSlot &a = r.stems[i], &b = r.stems[j];
      if (BeyondPairWindow(a, b, H)) break;
      cleared += ClearPairOverlapFlags(a, b, H, H);
    }
  return cleared;
}

int RecClearCrossStaveTenutos(StaveRecord& upper, StaveRecord& lower) {
  int cleared = 0;
  for (std::uint32_t i = 0; i < upper.stemCount; ++i)
    for (std::uint32_t j = 0; j < lower.stemCount; ++j)
      cleared += ClearPairOverlapFlags(upper.stems[i], lower.stems[j], upper.params.height, lower.params.height);
  return cleared;
}

void RecCheckStemPairs(const NotePassContext& c, StaveRecord& r) {
  const int H = c.H();
  // Slots stand right to left; each is checked against the ones to its left
  // that reach within a stave height of it.
  for (int i = 0; i < static_cast<int>(r.stemCount);) {
    bool removedI = false;
    for (int j = i + 1; j < static_cast<int>(r.stemCount);) {
      StemSlot& a = r.stems[static_cast<std::size_t>(i)];
      StemSlot& b = r.stems[static_cast<std::size_t>(j)];
      if (BeyondPairWindow(a, b, H)) break;
      try {
        ClearPairOverlapFlags(a, b, H, H);
        int o = 0, remove = 0;
        if (Meet(RecSymbolRect(a), RecSymbolRect(b))) {
          remove = RecCompareStemNotes(a, b, o, H);
          if (!remove) remove = RecCompareFlagsWithStem(a, b, o, H);
          if (!remove) remove = RecResolveSharedNotes(c, a, b, o);
          if (!remove) RecDropSharedAccidentals(a, b, H);
        }
        if (remove && o) {
          r.RemoveStem(i);
          removedI = true;
          break;
        }
        if (remove) {
          r.RemoveStem(j);
          continue;
        }
      } catch (const CLocExc&) {
        // A bad note index ends this pair's check.
      }
      ++j;
    }
    if (!removedI) ++i;
  }
}

void RecCheckCrossStaveStems(StaveRecord& upper, StaveRecord& lower) {
  const int hu = upper.params.height, hl = lower.params.height;
  for (int i = 0; i < static_cast<int>(upper.stemCount);) {
    bool removedI = false;
    for (int j = 0; j < static_cast<int>(lower.stemCount);) {
      StemSlot& a = upper.stems[static_cast<std::size_t>(i)];
      StemSlot& b = lower.stems[static_cast<std::size_t>(j)];
      try {
        // A tenuto may reach the other chord's ledger lines while the
        // chords' boxes stay apart.
        ClearPairOverlapFlags(a, b, hu, hl);
        int o = 0;
        if (Meet(RecSymbolRect(a), RecSymbolRect(b)) && RecCompareStemNotes(a, b, o, hu)) {
          if (o) {
            upper.RemoveStem(i);
            removedI = true;
            break;
          }
          lower.RemoveStem(j);
          continue;
        }
      } catch (const CLocExc&) {
        // A bad note index ends this pair's check.
      }
      ++j;
    }
    if (!removedI) ++i;
  }
}

void RecFinishChords(const NotePassContext& c, StaveRecord& r) {
  for (int i = 0; i < static_cast<int>(r.stemCount);) {
    StemSlot& s = r.stems[static_cast<std::size_t>(i)];
    int remove = 0;
    try {
      remove = s.heads.count > 0 ? RecFinishChord(c, s) : 0;
    } catch (const CLocExc&) {
      remove = 0;  // the chord stays as the note pass left it
    }
    if (remove) r.RemoveStem(i);
    else ++i;
  }
}

}  // namespace qv::rec
