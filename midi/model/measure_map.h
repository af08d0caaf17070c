#pragma once

// The song's measures: start, length, tempo as a tick rate, signatures and
// the repeat, ending and jump marks the performance order follows.

#include <cstdint>
#include <vector>

namespace qv::midi {

constexpr std::int32_t kUnsetTime = 0x7FFFFFFF;

struct CMidMeasure {
  enum Flags : std::uint8_t {
    kRepeatFirst = 0x01,
    kRepeatLast = 0x02,
    kEndingFirst = 0x04,
    kEndingLast = 0x08,
    kFine = 0x10,
    kSegno = 0x20,
    kCoda = 0x40,
  };
  static constexpr std::uint16_t kNoJump = 0xFFFF;
  static constexpr std::uint16_t kDaCapo = 0x7FFE;
  static constexpr std::uint16_t kFineTarget = 0x7FFD;
  static constexpr std::uint16_t kDalSegno = 0x7FFC;
  static constexpr std::uint16_t kToCoda = 0x7FFB;
  static constexpr std::uint16_t kTaken = 0x8000;

  std::int32_t start = kUnsetTime;
  // 32-bit where the stored model had 16 bits: high divisions and long
  // measures must not truncate (nothing is stored from these fields).
  std::uint32_t length = 96;
  std::uint32_t ticksPerSecond = 192;
  std::uint8_t numerator = 3;
  std::uint8_t signature = 0;  // bits 0-2 denominator power, bit 5 minor
  std::uint8_t flags = 0;
  std::int8_t key = 0;
  std::uint32_t endingPasses = 0;
  std::uint8_t passes = 0;
  std::uint8_t passCounter = 0;
  std::uint16_t jumpThen = 0;
  std::uint16_t jumpPass = 0;
  std::uint16_t jumpTarget = kNoJump;
  std::uint8_t visits = 0;

  std::int32_t End() const { return start + static_cast<std::int32_t>(length); }
  int DenominatorPower() const { return signature & 7; }
  bool JumpAppliesOnPass(int pass) const { return !(jumpTarget & kTaken) && (jumpPass == 0 || jumpPass == pass); }
};

class CMeasureMap {
 public:
  // A song of more measures is refused: hours of music at any real tempo and
  // meter, yet a stray event near the end of the tick range cannot make the
  // map grow to millions of records.
  static constexpr int kMaxCount = 100000;

  int Count() const { return static_cast<int>(m_records.size()); }
  bool IsValid(int i) const { return i >= 0 && i < Count(); }
  // Invalid indexes give a record with the default values.
  const CMidMeasure& GetMeasure(int i) const;
  CMidMeasure* GetAt(int i) { return IsValid(i) ? &m_records[static_cast<std::size_t>(i)] : nullptr; }
  std::int32_t GetMeasureStart(int i) const { return GetMeasure(i).start; }
  std::uint32_t GetMeasureLength(int i) const { return GetMeasure(i).length; }
  std::int32_t GetMeasureEnd(int i) const { return GetMeasure(i).End(); }
  int GetBeatsPerMeasure(int i) const { return GetMeasure(i).numerator; }

  // Index of the measure holding tick, walking from fromIndex; -1 when the
  // tick lies before the first record examined, in a gap or past the end.
  int FindMeasure(std::int64_t tick, int fromIndex = 0) const;
  int FindFlag(std::uint8_t mask) const;

  // Stores a copy at index (negative appends); returns the index, or -1 at
  // or beyond kMaxCount.
  int SetAt(const CMidMeasure& record, int index);
  bool Truncate(int newCount);
  // Append copies of the last measure until its start reaches tick, or until
  // there are n records, never beyond kMaxCount. False when there is nothing
  // to do or no measure.
  bool ExtendToTime(std::int64_t tick);
  bool ExtendToCount(int n);
  void ResetPlayState();
  void RemoveAll() { m_records.clear(); }

  // End tick of the last measure of the map most recently built or extended.
  std::int32_t EndTick() const { return m_endTick; }
  void SetEndTick(std::int32_t t) { m_endTick = t; }

 private:
  std::vector<CMidMeasure> m_records;
  std::int32_t m_endTick = 10000;
};

}  // namespace qv::midi
