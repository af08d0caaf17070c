#include "recognition/symbols/reconcile_ops.h"

#include <algorithm>
#include <memory>

#include "recognition/layout/page_analysis.h"
#include "recognition/options.h"
#include "recognition/symbols/beam_attachment.h"
#include "recognition/symbols/beam_grouping.h"
#include "recognition/symbols/head_search.h"
#include "recognition/symbols/note_pass.h"
#include "recognition/symbols/stem_pass.h"
#include "recognition/symbols/stem_passes.h"
#include "recognition/symbols/stem_table.h"

namespace qv::rec {

namespace {

bool Empty(const RecRect& r) { return r.right <= r.left || r.bottom <= r.top; }
bool Meet(const RecRect& a, const RecRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
RecRect Union(RecRect a, const RecRect& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
void Paint(CLocPixelMask& mask, const RecRect& r) {
  if (!Empty(r)) mask.PaintRect(r.left, r.top, r.right, r.bottom);
}
bool HasAccidental(const NoteRecord& n) { return n.accidentalCode > 0 && !Empty(n.accidental); }

// Attempts at confirming a candidate on the untouched page: its stroke, the
// stroke stretched over the candidate's heads, the stroke a column wider.
constexpr int kConfirmTries = 3;

NotePassContext ChordContext(const PageAnalysis& page, StaveParams& params, int lineMass, const CLocalizer& engine) {
  return {page, params, lineMass, RecHymnalFonts(engine.settings), RecBowings(engine.settings), &engine};
}

}  // namespace

void CRecReconcileOps::Bind(CLocalizer& engine, PageAnalysis& page, std::vector<int> musicStart) {
  m_engine = &engine;
  m_page = &page;
  m_musicStart = std::move(musicStart);
  m_strokes.assign(static_cast<std::size_t>(std::max(engine.CountStaves(), 0)), {});
  m_lineMass.assign(m_strokes.size(), kLineMassUnknown);
}

int CRecReconcileOps::LineMass(int stave) const {
  const StaveEntry* e = m_engine->GetStave(stave)->params.entry;
  if (!e) return 0;
  if (static_cast<std::size_t>(stave) >= m_lineMass.size()) return RecStaveLineMass(*m_page, *e);
  int& mass = m_lineMass[static_cast<std::size_t>(stave)];
  if (mass == kLineMassUnknown) mass = RecStaveLineMass(*m_page, *e);
  return mass;
}

int CRecReconcileOps::StaveOf(const StemSlot& slot) const {
  if (!m_engine) return -1;
  for (int s = 0; s < m_engine->CountStaves(); ++s) {
    const StaveRecord& r = *m_engine->GetStave(s);
    if (&slot >= r.stems.data() && &slot < r.stems.data() + r.stems.size()) return s;
  }
  return -1;
}

void CRecReconcileOps::PaintStemSlot(StemSlot& slot, CLocPixelMask& mask, int pass) {
  if (pass != 0) {
    // Only what the head check on the masked page found.
    for (int i = 0; i < slot.heads.count; ++i) {
      const NoteRecord& n = slot.heads.notes[static_cast<std::size_t>(i)];
      if (HasAccidental(n) && n.accidentalSource == 1) Paint(mask, n.accidental);
    }
    return;
  }
  const int stave = StaveOf(slot);
  const StaveEntry* entry = stave >= 0 ? m_engine->GetStave(stave)->params.entry : nullptr;
  const int t = entry ? entry->Spacing / 4 : 0;
  if (!Empty(slot.box)) {
    const int w = slot.box.right - slot.box.left;
    const int grow = w < 3 ? 2 : w;
    Paint(mask, {slot.box.left - grow, slot.box.top - t, slot.box.right + grow, slot.box.bottom + t});
  }
  if (slot.flagCount > 0) Paint(mask, slot.flagsRect);
  if (stave >= 0) PaintBeamsRightOf(slot, stave, mask);
  for (int i = 0; i < slot.heads.count; ++i) {
    const NoteRecord& n = slot.heads.notes[static_cast<std::size_t>(i)];
    RecRect h = n.head;
    const int q = (h.bottom - h.top) / 4;
    h.top -= q;
    h.bottom += q;
    if (entry && entry->SampleCount > 0) {
      // An edge that just passes a staff line is pulled back to it, so the
      // line is not thinned where the head sat.
      StaveSample lines{};
      lines.x = (h.left + h.right) / 2;
      RecStaveLinesAtX(lines, *entry);
      for (int y : lines.y)
        if (h.bottom - y > 0 && h.bottom - y < t) {
          h.bottom = y;
          break;
        }
      for (int y : lines.y)
        if (y - h.top > 0 && y - h.top < t) {
          h.top = y;
          break;
        }
    }
    Paint(mask, h);
    if (HasAccidental(n)) Paint(mask, n.accidental);
  }
}

void CRecReconcileOps::PaintBeamsRightOf(const StemSlot& slot, int stave, CLocPixelMask& mask) {
  // The band to the nearest stem on the right whose beam meets it from the
  // left at the same end, grown by a third of a beam line above and below.
  // A beam between the two staves of a system meets the other stave's
  // stems at their other end: the upper stave's lower ends, the lower's
  // upper ends.
  const StaveRecord& r = *m_engine->GetStave(stave);
  const int d = r.params.beamEstimate.mean / 3;
  for (int e = 0; e < 2; ++e) {
    int x = 0, top = 0, bottom = 0;
    if (!RecGetBeamAttachment(slot, e, 1, x, top, bottom)) continue;
    const StemSlot* next = nullptr;
    int nextEnd = e;
    for (std::uint32_t i = 0; i < r.stemCount && i < r.stems.size(); ++i) {
      const StemSlot& s = r.stems[i];
      if (&s == &slot || Empty(s.box) || s.box.left <= slot.box.right) continue;
      if (!next || s.box.left < next->box.left) next = &s;
    }
    const int other = e ? stave + 1 : stave - 1;
    if (other >= 0 && other < m_engine->CountStaves() &&
        m_engine->GetStaveLinks(std::min(stave, other))->hasStaveBelow) {
      const StaveRecord& o = *m_engine->GetStave(other);
      for (std::uint32_t i = 0; i < o.stemCount && i < o.stems.size(); ++i) {
        const StemSlot& s = o.stems[i];
        int sx = 0, st = 0, sb = 0;
        if (Empty(s.box) || s.box.left <= slot.box.right || (next && s.box.left >= next->box.left) ||
            !RecGetBeamAttachment(s, 1 - e, 0, sx, st, sb))
          continue;
        next = &s;
        nextEnd = 1 - e;
      }
    }
    int x1 = 0, top1 = 0, bottom1 = 0;
    if (next && RecGetBeamAttachment(*next, nextEnd, 0, x1, top1, bottom1))
      mask.PaintBand(x, top - d, bottom + d, x1, top1 - d, bottom1 + d);
  }
}

int CRecReconcileOps::CheckNoteHeads(StemSlot& slot) {
  const int stave = StaveOf(slot);
  if (stave < 0 || !m_page || slot.heads.count <= 0) return 0;
  StaveRecord& r = *m_engine->GetStave(stave);
  if (!r.params.entry) return 0;
  const NotePassContext c = ChordContext(*m_page, r.params, LineMass(stave), *m_engine);
  // The check runs on a copy: only heads that have no accidental yet take
  // one it finds (those the note pass found are painted out by now).
  StemSlot probe = slot;
  if (RecCheckNoteHeads(c, probe, 1) <= 0) return 0;
  int got = 0;
  for (int i = 0; i < slot.heads.count; ++i) {
    NoteRecord& n = slot.heads.notes[static_cast<std::size_t>(i)];
    const NoteRecord& p = probe.heads.notes[static_cast<std::size_t>(i)];
    if (HasAccidental(n) || !HasAccidental(p) || p.accidentalSource != 1) continue;
    n.accidentalCode = p.accidentalCode;
    n.accidental = p.accidental;
    n.accidentalSource = 1;
    slot.extent = Union(slot.extent, p.accidental);
    ++got;
  }
  return got;
}

void CRecNoteSettlement::SettleOverlapNotes(StemSlot& a, StemSlot& b, const StaveParams& p) {
  RecDropSharedAccidentals(a, b, p.height);
}

void CRecReconcileOps::SettleNotes(StemSlot& a, StemSlot& b) {
  const int stave = StaveOf(a);
  if (stave < 0) return;
  const int H = m_engine->GetStave(stave)->params.height;
  // One accidental read for the heads of both stems belongs to one of them.
  RecDropSharedAccidentals(a, b, H);
}

int CRecReconcileOps::BuildSlot(int stave, const RecRect& stroke, StemSlot& out) const {
  StaveRecord& r = *m_engine->GetStave(stave);
  if (!r.params.entry) return 0;
  out.Clear();
  out.box = stroke;
  out.extent = stroke;
  const StemPassContext pass{*m_page, r.params};
  try {
    RecAnalyseStem(pass, out);
  } catch (const CLocExc&) {
    // The stem stays without beam ends.
  }
  for (int end = 0; end < 2; ++end) RecCountBeamLines(pass, out, end);
  const StemSearchContext search{*m_page, r.params};
  int n = RecFindNoteHeads(search, out);
  if (n > 0) {
    // The chord is completed and finished as the note pass finishes its
    // own, so a stroke the finishing would refuse (a letter's) is no stem.
    const NotePassContext c = ChordContext(*m_page, r.params, LineMass(stave), *m_engine);
    n = RecCompleteChord(c, out) && !RecFinishChord(c, out) ? out.heads.count : 0;
  }
  out.headCount = n;
  out.noteBox = out.heads.notesRect;
  out.extent = Union(out.extent, RecSymbolRect(out));
  return n;
}

bool CRecReconcileOps::MeetsKnownSlot(int stave, const RecRect& stroke, const StemSlot* heads) const {
  const StaveRecord& r = *m_engine->GetStave(stave);
  for (std::uint32_t i = 0; i < r.stemCount; ++i) {
    const StemSlot& s = r.stems[i];
    if (Meet(s.box, stroke)) return true;
    if (!heads) continue;
    for (int a = 0; a < s.heads.count; ++a)
      for (int b = 0; b < heads->heads.count; ++b)
        if (Meet(s.heads.notes[static_cast<std::size_t>(a)].head, heads->heads.notes[static_cast<std::size_t>(b)].head))
          return true;
  }
  return false;
}

void CRecReconcileOps::RunSegmentation(StaveCandidateSet& set) {
  if (!m_engine || !m_page || &set.Engine() != m_engine) return;
  for (int s = 0; s < set.StaveCount() && s < m_page->staves.Count; ++s) {
    StaveRecord& r = *m_engine->GetStave(s);
    if (!r.params.entry || r.params.entry->SampleCount < 1) continue;
    try {
      // Strokes still standing on the masked page: the note pass missed
      // them or their heads.
      m_finder.Reset();
      const int start = s < static_cast<int>(m_musicStart.size()) ? m_musicStart[static_cast<std::size_t>(s)] : 0;
      RecFindStaveStrokes(*m_engine, *m_page, s, m_finder, start);
      for (int k = 0; k < m_finder.Count(); ++k) {
        const RecRect stroke = m_finder.Stroke(k);
        if (Empty(stroke) || MeetsKnownSlot(s, stroke, nullptr)) continue;
        StemSlot found;
        if (BuildSlot(s, stroke, found) <= 0) continue;
        SegmentRecord segment;
        segment.box = Union(stroke, found.heads.notesRect);
        for (int i = 0; i < found.heads.count; ++i) {
          const NoteRecord& n = found.heads.notes[static_cast<std::size_t>(i)];
          segment.notes.push_back({n.step, n.head});
        }
        if (RecCheckCandidateNotes(set, s, segment, *this)) m_strokes[static_cast<std::size_t>(s)].push_back(stroke);
      }
    } catch (const CLocExc&) {
      // The stave gets no candidates; the others go on.
    }
  }
}

bool CRecReconcileOps::CandidateStroke(int stave, const RecRect& extent, RecRect& stroke) const {
  if (stave < 0 || stave >= static_cast<int>(m_strokes.size())) return false;
  for (const RecRect& s : m_strokes[static_cast<std::size_t>(stave)])
    if (s.left >= extent.left && s.right <= extent.right && s.top >= extent.top && s.bottom <= extent.bottom) {
      stroke = s;
      return true;
    }
  return false;
}

bool CRecReconcileOps::AttachBeam(int stave, StemSlot& slot) const {
  StaveRecord& r = *m_engine->GetStave(stave);
  const StemPassContext pass{*m_page, r.params};
  auto near = std::make_unique<StaveRecord>();
  near->params = r.params;
  const int reach = 3 * r.params.height;
  for (std::uint32_t i = 0; i < r.stemCount && near->stemCount + 1 < kMaxStemsUsed; ++i)
    if (r.stems[i].box.right >= slot.box.left - reach && r.stems[i].box.left <= slot.box.right + reach)
      near->stems[near->stemCount++] = r.stems[i];
  near->stems[near->stemCount++] = slot;
  RecGroupBeams(pass, *near);
  slot.beams = near->stems[near->stemCount - 1].beams;
  if (!RecHasBeamLines(slot)) return false;
  for (int end = 0; end < 2; ++end) RecCountBeamLines(pass, slot, end);
  slot.heads.direction = RecDecideStemDirection(slot);
  return RecHasBeamLines(slot);
}

bool CRecReconcileOps::ConfirmCandidate(StemSlot& candidate, int stave) {
  RecRect stroke;
  if (!m_engine || !m_page || !CandidateStroke(stave, candidate.extent, stroke)) return false;
  const RecRect heads = candidate.noteBox;
  const std::array<RecRect, kConfirmTries> tries{
      stroke,
      RecRect{stroke.left, std::min(stroke.top, heads.top), stroke.right, std::max(stroke.bottom, heads.bottom)},
      RecRect{stroke.left - 1, stroke.top, stroke.right + 1, stroke.bottom}};
  for (const RecRect& at : tries) {
    StemSlot fresh;
    if (BuildSlot(stave, at, fresh) <= 0) continue;
    if ((fresh.ends[0].present || fresh.ends[1].present) && !AttachBeam(stave, fresh)) return false;
    // The untouched page must show the heads the masked page showed, and
    // none of them may be a head another stem already holds.
    bool same = false;
    for (int i = 0; i < fresh.heads.count && !same; ++i)
      for (int k = 0; k < candidate.heads.count; ++k)
        if (fresh.heads.notes[static_cast<std::size_t>(i)].step ==
            candidate.heads.notes[static_cast<std::size_t>(k)].step)
          same = true;
    if (!same || MeetsKnownSlot(stave, fresh.box, &fresh)) continue;
    candidate = fresh;
    return true;
  }
  return false;
}

std::pair<int, int> CRecReconcileOps::TestKey(StemSlot& slot, const RecRect& key) {
  // A key signature that is the accidental of this chord's head: the ink
  // is the chord's when the key is no wider than the accidentals it meets.
  int met = 0, width = 0;
  for (int i = 0; i < slot.heads.count; ++i) {
    const NoteRecord& n = slot.heads.notes[static_cast<std::size_t>(i)];
    if (!HasAccidental(n) || !Meet(n.accidental, key)) continue;
    ++met;
    width = std::max(width, n.accidental.right - n.accidental.left);
  }
  return {met, met > 0 && key.right - key.left <= 2 * width ? 1 : 0};
}

void CRecReconcileOps::TakeRest(StemSlot& slot, const LocItem& rest) {
  // Only a dot read from inside the rest's box is its hook. A chord's own
  // dot stands before the rest, so tight behind a dotted note the rest's
  // box may touch it or start inside it: that dot stays.
  const RecRect& r = rest.bounds;
  bool changed = false;
  for (int i = 0; i < slot.heads.count && i < kNoteRecords; ++i) {
    NoteRecord& n = slot.heads.notes[static_cast<std::size_t>(i)];
    if (n.dots > 0 && n.dotsRect.left >= r.left && Meet(n.dotsRect, r)) n.dots = 0, changed = true;
  }
  if (changed) RecDecideDots(slot);
}

int CRecReconcileOps::TestLedgerLines(const RecRect& r, int ledgers, const StaveParams& p) {
  if (!m_page || !p.entry || p.entry->SampleCount < 1) return 0;
  StaveSample at{};
  at.x = (r.left + r.right) / 2;
  RecStaveLinesAtX(at, *p.entry);
  const int L[5] = {at.y[0], at.y[1], at.y[2], at.y[3], at.y[4]};
  LinePositions found;
  // The stave's own lines are no ledger lines.
  int stave = m_engine ? m_engine->CountStaves() - 1 : -1;
  while (stave >= 0 && &m_engine->GetStave(stave)->params != &p) --stave;
  const int mass = stave >= 0 ? LineMass(stave) : RecStaveLineMass(*m_page, *p.entry);
  return RecFindLinePositions(*m_page, m_page->Clip(r), L, std::max(ledgers, 1), L[0], L[4], mass, found);
}

}  // namespace qv::rec
