#pragma once

// A port that keeps what it is sent with the time it was sent, for tests and
// for the midiplay tool. Several ports can share one sink.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/midi_port.h"

namespace qv::midi {

struct RecordedEvent {
  std::int64_t timeNs = 0;  // from the sink's clock
  int port = 0;
  std::uint32_t msg = 0;  // a short message, or a volume change (below)
  bool isVolume = false;
  PortVolume volume = PortVolume::General;
  bool operator==(const RecordedEvent&) const = default;
};

class RecordingSink {
 public:
  using Clock = std::function<std::int64_t()>;
  // Without a clock the steady clock is used.
  explicit RecordingSink(Clock clock = {});
  ~RecordingSink();
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  // Also writes each event as a text line "<ms> <port> <hex message>", the
  // time counted from this call
  // (volume changes as "<ms> <port> volume <L|R|G> <value>"). False when the
  // file cannot be created.
  bool WriteTo(const std::filesystem::path& file);
  void Add(int port, std::uint32_t msg, bool isVolume = false, PortVolume which = PortVolume::General);
  std::vector<RecordedEvent> Events() const;
  std::size_t Count() const;
  // Makes room for this many events before a timed run.
  void Reserve(std::size_t events);
  void Clear();

 private:
  Clock m_clock;
  mutable std::mutex m_mutex;
  std::vector<RecordedEvent> m_events;
  std::FILE* m_file = nullptr;
  std::int64_t m_fileOriginNs = 0;
};

class RecordingPort : public IMidiOutPort {
 public:
  RecordingPort(std::shared_ptr<RecordingSink> sink, int port) : m_sink(std::move(sink)), m_port(port) {}
  void Send(std::uint32_t msg) override;
  void SetVolume(PortVolume which, int value) override;
  std::string Name() const override;

 private:
  std::shared_ptr<RecordingSink> m_sink;
  int m_port;
};

}  // namespace qv::midi
