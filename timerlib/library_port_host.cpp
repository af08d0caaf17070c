/*
 * Opens outputs when they are first asked for and inputs by mask, and remembers what each output
 * said of itself when it was tried. One mutex guards all of this state. Output hands out raw
 * pointers that stay owned here, so callers must drop them before the outputs are released or
 * recording is switched.
 */
#include "timerlib/library_port_host.h"

#include "platform/core/profile.h"
#include "platform/core/resources.h"

namespace qv::timer {

namespace {

// What the user is told of an output that did not open: its name, that
// nothing is heard from it, and why.
std::string CannotOpen(const midi::MidiDeviceList& devices, int index, const std::string& why) {
  if (index < 0 || static_cast<std::size_t>(index) >= devices.outputs.size()) return why;
  return FormatResString(30109, {devices.outputs[static_cast<std::size_t>(index)]}) + "\n" + why;
}

}  // namespace

// The caller holds m_mutex. The list is read once and kept until ReleaseAll, so a device plugged
// in meanwhile is not in it.
const midi::MidiDeviceList& LibraryPortHost::DevicesLocked() {
  if (!m_devices) m_devices = midi::EnumerateMidiDevices();
  return *m_devices;
}

midi::IMidiOutPort* LibraryPortHost::Output(int index) {
  std::lock_guard lock(m_mutex);
  auto it = m_outputs.find(index);
  if (it != m_outputs.end()) return it->second.get();
  if (m_sink) return (m_outputs[index] = std::make_unique<midi::RecordingPort>(m_sink, index)).get();
  // An index outside 0 to 31 has no bit, which avoids an invalid shift; it is never marked as
  // tried.
  const std::uint32_t bit = index >= 0 && index < 32 ? 1u << index : 0;
  // The synthesizer lives in m_synth, not in m_outputs, so a tried output 0 is answered from
  // there. Another tried output that is not in the map failed to open.
  if (m_tried & bit) return index == 0 ? m_synth.get() : nullptr;
  m_tried |= bit;
  std::string error;
  if (index == 0) {
    // ReleaseOutputs leaves m_synth alone, so a later first use only retries its audio.
    if (!m_synth) m_synth = midi::SynthPort::OpenLive(midi::SynthSettingsFromProfile(AppProfile()), &error);
    else m_synth->RetryAudio();
    m_problems[0] = m_synth ? m_synth->Problem() : CannotOpen(DevicesLocked(), 0, error);
    return m_synth.get();
  }
  std::unique_ptr<midi::IMidiOutPort> port = midi::OpenOutputDevice(DevicesLocked(), index, {}, &error);
  m_problems[index] = port ? port->Problem() : CannotOpen(DevicesLocked(), index, error);
  if (!port) return nullptr;
  return (m_outputs[index] = std::move(port)).get();
}

std::string LibraryPortHost::OutputProblem(int index) {
  std::lock_guard lock(m_mutex);
  auto it = m_problems.find(index);
  return it == m_problems.end() ? std::string() : it->second;
}

void LibraryPortHost::ReleaseOutputs() {
  std::lock_guard lock(m_mutex);
  m_outputs.clear();
  m_tried = 0;
}

void LibraryPortHost::OpenInputs(std::uint32_t mask, midi::MidiInputCallback deliver) {
  std::vector<std::unique_ptr<midi::IMidiInPort>> opened;
  {
    std::lock_guard lock(m_mutex);
    const auto& devices = DevicesLocked();
    for (int d = 0; d < 32; ++d)
      if (mask >> d & 1)
        if (auto in = midi::OpenInputDevice(devices, d, deliver, nullptr)) opened.push_back(std::move(in));
  }
  std::lock_guard lock(m_mutex);
  for (auto& in : opened) m_inputs.push_back(std::move(in));
}

void LibraryPortHost::CloseInputs() {
  std::vector<std::unique_ptr<midi::IMidiInPort>> closing;
  {
    std::lock_guard lock(m_mutex);
    closing.swap(m_inputs);
  }
  // Joined here, without our lock: an input thread may be delivering.
  closing.clear();
}

bool LibraryPortHost::RecordTo(const char* path) {
  std::lock_guard lock(m_mutex);
  m_outputs.clear();
  m_tried = 0;
  // The old sink goes before the new file is opened, so a failed WriteTo leaves the outputs on the
  // devices.
  m_sink.reset();
  if (!path) return true;
  auto sink = std::make_shared<midi::RecordingSink>();
  if (!sink->WriteTo(path)) return false;
  m_sink = std::move(sink);
  return true;
}

void LibraryPortHost::ReleaseAll() {
  // Comes before the lock because CloseInputs takes the same mutex, which is not recursive.
  CloseInputs();
  std::lock_guard lock(m_mutex);
  m_outputs.clear();
  m_tried = 0;
  m_problems.clear();
  m_synth.reset();
  m_sink.reset();
  m_devices.reset();
}

}  // namespace qv::timer
