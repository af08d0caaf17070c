// midiplay: plays a Standard MIDI File (or RIFF MIDI file) or an event list
// through the timer library to an output device, or with --record-to FILE to
// the recording port, which writes each event with the time it was sent
// ("<ms> <port> <hex message>").
//
// With --wave FILE it renders offline through the built-in synthesizer into a
// WAVE file instead, on a clock of its own.
//
//   midiplay --list
//   midiplay [--port N] [--record-to FILE] MIDIFILE|EVENTLIST
//   midiplay --wave FILE MIDIFILE|EVENTLIST

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/file.h"
#include "platform/core/message_post.h"
#include "platform/midi/midi_devices.h"
#include "platform/midi/synth_port.h"
#include "platform/midi/timer_library.h"
#include "timerlib/timer_engine.h"
#include "tools/midiplay/event_list.h"
#include "tools/midiplay/smf_source.h"

namespace {

constexpr qv::WindowId kWindow = 1;

std::mutex g_mutex;
std::condition_variable g_cv;
std::deque<std::uint32_t> g_messages;

bool Receive(qv::WindowId window, std::uint32_t message, std::uintptr_t, std::intptr_t) {
  if (window != kWindow) return false;
  std::lock_guard lock(g_mutex);
  g_messages.push_back(message);
  g_cv.notify_one();
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: midiplay --list\n       midiplay [--port N] [--record-to FILE] MIDIFILE|EVENTLIST\n"
               "       midiplay --wave FILE MIDIFILE|EVENTLIST\n");
  return 2;
}

// The starting rate and whole-note length, sent before the first record.
template <typename Send>
void SendTiming(const qv::tools::EventList& list, Send send) {
  const std::uint32_t mode = list.fixedRate ? 1 : 0;
  const std::uint32_t whole =
      list.wholeNoteTicks ? list.wholeNoteTicks : std::min<std::uint32_t>(2 * list.ticksPerSecond, 0xFFFF);
  send(0x87000000 | list.ticksPerSecond << 8 | mode);
  send(0x88000000 | whole << 8 | mode);
}

class SynthHost : public qv::timer::IPortHost {
 public:
  explicit SynthHost(qv::midi::SynthPort* synth) : m_synth(synth) {}
  qv::midi::IMidiOutPort* Output(int index) override { return index == 0 ? m_synth : nullptr; }

 private:
  qv::midi::SynthPort* m_synth;
};

// No port at all: a walk through the song that only keeps time.
class NoPorts : public qv::timer::IPortHost {
 public:
  qv::midi::IMidiOutPort* Output(int) override { return nullptr; }
};

constexpr double kTailSeconds = 1.0;

// Plays the list through the engine on a clock that jumps from event to
// event while keepGoing() says so; *now ends at the time of the last.
// False when the engine cannot take the list at once.
template <class KeepGoing>
bool PlayOnJumpingClock(const qv::tools::EventList& list, qv::timer::IPortHost& host, std::int64_t* now,
                        KeepGoing keepGoing) {
  qv::timer::TimerEngine engine(host, {}, [now] { return *now; });
  SendTiming(list, [&](std::uint32_t m) { engine.MidiMessage(m, 0); });
  const std::uint32_t buffer =
      engine.AllocBuffer(static_cast<std::uint32_t>(std::max<std::size_t>(1, list.records.size())));
  if (buffer == 0) return false;
  for (const auto& r : list.records) engine.Put(buffer, r);
  engine.EnableSound(1);
  qv::timer::TimerParams p;
  p.buffer = buffer;
  engine.StartTimer(p);
  for (std::int64_t due = engine.Service(); due != qv::timer::kNoDeadline && !engine.IsEmpty(buffer) && keepGoing();
       due = engine.Service())
    *now = due;
  engine.StopTimer();
  return true;
}

