#include "midi2wave/m2w_dlg.h"

#include <fluidsynth.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "capturedmo/capture_params.h"
#include "capturedmo/media_object.h"
#include "midi2wave/midi_scan.h"
#include "platform/core/class_registry.h"
#include "platform/core/file.h"
#include "platform/core/profile.h"
#include "platform/core/sound_font.h"

namespace qv::m2w {

namespace {

namespace fs = std::filesystem;

// Larger MIDI files are not songs but something else.
constexpr std::uintmax_t kMaxMidiFileSize = 64u << 20;
// The song is rendered in windows of this many frames: the synthesizer takes
// a MIDI event with its voices as they stood at the start of the event's
// window, so the audio depends on where the windows begin.
constexpr int kWindowFrames = 1024;
// Windows without an event are written together, up to the most the
// synthesizer renders at once (8192 frames).
constexpr int kMostWindowsAtOnce = 8;
constexpr int kChannels = 2;
// At the synthesizer's own gain (0.2) a song peaks 17 to 32 dB under full
// scale: it plays 22 dB louder, and a limiter holds the peaks at the ceiling
// (about -1 dB), taking the gain down at once and back over 100 ms.
constexpr double kSynthGain = 2.5;
constexpr float kCeiling = 0.89f;
constexpr float kReleaseSeconds = 0.1f;
// Progress and the capture object's status are looked at every this many windows.
constexpr int kCheckEveryWindows = 16;
// Render's own result: the player went on past the song's bounds.
constexpr int kM2wPlayedOn = 100;

// Set by M2wInterrupt from a signal handler: only lock-free atomics and a
// buffer written before its flag is raised.
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_partialKnown{false};
char g_partialPath[PATH_MAX];
static_assert(std::atomic<bool>::is_always_lock_free);

// Publishes the partial file's path for the signal path while it exists.
class PartialFileNotice {
 public:
  explicit PartialFileNotice(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= sizeof g_partialPath) return;
    std::memcpy(g_partialPath, text.c_str(), text.size() + 1);
    g_partialKnown.store(true, std::memory_order_release);
  }
  ~PartialFileNotice() { g_partialKnown.store(false, std::memory_order_release); }
  PartialFileNotice(const PartialFileNotice&) = delete;
  PartialFileNotice& operator=(const PartialFileNotice&) = delete;
};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A peak limiter over interleaved stereo frames, one gain for both sides.
// It works sample by sample, so the output does not depend on how the song
// is cut into blocks.
class PeakLimiter {
 public:
  void Apply(std::span<const float> in, std::span<std::int16_t> out) {
    for (std::size_t i = 0; i + 1 < in.size() && i + 1 < out.size(); i += kChannels) {
      const float peak = std::max(std::fabs(in[i]), std::fabs(in[i + 1]));
      const float target = peak > kCeiling ? kCeiling / peak : 1.0f;
      m_gain = target < m_gain ? target : m_gain + (target - m_gain) * kReleaseStep;
      out[i] = ToSample(in[i] * m_gain);
      out[i + 1] = ToSample(in[i + 1] * m_gain);
    }
  }

