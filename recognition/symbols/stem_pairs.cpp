#include "recognition/symbols/stem_pairs.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/layout/page_analysis.h"
#include "recognition/symbols/head_search.h"
#include "recognition/symbols/stem_pass.h"
#include "recognition/symbols/stem_table.h"

namespace qv::rec {

namespace {

// Steps a head's recorded step may lie from its place on its stave before
// the step counts as one taken on another stave's lines.
constexpr int kStrayLimit = 2;

NoteRecord& Note(StemSlot& s, int i) { return s.heads.notes[static_cast<std::size_t>(i)]; }
const NoteRecord& Note(const StemSlot& s, int i) { return s.heads.notes[static_cast<std::size_t>(i)]; }

bool Empty(const RecRect& r) { return r.right <= r.left || r.bottom <= r.top; }
bool Meet(const RecRect& a, const RecRect& b) { return !Empty(a) && !Empty(b) && RecRectsMeet(a, b); }
int Overlap(int a0, int a1, int b0, int b1) { return std::min(a1, b1) - std::max(a0, b0); }
int Height(const RecRect& r) { return r.bottom - r.top; }
int CentreY(const RecRect& r) { return (r.top + r.bottom) / 2; }
int Length(const StemSlot& s) { return Height(s.box); }
bool PointsUp(const StemSlot& s) { return s.heads.direction == 0; }

// Removes the notes flagged (by index), the last first; the number removed.
int RemoveFlagged(StemSlot& s, const std::array<bool, kNoteRecords>& flagged) {
  int removed = 0;
  for (int i = s.heads.count - 1; i >= 0; --i)
    if (flagged[static_cast<std::size_t>(i)]) {
      RecRemoveNote(s, i);
      ++removed;
    }
  if (removed) RecRefreshChord(s);
  return removed;
}

}  // namespace

int RecPairSharedNotes(StemSlot& a, StemSlot& b, SharedPairing& out) {
  out = SharedPairing{};
  const RecRect& na = a.heads.notesRect;
  const RecRect& nb = b.heads.notesRect;
  if (!Meet(na, nb)) return 0;
  const RecRect both{std::max(na.left, nb.left), std::max(na.top, nb.top), std::min(na.right, nb.right),
                     std::min(na.bottom, nb.bottom)};
  bool changedA = false, changedB = false;
  for (int i = 0; i < a.heads.count; ++i) {
    NoteRecord& x = Note(a, i);
    if (!Meet(x.head, both)) continue;
    const int w = x.head.right - x.head.left, h = Height(x.head);
    for (int j = 0; j < b.heads.count; ++j) {
      NoteRecord& y = Note(b, j);
      if (5 * Overlap(x.head.left, x.head.right, y.head.left, y.head.right) < w ||
          6 * Overlap(x.head.top, x.head.bottom, y.head.top, y.head.bottom) < h)
        continue;
      out.inA[static_cast<std::size_t>(i)] = out.inB[static_cast<std::size_t>(j)] = true;
      if (x.step != y.step) {
        ++out.conflicts;
        continue;
      }
      out.sharedA[static_cast<std::size_t>(i)] = out.sharedB[static_cast<std::size_t>(j)] = true;
      out.lowStep = out.shared ? std::min(out.lowStep, x.step) : x.step;
      out.highStep = out.shared ? std::max(out.highStep, x.step) : x.step;
      ++out.shared;
      // One accidental serves both stems' copies of the head.
      if (x.accidentalCode > 0 && y.accidentalCode <= 0) {
        y.accidentalCode = x.accidentalCode;
        y.accidental = x.accidental;
        changedB = true;
      } else if (y.accidentalCode > 0 && x.accidentalCode <= 0) {
        x.accidentalCode = y.accidentalCode;
        x.accidental = y.accidental;
        changedA = true;
      }
    }
  }
  if (changedA) RecRefreshChord(a);
  if (changedB) RecRefreshChord(b);
  return out.shared || out.conflicts ? 1 : 0;
}

int RecChordRating(const StemSlot& a, const StemSlot& b, int H) {
  const int q = (H + 2) / 4;
  const int r = Length(a) > (4 * H + 6) / 7 ? 2 : 1;
  const RecRect& n = a.heads.notesRect;
  const int above = n.top - a.box.top, below = a.box.bottom - n.bottom;
  const int left = a.heads.perSide[0], right = a.heads.perSide[1];
  const bool rising = above > q && below < q && left >= right;
  const bool falling = above < q && below > q && left <= right;
  const bool underFlag = PointsUp(a) && !PointsUp(b) && b.flagCount > 0 && Meet(b.flagsRect, a.box) && below > q;
  return rising || falling || underFlag ? r : r - 1;
}

int RecClipStem(StemSlot& s, int top, int bottom) {
  const int newTop = std::max(top, s.box.top), newBottom = std::min(bottom, s.box.bottom);
  if (newTop == s.box.top && newBottom == s.box.bottom) return 0;
  s.box.top = newTop;
  s.box.bottom = newBottom;
  std::array<bool, kNoteRecords> gone{};
  for (int i = 0; i < s.heads.count; ++i) {
    const RecRect& h = Note(s, i).head;
    const int near = (Height(h) + 3) / 6;
    gone[static_cast<std::size_t>(i)] = h.top >= newBottom - near || h.bottom <= newTop + near;
  }
  const int removed = RemoveFlagged(s, gone);
  RecRefreshChord(s);
  return removed ? 1 : 0;
}

namespace {

// The side checks of both stems over the paired heads: 1 when a stem is
// left without notes (o telling which); changed when any head went.
int CheckPairedSides(StemSlot& a, StemSlot& b, const SharedPairing& p, int& o, bool& changed) {
  const int ra = RecCheckChordSides(a, &p.inA);
  const int rb = RecCheckChordSides(b, &p.inB);
  changed = ra || rb;
  if (a.heads.count > 0 && b.heads.count > 0) return 0;
  o = a.heads.count == 0 ? 1 : 0;
  return 1;
}

// The loser of a or b gives up the heads flagged, but for those at
// keepStep; 1 when it is left without notes (o telling which).
int GiveUp(const StemSlot& a, StemSlot& loser, const std::array<bool, kNoteRecords>& flagged, int& o,
           int keepStep = -1) {
  std::array<bool, kNoteRecords> drop{};
  for (int i = 0; i < loser.heads.count; ++i)
    drop[static_cast<std::size_t>(i)] = flagged[static_cast<std::size_t>(i)] && Note(loser, i).step != keepStep;
  RemoveFlagged(loser, drop);
  if (loser.heads.count > 0) return 0;
  o = &loser == &a ? 1 : 0;
  return 1;
}

// Two voices at one place, a third or more apart with their stems
// opposite: the heads touch both stems, so each stem claims them all. A
// chord holds heads of one kind: when the heads, from the top, are of one
// kind and then of the other, the rising stem keeps the upper ones and the
// falling stem the lower. True when both kept heads and some went.
bool SplitVoicesByKind(StemSlot& a, StemSlot& b) {
  StemSlot& up = PointsUp(a) ? a : b;
  StemSlot& down = PointsUp(a) ? b : a;
  std::vector<std::pair<int, int>> heads;  // (step, kind) of both stems
  for (const StemSlot* s : {&up, &down})
    for (int i = 0; i < s->heads.count; ++i) heads.emplace_back(Note(*s, i).step, Note(*s, i).kind);
  std::sort(heads.begin(), heads.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  int changes = 0, lowestUpper = 0;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    if (i == 0) {
      lowestUpper = heads[i].first;
      continue;
    }
    if (heads[i].first == heads[i - 1].first) {
      if (heads[i].second != heads[i - 1].second) return false;  // one head, two kinds
      continue;
    }
    if (heads[i].second != heads[i - 1].second) ++changes;
    if (changes == 0) lowestUpper = heads[i].first;
  }
  if (changes != 1) return false;
  std::array<bool, kNoteRecords> upDrops{}, downDrops{};
  int upKeeps = 0, downKeeps = 0, drops = 0;
  for (int i = 0; i < up.heads.count; ++i) {
    upDrops[static_cast<std::size_t>(i)] = Note(up, i).step < lowestUpper;
    upKeeps += !upDrops[static_cast<std::size_t>(i)];
  }
  for (int i = 0; i < down.heads.count; ++i) {
    downDrops[static_cast<std::size_t>(i)] = Note(down, i).step >= lowestUpper;
    downKeeps += !downDrops[static_cast<std::size_t>(i)];
  }
  drops = up.heads.count - upKeeps + down.heads.count - downKeeps;
  if (upKeeps == 0 || downKeeps == 0 || drops == 0) return false;
  RemoveFlagged(up, upDrops);
  RemoveFlagged(down, downDrops);
  return true;
}

// Two voices a third or more apart in one column, heads touching: the
// rising stem right of them may run on down the lower head's edge, the
// falling one left of them up the upper head's, so one claims both heads
// or each does. Two strokes apart, each with its heads on its own side and
// the two heads between them: the rising stem keeps the upper head, the
// falling one the lower.
bool SplitTouchingPair(StemSlot& a, StemSlot& b, const SharedPairing& p) {
  StemSlot& up = PointsUp(a) ? a : b;
  StemSlot& down = PointsUp(a) ? b : a;
  if (p.shared == 0 || down.box.right > up.box.left) return false;
  if (up.heads.perSide[1] != 0 || down.heads.perSide[0] != 0) return false;
  int high = -1, low = -1;
  bool upHigh = false, downLow = false;
  for (const StemSlot* s : {&up, &down})
    for (int i = 0; i < s->heads.count; ++i) {
      const int step = Note(*s, i).step;
      if (high < 0 || step > high) high = step;
      if (low < 0 || step < low) low = step;
    }
  for (const StemSlot* s : {&up, &down})
    for (int i = 0; i < s->heads.count; ++i) {
      const int step = Note(*s, i).step;
      if (step != high && step != low) return false;  // more than two heads
      upHigh |= s == &up && step == high;
      downLow |= s == &down && step == low;
    }
  if (high - low < 2 || !upHigh || !downLow) return false;
  std::array<bool, kNoteRecords> upDrops{}, downDrops{};
  for (int i = 0; i < up.heads.count; ++i) upDrops[static_cast<std::size_t>(i)] = Note(up, i).step != high;
  for (int i = 0; i < down.heads.count; ++i) downDrops[static_cast<std::size_t>(i)] = Note(down, i).step != low;
  RemoveFlagged(up, upDrops);
  RemoveFlagged(down, downDrops);
  return true;
}

}  // namespace

int RecResolveSharedNotes(const NotePassContext& c, StemSlot& a, StemSlot& b, int& o) {
  const int H = c.H();
  SharedPairing p;
  if (!RecPairSharedNotes(a, b, p)) return 0;
  // Heads on the wrong side of either stem go first, as long as that
  // changes the pairing.
  bool changed = false;
  for (int round = 0; round < kNoteRecords; ++round) {
    if (CheckPairedSides(a, b, p, o, changed)) return 1;
    if (!changed) break;
    if (!RecPairSharedNotes(a, b, p)) return 0;
  }
  const int rateA = RecChordRating(a, b, H), rateB = RecChordRating(b, a, H);
  if (a.heads.direction == b.heads.direction) {
    // The worse chord gives up the heads on the far side of its stem; on
    // equal ratings the left stem of two rising ones, the right of two
    // falling ones.
    const bool aLeft = a.box.left < b.box.left;
    const bool aLoses = rateA != rateB ? rateA < rateB : (PointsUp(a) ? aLeft : !aLeft);
    StemSlot& loser = aLoses ? a : b;
    const int wrongSide = PointsUp(loser) ? 1 : 0;
    const int there = loser.heads.perSide[static_cast<std::size_t>(wrongSide)];
    if (there == 0 || there == loser.heads.count) {
      o = aLoses ? 1 : 0;
      return 1;
    }
    RecRemoveSide(loser, wrongSide);
    RecRefreshChord(loser);
    return 0;
  }
  if (SplitVoicesByKind(a, b)) return 0;
  if (rateA != rateB) {
    const bool aLoses = rateA < rateB;
    return GiveUp(a, aLoses ? a : b, aLoses ? p.sharedA : p.sharedB, o);
  }
  // Opposite directions, equal ratings.
  auto shorter = [&] {
    o = Length(a) < Length(b) ? 1 : 0;
    return 1;
  };
  if (a.heads.count == 1 && b.heads.count == 1) return p.shared ? 0 : shorter();  // two voices in unison
  if (!p.shared) return p.conflicts ? shorter() : 0;
  if (SplitTouchingPair(a, b, p)) return 0;
  if (Overlap(a.box.top, a.box.bottom, b.box.top, b.box.bottom) > 0) {
    // One stroke taken for both stems: each is cut at the first gap from
    // its free end towards the shared heads.
    for (StemSlot* s : {&a, &b}) {
      const int from = PointsUp(*s) ? s->box.top : s->box.bottom - 1;
      const int to = PointsUp(*s) ? s->heads.notesRect.top : s->heads.notesRect.bottom - 1;
      int g0 = -1, g1 = -1;
      if (!RecFindStemGap(c.page, 0, from, to, s->box.left, s->box.right, g0, g1)) continue;
      if (PointsUp(*s)) RecClipStem(*s, std::max(g0, g1) + 1, s->box.bottom);
      else RecClipStem(*s, s->box.top, std::min(g0, g1));
      if (s->heads.count == 0) {
        o = s == &a ? 1 : 0;
        return 1;
      }
    }
    for (int round = 0; round < kNoteRecords; ++round) {
      if (!RecPairSharedNotes(a, b, p)) return 0;
      if (a.heads.count == 1 && b.heads.count == 1 && p.shared) return 0;
      if (CheckPairedSides(a, b, p, o, changed)) return 1;
      if (!changed) break;
    }
    // What both still claim ends with the longer stem.
    if (!RecPairSharedNotes(a, b, p)) return 0;
    if (p.conflicts || (a.heads.count == 1 && b.heads.count == 1)) return p.conflicts ? shorter() : 0;
    const bool aLoses = Length(a) < Length(b);
    return GiveUp(a, aLoses ? a : b, aLoses ? p.sharedA : p.sharedB, o);
  }
  // Apart vertically: the shared heads stay with the falling stem when it
  // holds more than one note or the rising one holds one; the other keeps
  // only the shared head at its stem's end.
  StemSlot& down = PointsUp(a) ? b : a;
  StemSlot& up = PointsUp(a) ? a : b;
  const bool downKeeps = down.heads.count > 1 || up.heads.count == 1;
  StemSlot& loser = downKeeps ? up : down;
  return GiveUp(a, loser, &loser == &a ? p.sharedA : p.sharedB, o, PointsUp(loser) ? p.lowStep : p.highStep);
}

int RecIsDoubleStem(const StemSlot& s, int H) {
  if (s.heads.count < 2) return 0;
  if (RecHasBeamLinesAtEnd(s, 0) && RecHasBeamLinesAtEnd(s, 1)) return 1;
  if (s.heads.perSide[0] == 0 || s.heads.perSide[1] == 0) return 0;
  const RecRect& n = s.heads.notesRect;
  const int reach = 3 * H / 8;
  return n.top - s.box.top >= reach && s.box.bottom - n.bottom >= reach ? 1 : 0;
}

void RecSplitDoubleStem(StemSlot& s, StemSlot& down) {
  down = s;
  const bool oneSide = s.heads.perSide[0] == 0 || s.heads.perSide[1] == 0;
  if (!oneSide) {
    RecRemoveSide(s, 1);
    RecRemoveSide(down, 0);
  }
  RecRefreshChord(s);
  RecRefreshChord(down);
  // The rising stem ends at its heads' foot, the falling one starts at
  // their top; each keeps the beam of its own end.
  s.box.bottom = std::min(s.box.bottom, std::max(s.heads.notesRect.bottom, s.box.top + 1));
  down.box.top = std::max(down.box.top, std::min(down.heads.notesRect.top, down.box.bottom - 1));
  s.beams[1] = BeamAttachment{};
  s.ends[1].Clear();
  down.beams[0] = BeamAttachment{};
  down.ends[0].Clear();
  s.heads.direction = 0;
  down.heads.direction = 1;
  s.flagCount = down.flagCount = 0;
  s.flagsRect = down.flagsRect = RecRect{};
}

int RecSplitDoubleStems(const NotePassContext& c, StaveRecord& r) {
  int split = 0;
  for (int i = 0; i < static_cast<int>(r.stemCount); ++i) {
    StemSlot& s = r.stems[static_cast<std::size_t>(i)];
    if (!RecIsDoubleStem(s, c.H())) continue;
    StemSlot down;
    RecSplitDoubleStem(s, down);
    try {
      r.InsertStem(i + 1, down);
    } catch (const CLocExc&) {
      break;  // a full stave keeps its stems as they are
    }
    ++split;
    ++i;
  }
  return split;
}

int RecStepOnStave(const StaveParams& p, int x, int centre) {
  if (!p.entry) throw CLocExc(LocError::BadStaveParams);
  StaveSample at;
  at.x = x;
  RecStaveLinesAtX(at, *p.entry);
  const int yBottom = at.y[0] + p.height;
  const int dP = std::max((p.height + 4) / 8, 1);
  // Floored: below the bottom line a quotient truncated toward zero would
  // lift the note by a step.
  const int v = dP / 2 - centre + yBottom;
  return (v >= 0 ? v / dP : -((dP - 1 - v) / dP)) + kStaveBottomStep;
}

int RecRecountStraySteps(StemSlot& s, const StaveParams& own) {
  if (!own.entry) return 0;
  const int x = (s.box.left + s.box.right) / 2;
  int recounted = 0;
  for (int i = 0; i < s.heads.count; ++i) {
    NoteRecord& note = Note(s, i);
    if (note.crossStaff != 0) continue;
    const int step = RecStepOnStave(own, x, CentreY(note.head));
    if (std::abs(note.step - step) <= kStrayLimit) continue;
    note.step = step;
    ++recounted;
  }
  return recounted;
}

int RecAssignCrossStaffNotes(StemSlot& s, const StemSlot* other, const StaveParams& p, int side) {
  if (s.heads.count <= 1 || !p.entry) return 0;
  const int x = (s.box.left + s.box.right) / 2;
  StaveSample at;
  at.x = x;
  RecStaveLinesAtX(at, *p.entry);
  const int yTop = at.y[0], yBottom = yTop + p.height;
  std::array<int, kNoteRecords> order{};
  int n = 0;
  RecNoteOrder(s, order, n);
  int moved = 0;
  for (int k = 0; k < n; ++k) {
    NoteRecord& note = Note(s, order[static_cast<std::size_t>(side == 0 ? k : n - 1 - k)]);
    const int ht = Height(note.head), centre = CentreY(note.head);
    if (centre < yTop - ht / 2 || centre > yBottom + ht / 2) break;
    note.crossStaff = side == 0 ? -1 : 1;
    int best = -1, bestExcess = 0;
    for (int j = 0; other && j < other->heads.count; ++j) {
      const RecRect& h = Note(*other, j).head;
      if (!Meet(h, note.head)) continue;
      const long overlap = long(Overlap(h.left, h.right, note.head.left, note.head.right)) *
                           Overlap(h.top, h.bottom, note.head.top, note.head.bottom);
      const long joined = long(std::max(h.right, note.head.right) - std::min(h.left, note.head.left)) *
                          (std::max(h.bottom, note.head.bottom) - std::min(h.top, note.head.top));
      const int excess = static_cast<int>(joined - overlap);
      if (best < 0 || excess < bestExcess) {
        best = j;
        bestExcess = excess;
      }
    }
    note.step = best >= 0 ? Note(*other, best).step : RecStepOnStave(p, x, centre);
    ++moved;
  }
  return moved;
}

}  // namespace qv::rec
