#pragma once

// MIDI ports. A short message is packed as the library's message word packs
// it: status in bits 0-7, first data byte in bits 8-15, second in 16-23.

#include <cstdint>
#include <functional>
#include <string>

namespace qv::midi {

inline std::uint8_t StatusOf(std::uint32_t msg) { return static_cast<std::uint8_t>(msg); }
inline std::uint8_t Data1Of(std::uint32_t msg) { return static_cast<std::uint8_t>(msg >> 8); }
inline std::uint8_t Data2Of(std::uint32_t msg) { return static_cast<std::uint8_t>(msg >> 16); }
inline std::uint32_t PackShort(std::uint8_t status, std::uint8_t d1 = 0, std::uint8_t d2 = 0) {
  return std::uint32_t{status} | std::uint32_t{d1} << 8 | std::uint32_t{d2} << 16;
}
// Bytes a short message with this status carries (1..3); 0 for what is not a
// short message (data bytes as status, system exclusive).
int ShortMessageLength(std::uint8_t status);

// Which volume of an output device a volume command sets.
enum class PortVolume { Left, Right, General };

class IMidiOutPort {
 public:
  virtual ~IMidiOutPort() = default;
  // Sends one short message at once. Malformed messages are ignored.
  virtual void Send(std::uint32_t msg) = 0;
  // Volume 0..127; devices without a volume control ignore it.
  virtual void SetVolume(PortVolume which, int value) { (void)which, (void)value; }
  virtual std::string Name() const = 0;
  // Why nothing is heard from a port that opened (no audio device behind
  // it), or empty.
  virtual std::string Problem() const { return {}; }
};

// Called on the port's own input thread with each short message that arrives.
using MidiInputCallback = std::function<void(std::uint32_t msg)>;

class IMidiInPort {
 public:
  virtual ~IMidiInPort() = default;
  virtual std::string Name() const = 0;
};

}  // namespace qv::midi
