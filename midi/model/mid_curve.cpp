// Curves of a track: collected from its events and applied back to them.

#include "midi/model/mid_curve.h"

#include <algorithm>

#include "midi/model/mid_track.h"

namespace qv::midi {

namespace {

// Adding half the divisor rounds to the nearest whole number: 500000 gives 60250000 / 500000 =
// 120. A tempo of 0, which TempoOf returns for short data, gives 0 instead of a division by zero.
int BeatsPerMinute(std::uint32_t usPerQuarter) {
  return usPerQuarter ? static_cast<int>((60000000u + usPerQuarter / 2) / usPerQuarter) : 0;
}

// The tempo is three bytes, highest first: 07 A1 20 is 500000.
std::uint32_t TempoOf(const CMidMetaEvent& m) {
  const auto& d = m.Data();
  return d.size() < 3 ? 0 : std::uint32_t{d[0]} << 16 | std::uint32_t{d[1]} << 8 | d[2];
}

// A tempo matches whatever the channel; a controller must match in both number and channel.
bool OfKind(const CMidEvent& e, int kind, int channel) {
  if (kind == kCurveTempo) return e.IsMetaType(CMidMetaEvent::kTempo);
  const auto* cc = MidCastToControlEvent(const_cast<CMidEvent*>(&e));
  return cc && cc->Controller() == kind && cc->GetChannel() == channel;
}

// Note-ons grouped by equal start time (chords), in chain order.
// The notes starting together on a channel (kNoChannel: on any channel).
std::vector<std::vector<CMidEvent*>> Chords(const TypedChain<CMidEvent>& chain, int channel) {
  // Each note is compared with the last group only, so equal times must be adjacent in the chain:
  // starts 0, 0, 96 give two chords. No group is ever empty, which is why callers may use front()
  // unchecked.
  std::vector<std::vector<CMidEvent*>> chords;
  for (EventPos p = chain.Head(); p; p = chain.NextOf(p)) {
    CMidEvent* e = chain.At(p);
    if (!e->IsNoteOn() || (channel != kNoChannel && e->GetChannel() != channel)) continue;
    if (chords.empty() || chords.back().front()->GetAbsoluteTime() != e->GetAbsoluteTime()) chords.emplace_back();
    chords.back().push_back(e);
  }
  return chords;
}

// Needs n above 0. Halves round up for sums that are not negative: 201 over 2 notes gives 202 / 2
// = 101.
int RoundedAverage(int sum, int n) { return (n / 2 + sum) / n; }

// The tempo event a curve point makes (microseconds a quarter), 0 for none.
std::uint32_t TempoOfPoint(int quartersPerMinute) {
  if (quartersPerMinute <= 0) return 0;  // no tempo of 0 beats per minute
  // The inverse of BeatsPerMinute, rounded the same way: 120 gives 60000060 / 120 = 500000.
  return static_cast<std::uint32_t>((60000000 + quartersPerMinute / 2) / quartersPerMinute);
}

// True when applying the curve would put back exactly the events it takes
// out: the same times and values in the same order.
bool MakesTheSameEvents(const std::vector<CMidEvent*>& old, const CMidCurve& curve, int kind) {
  // Counts the old events matched so far; it moves on only for points that make an event. The
  // skipping and clamping here must stay in step with ApplyControllerCurve, or a real change could
  // be taken for none.
  std::size_t next = 0;
  for (std::size_t i = 0; i < curve.Count(); ++i) {
    const MidCurvePoint point = curve.Point(i);
    std::uint32_t value = 0;
    if (kind == kCurveTempo) {
      value = TempoOfPoint(point.value);
      if (!value) continue;
    } else {
      value = static_cast<std::uint32_t>(std::clamp(point.value, 0, 127));
    }
    if (next == old.size()) return false;
    CMidEvent* e = old[next++];
    const std::uint32_t was = kind == kCurveTempo ? TempoOf(*MidCastToMetaEvent(e))
                                                  : static_cast<std::uint32_t>(MidCastToControlEvent(e)->Value());
    if (e->GetAbsoluteTime() != std::max<std::int64_t>(point.time, 0) || was != value) return false;
  }
  // Old events left over would be removed by applying the curve, so that counts as a change.
  return next == old.size();
}

}  // namespace

// Shifts all notes equally, which keeps their differences, until one would leave the range; that
// one is pinned and the rest start over. {10, 100} with target 20: the mean is 55, the shift -35,
// so 10 is pinned at 0, the target becomes 40 and the other note gets 40. An empty chord returns
// empty.
std::vector<int> MidChordVelocities(const std::vector<int>& current, int target) {
  std::vector<int> result(current);
  std::vector<std::size_t> open(current.size());
  for (std::size_t i = 0; i < open.size(); ++i) open[i] = i;
  while (!open.empty()) {
    const int n = static_cast<int>(open.size());
    // The last open note takes the whole target, clamped. Leaving here also keeps n - 1 below from
    // being 0.
    if (n == 1) {
      result[open[0]] = std::clamp(target, 0, 127);
      break;
    }
    int sum = 0;
    for (std::size_t i : open) sum += current[i];
    const int shift = target - RoundedAverage(sum, n);
    auto low = std::find_if(open.begin(), open.end(), [&](std::size_t i) { return current[i] + shift < 0; });
    auto high = std::find_if(open.begin(), open.end(), [&](std::size_t i) { return current[i] + shift > 127; });
    if (low == open.end() && high == open.end()) {
      for (std::size_t i : open) result[i] = current[i] + shift;
      break;
    }
    // One note is pinned per round, the low edge first, because each pin changes the target and so
    // the shift of the others. As a note leaves the open list each time, the loop ends.
    auto pinned = low != open.end() ? low : high;
    const int given = low != open.end() ? 0 : 127;
    result[*pinned] = given;
    open.erase(pinned);
    // What the open notes must now average: the wanted sum less the pinned value, rounded over n -
    // 1 notes.
    target = (target * n + (n - 1) / 2 - given) / (n - 1);
  }
  return result;
}

// With several points at one time the first added wins.
std::optional<int> CMidPointCurve::GetValueAt(std::int64_t time) const {
  for (const MidCurvePoint& p : m_points)
    if (p.time == time) return p.value;
  return std::nullopt;
}

// Points are appended in chain order; the curve is not cleared first. Velocities give one point
// per chord, its rounded mean, and tempos are given in quarter notes a minute.
void CMidTrack::CollectControllerCurve(int kind, int channel, CMidCurve& curve) const {
  if (kind == kCurveVelocity) {
    for (const auto& chord : Chords(m_events, channel)) {
      int sum = 0;
      for (const CMidEvent* e : chord) sum += e->GetVelocity();
      curve.AddPoint(chord.front()->GetAbsoluteTime(), RoundedAverage(sum, static_cast<int>(chord.size())));
    }
    return;
  }
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p)) {
    const CMidEvent* e = m_events.At(p);
    if (!OfKind(*e, kind, channel)) continue;
    if (kind == kCurveTempo) curve.AddPoint(e->GetAbsoluteTime(), BeatsPerMinute(TempoOf(*MidCastToMetaEvent(e))));
    else curve.AddPoint(e->GetAbsoluteTime(), MidCastToControlEvent(const_cast<CMidEvent*>(e))->Value());
  }
}

