#pragma once

// A score turned into its performance: every note with its key, velocity,
// start and length in ticks (96 a quarter) in played order, repeats, endings
// and jumps unrolled, with the tempo, the time signatures of the measures as
// played and the volume changes of the dynamic marks.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/objects/drum_track_request.h"

#include "score/performance/performance_tables.h"
#include "score/store/store_types.h"

namespace qv::playback {

// Where a performed object sits in the score (offset: its record in the
// staff's record area).
struct ScorePlace {
  int section = -1, page = -1, system = -1, staff = -1;
  int offset = -1;
  bool operator==(const ScorePlace&) const = default;
};

struct PerformedNote {
  int part = 0;   // index into ScorePerformance::parts
  int voice = 0;  // 0..3
  int key = 60;
  int velocity = 85;
  std::int64_t start = 0;
  std::int64_t length = 0;
  int measure = 0;  // index into ScorePerformance::measures
  bool grace = false;
  bool legato = false;    // sounds past its written end by a legato percentage
  bool tiedBack = false;  // a tie from the note before ends on it
  // Its record asks for it to be heard once (a note the Cluster tool added
  // with the insert-tone option on).
  bool audition = false;
  ScorePlace place;
};

// A control change of one part: the volume of a dynamic mark, the sustain
// pedal of a pedal mark or line; on every voice's channel, or on one voice's.
struct PerformedControl {
  std::int64_t time = 0;
  int part = 0;
  int controller = 0;
  int value = 0;
  int voice = -1;  // -1: every voice of the part
};

// The lyric text of a chord column, sung from its start.
struct PerformedLyric {
  std::int64_t time = 0;
  int part = 0;
  std::string text;
  ScorePlace place;  // the column's record
};

struct PerformedTempo {
  std::int64_t time = 0;
  int beatsPerMinute = 120;
  bool fromCurve = false;  // an item of the score's tempo curve, not a mark
};

// One measure as played: `written` is its index in the score's order.
struct PerformedMeasure {
  int written = 0;
  int number = 0;      // as the score numbers it (the tempo curve's measures)
  int pageNumber = 0;  // as the page shows it (a measure broken over systems is one)
  std::int64_t start = 0;
  std::int64_t length = 0;
  int numerator = 4;
  int denominatorExponent = 2;
  int key = 0;
  ScorePlace place;  // the record that opens it in the first staff
  int part = 0;      // the part index of that staff
  // The repeat and ending marks of the written measure (kRepeat... bits),
  // and which time it is played (0 the first).
  int repeatFlags = 0;
  int pass = 0;
  // It plays the measure played before it again (a repeat-last-measure sign).
  bool repeatsLast = false;
};

// Repeat bits of a measure: a repeat or an ending opens or closes with it.
inline constexpr int kRepeatOpensBit = 1, kRepeatClosesBit = 2, kEndingOpensBit = 4, kEndingClosesBit = 8;

// How one voice of a part sounds: its output port and channel, program,
// volume, pan (0..127), mute and the semitones its notes are moved by.
struct VoiceOutput {
  int port = 0;  // of the output device its row stands for
  int channel = 0;
  int program = 0;
  int volume = 100;
  int pan = 64;
  bool muted = false;
  int transposition = 0;
  bool operator==(const VoiceOutput&) const = default;
};

// A part of the score and the channels that play its four voices; the
// part's channel is its first voice's.
struct PerformancePart {
  int section = 0;
  int position = 0;  // the staff position (part index) in its section
  int channel = 0;
  std::string name;
  std::array<VoiceOutput, 4> voices{};
  // The score part (part-table entry) of each voice, which gives its
  // colour when the score is coloured by part; -1 in a score without parts.
  std::array<int, 4> scoreParts{-1, -1, -1, -1};
};

// A value the conversion worked out for one of the score's records, kept
// in it for the editor and the drawing: a chord column's start in its
// measure, a barline's measure length and time signature, a stem's lane,
// beams and flag, a note's fixed key and played velocity.
struct RecordWrite {
  // kEdge: a barline, staff begin or staff end.
  enum Kind : std::uint8_t { kColumn, kBarline, kStem, kNote, kEdge };
  ScorePlace place;  // the record
  Kind kind = kNote;
  std::uint8_t field = 0;
  std::uint8_t width = 1;  // 1, 2 or 4 bytes
  std::uint32_t value = 0;
  bool operator==(const RecordWrite&) const = default;
};

// The beam record a converted stem calls for: the start of its group
// ("beam") for its first stem, a continuation ("bea~") for each later one,
// none outside a group.
struct BeamRecordWrite {
  ScorePlace stem;  // the stem record
  int group = -1;   // numbered over the performance; -1: no group
  int place = 0;    // 0 the group's first stem
  int size = 0;     // stems in the group
  int lines = 0;    // the group's largest flag count
  bool operator==(const BeamRecordWrite&) const = default;
};

struct ScorePerformance {
  std::vector<PerformancePart> parts;
  std::vector<PerformedNote> notes;  // by start, then part, then key
  std::vector<PerformedControl> controls;
  std::vector<PerformedLyric> lyrics;  // by time
  std::vector<PerformedTempo> tempos;
  std::vector<PerformedMeasure> measures;
  // Semitones every note is moved by (the score's general transposition);
  // already in the notes' keys.
  int transposition = 0;
  int writtenMeasures = 0;
  int pageMeasures = 0;  // the page's last measure number
  std::int64_t end = 0;
  // Measures that could not be laid out (too many columns or stems); they
  // are played as silence of their nominal length.
  int failedMeasures = 0;
  // The written measures (from 0) that failed in some staff, in order.
  std::vector<int> failedWritten;
  // Some column's stems did not fit under its section's voice limit.
  bool laneOverflow = false;
  // The score document's automatic drum track, rendered into a "Drums"
  // track whenever the performance becomes a song.
  DrumTrackRequest drums;
  // What goes back into the score's records (PlayWriteConversionToScore).
  std::vector<RecordWrite> writes;
  std::vector<BeamRecordWrite> beamRecords;

