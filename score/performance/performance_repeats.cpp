#include "score/performance/performance_conversion.h"

// Tempo and repeats: the played order of the measures with repeats,
// endings and jumps, fermata holds and tempo ramps.

namespace qv::playback::conversion {

// Measures whose shortness is written, not lost notes, and so are not
// padded to their time signature: an opening upbeat, and the two parts
// of a measure a repeat sign, an ending or a jump splits, which played in
// turn fill the signature. Contents are ticks, -1 for a measure without
// chords or rests; such a measure still takes time when it could not be
// laid out or repeats the last one, and then parts the measures around it.
std::vector<bool> Converter::WrittenShortMeasures(const std::vector<int>& order,
                                                  const std::vector<std::int64_t>& contents,
                                                  const std::vector<std::int64_t>& nominals,
                                                  const std::set<int>& failedWritten) const {
  const std::size_t n = contents.size();
  std::vector<bool> written(n, false);
  auto shortAt = [&](int w) {
    const auto i = static_cast<std::size_t>(w);
    return contents[i] > 0 && contents[i] < nominals[i];
  };
  auto takesTime = [&](int w) {
    const Frame& f = m_frames[static_cast<std::size_t>(w)];
    return contents[static_cast<std::size_t>(w)] >= 0 || failedWritten.count(w) ||
           ((f.startJumps | f.endJumps) & kJumpRepeatLast);
  };
  // Positions in the order of the measures that take time.
  std::vector<std::size_t> timed;
  for (std::size_t k = 0; k < order.size(); ++k)
    if (order[k] >= 0 && static_cast<std::size_t>(order[k]) < n && takesTime(order[k])) timed.push_back(k);
  if (timed.size() < 2) return written;
  if (shortAt(order[timed[0]])) written[static_cast<std::size_t>(order[timed[0]])] = true;
  // A sign or a jump between two measures played in turn; the stretches
  // between them (a system's edges) take no time and part nothing.
  auto signBetween = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const int a = order[k], b = order[k + 1];
      const Frame& fa = m_frames[static_cast<std::size_t>(a)];
      const Frame& fb = m_frames[static_cast<std::size_t>(b)];
      if (b != a + 1 || fa.closes || fb.opens || fa.endingEnds || fb.endingFirst || fa.endJumps || fb.startJumps)
        return true;
    }
    return false;
  };
  auto fill = [&](int a, int b) {
    const auto i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
    return shortAt(a) && shortAt(b) && nominals[i] == nominals[j] && contents[i] + contents[j] == nominals[i];
  };
  for (std::size_t k = 1; k < timed.size(); ++k) {
    const int a = order[timed[k - 1]], b = order[timed[k]];
    if (fill(a, b) && signBetween(timed[k - 1], timed[k]))
      written[static_cast<std::size_t>(a)] = written[static_cast<std::size_t>(b)] = true;
  }
  return written;
}

