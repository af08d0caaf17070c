#include "recognition/symbols/signs/rests.h"

#include <algorithm>
#include <limits>

#include "notation/layout/score_layout.h"
#include "recognition/engine/chord_codes.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/time_digits.h"
#include "recognition/symbols/small_print.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

// A quarter rest scoring this much is drawn as the prototype has it.
constexpr double kSureQuarterScore = 0.85;

}  // namespace

bool CRecRestClassifiers::ClassifyRest(SegBox& box, int stave, int& kind) {
  if (stave < 0 || stave >= static_cast<int>(m_musicStart.size())) return false;
  if (box.Left() < m_musicStart[static_cast<std::size_t>(stave)]) return false;
  RecRect r{box.Left(), box.top, box.right, box.bottom};
  int confidence = 0;
  const SegBox found = box;
  if (!m_classifier.Classify(r, stave, kind, confidence)) {
    if (m_classifier.NearMiss().found) m_nearQuarters.push_back({found, stave, m_classifier.NearMiss()});
    return false;
  }
  const SegBox rest{r.left, r.top, r.right, r.bottom};
  if (!KeepRest(found, stave, kind)) return false;
  // Only a rest matched with room to spare vouches for the page's font: a
  // hand-drawn font's flag rest can pass for a quarter rest only just.
  if (kind == rest::kQuarter && m_classifier.Quarter().score >= kSureQuarterScore)
    m_quarters.push_back(m_classifier.Quarter());
  box = rest;
  return true;
}

bool CRecRestClassifiers::ClassifyRestAgain(SegBox& box, int stave, int& kind) {
  for (const PendingQuarter& n : m_nearQuarters) {
    if (n.stave != stave || n.found.Left() != box.Left() || n.found.top != box.top || n.found.right != box.right ||
        n.found.bottom != box.bottom)
      continue;
    const bool alike = std::ranges::any_of(m_quarters, [&](const CLocRestClassifier::QuarterFeatures& q) {
      return RecQuarterRestsAlike(q, n.near.features);
    });
    const SegBox rest{n.near.box.left, n.near.box.top, n.near.box.right, n.near.box.bottom};
    if (!alike || !KeepRest(box, stave, rest::kQuarter)) return false;
    box = rest;
    kind = rest::kQuarter;
    return true;
  }
  return false;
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
  // In small print measured on the four spaces, not the one rounded down:
  // the lost fraction of a pixel, taken 1.2 times per space, cuts a dot set out
  // there. Larger print loses little, and a wider window takes in the edge
  // of a head after the rest.
  const int span = lines.y[4] - lines.y[0];
  const int step = span <= kSmallPrintHeight ? 12 * span / 40 : 12 * S / 10;
  RecRect box{b.right + 3 * S / 10, b.top - 3 * S / 10, b.right + step, b.bottom};
  int dots = 0;
  constexpr int kUpToTheEdge = -1;
  constexpr int kWiderDotWindow = 16;  // tenths of a space right of the rest
  const int smallest = 2 * S / 10;
  for (; dots < kMaxRestDots; ++dots) {
    RecRect dot;
    // At 150 dpi a dot is five pixels across and its end rows two.
    int x = RecFindSmallDot(page, box, smallest, 7 * S / 10, kUpToTheEdge, dot);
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
    // A dot is about as tall as wide: a flat blob is a ledger line's end
    // beside the next head.
    if (x && 3 * (dot.bottom - dot.top) < 2 * (dot.right - dot.left)) x = 0;
    if (!x) break;
    unite(dot);
    box.left = dot.right;  // the next dot lies past this one
    box.right = box.left + step;
  }
  stem[stem_field::kDots] = static_cast<std::uint8_t>((stem[stem_field::kDots] & 0xF0) | dots);
  if (marks) *marks = found;
  return dots;
}

