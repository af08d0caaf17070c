// The library's entry points, bound by name by the program.

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/midi/timer_api.h"
#include "timerlib/clock_thread.h"
#include "timerlib/library_port_host.h"

// Plain C functions over one process-wide engine, its devices and its clock thread. Calls that
// need the engine go through Engine(), which starts the post and clock threads if they are not
// running; the call then hands its integers or record bytes on and turns the answer into a number.
// The engine's messages go back through PostToProgram. BeforeFreeDll takes it all down in order,
// and a later call through Engine() starts the threads again.
#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using qv::timer::Gate;
using qv::timer::TimerParams;

using PostFn = int (*)(std::uintptr_t, std::uint32_t, std::uintptr_t, std::intptr_t);

// The lookup runs once, on the first message, and its result is kept, a null one too. False tells
// the engine that the message was refused.
bool PostToProgram(std::uintptr_t window, std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam) {
  // The program exports its thread-safe poster; without one nothing is posted.
  static const PostFn post = reinterpret_cast<PostFn>(::dlsym(RTLD_DEFAULT, "QvPostWindowMessage"));
  // lparam is unsigned and widens with zeros: on a 64-bit build 0xFFFFFFFF arrives as 4294967295,
  // not as -1.
  return post && post(window, message, wparam, static_cast<std::intptr_t>(lparam)) != 0;
}

// The order of the members matters: engine is built on ports and the clock thread on engine, so
// each is destroyed before what it uses.
struct Library {
  qv::timer::LibraryPortHost ports;
  qv::timer::TimerEngine engine{ports, &PostToProgram, &qv::timer::SteadyNowNs};
  std::mutex threadMutex;
  std::unique_ptr<qv::timer::ClockThread> thread;

  void StartClock() {
    std::lock_guard lock(threadMutex);
    if (thread) return;
    engine.StartPostThread();
    // Polls the last 0.2 ms: for a deadline at 10,000,000 ns the thread sleeps until 9,800,000 and
    // then yields until the time is reached.
    thread = std::make_unique<qv::timer::ClockThread>(engine, 200'000);
  }
  void StopClock() {
    std::lock_guard lock(threadMutex);
    // Destroying the ClockThread joins it, so no Service call from it is under way when the post
    // thread stops.
    thread.reset();
    engine.StopPostThread();
  }
  ~Library() {
    StopClock();
    engine.Shutdown();
  }
};

Library& Lib() {
  static Library lib;
  return lib;
}

qv::timer::TimerEngine& Engine() {
  Library& lib = Lib();
  lib.StartClock();
  return lib.engine;
}

TimerParams Params(std::uint32_t tick, std::uint32_t measure, std::uint32_t beat, std::uint32_t clock,
                   std::int32_t start, std::uintptr_t window, std::uint32_t buffer, std::uint32_t flags,
                   std::uint32_t mask) {
  // Filled by position, so the order must match the fields of TimerParams. Only the low 16 bits of
  // flags are kept: 0x10020 becomes 0x20.
  return {tick, measure, beat, clock, start, window, buffer, flags & 0xFFFF, mask};
}

qv::midi::PlayRecord ReadRecord(const void* record) {
  return qv::midi::DecodePlayRecord(static_cast<const std::uint8_t*>(record));
}

}  // namespace

QV_EXPORT int InitializeDll(void) {
  Lib().StartClock();
  return 1;
}

// Uses Lib(), not Engine(), so that unloading does not start the clock. The engine shuts down
// while its ports still exist, and the devices go last.
QV_EXPORT void BeforeFreeDll(void) {
  Library& lib = Lib();
  lib.StopClock();
  lib.engine.Shutdown();
  lib.ports.ReleaseAll();
}

QV_EXPORT std::uint32_t AllocCircularBuffer(std::uint32_t capacity) { return Engine().AllocBuffer(capacity); }
QV_EXPORT void FreeCircularBuffer(std::uint32_t buffer) { Engine().FreeBuffer(buffer); }

QV_EXPORT int PutEvent(std::uint32_t buffer, const void* record) {
  // A null record is turned down before the engine is touched; 0 also means a full buffer or an
  // unknown handle.
  return record && Engine().Put(buffer, ReadRecord(record)) ? 1 : 0;
}

QV_EXPORT std::uint32_t GetEvent(std::uint32_t buffer, void* record) {
  if (!record) return 0;
  // Get removes the record, so the null check has to come first or the event would be lost.
  auto r = Engine().Get(buffer);
  if (!r) return 0;
  qv::midi::EncodePlayRecord(*r, static_cast<std::uint8_t*>(record));
  return 1;
}

QV_EXPORT int GetLastPutEvent(std::uint32_t buffer, void* record) {
  if (!record) return 0;
  // Removes nothing, and still answers after the buffer has been emptied by GetEvent.
  auto r = Engine().LastPut(buffer);
  if (!r) return 0;
  qv::midi::EncodePlayRecord(*r, static_cast<std::uint8_t*>(record));
  return 1;
}

QV_EXPORT int IsBufFull(std::uint32_t buffer) { return Engine().IsFull(buffer) ? 1 : 0; }
QV_EXPORT int IsBufEmpty(std::uint32_t buffer) { return Engine().IsEmpty(buffer) ? 1 : 0; }
QV_EXPORT int CBufGetDir(std::uint32_t buffer) { return Engine().Direction(buffer); }

