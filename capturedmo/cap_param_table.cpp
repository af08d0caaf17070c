/*
 * Keeps a current value and an envelope of timed segments for each of two parameters, whose ranges
 * and defaults come from one constant table. Segments are checked, clamped and kept sorted by
 * start time; a lookup by time then finds the segment in force and shapes a value between its two
 * ends. A parameter is moving just as long as its envelope holds segments, and otherwise the
 * lookup gives nothing and the current value is what remains to be read. Lookups do not store
 * their result as the current value. One lock guards the values, envelopes and moving flags.
 */
#include "capturedmo/cap_param_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::cap {

namespace {

struct ParamDescription {
  ParamType type;
  float min, max, neutral;
  const char* unit;
  const char* label;
  std::vector<std::string> values;  // of an enumeration
};

// Does not check the index, so callers compare it with kCount first. The table is constant, so
// reading it needs no lock.
const ParamDescription& Description(std::uint32_t index) {
  static const ParamDescription kParams[CCapParamTable::kCount] = {
      {ParamType::Int, 1, 1000, 20, "Hz", "Rate", {}},
      {ParamType::Enum, 0, 1, 0, "", "WaveShape", {"Triangle", "Square"}},
  };
  return kParams[index];
}

// Keeps unknown curves out of the envelopes. A new curve has to be added both here and in
// CurveValue, which treats a curve it does not know as linear.
bool IsCurve(std::uint32_t curve) {
  return curve == kCurveJump || curve == kCurveLinear || curve == kCurveSquare || curve == kCurveInvSquare ||
         curve == kCurveSine;
}

}  // namespace

// Bends the fraction f first, then interpolates with it. From 20 to 100 at f = 0.5, linear and
// sine give 60, square 40 and inverse square about 76.6; a jump gives 100 even at f = 0.
float CurveValue(std::uint32_t curve, float from, float to, double f) {
  f = std::clamp(f, 0.0, 1.0);
  double shaped = f;
  switch (curve) {
    case kCurveJump:
      return to;
    case kCurveSquare:
      shaped = f * f;
      break;
    case kCurveInvSquare:
      shaped = std::sqrt(f);
      break;
    case kCurveSine:
      shaped = (std::sin(std::numbers::pi * f - std::numbers::pi / 2) + 1) / 2;
      break;
    default:
      break;
  }
  return static_cast<float>(from + (double{to} - from) * shaped);
}

CCapParamTable::CCapParamTable() {
  for (std::uint32_t i = 0; i < kCount; ++i) m_params[i].current = Description(i).neutral;
}

// Only the source is locked, as no other thread can reach the new object yet. Envelopes and moving
// flags are copied too, so the copy carries on a running envelope.
CCapParamTable::CCapParamTable(const CCapParamTable& other) {
  std::lock_guard lock(other.m_lock);
  for (std::uint32_t i = 0; i < kCount; ++i) m_params[i] = other.m_params[i];
}

HResult CCapParamTable::GetInfo(std::uint32_t index, ParamInfo* info) {
  if (index >= kCount) return kInvalidArg;
  if (!info) return kPointer;
  const ParamDescription& d = Description(index);
  *info = ParamInfo{d.type, kAllCurves, d.min, d.max, d.neutral, d.unit, d.label};
  return kOk;
}

// The order is label, unit, then value names: WaveShape gives "WaveShape", "", "Triangle",
// "Square".
HResult CCapParamTable::GetText(std::uint32_t index, std::vector<std::string>* text) {
  if (index >= kCount) return kInvalidArg;
  if (!text) return kPointer;
  const ParamDescription& d = Description(index);
  *text = {d.label, d.unit};
  text->insert(text->end(), d.values.begin(), d.values.end());
  return kOk;
}

std::optional<float> CCapParamTable::Current(std::uint32_t index) const {
  if (index >= kCount) return std::nullopt;
  std::lock_guard lock(m_lock);
  return m_params[index].current;
}

void CCapParamTable::SetCurrent(std::uint32_t index, float value) {
  if (index >= kCount) return;
  std::lock_guard lock(m_lock);
  m_params[index].current = value;
}