namespace {

// The bar's thickness in hundredths of a line spacing, the reach of its
// centre off the middle line in tenths; its least length in line spacings;
// how far its edges may wander along it, in tenths; columns it may lose to
// specks.
constexpr int kBarThinnest = 35, kBarThickest = 120, kBarOffCentre = 2;
constexpr int kBarShortest = 2;
constexpr int kBarEdgeWander = 3;
constexpr int kBarGapColumns = 2;
// The count stands within this many spaces over the top line, about as
// tall as a time signature's digit, no higher than three spaces.
constexpr int kCountReach = 4;
constexpr int kCountLeast = 10, kCountMost = 30;  // tenths of a spacing
constexpr int kLeastCount = 2, kMostCount = 19;
// A count this wide (tenths of its height) may be two digits, split where a
// column holds no more than a serif's ink (the height over this).
constexpr int kTwoDigitsWide = 9, kSerifInk = 10;
// A one: no wider than this share of its height (hundredths; a heavy
// font's up to the second), a column inked over this much of it (tenths).
constexpr int kOneWidest = 55, kHeavyOneWidest = 70, kOneStem = 8;

// The number over a bar from `left` to `right`: the ink over the top line
// about its centre, read as a time signature's digits; 0 when unread.
int ReadBarCount(const PageAnalysis& page, int left, int right, int top, int s) {
  const int centre = (left + right) / 2;
  RecRect r{std::max(left, centre - 2 * s), top - kCountReach * s, std::min(right, centre + 2 * s), top - s / 4};
  r = page.Clip(r);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  // The ink block nearest the staff, rows first, then its columns about
  // the centre (two digits stand a little apart).
  const SignProfile rows = RecRowsOf(page, r);
  int bottom = rows.Size() - 1;
  while (bottom >= 0 && rows.At(bottom) == 0) --bottom;
  if (bottom < 0) return 0;
  int upper = bottom;
  while (upper > 0 && rows.At(upper - 1) > 0) --upper;
  r = {r.left, r.top + upper, r.right, r.top + bottom + 1};
  const SignProfile cols = RecColumnsOf(page, r);
  const int gapMost = std::max(1, s / 4);
  const auto edge = [&](int from, int step) {
    int x = from, last = -1, gap = 0;
    for (; x >= 0 && x < cols.Size() && gap <= gapMost; x += step) {
      if (cols.At(x) > 0) last = x, gap = 0;
      else if (last >= 0) ++gap;
    }
    return last;
  };
  const int c = cols.Size() / 2, from = edge(c, -1), to = edge(c, 1);
  if (from < 0 || to < 0) return 0;
  r = {r.left + from, r.top, r.left + to + 1, r.bottom};
  const int h = r.bottom - r.top;
  if (10 * h < kCountLeast * s || 10 * h > kCountMost * s || r.right <= r.left) return 0;
  // Two digits are read one by one, each cut to its own rows: apart, or
  // touching by a serif where a column of the middle half holds little ink.
  const SignProfile inked = RecColumnsOf(page, r);
  const int w = inked.Size();
  int split = -1;
  if (10 * w >= kTwoDigitsWide * h) {
    int at = 0;
    if (inked.Min(w / 4, 3 * w / 4, &at) * kSerifInk <= h) split = at;
  }
  const auto digit = [&](RecRect d) {
    const SignProfile dc = RecColumnsOf(page, d);
    int a = 0, b = dc.Size() - 1;
    while (a < b && dc.At(a) == 0) ++a;
    while (b > a && dc.At(b) == 0) --b;
    d = {d.left + a, d.top, d.left + b + 1, d.bottom};
    const SignProfile dr = RecRowsOf(page, d);
    a = 0, b = dr.Size() - 1;
    while (a < b && dr.At(a) == 0) ++a;
    while (b > a && dr.At(b) == 0) --b;
    d = {d.left, d.top + a, d.right, d.top + b + 1};
    // A one, a stroke the digit's height with its serifs, is narrower
    // than a time signature's; a heavy font's one, as wide as a narrow
    // digit, only where no other digit is read.
    const int dh = d.bottom - d.top, dw = d.right - d.left;
    const bool stem = 10 * RecColumnsOf(page, d).stats.max >= kOneStem * dh;
    if (stem && 100 * dw <= kOneWidest * dh) return 1;
    if (const int read = RecClassifyDigit(page, d, d.top, (d.top + d.bottom) / 2, d.bottom)) return read;
    return stem && 100 * dw <= kHeavyOneWidest * dh ? 1 : 0;
  };
  int n = 0;
  if (split < 0) {
    n = RecClassifyDigitGroup(page, r, r.top, (r.top + r.bottom) / 2, r.bottom);
  } else {
    const int tens = digit({r.left, r.top, r.left + split, r.bottom});
    const int ones = digit({r.left + split + 1, r.top, r.right, r.bottom});
    n = tens > 0 && ones > 0 ? 10 * tens + ones : 0;
  }
  return n >= kLeastCount && n <= kMostCount ? n : 0;
}

}  // namespace

