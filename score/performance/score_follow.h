#pragma once

// The way back from a performance to its score. Every played note names its
// score note through the link it hangs on: the follow messages tell the
// score view which note sounds (with flow control, so a view that falls
// behind is not flooded), and velocities edited on the MIDI side are written
// back into the note records.

#include <cstdint>
#include <optional>
#include <vector>

#include "midi/model/mid_score_link.h"
#include "score/performance/score_performance.h"

namespace qv::midi {
class CMidEvent;
}

namespace qv::playback {

using midi::FollowMessageId;
using midi::kFollowKeylessNoteOff;
using midi::kFollowKeylessNoteOn;
using midi::kFollowLyric;
using midi::kFollowNoteOff;
using midi::kFollowNoteOn;
using midi::kFollowPause;

// Flow control: the flow closes at this many unacknowledged messages and
// opens again at the lower mark.
constexpr int kFollowBacklogLimit = midi::ScoreFollowFlow::kLimit;
constexpr int kFollowBacklogResume = midi::ScoreFollowFlow::kResume;

struct FollowMessage {
  std::uint32_t message = 0;
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  bool operator==(const FollowMessage&) const = default;
};

// Bits 29-31 the pass (lyrics only), 24-28 section, 16-23 page, 8-15
// system, 0-7 staff.
std::uint32_t PlayFollowPositionWord(int section, int page, int system, int staff, int pass = 0);
ScorePlace PlayPlaceOfPositionWord(std::uint32_t word, std::uint32_t offset);

// Where the played event sits in the score: its link's key and its record
// offset; none without a link or with offset 0.
std::optional<ScorePlace> PlayScorePlaceOfEvent(const midi::CMidEvent& e);

// The message a played event sends, flow control aside: a note-on or -off
// with its partner, or a lyric (its pass in the position word), that names a
// score note. None for anything else.
std::optional<FollowMessage> PlayFollowMessageOf(const midi::CMidEvent& e, int pass = 0);

// The first note record within 18 bytes of the place's offset, with cursor
// 3 left on its staff; null when there is none.
std::uint8_t* PlayFindNoteRecord(ScoreStore* store, const ScorePlace& place);

}  // namespace qv::playback
