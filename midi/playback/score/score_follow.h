#pragma once

// The way back from a performance to its score. Every played note names its
// score note through the link it hangs on: the follow messages tell the
// score view which note sounds (with flow control, so a view that falls
// behind is not flooded), and velocities edited on the MIDI side are written
// back into the note records.

#include <cstdint>
#include <optional>
#include <vector>

#include "midi/playback/score/score_performance.h"

namespace qv::midi {
class CMidEvent;
}

namespace qv::playback {

// Messages to the score view: wParam the note record's offset, lParam the
// position word.
enum FollowMessageId : std::uint32_t {
  kFollowNoteOn = 0x601,
  kFollowNoteOff = 0x602,
  kFollowKeylessNoteOn = 0x603,
  kFollowKeylessNoteOff = 0x604,
  kFollowPause = 0x605,
  kFollowLyric = 0x607,
};

// Flow control: the flow closes at this many unacknowledged messages and
// opens again at the lower mark.
constexpr int kFollowBacklogLimit = 40;
constexpr int kFollowBacklogResume = 20;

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

// The follow state of one performance.
class ScoreFollow {
 public:
  // A played event (null: a record without reference); the messages to post.
  std::vector<FollowMessage> Played(const midi::CMidEvent* e, int pass = 0);
  // Pause or stop: the view hears where the music stopped.
  FollowMessage Paused() const { return {kFollowPause, 0, m_lastWord}; }
  // The view handled one message; answers whether the flow is open.
  bool Acknowledge();
  bool Open() const { return m_open; }
  int Backlog() const { return m_backlog; }
  std::uint32_t LastWord() const { return m_lastWord; }

 private:
  int m_backlog = 0;
  bool m_open = true;
  std::uint32_t m_lastWord = 0;
};

// Writes a played velocity into the note record at the place (bytes 13 and
// 14 of the first note record within 18 bytes of the offset). False when the
// place names no note record.
bool PlayStoreNoteVelocityInScore(ScoreStore* store, const ScorePlace& place, int velocity);

}  // namespace qv::playback
