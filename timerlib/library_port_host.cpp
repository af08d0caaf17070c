#include "timerlib/library_port_host.h"

#include "platform/core/profile.h"

namespace qv::timer {

const midi::MidiDeviceList& LibraryPortHost::DevicesLocked() {
  if (!m_devices) m_devices = midi::EnumerateMidiDevices();
  return *m_devices;
}

midi::IMidiOutPort* LibraryPortHost::Output(int index) {
  std::lock_guard lock(m_mutex);
  auto it = m_outputs.find(index);
  if (it != m_outputs.end()) return it->second.get();
  if (m_sink) return (m_outputs[index] = std::make_unique<midi::RecordingPort>(m_sink, index)).get();
  if (index == 0) {
    if (!m_synth)
      m_synth = midi::OpenOutputDevice(DevicesLocked(), 0, midi::SynthSettingsFromProfile(AppProfile()), nullptr);
    return m_synth.get();
  }
  std::unique_ptr<midi::IMidiOutPort> port = midi::OpenOutputDevice(DevicesLocked(), index, {}, nullptr);
  if (!port) return nullptr;
  return (m_outputs[index] = std::move(port)).get();
}

void LibraryPortHost::ReleaseOutputs() {
  std::lock_guard lock(m_mutex);
  m_outputs.clear();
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
  m_sink.reset();
  if (!path) return true;
  auto sink = std::make_shared<midi::RecordingSink>();
  if (!sink->WriteTo(path)) return false;
  m_sink = std::move(sink);
  return true;
}

void LibraryPortHost::ReleaseAll() {
  CloseInputs();
  std::lock_guard lock(m_mutex);
  m_outputs.clear();
  m_synth.reset();
  m_sink.reset();
  m_devices.reset();
}

}  // namespace qv::timer