 private:
  static constexpr float kReleaseStep = 1.0f / (kReleaseSeconds * kSampleRate);
  static std::int16_t ToSample(float v) {
    return static_cast<std::int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
  }
  float m_gain = 1.0f;
};

struct FluidDelete {
  void operator()(fluid_settings_t* p) const { delete_fluid_settings(p); }
  void operator()(fluid_synth_t* p) const { delete_fluid_synth(p); }
  void operator()(fluid_player_t* p) const { delete_fluid_player(p); }
};

int RenderCores() {
  if (const char* forced = std::getenv("QV_M2W_CORES")) return std::clamp(std::atoi(forced), 1, 8);
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Offline rendering on `cores` cores, driven by the samples written rather
// than by a clock.
std::unique_ptr<fluid_settings_t, FluidDelete> RenderSettings(int cores) {
  std::unique_ptr<fluid_settings_t, FluidDelete> settings(new_fluid_settings());
  if (!settings) return settings;
  fluid_settings_setnum(settings.get(), "synth.sample-rate", kSampleRate);
  fluid_settings_setint(settings.get(), "synth.audio-channels", 1);
  fluid_settings_setnum(settings.get(), "synth.gain", kSynthGain);
  fluid_settings_setint(settings.get(), "synth.threadsafe-api", 0);
  // A dry stereo path, as the song is meant to be heard without our effects.
  fluid_settings_setint(settings.get(), "synth.reverb.active", 0);
  fluid_settings_setint(settings.get(), "synth.chorus.active", 0);
  fluid_settings_setstr(settings.get(), "player.timing-source", "sample");
  // Voices render on several cores; the mix is summed in the same order, so
  // the samples do not change with the count.
  fluid_settings_setint(settings.get(), "synth.cpu-cores", cores);
  return settings;
}

// FluidSynth's player goes on for a while after the last track's end; the
// song is over at that end. The player walks every track for the song's
// length, so `totalTicks` is asked until the song is loaded (in the first
// window) and then kept.
bool SongPlaying(fluid_player_t* player, int& totalTicks) {
  if (totalTicks <= 0) totalTicks = fluid_player_get_total_ticks(player);
  return fluid_player_get_status(player) == FLUID_PLAYER_PLAYING &&
         (totalTicks <= 0 || fluid_player_get_current_tick(player) < totalTicks);
}

// The player's timing and the song's end as seen window by window, without
// sound: the windows in which it sends events, and the window at whose start
// the song is over.
struct WindowPlan {
  std::vector<int> eventWindows;  // ascending, each once
  int endWindow = -1;             // -1: not known, the song is written window by window
};

// Runs the song's player on a synthesizer without a SoundFont, which only
// counts windows: each one renders silence quickly. With QV_M2W_WINDOWS set,
// or when the player goes on past `maxWindows`, the plan is left empty and
// every window is written by itself.
WindowPlan PlanWindows(std::span<const std::uint8_t> smf, int maxWindows) {
  WindowPlan plan;
  if (std::getenv("QV_M2W_WINDOWS")) return plan;
  struct Counter {
    WindowPlan* plan;
    int window = 0;
  } counter{&plan};
  auto onEvent = [](void* data, fluid_midi_event_t*) {
    auto* c = static_cast<Counter*>(data);
    std::vector<int>& windows = c->plan->eventWindows;
    if (windows.empty() || windows.back() != c->window) windows.push_back(c->window);
    return FLUID_OK;
  };
  std::unique_ptr<fluid_settings_t, FluidDelete> settings = RenderSettings(1);
  if (!settings) return plan;
  std::unique_ptr<fluid_synth_t, FluidDelete> synth(new_fluid_synth(settings.get()));
  if (!synth) return plan;
  std::unique_ptr<fluid_player_t, FluidDelete> player(new_fluid_player(synth.get()));
  if (!player || fluid_player_set_playback_callback(player.get(), onEvent, &counter) != FLUID_OK ||
      fluid_player_add_mem(player.get(), smf.data(), smf.size()) != FLUID_OK ||
      fluid_player_play(player.get()) != FLUID_OK)
    return plan;
  std::vector<float> silence(kWindowFrames * kChannels);
  for (int totalTicks = 0; SongPlaying(player.get(), totalTicks); ++counter.window) {
    if (g_interrupted.load(std::memory_order_relaxed) || counter.window >= maxWindows) return {};
    if (fluid_synth_write_float(synth.get(), kWindowFrames, silence.data(), 0, kChannels, silence.data(), 1,
                                kChannels) != FLUID_OK)
      return {};
  }
  plan.endWindow = counter.window;
  return plan;
}

// What the file says of the song, to hold the synthesizer's player to it.
struct SongBounds {
  // The player's timing drifts from the file's by a little at each tempo
  // change; past this many windows it has lost the song (a tick count beyond
  // its integers, say) and would play on for ever.
  int maxWindows = INT_MAX;
  // The song sends channel messages before its end: a player that sends
  // none has refused the file.
  bool sounds = false;
};

SongBounds BoundsOf(const MidiSongInfo& info) {
  constexpr double kDriftFactor = 1.05, kDriftPerTempoSeconds = 0.005, kSlackSeconds = 30;
  const double seconds = info.seconds * kDriftFactor + info.tempoChanges * kDriftPerTempoSeconds + kSlackSeconds;
  SongBounds b;
  b.maxWindows = static_cast<int>(std::min<double>(std::ceil(seconds * kSampleRate / kWindowFrames), INT_MAX));
  b.sounds = info.firstChannelTick < info.endTick;
  return b;
}

// A synthesizer with the song queued on its player, driven by the samples it
// writes rather than by a clock, so that it renders as fast as it can.
class FluidSong {
 public:
  ~FluidSong() {
    m_player.reset();  // before the synthesizer it plays on
    m_synth.reset();
  }

  int Setup(const fs::path& soundFont, std::span<const std::uint8_t> smf, const SongBounds& bounds, std::string& why) {
    m_bounds = bounds;
    std::error_code ec;
    if (!fs::is_regular_file(soundFont, ec)) {
      why = "SoundFont " + Quoted(soundFont.string()) + ": " + (ec ? ec.message() : std::strerror(ENOENT));
      return kM2wSetupFailed;
    }
    why = "the synthesizer cannot be set up";
    m_settings = RenderSettings(RenderCores());
    if (!m_settings) return kM2wSetupFailed;
    m_synth.reset(new_fluid_synth(m_settings.get()));
    if (!m_synth) return kM2wSetupFailed;
    // Planned while the SoundFont loads; only after the first synthesizer is
    // made, which sets up the library's shared tables.
    std::optional<std::thread> planner;
    try {
      planner.emplace([this, smf] {
        try {
          m_plan = PlanWindows(smf, m_bounds.maxWindows);
        } catch (const std::bad_alloc&) {
          m_plan = {};
        }
      });
    } catch (const std::system_error&) {
      // No thread for it: the song is written window by window.
    }
    const int loaded = fluid_synth_sfload(m_synth.get(), soundFont.c_str(), 1);
    if (planner) planner->join();
    if (loaded == FLUID_FAILED) {
      why = "SoundFont " + Quoted(soundFont.string()) + " cannot be loaded by the synthesizer";
      return kM2wSetupFailed;
    }
    m_player.reset(new_fluid_player(m_synth.get()));
    // The synthesizer takes the events as it would without us; we count them.
    auto onEvent = [](void* data, fluid_midi_event_t* event) {
      auto* self = static_cast<FluidSong*>(data);
      ++self->m_eventsSent;
      return fluid_synth_handle_midi_event(self->m_synth.get(), event);
    };
    if (!m_player || fluid_player_set_playback_callback(m_player.get(), onEvent, this) != FLUID_OK ||
        fluid_player_add_mem(m_player.get(), smf.data(), smf.size()) != FLUID_OK ||
        fluid_player_play(m_player.get()) != FLUID_OK) {
      why = "the synthesizer's player refuses the song";
      return kM2wSetupFailed;
    }
    why.clear();
    return kM2wOk;
  }

  bool Playing() { return SongPlaying(m_player.get(), m_totalTicks); }
  bool Write(std::span<std::int16_t> block) {
    m_mix.resize(block.size());
    if (fluid_synth_write_float(m_synth.get(), static_cast<int>(block.size() / kChannels), m_mix.data(), 0, kChannels,
                                m_mix.data(), 1, kChannels) != FLUID_OK)
      return false;
    m_limiter.Apply(m_mix, block);
    return true;
  }
  const WindowPlan& Plan() const { return m_plan; }
  const SongBounds& Bounds() const { return m_bounds; }
  // The player ended without sending any of the song's messages: it could
  // not read the file.
  bool Refused() const { return m_bounds.sounds && m_eventsSent == 0; }
  int Tick() const { return fluid_player_get_current_tick(m_player.get()); }
  int TotalTicks() const { return m_totalTicks; }  // known once Playing() has seen the song loaded
  void AllNotesOff() { fluid_synth_all_notes_off(m_synth.get(), -1); }
  int ActiveVoices() const { return fluid_synth_get_active_voice_count(m_synth.get()); }

 private:
  std::unique_ptr<fluid_settings_t, FluidDelete> m_settings;
  std::unique_ptr<fluid_synth_t, FluidDelete> m_synth;
  std::unique_ptr<fluid_player_t, FluidDelete> m_player;
  int m_totalTicks = 0;
  WindowPlan m_plan;
  SongBounds m_bounds;
  std::uint64_t m_eventsSent = 0;
  std::vector<float> m_mix;
  PeakLimiter m_limiter;
};

// The capture object writing the WAVE file, reached through the class registry.
class CaptureSink {
 public:
  // The file written is a temporary one; messages name the file the user asked for.
  int Open(const std::string& wavePath, const std::string& shownPath, std::string& why) {
    why = "the capture object is not available";
    m_object = ClassRegistry().CreateInstance(cap::kClassIdCDXDORN);
    m_media = m_object.Query<cap::IMediaObject>(cap::kIidIMediaObject);
    m_inPlace = m_object.Query<cap::IMediaObjectInPlace>(cap::kIidIMediaObjectInPlace);
    m_params = m_object.Query<cap::ICaptureParams>(cap::kIidICaptureParams);
    if (!m_media || !m_inPlace || !m_params) return kM2wSetupFailed;
    cap::MediaType type = cap::MediaType::Audio(cap::WaveFormat::Pcm(kChannels, kSampleRate, 16));
    if (cap::Failed(m_media->SetInputType(0, &type, 0)) || cap::Failed(m_media->SetOutputType(0, &type, 0)))
      return kM2wSetupFailed;
    const int named = Name(wavePath);
    why = named == kM2wOk ? "" : "the capture object cannot write " + Quoted(shownPath);
    return named;
  }

  bool Process(std::span<std::int16_t> block) {
    return !cap::Failed(m_inPlace->Process(static_cast<std::uint32_t>(block.size() * sizeof(std::int16_t)),
                                           reinterpret_cast<std::uint8_t*>(block.data()), 0, 0));
  }

  bool WriteFailed() {
    cap::CaptureParams p;
    return cap::Failed(m_params->GetParams(&p)) || p.status != cap::kStatusOk;
  }

  // Closes the file; a failed write or close is reported here.
  int Close() {
    if (!m_params) return kM2wOk;
    return Name("");
  }

 private:
  int Name(const std::string& path) {
    cap::CaptureParams p;
    if (cap::Failed(m_params->GetParams(&p))) return kM2wSetupFailed;
    // The block holds 259 bytes of path; a longer one would name another file.
    if (!p.SetOutputFile(path)) return kM2wWaveFailed;
    if (cap::Failed(m_params->SetParams(&p)) || cap::Failed(m_params->GetParams(&p))) return kM2wSetupFailed;
    return p.status == cap::kStatusOk ? kM2wOk : kM2wWaveFailed;
  }

  PlugInInstance m_object;
  cap::IMediaObject* m_media = nullptr;
  cap::IMediaObjectInPlace* m_inPlace = nullptr;
  cap::ICaptureParams* m_params = nullptr;
};

// The capture object tells only that a write of its failed. The same write
// made here, past the end of the partial file, gives the system's reason (a
// full disk, a file size limit); empty when it works now.
std::string WriteFailureCause(File& partial) {
  constexpr std::size_t kProbeBytes = 64 * 1024;  // the capture object's buffer
  const std::vector<std::uint8_t> zeros(kProbeBytes);
  try {
    partial.Seek(0, File::Origin::End);
    partial.Write(zeros.data(), zeros.size());
    partial.Flush();
  } catch (const FileException& e) {
    // Its text would name the temporary file rather than the user's.
    return e.osError() ? std::strerror(e.osError()) : std::string();
  }
  return {};
}

std::string WithCause(std::string why, File& partial) {
  const std::string cause = WriteFailureCause(partial);
  return cause.empty() ? why : why + ": " + cause;
}

int CheckMidiPath(const std::string& path, std::string& why) {
  if (path.empty() || path.find('/') == std::string::npos) {
    why = "MIDI path " + Quoted(path) + " has no folder";
    return kM2wBadMidiPath;
  }
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    why = Quoted(path) + ": " + (ec ? ec.message() : std::strerror(ENOENT));
    return kM2wBadMidiPath;
  }
  if (fs::is_directory(st)) {
    why = Quoted(path) + ": " + std::strerror(EISDIR);
    return kM2wBadMidiPath;
  }
  return kM2wOk;
}

int LoadMidi(const std::string& path, std::vector<std::uint8_t>& smf, SongBounds& bounds, std::string& why) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    why = Quoted(path) + ": " + ec.message();
    return kM2wLoadFailed;
  }
  if (size > kMaxMidiFileSize) {
    why = Quoted(path) + ": " + std::to_string(size) + " bytes, too large for a MIDI file";
    return kM2wLoadFailed;
  }
  try {
    std::vector<std::uint8_t> file = ReadWholeFile(path);
    std::span<const std::uint8_t> song = M2wUnwrapRiffMidi(file);
    bounds = BoundsOf(M2wScanMidi(song));
    smf.assign(song.begin(), song.end());
  } catch (const FileException& e) {
    why = e.what();
    return kM2wLoadFailed;
  } catch (const FormatError& e) {
    why = Quoted(path) + ": " + e.what();
    return kM2wLoadFailed;
  }
  return kM2wOk;
}

