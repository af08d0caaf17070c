#pragma once

// The devices behind the library: output 0 the built-in synthesizer, then the
// ALSA sequencer's ports; or, for tools, one recording sink for every output.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi/midi_devices.h"
#include "platform/midi/recording_port.h"
#include "timerlib/timer_engine.h"

namespace qv::timer {

class LibraryPortHost : public IPortHost {
 public:
  midi::IMidiOutPort* Output(int index) override;
  std::string OutputProblem(int index) override;
  void ReleaseOutputs() override;
  void OpenInputs(std::uint32_t mask, midi::MidiInputCallback deliver) override;
  void CloseInputs() override;

  // Every output goes to a sink writing the file (null path: back to devices).
  bool RecordTo(const char* path);
  void ReleaseAll();

 private:
  const midi::MidiDeviceList& DevicesLocked();
  std::mutex m_mutex;
  std::optional<midi::MidiDeviceList> m_devices;
  std::unique_ptr<midi::SynthPort> m_synth;  // kept: loading the SoundFont is slow
  std::map<int, std::unique_ptr<midi::IMidiOutPort>> m_outputs;
  // Outputs tried since they were last given back: one that failed is not
  // tried again for every message.
  std::uint32_t m_tried = 0;
  std::map<int, std::string> m_problems;
  std::vector<std::unique_ptr<midi::IMidiInPort>> m_inputs;
  std::shared_ptr<midi::RecordingSink> m_sink;
};

}  // namespace qv::timer
