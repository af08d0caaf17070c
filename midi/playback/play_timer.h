#pragma once

// The player's and the recorder's view of the timer library: the entry
// points they call, over a replaceable object so that tests run the engine on
// a manual clock. Records travel as plain values here; the library side packs
// them into the 20-byte buffer image.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/midi/play_record.h"

namespace qv::playback {

constexpr std::uint32_t kNoRef = midi::kNoReference;
constexpr std::int32_t kUnset = 0x7FFFFFFF;
// Buffer sizes the program asks for.
constexpr std::uint32_t kPlayBufferRecords = 4096;
constexpr std::uint32_t kInputBufferRecords = 256;

using PlayEventRecord = midi::PlayRecord;

struct PlayTimerParams {
  std::uint32_t tickPeriodMs = 1;
  std::uint32_t measurePeriodMs = 0x0FFFFFFF;
  std::uint32_t beatPeriodMs = 0x0FFFFFFF;
  std::uint32_t clockPeriodMs = 0x0FFFFFFF;
  std::int32_t start = 0;
  std::uintptr_t window = 0;
  std::uint32_t buffer = 0;
  std::uint32_t flags = 0;
  std::uint32_t outputMask = 1;
};

// What StartRecord takes: input before `start` is not recorded, `end`
// (kUnset: none) ends the take.
struct PlayRecordParams {
  std::uint32_t tickPeriodMs = 0;  // 0: step time
  std::uintptr_t window = 0;
  std::uint32_t buffer = 0;
  std::int32_t start = 0;
  std::int32_t end = kUnset;
  bool synchronisedStart = false;
  std::uint32_t inputMask = 0;
};

// Library commands (bits 24-31 of a message word).
enum PlayCommand : std::uint32_t {
  kCmdStartMarker = 0x80000000,
  kCmdMute = 0x81000000,
  kCmdTranspose = 0x82000000,
  // A port's left, right and general volume: the port in bits 12-23.
  kCmdLeftVolume = 0x83000000,
  kCmdRightVolume = 0x84000000,
  kCmdPortVolume = 0x85000000,
  kCmdReset = 0x86000000,
  kCmdTicksPerSecond = 0x87000000,
  kCmdWholeNoteTicks = 0x88000000,
  kCmdTempo = 0x89000000,
  kCmdAfterJump = 0x89000001,
  kCmdLeadIn = 0x90000000,
  kCmdJumpMarker = 0x96000000,
  kCmdLyric = 0x9F000000,
};

class IPlayTimer {
 public:
  virtual ~IPlayTimer() = default;
  virtual std::uint32_t AllocCircularBuffer(std::uint32_t capacity) = 0;
  virtual void FreeCircularBuffer(std::uint32_t buffer) = 0;
  virtual bool PutEvent(std::uint32_t buffer, const PlayEventRecord& record) = 0;
  virtual std::optional<PlayEventRecord> GetLastPutEvent(std::uint32_t buffer) = 0;
  virtual bool IsBufFull(std::uint32_t buffer) = 0;
  virtual bool IsBufEmpty(std::uint32_t buffer) = 0;
  virtual int CBufGetDir(std::uint32_t buffer) = 0;
  virtual void StartTimer(const PlayTimerParams& p) = 0;
  virtual void SetTimerData(const PlayTimerParams& p) = 0;
  virtual void StopTimer() = 0;
  virtual void EnableSound(std::uint32_t outputMask) = 0;
  virtual void DisableSound() = 0;
  virtual void GoToTime(std::int32_t time, std::uintptr_t window, std::uint32_t buffer, bool preparing) = 0;
  virtual void StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t velocity, std::uint32_t mask) = 0;
  virtual void StopNote(std::uint32_t channel, std::uint32_t key, std::uint32_t release) = 0;
  virtual void MidiMessage(std::uint32_t message, std::uint32_t second) = 0;
  virtual void SetPendingPeriod(std::uint32_t buffer) = 0;
  virtual void SetPendingTaken(std::uint32_t buffer) = 0;
  // Recording.
  virtual std::optional<PlayEventRecord> GetEvent(std::uint32_t buffer) = 0;
  virtual void StartRecord(const PlayRecordParams& p) = 0;
  virtual void StopRecord() = 0;
  virtual void SetPendingInput(std::uint32_t buffer) = 0;
  // Why output device `port` is not heard, after the library told the window
  // (WM_OUTPUTPROBLEM); empty when it plays.
  virtual std::string OutputProblem(int port) = 0;
};

// The timer in use: the loaded library unless a test installed another.
// Without a loaded library the calls do nothing and buffers are refused.
IPlayTimer& PlayTimer();
// Installs a timer (null puts the library back); returns the previous one.
IPlayTimer* PlaySetTimer(IPlayTimer* timer);

// A short message word: status, two data bytes, the port from the channel
// key (port * 16 + channel).
inline std::uint32_t PlayShortMessage(std::uint16_t channelKey, std::uint8_t status, std::uint8_t data1,
                                      std::uint8_t data2) {
  return static_cast<std::uint32_t>((channelKey >> 4) & 0x7F) << 24 | static_cast<std::uint32_t>(data2 & 0x7F) << 16 |
         static_cast<std::uint32_t>(data1 & 0x7F) << 8 | ((status & 0xF0u) | (channelKey & 15u));
}

}  // namespace qv::playback
