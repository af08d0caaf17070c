#include "recognition/symbols/head_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/symbols/note_pass.h"

namespace qv::rec {

namespace {

constexpr int kTopLedgerStep = 138, kBottomLedgerStep = 126;
constexpr int kLineCapacity = 32;
constexpr double kEqualScore = 0.001;
// A head place this black is taken for a head touching its neighbours.
constexpr double kSolidPlace = 0.9;

void Grow(RecRect& r, bool& has, const RecRect& add) {
  if (!has) {
    r = add;
    has = true;
    return;
  }
  r.left = std::min(r.left, add.left);
  r.top = std::min(r.top, add.top);
  r.right = std::max(r.right, add.right);
  r.bottom = std::max(r.bottom, add.bottom);
}

// The kept row of highest count in [from, to] (the first on ties), or -1.
int PeakIn(const std::vector<int>& kept, int top, int from, int to) {
  int best = -1, bestCount = 0;
  for (int y = from; y <= to; ++y) {
    const int v = kept[static_cast<std::size_t>(y - top)];
    if (v > bestCount) {
      bestCount = v;
      best = y;
    }
  }
  return best;
}

NoteRecord& Note(StemSlot& s, int i) { return s.heads.notes[static_cast<std::size_t>(i)]; }

int CentreY(const NoteRecord& n) { return (n.head.top + n.head.bottom) / 2; }

int LedgersNeeded(int step) {
  if (step > kStaveTopStep) return (step - kStaveTopStep) / 2;
  if (step < kStaveBottomStep) return (kStaveBottomStep - step) / 2;
  return 0;
}

// The stem finder bridges short gaps, so a stem can seem to reach the staff
// line past a hollow head's rim, over the paper between them: its heads' end
// is where its ink runs on unbroken. Only a line's rows end it so; a head's
// rim below its hole ends it where the stem meets the head.
int InkedStemEnd(const PageAnalysis& page, const RecRect& stem, bool top, int space) {
  const int end = top ? stem.top : stem.bottom;
  const int x = (stem.left + stem.right) / 2;
  int y = top ? stem.top : stem.bottom - 1, inkEnd = 0;
  if (RecFindColumnRun(page, x, y, inkEnd)) return end;
  int from = top ? inkEnd : y - 1, to = 0;
  if (!RecFindColumnRun(page, x, from, to)) return end;
  if (4 * (inkEnd - y) > space || 2 * (to - from) > space || (top ? to >= stem.bottom : from <= stem.top)) return end;
  int left = x, right = 0;
  if (RecFindRowRun(page, left, right, (y + inkEnd) / 2) || x - left < space || right - x < space) return end;
  return top ? to : from;
}

void DropHeadsWithoutLedgers(StemSlot& s) {
  // A head two ledger lines or more off the staff with none found beside
  // its stem is a sign's note (a tempo mark's) or a letter, not a note;
  // one ledger line missed on a faint or turned page is forgiven. A lone
  // stem's head three or more lines off needs all its lines but one: the
  // beam of the notes under a tempo mark's note passes for one line. A
  // beamed stem's band hides the lines it crosses, so one line will do.
  bool beamed = false;
  for (const BeamAttachment& b : s.beams) beamed = beamed || b.leftLines > 0 || b.rightLines > 0;
  for (int i = s.heads.count - 1; i >= 0; --i) {
    const int need = LedgersNeeded(Note(s, i).step);
    if (need >= 2 && s.heads.ledgerCount < (beamed ? 1 : need - 1)) RecRemoveNote(s, i);
  }
}

}  // namespace

int RecFindLinePositions(const PageAnalysis& page, const RecRect& r, const int (&L)[5], int capacity, int bandTop,
                         int bandBottom, int lineMass, LinePositions& out) {
  out = LinePositions{};
  const int sp = (L[4] - L[0] + 2) / 4;
  const int w = r.right - r.left;
  if (w < 4 || r.bottom - r.top < 4 || sp <= 0) return 0;
  RecRect pr = r;
  pr.top = std::min(pr.top, L[4] + sp / 4);
  pr.bottom = std::max(pr.bottom, L[0] - sp / 4);
  pr = page.Clip(pr);
  const int n = pr.bottom - pr.top;
  if (n <= 0 || pr.right <= pr.left) return 0;
  ProfileStats stats;
  std::vector<int> counts;
  page.RowProfile(pr, stats, counts);
  counts.resize(static_cast<std::size_t>(n));
  // Length of the run of wide rows each row belongs to.
  std::vector<int> wide(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n;) {
    if (2 * counts[static_cast<std::size_t>(i)] <= w) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && 2 * counts[static_cast<std::size_t>(j)] > w) ++j;
    for (int k = i; k < j; ++k) wide[static_cast<std::size_t>(k)] = j - i;
    i = j;
  }
  // Peaks only; a flat top keeps its middle row.
  std::vector<int> kept(static_cast<std::size_t>(n), 0);
  const int t = (2 * lineMass + 6) / 5;
  for (int i = 0; i < n;) {
    const int v = counts[static_cast<std::size_t>(i)];
    int j = i;
    while (j + 1 < n && counts[static_cast<std::size_t>(j + 1)] == v) ++j;
    const bool peak = v > 0 && (i == 0 || counts[static_cast<std::size_t>(i - 1)] < v) &&
                      (j == n - 1 || counts[static_cast<std::size_t>(j + 1)] < v);
    if (peak) {
      const int m = (i + j) / 2;
      const int bonus = wide[static_cast<std::size_t>(m)] < t ? (w + 3) / 6 : 0;
      if (v + bonus >= (5 * w + 3) / 6) kept[static_cast<std::size_t>(m)] = v;
    }
    i = j + 1;
  }
  auto ledger = [&](int y) {
    if (bandTop <= bandBottom && y >= bandTop && y <= bandBottom) return;
    ++out.ledgers;
    Grow(out.ledgerRect, out.hasLedgerRect, RecRect{r.left, y, r.right, y + 1});
  };
  auto inR = [&](int y) { return y >= r.top && y < r.bottom; };

