#pragma once

// String table ids of the MIDI model.

#include <cstdint>
#include <string>

namespace qv::midi {

enum MidStringId : std::uint32_t {
  kStrNoteOn = 20484,
  kStrNoteOff = 20485,
  kStrKeyPressure = 20486,
  kStrProgramChange = 20487,
  kStrChannelPressure = 20488,
  kStrPitchWheel = 20489,
  kStrSysEx = 20490,
  kStrTimeCode = 20491,
  kStrSongPosition = 20492,
  kStrSongSelect = 20493,
  kStrSimple = 20494,
  kStrUndefinedController = 20495,
  kStrUndefinedMeta = 20496,
  kStrMetaBase = 24800,
  kStrControllerBase = 20580,
  kStrNotMidiFile = 24674,
  kStrCannotOpen = 24675,
  kStrDamagedFile = 24690,
  kStrEnterStyleName = 61467,
  kStrStyleExists = 61468,
  kStrNoDrumEvents = 61469,
  kStrAllTracks = 61478,
  kStrDrums = 61482,
};

// The string, or an empty one for an id that does not exist.
std::string MidString(std::uint32_t id);
std::string MidControllerName(int controller);
std::string MidMetaTypeName(int type);

}  // namespace qv::midi
