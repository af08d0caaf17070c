/*
 * Feeds MIDI messages to a FluidSynth synthesizer that either plays through an audio driver or is
 * rendered into a WAVE file. In live use the driver draws the audio by itself. In file use each
 * message first renders the audio up to the clock and then changes the synthesizer, so it is heard
 * from that point on. The header is written with zero sizes at opening and written again by
 * Finish(), which ends the rendering. The first write error is kept and stops all later writing.
 * Methods ending in Locked expect the mutex to be held or the port not yet to be shared.
 */
#include "platform/midi/synth_port.h"

#include <fluidsynth.h>

#include <array>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/core/file.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"

namespace qv::midi {

struct SynthPort::Handles {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
};

namespace {

// The WAVE file written: 16-bit stereo PCM.
//   0 "RIFF" size  8 "WAVE"  12 "fmt " 16  20 PCM format (16 bytes)  36 "data" size  44 samples
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr std::uint16_t kPcmFormat = 1;
constexpr std::size_t kWaveHeaderSize = 44;
constexpr std::size_t kRiffSizeAt = 4, kFmtAt = 12, kDataAt = 36, kDataSizeAt = 40;
constexpr std::uint32_t kFmtSize = 16;
// RIFF sizes are 32 bits.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFu - kWaveHeaderSize;

std::array<std::uint8_t, kWaveHeaderSize> WaveHeader(int sampleRate, std::uint32_t dataBytes) {
  std::array<std::uint8_t, kWaveHeaderSize> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out its own tag and size field: 1000 data bytes give 1036.
  PutU32LE(h.data() + kRiffSizeAt, dataBytes + kWaveHeaderSize - 8);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + kFmtAt, "fmt ", 4);
  std::uint8_t* f = h.data() + kFmtAt + 4;
  PutU32LE(f, kFmtSize);
  PutU16LE(f + 4, kPcmFormat);
  PutU16LE(f + 6, kChannels);
  PutU32LE(f + 8, static_cast<std::uint32_t>(sampleRate));
  // Bytes per second: 44100 * 2 * 2 = 176400.
  PutU32LE(f + 12, static_cast<std::uint32_t>(sampleRate * kChannels * kBytesPerSample));
  PutU16LE(f + 16, kChannels * kBytesPerSample);
  PutU16LE(f + 18, 8 * kBytesPerSample);
  std::memcpy(h.data() + kDataAt, "data", 4);
  PutU32LE(h.data() + kDataSizeAt, dataBytes);
  return h;
}

}  // namespace

SynthSettings SynthSettingsFromProfile(const Profile& profile) {
  SynthSettings s;
  s.soundFont = profile.GetString("Midi Devs", "SoundFont");
  s.audioDriver = profile.GetString("Midi Devs", "SynthAudioDriver");
  return s;
}

namespace {

// FluidSynth says why it failed only in its log: its first error goes to
// the thread that gathers it, and nowhere else.
thread_local std::string* t_fluidErrors = nullptr;

// The first error is the cause; what follows repeats it. The name of the
// function that failed means nothing to a user.
void KeepFluidError(int, const char* message, void*) {
  if (!t_fluidErrors || !t_fluidErrors->empty() || !message) return;
  std::string_view text = message;
  // Cuts a prefix such as "some_call(): " only when it is a single word. If a space comes before
  // the "(): ", the text is kept whole.
  if (const auto call = text.find("(): "); call != std::string_view::npos && text.find(' ') > call)
    text.remove_prefix(call + 4);
  *t_fluidErrors = text;
}

// The log functions are set for the whole process, so they are installed once. Warnings and lower
// levels are dropped.
void QuietFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR}) fluid_set_log_function(level, &KeepFluidError, nullptr);
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, nullptr, nullptr);
  });
}

// The first error FluidSynth reports on this thread while it lives.
class FluidErrors {
 public:
  // Collectors can nest: the inner one takes the errors while it lives, then the outer one takes
  // over again. They must therefore end in reverse order, on the thread that made them.
  FluidErrors() : m_outer(t_fluidErrors) { t_fluidErrors = &text; }
  ~FluidErrors() { t_fluidErrors = m_outer; }
  FluidErrors(const FluidErrors&) = delete;
  FluidErrors& operator=(const FluidErrors&) = delete;
  std::string text;

 private:
  std::string* m_outer;
};

}  // namespace

SynthPort::~SynthPort() {
  if (!m_h) return;
  // A file port dropped without Finish() still gets its sizes filled in. A caller's writer must
  // therefore outlive the port unless Finish() has already run.
  if ((m_ownFile || m_writer) && !m_finished) Finish(0);
  // Reverse order of creation: the driver draws on the synthesizer, and the synthesizer uses the
  // settings.
  if (m_h->driver) delete_fluid_audio_driver(m_h->driver);
  if (m_h->synth) delete_fluid_synth(m_h->synth);
  if (m_h->settings) delete_fluid_settings(m_h->settings);
}

