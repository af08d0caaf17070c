#include "recognition/finish/join_voices_pass.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "notation/edit/score_editor.h"
#include "notation/metrics/measure_check.h"
#include "notation/metrics/staff_access.h"
#include "platform/core/byte_order.h"
#include "recognition/finish/measure_voices.h"
#include "recognition/finish/passes_internal.h"
#include "recognition/options.h"
#include "score/objects/score_clipboard.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/records/all.h"
#include "score/store/spanning.h"

namespace qv::rec {

using namespace detail;

namespace {

// Beyond two line spacings, how far two voices' stems may overlap.
constexpr int kOverlapAllowance = 3;

// Two chords that start together in their voices stand at most this many
// line spacings apart, centre to centre: a second between the voices puts
// one a head (and a dot) beside the other.
constexpr int kTimedSpacings = 3;
// Heads set side by side stand at most one and three quarter line spacings
// apart, centre to centre, past a dot of the first two and three quarters;
// the next note of a voice stands further off.
constexpr int kQuarters = 4, kSideBySideQuarterSpacings = 7, kPastADotQuarterSpacings = 11;

}  // namespace

std::map<int, StemInVoice> CJoinVoicesPass::OnsetsInVoices(const StaffRecordView& view) const {
  std::map<int, StemInVoice> onsets;
  const int height = StoStaffHeight(m_store, m_cursor);
  notation::TimeSignature sig;
  notation::MeasureSpan span;
  for (int at = 0; notation::NotaNextMeasure(view, at, sig, span); at = span.last)
    onsets.merge(MeasureVoices(view, span, sig, height));
  return onsets;
}

int AutoJoinDistance(int setting, int spacingUnit) {
  if (setting <= 0 || spacingUnit <= 0) return 0;
  return setting == 1 ? spacingUnit / 8 : (setting - 1) * spacingUnit / 4;
}

int CJoinVoicesPass::SetDistance(int distance) { return std::exchange(m_distance, distance); }

int CJoinVoicesPass::SetOffset(int spacingUnit) { return std::exchange(m_offset, spacingUnit); }

Rect16 CJoinVoicesPass::BoxUpToHeads(const StaffRecordView& view, int voice, int stem) const {
  Rect16 box = BoxOf(view.At(stem));
  int right = std::numeric_limits<int>::min();
  for (int note : view.NoteOffsetsOf(stem))
    if (Rect head; m_editor.GetNoteHeadRect(m_cursor, voice, stem, note, head)) right = std::max(right, head.right);
  if (right > std::numeric_limits<int>::min() && right < box.right) box.right = static_cast<std::int16_t>(right);
  return box;
}

bool CJoinVoicesPass::Joins(const StaffRecordView& view, int prevVoice, int prev, int voice, int stem, int lineSpacing,
                            const std::map<int, StemInVoice>& onsets) const {
  const std::uint8_t* w = Tagged(view, prevVoice, kTagVrte, vrte_field::kSize);
  if (!w) w = Tagged(view, prevVoice, kTagGrcn, vrte_field::kSize);
  const std::uint8_t* v = Tagged(view, voice, kTagVrte, vrte_field::kSize);
  if (!v) v = Tagged(view, voice, kTagGrcn, vrte_field::kSize);
  const std::uint8_t* p = Tagged(view, prev, kTagStem, stem_field::kSize);
  const std::uint8_t* s = Tagged(view, stem, kTagStem, stem_field::kSize);
  if (!w || !v || !p || !s || prevVoice >= voice) return false;
  // Each a chord of a single stem.
  if ((w[vrte_field::kStems] & vrte_field::kStemCountMask) != 1 ||
      (v[vrte_field::kStems] & vrte_field::kStemCountMask) != 1)
    return false;
  const auto stemless = [](const std::uint8_t* r) { return r[stem_field::kValue] == kStemlessValue; };
  // Two stemmed chords pointing the same way are a melody, not two voices.
  if (DirectionBits(p) == DirectionBits(s) && StemView(p).NoteCount() > 0 && StemView(s).NoteCount() > 0 &&
      !stemless(p) && !stemless(s))
    return false;
  const Rect16 a = BoxUpToHeads(view, prevVoice, prev), b = BoxUpToHeads(view, voice, stem);
  const auto marked = [&] {
    const std::array<const std::uint8_t*, 4> four{w, p, v, s};
    return std::any_of(four.begin(), four.end(),
                       [](const std::uint8_t* r) { return (r[record_field::kFlags] & clip::kRecordMarked) != 0; });
  };
  // Two voices that start together join within three line spacings; two
  // that start apart, in a measure whose voices last as long as each
  // other, never do.
  const auto first = onsets.find(prev), second = onsets.find(stem);
  if (first != onsets.end() && second != onsets.end() && first->second.voice != second->second.voice) {
    const bool together = first->second.onset == second->second.onset;
    if (together && m_offset > 0 && (b.left + b.right) / 2 - (a.left + a.right) / 2 <= kTimedSpacings * m_offset)
      return !marked();
    if (!together && first->second.even) return false;
    // Where the voices' lengths disagree a misreading moved their onsets:
    // heads a second or a unison apart, the upper voice's the higher, stand
    // that close only as one chord.
    const int reach = StemView(p).Dots() > 0 ? kPastADotQuarterSpacings : kSideBySideQuarterSpacings;
    if (!first->second.even && m_offset > 0 && SideBySide(view, prev, stem) &&
        kQuarters * ((b.left + b.right) / 2 - (a.left + a.right) / 2) <= reach * m_offset)
      return !marked();
  }
  // A rest where rests of one voice stand (its middle within a space of
  // the staff's middle line) goes before or after its neighbour; a second
  // voice's rest is moved up or down.
  const int height = StoStaffHeight(m_store, m_cursor), space = height / 4;
  for (const auto& [r, box] : {std::pair{p, a}, std::pair{s, b}})
    if (StemView(r).NoteCount() == 0 && !stemless(r) && std::abs((box.top + box.bottom) / 2 - height / 2) <= space)
      return false;
  const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  if (overlap >= 2 * lineSpacing + kOverlapAllowance) return false;
  const int edges = b.left - a.right;
  int distance = edges;
  if (m_offset > 0) {
    distance = (b.left + b.right) / 2 - (a.left + a.right) / 2 - m_offset;
    for (const std::uint8_t* r : {p, s})
      if (stemless(r)) distance -= m_offset / 3;
    distance = std::min(distance, edges);
  }
  if (distance > m_distance) return false;
  return !marked();
}

int CJoinVoicesPass::JoinMarked(const StaffRecordView& view, std::initializer_list<int> records) {
  const StoreCursor& at = m_store->cursors[static_cast<std::size_t>(m_cursor)];
  for (int off : records) view.At(off)[record_field::kFlags] |= clip::kRecordMarked;
  at.pStaff[layout::kStaffFlags] |= clip::kMarkWhole;
  at.pSystem[layout::kSystemFlags] |= clip::kMarkHolds;
  at.pPage[layout::kPageFlags] |= clip::kMarkHolds;
  // The two chords are all that is marked, so no distance of the editor's
  // own keeps them apart. Pair by pair: aligning every pair of a section as
  // one selection would also join the pairs standing at neighbouring beats.
  const int joined = m_editor.JoinSelectedChords(std::numeric_limits<int>::max(), m_align);
  const StoreCursor& now = m_store->cursors[static_cast<std::size_t>(m_cursor)];
  StoMarkStaffRecords(now.pStaff, false);
  now.pStaff[layout::kStaffFlags] &= static_cast<std::uint8_t>(~clip::kMarkWhole);
  now.pSystem[layout::kSystemFlags] &= static_cast<std::uint8_t>(~clip::kMarkHolds);
  now.pPage[layout::kPageFlags] &= static_cast<std::uint8_t>(~clip::kMarkHolds);
  if (joined < 0) m_failed = true;
  return std::max(joined, 0);
}

bool CJoinVoicesPass::SideBySide(const StaffRecordView& view, int prev, int stem) {
  const std::vector<std::uint8_t*> a = view.NotesOf(prev), b = view.NotesOf(stem);
  const StemView p(view.At(prev, stem_field::kSize)), s(view.At(stem, stem_field::kSize));
  if (a.size() != 1 || b.size() != 1 || !p || !s || p.IsUp() == s.IsUp()) return false;
  const int up = NoteView(p.IsUp() ? a.front() : b.front()).Step();
  const int down = NoteView(p.IsUp() ? b.front() : a.front()).Step();
  return up - down == 0 || up - down == 1;
}

bool CJoinVoicesPass::SplitOne() {
  const StaffRecordView view(m_store, m_cursor);
  const std::map<int, StemInVoice> onsets = OnsetsInVoices(view);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    if (!Tagged(view, off, kTagVrte, vrte_field::kSize)) continue;
    const std::vector<int> stems = view.StemsOf(off);
    if (stems.size() != 2) continue;
    const auto first = onsets.find(stems[0]), second = onsets.find(stems[1]);
    if (first == onsets.end() || second == onsets.end() || !first->second.even ||
        first->second.voice == second->second.voice || !(first->second.onset < second->second.onset))
      continue;
    view.At(stems[1])[record_field::kFlags] |= clip::kRecordMarked;
    const int made = m_editor.SeparateSelectedStems();
    const StoreCursor& now = m_store->cursors[static_cast<std::size_t>(m_cursor)];
    StoMarkStaffRecords(now.pStaff, false);
    if (made > 0) {
      m_split += made;
      return true;
    }
    m_failed = true;
    return false;
  }
  return false;
}

