/*
 * Settles which stems, notes and marks stand on each stave once the first recognition is done. The
 * mask stage paints stems and other objects out of the page, then checks heads and overlapping
 * slots against what remains. The reconcile stage turns segmentation candidates into further
 * stems, matches rests and key signatures to them, and withdraws claims that another object or a
 * better placed stem explains. The walks share one convention, stem slots running right to left
 * within a stave, and the last step trims markWord by the claims that survived, so it must follow
 * the releases.
 */
#include "recognition/engine/reconcile_stage.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

namespace {

constexpr int kClaims = 12;
// Claims 4 and 0 of the stave below compete with claims 5 and 7.
constexpr int kClaimAboveA = 5, kClaimBelowA = 4, kClaimAboveB = 7, kClaimBelowB = 0;
// The order in which shared claims are settled.
constexpr std::array<int, kClaims> kSharedClaimOrder{4, 5, 0, 1, 2, 3, 6, 7, 8, 9, 10, 11};

bool Empty(const RecRect& r) { return r.right <= r.left || r.bottom <= r.top; }
// Strict comparisons: boxes sharing only an edge do not intersect here, whereas OverlapInX and
// RecRectsMeet count touching as meeting.
bool Intersect(const RecRect& a, const RecRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool OverlapInX(const RecRect& a, const RecRect& b) { return a.left <= b.right && b.left <= a.right; }
int MidX(const RecRect& r) { return (r.left + r.right) / 2; }
int MidY(const RecRect& r) { return (r.top + r.bottom) / 2; }
// An empty a counts as no box yet and gives way to b, so its coordinates do not stretch the
// result. An empty b is not filtered out.
RecRect Union(RecRect a, const RecRect& b) {
  if (Empty(a)) return b;
  a.left = std::min(a.left, b.left);
  a.top = std::min(a.top, b.top);
  a.right = std::max(a.right, b.right);
  a.bottom = std::max(a.bottom, b.bottom);
  return a;
}

bool Claims(const StemSlot& s, int k) { return (s.claimFlags & ClaimBit(k)) != 0; }
void Drop(StemSlot& s, int k) { s.claimFlags &= ~ClaimBit(k); }
RecRect& Claim(StemSlot& s, int k) { return s.claims[static_cast<std::size_t>(k)]; }

// Adapts the ops object to the plain function and context pointer that RecTestNoteHeadAt takes;
// the context must be an IReconcileOps pointer, since it is cast back unchecked.
int LedgerTest(const RecRect& r, int ledgers, const StaveParams& p, void* context) {
  return static_cast<IReconcileOps*>(context)->TestLedgerLines(r, ledgers, p);
}

bool HasStep(const StemSlot& c, int step) {
  for (int k = 0; k < c.heads.count; ++k)
    if (c.heads.notes[static_cast<std::size_t>(k)].step == step) return true;
  return false;
}

// Adds a note to a candidate; false when its note records are full.
bool AddNote(StemSlot& c, const SegmentNote& n) {
  if (c.heads.count >= kMaxStemNotes) return false;
  NoteRecord& r = c.heads.notes[static_cast<std::size_t>(c.heads.count++)];
  r = {};
  r.step = n.step;
  r.head = n.head;
  // noteCount mirrors heads.count and has to change with it, here and in RecMergeNeighbourNotes.
  c.noteCount = c.heads.count;
  c.noteBox = Union(c.noteBox, n.head);
  c.extent = Union(c.extent, n.head);
  return true;
}

int Slots(StaveRecord& r) { return static_cast<int>(r.stemCount); }

// The distance of a claim rectangle from its stem: claims below the stem
// (odd ones) from the stem's bottom, the others from the stem's top.
int ClaimDistance(const StemSlot& s, int k, const RecRect& r) {
  // With a stem box from 100 to 180, claim 1 ending at 200 is 20 away, and claim 2 starting at 85
  // is 15 away.
  return (k & 1) ? std::abs(s.box.bottom - r.bottom) : std::abs(r.top - s.box.top);
}

}  // namespace

// Adds the segment's notes to the first candidate near it in x, or starts a new candidate. False
// means there were no notes or the stave is out of range; true is returned even when notes were
// left out as duplicates or for want of room.
bool RecCheckCandidateNotes(StaveCandidateSet& set, int stave, const SegmentRecord& segment, IReconcileOps& ops) {
  if (segment.notes.empty() || stave < 0 || stave >= set.StaveCount()) return false;
  std::vector<StemSlot>& list = set.Candidates(stave);
  const RecRect& R = segment.box;
  // The reach is twice the segment's width: for a box from 100 to 112 the centre is 106, so a
  // candidate centred at 129 is joined and one at 130 is not.
  const int w = 2 * (R.right - R.left), m = (R.left + R.right) / 2;
  auto near =
      std::find_if(list.begin(), list.end(), [&](const StemSlot& c) { return std::abs(MidX(c.extent) - m) < w; });
  if (near != list.end()) {
    for (const SegmentNote& n : segment.notes) {
      // A step the candidate already has is not added again, and a note that finds no room skips
      // the head test too.
      if (HasStep(*near, n.step) || !AddNote(*near, n)) continue;
      near->headCount =
          std::max(near->headCount, RecTestNoteHeadAt(set.Engine(), n.step, n.head, stave, LedgerTest, &ops));
      if (Empty(near->headBox)) near->headBox = n.head;
    }
    return true;
  }
  StemSlot c;
  c.extent = R;
  int highest = 0;
  for (const SegmentNote& n : segment.notes) {
    if (!AddNote(c, n)) break;
    highest = std::max(highest, n.step);
    c.headCount = RecTestNoteHeadAt(set.Engine(), highest, n.head, stave, LedgerTest, &ops);
    c.headBox = n.head;
  }
  list.push_back(c);
  return true;
}

// Reduces two heads one step apart at nearly the same height to one. Each removal shortens the
// list before the scan restarts, so the loop must end.
void RecMergeNeighbourNotes(StemSlot& c) {
  auto& notes = c.heads.notes;
  for (int i = 0; i < c.heads.count; ++i) {
    for (int j = 0; j < c.heads.count; ++j) {
      if (i == j) continue;
      NoteRecord &a = notes[static_cast<std::size_t>(i)], &b = notes[static_cast<std::size_t>(j)];
      if (std::abs(a.step - b.step) != 1) continue;
      // A quarter of the head's height is the limit: at height 12, tops 3 apart still merge (3 * 4
      // = 12), tops 4 apart do not. Pairs are visited in both orders, so either head's height can
      // bring the merge about.
      const int height = a.head.bottom - a.head.top;
      if (std::abs(a.head.top - b.head.top) * 4 > height) continue;
      // The one on the even step goes.
      const int gone = (a.step & 1) ? j : i;
      // Closes the gap and clears the freed last record, so no stale note stays behind the count.
      for (int k = gone; k + 1 < c.heads.count; ++k)
        notes[static_cast<std::size_t>(k)] = notes[static_cast<std::size_t>(k) + 1];
      notes[static_cast<std::size_t>(--c.heads.count)] = {};
      c.noteCount = c.heads.count;
      i = -1;  // start over: the indices moved
      break;
    }
  }
}

// Passes pairs of slots whose extents intersect to settle, as references into the stave's own
// slots, so what one call changes is seen by the pairs after it. The early break needs the slots
// in right-to-left order.
void RecForEachOverlap(CLocalizer& engine, int stave, const std::function<void(StemSlot&, StemSlot&)>& settle) {
  StaveRecord& r = *engine.GetStave(stave);
  const int h = r.params.height;
  for (int i = 0; i < Slots(r); ++i) {
    for (int j = i + 1; j < Slots(r); ++j) {
      try {
        StemSlot &a = r.stems[static_cast<std::size_t>(i)], &b = r.stems[static_cast<std::size_t>(j)];
        // Slots run right to left: once one ends a stave's height left of
        // a, none after it can meet a.
        if (b.extent.right < a.extent.left - h) break;
        if (Intersect(a.extent, b.extent)) settle(a, b);
      } catch (const CLocExc&) {
        // The pair is skipped; the others are settled.
      }
    }
  }
}

// The static object is built on the first call and lives to the program's end, so the reference
// stays valid, and anything it stored would carry over from page to page.
IStemSettlement& IReconcileOps::Settlement() {
  static CRecStemSettlement settle;
  return settle;
}

// Paints in two rounds. The first clears stems and marked objects so that the head checks and note
// settlement run on rebuilt images; the second paints the slots again in mode 1, after those
// decisions are made.
void RecRunMaskStage(CLocalizer& e, RecPageOptions& options, PageAnalysis& page, IReconcileOps& ops) {
  const int staves = e.CountStaves();
  auto eachSlot = [&](const std::function<void(StemSlot&)>& f) {
    for (int s = 0; s < staves; ++s) {
      StaveRecord& r = *e.GetStave(s);
      for (int i = 0; i < Slots(r); ++i) {
        try {
          f(r.stems[static_cast<std::size_t>(i)]);
        } catch (const CLocExc&) {
          // This slot is left as it is; the others go on.
        }
      }
    }
  };
  e.options = &options;
  e.mask.Init(&options, page.staves, kMaskLevel);
  // Must come before the first painting, as this copy is meant to hold the pixels still untouched.
  e.savedPage = e.mask.CopyPage();
  e.hasSavedPage = true;
  eachSlot([&](StemSlot& slot) { ops.PaintStemSlot(slot, e.mask, 0); });
  e.MarkAllObjects();
  // The strips have to be black again before the run images are rebuilt, because those are read
  // from the page as it stands at that moment.
  e.mask.RedrawProtected();
  e.mask.RebuildRunImages(page);
  eachSlot([&](StemSlot& slot) { ops.CheckNoteHeads(slot); });
  for (int s = 0; s < staves; ++s) RecForEachOverlap(e, s, [&](StemSlot& a, StemSlot& b) { ops.SettleNotes(a, b); });
  eachSlot([&](StemSlot& slot) { ops.PaintStemSlot(slot, e.mask, 1); });
  e.mask.RedrawProtected();
  e.mask.RebuildRunImages(page);
}

// Candidates become stems inside the curve stage's callback, which also gathers their boxes; only
// after that stage has returned are they painted out of the masked page.
void RecConfirmCandidates(PageAnalysis& page, StaveCandidateSet& set, IReconcileOps& ops) {
  CLocalizer& e = set.Engine();
  std::vector<std::pair<int, RecRect>> inserted;
  e.RunCurveStage(page, [&] {
    for (int s = 0; s < set.StaveCount(); ++s) {
      StaveRecord& stave = *e.GetStave(s);
      for (StemSlot& c : set.Candidates(s)) {
        try {
          RecMergeNeighbourNotes(c);
          // The search gets a copy, so c.extent stays as it was whatever happens to the argument.
          RecRect box = c.extent;
          if (e.FindOverlappingTimeSignature(box)) continue;
          if (!ops.ConfirmCandidate(c, s)) continue;
          // Finds the place that keeps left edges falling, after equal ones: among 300, 200, 100 a
          // new 200 goes in at index 2. RecForEachOverlap and the matching walks depend on this
          // order.
          int at = 0;
          while (at < Slots(stave) && stave.stems[static_cast<std::size_t>(at)].box.left >= c.box.left) ++at;
          stave.InsertStem(at, c);
          e.stems.AddItem(s, c.box);
          inserted.emplace_back(s, c.box);
        } catch (const CLocExc&) {
          // This candidate is dropped; the others go on.
        }
      }
      // Runs once all the stave's candidates are in, so new stems are weighed against old ones and
      // against each other.
      RecResolveStemOverlaps(e, s, ops.Settlement());
    }
  });
  // What was confirmed is recognised now: it leaves the masked page too,
  // as the other stems did, so the curves are not read through it.
  if (inserted.empty() || !e.mask.Ready() || !e.hasSavedPage) return;
  // The slots are looked up by box, since later insertions shift the indices. A box that no longer
  // matches any slot is passed over.
  for (const auto& [s, box] : inserted) {
    StaveRecord& stave = *e.GetStave(s);
    for (int i = 0; i < Slots(stave); ++i) {
      StemSlot& slot = stave.stems[static_cast<std::size_t>(i)];
      if (slot.box.left != box.left || slot.box.top != box.top || slot.box.right != box.right ||
          slot.box.bottom != box.bottom)
        continue;
      try {
        ops.PaintStemSlot(slot, e.mask, 0);
      } catch (const CLocExc&) {
        // Left on the page; the others go on.
      }
      break;
    }
  }
  e.mask.RedrawProtected();
  e.mask.RebuildRunImages(page);
}

// Walks rests and stem slots together from right to left with a cursor that never goes back within
// a stave, so both must be sorted that way. A slot offered to one rest is not offered to the next.
void RecMatchRestsToStems(CLocalizer& e, IReconcileOps& ops) {
  int stave = -1, cursor = 0;
  for (int i = 0; i < e.rests.GetCount(); ++i) {
    LocItem& item = e.rests.GetItem(i);
    if (item.stave != stave) stave = item.stave, cursor = 0;
    // The rests with a round hook a chord's dot search may have read.
    const int kind = item.extra & rest::kKindMask;
    if ((kind != rest::kEighth && kind != rest::kSixteenth) || stave < 0 || stave >= e.CountStaves()) continue;
    StaveRecord& r = *e.GetStave(stave);
    const int half = r.params.height / 2;
    for (; cursor < Slots(r); ++cursor) {
      StemSlot& slot = r.stems[static_cast<std::size_t>(cursor)];
      // With a stave height of 80 and a rest starting at 500, note boxes ending from 460 to 499
      // are offered, those ending at 500 or beyond are skipped, and 459 ends the search for this
      // rest with the cursor kept there.
      if (slot.noteBox.right < item.bounds.left - half) break;
      if (slot.noteBox.right < item.bounds.left) {
        try {
          ops.TakeRest(slot, item);
        } catch (const CLocExc&) {
          // The chord keeps what it had.
        }
      }
    }
  }
}

// Removes key signatures that a stem explains. The index advances only when nothing was removed,
// because RemoveAt moves the next item into place i.
void RecMatchKeysToStems(CLocalizer& e, IReconcileOps& ops) {
  int stave = -1, cursor = 0;
  for (int i = 0; i < e.keySignatures.GetCount();) {
    const LocItem& item = e.keySignatures.GetItem(i);
    if (item.stave != stave) stave = item.stave, cursor = 0;
    bool removed = false;
    if (stave >= 0 && stave < e.CountStaves()) {
      StaveRecord& r = *e.GetStave(stave);
      for (; cursor < Slots(r); ++cursor) {
        StemSlot& slot = r.stems[static_cast<std::size_t>(cursor)];
        // Only stems across the key's right edge are tested: for an edge at 300, a slot from 290
        // to 310 is tested, one starting at 300 is skipped, and one ending at 299 stops the walk.
        if (slot.extent.left >= item.bounds.right) continue;
        if (slot.extent.right < item.bounds.right) break;
        // Both halves must be nonzero for a removal, so an exception in the test leaves the key in
        // the list.
        std::pair<int, int> answer{0, 0};
        try {
          answer = ops.TestKey(slot, item.bounds);
        } catch (const CLocExc&) {
        }
        if (answer.first && answer.second) {
          // This destroys the object behind item, so the loop is left at once. The cursor stays on
          // this slot, which may be tested against the next key too.
          e.keySignatures.RemoveAt(i);
          removed = true;
          break;
        }
      }
    }
    if (!removed) ++i;
  }
}

void RecReleaseExplainedClaims(CLocalizer& e) {
  const int staves = e.CountStaves();
  for (int s = 0; s < staves; ++s) {
    StaveRecord& r = *e.GetStave(s);
    for (int i = 0; i < Slots(r); ++i) {
      StemSlot& a = r.stems[static_cast<std::size_t>(i)];
      if (!a.claimFlags) continue;
      RecRect probe = Claim(a, 1);
      // FindOverlapping may overwrite its argument, so probe is a copy of the claim and is
      // reloaded before the stems are searched.
      if (Claims(a, 1) && (e.FindOverlappingObject(probe) || e.stems.FindOverlapping(probe = Claim(a, 1)))) Drop(a, 1);
      probe = Claim(a, 2);
      if (Claims(a, 2) && e.FindOverlappingObject(probe)) Drop(a, 2);
      probe = Claim(a, 0);
      if (Claims(a, 0) && e.FindOverlappingEighthRest(probe)) Drop(a, 0);
      for (int k : kSharedClaimOrder) {
        // Starting at i + 1 compares each pair once, and the loop ends as soon as a has lost the
        // claim. At distances 12 and 9 slot a drops it; at 12 and 12 slot b does.
        for (int j = i + 1; j < Slots(r) && Claims(a, k); ++j) {
          StemSlot& b = r.stems[static_cast<std::size_t>(j)];
          if (!Claims(b, k) || !OverlapInX(a.box, b.box) || !Intersect(Claim(a, k), Claim(b, k))) continue;
          // The nearer stem keeps the mark; the earlier slot on a tie.
          if (ClaimDistance(b, k, Claim(b, k)) < ClaimDistance(a, k, Claim(a, k))) {
            Drop(a, k);
          } else {
            Drop(b, k);
          }
        }
      }
      probe = Claim(a, 7);
      if (Claims(a, 7) && (e.FindOverlappingEighthRest(probe) || e.FindRecognizedMark(Claim(a, 7)))) Drop(a, 7);
    }
  }
}

// Compares claims of one stave's stems with those of the stave below, since both may have claimed
// the same mark in the gap. Only neighbouring staves are compared.
void RecReleaseCrossStaveClaims(CLocalizer& e) {
  const int staves = e.CountStaves();
  for (int s = 0; s + 1 < staves; ++s) {
    StaveRecord& upper = *e.GetStave(s);
    StaveRecord& lower = *e.GetStave(s + 1);
    // The lower stave's estimate is the unit for the horizontal limits used below.
    const int E = lower.params.estimate2.mean;
    for (int i = 0; i < Slots(upper); ++i) {
      StemSlot& a = upper.stems[static_cast<std::size_t>(i)];
      for (const auto& [mine, theirs] :
           {std::pair{kClaimAboveA, kClaimBelowA}, std::pair{kClaimAboveB, kClaimBelowB}}) {
        if (!Claims(a, mine)) continue;
        const RecRect r = Claim(a, mine);
        for (int j = 0; j < Slots(lower) && Claims(a, mine); ++j) {
          StemSlot& b = lower.stems[static_cast<std::size_t>(j)];
          if (std::abs(MidX(b.extent) - MidX(r)) >= E || !Claims(b, theirs)) continue;
          const RecRect c = Claim(b, theirs);
          if (RecRectsMeet(r, c)) {
            // The stem whose middle is vertically farther from its claim loses it, the upper one
            // on a tie: 60 against 45 drops the upper claim, 40 against 45 the lower, after which
            // the search goes on to further lower stems.
            if (std::abs(MidY(a.extent) - MidY(r)) >= std::abs(MidY(b.extent) - MidY(c))) {
              Drop(a, mine);
              break;
            }
            Drop(b, theirs);
          }
          // Lower slots run right to left, so a claim more than two units left of r ends the
          // search.
          if (MidX(r) > MidX(c) + 2 * E) break;
        }
      }
    }
  }
}

void RecRunReconcileStage(CLocalizer& e, PageAnalysis& page, IReconcileOps& ops) {
  StaveCandidateSet set(e, e.CountStaves());
  ops.RunSegmentation(set);
  // Comes before the matching and the releases so that newly confirmed stems take part in them.
  RecConfirmCandidates(page, set, ops);
  // Puts the items in the slots' right-to-left order, without which the one-way cursors of the
  // matching walks would miss pairs.
  e.rests.Arrange();
  e.keySignatures.Arrange();
  e.clefs.Arrange();
  RecMatchRestsToStems(e, ops);
  RecMatchKeysToStems(e, ops);
  RecReleaseExplainedClaims(e);
  RecReleaseCrossStaveClaims(e);
  RecKeepClaimedMarks(e);
}

void RecKeepClaimedMarks(CLocalizer& e) {
  for (int s = 0; s < e.CountStaves(); ++s) {
    StaveRecord& r = *e.GetStave(s);
    for (int i = 0; i < Slots(r); ++i) {
      StemSlot& slot = r.stems[static_cast<std::size_t>(i)];
      // Clears each mark bit whose claim was dropped: a markWord of binary 0110 with claimFlags
      // 0011 leaves 0010.
      slot.markWord &= slot.claimFlags;
    }
  }
}

}  // namespace qv::rec