bool SynthPort::Init(const SynthSettings& settings, std::string* error) {
  QuietFluidLog();
  // Set before anything can fail, so that the destructor frees whatever was created when this
  // returns false.
  m_h = std::make_unique<Handles>();
  m_h->settings = new_fluid_settings();
  if (m_h->settings) m_h->synth = new_fluid_synth(m_h->settings);
  if (!m_h->synth) {
    if (error) *error = LoadResString(30103);
    return false;
  }
  const std::filesystem::path font = settings.soundFont.empty() ? DefaultSoundFont() : settings.soundFont;
  FluidErrors errors;
  if (fluid_synth_sfload(m_h->synth, font.c_str(), 1) == FLUID_FAILED) {
    if (error) *error = FormatResString(30104, {font.string()}) + (errors.text.empty() ? "" : "\n" + errors.text);
    return false;
  }
  double rate = 44100;
  fluid_settings_getnum(m_h->settings, "synth.sample-rate", &rate);
  m_sampleRate = static_cast<int>(rate);
  fluid_settings_getint(m_h->settings, "audio.period-size", &m_periodFrames);
  // A period of 0 would divide by zero in HoldsRendering() and keep the rendering loop from
  // advancing.
  if (m_periodFrames <= 0) m_periodFrames = 64;
  return true;
}

std::unique_ptr<SynthPort> SynthPort::OpenLive(const SynthSettings& settings, std::string* error) {
  std::unique_ptr<SynthPort> port(new SynthPort);
  if (!port->Init(settings, error)) return nullptr;
  port->m_audioDriver = settings.audioDriver;
  std::lock_guard lock(port->m_mutex);
  port->OpenAudioLocked();
  return port;
}

void SynthPort::RetryAudio() {
  std::lock_guard lock(m_mutex);
  // A driver on a file port would draw frames from the same synthesizer, and they would be missing
  // from the file.
  if (!m_ownFile && !m_writer) OpenAudioLocked();
}

void SynthPort::OpenAudioLocked() {
  if (m_h->driver) return;
  if (!m_audioDriver.empty()) fluid_settings_setstr(m_h->settings, "audio.driver", m_audioDriver.c_str());
  FluidErrors errors;
  m_h->driver = new_fluid_audio_driver(m_h->settings, m_h->synth);
  if (m_h->driver) {
    m_audioError.clear();
    return;
  }
  m_audioError = LoadResString(30105);
  if (!errors.text.empty()) m_audioError += "\n" + errors.text;
}

std::unique_ptr<SynthPort> SynthPort::OpenFile(const SynthSettings& settings, const std::filesystem::path& wave,
                                               Clock clock, std::string* error) {
  std::unique_ptr<SynthPort> port(new SynthPort);
  if (!port->Init(settings, error)) return nullptr;
  try {
    port->m_ownFile = std::make_unique<File>(wave, File::modeWrite | File::modeCreate);
  } catch (const FileException& e) {
    if (error) *error = e.what();
    return nullptr;
  }
  return port->StartWave(std::move(clock), error) ? std::move(port) : nullptr;
}

std::unique_ptr<SynthPort> SynthPort::OpenFile(const SynthSettings& settings, AtomicFileWriter& wave, Clock clock,
                                               std::string* error) {
  std::unique_ptr<SynthPort> port(new SynthPort);
  if (!port->Init(settings, error)) return nullptr;
  // Borrowed, not owned: the caller keeps the writer alive and commits it.
  port->m_writer = &wave;
  return port->StartWave(std::move(clock), error) ? std::move(port) : nullptr;
}

bool SynthPort::StartWave(Clock clock, std::string* error) {
  const auto header = WaveHeader(m_sampleRate, 0);  // sizes completed at the end
  if (!WriteLocked(header.data(), header.size())) {
    if (error) *error = m_writeError;
    return false;
  }
  // Set only after the header is written, since Finish() takes an empty clock as a sign that there
  // is no header. The clock passed in must be callable, as it is called at once.
  m_clock = std::move(clock);
  m_startNs = m_clock();
  return true;
}

bool SynthPort::WriteLocked(const std::uint8_t* bytes, std::size_t n) {
  // The first error sticks: after a failed write nothing more is appended, so the file has no gap
  // in the middle.
  if (!m_writeError.empty()) return false;
  try {
    if (m_writer) m_writer->Write(bytes, n);
    else m_ownFile->Write(bytes, n);
  } catch (const FileException& e) {
    m_writeError = e.what();
    return false;
  }
  return true;
}

bool SynthPort::HoldsRendering(std::int64_t ns) const {
  // Dividing by 1000 first keeps the product within 64 bits for long times. Rounding up to whole
  // periods follows the rendering loop: one second at 44100 Hz with periods of 64 is 690 periods,
  // or 176640 bytes.
  const std::int64_t frames = ns / 1000 * m_sampleRate / 1000000;
  const std::int64_t periods = (frames + m_periodFrames - 1) / m_periodFrames;
  return static_cast<std::uint64_t>(periods) * static_cast<std::uint64_t>(m_periodFrames) * kChannels *
             kBytesPerSample <=
         kMaxDataBytes;
}

