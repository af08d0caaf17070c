/*
 * Tells from the status byte alone how many bytes a short message has.
 */
#include "platform/midi/midi_port.h"

namespace qv::midi {

int ShortMessageLength(std::uint8_t status) {
  if (status < 0x80) return 0;
  // The mask maps 0xC0-0xDF to 0xC0: program change and channel pressure carry one data byte.
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF0:
    case 0xF7:
      return 0;
    default:
      return 1;
  }
}

}  // namespace qv::midi