  std::vector<int> above;
  int recorded = 0, aboveTopStep = 0;
  // Ledger lines of a note are as long as one another and as the staff
  // lines across the probe: a row far shorter is a head's rim.
  auto keptAt = [&](int y) { return y >= pr.top && y < pr.bottom ? kept[static_cast<std::size_t>(y - pr.top)] : 0; };
  auto asLong = [&](int found, int before) {
    const int prev = keptAt(before);
    return found >= 0 && (prev <= 0 || 4 * keptAt(found) >= 3 * prev) ? found : -1;
  };
  // Above the staff the steps rise by 2 from 138 outwards, whether or not a
  // place lies within r: a stem high above the staff leaves out the places
  // nearest to it.
  for (int p = L[0], step = kTopLedgerStep; p - sp >= pr.top; step += 2) {
    const int from = std::max(p - (4 * sp / 3 + 1), pr.top), to = std::min(p - ((3 * sp + 2) / 4 - 1), pr.bottom - 1);
    if (from > to) break;
    const int found = asLong(PeakIn(kept, pr.top, from, to), p);
    if (found >= 0) ledger(found);
    p = found >= 0 ? found : p - sp;
    if (inR(p) && recorded < capacity) {
      above.push_back(p);
      aboveTopStep = step;
      ++recorded;
    }
  }
  std::reverse(above.begin(), above.end());
  out.y = above;
  out.topStep = aboveTopStep;
  bool first = out.y.empty();
  for (int l = 0; l < 5; ++l) {
    if (!inR(L[l]) || L[l] > std::min(r.bottom - 1, L[4] + 2) || recorded >= capacity) continue;
    if (first) {
      out.topStep = kStaveTopStep - 2 * l;
      first = false;
    }
    out.y.push_back(L[l]);
    ++recorded;
  }
  int step = kBottomLedgerStep;
  for (int p = L[4]; p + sp <= pr.bottom; step -= 2) {
    const int from = std::max(p + (3 * sp + 2) / 4 - 1, pr.top), to = std::min(p + 4 * sp / 3 + 1, pr.bottom - 1);
    if (from > to) break;
    const int found = asLong(PeakIn(kept, pr.top, from, to), p);
    if (found >= 0) ledger(found);
    p = found >= 0 ? found : p + sp;
    if (inR(p) && recorded < capacity) {
      if (first) {
        out.topStep = step;
        first = false;
      }
      out.y.push_back(p);
      ++recorded;
    }
  }
  return out.ledgers;
}