int CJoinVoicesPass::ProcessStaff() {
  notation::StaffMetrics metrics;
  if (!m_editor.LoadStaffMetrics(m_cursor, nullptr, metrics)) return 1;
  // A chord read of two voices that start apart in them is two chords, the
  // later one right of the other.
  for (int split = 0; m_byOnsets && split < kMostSplits && SplitOne(); ++split) {
  }
  // After a join the walk starts again: offsets behind the chord moved, and
  // the joined chord, of two stems, joins nothing more.
  for (bool again = true; again;) {
    again = false;
    const StaffRecordView view(m_store, m_cursor);
    const std::map<int, StemInVoice> onsets = m_byOnsets ? OnsetsInVoices(view) : std::map<int, StemInVoice>{};
    int voice = -1, prevVoice = -1, prev = -1;
    for (int off = 0; off >= 0 && !again; off = view.Next(off)) {
      const std::uint8_t* r = view.At(off);
      // Chords of two measures are never voices of one chord.
      if (StoTagIs(r, kTagBarl)) prev = prevVoice = voice = -1;
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) voice = off;
      if (!Tagged(view, off, kTagStem, stem_field::kSize)) continue;
      if (prev >= 0 && voice >= 0 && Joins(view, prevVoice, prev, voice, off, metrics.pageSpacing, onsets)) {
        const int joined = JoinMarked(view, {prevVoice, prev, voice, off});
        m_joined += joined;
        again = joined > 0;
      }
      prev = off;
      prevVoice = voice;
    }
  }
  return 1;
}

