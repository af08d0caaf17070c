#pragma once

// The built-in software synthesizer (FluidSynth with a General MIDI
// SoundFont): output port 0, so that a user without MIDI hardware hears the
// score. It plays live through an audio driver, or renders into a WAVE file
// following a clock (tests, tools).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/sound_font.h"
#include "platform/midi/midi_port.h"

namespace qv {
class Profile;
}

namespace qv::midi {

struct SynthSettings {
  std::filesystem::path soundFont;  // empty: DefaultSoundFont()
  std::string audioDriver;          // empty: FluidSynth's own choice
};

using qv::DefaultSoundFont;
// Profile section "Midi Devs", keys "SoundFont" and "SynthAudioDriver".
SynthSettings SynthSettingsFromProfile(const Profile& profile);

class SynthPort : public IMidiOutPort {
 public:
  using Clock = std::function<std::int64_t()>;  // nanoseconds
  ~SynthPort() override;

  // Live output. Without a usable audio device the port still opens and takes
  // messages (nothing is heard); AudioError() then says why. Null with
  // *error set when the synthesizer or the SoundFont cannot be loaded.
  static std::unique_ptr<SynthPort> OpenLive(const SynthSettings& settings, std::string* error);
  // Renders into a 16-bit stereo WAVE file: before each message the audio up
  // to clock() is rendered, time 0 being the clock at opening.
  static std::unique_ptr<SynthPort> OpenFile(const SynthSettings& settings, const std::filesystem::path& wave,
                                             Clock clock, std::string* error);
  // File output: renders up to the clock plus `tailSeconds` and closes the file.
  void Finish(double tailSeconds);

  void Send(std::uint32_t msg) override;
  void SetVolume(PortVolume which, int value) override;
  std::string Name() const override;
  const std::string& AudioError() const { return m_audioError; }
  int SampleRate() const { return m_sampleRate; }

 private:
  SynthPort() = default;
  bool Init(const SynthSettings& settings, std::string* error);
  void RenderUpToLocked(std::int64_t ns);

  struct Handles;
  std::unique_ptr<Handles> m_h;
  std::mutex m_mutex;
  Clock m_clock;
  std::int64_t m_startNs = 0;
  std::int64_t m_renderedFrames = 0;
  int m_sampleRate = 44100;
  int m_periodFrames = 64;
  bool m_finished = false;
  std::string m_audioError;
};

}  // namespace qv::midi