void RecAddHeadCandidate(StemSlot& s, const RecRect& r, int step, int side) {
  StemNotes& h = s.heads;
  if (h.candidateCount >= kHeadCandidates) throw CLocExc(LocError::NoEmptyNoteTry);
  h.candidates[static_cast<std::size_t>(h.candidateCount++)] = HeadCandidate{r, step, side};
}

int RecFindHeadCandidates(const StemSearchContext& c, StemSlot& s) {
  StemNotes& h = s.heads;
  h.candidateCount = 0;
  const RecRect& stem = s.box;
  const int cx = (stem.left + stem.right + 1) / 2;
  StaveSample at;
  at.x = cx;
  if (!c.params.entry || c.params.entry->SampleCount < 1) return 0;
  RecStaveLinesAtX(at, *c.params.entry);
  const int L[5] = {at.y[0], at.y[1], at.y[2], at.y[3], at.y[4]};
  const int W = 9 * c.params.estimate1.mean / 8;
  const int g = ((L[4] - L[0]) + 2) / 4 - 2;
  if (W <= 2 || g <= 2) return 0;
  const int d = (c.H() + 4) / 8;
  const int imgW = c.page.W(), imgH = c.page.H();
  const int top = std::max(stem.top - d, 0), bottom = std::min(stem.bottom + d, imgH - 1);

  // The beam band: from each end's outer edge to its inner line edges.
  int bandTop = 1, bandBottom = 0;
  for (int e = 0; e < 2; ++e) {
    const BeamAttachment& b = s.beams[static_cast<std::size_t>(e)];
    for (int side = 0; side < 2; ++side) {
      if ((side ? b.rightLines : b.leftLines) <= 0) continue;
      const int inner = side ? b.innerRight : b.innerLeft;
      const int y0 = std::min(b.outer, inner), y1 = std::max(b.outer, inner);
      if (bandTop > bandBottom) {
        bandTop = y0;
        bandBottom = y1;
      } else {
        bandTop = std::min(bandTop, y0);
        bandBottom = std::max(bandBottom, y1);
      }
    }
  }
  const int lineMass = c.params.entry->ColumnLevel;
  LinePositions left, right;
  RecFindLinePositions(
      c.page, RecRect{std::max(cx - (5 * W + 2) / 4 + 1, 0), top, std::min(cx + (W + 2) / 4 - 2, imgW - 1), bottom}, L,
      kLineCapacity, bandTop, bandBottom, lineMass, left);
  RecFindLinePositions(c.page,
                       RecRect{std::max(cx - (W + 2) / 4, 0), top, std::min(cx + (5 * W + 2) / 4, imgW - 1), bottom}, L,
                       kLineCapacity, bandTop, bandBottom, lineMass, right);
  const bool useLeft =
      left.ledgers > right.ledgers || (left.ledgers == right.ledgers && left.y.size() > right.y.size());
  const LinePositions& lp = useLeft ? left : right;
  h.ledgerCount = lp.ledgers;
  h.ledgerRect = lp.hasLedgerRect ? lp.ledgerRect : RecRect{};
  if (lp.y.empty()) return 0;

  // Head limits: a beamed end keeps the heads beyond its beam lines.
  int lo = top, hi = bottom;
  const BeamAttachment& up = s.beams[0];
  const BeamAttachment& down = s.beams[1];
  if (up.leftLines > 0) lo = std::max(lo, up.innerLeft + std::abs(up.thickness) / 2);
  if (up.rightLines > 0) lo = std::max(lo, up.innerRight + std::abs(up.thickness) / 2);
  if (down.leftLines > 0) hi = std::min(hi, down.innerLeft - std::abs(down.thickness) / 2);
  if (down.rightLines > 0) hi = std::min(hi, down.innerRight - std::abs(down.thickness) / 2);

  const int n = static_cast<int>(lp.y.size());
  const int sp0 = (L[4] - L[0]) / 4;
  auto P = [&](int i) { return lp.y[static_cast<std::size_t>(i)]; };
  auto stepOf = [&](int i) { return lp.topStep - 2 * i; };
  auto gapBelow = [&](int i) { return i + 1 < n ? P(i + 1) - P(i) : sp0; };
  try {
    for (int side = 0; side < 2; ++side) {
      const int x0 = side ? stem.right : std::max(stem.left - W, 0);
      const int x1 = side ? std::min(stem.right + W, imgW) : stem.left;
      auto add = [&](int centre, int height, int step) {
        RecAddHeadCandidate(s, RecRect{x0, centre - height / 2, x1, centre - height / 2 + height}, step, side);
      };
      int i0 = 0;
      while (i0 < n && P(i0) < lo) ++i0;
      if (i0 == n) continue;
      // A place walked up into the beam's band (where its edges pass for
      // lines) lies more than a space off: the space is the staff's then,
      // or the place between the first line and the next is too tall for
      // its head.
      const int gap0 = i0 == 0 ? sp0 : std::min(P(i0) - P(i0 - 1), sp0 + (sp0 + 4) / 8);
      int height = i0 == 0 ? g : gap0 - 2;
      if (lo < P(i0) - (3 * gap0) / 4) add(P(i0) - gap0 / 2, height, stepOf(i0) + 1);
      bool onLine = lo < P(i0) - gap0 / 4;
      for (int j = i0;;) {
        const int G = gapBelow(j);
        const int centre = onLine ? P(j) : P(j) + G / 2;
        if (centre >= hi - height / 4 || centre - height / 2 + height > imgH) break;
        add(centre, height, onLine ? stepOf(j) : stepOf(j) - 1);
        if (onLine) {
          onLine = false;
          continue;
        }
        if (++j >= n) break;
        height = (7 * gapBelow(j) + 4) / 8;
        onLine = true;
      }
    }
  } catch (const CLocExc&) {
    // All places taken: the search keeps those it has.
  }
  return h.candidateCount;
}