// How many windows the write starting at `window` covers: up to the next
// window with an event or the song's end, as the plan has them, so the
// synthesizer takes every event as it did window by window.
int WindowsToWrite(const WindowPlan& plan, int window, std::vector<int>::const_iterator& nextEvent) {
  if (plan.endWindow <= window) return 1;
  while (nextEvent != plan.eventWindows.end() && *nextEvent <= window) ++nextEvent;
  int until = std::min(window + kMostWindowsAtOnce, plan.endWindow);
  if (nextEvent != plan.eventWindows.end()) until = std::min(until, *nextEvent);
  return until - window;
}

int Render(FluidSong& song, CaptureSink& sink, IM2wProgressView& view, const std::atomic<bool>& stop) {
  std::vector<std::int16_t> buffer(static_cast<std::size_t>(kMostWindowsAtOnce) * kWindowFrames * kChannels);
  auto render = [&](int windows) {
    std::span<std::int16_t> block(buffer.data(), static_cast<std::size_t>(windows) * kWindowFrames * kChannels);
    return song.Write(block) && sink.Process(block);
  };
  auto nextEvent = song.Plan().eventWindows.cbegin();
  for (int window = 0, nextCheck = kCheckEveryWindows; song.Playing();) {
    if (stop || g_interrupted.load(std::memory_order_relaxed)) return kM2wStopped;
    if (window >= song.Bounds().maxWindows) return kM2wPlayedOn;
    const int windows = WindowsToWrite(song.Plan(), window, nextEvent);
    if (!render(windows)) return kM2wSetupFailed;
    window += windows;
    if (window >= nextCheck) {
      nextCheck = window + kCheckEveryWindows;
      if (sink.WriteFailed()) return kM2wWaveFailed;
      view.SetProgress(song.Tick(), song.TotalTicks());
    }
  }
  if (song.Refused()) return kM2wLoadFailed;
  // Notes the song leaves hanging stop; released ones may ring a little.
  song.AllNotesOff();
  for (int frames = 0; frames < kMaxReleaseTailSeconds * kSampleRate && song.ActiveVoices() > 0;
       frames += kWindowFrames) {
    if (stop || g_interrupted.load(std::memory_order_relaxed)) return kM2wStopped;
    if (!render(1)) return kM2wSetupFailed;
  }
  view.SetProgress(song.TotalTicks(), song.TotalTicks());
  return kM2wOk;
}

}  // namespace

