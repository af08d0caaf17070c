#include "recognition/symbols/signs/rests.h"

#include <algorithm>
#include <limits>

#include "notation/layout/score_layout.h"
#include "recognition/engine/chord_codes.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/signs/profiles.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store.h"

namespace qv::rec {

bool CRecRestClassifiers::ClassifyRest(SegBox& box, int stave, int& kind) {
  if (stave < 0 || stave >= static_cast<int>(m_musicStart.size())) return false;
  if (box.Left() < m_musicStart[static_cast<std::size_t>(stave)]) return false;
  RecRect r{box.Left(), box.top, box.right, box.bottom};
  int confidence = 0;
  if (!m_classifier.Classify(r, stave, kind, confidence)) return false;
  box = {r.left, r.top, r.right, r.bottom};
  return true;
}

namespace {

constexpr int kMaxRestDots = 3;
constexpr std::uint8_t kRestFermataAbove = 2, kRestFermataBelow = 3;

// The stem record the insert made, which the store's insert (on cursor 0)
// leaves current: not always the vertical's last, as a rest joining a column
// goes in before the stems whose rests stand lower.
std::uint8_t* InsertedStemOf(ScoreStore* store, int vertical) {
  constexpr int kInsertCursor = 0;
  std::uint8_t* recs = StoGetStaffRecords(store, kInsertCursor);
  const int stem = StoGetCurrentStemOffset(store, kInsertCursor);
  if (!recs || stem <= vertical || StoGetCurrentVoiceOffset(store, kInsertCursor) != vertical) return nullptr;
  return recs + stem;
}

}  // namespace

void RecSnapBlockRest(int kind, int staffHeight, Rect16& r) {
  if (kind != rest::kWhole && kind != rest::kHalf) return;
  const int q = staffHeight / 4;
  if (q <= 0 || r.top <= -q) return;
  const int v = kind == rest::kWhole ? r.top : r.bottom;
  int best = -1, dist = 0;
  for (int k = 0; k <= 4; ++k) {
    const int d = std::abs(v - k * q);
    if (k == 0 && d >= 2 * q) continue;
    if (best < 0 || d < dist) best = k, dist = d;
  }
  if (best < 0 || dist >= 2 * q) return;
  const int shift = -(v - best * q);
  r = {static_cast<std::int16_t>(r.left - q), static_cast<std::int16_t>(r.top + shift),
       static_cast<std::int16_t>(r.right + q), static_cast<std::int16_t>(r.bottom + shift)};
}

int RecMarkRest(const PageAnalysis& page, const RecRect& b, const StaveSample& lines, std::uint8_t* stem,
                int fermataPlay, RecRect* marks) {
  RecRect found{};
  const auto unite = [&](const RecRect& r) {
    found = found.right <= found.left ? r
                                      : RecRect{std::min(found.left, r.left), std::min(found.top, r.top),
                                                std::max(found.right, r.right), std::max(found.bottom, r.bottom)};
  };
  if (marks) *marks = {};
  // The space at the rest's own x, so a slanted or bowed stave's lines
  // there count, not the stave's one Spacing.
  const int S = (lines.y[4] - lines.y[0]) / 4;
  if (S <= 0) return 0;
  // A fermata over the rest (or under it), in the rest's own columns.
  const MarkSearch search{b, S, b.right - b.left, lines.y[0], lines.y[4]};
  RecRect above, below;
  const int fermata = RecFindFermata(page, search, above, below);
  if (fermata & mark::kFermataBits) {
    const bool over = (fermata & mark::kFermataBits) == mark::kFermataAbove;
    stem[kStemOrnamentByte] |= over ? kRestFermataAbove : kRestFermataBelow;
    if (fermataPlay >= 0) stem[stem_field::kPlayFermata] = static_cast<std::uint8_t>(fermataPlay);
    unite(over ? above : below);
  }
  // Up to three augmentation dots right of it, each search from the last.
  // A blob running on past the window's right edge is the next symbol's
  // edge (a head or a stem beside the rest), not a dot; a dot up to the
  // edge is whole (a handwritten-style font's wide dot, set close, ends
  // there). The window itself is not widened: a stem just past it would
  // join its rows into one band and hide the dot.
  const int step = 12 * S / 10;
  RecRect box{b.right + 3 * S / 10, b.top - 3 * S / 10, b.right + step, b.bottom};
  int dots = 0;
  constexpr int kUpToTheEdge = -1;
  constexpr int kWiderDotWindow = 16;  // tenths of a space right of the rest
  const int smallest = 2 * S / 10;
  for (; dots < kMaxRestDots; ++dots) {
    RecRect dot;
    int x = RecFindDot(page, box, smallest, 7 * S / 10, kUpToTheEdge, dot);
    // A quarter rest moved off its place for a second voice may hold its
    // dot further out, in the dot column of the other voice's notes, running
    // on past the window's edge: a first dot that starts inside the window
    // is sought once more in a wider one.
    if (!x && dots == 0 && stem[stem_field::kValue] == rest::kQuarter) {
      const RecRect wider{box.left, box.top, b.right + kWiderDotWindow * S / 10, box.bottom};
      // Ink running on past it (a head beside the rest) is no dot, nor is a
      // blob low beside the rest (a ledger line's end): a rest's dot stands
      // by its upper half.
      x = RecFindDot(page, wider, smallest, 7 * S / 10, -S / 2, dot);
      if (x && (dot.left >= box.right || dot.top + dot.bottom > b.top + b.bottom)) x = 0;
    }
    if (!x) break;
    unite(dot);
    box.left = dot.right;  // the next dot lies past this one
    box.right = box.left + step;
  }
  stem[stem_field::kDots] = static_cast<std::uint8_t>((stem[stem_field::kDots] & 0xF0) | dots);
  if (marks) *marks = found;
  return dots;
}

int RecDropCrowdedMeasureRests(CLocalizer& engine, const std::vector<std::pair<int, StemSlot>>& wholeChords) {
  CLocObjectList& rests = engine.rests;
  const auto centre = [](const RecRect& r) { return (r.left + r.right) / 2; };
  int dropped = 0;
  for (int k = rests.GetCount() - 1; k >= 0; --k) {
    const LocItem& item = rests.GetItem(k);
    if (!(item.extra & kMultiMeasureRestBit)) continue;
    const int stave = item.stave, x = centre(item.bounds);
    // The measure: the nearest barlines of the stave on either side.
    int left = std::numeric_limits<int>::min(), right = std::numeric_limits<int>::max();
    for (int b = 0; b < engine.barlines.GetCount(); ++b) {
      const LocItem& bar = engine.barlines.GetItem(b);
      if (bar.stave != stave) continue;
      const int bx = centre(bar.bounds);
      if (bx <= x) left = std::max(left, bx);
      else right = std::min(right, bx);
    }
    const auto inMeasure = [&](const RecRect& r) { return centre(r) > left && centre(r) < right; };
    // Church rests side by side count their measures together: a breve rest
    // and a whole rest beside it stand for three measures.
    int measures = item.extra & (kMultiMeasureRestBit - 1);
    std::vector<int> parts;
    bool others = false;
    for (int j = 0; j < rests.GetCount(); ++j) {
      const LocItem& o = rests.GetItem(j);
      if (j == k || o.stave != stave || !inMeasure(o.bounds)) continue;
      if (o.extra & kMultiMeasureRestBit) measures += o.extra & (kMultiMeasureRestBit - 1);
      else if (o.extra == rest::kWhole) ++measures;
      else others = true;
      parts.push_back(j);
    }
    if (!others && !parts.empty() && measures < kMultiMeasureRestBit) {
      LocItem& joined = rests.GetItem(k);
      joined.extra = kMultiMeasureRestBit | measures;
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        const RecRect& b = rests.GetItem(*it).bounds;
        joined.bounds = {std::min(joined.bounds.left, b.left), std::min(joined.bounds.top, b.top),
                         std::max(joined.bounds.right, b.right), std::max(joined.bounds.bottom, b.bottom)};
      }
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) rests.RemoveAt(*it);
      dropped += static_cast<int>(parts.size());
      // The indices moved: the walk starts again from the end.
      k = rests.GetCount();
      continue;
    }
    bool crowded = false;
    if (stave >= 0 && stave < engine.CountStaves()) {
      const StaveRecord& r = *engine.GetStave(stave);
      for (std::uint32_t i = 0; i < r.stemCount && !crowded; ++i)
        crowded = r.stems[i].headCount > 0 && inMeasure(r.stems[i].box);
    }
    for (const auto& [s, slot] : wholeChords) crowded = crowded || (s == stave && inMeasure(slot.box));
    for (int j = 0; j < rests.GetCount() && !crowded; ++j)
      crowded = j != k && rests.GetItem(j).stave == stave && inMeasure(rests.GetItem(j).bounds);
    if (!crowded) continue;
    rests.RemoveAt(k);
    ++dropped;
  }
  return dropped;
}