void RecRemoveNote(StemSlot& s, int i) {
  StemNotes& h = s.heads;
  if (i < 0 || i >= h.count) throw CLocExc(LocError::BadNumNote, i);
  const int side = Note(s, i).left ? 0 : 1;
  --h.perSide[static_cast<std::size_t>(side)];
  std::move(h.notes.begin() + i + 1, h.notes.begin() + h.count, h.notes.begin() + i);
  h.notes[static_cast<std::size_t>(--h.count)] = NoteRecord{};
}

void RecUpdateNotesRect(StemSlot& s) {
  RecRect r;
  bool has = false;
  for (int i = 0; i < s.heads.count; ++i) Grow(r, has, Note(s, i).head);
  s.heads.notesRect = has ? r : RecRect{};
  // The symbol rectangle takes in the heads and their accidentals.
  for (int i = 0; i < s.heads.count; ++i)
    if (Note(s, i).accidentalCode > 0) Grow(r, has, Note(s, i).accidental);
  bool hasExtent = s.extent.right > s.extent.left && s.extent.bottom > s.extent.top;
  if (has) Grow(s.extent, hasExtent, r);
}

int RecRemoveNotesOfKind(StemSlot& s, int kind) {
  const int remove = kind == 0 ? 1 : 0;  // 0 removes the filled notes
  int removed = 0;
  for (int i = s.heads.count - 1; i >= 0; --i)
    if (Note(s, i).kind == remove) {
      RecRemoveNote(s, i);
      ++removed;
    }
  if (removed) RecUpdateNotesRect(s);
  return removed;
}

void RecRemoveSide(StemSlot& s, int side) {
  for (int i = s.heads.count - 1; i >= 0; --i)
    if ((Note(s, i).left ? 0 : 1) == side) RecRemoveNote(s, i);
}

