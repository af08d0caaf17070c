#pragma once

// CM2WDlg renders one MIDI file into a WAVE file: FluidSynth plays the file
// offline on a worker thread, each block of audio passes through the capture
// object (created through the class registry) which writes the WAVE file,
// while the caller's thread shows the progress window.
//
// The WAVE file is written under a temporary name beside the target and
// takes the target's name only when the rendering is complete, so a failed or
// broken conversion never leaves a file behind nor touches one that was there.

#include <atomic>
#include <filesystem>
#include <string>

#include "midi2wave/progress_view.h"

namespace qv::m2w {

enum M2wResult : int {
  kM2wOk = 0,
  kM2wBadMidiPath = 1,  // missing, a folder, or no folder part
  kM2wLoadFailed = 2,   // not a MIDI file that can be played
  kM2wSetupFailed = 3,  // synthesizer, SoundFont or capture object
  kM2wWaveFailed = 4,   // the WAVE file cannot be created or written
  kM2wStopped = 6,      // Break before the end
};

// The profile setting naming the SoundFont, and its default.
constexpr const char* kSoundFontSection = "Midi2Wave";
constexpr const char* kSoundFontKey = "SoundFont";

// Seconds of audio rendered after the song's end for notes to die away.
constexpr double kMaxReleaseTailSeconds = 2.0;
constexpr int kSampleRate = 44100;

class CM2WDlg {
 public:
  CM2WDlg() = default;
  CM2WDlg(const CM2WDlg&) = delete;
  CM2WDlg& operator=(const CM2WDlg&) = delete;

  // Renders midiPath into wavePath showing `view`; returns an M2wResult.
  int RunConversion(const std::string& midiPath, const std::string& wavePath, const std::string& displayName,
                    IM2wProgressView& view);
  // What the last conversion's failure was and why, with the file it concerns;
  // empty after a success.
  const std::string& LastError() const { return m_error; }

  // The SoundFont to use: the profile's setting, or the default.
  static std::filesystem::path SoundFontPath();

 private:
  int Fail(int result, std::string why);
  int Convert(const std::string& midiPath, const std::string& wavePath, const std::string& displayName,
              IM2wProgressView& view);

  std::atomic<bool> m_stop{false};
  std::string m_error;
};

// For a process stopped by a signal. Both are async-signal-safe: the first
// stops every conversion of the process as Break does (the partial WAVE file
// is then removed), the second names the partial file being written (null
// when there is none) for a handler that cannot wait.
void M2wInterrupt();
const char* M2wPartialPath();

// Maps a result to the codes callers know (0, 1, 2, 4, 5, 6 as they are, 3
// for anything else).
int M2wPublicResult(int result);

}  // namespace qv::m2w