int RecDropRestsOnHeads(CLocalizer& engine, const std::vector<std::pair<int, StemSlot>>& wholeChords) {
  CLocObjectList& rests = engine.rests;
  const auto holdsHead = [](const RecRect& box, const StemSlot& s) {
    for (int i = 0; i < std::min(s.heads.count, kNoteRecords); ++i) {
      const RecRect& h = s.heads.notes[static_cast<std::size_t>(i)].head;
      const int x = (h.left + h.right) / 2, y = (h.top + h.bottom) / 2;
      if (h.right > h.left && x >= box.left && x < box.right && y >= box.top && y < box.bottom) return true;
    }
    return false;
  };
  int dropped = 0;
  for (int k = rests.GetCount() - 1; k >= 0; --k) {
    const LocItem& item = rests.GetItem(k);
    if (item.extra & kMultiMeasureRestBit) continue;
    bool onHead = false;
    for (int st = 0; st < engine.CountStaves() && !onHead; ++st) {
      const StaveRecord& r = *engine.GetStave(st);
      for (std::uint32_t i = 0; i < r.stemCount && !onHead; ++i) onHead = holdsHead(item.bounds, r.stems[i]);
    }
    for (const auto& [s, slot] : wholeChords) onHead = onHead || holdsHead(item.bounds, slot);
    // A beam's end cut off between two lines of a turned page is a block
    // on a line: it runs into its stem, a whole or half rest never does.
    const int kind = item.extra & rest::kKindMask;
    if (!onHead && (kind == rest::kWhole || kind == rest::kHalf) && item.stave >= 0 &&
        item.stave < engine.CountStaves()) {
      const StaveRecord& r = *engine.GetStave(item.stave);
      const RecRect& b = item.bounds;
      const int y = (b.top + b.bottom) / 2;
      for (std::uint32_t i = 0; i < r.stemCount && !onHead; ++i) {
        const RecRect& st = r.stems[i].box;
        onHead = b.right >= st.left - 1 && b.left <= st.right + 1 && y > st.top && y < st.bottom;
      }
    }
    if (!onHead) continue;
    rests.RemoveAt(k);
    ++dropped;
  }
  return dropped;
}

