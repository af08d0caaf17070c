#pragma once

// The playback console of a score's performance changes how a channel
// sounds: the change goes into the score's voice playback entries, so the
// score keeps it, saves it and plays it when converted again.

#include <cstdint>
#include <vector>

#include "midi/model/mid_score_link.h"
#include "score/performance/score_performance.h"

namespace qv::playback {

using VoiceSetting = midi::ScoreVoiceSetting;

// The voices the performance plays on channel key `key` (port * 16 +
// channel; of the performance part `part`, or of every part when `part` is
// negative) take `value`: a program, volume or pan as MIDI values (pan
// centred on kCentrePan), mute and solo 0 or 1, a transposition in
// semitones, for Channel the new channel and for Port the new output port.
// A key whose port no voice plays on names the voices on its channel that
// the MIDI side moved off a port not enabled here.
// The performance's voices are read again from the store afterwards, since
// voices sharing a channel follow each other there. Answers the number of
// voices written; uses cursor 3 and gives it back where it was.
int PlayStoreVoiceSetting(ScoreStore* store, ScorePerformance& performance, int part, std::uint16_t key,
                          VoiceSetting setting, int value);

}  // namespace qv::playback

namespace qv::playback {

// Every voice that has chords or rests in a staff but no port and channel in
// its playback entry takes the score's next free pair (never the drum
// channel), skipping pairs another voice entry already holds, and keeps it
// in the entry. Answers the number of voices given one; uses cursor 3.
int PlayGiveNewVoicesChannels(ScoreStore* store);
// The same for the voices of cursor `cursor`'s open staff (not cursor 3):
// what a note typed into a new voice asks.
int PlayGiveStaffVoicesChannels(ScoreStore* store, int cursor);

}  // namespace qv::playback

namespace qv::playback {

// The colours of the score's parts (part-table order), which colour its
// voices when the score is coloured by part; a part out of the table is
// not written (false).
std::vector<std::uint32_t> PlayPartColours(const ScoreStore* store);
bool PlaySetPartColour(ScoreStore* store, int part, std::uint32_t colour);

}  // namespace qv::playback