int RecFindMeasureRestBars(CLocalizer& engine, const PageAnalysis& page) {
  CLocObjectList& rests = engine.rests;
  int added = 0;
  for (int st = 0; st < std::min(page.staves.Count, kMaxStaves); ++st) {
    const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(st)];
    StaveSample l = e.First();
    const int s = e.Spacing > 0 ? e.Spacing : (l.y[4] - l.y[0]) / 4;
    if (s <= 0 || e.SampleCount <= 0) continue;
    // A run of columns whose ink about the middle line is the bar's.
    int first = -1, last = -1, gap = 0;
    int topLo = 0, topHi = 0, botLo = 0, botHi = 0;
    const auto close = [&]() {
      if (first < 0) return;
      const int left = first, right = last + 1;
      first = -1;
      if (right - left < kBarShortest * s) return;
      if (10 * (topHi - topLo) > kBarEdgeWander * s || 10 * (botHi - botLo) > kBarEdgeWander * s) return;
      l.x = (left + right) / 2;
      RecStaveLinesAtX(l, e);
      const int n = ReadBarCount(page, left, right, l.y[0], s);
      if (!n) return;
      const RecRect box{left, std::min(topLo, l.y[1]), right, std::max(botHi, l.y[3])};
      // Whatever was read from its pieces goes.
      for (int k = rests.GetCount() - 1; k >= 0; --k) {
        const LocItem& o = rests.GetItem(k);
        const int x = (o.bounds.left + o.bounds.right) / 2, y = (o.bounds.top + o.bounds.bottom) / 2;
        if (o.stave == st && x >= box.left && x < box.right && y >= box.top && y < box.bottom) rests.RemoveAt(k);
      }
      rests.AddItem(st, box, kMultiMeasureRestBit | n);
      ++added;
    };
    for (int x = std::max(0, e.StartX); x < std::min(page.W(), e.EndX); ++x) {
      l.x = x;
      RecStaveLinesAtX(l, e);
      const int mid = l.y[2];
      int y = mid, end = mid;
      bool bar = page.FindColumnRun(x, y, end) == 0;
      if (bar) {
        const int t = end - y, c = (y + end) / 2;
        bar = 100 * t >= kBarThinnest * s && 100 * t <= kBarThickest * s && 10 * std::abs(c - mid) <= kBarOffCentre * s;
      }
      if (!bar) {
        if (first >= 0 && ++gap > kBarGapColumns) close();
        continue;
      }
      gap = 0;
      if (first < 0) {
        first = x;
        topLo = topHi = y;
        botLo = botHi = end;
      }
      last = x;
      topLo = std::min(topLo, y);
      topHi = std::max(topHi, y);
      botLo = std::min(botLo, end);
      botHi = std::max(botHi, end);
    }
    close();
  }
  return added;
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
