#pragma once

// CCapParamTable: the capture object's two effect parameters ("Rate",
// "WaveShape") with their descriptions, current values and envelopes. An
// envelope is a list of timed segments; while one runs, the owner asks for
// the value at each buffer's start time and applies it. Has its own lock,
// since hosts add envelopes while audio streams.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capturedmo/media_object.h"

namespace qv::cap {

class CCapParamTable {
 public:
  static constexpr std::uint32_t kCount = 2;

  CCapParamTable();
  CCapParamTable(const CCapParamTable& other);
  CCapParamTable& operator=(const CCapParamTable&) = delete;

  static HResult GetInfo(std::uint32_t index, ParamInfo* info);
  // Label, unit, then the names of an enumeration's values.
  static HResult GetText(std::uint32_t index, std::vector<std::string>* text);

  std::optional<float> Current(std::uint32_t index) const;
  // The value stays as given; the owner clamps it first.
  void SetCurrent(std::uint32_t index, float value);

  // Checks every segment before taking any: kInvalidArg for an unknown
  // index or curve, a segment ending before it starts, or a NaN value.
  HResult AddEnvelope(std::uint32_t index, std::uint32_t count, const EnvelopeSegment* segments);
  // Removes the segments that touch start..end.
  HResult FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end);
  bool IsMoving(std::uint32_t index) const;
  // The value of a moving parameter at `time`, or nothing when it is not
  // moving or no segment has begun yet. After its last segment the
  // parameter stops moving.
  std::optional<float> GetValueAt(std::uint32_t index, std::int64_t time);

 private:
  struct Param {
    float current = 0;
    std::vector<EnvelopeSegment> envelope;  // by start time
    bool moving = false;
  };

  mutable std::mutex m_lock;
  Param m_params[kCount];
};

// The value of `curve` at fraction f (0..1) of the way from `from` to `to`.
float CurveValue(std::uint32_t curve, float from, float to, double f);

}  // namespace qv::cap