  // The played measure at a tick (-1 before the first or after the end).
  int MeasureAt(std::int64_t tick) const;
  // Notes sounding at a tick, in `notes` order.
  std::vector<const PerformedNote*> NotesAt(std::int64_t tick) const;
};

struct PerformanceOptions {
  bool unrollRepeats = true;
  // A measure lasts at least its time signature's length (a measure read
  // short waits for the rest of its beats), but for an opening upbeat and
  // the two parts of a measure a repeat sign or a jump splits.
  bool lockToTimeSignature = true;
  // Grace notes take their time from the note after them (on the beat).
  bool graceOnBeat = true;
  // Beamed pairs of eighths sound long-short.
  bool swing = false;
  // Trills alternate with the note above (else the note below).
  bool trillsUp = true;
  // Notes sound as written: no ornaments, tremolos or staccato.
  bool plain = false;
  // Beats per minute when the score names no tempo.
  int defaultTempo = 120;
  // Metronome marks and tempo words of the first staff change the tempo.
  bool tempoMarks = true;
  // The keys the percussion clef's staff positions play.
  PercussionMap percussion = PlayDefaultPercussionMap();
  bool operator==(const PerformanceOptions&) const = default;
};

// A record that opens or closes a measure: a barline, a staff's begin or end.
bool PlayIsMeasureEdge(const std::uint8_t* record);
// The id such a record keeps of the written measure (from 0) it opens, the
// same in every staff of the system: the measure counted from 1; 0 none.
std::uint32_t PlayMeasureId(int written);

// The centre of a MIDI pan; a voice's stored pan is its offset from it.
inline constexpr int kCentrePan = 64;
// Voice rows, one a selected output device.
inline constexpr int kOutputRows = 32;

// How a voice of the section open on `cursor` sounds, from its playback
// entry; channel -1 when the entry cannot be read.
VoiceOutput PlayReadVoiceOutput(ScoreStore* store, int cursor, int position, int voice);
// The four voices of a part (its section open on `cursor`) read again.
void PlayReadVoiceOutputs(ScoreStore* store, int cursor, PerformancePart& part);

// A score of this many staves or more is converted under a progress dialog
// with this message.
inline constexpr int kProgressStaves = 20;
inline constexpr int kMsgMidiCreation = 256;

// What shows a long conversion going on: its message and staff count once,
// then a step a staff, then its end.
class IConversionProgress {
 public:
  virtual ~IConversionProgress() = default;
  virtual void Begin(int messageId, int staves) = 0;
  virtual void Step() = 0;
  virtual void End() = 0;
};

// Converts the score (null: the active score's current store). Uses cursor 3
// and gives it back where it was. A large score shows `progress`.
ScorePerformance PlayConvertScore(ScoreStore* store, const PerformanceOptions& options = {},
                                  IConversionProgress* progress = nullptr);

// Keeps in the score's records what `performance` was converted from them
// (its `writes`), byte for byte, and gives each converted stem the beam
// record its group calls for (`beamRecords`); a record that is no longer
// there is left alone, and a staff block that cannot grow keeps the records
// it has. Answers how many records changed. Not an edit: no undo step.
// `relayout` gets the chord records whose beam records or whose stems' beam
// counts changed, last first within each staff, for the drawing to lay out
// again.
int PlayWriteConversionToScore(ScoreStore* store, const ScorePerformance& performance,
                               std::vector<ScorePlace>* relayout = nullptr);

}  // namespace qv::playback
