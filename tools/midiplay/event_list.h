#pragma once

// The event-list input of midiplay (besides Standard MIDI Files):
//
//   # a comment
//   rate 1000          ticks per second (default 1000: ticks are milliseconds)
//   0 C0 00            <tick> <status> [data1] [data2], bytes in hex
//   0 90 3C 64
//   500 80 3C 00
//   500 tempo 250000   a tempo record (microseconds per quarter)

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "platform/midi/play_record.h"

namespace qv::tools {

struct EventList {
  std::uint32_t ticksPerSecond = 1000;
  std::uint32_t wholeNoteTicks = 0;       // 0: a whole note lasts two seconds at the starting rate
  bool fixedRate = false;                 // the time base holds the ticks per second (tempo records do not change them)
  std::vector<midi::PlayRecord> records;  // in time order
};

// False with *error naming the line when the text is not an event list.
bool ParseEventList(std::istream& in, EventList* out, std::string* error);

}  // namespace qv::tools
