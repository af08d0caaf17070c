#pragma once

// MIDI ports of the ALSA sequencer: listing, output and input. Machines
// without a sequencer (/dev/snd missing) get an error text and empty lists.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/midi_port.h"

struct _snd_seq;
struct snd_midi_event;

namespace qv::midi {

struct AlsaPortInfo {
  std::string name;  // "client name: port name"
  int client = 0;
  int port = 0;
};

struct AlsaPortList {
  std::vector<AlsaPortInfo> outputs;  // ports we can write to
  std::vector<AlsaPortInfo> inputs;   // ports we can read from
  std::string error;                  // empty when the sequencer answered
};

AlsaPortList ListAlsaPorts();

class AlsaOutPort : public IMidiOutPort {
 public:
  static std::unique_ptr<AlsaOutPort> Open(const AlsaPortInfo& dest, std::string* error);
  ~AlsaOutPort() override;
  void Send(std::uint32_t msg) override;
  std::string Name() const override { return m_name; }

 private:
  AlsaOutPort() = default;
  _snd_seq* m_seq = nullptr;
  snd_midi_event* m_encoder = nullptr;
  int m_port = -1;
  std::string m_name;
};

// Reads on its own thread and hands each short message to the callback there.
class AlsaInPort : public IMidiInPort {
 public:
  static std::unique_ptr<AlsaInPort> Open(const AlsaPortInfo& source, MidiInputCallback callback, std::string* error);
  ~AlsaInPort() override;
  std::string Name() const override { return m_name; }

 private:
  AlsaInPort() = default;
  void Run();
  _snd_seq* m_seq = nullptr;
  snd_midi_event* m_decoder = nullptr;
  int m_wakeFd = -1;
  std::string m_name;
  MidiInputCallback m_callback;
  std::thread m_thread;
};

}  // namespace qv::midi
