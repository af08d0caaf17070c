// m2w MIDI WAV: renders a MIDI file into a WAVE file through the renderer
// library, loaded by name as the CD writer loads it. Registers the capture
// object from the program's folder first when it is not registered yet.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "capturedmo/capture_params.h"
#include "platform/core/class_registry.h"
#include "platform/core/shared_library.h"

namespace {

const char* Meaning(int result) {
  switch (result) {
    case 0: return "written";
    case 1: return "bad MIDI path";
    case 2: return "not a MIDI file that can be played";
    case 3: return "synthesizer, SoundFont or capture object not available";
    case 4: return "the WAVE file cannot be written";
    case 6: return "stopped";
    default: return "failed";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: m2w MIDI WAV\n");
    return 64;
  }
  qv::ClassRegistry registry;
  std::string error;
  // Registered anew when missing or when its library has gone (a moved build).
  std::optional<qv::ClassEntry> entry = registry.Find(qv::cap::kClassIdCDXDORN);
  std::error_code exists;
  bool usable = entry && std::filesystem::exists(entry->library, exists);
  if (!usable && !qv::RegisterPlugInLibrary("DXDORNDMO", registry, &error)) {
    std::fprintf(stderr, "m2w: cannot register the capture object: %s\n", error.c_str());
    return 3;
  }
  qv::SharedLibrary lib;
  int (*midi2wave)(const char*, const char*, const char*) = nullptr;
  if (!lib.Load("DORN_M2W") || !lib.Bind("Midi2Wave", midi2wave)) {
    std::fprintf(stderr, "m2w: %s\n", lib.Error().c_str());
    return 3;
  }
  // The renderer wants paths with their folder.
  std::error_code ec;
  std::string midi = std::filesystem::absolute(argv[1], ec).string();
  std::string wave = std::filesystem::absolute(argv[2], ec).string();
  std::string name = std::filesystem::path(argv[1]).filename().string();
  int result = midi2wave(midi.c_str(), wave.c_str(), name.c_str());
  std::printf("m2w: %d (%s)\n", result, Meaning(result));
  return result;
}
