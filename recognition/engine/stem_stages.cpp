#include "recognition/engine/stem_stages.h"

#include <algorithm>
#include <cmath>

namespace qv::rec {

namespace {

constexpr int kClaimA = 8, kClaimB = 9;

bool Meets(const RecRect& a, const RecRect& b) { return RecRectsMeet(a, b); }
bool Empty(const RecRect& r) { return r.right <= r.left || r.bottom <= r.top; }
bool Intersect(const RecRect& a, const RecRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Drops the claims 8 and 9 of `a` whose rectangles meet b's heads.
void DropClaimsOnHeads(StemSlot& a, const StemSlot& b, int h) {
  if (b.headCount <= 0) return;
  RecRect heads = b.headBox;
  const int grow = (h + 5) / 10;
  heads.top -= grow;
  heads.bottom += grow;
  for (int c : {kClaimA, kClaimB}) {
    const int bit = 1 << c;
    if ((a.claimFlags & bit) && Meets(a.claims[static_cast<std::size_t>(c)], heads)) a.claimFlags &= ~bit;
  }
}

RecRect Union(RecRect a, const RecRect& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// A rising stem above a falling one whose boxes share no more rows than the
// rising one's heads stand in: two voices' stems meeting at their heads (a
// second apart, the upper head left of the lower), not one stroke read twice.
bool StemsPointApart(const StemSlot& a, const StemSlot& b) {
  if (a.heads.count <= 0 || b.heads.count <= 0 || a.heads.direction == b.heads.direction) return false;
  const StemSlot& up = a.heads.direction == 0 ? a : b;
  const StemSlot& down = a.heads.direction == 0 ? b : a;
  const int shared = std::min(up.box.bottom, down.box.bottom) - std::max(up.box.top, down.box.top);
  return up.box.top < down.box.top && up.box.bottom < down.box.bottom &&
         shared <= up.heads.notesRect.bottom - up.heads.notesRect.top;
}

// Phase 2 of the cross-stave step: slots of the lower stave against the
// upper's by extent; the test decides which goes, and an undecided pair
// whose notes meet loses its lower slot.
void ResolveSecondPhase(StaveRecord& upper, StaveRecord& lower, IStemSettlement& settle) {
  int k = 0;
  for (int i = 0; i < static_cast<int>(lower.stemCount);) {
    k = std::max(k - 2, 0);
    bool removedA = false;
    while (k < static_cast<int>(upper.stemCount)) {
      StemSlot& a = lower.stems[static_cast<std::size_t>(i)];
      StemSlot& b = upper.stems[static_cast<std::size_t>(k)];
      if (b.extent.right < a.extent.left) break;
      const StemDecision d = settle.CrossStaveTest(a, b, upper.params, lower.params);
      if (d.decided && !d.removeFirst) {
        upper.RemoveStem(k);
        continue;
      }
      if (d.decided || (!Empty(a.noteBox) && !Empty(b.noteBox) &&
                        (Meets(a.noteBox, b.noteBox) || Meets(a.box, b.noteBox) || Meets(a.noteBox, b.box)))) {
        lower.RemoveStem(i);
        removedA = true;
        break;
      }
      ++k;
    }
    if (!removedA) ++i;
  }
}

}  // namespace

int RecStaveTopAt(const StaveParams& p, int x) {
  if (!p.entry) throw CLocExc(LocError::BadStaveParams);
  return static_cast<int>(std::trunc((x - p.entry->StartX) * p.slope)) + p.entry->First().y[0];
}

int RecStaveBottomAt(const StaveParams& p, int x) { return RecStaveTopAt(p, x) + p.height; }

void RecHandOverStem(CLocalizer& e, int fromStave, int slot, int toStave) {
  e.GetStave(toStave)->InsertByX(*e.GetStem(fromStave, slot));
}

void RecAssignGapStems(CLocalizer& e) {
  const int n = e.CountStaves();
  for (int s = 0; s < n; ++s) {
    StaveRecord& r = *e.GetStave(s);
    for (int i = 0; i < static_cast<int>(r.stemCount); ++i) {
      // A stave that cannot take another stem leaves the slot where it is.
      try {
        StemSlot& slot = r.stems[static_cast<std::size_t>(i)];
        if (slot.handOver) continue;
        const int x = slot.box.left;
        const StaveParams& ps = r.params;
        const int line = RecStaveTopAt(ps, x), bottom = RecStaveBottomAt(ps, x);
        if (s > 0) {
          const StaveParams& pu = e.GetStave(s - 1)->params;
          const int bu = RecStaveBottomAt(pu, x);
          if (slot.box.top < (line + bu + 1) / 2 &&
              (slot.box.bottom < line + ps.height / 2 || slot.box.top < bu + pu.height / 2))
            RecHandOverStem(e, s, i, s - 1);
        }
        if (s + 1 < n) {
          const StaveParams& pl = e.GetStave(s + 1)->params;
          const int tl = RecStaveTopAt(pl, x);
          const int d = (3 * (tl - bottom) + 5) / 10;
          StemSlot& again = r.stems[static_cast<std::size_t>(i)];
          if (again.box.bottom > bottom + d &&
              (again.box.top > bottom - ps.height / 2 || again.box.bottom > tl - pl.height / 2))
            RecHandOverStem(e, s, i, s + 1);
        }
      } catch (const CLocExc&) {
      }
    }
  }
}

void RecRemoveEmptyStems(CLocalizer& e) {
  for (int s = 0; s < e.CountStaves(); ++s) {
    StaveRecord& r = *e.GetStave(s);
    for (int i = 0; i < static_cast<int>(r.stemCount);) {
      if (r.stems[static_cast<std::size_t>(i)].noteCount == 0) r.RemoveStem(i);
      else ++i;
    }
  }
}

void RecVoteStemKind(CLocalizer& e) {
  int set = 0, unset = 0;
  for (int s = 0; s < e.CountStaves(); ++s)
    for (std::uint32_t i = 0; i < e.GetStave(s)->stemCount; ++i) {
      const StemSlot& slot = e.GetStave(s)->stems[i];
      if (slot.markCount > 0) (slot.kind ? set : unset) += 1;
    }
  if (set <= 0 || unset <= 0) return;
  // The minority loses its marks; a tie clears the slots without the kind.
  const bool clearSet = set < unset;
  for (int s = 0; s < e.CountStaves(); ++s)
    for (std::uint32_t i = 0; i < e.GetStave(s)->stemCount; ++i) {
      StemSlot& slot = e.GetStave(s)->stems[i];
      if (slot.markCount > 0 && (slot.kind != 0) == clearSet) {
        slot.markCount = 0;
        slot.markRect = {};
      }
    }
}

bool RecLowerStemWins(StemSlot& a, StemSlot& b, int B, int T, int h) {
  DropClaimsOnHeads(a, b, h);
  DropClaimsOnHeads(b, a, h);
  const int g = T - B, q = g / 4, H = h / 2;
  const int mid = (a.noteBox.top + a.noteBox.bottom) / 2;
  const int centre = (T + B + 1) / 2;
  if (mid < B + q) return false;
  if (mid >= T - q) return true;
  if (a.headCount <= 0) return b.headCount <= 0 && mid > centre;
  if (b.headCount <= 0) return true;
  // Until the reconcile stage a slot's heads have no box of their own (an
  // empty box puts them at the page's top, handing the stem up): a stem
  // wholly inside the gap goes to the side its notes stand on.
  if (Empty(a.headBox) && Empty(b.headBox) && a.box.top > B && a.box.bottom < T) return mid > centre;
  const RecRect& ha = a.headBox;
  const RecRect& hb = b.headBox;
  const int uTop = std::min(ha.top, hb.top), uBottom = std::max(ha.bottom, hb.bottom);
  if (uBottom < T - H) return false;
  if (uTop > B + H) return true;
  if (T - ha.bottom <= (hb.top - H / 2) - B) return true;
  if (T - H / 2 - ha.bottom >= hb.top - B) return false;
  if (a.box.bottom < B + (g + 1) / 2) return false;
  if (a.box.top > T - (g + 1) / 2) return true;
  if (ha.bottom > hb.bottom + H / 4 && mid > centre) return true;
  if (hb.top < ha.top - H / 4 && mid < centre) return false;
  if (a.headCount == 1 && b.headCount == 1) return !(a.noteBox.top - B < T - a.noteBox.bottom);
  if (a.headCount == 1) return false;
  if (b.headCount == 1) return true;
  const double spacingA = static_cast<double>(ha.bottom - ha.top) / (a.headCount - 1);
  const double spacingB = static_cast<double>(hb.bottom - hb.top) / (b.headCount - 1);
  return spacingA < spacingB;
}

void RecResolveCrossStaveStems(CLocalizer& e, IStemSettlement& settle) {
  const int n = e.CountStaves();
  for (int s = 1; s < n; ++s) {
    try {
      StaveRecord& upper = *e.GetStave(s - 1);
      StaveRecord& lower = *e.GetStave(s);
      int k = 0;
      for (int i = 0; i < static_cast<int>(lower.stemCount);) {
        StemSlot& a = lower.stems[static_cast<std::size_t>(i)];
        const int x = a.box.left;
        const int B = RecStaveBottomAt(upper.params, x), T = RecStaveTopAt(lower.params, x);
        // Notes wholly above the upper stave's bottom line belong up there.
        if (a.noteBox.bottom < B) {
          lower.RemoveStem(i);
          continue;
        }
        k = std::max(k - 1, 0);
        if (!a.handOver) {
          ++i;
          continue;
        }
        bool removedA = false;
        while (k < static_cast<int>(upper.stemCount) &&
               upper.stems[static_cast<std::size_t>(k)].box.right >= a.box.left) {
          StemSlot& b = upper.stems[static_cast<std::size_t>(k)];
          if (!b.handOver || !RecRectsMeet(a.box, b.box) || Empty(a.box)) {
            ++k;
            continue;
          }
          if (RecLowerStemWins(a, b, B, T, lower.params.height)) {
            settle.SettleNotes(a, b, 1);
            upper.RemoveStem(k);
          } else {
            settle.SettleNotes(b, a, 0);
            lower.RemoveStem(i);
            removedA = true;
          }
          break;
        }
        if (!removedA) ++i;
      }
      ResolveSecondPhase(upper, lower, settle);
    } catch (const CLocExc&) {
      // A failing pair of staves ends that pair only.
    }
  }
}

void RecRemoveRejectedStems(CLocalizer& e, IStemSettlement& settle) {
  for (int s = 0; s < e.CountStaves(); ++s) {
    StaveRecord& r = *e.GetStave(s);
    for (int i = 0; i < static_cast<int>(r.stemCount);) {
      bool rejected = false;
      try {
        rejected = settle.FinalStemTest(r.stems[static_cast<std::size_t>(i)]);
      } catch (const CLocExc&) {
        // A slot the test cannot judge stays.
      }
      if (rejected) r.RemoveStem(i);
      else ++i;
    }
  }
}

namespace {

// Moves the loser's notes the winner lacks to it; `shift`: the loser's
// stave seen from the winner's (1: one below, -1: one above, 0: the same).
int MoveSlotNotes(StemSlot& winner, const StemSlot& loser, int shift) {
  int moved = 0;
  for (int k = 0; k < loser.heads.count && k < kNoteRecords; ++k) {
    const NoteRecord& note = loser.heads.notes[static_cast<std::size_t>(k)];
    const int staff = note.crossStaff + shift;
    // Two staves away cannot be written as a cross-staff note.
    if (staff < -1 || staff > 1 || Empty(note.head)) continue;
    bool held = false;
    for (int j = 0; j < winner.heads.count && !held; ++j)
      held = Meets(winner.heads.notes[static_cast<std::size_t>(j)].head, note.head);
    if (held || winner.heads.count >= kMaxStemNotes) continue;
    NoteRecord& added = winner.heads.notes[static_cast<std::size_t>(winner.heads.count++)];
    added = note;
    added.crossStaff = staff;
    winner.heads.notesRect = Union(winner.heads.notesRect, note.head);
    winner.noteBox = Union(winner.noteBox, note.head);
    winner.headBox = Union(winner.headBox, note.head);
    ++moved;
  }
  if (moved == 0) return 0;
  winner.noteCount = std::max(winner.noteCount, 0) + moved;
  winner.headCount = std::max(winner.headCount, 0) + moved;
  // The stem reaches the heads it took.
  winner.box = Union(winner.box, loser.box);
  winner.extent = Union(winner.extent, loser.extent);
  return moved;
}

}  // namespace

int RecSettleSlotNotes(StemSlot& winner, StemSlot& loser, int direction) {
  return MoveSlotNotes(winner, loser, direction == 0 ? 1 : -1);
}

void RecResolveStemOverlaps(CLocalizer& e, int stave, IStemSettlement& settle) {
  StaveRecord& r = *e.GetStave(stave);
  const int h = r.params.height;
  const auto slots = [&] { return static_cast<int>(r.stemCount); };
  for (int i = 0; i < slots();) {
    bool firstGone = false;
    for (int j = i + 1; j < slots() && !firstGone;) {
      bool removedFirst = false, removedSecond = false;
      try {
        StemSlot& a = r.stems[static_cast<std::size_t>(i)];
        StemSlot& b = r.stems[static_cast<std::size_t>(j)];
        // Slots run right to left: once one ends a stave's height left of
        // a, none after it can meet a.
        if (b.extent.right < a.extent.left - h) break;
        DropClaimsOnHeads(a, b, h);
        DropClaimsOnHeads(b, a, h);
        if (Intersect(a.extent, b.extent)) {
          StemDecision d;
          for (int t = 0; t < kStemOverlapTests && !d.decided; ++t) d = settle.OverlapTest(t, a, b, r.params);
          if (!d.decided) {
            settle.SettleOverlapNotes(a, b, r.params);
          } else if (d.removeFirst) {
            r.RemoveStem(i);
            removedFirst = true;
          } else {
            r.RemoveStem(j);
            removedSecond = true;
          }
        }
      } catch (const CLocExc&) {
        // The pair is left as it is; the others are settled.
      }
      firstGone = removedFirst;
      if (!removedFirst && !removedSecond) ++j;
    }
    // When the first slot went, the one that took its place is worked next.
    if (!firstGone) ++i;
  }
}

void CRecStemSettlement::SettleNotes(StemSlot& winner, StemSlot& loser, int direction) {
  RecSettleSlotNotes(winner, loser, direction);
}

StemDecision CRecStemSettlement::CrossStaveTest(StemSlot& a, StemSlot& b, const StaveParams& upper,
                                                const StaveParams& lower) {
  if (Empty(a.box) || Empty(b.box) || !Meets(a.box, b.box)) return {};
  const int x = a.box.left;
  const bool lowerWins = RecLowerStemWins(a, b, RecStaveBottomAt(upper, x), RecStaveTopAt(lower, x), lower.height);
  if (lowerWins) {
    SettleNotes(a, b, 1);
  } else {
    SettleNotes(b, a, 0);
  }
  return {true, !lowerWins};
}

StemDecision CRecStemSettlement::OverlapTest(int test, StemSlot& a, StemSlot& b, const StaveParams& /*p*/) {
  switch (test) {
    case 0: {
      // One stroke read twice: the stems meet. The slot with more heads
      // keeps the stroke and the other's heads (on equal counts the first).
      if (Empty(a.box) || Empty(b.box) || !Meets(a.box, b.box) || StemsPointApart(a, b)) return {};
      const bool firstGoes = b.heads.count > a.heads.count;
      MoveSlotNotes(firstGoes ? b : a, firstGoes ? a : b, 0);
      return {true, firstGoes};
    }
    case 1: {
      // A slot without heads whose extent meets one with heads is a piece
      // of that one's chord (a flag or ledger read as a stem).
      const bool aEmpty = a.heads.count <= 0;
      const bool bEmpty = b.heads.count <= 0;
      if (aEmpty == bEmpty) return {};
      return {true, aEmpty};
    }
    default:
      return {};
  }
}

bool CRecStemSettlement::FinalStemTest(const StemSlot& slot) { return slot.noteCount <= 0 && slot.headCount <= 0; }

}  // namespace qv::rec
