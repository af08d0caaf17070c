/*
 * Forwards the engine's timer calls to the entry points of the loaded library, or to a substitute
 * installed in its place. PlayTimer picks the target on every call, so a swap by PlaySetTimer
 * takes effect at the next call through it. LibraryTimer keeps no state: its methods look the
 * library up each time and fall back to a harmless answer when there is none. Records are encoded
 * to or decoded from a byte image at this border, so callers handle plain values only.
 */
#include "midi/playback/play_timer.h"

#include <array>
#include <vector>

#include "platform/midi/play_record.h"
#include "platform/midi/timer_library.h"

namespace qv::playback {

namespace {

class LibraryTimer : public IPlayTimer {
 public:
  // Answers 0 when there is no library; callers take 0 as no buffer.
  std::uint32_t AllocCircularBuffer(std::uint32_t capacity) override {
    const auto* l = PlayTimerLibrary();
    return l ? l->AllocCircularBuffer(capacity) : 0;
  }
  void FreeCircularBuffer(std::uint32_t buffer) override {
    if (const auto* l = PlayTimerLibrary()) l->FreeCircularBuffer(buffer);
  }
  // The image is a local array, so the caller's record is left untouched. False means there was no
  // library or that it answered 0 for the put.
  bool PutEvent(std::uint32_t buffer, const PlayEventRecord& r) override {
    const auto* l = PlayTimerLibrary();
    if (!l) return false;
    std::array<std::uint8_t, midi::kPlayRecordSize> image{};
    midi::EncodePlayRecord(r, image.data());
    return l->PutEvent(buffer, image.data()) != 0;
  }
  std::optional<PlayEventRecord> GetLastPutEvent(std::uint32_t buffer) override {
    const auto* l = PlayTimerLibrary();
    std::array<std::uint8_t, midi::kPlayRecordSize> image{};
    // The image is decoded only after the library reports success; otherwise it would still hold
    // its initial zeros and pass for a real record.
    if (!l || l->GetLastPutEvent(buffer, image.data()) == 0) return std::nullopt;
    return midi::DecodePlayRecord(image.data());
  }
  // With no library a buffer reports full here and empty in IsBufEmpty. A caller that puts until
  // full stops at once, and one that waits for empty is not held up.
  bool IsBufFull(std::uint32_t buffer) override {
    const auto* l = PlayTimerLibrary();
    return !l || l->IsBufFull(buffer) != 0;
  }
  bool IsBufEmpty(std::uint32_t buffer) override {
    const auto* l = PlayTimerLibrary();
    return !l || l->IsBufEmpty(buffer) != 0;
  }
  // Falls back to 1, the forward direction the player also starts with.
  int CBufGetDir(std::uint32_t buffer) override {
    const auto* l = PlayTimerLibrary();
    return l ? l->CBufGetDir(buffer) : 1;
  }
  void StartTimer(const PlayTimerParams& p) override {
    if (const auto* l = PlayTimerLibrary())
      l->StartTimer(p.tickPeriodMs, p.measurePeriodMs, p.beatPeriodMs, p.clockPeriodMs, p.start, p.window, p.buffer,
                    p.flags, p.outputMask);
  }
  void SetTimerData(const PlayTimerParams& p) override {
    // Takes the same nine values in the same order as StartTimer, so a change to PlayTimerParams
    // has to be carried into both calls.
    if (const auto* l = PlayTimerLibrary())
      l->SetTimerData(p.tickPeriodMs, p.measurePeriodMs, p.beatPeriodMs, p.clockPeriodMs, p.start, p.window, p.buffer,
                      p.flags, p.outputMask);
  }
  void StopTimer() override {
    if (const auto* l = PlayTimerLibrary()) l->StopTimer();
  }
  void EnableSound(std::uint32_t mask) override {
    if (const auto* l = PlayTimerLibrary()) l->EnableSound(mask);
  }
  void DisableSound() override {
    if (const auto* l = PlayTimerLibrary()) l->DisableSound();
  }
  void GoToTime(std::int32_t time, std::uintptr_t window, std::uint32_t buffer, bool preparing) override {
    if (const auto* l = PlayTimerLibrary()) l->GoToTime(time, window, buffer, preparing ? 1 : 0);
  }
  void StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t velocity, std::uint32_t mask) override {
    if (const auto* l = PlayTimerLibrary()) l->StartNote(channel, key, velocity, mask);
  }
  void StopNote(std::uint32_t channel, std::uint32_t key, std::uint32_t release) override {
    if (const auto* l = PlayTimerLibrary()) l->StopNote(channel, key, release);
  }
  void MidiMessage(std::uint32_t message, std::uint32_t second) override {
    if (const auto* l = PlayTimerLibrary()) l->MidiMessage(message, second);
  }
  void SetPendingPeriod(std::uint32_t buffer) override {
    if (const auto* l = PlayTimerLibrary()) l->SetPending_WM_PERIOD(buffer, 0);
  }
  void SetPendingTaken(std::uint32_t buffer) override {
    if (const auto* l = PlayTimerLibrary()) l->SetPending_WM_TAKENEVENT(buffer, 0);
  }
  std::optional<PlayEventRecord> GetEvent(std::uint32_t buffer) override {
    const auto* l = PlayTimerLibrary();
    std::array<std::uint8_t, midi::kPlayRecordSize> image{};
    // Only the low 16 bits of the result tell whether a record was taken; the upper bits are
    // masked off, so a value such as 0x10000 still counts as none.
    if (!l || (l->GetEvent(buffer, image.data()) & 0xFFFF) == 0) return std::nullopt;
    return midi::DecodePlayRecord(image.data());
  }
  void StartRecord(const PlayRecordParams& p) override {
    if (const auto* l = PlayTimerLibrary())
      l->StartRecord(p.tickPeriodMs, p.window, p.buffer, p.start, p.end, p.synchronisedStart ? 1 : 0, p.inputMask);
  }
  void StopRecord() override {
    if (const auto* l = PlayTimerLibrary()) l->StopRecord();
  }
  void SetPendingInput(std::uint32_t buffer) override {
    if (const auto* l = PlayTimerLibrary()) l->SetPending_WM_INPUTEVENT(buffer, 0);
  }
  std::string OutputProblem(int port) override {
    // Beyond the 31 entries: a library without it tells nothing.
    using Fn = std::uint32_t (*)(int, char*, std::uint32_t);
    auto problem = reinterpret_cast<Fn>(PlayTimerLibrarySymbol("QvTimerOutputProblem"));
    if (!problem) return {};
    // The first call, with no buffer, asks for the length; the extra byte leaves room for the
    // terminator. A length of 0 gives a one-byte zeroed buffer, and so an empty string.
    std::vector<char> text(problem(port, nullptr, 0) + std::size_t{1});
    problem(port, text.data(), static_cast<std::uint32_t>(text.size()));
    return text.data();
  }
};

LibraryTimer g_library;
// Not owned: whoever installs a timer keeps it alive until another one, or null, has been
// installed.
IPlayTimer* g_timer = nullptr;

}  // namespace

IPlayTimer& PlayTimer() { return g_timer ? *g_timer : g_library; }

// Returns null when the library was in use, so passing the result back later restores the earlier
// state in either case.
IPlayTimer* PlaySetTimer(IPlayTimer* timer) {
  IPlayTimer* old = g_timer;
  g_timer = timer;
  return old;
}

}  // namespace qv::playback
