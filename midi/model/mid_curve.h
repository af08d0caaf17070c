#pragma once

// A drawn curve of one track: controller values, the tempo or the note
// velocities against time. The graphic controller window owns the curve and
// its interpolation; the model only walks its points and asks for values.

#include <cstdint>
#include <optional>
#include <vector>

#include "midi/model/mid_doc_context.h"

namespace qv::midi {

// Curve kinds besides the controller numbers 0..127.
constexpr int kCurveVelocity = -1;
constexpr int kCurveTempo = -2;

struct MidCurvePoint {
  std::int64_t time = 0;
  int value = 0;
  bool operator==(const MidCurvePoint&) const = default;
};

class CMidCurve {
 public:
  virtual ~CMidCurve() = default;
  virtual std::size_t Count() const = 0;
  virtual MidCurvePoint Point(std::size_t i) const = 0;
  // The value at a time, none where the curve has none.
  virtual std::optional<int> GetValueAt(std::int64_t time) const = 0;
  virtual void AddPoint(std::int64_t time, int value) = 0;
};

// Points only: a value exists exactly at a point's time.
class CMidPointCurve : public CMidCurve {
 public:
  std::size_t Count() const override { return m_points.size(); }
  MidCurvePoint Point(std::size_t i) const override { return m_points.at(i); }
  std::optional<int> GetValueAt(std::int64_t time) const override;
  void AddPoint(std::int64_t time, int value) override { m_points.push_back({time, value}); }

 private:
  std::vector<MidCurvePoint> m_points;
};

// Velocities that bring a chord's mean to the target as far as 0..127
// allows: a note that would leave the range is pinned at its edge and the
// others share what remains.
std::vector<int> MidChordVelocities(const std::vector<int>& current, int target);

// The record of update hint 29: the events removed (flag 0) and inserted (1).
struct CMidCurveChangeHint : CMidUpdateHint {
  std::vector<std::uint8_t> inserted;
  int kind = 0;
  int channel = 0;
  const void* sender = nullptr;
};

}  // namespace qv::midi
