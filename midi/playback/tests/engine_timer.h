#pragma once

// The timer engine on a manual clock behind the player's timer interface:
// what the output sent with its times, the records put, the messages posted.

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/playback/play_timer.h"

namespace qv::playback::test {

constexpr std::uintptr_t kWindow = 77;

struct Posted {
  std::uint32_t message, wparam, lparam;
};

struct Sent {
  double ms;
  int port;
  std::uint32_t msg;
};

class EngineTimer : public IPlayTimer {
 public:
  EngineTimer();
  ~EngineTimer() override;

  // Moves the clock and lets the engine do what is due.
  void At(double ms);
  std::vector<Sent> SentMessages() const;
  // Short messages of the given status kind (0x90 note-on, ...) in order.
  std::vector<std::uint32_t> Notes() const;
  void SetDirection(std::uint32_t buffer, int direction);
  std::int32_t Position();

  std::vector<Posted> posts;
  std::vector<PlayEventRecord> puts;
  std::vector<std::uint32_t> messages;    // MidiMessage words
  std::vector<PlayRecordParams> records;  // each StartRecord's values

  std::uint32_t AllocCircularBuffer(std::uint32_t capacity) override;
  void FreeCircularBuffer(std::uint32_t buffer) override;
  bool PutEvent(std::uint32_t buffer, const PlayEventRecord& record) override;
  std::optional<PlayEventRecord> GetLastPutEvent(std::uint32_t buffer) override;
  bool IsBufFull(std::uint32_t buffer) override;
  bool IsBufEmpty(std::uint32_t buffer) override;
  int CBufGetDir(std::uint32_t buffer) override;
  void StartTimer(const PlayTimerParams& p) override;
  void SetTimerData(const PlayTimerParams& p) override;
  void StopTimer() override;
  void EnableSound(std::uint32_t outputMask) override;
  void DisableSound() override;
  void GoToTime(std::int32_t time, std::uintptr_t window, std::uint32_t buffer, bool preparing) override;
  void StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t velocity, std::uint32_t mask) override;
  void StopNote(std::uint32_t channel, std::uint32_t key, std::uint32_t release) override;
  void MidiMessage(std::uint32_t message, std::uint32_t second) override;
  void SetPendingPeriod(std::uint32_t buffer) override;
  void SetPendingTaken(std::uint32_t buffer) override;
  std::optional<PlayEventRecord> GetEvent(std::uint32_t buffer) override;
  void StartRecord(const PlayRecordParams& p) override;
  void StopRecord() override;
  void SetPendingInput(std::uint32_t buffer) override;
  std::string OutputProblem(int port) override;
  // A short message from a keyboard, time-stamped by the engine's clock.
  void Input(std::uint32_t message);

  // Capacity of the buffers the player asks for (small, so refills show).
  std::uint32_t capacity = 16;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace qv::playback::test