// All or nothing: the segments are checked in a private copy before the lock is taken, so one bad
// segment leaves the envelope as it was. A null pointer is accepted when count is 0.
HResult CCapParamTable::AddEnvelope(std::uint32_t index, std::uint32_t count, const EnvelopeSegment* segments) {
  if (index >= kCount) return kInvalidArg;
  if (count && !segments) return kPointer;
  const ParamDescription& d = Description(index);
  std::vector<EnvelopeSegment> add(segments, segments + count);
  for (EnvelopeSegment& s : add) {
    // NaN has to be refused here because clamping would let it through. A segment of zero length
    // is allowed.
    if (!IsCurve(s.curve) || s.end < s.start || std::isnan(s.startValue) || std::isnan(s.endValue)) return kInvalidArg;
    s.startValue = std::clamp(s.startValue, d.min, d.max);
    s.endValue = std::clamp(s.endValue, d.min, d.max);
  }
  std::lock_guard lock(m_lock);
  Param& p = m_params[index];
  for (const EnvelopeSegment& s : add) {
    // Among equal start times the new segment goes last, and so it is the one GetValueAt picks.
    auto at = std::upper_bound(p.envelope.begin(), p.envelope.end(), s.start,
                               [](std::int64_t t, const EnvelopeSegment& e) { return t < e.start; });
    p.envelope.insert(at, s);
  }
  if (!p.envelope.empty()) p.moving = true;
  return kOk;
}

HResult CCapParamTable::FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) {
  if (index >= kCount || end < start) return kInvalidArg;
  std::lock_guard lock(m_lock);
  Param& p = m_params[index];
  // Both ends count, and a segment is removed whole, never trimmed: flushing 200 to 300 also
  // removes one that runs from 100 to 200.
  std::erase_if(p.envelope, [&](const EnvelopeSegment& s) { return s.start <= end && s.end >= start; });
  if (p.envelope.empty()) p.moving = false;
  return kOk;
}

bool CCapParamTable::IsMoving(std::uint32_t index) const {
  if (index >= kCount) return false;
  std::lock_guard lock(m_lock);
  return m_params[index].moving;
}

// Not const, because a lookup can fix a segment's start value and can drop a finished envelope.
std::optional<float> CCapParamTable::GetValueAt(std::uint32_t index, std::int64_t time) {
  if (index >= kCount) return std::nullopt;
  std::lock_guard lock(m_lock);
  Param& p = m_params[index];
  if (!p.moving) return std::nullopt;
  // The latest segment begun by `time`; between segments the last one's end value holds.
  auto next = std::upper_bound(p.envelope.begin(), p.envelope.end(), time,
                               [](std::int64_t t, const EnvelopeSegment& e) { return t < e.start; });
  // Before the first segment there is no value yet, though the parameter still counts as moving.
  if (next == p.envelope.begin()) return std::nullopt;
  EnvelopeSegment& s = *std::prev(next);
  // The current value is taken as the start once, at the first lookup that lands in this segment.
  // Clearing the flag keeps later changes of the current value from shifting a ramp under way.
  if (s.flags & kEnvelopeBeginCurrentValue) {
    s.startValue = p.current;
    s.flags &= ~kEnvelopeBeginCurrentValue;
  }
  float value = s.endValue;
  // Here s.start <= time < s.end, so the division is never by zero; a zero-length segment yields
  // its end value.
  if (time < s.end) {
    // In doubles: the difference of two far-apart times overflows 64 bits.
    double f = (double(time) - double(s.start)) / (double(s.end) - double(s.start));
    value = CurveValue(s.curve, s.startValue, s.endValue, f);
  }
  // The last segment is over: this call still returns its end value, later ones return nothing
  // until segments are added. The value must be computed before this point, since clearing the
  // envelope destroys s.
  if (time >= s.end && next == p.envelope.end()) {
    p.envelope.clear();
    p.moving = false;
  }
  return value;
}

}  // namespace qv::cap