int ScoreSpacingUnit(ScoreStore* store) {
  constexpr int kScratch = 3, kGaps = 4;
  int unit = 0;
  StoForEachStaff(store, kScratch, [&](const StoPlace&) {
    const Rect16 box = GetRect(store->cursors[kScratch].pStaff, layout::kStaffRect);
    unit = std::max(box.bottom - box.top, 0) / kGaps;
    return false;
  });
  StoResetCursor(store, kScratch);
  return unit;
}

int JoinVoicesInScore(notation::CScoreEditor& e, ScoreStore* store, int distance, bool align,
                      const PassProgress* progress, bool byOnsets) {
  constexpr int kWalk = 0;
  CursorPosition saved;
  StoSaveCursorPosition(store, kWalk, saved);
  // The pass marks what it joins as a selection: one the user made would
  // be joined with it.
  for (int section = 0;; ++section) {
    StoResetCursor(store, kWalk);
    if (!StoSeekSection(store, kWalk, section)) break;
    ClipClearMarks(e);
  }
  CJoinVoicesPass pass(e, store, kWalk, align);
  pass.SetDistance(distance);
  pass.SetOffset(ScoreSpacingUnit(store));
  pass.SetByOnsets(byOnsets);
  pass.Run(progress);
  StoRestoreCursorPosition(store, kWalk, saved);
  return pass.Failed() && pass.Joined() == 0 ? -1 : pass.Joined();
}

bool AlignsJoinedChords(std::span<const std::uint8_t> options) {
  return options.size() >= opt::kPlayWord + 2 && (GetU16LE(options.data() + opt::kPlayWord) & opt::kAlignJoinedChords);
}

}  // namespace qv::rec