std::string HoursMinutesSeconds(std::int64_t ns) {
  const std::int64_t s = ns / 1000000000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

// Renders the list through the synthesizer, the song's length checked first:
// one longer than a WAVE file holds is refused before anything is written.
int RenderWave(const qv::tools::EventList& list, const char* wave) {
  std::int64_t end = 0;
  NoPorts silent;
  if (!PlayOnJumpingClock(list, silent, &end, [] { return true; })) {
    std::fprintf(stderr, "midiplay: too many events to render at once\n");
    return 1;
  }
  const std::int64_t length = end + static_cast<std::int64_t>(kTailSeconds * 1e9);
  // Written beside the target and renamed over it at the end: a failure
  // (a full disk, a read-only target, a kill) leaves the old file whole.
  std::optional<qv::AtomicFileWriter> out;
  try {
    out.emplace(wave);
  } catch (const qv::FileException& e) {
    std::fprintf(stderr, "midiplay: %s\n", e.what());
    return 1;
  }
  std::int64_t now = 0;
  std::string error;
  auto synth = qv::midi::SynthPort::OpenFile(
      {}, *out, [&] { return now; }, &error);
  if (!synth) {
    std::fprintf(stderr, "midiplay: %s\n", error.c_str());
    return 1;
  }
  if (!synth->HoldsRendering(length)) {
    std::fprintf(stderr, "midiplay: %s: the song lasts %s, longer than a WAVE file holds\n", wave,
                 HoursMinutesSeconds(length).c_str());
    return 1;
  }
  SynthHost host(synth.get());
  PlayOnJumpingClock(list, host, &now, [&] { return synth->WriteError().empty(); });
  if (!synth->Finish(kTailSeconds)) {
    std::fprintf(stderr, "midiplay: %s\n", synth->WriteError().c_str());
    return 1;
  }
  try {
    out->Commit();
  } catch (const qv::FileException& e) {
    std::fprintf(stderr, "midiplay: %s\n", e.what());
    return 1;
  }
  std::printf("rendered %zu events into %s\n", list.records.size(), wave);
  return 0;
}

int List() {
  const qv::midi::MidiDeviceList devices = qv::midi::EnumerateMidiDevices();
  if (!devices.status.empty()) std::printf("%s\n", devices.status.c_str());
  for (std::size_t i = 0; i < devices.outputs.size(); ++i) std::printf("out %zu: %s\n", i, devices.outputs[i].c_str());
  for (std::size_t i = 0; i < devices.inputs.size(); ++i) std::printf("in %zu: %s\n", i, devices.inputs[i].c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  int port = 0;
  const char* recordTo = nullptr;
  const char* wave = nullptr;
  const char* input = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--list")) return List();
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = std::atoi(argv[++i]);
      if (port < 0 || port > 31) return Usage();
    } else if (!std::strcmp(argv[i], "--wave") && i + 1 < argc) {
      wave = argv[++i];
    } else if (!std::strcmp(argv[i], "--record-to") && i + 1 < argc) {
      recordTo = argv[++i];
    } else if (argv[i][0] != '-' && !input) {
      input = argv[i];
    } else {
      return Usage();
    }
  }
  if (!input) return Usage();
  qv::tools::EventList list;
  std::string error;
  if (!qv::tools::LoadPlayInput(input, &list, &error)) {
    std::fprintf(stderr, "midiplay: %s\n", error.c_str());
    return 1;
  }
  if (wave) return RenderWave(list, wave);

  qv::SetMessagePoster(&Receive);
  if (!PlayLoadTimerLibrary(&error)) {
    std::fprintf(stderr, "midiplay: %s\n", error.c_str());
    return 1;
  }
  const qv::midi::TimerLibrary& lib = *PlayTimerLibrary();
  if (recordTo) {
    auto record = reinterpret_cast<int (*)(const char*)>(PlayTimerLibrarySymbol("QvTimerRecordTo"));
    if (!record || !record(recordTo)) {
      std::fprintf(stderr, "midiplay: cannot record to %s\n", recordTo);
      PlayFreeTimerLibrary();
      return 1;
    }
  }
  for (auto& r : list.records)
    if (!qv::midi::IsCommand(r.forwardMessage))
      r.forwardMessage = r.backwardMessage = r.forwardMessage | std::uint32_t(port) << 24;

  SendTiming(list, [&](std::uint32_t m) { lib.MidiMessage(m, 0); });
  const std::uint32_t buffer = lib.AllocCircularBuffer(4096);
  std::size_t next = 0;
  // As the program does: up to 100 records for each message that reports progress.
  auto fill = [&] {
    std::uint8_t bytes[qv::midi::kPlayRecordSize];
    for (int i = 0; i < 100 && next < list.records.size() && !lib.IsBufFull(buffer); ++i) {
      qv::midi::EncodePlayRecord(list.records[next++], bytes);
      lib.PutEvent(buffer, bytes);
    }
  };
  fill();
  const std::uint32_t mask = 1u << port;
  lib.EnableSound(mask);
  lib.StartTimer(1, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0, kWindow, buffer, 0, mask);
  for (bool done = false; !done;) {
    std::unique_lock lock(g_mutex);
    g_cv.wait(lock, [] { return !g_messages.empty(); });
    const std::uint32_t message = g_messages.front();
    g_messages.pop_front();
    lock.unlock();
    if (message == qv::midi::WM_PERIOD) lib.SetPending_WM_PERIOD(buffer, 0);
    if (message == qv::midi::WM_TAKENEVENT || message == qv::midi::WM_ENDOFDATA) {
      fill();
      done = message == qv::midi::WM_ENDOFDATA && next == list.records.size() && lib.IsBufEmpty(buffer);
      lib.SetPending_WM_TAKENEVENT(buffer, 0);
    }
  }
  lib.StopTimer();
  lib.DisableSound();
  lib.FreeCircularBuffer(buffer);
  PlayFreeTimerLibrary();
  qv::SetMessagePoster(nullptr);
  std::printf("played %zu events\n", list.records.size());
  return 0;
}