std::string M2wPercentText(int position, int length) {
  if (length <= 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::int64_t{position} * 100 / length));
  return text;
}

fs::path CM2WDlg::SoundFontPath() {
  std::string configured = AppProfile().GetString(kSoundFontSection, kSoundFontKey);
  return configured.empty() ? DefaultSoundFont() : fs::path(configured);
}

int CM2WDlg::Fail(int result, std::string why) {
  m_error = std::move(why);
  return result;
}

int CM2WDlg::RunConversion(const std::string& midiPath, const std::string& wavePath, const std::string& displayName,
                           IM2wProgressView& view) {
  m_error.clear();
  const int result = Convert(midiPath, wavePath, displayName, view);
  if (result == kM2wStopped && m_error.empty())
    m_error = "stopped before the end; " + Quoted(wavePath) + " left as it was";
  return result;
}

int CM2WDlg::Convert(const std::string& midiPath, const std::string& wavePath, const std::string& displayName,
                     IM2wProgressView& view) {
  std::string why;
  if (int r = CheckMidiPath(midiPath, why)) return Fail(r, why);
  std::vector<std::uint8_t> smf;
  SongBounds bounds;
  if (int r = LoadMidi(midiPath, smf, bounds, why)) return Fail(r, why);
  FluidSong song;
  if (int r = song.Setup(SoundFontPath(), smf, bounds, why)) return Fail(r, why);

  // Written under a temporary name; removed unless committed.
  std::optional<AtomicFileWriter> out;
  try {
    if (wavePath.empty()) return Fail(kM2wWaveFailed, "no WAVE path");
    out.emplace(wavePath);
  } catch (const FileException& e) {
    return Fail(kM2wWaveFailed, e.what());
  }
  PartialFileNotice partial(out->file().Path());
  CaptureSink sink;
  if (int r = sink.Open(out->file().Path().string(), wavePath, why))
    return Fail(r, r == kM2wWaveFailed ? WithCause(why, out->file()) : why);

  m_stop = false;
  int rendered = kM2wSetupFailed;
  std::thread worker([&] {
    try {
      rendered = Render(song, sink, view, m_stop);
    } catch (...) {
      rendered = kM2wSetupFailed;
    }
    view.Finish();
  });
  view.RunModal(displayName, [this] { m_stop = true; });
  worker.join();

  int closed = sink.Close();
  if (rendered == kM2wSetupFailed)
    return Fail(rendered, "the synthesizer or the capture object failed while rendering");
  if (rendered == kM2wLoadFailed)
    return Fail(rendered, Quoted(midiPath) + ": the synthesizer cannot read the song and plays nothing");
  if (rendered == kM2wPlayedOn)
    return Fail(kM2wLoadFailed, Quoted(midiPath) + ": the synthesizer loses the song's timing and plays on past " +
                                    std::to_string(std::int64_t{bounds.maxWindows} * kWindowFrames / kSampleRate) +
                                    " seconds");
  if (rendered == kM2wWaveFailed)
    return Fail(rendered, WithCause("writing " + Quoted(wavePath) + " failed", out->file()));
  if (rendered != kM2wOk) return rendered;
  if (closed != kM2wOk) return Fail(closed, WithCause("closing " + Quoted(wavePath) + " failed", out->file()));
  try {
    out->Commit();
  } catch (const FileException& e) {
    return Fail(kM2wWaveFailed, e.what());
  }
  return kM2wOk;
}

void M2wInterrupt() { g_interrupted.store(true); }

const char* M2wPartialPath() { return g_partialKnown.load(std::memory_order_acquire) ? g_partialPath : nullptr; }

int M2wPublicResult(int result) {
  switch (result) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
      return result;
    default:
      return kM2wSetupFailed;
  }
}

}  // namespace qv::m2w