void RecResolveNoteConflicts(const StemSearchContext& c, StemSlot& s) {
  StemNotes& h = s.heads;
  RecUpdateNotesRect(s);
  h.direction = RecDecideStemDirection(s);
  for (int i = 0; i < h.count; ++i) Note(s, i).taken = 0;

  // The same step on both sides near a stem end: the head on the stem's
  // far side from that end goes.
  for (int i = 0; i < h.count; ++i)
    for (int j = i + 1; j < h.count; ++j) {
      NoteRecord& a = Note(s, i);
      NoteRecord& b = Note(s, j);
      if (a.step != b.step || a.left == b.left || (a.kind == b.kind && h.count != 2)) continue;
      const int ht = a.head.bottom - a.head.top, y = CentreY(a);
      const int leftOne = a.left ? i : j, rightOne = a.left ? j : i;
      if (y < s.box.top + ht) {
        RecRemoveNote(s, leftOne);
        j = i;
      } else if (y > s.box.bottom - ht) {
        RecRemoveNote(s, rightOne);
        j = i;
      }
    }

  int filled = 0;
  for (int i = 0; i < h.count; ++i) filled += Note(s, i).kind == 1;
  if (filled <= h.count - filled && h.count > 2) {
    for (int i = 0; i + 2 < h.count; ++i) {
      const NoteRecord& a = Note(s, i);
      const NoteRecord& b = Note(s, i + 1);
      const NoteRecord& d = Note(s, i + 2);
      if (a.kind == 0 && b.kind == 1 && d.kind == 0 && a.left == b.left && b.left == d.left &&
          std::abs(a.step - b.step) == 1 && std::abs(b.step - d.step) == 1) {
        RecRemoveNotesOfKind(s, 0);
        break;
      }
    }
  }

  // Best scores first; an accepted head keeps its neighbours off.
  filled = 0;
  for (int i = 0; i < h.count; ++i) filled += Note(s, i).kind == 1;
  const int majority = filled >= h.count - filled ? 1 : 0;
  const int stemLength = s.box.bottom - s.box.top;
  std::vector<int> accepted;
  std::vector<bool> chosen(static_cast<std::size_t>(h.count), false);
  // On equal scores the head nearer the stem's end wins: a place half a
  // space off takes in only half the head, which can score as well.
  const int headEnd = InkedStemEnd(c.page, s.box, h.direction != 0, c.H() / 4);
  // A beamed stem's heads are filled; and a hollow place half a space off a
  // filled head (taking in white beside a ledger line) may score better
  // than the head: of the two, the filled one.
  bool beamed = false;
  for (const BeamAttachment& b : s.beams) beamed |= b.leftLines > 0 || b.rightLines > 0;
  // Off the staff a hollow place half a space nearer to it, between the
  // head's ledger line and the next, takes in the head's lower (upper) half
  // and the white beside the line, and can score as well as the head: of
  // two such places, the head is the one its ledger lines reach, when no
  // head of its kind lies further out.
  auto outermost = [&](const NoteRecord& n) {
    const int out = n.step > kStaveTopStep ? 1 : -1;
    for (int i = 0; i < h.count; ++i) {
      const NoteRecord& o = Note(s, i);
      if (o.left == n.left && o.kind == n.kind && (o.step - n.step) * out > 0) return false;
    }
    return true;
  };
  auto ledgersReach = [&](const NoteRecord& a, const NoteRecord& b) {
    if (a.kind != b.kind || a.left != b.left || std::abs(a.step - b.step) != 1) return 0;
    const int na = LedgersNeeded(a.step), nb = LedgersNeeded(b.step);
    const bool sameSide = (a.step > kStaveTopStep) == (b.step > kStaveTopStep);
    if (na == nb || !sameSide || h.ledgerCount != std::max(na, nb)) return 0;
    const NoteRecord& outer = na > nb ? a : b;
    if (!outermost(outer)) return 0;
    return na > nb ? 1 : -1;
  };
  auto better = [&](const NoteRecord& a, const NoteRecord& b) {
    if (a.kind != b.kind && (beamed || (a.left == b.left && std::abs(a.step - b.step) == 1))) return a.kind == 1;
    if (const int reach = ledgersReach(a, b)) return reach > 0;
    // The stem starts at its end head: of two places a step apart, the
    // one that reaches the stem's end over the one that leaves it bare.
    if (a.kind == b.kind && a.left == b.left && std::abs(a.step - b.step) == 1) {
      const bool aReaches = 2 * std::abs(CentreY(a) - headEnd) <= a.head.bottom - a.head.top;
      const bool bReaches = 2 * std::abs(CentreY(b) - headEnd) <= b.head.bottom - b.head.top;
      if (aReaches != bReaches) return aReaches;
    }
    if (std::fabs(a.score - b.score) > kEqualScore) return a.score > b.score;
    if (a.kind == b.kind) {
      const int da = std::abs(CentreY(a) - headEnd), db = std::abs(CentreY(b) - headEnd);
      if (da != db) return da < db;
      return h.direction == 0 ? a.step > b.step : a.step < b.step;
    }
    return a.kind == majority;
  };
  for (int round = 0; round < h.count; ++round) {
    int best = -1;
    for (int i = 0; i < h.count; ++i)
      if (!chosen[static_cast<std::size_t>(i)] && (best < 0 || better(Note(s, i), Note(s, best)))) best = i;
    if (best < 0) break;
    chosen[static_cast<std::size_t>(best)] = true;
    const NoteRecord& n = Note(s, best);
    bool clash = false;
    for (int k : accepted) {
      const NoteRecord& a = Note(s, k);
      if ((a.left == n.left && std::abs(a.step - n.step) < 2) || (a.step == n.step && stemLength < (7 * c.H() + 2) / 4))
        clash = true;
    }
    if (!clash) accepted.push_back(best);
  }
  for (int k : accepted) Note(s, k).taken = 1;
  for (int i = h.count - 1; i >= 0; --i)
    if (!Note(s, i).taken) RecRemoveNote(s, i);

  h.filled = 0;
  for (int i = 0; i < h.count; ++i) h.filled |= Note(s, i).kind == 1;

  // Mixed kinds: a hollow lowest head right of the stem under a filled
  // highest one goes when it sits close to the stem's foot.
  if (h.count > 1 && h.filled && h.filled != h.count) {
    int hiI = 0, loI = 0;
    for (int i = 1; i < h.count; ++i) {
      if (Note(s, i).step > Note(s, hiI).step) hiI = i;
      if (Note(s, i).step < Note(s, loI).step) loI = i;
    }
    const NoteRecord& top = Note(s, hiI);
    const NoteRecord& low = Note(s, loI);
    const int ht = low.head.bottom - low.head.top;
    if (top.kind == 1 && !top.left && low.kind == 0 && !low.left &&
        std::abs(s.box.bottom - CentreY(low)) < std::min(2 * ht, stemLength / 2))
      RecRemoveNote(s, loI);
  }
}

