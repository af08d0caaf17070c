#pragma once

// Adding one file to the track list: MIDI files are rendered to a WAVE file
// the user names, scores go to MIDI through the program's callback first.

#include <functional>
#include <memory>
#include <string>

#include "cdwriter/cdw_settings.h"
#include "cdwriter/cdw_track_list.h"

namespace qv::cdw {

// The program's score-to-MIDI callback: nonzero when the MIDI file was written.
using EnfToMidiCallback = int (*)(const char* scorePath, const char* midiPath);
// The renderer's entry point; 0 when the WAVE file was written.
using Midi2WaveFn = int (*)(const char* midiPath, const char* wavePath, const char* displayName);

// The renderer's results.
enum RenderResult : int {
  kRenderOk = 0,
  kRenderBadMidiPath = 1,
  kRenderLoadFailed = 2,
  kRenderSetupFailed = 3,
  kRenderWaveFailed = 4,
  kRenderWaveFailedToo = 5,
  kRenderStopped = 6,
};

// What adding asks of the user.
class ICdwPrompts {
 public:
  virtual ~ICdwPrompts() = default;
  // A notice; with a flag, a "Don't show" box whose tick clears the flag.
  virtual void Notice(const std::string& text, int* showFlag) = 0;
  // Continue or Cancel with the "Don't show" box; `showFlag` := box clear.
  virtual bool Ask(const std::string& text, int& showFlag) = 0;
  virtual void Error(const std::string& text) = 0;
  // The WAVE file to write; empty when the user cancels.
  virtual std::string TargetWaveName(const std::string& folder, const std::string& name) = 0;
};

class CdwAdder {
 public:
  CdwAdder(TrackList& list, CdwSettings& settings, ICdwPrompts& prompts)
      : m_list(list), m_settings(settings), m_prompts(prompts) {}

  void SetRenderer(Midi2WaveFn fn) { m_midi2Wave = fn; }
  bool HasRenderer() const { return m_midi2Wave != nullptr; }
  void SetScoreConverter(EnfToMidiCallback fn) { m_enfToMidi = fn; }
  // Run now and then during a folder search so the window stays alive.
  void SetPump(std::function<void()> pump) { m_pump = std::move(pump); }

  // True when a row was added. `showErrors` is false for a folder search.
  bool AddFile(const std::string& path, bool showErrors);

  // Files of the folder with a listed extension, in the order found; stops
  // after the entry during which `breakRequested` became true.
  int SearchFolder(const std::string& folder, bool recurse, const bool& breakRequested);

 private:
  bool ConvertEnfToMidi(const std::string& scorePath, std::string& midiPath);
  bool ConvertMidiToWave(const std::string& midi, const std::string& wave, const std::string& displayName);

  TrackList& m_list;
  CdwSettings& m_settings;
  ICdwPrompts& m_prompts;
  Midi2WaveFn m_midi2Wave = nullptr;
  EnfToMidiCallback m_enfToMidi = nullptr;
  std::function<void()> m_pump;
};

}  // namespace qv::cdw
