#pragma once

// One track of a song: events in time order plus channel bookkeeping.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/model/event_chain.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_score_link.h"

namespace qv::midi {

class CMidCurve;

class CMidTrack {
 public:
  enum Flags : std::uint16_t { kMuted = 1, kTempoTrack = 2, kSelected = 4, kAllRowsTaken = 8 };
  CMidTrack();
  ~CMidTrack();
  CMidTrack(const CMidTrack&) = delete;
  CMidTrack& operator=(const CMidTrack&) = delete;

  int Index() const { return m_index; }
  void SetIndex(int i) { m_index = static_cast<std::int8_t>(i); }
  std::uint32_t Ordinal() const { return m_ordinal; }
  void SetOrdinal(std::uint32_t o) { m_ordinal = o; }
  std::uint16_t Flags() const { return m_flags; }
  void SetFlags(std::uint16_t f) { m_flags = f; }

  TypedChain<CMidEvent>& Events() { return m_events; }
  const TypedChain<CMidEvent>& Events() const { return m_events; }
  CMidEvent* GetEventById(EventPos id) const { return m_events.At(id); }
  std::size_t EventCount() const { return m_events.InUse(); }
  // Absolute time of the last event, kNoTime for an empty chain.
  std::uint32_t GetEndTime() const;
  std::int32_t EndTime() const { return m_endTime; }
  void SetEndTime(std::int32_t t) { m_endTime = t; }
  EventPos NameEvent() const { return m_nameEvent; }
  void SetNameEvent(EventPos id) { m_nameEvent = id; }
  EventPos InstrumentEvent() const { return m_instrumentEvent; }
  void SetInstrumentEvent(EventPos id) { m_instrumentEvent = id; }

  // Moves the event at position into time order; true when it moved.
  bool RepositionEvent(EventPos position);

  // Channels.
  std::uint16_t ChannelMap(int c) const { return m_channelMap[static_cast<std::size_t>(c & 15)]; }
  void SetChannelMap(int c, std::uint16_t key) { m_channelMap[static_cast<std::size_t>(c & 15)] = key; }
  std::uint32_t ChannelUseMask() const { return m_channelMask; }
  void AddChannelUse(int channel, bool edited);
  // The same as count calls of AddChannelUse(channel, false), in one step.
  void AddChannelUses(int channel, std::uint32_t count);
  // A track read from a file plays each channel on the channel the file
  // gives it, however many tracks share it: a channel first used there (by
  // the file, an edit or an undo) neither moves to a free output channel
  // nor takes another channel's settings.
  void SetChannelsFromFile(bool on) { m_channelsFromFile = on; }
  bool ChannelsFromFile() const { return m_channelsFromFile; }
  void ReleaseChannelUse(int channel, bool edited);
  std::uint32_t CountChannelNotes(int channel, bool includeEdited) const;
  int GetFirstChannel() const;
  // Gives channel c an output channel no other channel with notes plays on,
  // and, when that key has no program yet, the program, volume and pan of
  // the nearest lower channel with notes (or of the previous track).
  void InheritChannelSettings(int channel);

  // The rows of a score performance's track display: a row pairs a channel
  // (first) with the score part that plays on it (second).
  struct ChannelRow {
    std::uint8_t first = 0xFF, second = 0xFF;
  };
  static constexpr int kMaxRows = 16;
  static constexpr std::uint8_t kNoRow = 0xFF;
  // Colour modes of a performance's display; the standalone mode colours
  // by channel.
  enum RowMode : int {
    kRowsBlack = 0,
    kRowsByVoice = 1,
    kRowsByPart = 2,
    kRowsStandalone = 3,
    kRowsFour = 4,
    kRowsDefault = 5
  };
  // Adds the pair (first, second) unless present and answers its row; a
  // seventeenth pair answers kMaxRows and is not kept. In mode 0 only row 0
  // is given the part, and only while no row is used. In modes 2 and 5 a
  // track the document maps to a value (`mapped` >= 0) keeps the one row
  // (mapped, second).
  int SetChannelRow(int first, int second, int mode, int mapped = -1);
  ChannelRow Row(int row) const {
    return row >= 0 && row < kMaxRows ? m_rows[static_cast<std::size_t>(row)] : ChannelRow{};
  }
  int UsedRows() const { return m_rowCount; }
  // How the document shows a track's rows: a performance's colour mode and
  // its number of colours in that mode.
  struct RowDisplay {
    bool performance = false;
    int mode = kRowsStandalone;
    int colours = 16;
  };
  int GetRowCount(const RowDisplay& display) const;
  // The colour index of a row: in mode 2 a score part, else one of the 16
  // display colours; -1 for a score part of a row past the used ones (the
  // display colour row mod 16 then).
  struct RowColour {
    bool part = false;
    int index = 0;
  };
  RowColour GetRowColor(int row, const RowDisplay& display) const;
  // The document's drawing colours (COLORREF values), one per colour index:
  // by part the score's part colours, else the display colours.
  struct RowBrushes {
    RowDisplay display;
    std::vector<std::uint32_t> brushes;
  };
  static RowBrushes MakeRowBrushes(const RowDisplay& display, const std::vector<std::uint32_t>& partColours);
  std::uint32_t GetRowBrush(int row, const RowBrushes& brushes) const;
  // The row a channel's events are drawn in: a file's channel is its row; a
  // performance's is the row paired with it, past the rows when none is.
  int GetChannelRow(int channel, const RowDisplay& display) const;