int RecFindNoteHeads(const StemSearchContext& c, StemSlot& s) {
  StemNotes& h = s.heads;
  h.count = 0;
  h.perSide = {};
  if (RecFindHeadCandidates(c, s) == 0) return 0;
  HeadTestContext test{c.page, c.params, s.box};
  bool full = false;
  std::vector<bool> refused(static_cast<std::size_t>(h.candidateCount), false);
  auto tryPlace = [&](int i) {
    if (h.count >= kMaxStemNotes) {
      full = true;
      return;
    }
    const HeadCandidate& cand = h.candidates[static_cast<std::size_t>(i)];
    NoteRecord& note = h.notes[static_cast<std::size_t>(h.count++)];
    note = NoteRecord{};
    if (RecRecogniseNoteHead(test, note, cand.side == 0 ? 1 : 0, cand.step, cand.r)) {
      ++h.perSide[static_cast<std::size_t>(cand.side)];
      refused[static_cast<std::size_t>(i)] = false;
    } else {
      note = NoteRecord{};
      --h.count;
      refused[static_cast<std::size_t>(i)] = true;
    }
  };
  for (int i = 0; i < h.candidateCount && !full; ++i) tryPlace(i);
  // Heads of a chord touch: the two of a second across the stem, those a
  // third apart through the staff line between them. Each makes the other
  // look joined to outside ink, so a place next to a head found is tried
  // again with that head's ink set aside.
  auto touching = [](int sideA, int stepA, int sideB, int stepB) {
    const int apart = std::abs(stepA - stepB);
    return sideA == sideB ? apart == 2 : apart == 1;
  };
  // When every head of a cluster looked joined to the others, none was
  // found to set aside: places of solid ink stand in for them.
  auto solidPlace = [&](int side, const RecRect& r) {
    // A head's width from the stem, less its rounded rim.
    const int w = std::min(c.params.estimate1.mean, r.right - r.left), ht = r.bottom - r.top;
    const int from = side == 0 ? r.right - w : r.left;
    const RecRect core{from + w / 8, r.top + ht / 8, from + w - w / 8, r.bottom - ht / 8};
    long ink = 0;
    for (int x = core.left; x < core.right; ++x) ink += c.page.ColumnInk(x, core.top, core.bottom);
    const long area = long(std::max(0, core.right - core.left)) * std::max(0, core.bottom - core.top);
    return area > 0 && ink >= kSolidPlace * double(area);
  };
  std::vector<bool> solid(static_cast<std::size_t>(h.candidateCount), false);
  // The head of another voice's stem a third past this stem's end, its
  // stem pointing the other way, touches the end head through the line
  // between them: no place of this stem covers it, so a place of solid
  // ink a line beyond a solid end place stands in for it. A place centred
  // past the stem's end (where the two heads meet, solid too) is no end
  // place.
  auto pastEnd = [&](const HeadCandidate& k, int dir) {
    const int centre = (k.r.top + k.r.bottom) / 2;
    return dir < 0 ? centre < s.box.top : centre > s.box.bottom;
  };
  auto outermost = [&](const HeadCandidate& cand, int dir) {
    for (int k = 0; k < h.candidateCount; ++k) {
      const HeadCandidate& other = h.candidates[static_cast<std::size_t>(k)];
      if (other.side == cand.side && (dir < 0 ? other.step > cand.step : other.step < cand.step) &&
          !pastEnd(other, dir))
        return false;
    }
    return true;
  };
  for (int i = 0; i < h.candidateCount; ++i) {
    const HeadCandidate& k = h.candidates[static_cast<std::size_t>(i)];
    solid[static_cast<std::size_t>(i)] = solidPlace(k.side, k.r);
  }
  // ... or any head found there with the end place set aside: a half
  // note's hollow head has no solid place, and the stem does not reach it.
  auto headBeyond = [&](const HeadCandidate& cand, const RecRect& beyond, int dir) {
    const RecRect end[] = {cand.r};
    const HeadTestContext probe{c.page, c.params, s.box, end};
    NoteRecord n{};
    return RecRecogniseNoteHead(probe, n, cand.side == 0 ? 1 : 0, cand.step - 2 * dir, beyond) != 0;
  };
  const int space = c.H() / 4;
  std::vector<RecRect> partners;
  for (const bool standIns : {false, true})
    for (int i = 0; i < h.candidateCount && !full; ++i) {
      if (!refused[static_cast<std::size_t>(i)]) continue;
      const HeadCandidate& cand = h.candidates[static_cast<std::size_t>(i)];
      partners.clear();
      for (int k = 0; k < h.count; ++k) {
        const NoteRecord& n = Note(s, k);
        if (touching(n.left ? 0 : 1, n.step, cand.side, cand.step)) partners.push_back(n.head);
      }
      for (int k = 0; standIns && k < h.candidateCount; ++k) {
        const HeadCandidate& other = h.candidates[static_cast<std::size_t>(k)];
        if (solid[static_cast<std::size_t>(k)] && touching(other.side, other.step, cand.side, cand.step))
          partners.push_back(other.r);
      }
      for (const int dir : {-1, 1}) {
        if (!standIns || !solid[static_cast<std::size_t>(i)] || !outermost(cand, dir)) continue;
        const RecRect beyond{cand.r.left, cand.r.top + dir * space, cand.r.right, cand.r.bottom + dir * space};
        if (beyond.top >= 0 && beyond.bottom <= c.page.H() &&
            (solidPlace(cand.side, beyond) || headBeyond(cand, beyond, dir)))
          partners.push_back(beyond);
      }
      if (partners.empty()) continue;
      test.known = partners;
      tryPlace(i);
      test.known = {};
    }
  // Retried places were added after the others: back into the order the
  // search walks, left side first, each side from the top down.
  std::stable_sort(h.notes.begin(), h.notes.begin() + h.count, [](const NoteRecord& a, const NoteRecord& b) {
    return a.left != b.left ? a.left > b.left : a.step > b.step;
  });
  DropHeadsWithoutLedgers(s);
  if (h.count && !full) {
    RecResolveNoteConflicts(c, s);
    RecUpdateNotesRect(s);
  }
  if (s.box.bottom - s.box.top >= (3 * c.H() + 2) / 4)
    for (int i = 0; i < h.count; ++i) {
      const NoteRecord& n = Note(s, i);
      (n.kind == 1 ? c.params.estimate1 : c.params.estimate2).Add(n.head.right - n.head.left);
    }
  s.noteCount = h.count;
  return h.count;
}

}  // namespace qv::rec