// The order measures are played in: repeats taken once more for each
// ending (twice without endings), endings chosen by pass, then D.C. and
// D.S. jumps, after which repeats are not taken again and the last ending
// is played.
std::vector<int> Converter::PlayOrder() const {
  const int n = static_cast<int>(m_frames.size());
  std::vector<int> order;
  if (!m_options.unrollRepeats) {
    for (int i = 0; i < n; ++i) order.push_back(i);
    return order;
  }
  auto find = [&](int bit) {
    for (int i = 0; i < n; ++i) {
      const Frame& f = m_frames[static_cast<std::size_t>(i)];
      if (f.startJumps & bit) return i;
      if (f.endJumps & bit) return std::min(i + 1, n - 1);
    }
    return -1;
  };
  // Passes of the repeat that closes at `close` and opens at `open`.
  auto passes = [&](int open, int close) {
    int most = 0;
    for (int i = open; i < n && i <= close + 1; ++i) {
      const Frame& f = m_frames[static_cast<std::size_t>(i)];
      if (f.endingFirst) most = std::max(most, f.endingFirst + f.endingCount - 1);
      if (i > close && !f.endingFirst) break;
    }
    return std::max(most, kDefaultPasses);
  };
  int i = 0, repeatStart = 0, pass = 1;
  bool jumped = false, toFine = false, toCoda = false;
  int endingFirst = 0, endingLast = 0;  // the ending being walked
  const std::size_t limit = static_cast<std::size_t>(n) * kMaxPlaysPerMeasure + 1;
  std::vector<int> closeCount(static_cast<std::size_t>(n), 0);
  while (i >= 0 && i < n && order.size() < limit) {
    const Frame& f = m_frames[static_cast<std::size_t>(i)];
    if (f.endingFirst) endingFirst = f.endingFirst, endingLast = f.endingFirst + f.endingCount - 1;
    if (jumped && toFine && (f.startJumps & kJumpFine)) break;
    const int playingPass = jumped ? passes(repeatStart, i) : pass;
    const bool skip = endingFirst && (playingPass < endingFirst || playingPass > endingLast);
    if (f.endingEnds) {
      // The ending closes after this measure.
    }
    if (!skip) order.push_back(i);
    if (f.endingEnds || (skip && f.closes)) endingFirst = endingLast = 0;
    if (!skip && jumped && toFine && (f.endJumps & kJumpFine)) break;
    if (!skip && jumped && toCoda && (f.endJumps & kJumpToCoda || f.startJumps & kJumpToCoda)) {
      const int coda = find(kJumpCoda);
      toCoda = false;
      if (coda > i) {
        i = coda;
        endingFirst = endingLast = 0;
        continue;
      }
    }
    if (!skip && f.closes && !jumped) {
      int& taken = closeCount[static_cast<std::size_t>(i)];
      if (pass < passes(repeatStart, i) && taken < kMaxPlaysPerMeasure) {
        ++taken;
        ++pass;
        endingFirst = endingLast = 0;
        i = repeatStart;
        continue;
      }
    }
    if (!skip && !jumped && (f.endJumps & (kJumpDaCapo | kJumpDalSegno))) {
      jumped = true;
      toFine = (f.endJumps & kJumpAlFine) != 0;
      toCoda = (f.endJumps & kJumpAlCoda) != 0;
      const int target = (f.endJumps & kJumpDaCapo) ? 0 : find(kJumpSegno);
      if (target >= 0) {
        i = target;
        repeatStart = target;
        endingFirst = endingLast = 0;
        continue;
      }
    }
    ++i;
    if (i < n && m_frames[static_cast<std::size_t>(i)].opens && !jumped) {
      repeatStart = i;
      pass = 1;
    } else if (i < n && m_frames[static_cast<std::size_t>(i)].opens) {
      repeatStart = i;
    } else if (i < n && f.closes && !skip) {
      // Past a repeat: a later close without an open repeats from here.
      repeatStart = i;
      pass = 1;
    }
  }
  return order;
}

// A fermata plays its chord at its percentage of the tempo in force and
// gives that tempo back at the chord's end.
void Converter::PlaceHolds(std::vector<StaffMeasure::Hold> holds) {
  if (holds.empty()) return;
  const std::vector<PerformedTempo> marks = m_out.tempos;
  auto inForce = [&](std::int64_t t) {
    int bpm = marks.empty() ? m_options.defaultTempo : marks.front().beatsPerMinute;
    for (const PerformedTempo& m : marks) {
      if (m.time > t) break;
      bpm = m.beatsPerMinute;
    }
    return bpm;
  };
  std::stable_sort(holds.begin(), holds.end(),
                   [](const StaffMeasure::Hold& a, const StaffMeasure::Hold& b) { return a.start < b.start; });
  // The ends go first, so a hold that starts where another ends wins.
  for (const StaffMeasure::Hold& h : holds)
    if (h.percent > 0 && h.end > h.start) m_out.tempos.push_back({h.end, inForce(h.end)});
  for (const StaffMeasure::Hold& h : holds)
    if (h.percent > 0 && h.end > h.start)
      m_out.tempos.push_back({h.start, std::max(inForce(h.start) * h.percent / 100, 1)});
  std::stable_sort(m_out.tempos.begin(), m_out.tempos.end(),
                   [](const PerformedTempo& a, const PerformedTempo& b) { return a.time < b.time; });
}

// The rit. and accel. spans of the first staff step the tempo from the
// tempo in force at their start in ten steps to their end level, and go
// back to it at their end mark; each time their measures are played.
void Converter::PlaceTempoRamps(int tempo) {
  CGrCtTempoBuffer buffer;
  buffer.Attach(m_store, true, &m_out, tempo);
  if (buffer.Ramps().empty()) return;
  std::set<std::tuple<int, int, std::uint32_t>> ends;
  for (const TempoRamp& r : buffer.Ramps()) ends.insert({r.kind, r.end.measure, r.end.offset});
  const midi::CGrCtTempoItems& items = buffer.Items();
  for (const PerformedMeasure& pm : m_out.measures) {
    const int kind = pm.part % kPartKinds;
    int index = -1, value = 0;
    std::uint32_t offset = 0;
    while (items.GetNextItem(kind, pm.number, pm.number + 1, index, offset, value, false)) {
      const midi::GrCtTempoItem& it = items.Items()[static_cast<std::size_t>(index)];
      const bool ramp = (it.flags & midi::kGrCtRampStep) || ends.count({it.Kind(), it.measure, it.offset});
      if (!it.IsDerived() || !ramp) continue;
      m_out.tempos.push_back({pm.start + std::min<std::int64_t>(PlayFineToTicks(offset), pm.length), value});
    }
  }
}

}  // namespace qv::playback::conversion
