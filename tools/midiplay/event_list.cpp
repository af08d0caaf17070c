/*
 * Turns the text form of a song into timed play records. Each line is stripped of its comment,
 * split into words and handled as a rate setting, a tempo record or a short MIDI message, with
 * ParseNumber checking the range of every number. The first bad line ends the parse, and records
 * from earlier lines stay in the list.
 */
#include "tools/midiplay/event_list.h"

#include <algorithm>
#include <sstream>

#include "platform/midi/midi_port.h"

namespace qv::tools {

namespace {
// The whole word must be a number: "12x" fails because stoul stops early, and "-1" fails because
// it wraps to a value above max.
bool ParseNumber(const std::string& text, int base, std::uint32_t max, std::uint32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  std::size_t used = 0;
  unsigned long v = 0;
  try {
    v = std::stoul(text, &used, base);
  } catch (...) {
    return false;
  }
  if (used != text.size() || v > max) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}
}  // namespace

bool ParseEventList(std::istream& in, EventList* out, std::string* error) {
  std::string line;
  int number = 0;
  std::uint32_t id = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    auto fail = [&](const char* why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    std::uint32_t value = 0;
    if (w[0] == "rate") {
      if (w.size() != 2 || !ParseNumber(w[1], 10, 0xFFFF, &value) || value == 0) return fail("rate wants 1..65535");
      out->ticksPerSecond = value;
      continue;
    }
    // The upper limit keeps the tick positive when it is stored as a signed 32-bit time. Equal
    // ticks are accepted, so chords can share one.
    std::uint32_t tick = 0;
    if (!ParseNumber(w[0], 10, 0x7FFFFFFE, &tick)) return fail("a tick (0..2147483646) comes first");
    if (!out->records.empty() && static_cast<std::int32_t>(tick) < out->records.back().time)
      return fail("ticks go back in time");
    std::uint32_t msg = 0;
    if (w.size() == 3 && w[1] == "tempo") {
      if (!ParseNumber(w[2], 10, 0xFFFFFF, &value) || value < 2) return fail("tempo wants 2..16777215");
      // The tempo fills the low 24 bits under the command byte: 250000 is 0x03D090, giving
      // 0x8903D090.
      msg = 0x89000000 | value;
    } else {
      std::uint32_t status = 0;
      if (!ParseNumber(w[1], 16, 0xFF, &status) || midi::ShortMessageLength(static_cast<std::uint8_t>(status)) == 0)
        return fail("not a short MIDI message");
      if (w.size() != 1 + static_cast<std::size_t>(midi::ShortMessageLength(static_cast<std::uint8_t>(status))))
        return fail("wrong number of data bytes");
      // Status goes in the lowest byte and data bytes above it, so "0 90 3C 64" packs to
      // 0x00643C90.
      msg = status;
      for (std::size_t i = 2; i < w.size(); ++i) {
        if (!ParseNumber(w[i], 16, 0x7F, &value)) return fail("data bytes are 00..7F");
        msg |= value << (8 * (i - 1));
      }
    }
    ++id;
    out->records.push_back({static_cast<std::int32_t>(tick), msg, msg, id, id});
  }
  return true;
}

}  // namespace qv::tools
