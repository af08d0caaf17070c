#include "platform/midi/synth_port.h"

#include <fluidsynth.h>

#include <system_error>

#include "platform/core/profile.h"
#include "platform/core/resources.h"

namespace qv::midi {

struct SynthPort::Handles {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  fluid_file_renderer_t* renderer = nullptr;
};

SynthSettings SynthSettingsFromProfile(const Profile& profile) {
  SynthSettings s;
  s.soundFont = profile.GetString("Midi Devs", "SoundFont");
  s.audioDriver = profile.GetString("Midi Devs", "SynthAudioDriver");
  return s;
}

namespace {
void QuietFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
  });
}
}  // namespace

SynthPort::~SynthPort() {
  if (!m_h) return;
  if (m_h->renderer && !m_finished) Finish(0);
  if (m_h->driver) delete_fluid_audio_driver(m_h->driver);
  if (m_h->renderer) delete_fluid_file_renderer(m_h->renderer);
  if (m_h->synth) delete_fluid_synth(m_h->synth);
  if (m_h->settings) delete_fluid_settings(m_h->settings);
}

bool SynthPort::Init(const SynthSettings& settings, std::string* error) {
  QuietFluidLog();
  m_h = std::make_unique<Handles>();
  m_h->settings = new_fluid_settings();
  if (m_h->settings) m_h->synth = new_fluid_synth(m_h->settings);
  if (!m_h->synth) {
    if (error) *error = LoadResString(30103);
    return false;
  }
  const std::filesystem::path font = settings.soundFont.empty() ? DefaultSoundFont() : settings.soundFont;
  if (fluid_synth_sfload(m_h->synth, font.c_str(), 1) == FLUID_FAILED) {
    if (error) *error = FormatResString(30104, {font.string()});
    return false;
  }
  double rate = 44100;
  fluid_settings_getnum(m_h->settings, "synth.sample-rate", &rate);
  m_sampleRate = static_cast<int>(rate);
  fluid_settings_getint(m_h->settings, "audio.period-size", &m_periodFrames);
  if (m_periodFrames <= 0) m_periodFrames = 64;
  return true;
}

std::unique_ptr<SynthPort> SynthPort::OpenLive(const SynthSettings& settings, std::string* error) {
  std::unique_ptr<SynthPort> port(new SynthPort);
  if (!port->Init(settings, error)) return nullptr;
  if (!settings.audioDriver.empty())
    fluid_settings_setstr(port->m_h->settings, "audio.driver", settings.audioDriver.c_str());
  port->m_h->driver = new_fluid_audio_driver(port->m_h->settings, port->m_h->synth);
  if (!port->m_h->driver) port->m_audioError = LoadResString(30105);
  return port;
}

std::unique_ptr<SynthPort> SynthPort::OpenFile(const SynthSettings& settings, const std::filesystem::path& wave,
                                               Clock clock, std::string* error) {
  std::unique_ptr<SynthPort> port(new SynthPort);
  if (!port->Init(settings, error)) return nullptr;
  fluid_settings_setstr(port->m_h->settings, "audio.file.name", wave.c_str());
  fluid_settings_setstr(port->m_h->settings, "audio.file.type", "wav");
  fluid_settings_setstr(port->m_h->settings, "audio.file.format", "s16");
  port->m_h->renderer = new_fluid_file_renderer(port->m_h->synth);
  if (!port->m_h->renderer) {
    if (error) *error = FormatResString(30106, {wave.string()});
    return nullptr;
  }
  port->m_clock = std::move(clock);
  port->m_startNs = port->m_clock();
  return port;
}

void SynthPort::RenderUpToLocked(std::int64_t ns) {
  if (!m_h->renderer || m_finished) return;
  const std::int64_t target = (ns - m_startNs) * m_sampleRate / 1000000000;
  while (m_renderedFrames < target) {
    if (fluid_file_renderer_process_block(m_h->renderer) != FLUID_OK) break;
    m_renderedFrames += m_periodFrames;
  }
}

void SynthPort::Finish(double tailSeconds) {
  std::lock_guard lock(m_mutex);
  if (!m_h->renderer || m_finished) return;
  RenderUpToLocked(m_clock() + static_cast<std::int64_t>(tailSeconds * 1e9));
  m_finished = true;
  // Deleting the renderer writes the WAVE header sizes and closes the file.
  delete_fluid_file_renderer(m_h->renderer);
  m_h->renderer = nullptr;
}

void SynthPort::Send(std::uint32_t msg) {
  const std::uint8_t status = StatusOf(msg);
  if (ShortMessageLength(status) == 0) return;
  const int ch = status & 0x0F;
  const int d1 = Data1Of(msg) & 0x7F;
  const int d2 = Data2Of(msg) & 0x7F;
  std::lock_guard lock(m_mutex);
  if (m_clock) RenderUpToLocked(m_clock());
  fluid_synth_t* s = m_h->synth;
  switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(s, ch, d1);
      break;
    case 0x90:
      if (d2 == 0) fluid_synth_noteoff(s, ch, d1);
      else fluid_synth_noteon(s, ch, d1, d2);
      break;
    case 0xA0:
      fluid_synth_key_pressure(s, ch, d1, d2);
      break;
    case 0xB0:
      fluid_synth_cc(s, ch, d1, d2);
      break;
    case 0xC0:
      fluid_synth_program_change(s, ch, d1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(s, ch, d1);
      break;
    case 0xE0:
      fluid_synth_pitch_bend(s, ch, d1 | d2 << 7);
      break;
    default:
      if (status == 0xFF) fluid_synth_system_reset(s);
      break;
  }
}

void SynthPort::SetVolume(PortVolume which, int value) {
  // The synthesizer has one output level: the general volume sets it, 100
  // being FluidSynth's usual gain.
  if (which != PortVolume::General) return;
  std::lock_guard lock(m_mutex);
  fluid_synth_set_gain(m_h->synth, 0.2f * static_cast<float>(value & 0x7F) / 100.0f);
}

std::string SynthPort::Name() const { return LoadResString(30101); }

}  // namespace qv::midi
