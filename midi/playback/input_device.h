#pragma once

// The recorder: while a MIDI document records, the timer library time-stamps
// what the input devices send and hands it over in an input buffer; the
// recorder turns each message into an event of the record track, in real
// time (snapped to the grid) or in step time (one step per chord).

#include <array>
#include <cstdint>
#include <vector>

#include "midi/model/event_chain.h"
#include "midi/playback/play_timer.h"

namespace qv::midi {
class CMidEvent;
class CMidTrack;
}  // namespace qv::midi

namespace qv::playback {

// What the recorder needs of the document that owns it.
class IRecordHost {
 public:
  virtual ~IRecordHost() = default;
  // The window the library posts its input message to.
  virtual std::uintptr_t RecordWindow() = 0;
  // Starts the player prepared for a recording (it plays along and counts
  // in); false when it could not.
  virtual bool StartPlayerForRecording() = 0;
  // Recording stopped: pause the player (suspend) or stop it for good.
  virtual void HaltPlayer(bool suspend) = 0;
  // The lead-in offset in ticks the player started with, and the time (lead-in
  // included) its clock was prepared at.
  virtual std::int32_t LeadInOffset() = 0;
  virtual std::int32_t ClockStart() = 0;
  // Where recording starts: the play position, else the range start, else 0.
  virtual std::int32_t RecordStartTime() = 0;
  virtual void SetPlayPosition(std::int32_t time) = 0;
  // The step-time position moved (the record view follows it).
  virtual void OnStepPosition(std::int32_t /*time*/) {}
  // The events a take added to a track.
  virtual void OnRecorded(int track, const std::vector<const midi::CMidEvent*>& events) = 0;
  virtual void OnTransportUpdate(int kind) = 0;
  // While the virtual drum kit plays into the take the library is given
  // no input device.
  virtual bool DrumKitPlaying() const { return false; }
  // A take timed by an external clock starts with the clock's start message,
  // not with the first message of the keyboard.
  virtual bool ExternalTimer() const { return false; }
};

// The input devices of the profile ("Midi Devs", "InpDevs").
std::uint32_t PlayReadInputMask();

class CPlayInputDevice {
 public:
  explicit CPlayInputDevice(IRecordHost& host);
  ~CPlayInputDevice();
  CPlayInputDevice(const CPlayInputDevice&) = delete;
  CPlayInputDevice& operator=(const CPlayInputDevice&) = delete;

  // Records into the current document's record track; false when there is
  // no input device, no record track or the player could not start.
  bool StartRecording();
  // Ends recording; held notes are closed at the last input time and what
  // was recorded is tidied. With suspend the take can be resumed.
  void StopRecording(bool suspend);
  // Ends recording at a time: notes still held are closed there.
  void StopRecordingAt(std::int32_t time);
  // Answers the library's input message: takes every waiting record.
  void ReadInputEvents();
  // Moves recording: the step position in step time, else a restart there.
  void JumpTo(std::int32_t time);
  // Step time: a rest or a move by beats or measures, kept as a step of the
  // take so that a step delete takes it back. False when not recording in
  // step time or the position stays where it is.
  bool StepTo(std::int32_t time);
  // Step time: takes back the take's last step. A chord comes out as an
  // undo step of its own and the step position returns to where it was
  // entered; a rest or move returns the position to where it started.
  // False when the take has no step left or a chord is still held; what the
  // song held before the take is never touched.
  bool DeleteLastStep();
  // Stops the library's input without tidying (the document goes away).
  void CloseInput();

  // The track (and the input channel offset) takes what is played.
  void SelectRecordTrack(int track, int channelSlot);
  int RecordTrack() const { return m_track; }
  int RecordChannelSlot() const { return m_channelSlot; }

  // Running: recording or suspended; active: recording.
  bool IsRunning() const { return m_buffer != 0 || m_suspended; }
  bool IsActive() const { return m_buffer != 0 && !m_suspended; }
  bool IsSuspended() const { return m_suspended; }
  std::int32_t StepPosition() const { return m_position; }
  int HeldCount() const { return m_heldCount; }
  // One step in ticks: the whole note times numerator over denominator.
  std::int32_t StepLength() const;

  bool stepTime = false;
  bool synchronisedStart = false;
  bool metronome = true;
  bool primaryBeat = true;
  bool secondaryBeat = true;
  std::uint32_t inputMask;
  int stepNumerator = 1, stepDenominator = 4;

 private:
  struct Held {
    std::int32_t start = -1;  // -1: not held
    std::uint8_t velocity = 0;
  };
  // One message at a song time; false when recording must end.
  bool Take(std::uint32_t message, std::int32_t recordTime);
  void NoteOn(int channel, int key, int velocity, std::int32_t time);
  void NoteOff(int channel, int key, std::int32_t time);
  // An event the take put into the track, as it was put there.
  struct Entered {
    midi::EventPos id = 0;
    const midi::CMidEvent* event = nullptr;
  };
  // A step of the take: a chord, or a rest or move (no events).
  struct Step {
    std::int32_t position = 0;  // the step position before the step
    bool move = false;
    std::vector<Entered> events;
  };
  // Keeps an event the take inserted; in step time a held chord owns it.
  void Keep(midi::EventPos id, const midi::CMidTrack& track);
  void CloseHeldNotes();
  void Tidy();
  void ReopenDirectInput();

  IRecordHost& m_host;
  std::uint32_t m_buffer = 0;
  bool m_suspended = false;
  bool m_groupOpen = false;
  int m_track = 127;
  int m_channelSlot = 0;
  std::int32_t m_position = -1;
  std::int32_t m_recordStart = 0;
  std::int32_t m_leadIn = 0;
  std::array<std::array<Held, 128>, 16> m_held{};
  int m_heldCount = 0;
  std::vector<midi::EventPos> m_recorded;
  std::vector<Step> m_steps;       // the steps of a step-time take, oldest first
  std::uint32_t m_reopenMask = 0;  // direct inputs to open again after recording
};

}  // namespace qv::playback
