/*
 * Builds the list of MIDI devices and opens one of them by its index in that list. Names are
 * appended in the order of the ALSA port lists, so an index picked from the names also finds its
 * port. Output indexes are shifted by one, because the synthesizer holds place 0.
 */
#include "platform/midi/midi_devices.h"

#include "platform/core/resources.h"

namespace qv::midi {

MidiDeviceList EnumerateMidiDevices() {
  MidiDeviceList list;
  list.outputs.push_back(LoadResString(30101));
  list.alsa = ListAlsaPorts();
  list.status = list.alsa.error;
  for (const auto& p : list.alsa.outputs) list.outputs.push_back(p.name);
  for (const auto& p : list.alsa.inputs) list.inputs.push_back(p.name);
  return list;
}

std::unique_ptr<IMidiOutPort> OpenOutputDevice(const MidiDeviceList& devices, int index, const SynthSettings& synth,
                                               std::string* error) {
  if (index == 0) return SynthPort::OpenLive(synth, error);
  // With two ALSA outputs, index 2 is the last valid one and opens outputs[1]; index 3 gets the
  // error.
  if (index < 0 || static_cast<std::size_t>(index) > devices.alsa.outputs.size()) {
    if (error) *error = FormatResString(30107, {std::to_string(index)});
    return nullptr;
  }
  return AlsaOutPort::Open(devices.alsa.outputs[static_cast<std::size_t>(index) - 1], error);
}

std::unique_ptr<IMidiInPort> OpenInputDevice(const MidiDeviceList& devices, int index, MidiInputCallback callback,
                                             std::string* error) {
  if (index < 0 || static_cast<std::size_t>(index) >= devices.alsa.inputs.size()) {
    if (error) *error = FormatResString(30107, {std::to_string(index)});
    return nullptr;
  }
  return AlsaInPort::Open(devices.alsa.inputs[static_cast<std::size_t>(index)], std::move(callback), error);
}

}  // namespace qv::midi
