#pragma once

// The player: walks the current document's song in performance order, keeps
// the timer library's buffer filled ahead of the clock, and starts, pauses,
// resumes, stops and repositions playback.

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/playback/play_timer.h"

namespace qv::midi {
class CMidSong;
class CMidEventMerger;
class CMidDocContext;
}  // namespace qv::midi

namespace qv::playback {

// Update kinds the player reports to the transport displays.
enum PlayUpdateKind : int { kUpdateTransport = 12, kUpdateStopped = 17 };

// What the player needs of the document that owns it.
class IPlayHost {
 public:
  virtual ~IPlayHost() = default;
  // The window the library posts its messages to.
  virtual std::uintptr_t PlayWindow() = 0;
  // The transport displays (kind 12 after a change of state, 17 after a
  // refreshing stop); the host skips it while its updates are suspended.
  virtual void OnTransportUpdate(int kind) = 0;
  // The channel states in force at a time, sent before a start.
  virtual void SendChannelStates(std::int32_t time) = 0;
  // Playback paused or stopped: the score view learns the last position.
  virtual void OnPlayHalted() {}
  // The end of data was reached and playback stopped (not for a loop).
  virtual void OnPlayEnded() {}
  // The player reached the end of the play range while recording.
  virtual void OnRecordRangeEnd() {}
  // Measures counted in before a recording.
  virtual int LeadInMeasures() { return 0; }
  // The metronome's beats clicked while recording (the library's primary and
  // secondary beat flags); 0 with the metronome off.
  virtual std::uint32_t RecordBeatFlags() { return 0; }
};

// The output-device bits of the profile ("Midi Devs", "OutDevs"). A stored 0,
// or a value naming the old mapper port, means the built-in synthesizer.
std::uint32_t PlayReadOutputMask();
// A note sounded at once, outside any song (auditioning a key), on the
// output devices the player uses, and its end.
void PlaySoundNoteNow(int channel, int key, int velocity);
void PlaySilenceNoteNow(int channel, int key);
// The devices an auditioned note of a port sounds on: that port's device,
// or the output devices for a port past the sixteen device bits.
std::uint32_t PlayNoteDeviceMask(int port);

// At most this many merger steps and records per fill.
constexpr int kFillSteps = 100;
// The rate the library is left at after a stop.
constexpr std::uint32_t kIdleTicksPerSecond = 192;

class CPlayOutputDevice {
 public:
  explicit CPlayOutputDevice(IPlayHost& host);
  ~CPlayOutputDevice();
  CPlayOutputDevice(const CPlayOutputDevice&) = delete;
  CPlayOutputDevice& operator=(const CPlayOutputDevice&) = delete;

  // Plays the current document's song from the position (else the range
  // start, else 0). Prepare only loads the library and stays paused. False
  // when there was nothing to play.
  bool Start(bool prepareOnly, bool recording = false);
  void Resume();
  void Pause();
  void Stop(bool refresh);
  // Restarts at a time inside the play range, keeping the paused state.
  void JumpTo(std::int32_t time);
  // Scrubbing while paused, inside the play range.
  void SeekTo(std::int32_t time);
  void CloseSound();
  // Tops up the buffer: 1 while data remains or the buffer is not empty.
  int FillBuffer();
  // Answers the library's played-record (at end false) and end-of-data (true)
  // messages: refills, stops or loops at the end, then re-arms the library.
  void RefillPlayBuffer(bool atEnd);

  bool IsRunning() const { return m_buffer != 0; }
  bool IsPaused() const { return m_paused; }
  bool IsRunningUnpaused() const { return IsRunning() && !m_paused; }
  bool IsScrubbing() const { return m_scrubbing; }
  std::uint32_t Buffer() const { return m_buffer; }
  std::int32_t LeadInOffset() const { return m_leadIn; }
  // Where the library's clock was started or prepared, the lead-in included.
  std::int32_t ClockStart() const { return m_clockStart; }
  std::uint32_t Flags() const { return m_flags; }

  // The document's play position in ticks; kUnset when none.
  std::int32_t position = kUnset;
  bool loop = false;
  // A take is timed by the clock messages of an input device, not the tempo.
  bool externalTimer = false;
  // Only this track plays (-1: all), the solo of a view's current track.
  int onlyTrack = -1;
  std::uint32_t outputMask = 1;
  bool preview = false;

 private:
  struct Walk;
  bool Generate();
  void Resync(int direction);
  void SendTiming(std::int32_t time, PlayTimerParams& params);
  midi::CMidDocContext* Doc() const;

  IPlayHost& m_host;
  std::uint32_t m_buffer = 0;
  std::unique_ptr<Walk> m_walk;
  bool m_paused = false;
  bool m_scrubbing = false;
  bool m_recording = false;
  int m_direction = 1;
  std::uint32_t m_flags = 0;
  std::int32_t m_leadIn = 0;
  std::int32_t m_clockStart = 0;
  // Every record generated since the start, in performance order, and the
  // boundary between what was put forward and what is still to come; a
  // reversal walks back from where the library stopped.
  std::vector<PlayEventRecord> m_history;
  std::size_t m_cursor = 0;
};

}  // namespace qv::playback
