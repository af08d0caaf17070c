#pragma once

// What the MIDI model needs of its document. The model's operations take no
// document argument: they work on the current one, which a MidScopedDocument
// makes current for a scope (tests make a fresh one each).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "midi/model/measure_map.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_song.h"

namespace qv::midi {

class CMidEvent;

// The hint record sent with every view update.
struct CMidUpdateHint {
  std::int8_t track = kNoTrack;
  std::uint32_t value = 0;
  bool valuePresent = false;
  std::vector<const CMidEvent*> events;
  // The areas of changed events (hint 20 after an undo) or of a time range
  // (hint 28).
  std::vector<MidRect> rects;
};

// Receives update hints (the views, the playback displays).
class MidHintSink {
 public:
  virtual ~MidHintSink() = default;
  virtual void UpdateViews(const void* sender, int hint, const CMidUpdateHint* record) = 0;
};

// Immediate messages and commands for the timer library.
class MidTimerPort {
 public:
  virtual ~MidTimerPort() = default;
  virtual void MidiMessage(std::uint32_t message, std::uint32_t argument) = 0;
  // The library's channel set-up for a channel key after a program (flag 1),
  // volume (2) or pan (4) was taken over from another channel.
  virtual void ChannelSetUp(std::uint16_t /*key*/, std::uint8_t /*flags*/) {}
};

// Key and instrument names as the MIDI views give them (by the track's
// instrument set); without one the model shows numbers.
class MidInstrumentNames {
 public:
  virtual ~MidInstrumentNames() = default;
  virtual std::string KeyName(int track, int channel, int key) = 0;
  // The name of a key played at a time: spelt by the key signature then.
  virtual std::string KeyNameAt(int track, int channel, int key, std::int64_t /*time*/) {
    return KeyName(track, channel, key);
  }
  // track 127: the general instrument name.
  virtual std::string ProgramName(int track, int channel, int program) = 0;
};

// The settings of one channel key; a program, volume or pan of 128 or more
// is not set.
struct MidChannelSettings {
  enum Flags : std::uint8_t { kProgramKept = 1, kVolumeKept = 2, kPanKept = 4, kMuted = 0x80 };
  std::uint16_t instrumentSet = 0;
  std::uint8_t program = 255;
  std::uint8_t volume = 100;
  std::uint8_t pan = 64;
  std::int8_t transposition = 0;
  std::uint8_t reserved = 0;
  std::uint8_t flags = 0;
};
constexpr std::size_t kChannelKeys = 512;

// One karaoke line: a measure's lyrics from its start to the next line.
struct MidLyricLine {
  std::int32_t start = 0;
  std::int32_t end = 0;  // 0 while open
  std::string text;
};

class CMidDocContext {
 public:
  CMidDocContext();
  ~CMidDocContext();
  CMidDocContext(const CMidDocContext&) = delete;
  CMidDocContext& operator=(const CMidDocContext&) = delete;

  CMidSong song;
  CMeasureMap measureMap;

  std::int32_t songLength = 0;
  std::int32_t extent = 0;
  std::int32_t margin = 0;
  std::uint32_t snap = 24;
  bool snapOn = true;
  std::uint8_t defaultVelocity = 120;
  std::uint32_t wholeNoteTicks = 384, wholeNoteTicksStart = 384;
  std::uint32_t ticksPerSecond = 192, ticksPerSecondStart = 192;
  int numerator = 4, numeratorStart = 4, denominatorPower = 2, denominatorPowerStart = 2;
  bool smpte = false;
  int smpteFps = 0;
  bool bulkUpdate = false;
  bool updatesSuspended = false;
  bool journaling = true;
  bool rawEventMode = false;
  bool modified = false;
  bool scoreLinked = false;
  std::int32_t cursorStart = 0, cursorEnd = 0;
  std::int32_t playRangeStart = kUnsetTime, playRangeEnd = kUnsetTime;
  std::int32_t punchIn = kUnsetTime, punchOut = kUnsetTime;
  // Per channel key (port * 16 + channel): what the playback console set.
  std::array<MidChannelSettings, kChannelKeys> channelSettings{};

  // The colours the views draw the track rows with; a score's document
  // answers its colour mode and part colours, a file the display colours.
  std::function<CMidTrack::RowBrushes()> rowBrushes;
  CMidTrack::RowBrushes DrawingBrushes() const { return rowBrushes ? rowBrushes() : CMidTrack::MakeRowBrushes({}, {}); }

  // A track made afresh: its channels on ports that are off move to one on.
  std::function<void(int track)> newTrackPorts;
  MidHintSink* hints = nullptr;
  MidTimerPort* timer = nullptr;
  MidInstrumentNames* names = nullptr;

  void UpdateViews(const void* sender, int hint, const CMidUpdateHint* record) const;
  void SetModifiedFlag() { modified = true; }
  // Rebuilds the measure map from track 0 and recomputes the extent.
  void UpdateSongExtent();
  // Extends the map to the song length.
  void ExtendMeasureMap();
  // Karaoke lines: one list per track with lyrics, built from the lyric
  // metas one line per measure, and each list's current line.
  std::vector<std::vector<MidLyricLine>> lyricLines;
  std::vector<std::uint32_t> lyricPositions;
  std::uint8_t lyricState = 0;
  // showDashes: the karaoke option that keeps "_" and joins syllables with "-".
  void BuildLyricLines(bool showDashes);
  void ResetLyricPositions();
  void AdvanceLyricPositions(std::int64_t time);
  static void CloseLyricLineEnds(std::vector<MidLyricLine>& lines);

  // Time snapped to the edit grid counted from the start of its measure.
  std::int64_t SnapTimeInMeasure(std::int64_t t, bool up = false) const;
};

// The document made current by the innermost MidScopedDocument of the calling
// thread, or null. Only the UI thread opens such scopes: the timer library's
// clock thread and the MIDI input thread never touch the model; they post
// window messages, and the UI thread handles them under the document's scope.
CMidDocContext* MidCurrentDoc();

// Sends a hint with its events to the current document's views.
void MidNotify(const void* sender, int hint, int track, std::vector<const CMidEvent*> events = {});

// The snap commands: the step becomes a 1/divisions of a whole note and the
// selection is quantized; 0 switches snapping off.
void MidSnapTo(int divisions);

class MidScopedDocument {
 public:
  explicit MidScopedDocument(CMidDocContext& doc);
  ~MidScopedDocument();
  MidScopedDocument(const MidScopedDocument&) = delete;
  MidScopedDocument& operator=(const MidScopedDocument&) = delete;

 private:
  CMidDocContext* m_previous;
};

}  // namespace qv::midi
