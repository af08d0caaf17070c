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
  kStrTrackTooLong = 24693,
  kStrEnterStyleName = 61467,
  kStrStyleExists = 61468,
  kStrNoDrumEvents = 61469,
  kStrAllTracks = 61478,
  kStrDrums = 61482,
  kStrTrackNumber = 24709,
  // Field names of the event list.
  kStrFieldStatus = 20708,
  kStrFieldChannel = 20709,
  kStrFieldDuration = 20710,
  kStrFieldTime = 20711,
  kStrFieldP1 = 20712,  // P1..P6: 20712..20717
  kStrFieldPitch = 20718,
  kStrFieldVelocity = 20719,
  kStrFieldPressure = 20720,
  kStrMajor = 20721,
  kStrMinor = 20722,
  kStrMajorTitle = 20723,
  kStrMinorTitle = 20724,
  kStrKeySignatureBase = 20732,  // + 7 + sharps (negative: flats): "7 b" .. "C  " .. "7 #"
};

// The string, or an empty one for an id that does not exist.
std::string MidString(std::uint32_t id);
std::string MidControllerName(int controller);
std::string MidMetaTypeName(int type);
// Fills the first printf-style unsigned conversion ("%u", "%2u", "%lu") of a
// resource pattern; the rest of the pattern stays as it is.
std::string MidFormatUnsigned(const std::string& pattern, unsigned long value);

}  // namespace qv::midi
