#pragma once

// Walks the events of a range of tracks as one time-ordered sequence,
// optionally following the repeats, endings and jumps of the measure map.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/model/event_chain.h"

namespace qv::midi {

class CMidSong;
class CMidTrack;
class CMidEvent;
class CMeasureMap;

class CMidTrackCursor {
 public:
  CMidTrackCursor(CMidTrack* track, std::int32_t startTime);
  bool MoveNext(std::uint32_t mask);
  bool MovePrevious(std::uint32_t mask);
  void SeekTo(std::int32_t time, std::uint32_t mask);

  CMidTrack* track;
  EventPos prevPos = 0;
  EventPos pos = 0;
  std::int32_t prevTime = 0;
  std::int32_t time = 0;
  std::int32_t offset = 0;
  // Marked links still to pass while a measure is replayed.
  std::uint32_t repeatCount = 0;
  bool replayMarked = false;

 private:
  void ReplayMarkedMeasure();
  bool Takes(const CMidEvent* e, std::uint32_t mask) const;
  std::int32_t TimeOf(const CMidEvent* e) const;
};

class CMidEventMerger {
 public:
  CMidEventMerger(CMidSong* song, int firstTrack, int lastTrack, std::uint32_t channelMask, std::int32_t startTime,
                  std::int32_t fromTime, std::int32_t toTime, std::uint16_t trackMask, std::uint16_t trackValue,
                  bool followRepeats);
  ~CMidEventMerger();
  CMidEventMerger(const CMidEventMerger&) = delete;
  CMidEventMerger& operator=(const CMidEventMerger&) = delete;

  bool MoveNext();
  CMidEvent* GetCurrentEvent() const;
  std::int32_t GetCurrentOffset() const;
  // Absolute time of the current event as performed (its time plus the
  // offset of a replayed measure).
  std::int32_t GetCurrentTime() const;
  int GetPassAt(std::int32_t time) const;

  bool finished = false;
  bool followRepeats = false;
  std::int32_t jumpOffset = 0;
  std::int32_t jumpTime = 0x7FFFFFFF;

 private:
  struct RepeatEntry {
    std::uint8_t pass = 1;
    std::uint8_t count = 2;
    std::int32_t start = 0;
  };
  void SelectNearest();
  void SeekAll(std::int32_t t);
  bool PushRepeat(int measure);
  void PopRepeat();
  bool Walk(std::int32_t T, std::int32_t P);
  int MeasureOfFrom() const;

  CMeasureMap* m_map = nullptr;
  std::uint32_t m_mask;
  std::int32_t m_from, m_to;
  int m_next = -1, m_prev = -1;
  int m_prevMeasure = -1, m_curMeasure = -1;
  bool m_prevAtFrom = false;
  std::uint8_t m_nextAtTo = 0;
  int m_depth = 0;
  std::uint16_t m_continuation = 0;
  std::array<RepeatEntry, 15> m_stack{};
  std::vector<std::unique_ptr<CMidTrackCursor>> m_cursors;
};

}  // namespace qv::midi
