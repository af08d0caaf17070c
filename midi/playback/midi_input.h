#pragma once

// MIDI input while nothing records: the program opens the chosen input
// devices itself; what arrives is echoed to the output devices when MIDI echo
// is on, and listed in the MIDI-in monitor while it is open. Messages come on
// the devices' threads; the monitor's lines wait in a queue that the user
// interface thread takes, so no input thread ever waits on a window.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::playback {

constexpr std::uint8_t kActiveSensing = 0xFE;
constexpr int kNoEchoChannel = -1;
constexpr int kMaxInputDevices = 16;

// The echo of one input message: port 127 ("the devices of the mask") and the
// channel replaced by the echo channel for channel messages; 0 for a message
// that is not echoed (active sensing).
std::uint32_t PlayEchoWord(std::uint32_t message, int echoChannel);
// Sends the echo to the timer library with the device mask.
void PlayEchoMessage(std::uint32_t message, std::uint32_t deviceMask, int echoChannel);

// The monitor's list: a line "time: message" per message, at most 16, the
// oldest going first; a continuation (the rest of a long message) extends
// the last line.
class CMidiInMonitorLines {
 public:
  static constexpr std::size_t kMaxLines = 16;
  void Add(std::uint32_t timeMs, std::uint32_t message, bool continuation);
  const std::deque<std::string>& Lines() const { return m_lines; }
  void Clear() { m_lines.clear(); }

 private:
  std::deque<std::string> m_lines;
};

// The direct input: open devices, the echo switch and target, and the queue
// of messages for the monitor.
class CMidiDirectInput {
 public:
  struct Message {
    std::uint32_t timeMs;
    std::uint32_t message;
    bool continuation;
  };
  // Opens a device: null when it cannot be (the reason in *error).
  using Opener = std::function<std::unique_ptr<void, void (*)(void*)>(int device, std::function<void(std::uint32_t)>,
                                                                      std::string* error)>;

  static CMidiDirectInput& Instance();
  CMidiDirectInput();
  ~CMidiDirectInput();

  // Opens the devices of the mask (devices 0-15); the same mask again does
  // nothing. A device that fails loses its bit; the errors are returned.
  std::vector<std::string> Open(std::uint32_t mask);
  void Close();
  bool IsOpen() const;
  std::uint32_t OpenMask() const;
  // Tests and tools replace how devices open.
  void SetOpener(Opener opener);

  // A message from an input device (any thread).
  void OnMessage(std::uint32_t message, std::uint32_t timeMs, bool continuation = false);
  // The monitor takes what arrived since it last looked.
  std::vector<Message> TakeMonitorMessages();
  void SetMonitorOpen(bool open);

  void SetEcho(bool on);
  bool Echo() const;
  // The current document's output devices and echo channel.
  void SetEchoTarget(std::uint32_t deviceMask, int echoChannel);

 private:
  mutable std::mutex m_mutex;
  Opener m_opener;
  std::uint32_t m_openMask = 0;
  std::vector<std::unique_ptr<void, void (*)(void*)>> m_devices;
  bool m_echo = false;
  std::uint32_t m_echoMask;
  int m_echoChannel = kNoEchoChannel;
  bool m_monitorOpen = false;
  std::vector<Message> m_pending;
};

}  // namespace qv::playback
