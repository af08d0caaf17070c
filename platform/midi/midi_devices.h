#pragma once

// The MIDI devices the program offers. Output device 0 is the built-in
// software synthesizer and the default; the ALSA sequencer's ports follow.

#include <memory>
#include <string>
#include <vector>

#include "platform/midi/alsa_seq.h"
#include "platform/midi/midi_port.h"
#include "platform/midi/synth_port.h"

namespace qv::midi {

struct MidiDeviceList {
  std::vector<std::string> outputs;  // names; [0] the synthesizer
  std::vector<std::string> inputs;
  std::string status;  // why the ALSA devices are missing, or empty
  AlsaPortList alsa;
};

MidiDeviceList EnumerateMidiDevices();

// Null with *error set when the device cannot be opened or does not exist.
std::unique_ptr<IMidiOutPort> OpenOutputDevice(const MidiDeviceList& devices, int index, const SynthSettings& synth,
                                               std::string* error);
std::unique_ptr<IMidiInPort> OpenInputDevice(const MidiDeviceList& devices, int index, MidiInputCallback callback,
                                             std::string* error);

}  // namespace qv::midi