int RecWriteRests(ScoreStore* store, int cursor, const PageAnalysis& page, CLocObjectList& rests,
                  std::span<const std::uint8_t> playback, notation::CScoreLayout* layout) {
  // The fermata's byte among the document's articulation playback bytes.
  constexpr std::size_t kFermataPlayback = stem_field::kPlayFermata - stem_field::kPlayFirst;
  const int fermataPlay = playback.size() > kFermataPlayback ? playback[kFermataPlayback] : -1;
  rests.Arrange();
  int written = 0;
  bool onStaff = false;
  for (int k = 0; k < rests.GetCount(); ++k) {
    const LocItem& item = rests.GetItem(k);
    if (k == 0 || item.stave != rests.GetItem(k - 1).stave) onStaff = RecSeekScoreX(store, cursor, item.stave);
    Rect16 staff{};
    if (!onStaff || item.stave >= page.staves.Count || !StoGetStaffRect(store, cursor, staff)) continue;
    // A rest of several measures goes in as a whole rest that then counts
    // its measures: the store's own insert takes only a measure whose
    // earlier measures hold no chords.
    const bool measures = (item.extra & kMultiMeasureRestBit) != 0;
    StemRequest request;
    request.code = measures ? rest::kWhole : item.extra;
    const RecRect& b = item.bounds;
    const Point16 at{static_cast<std::int16_t>((b.left + b.right) / 2),
                     static_cast<std::int16_t>((b.top + b.bottom) / 2)};
    const int vertical = StoInsertNoteAt(store, at, request);
    if (vertical < 0) continue;
    ++written;
    // The rest keeps its box, staff-relative, put on the staff the score
    // draws where the page's lines were.
    std::uint8_t* stem = InsertedStemOf(store, vertical);
    if (!stem || stem[stem_field::kValue] != request.code) continue;
    if (measures) {
      stem[stem_field::kValue] = static_cast<std::uint8_t>(item.extra);
      // Boxed by its bar, with room for its count over the staff.
      if (layout) layout->LayoutChord(vertical, 0, cursor);
      continue;
    }
    StaveSample lines;
    lines.x = at.x;
    RecStaveLinesAtX(lines, page.staves.entries[static_cast<std::size_t>(item.stave)]);
    const int yoff = (staff.top + staff.bottom - lines.y[0] - lines.y[4] + 1) / 2;
    Rect16 r{static_cast<std::int16_t>(b.left - staff.left), static_cast<std::int16_t>(b.top - staff.top + yoff),
             static_cast<std::int16_t>(b.right - staff.left), static_cast<std::int16_t>(b.bottom - staff.top + yoff)};
    RecSnapBlockRest(item.extra, staff.bottom - staff.top, r);
    PutRect(stem, record_field::kBox, r);
    RecRect marks{};
    RecMarkRest(page, b, lines, stem, fermataPlay, &marks);
    // The vertical covers its rest, and the fermata and dots that go with it.
    std::uint8_t* group = StoGetStaffRecords(store, cursor) + vertical;
    const auto unite = [](const Rect16& a, const Rect16& c) {
      return Rect16{std::min(a.left, c.left), std::min(a.top, c.top), std::max(a.right, c.right),
                    std::max(a.bottom, c.bottom)};
    };
    Rect16 v = (group[vrte_field::kStems] & vrte_field::kStemCountMask) == 1
                   ? r
                   : unite(Rect16::FromRecord({group, vrte_field::kSize}), r);
    if (marks.right > marks.left)
      v = unite(v, Rect16{static_cast<std::int16_t>(marks.left - staff.left),
                          static_cast<std::int16_t>(marks.top - staff.top + yoff),
                          static_cast<std::int16_t>(marks.right - staff.left),
                          static_cast<std::int16_t>(marks.bottom - staff.top + yoff)});
    PutRect(group, record_field::kBox, v);
  }
  return written;
}

}  // namespace qv::rec