// Replaces every event of the kind, and for controllers of the channel, by the curve's points.
// Velocities belong to notes and go through ApplyVelocityCurve.
void CMidTrack::ApplyControllerCurve(const CMidCurve& curve, int kind, int channel) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || kind == kCurveVelocity) return;
  // Collected before anything is removed, so the walk never steps on from an event that has left
  // the chain.
  std::vector<CMidEvent*> old;
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p))
    if (OfKind(*m_events.At(p), kind, channel)) old.push_back(m_events.At(p));
  if (old.empty() && curve.Count() == 0) return;
  if (MakesTheSameEvents(old, curve, kind)) return;  // no undo step, no change to save
  MidJournalGroup group(kind == kCurveTempo ? 1 : 0);
  CMidCurveChangeHint hint;
  hint.track = m_index;
  hint.kind = kind;
  hint.channel = channel;
  for (CMidEvent* e : old) {
    e->SetSelected(false, false, nullptr);
    if (e->RemoveFromTrack(this, false, nullptr)) {  // kept by the journal: still safe to name
      hint.events.push_back(e);
      // Runs parallel to hint.events: each push to one needs a push to the other.
      hint.inserted.push_back(0);
    }
  }
  for (std::size_t i = 0; i < curve.Count(); ++i) {
    const MidCurvePoint point = curve.Point(i);
    // Points drawn before the start land at time 0.
    const std::int64_t time = std::max<std::int64_t>(point.time, 0);
    EventPos id = 0;
    if (kind == kCurveTempo) {
      // Quarter notes a minute, as the curve reads back: in 6/8 a stroke at
      // 120 stays 120, and a curve applied again unchanged keeps its tempo.
      const std::uint32_t tempo = TempoOfPoint(point.value);
      if (!tempo) continue;
      id = doc->song.InsertTempo(tempo, time, true, true, 0, false);
      if (id == kNoPosition) continue;
      // The position is looked up in this track's chain below, so a tempo placed while this is not
      // track 0 is left out of the hint.
      if (CMidTrack* track0 = doc->song.GetTrack(0); track0 && track0 != this) continue;
    } else {
      CMidControlEvent cc(channel, kind, std::clamp(point.value, 0, 127));
      cc.SetTime(static_cast<std::uint32_t>(time));
      id = cc.InsertIntoTrack(*this, true, false, 0, false, false, false);
      if (CMidEvent* placed = m_events.At(id)) placed->SetSelected(true, false, nullptr);
    }
    if (CMidEvent* placed = m_events.At(id)) {
      hint.events.push_back(placed);
      hint.inserted.push_back(1);
    }
  }
  doc->UpdateViews(nullptr, 29, &hint);
  doc->SetModifiedFlag();
}