// Renders whole periods until the target is reached, so the audio may run ahead by less than one
// period. At 44100 Hz with periods of 64, 10 ms asks for 441 frames and gets 448; a message within
// the next 7 frames then renders nothing more.
void SynthPort::RenderUpToLocked(std::int64_t ns) {
  if ((!m_ownFile && !m_writer) || m_finished) return;
  const std::int64_t target = (ns - m_startNs) * m_sampleRate / 1000000000;
  std::vector<std::int16_t> block(static_cast<std::size_t>(m_periodFrames) * kChannels);
  std::vector<std::uint8_t> bytes(block.size() * kBytesPerSample);
  while (m_renderedFrames < target && m_writeError.empty()) {
    // Checked before rendering, so that the data size always fits the 32-bit header fields.
    if (m_dataBytes + bytes.size() > kMaxDataBytes) {
      m_writeError = "the rendering is longer than a WAVE file holds";
      break;
    }
    // Left and right share one buffer, starting at 0 and 1 and stepping by 2, which interleaves
    // them as the WAVE file needs.
    if (fluid_synth_write_s16(m_h->synth, m_periodFrames, block.data(), 0, kChannels, block.data(), 1, kChannels) !=
        FLUID_OK)
      break;
    for (std::size_t i = 0; i < block.size(); ++i)
      PutU16LE(bytes.data() + kBytesPerSample * i, static_cast<std::uint16_t>(block[i]));
    if (!WriteLocked(bytes.data(), bytes.size())) break;
    m_dataBytes += bytes.size();
    m_renderedFrames += m_periodFrames;
  }
}

void SynthPort::CompleteWaveLocked() {
  if (!m_writeError.empty()) return;
  const auto header = WaveHeader(m_sampleRate, static_cast<std::uint32_t>(m_dataBytes));
  try {
    File& file = m_writer ? m_writer->file() : *m_ownFile;
    // The new header has the same 44 bytes as the first one, so it replaces it without touching
    // the samples.
    file.Seek(0);
  } catch (const FileException& e) {
    m_writeError = e.what();
    return;
  }
  if (!WriteLocked(header.data(), header.size())) return;
  // Closed here so that an error on closing still reaches the caller of Finish(). The caller's
  // writer stays open for the commit.
  if (m_ownFile) {
    try {
      m_ownFile->Close();
    } catch (const FileException& e) {
      m_writeError = e.what();
    }
  }
}

bool SynthPort::Finish(double tailSeconds) {
  std::lock_guard lock(m_mutex);
  // A live port has nothing to finish and reports success; a second call repeats the first
  // outcome.
  if ((!m_ownFile && !m_writer) || m_finished) return m_writeError.empty();
  // Without a clock the header was never written: there is nothing to finish.
  if (!m_clock) return false;
  RenderUpToLocked(m_clock() + static_cast<std::int64_t>(tailSeconds * 1e9));
  // From here on messages still reach the synthesizer but add no audio, which would land behind
  // the completed header.
  m_finished = true;
  CompleteWaveLocked();
  return m_writeError.empty();
}

void SynthPort::Send(std::uint32_t msg) {
  const std::uint8_t status = StatusOf(msg);
  if (ShortMessageLength(status) == 0) return;
  const int ch = status & 0x0F;
  const int d1 = Data1Of(msg) & 0x7F;
  const int d2 = Data2Of(msg) & 0x7F;
  std::lock_guard lock(m_mutex);
  // Must come before the message is applied, or the audio leading up to it would already contain
  // its effect.
  if (m_clock) RenderUpToLocked(m_clock());
  fluid_synth_t* s = m_h->synth;
  switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(s, ch, d1);
      break;
    case 0x90:
      // By the MIDI standard a note-on with velocity 0 is a note-off.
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
      // Joins two 7-bit halves, low one first: 0x00 and 0x40 give 8192, the centre position.
      fluid_synth_pitch_bend(s, ch, d1 | d2 << 7);
      break;
    default:
      // Of the system messages only reset has an effect here.
      if (status == 0xFF) fluid_synth_system_reset(s);
      break;
  }
}

void SynthPort::SetVolume(PortVolume which, int value) {
  // The synthesizer has one output level: the general volume sets it, 100
  // being FluidSynth's usual gain.
  if (which != PortVolume::General) return;
  std::lock_guard lock(m_mutex);
  // A value of 50 gives a gain of 0.1, and 127 gives 0.254.
  fluid_synth_set_gain(m_h->synth, 0.2f * static_cast<float>(value & 0x7F) / 100.0f);
}

std::string SynthPort::Name() const { return LoadResString(30101); }

}  // namespace qv::midi