  // Metas and helpers.
  bool SetTrackName(const std::string& name, bool notify);
  std::string GetTrackName() const;
  bool SetKeySignature(int sharpsFlats, bool minor, std::int64_t time);
  void GetKeySignature(int& sharpsFlats, int& minor, std::int64_t time) const;
  int GetProgramAt(int channel, std::int64_t time) const;
  int GetControllerAt(int channel, int controller, std::int64_t time) const;
  EventPos SetProgram(int channel, std::int64_t time, int program);
  EventPos SetController(int channel, std::int64_t time, int controller, int value);
  // The channel's program change at tick 0; with a name, the instrument-name
  // meta just before it and, before that, the channel-prefix meta that ties
  // the name to the channel. False when the program change could not be set.
  bool SetChannelInstrument(int channel, const std::string& name, int program, bool notify);
  // Flags: 1 the word "Track", 2 the ordinal, 4 the track name, 8 the
  // instrument name; the text is cut to size - 1 characters.
  std::string GetDisplayName(unsigned flags, std::size_t size = SIZE_MAX) const;
  // The text of the instrument-name meta at tick 0; empty when none.
  std::string GetInstrumentMetaName() const;

  // Keeps notes of one key and channel from overlapping the note-on at
  // position: 22 when that note was removed, 19 when others changed, else 0.
  int ResolveNoteOverlaps(EventPos position, const void* sender);
  void ResolveAllNoteOverlaps(const void* sender);
  // Gives every note-on without a note-off one (journaled), as a file's
  // notes are paired: no note is lost when raw events are paired.
  void EndUnpairedNotes();

  // Curves (kind: a controller number, kCurveTempo or kCurveVelocity) of a
  // channel; velocities of kNoChannel are those of every channel.
  void CollectControllerCurve(int kind, int channel, CMidCurve& curve) const;
  void ApplyControllerCurve(const CMidCurve& curve, int kind, int channel);
  void ApplyVelocityCurve(const CMidCurve& curve, int channel = kNoChannel);
  // True when the track holds a lyric meta.
  bool HasLyrics() const;
  // The index of the track's score-note links.
  ScoreLinkIndex& ScoreLinks() { return m_scoreLinks; }
  const ScoreLinkIndex& ScoreLinks() const { return m_scoreLinks; }

 private:
  EventPos PutAtTime(CMidEvent& e, std::int64_t time);
  void AddUses(int channel, std::uint32_t count, bool edited);
  // The text of the first meta of the type at tick 0.
  std::string MetaTextAtStart(int type) const;
  EventPos m_nameEvent = 0;
  EventPos m_instrumentEvent = 0;
  std::uint16_t m_flags = 0;
  std::int8_t m_index = 0;
  std::uint32_t m_ordinal = 0;
  TypedChain<CMidEvent> m_events;
  std::int32_t m_endTime = 0;
  std::uint32_t m_channelMask = 0;
  std::array<std::uint16_t, 16> m_channelMap{};
  std::array<std::uint32_t, 16> m_noteCounts{};
  std::array<std::uint8_t, 16> m_editedCounts{};
  std::array<ChannelRow, kMaxRows> m_rows{};
  std::uint16_t m_rowCount = 0;
  bool m_channelsFromFile = false;
  ScoreLinkIndex m_scoreLinks;
};

// One of the 16 display colours (COLORREF), by index mod 16.
std::uint32_t MidDisplayColour(int index);

}  // namespace qv::midi
