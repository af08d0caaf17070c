#pragma once

// A song: the main track array (track 0 carries the timing metas), the
// structure tracks of a performance, the selection and the undo journal.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/model/event_chain.h"
#include "midi/model/measure_map.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_track.h"

namespace qv::midi {

class CMidSong {
 public:
  CMidSong();
  ~CMidSong();
  CMidSong(const CMidSong&) = delete;
  CMidSong& operator=(const CMidSong&) = delete;

  // Tracks: 0.. main array, -k structure track k, 127 none.
  CMidTrack* GetTrack(int index) const;
  int CountTracks() const;
  int TrackSlots() const { return static_cast<int>(m_tracks.size()); }
  int GetFirstTrackIndex() const { return GetNextTrackIndex(-1); }
  int GetNextTrackIndex(int i) const;
  int GetLastTrackIndex() const;
  int GetPrevTrackIndex(int i) const;
  int GetTrackOrdinal(int i) const;
  std::uint32_t GetEndTime() const;
  int AddTrack(bool init, int index, bool notify, bool journal);
  int RemoveTrack(int index, bool notify, bool journal);
  int CreateTrackAt(bool init, int n);
  void ClearSong();
  int InitNewSong();

  // Selection.
  TypedChain<CMidEvent>& Selection() { return m_selection; }
  int ClearSelection(const void* sender);
  // viewTrack: the track of a view that shows a single track, else 127.
  int SelectRange(std::int64_t from, std::int64_t to, std::uint32_t mask, int viewTrack = kNoTrack);
  void CollectSelection(std::uint32_t mask);
  int SelectAtCursor(const void* sender);
  int SelectAllEvents(int first, int last, std::uint32_t mask);
  // Returns the previous state.
  bool SetTrackSelected(int index, bool on);
  // The number of selected main tracks and their lowest and highest index.
  int GetSelectedTrackRange(int& lowest, int& highest) const;
  bool RemoveFromSelectionChain(CMidEvent& e);

  // Journal.
  CMidJournalList& Undo() { return m_undo; }
  CMidJournalList& Redo() { return m_redo; }

  // Timing (track 0).
  EventPos InsertTempo(std::uint32_t usPerQuarter, std::int64_t time, bool forward = true, bool replace = true,
                       EventPos startId = 0, bool notify = true, std::uint8_t percent = 0);
  void GetTempoAt(std::uint32_t& usPerQuarter, std::int64_t time) const;
  void InsertTimeSignature(int numerator, int denominatorPower, int clocks, int thirtySeconds, std::int64_t time);
  void GetTimeSignatureAt(int& numerator, int& denominatorPower, int& clocks, int& thirtySeconds,
                          std::int64_t time) const;
  void SetKeySignature(int sharpsFlats, bool minor, std::int64_t time);
  void InsertSmpteOffset(int hours, int minutes, int seconds, int frames, int fractions);
  // 1 built; 0 refused, or the song needs more than CMeasureMap::kMaxCount
  // measures (the map then holds the first ones).
  int BuildMeasureMap(CMeasureMap& map);
  std::uint16_t ComputeDivision() const;

  // Edits of the selection and of time ranges; each is one journal group.
  int DeleteSelectedEvents(bool notify);
  int MoveSelectedNotes(bool notify, const void* view, std::int64_t timeDelta, int keyDelta, bool snap);
  enum class ScaleAnchor { Start = 0, Centre = 1, End = 2 };
  int ScaleSelectedNotes(bool notify, const void* view, int velocityPercent, int durationPercent, ScaleAnchor anchor,
                         bool snap);
  void TransposeAndShift(int keyDelta, std::int64_t timeDelta, int first, int last, std::uint32_t mask,
                         std::int64_t from, std::int64_t to, bool replaying);
  void ClearTimeRange(int first, int last, std::uint32_t mask, std::int64_t from, std::int64_t to, bool notify);
  void ResolveAllNoteOverlaps();

  std::uint16_t format = 0;
  std::uint16_t division = 96;
  std::uint16_t fileTrackCount = 0;
  bool riff = false;  // the song was read from a RIFF MIDI file
  std::array<std::uint32_t, 16> channelNotes{};
  std::array<std::uint8_t, 16> channelEdited{};
  std::uint32_t channelMask = 0;
  // The channel a new take records into, so that it keeps a voice of its
  // own: with a track, the first of its first `limit` channels without
  // notes; without one, the first of the song's first `limit` channels that
  // only edits used, never the drum channel. 0 when every one is taken.
  int FreeRecordChannel(const CMidTrack* track, int limit) const;
  // The output channel keys no track's row with notes plays on (nor a row
  // of a track that keeps all its rows), never a drum channel, port by port
  // of `outputMask`; at most `max` of them.
  std::vector<std::uint16_t> FindFreeChannelKeys(std::uint32_t outputMask, const CMidTrack::RowDisplay& display,
                                                 std::size_t max) const;

 private:
  void RenumberFrom(int index);
  std::vector<std::unique_ptr<CMidTrack>> m_tracks;
  std::vector<std::unique_ptr<CMidTrack>> m_structure;
  TypedChain<CMidEvent> m_selection;
  CMidJournalList m_undo;
  CMidJournalList m_redo;
};

// Measure record initialisation from a tempo in microseconds per whole note.
void MidInitMeasure(CMidMeasure& m, std::int32_t start, std::uint32_t usPerWhole, int numerator, int denominatorPower,
                    int key, bool minor);

}  // namespace qv::midi