QV_EXPORT int StartTimer(std::uint32_t tick, std::uint32_t measure, std::uint32_t beat, std::uint32_t clock,
                         std::int32_t start, std::uintptr_t window, std::uint32_t buffer, std::uint32_t flags,
                         std::uint32_t mask) {
  Engine().StartTimer(Params(tick, measure, beat, clock, start, window, buffer, flags, mask));
  return 1;
}

QV_EXPORT int SetTimerData(std::uint32_t tick, std::uint32_t measure, std::uint32_t beat, std::uint32_t clock,
                           std::int32_t start, std::uintptr_t window, std::uint32_t buffer, std::uint32_t flags,
                           std::uint32_t mask) {
  Engine().SetTimerData(Params(tick, measure, beat, clock, start, window, buffer, flags, mask));
  return 1;
}

QV_EXPORT void StopTimer(void) { Engine().StopTimer(); }
QV_EXPORT void EnableSound(std::uint32_t mask) { Engine().EnableSound(mask); }
QV_EXPORT void DisableSound(void) { Engine().DisableSound(); }
QV_EXPORT void StopRecord(void) { Engine().StopRecord(); }

QV_EXPORT void GoToTime(std::int32_t time, std::uintptr_t window, std::uint32_t buffer, int preparing) {
  Engine().GoToTime(time, window, buffer, preparing != 0);
}

QV_EXPORT void StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t velocity, std::uint32_t mask) {
  Engine().StartNote(channel, key, velocity, mask);
}

QV_EXPORT void StopNote(std::uint32_t channel, std::uint32_t key, std::uint32_t velocity) {
  Engine().StopNote(channel, key, velocity);
}

QV_EXPORT void MidiMessage(std::uint32_t message, std::uint32_t second) { Engine().MidiMessage(message, second); }

// With a nonzero synchronisedStart, time runs from the first message: at 1000 ticks a second and
// start 500, input at 300 ms and 350 ms is stamped 500 and 550.
QV_EXPORT int StartRecord(std::uint32_t tick, std::uintptr_t window, std::uint32_t buffer, std::int32_t start,
                          std::int32_t end, std::uint32_t synchronisedStart, std::uint32_t inputMask) {
  Engine().StartRecord(tick, window, buffer, start, end, synchronisedStart != 0, inputMask);
  return 1;
}

// Opens the gate again so that the next report can be posted; both arguments are ignored.
QV_EXPORT void SetPending_WM_PERIOD(std::uint32_t, std::uint32_t) { Engine().Rearm(Gate::Period); }
QV_EXPORT void SetPending_WM_TAKENEVENT(std::uint32_t, std::uint32_t) { Engine().Rearm(Gate::Taken); }
QV_EXPORT void SetPending_WM_INPUTEVENT(std::uint32_t, std::uint32_t) { Engine().Rearm(Gate::Input); }

QV_EXPORT std::int32_t GetNextTime(std::uint32_t buffer) {
  return Engine().NextTime(buffer).value_or(static_cast<std::int32_t>(qv::midi::kNoTime));
}

QV_EXPORT std::int32_t GetLastPutTime(std::uint32_t buffer) {
  auto r = Engine().LastPut(buffer);
  return r ? r->time : static_cast<std::int32_t>(qv::midi::kNoTime);
}

QV_EXPORT void ChangeDir(std::uint32_t buffer) {
  auto& e = Engine();
  e.SetDirection(buffer, -e.Direction(buffer));
}

QV_EXPORT void CBufSetDir(std::uint32_t buffer, int direction) { Engine().SetDirection(buffer, direction); }
QV_EXPORT int IsPending_WM_PERIOD(void) { return Engine().IsPending(Gate::Period) ? 1 : 0; }
QV_EXPORT int IsPending_WM_TAKENEVENT(void) { return Engine().IsPending(Gate::Taken) ? 1 : 0; }
QV_EXPORT int IsPending_WM_INPUTEVENT(void) { return Engine().IsPending(Gate::Input) ? 1 : 0; }

// Beyond the 31 entries, for developer tools: every output goes to a text
// file of the events with their times; a null path returns to the devices.
QV_EXPORT int QvTimerRecordTo(const char* path) { return Lib().ports.RecordTo(path) ? 1 : 0; }

// Why output `port` is not heard (told with WM_OUTPUTPROBLEM): copied into
// text, cut to fit size bytes with its terminating zero; answers the length
// of the whole text, 0 when the output plays.
QV_EXPORT std::uint32_t QvTimerOutputProblem(int port, char* text, std::uint32_t size) {
  const std::string problem = Engine().OutputProblem(port);
  if (text && size > 0) {
    // One byte is kept for the zero: "no audio device" with size 8 gives "no audi" and the answer
    // 15. An answer of size or more means the text was cut.
    const std::size_t n = std::min<std::size_t>(problem.size(), size - 1);
    std::memcpy(text, problem.data(), n);
    text[n] = '\0';
  }
  return static_cast<std::uint32_t>(problem.size());
}
