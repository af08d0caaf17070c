/*
 * Opens the chosen MIDI input devices and passes what they deliver two ways: to the timer library
 * as an echo, and into a queue for the monitor. One shared object holds the open ports, the echo
 * settings and the queue, all guarded by one mutex. Messages come in through OnMessage;
 * TakeMonitorMessages empties the queue, and CMidiInMonitorLines turns such messages into text
 * lines. Devices are opened and closed, and echoes sent, with the mutex released, because the
 * device callbacks take it too.
 */
#include "midi/playback/midi_input.h"

#include <chrono>
#include <cstdio>

#include "midi/playback/output_device.h"
#include "midi/playback/play_error.h"
#include "midi/playback/play_timer.h"
#include "platform/core/resources.h"
#include "platform/midi/midi_devices.h"

namespace qv::playback {

namespace {

constexpr std::uint32_t kEchoPort = 0x7F000000;
constexpr std::uint8_t kSystemStatus = 0xF0;
// Messages kept for a monitor that does not look, at most.
constexpr std::size_t kMaxPending = 4096;
// A stored input device that is not there (unplugged since).
constexpr std::uint32_t kMsgCantConnectMidiDevice = 63006;

// Milliseconds of the steady clock, for the monitor's time stamps.
std::uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The cast must name the type whose pointer OpenSystemDevice released; a void pointer carries no
// type to check it against.
void DeletePort(void* p) { delete static_cast<midi::IMidiInPort*>(p); }

// Opens a device of the system's list.
std::unique_ptr<void, void (*)(void*)> OpenSystemDevice(int device, std::function<void(std::uint32_t)> deliver,
                                                        std::string* error) {
  // The list is read once, at the first open, and kept, so a device number means the same entry
  // for the whole run.
  static const midi::MidiDeviceList devices = midi::EnumerateMidiDevices();
  if (device < 0 || static_cast<std::size_t>(device) >= devices.alsa.inputs.size()) {
    if (error) *error = LoadResString(kMsgCantConnectMidiDevice);
    return {nullptr, &DeletePort};
  }
  std::unique_ptr<midi::IMidiInPort> port = midi::OpenInputDevice(devices, device, std::move(deliver), error);
  return {port.release(), &DeletePort};
}

}  // namespace

// With echo channel 2, 0x643C90 becomes 0x7F643C92. The port bits keep the result from being 0, so
// 0 can stand for "nothing to send".
std::uint32_t PlayEchoWord(std::uint32_t message, int echoChannel) {
  const std::uint32_t status = message & 0xFF;
  if (status == kActiveSensing) return 0;
  std::uint32_t m = message & 0xFFFFFF;
  // In system messages the low four bits are part of the message type, not a channel, so they stay
  // as they came.
  if (echoChannel >= 0 && (status & 0xF0) != kSystemStatus)
    m = (m & ~0x0Fu) | static_cast<std::uint32_t>(echoChannel & 15);
  return kEchoPort | m;
}

void PlayEchoMessage(std::uint32_t message, std::uint32_t deviceMask, int echoChannel) {
  if (const std::uint32_t word = PlayEchoWord(message, echoChannel)) PlayTimer().MidiMessage(word, deviceMask);
}

void CMidiInMonitorLines::Add(std::uint32_t timeMs, std::uint32_t message, bool continuation) {
  // A continuation holds data bytes, so its low byte is not a status and must not be taken for
  // active sensing.
  if ((message & 0xFF) == kActiveSensing && !continuation) return;
  char text[40];
  if (continuation && !m_lines.empty()) {
    std::snprintf(text, sizeof text, "%06X ", message & 0xFFFFFF);
    m_lines.back() += text;
    return;
  }
  // With no line to extend, a continuation starts one without a time. Otherwise the time keeps its
  // last seven digits: 12345678 ms is shown as 2345678.
  if (continuation) std::snprintf(text, sizeof text, "%06X ", message & 0xFFFFFF);
  else std::snprintf(text, sizeof text, "%07u: %06X ", timeMs % 10000000u, message & 0xFFFFFF);
  if (m_lines.size() >= kMaxLines) m_lines.pop_front();
  m_lines.emplace_back(text);
}

CMidiDirectInput& CMidiDirectInput::Instance() {
  static CMidiDirectInput input;
  return input;
}

// Until a document names its devices, echo goes to the profile's outputs.
CMidiDirectInput::CMidiDirectInput() : m_opener(&OpenSystemDevice), m_echoMask(PlayReadOutputMask()) {}

CMidiDirectInput::~CMidiDirectInput() { Close(); }

void CMidiDirectInput::SetOpener(Opener opener) {
  // Close comes before the lock because it takes the same mutex, which is not recursive.
  Close();
  std::lock_guard lock(m_mutex);
  m_opener = opener ? std::move(opener) : Opener(&OpenSystemDevice);
}

std::vector<std::string> CMidiDirectInput::Open(std::uint32_t mask) {
  mask &= (1u << kMaxInputDevices) - 1;
  // The comparison is with what really opened. If 0b11 was asked for and device 1 failed, the open
  // mask is 0b01, so asking for 0b11 again closes device 0 and tries both.
  if (mask == OpenMask()) return {};
  Close();
  std::vector<std::string> errors;
  std::vector<std::unique_ptr<void, void (*)(void*)>> opened;
  std::uint32_t openMask = 0;
  Opener opener;
  {
    std::lock_guard lock(m_mutex);
    opener = m_opener;
  }
  for (int d = 0; d < kMaxInputDevices; ++d) {
    if (!(mask >> d & 1)) continue;
    std::string error;
    auto port = opener(
        d, [this](std::uint32_t m) { OnMessage(m, NowMs()); }, &error);
    if (!port) {
      // Each device that fails says why in the program's stop box.
      PlayShowErrorBox(error);
      errors.push_back(error);
      continue;
    }
    opened.push_back(std::move(port));
    openMask |= 1u << d;
  }
  std::lock_guard lock(m_mutex);
  m_devices = std::move(opened);
  m_openMask = openMask;
  return errors;
}

void CMidiDirectInput::Close() {
  std::vector<std::unique_ptr<void, void (*)(void*)>> devices;
  {
    std::lock_guard lock(m_mutex);
    devices.swap(m_devices);
    m_openMask = 0;
  }
  // The devices stop (and their threads end) outside the lock their
  // callbacks take.
  devices.clear();
}

bool CMidiDirectInput::IsOpen() const { return OpenMask() != 0; }

std::uint32_t CMidiDirectInput::OpenMask() const {
  std::lock_guard lock(m_mutex);
  return m_openMask;
}

void CMidiDirectInput::OnMessage(std::uint32_t message, std::uint32_t timeMs, bool continuation) {
  if ((message & 0xFF) == kActiveSensing && !continuation) return;
  bool echo;
  std::uint32_t mask;
  int channel;
  {
    std::lock_guard lock(m_mutex);
    echo = m_echo;
    mask = m_echoMask;
    channel = m_echoChannel;
    // A full queue drops the newest messages and keeps the waiting ones; the echo goes on
    // regardless.
    if (m_monitorOpen && m_pending.size() < kMaxPending) m_pending.push_back({timeMs, message, continuation});
  }
  if (echo && !continuation) PlayEchoMessage(message, mask, channel);
}

std::vector<CMidiDirectInput::Message> CMidiDirectInput::TakeMonitorMessages() {
  std::lock_guard lock(m_mutex);
  std::vector<Message> out;
  out.swap(m_pending);
  return out;
}

void CMidiDirectInput::SetMonitorOpen(bool open) {
  std::lock_guard lock(m_mutex);
  m_monitorOpen = open;
  // Leftovers are dropped so that a monitor opened later does not list old messages.
  if (!open) m_pending.clear();
}

void CMidiDirectInput::SetEcho(bool on) {
  std::lock_guard lock(m_mutex);
  m_echo = on;
}

bool CMidiDirectInput::Echo() const {
  std::lock_guard lock(m_mutex);
  return m_echo;
}

void CMidiDirectInput::SetEchoTarget(std::uint32_t deviceMask, int echoChannel) {
  std::lock_guard lock(m_mutex);
  m_echoMask = deviceMask ? deviceMask : 1;
  m_echoChannel = echoChannel;
}

}  // namespace qv::playback
