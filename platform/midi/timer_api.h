#pragma once

// The entry points of the timer library (C linkage, bound by name). The
// program only binds them; the library in timerlib/ defines them. Buffers are
// handles from AllocCircularBuffer (0 is none); records are the 20-byte
// PlayRecord images of play_record.h; window ids are those of message_post.h.

#include <cstdint>

extern "C" {
int InitializeDll(void);
void BeforeFreeDll(void);
std::uint32_t AllocCircularBuffer(std::uint32_t capacity);
void FreeCircularBuffer(std::uint32_t buffer);
int PutEvent(std::uint32_t buffer, const void* record);
std::uint32_t GetEvent(std::uint32_t buffer, void* record);
int GetLastPutEvent(std::uint32_t buffer, void* record);
int IsBufFull(std::uint32_t buffer);
int IsBufEmpty(std::uint32_t buffer);
int CBufGetDir(std::uint32_t buffer);
int StartTimer(std::uint32_t tickPeriodMs, std::uint32_t measurePeriodMs, std::uint32_t beatPeriodMs,
               std::uint32_t clockPeriodMs, std::int32_t startTime, std::uintptr_t window, std::uint32_t buffer,
               std::uint32_t flags, std::uint32_t outputMask);
int SetTimerData(std::uint32_t tickPeriodMs, std::uint32_t measurePeriodMs, std::uint32_t beatPeriodMs,
                 std::uint32_t clockPeriodMs, std::int32_t startTime, std::uintptr_t window, std::uint32_t buffer,
                 std::uint32_t flags, std::uint32_t outputMask);
void StopTimer(void);
void EnableSound(std::uint32_t outputMask);
void DisableSound(void);
void StopRecord(void);
void GoToTime(std::int32_t time, std::uintptr_t window, std::uint32_t buffer, int preparing);
void StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t velocity, std::uint32_t deviceMask);
void StopNote(std::uint32_t channel, std::uint32_t key, std::uint32_t releaseVelocity);
void MidiMessage(std::uint32_t message, std::uint32_t second);
int StartRecord(std::uint32_t tickPeriodMs, std::uintptr_t window, std::uint32_t buffer, std::int32_t start,
                std::int32_t end, std::uint32_t synchronisedStart, std::uint32_t inputMask);
void SetPending_WM_PERIOD(std::uint32_t buffer, std::uint32_t unused);
void SetPending_WM_TAKENEVENT(std::uint32_t buffer, std::uint32_t unused);
void SetPending_WM_INPUTEVENT(std::uint32_t buffer, std::uint32_t unused);
std::int32_t GetNextTime(std::uint32_t buffer);
std::int32_t GetLastPutTime(std::uint32_t buffer);
void ChangeDir(std::uint32_t buffer);
void CBufSetDir(std::uint32_t buffer, int direction);
int IsPending_WM_PERIOD(void);
int IsPending_WM_TAKENEVENT(void);
int IsPending_WM_INPUTEVENT(void);
}

// clang-format off
#define QV_TIMER_ENTRY_POINTS(X) \
  X(InitializeDll) X(BeforeFreeDll) X(AllocCircularBuffer) X(FreeCircularBuffer) \
  X(PutEvent) X(GetEvent) X(GetLastPutEvent) X(IsBufFull) \
  X(IsBufEmpty) X(CBufGetDir) X(StartTimer) X(SetTimerData) \
  X(StopTimer) X(EnableSound) X(DisableSound) X(StopRecord) \
  X(GoToTime) X(StartNote) X(StopNote) X(MidiMessage) \
  X(StartRecord) X(SetPending_WM_PERIOD) X(SetPending_WM_TAKENEVENT) X(SetPending_WM_INPUTEVENT) \
  X(GetNextTime) X(GetLastPutTime) X(ChangeDir) X(CBufSetDir) \
  X(IsPending_WM_PERIOD) X(IsPending_WM_TAKENEVENT) X(IsPending_WM_INPUTEVENT)
// clang-format on

namespace qv::midi {

// Messages the library posts to the window given with the timer calls.
enum TimerMessage : std::uint32_t {
  WM_PERIOD = 0x506,        // wParam 0, lParam the time (gated)
  WM_TAKENEVENT = 0x507,    // wParam the played message, lParam its reference (gated)
  WM_ENDOFDATA = 0x508,     // the buffer ran out (gated with WM_TAKENEVENT)
  WM_INPUTEVENT = 0x509,    // input waits in the input buffer (gated)
  WM_POSITION = 0x50A,      // lParam the time
  WM_TIMINGREPORT = 0x50B,  // wParam bits 8-15: 1 tempo, 2 time signature
  WM_PROGRAMREPORT = 0x50C,
  WM_VOLUMEREPORT = 0x50D,
  WM_PANREPORT = 0x50E,
  WM_CHANNELANNOUNCE = 0x510,
  // wParam an output device that is not heard, found when it was first
  // used; the library's QvTimerOutputProblem says why.
  WM_OUTPUTPROBLEM = 0x511,
};

// StartTimer flags.
constexpr std::uint32_t kTimerExternalClock = 0x01;
constexpr std::uint32_t kTimerPrimaryBeat = 0x02;
constexpr std::uint32_t kTimerSecondaryBeat = 0x04;
constexpr std::uint32_t kTimerRecording = 0x20;
constexpr std::uint32_t kTimerEcho = 0x40;

// The real-time messages of a clock source.
constexpr std::uint8_t kMidiClock = 0xF8;  // 24 a quarter note
constexpr std::uint8_t kMidiStart = 0xFA;
constexpr std::uint8_t kMidiContinue = 0xFB;
constexpr std::uint8_t kMidiStop = 0xFC;

}  // namespace qv::midi