// Changes existing notes only: chords at whose start the curve has no value keep their velocities.
void CMidTrack::ApplyVelocityCurve(const CMidCurve& curve, int channel) {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc) return;
  MidJournalGroup group;
  CMidCurveChangeHint hint;
  hint.track = m_index;
  hint.kind = kCurveVelocity;
  for (const auto& chord : Chords(m_events, channel)) {
    const std::optional<int> value = curve.GetValueAt(chord.front()->GetAbsoluteTime());
    if (!value) continue;
    std::vector<int> current;
    for (const CMidEvent* e : chord) current.push_back(e->GetVelocity());
    const std::vector<int> wanted = MidChordVelocities(current, *value);
    for (std::size_t i = 0; i < chord.size(); ++i) {
      // A note-on of velocity 0 would be written as a note-off.
      const int v = std::max(wanted[i], 1);
      if (v == current[i]) continue;
      // Journaled before the velocity is set, so that the journal meets the note in its old state.
      chord[i]->JournalChange(nullptr);
      chord[i]->SetVelocity(v);
      hint.events.push_back(chord[i]);
      hint.inserted.push_back(1);
    }
  }
  // When no velocity changed, the views are not updated and the document is not marked as
  // modified.
  if (hint.events.empty()) return;
  doc->UpdateViews(nullptr, 29, &hint);
  doc->SetModifiedFlag();
}

bool CMidTrack::HasLyrics() const {
  for (EventPos p = m_events.Head(); p; p = m_events.NextOf(p))
    if (m_events.At(p)->IsMetaType(CMidMetaEvent::kLyric)) return true;
  return false;
}

}  // namespace qv::midi
