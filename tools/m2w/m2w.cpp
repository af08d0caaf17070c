// m2w MIDI WAV: renders a MIDI file into a WAVE file through the renderer
// library, loaded by name as the CD writer loads it. Registers the capture
// object from the program's folder first when it is not registered yet.
//
// SIGINT and SIGTERM stop the rendering: the partial WAVE file is removed, a
// WAVE file that was there stays as it was, and the process then ends by the
// signal. A second signal removes the partial file at once.

#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "capturedmo/capture_params.h"
#include "midi2wave/midi_scan.h"
#include "platform/core/class_registry.h"
#include "platform/core/file.h"
#include "platform/core/shared_library.h"

namespace {

constexpr int kUsageError = 64;
constexpr int kSetupFailed = 3;

const char* Meaning(int result) {
  switch (result) {
    case 0:
      return "written";
    case 1:
      return "bad MIDI path";
    case 2:
      return "not a MIDI file that can be played";
    case 3:
      return "synthesizer, SoundFont or capture object not available";
    case 4:
      return "the WAVE file cannot be written";
    case 6:
      return "stopped";
    default:
      return "failed";
  }
}

// Bound before the handlers are installed; the handler only reads them.
void (*g_interrupt)() = nullptr;
const char* (*g_partialPath)() = nullptr;
volatile sig_atomic_t g_signal = 0;

void OnStopSignal(int sig) {
  if (g_signal == 0 && g_interrupt) {
    // The render loop sees the flag, removes its partial file and returns.
    g_signal = sig;
    g_interrupt();
    return;
  }
  if (g_partialPath)
    if (const char* partial = g_partialPath()) ::unlink(partial);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// The synthesizer's set-up makes about a hundred thousand small allocations,
// reads the SoundFont's samples into one block and lays out its mixing
// buffers; in 4 KB pages their first touch was a third of that set-up. The
// heap is made of huge pages first, and kept: the process ends after one song.
void LayHeapInHugePages() {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  constexpr std::size_t kHeapBytes = std::size_t{32} << 20;
  // Blocks up to the laid heap's size are carved from it, and it is not
  // given back when they are freed.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBytes));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapBytes));
  // A block the size of the threshold would be mapped apart from the heap.
  void* block = std::malloc(kHeapBytes - kHugePage);
  if (block == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + kHeapBytes - kHugePage) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::free(block);
}

constexpr const char* kUsage = "usage: m2w MIDI WAV\n";

void PrintHelp() {
  std::printf("%s", kUsage);
  std::printf(
      "Renders a Standard MIDI File (or RIFF MIDI file) into a 16-bit stereo 44.1 kHz WAVE file.\n"
      "Songs longer than %d hours are refused, as are files the synthesizer cannot read.\n"
      "A failure leaves no file behind and an existing WAVE file as it was.\n"
      "Exit codes: 0 written, 1 bad MIDI path, 2 not a MIDI file that can be played (damaged or too long),\n"
      "3 synthesizer, SoundFont or capture object not available, 4 the WAVE file cannot be written,\n"
      "6 stopped, 64 usage.\n",
      qv::m2w::kMaxSongHours);
}

}  // namespace

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    PrintHelp();
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "%s", kUsage);
    return kUsageError;
  }
  LayHeapInHugePages();
  qv::ClassRegistry registry;
  std::string error;
  // Registered anew when missing or when its library has gone (a moved build).
  std::optional<qv::ClassEntry> entry = registry.Find(qv::cap::kClassIdCDXDORN);
  std::error_code exists;
  bool usable = entry && std::filesystem::exists(entry->library, exists);
  if (!usable && !qv::RegisterPlugInLibrary("DXDORNDMO", registry, &error)) {
    std::fprintf(stderr, "m2w: cannot register the capture object: %s\n", error.c_str());
    return kSetupFailed;
  }
  qv::SharedLibrary lib;
  int (*midi2wave)(const char*, const char*, const char*) = nullptr;
  if (!lib.Load("DORN_M2W") || !lib.Bind("Midi2Wave", midi2wave)) {
    std::fprintf(stderr, "m2w: %s\n", lib.Error().c_str());
    return kSetupFailed;
  }
  // Without these (an older library) the codes alone are told and a signal
  // ends the process at once.
  const char* (*lastError)() = nullptr;
  lib.Bind("Midi2WaveLastError", lastError);
  if (lib.Bind("Midi2WaveInterrupt", g_interrupt) && lib.Bind("Midi2WavePartialPath", g_partialPath))
    InstallStopHandlers();

  // The renderer wants paths with their folder.
  std::error_code ec;
  std::string midi = std::filesystem::absolute(argv[1], ec).string();
  std::string wave = std::filesystem::absolute(argv[2], ec).string();
  std::string name = std::filesystem::path(argv[1]).filename().string();
  int result = midi2wave(midi.c_str(), wave.c_str(), name.c_str());
  const std::string why = lastError ? lastError() : "";
  if (result == 0) std::printf("m2w: %s written\n", wave.c_str());
  else if (why.empty()) std::fprintf(stderr, "m2w: %s (code %d)\n", Meaning(result), result);
  else std::fprintf(stderr, "m2w: %s: %s (code %d)\n", Meaning(result), why.c_str(), result);
  if (g_signal != 0) {
    const int sig = g_signal;
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  return result;
}
