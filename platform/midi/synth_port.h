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
class AtomicFileWriter;
class File;
class Profile;
}  // namespace qv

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
  // A live port without its audio device tries to open it again (it may
  // have come back since); AudioError() tells the outcome.
  void RetryAudio();
  // Renders into a 16-bit stereo WAVE file: before each message the audio up
  // to clock() is rendered, time 0 being the clock at opening.
  static std::unique_ptr<SynthPort> OpenFile(const SynthSettings& settings, const std::filesystem::path& wave,
                                             Clock clock, std::string* error);
  // The same through a safe writer, which the caller commits after Finish().
  static std::unique_ptr<SynthPort> OpenFile(const SynthSettings& settings, AtomicFileWriter& wave, Clock clock,
                                             std::string* error);
  // File output: renders up to the clock plus `tailSeconds` and completes
  // the file. False when writing failed (a full disk): WriteError() says why,
  // and nothing more was rendered after the failure.
  bool Finish(double tailSeconds);
  const std::string& WriteError() const { return m_writeError; }
  // Whether a rendering of ns nanoseconds fits into the WAVE file.
  bool HoldsRendering(std::int64_t ns) const;

  void Send(std::uint32_t msg) override;
  void SetVolume(PortVolume which, int value) override;
  std::string Name() const override;
  std::string Problem() const override { return m_audioError; }
  const std::string& AudioError() const { return m_audioError; }
  int SampleRate() const { return m_sampleRate; }

 private:
  SynthPort() = default;
  bool Init(const SynthSettings& settings, std::string* error);
  bool StartWave(Clock clock, std::string* error);
  void OpenAudioLocked();
  void RenderUpToLocked(std::int64_t ns);
  // Through the safe writer when there is one; false once a write failed.
  bool WriteLocked(const std::uint8_t* bytes, std::size_t n);
  void CompleteWaveLocked();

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
  std::string m_audioDriver;  // the one asked for, or empty
  // File output: a file of its own, or the caller's safe writer.
  std::unique_ptr<File> m_ownFile;
  AtomicFileWriter* m_writer = nullptr;
  std::uint64_t m_dataBytes = 0;
  std::string m_writeError;
};

}  // namespace qv::midi
