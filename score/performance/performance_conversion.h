#pragma once

// What the files converting a score into its performance share: the
// records a staff is read into, the lanes that place a measure's columns
// and the converter itself, whose parts each file holds.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "score/objects/arpeggio.h"
#include "score/objects/score_access.h"
#include "score/objects/typed_handles.h"
#include "score/objects/voice_text.h"
#include "score/performance/beam_records.h"
#include "score/performance/performance_tables.h"
#include "score/performance/score_tempo.h"
#include "score/performance/tempo_buffer.h"
#include "score/store/blocks.h"
#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/all.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"
#include "score/store/voices.h"

namespace qv::playback::conversion {

constexpr int kWalkCursor = 3;
constexpr int kLanes = 8;
constexpr int kVoices = 4;
constexpr int kMaxColumns = 64;
constexpr int kDrumChannel = 9;
constexpr int kChannels = 16;
constexpr int kVolumeController = 7;
// The sustain pedal: pressed by a pedal mark or line, lifted by a release
// mark or a line's end, lifted and pressed again at a line's change point.
constexpr int kSustainController = 64, kPedalDown = 127, kPedalUp = 0;
enum PedalAction { kPedalPress, kPedalRelease, kPedalChange };
constexpr int kPedalMarkPress = 1;
// A grand-staff group of the staff layout's entry word: member, first, last.
constexpr int kGrandStaff = 0x100, kGrandStaffTop = 0x200, kGrandStaffBottom = 0x400;
constexpr int kDefaultVolume = 100;
constexpr int kDefaultVelocity = 85;
// Hairpin ends without a level of their own.
constexpr int kSpanLowLevel = 50, kSpanHighLevel = 105;
constexpr int kHairpinCrescendo = 1, kHairpinDecrescendo = 2;
// A dynamic's velocity moves a note's written velocity by level - this.
constexpr int kNeutralLevel = 85;
// Dynamic marks: 1 and 2 crescendo signs, 3..15 levels, 11 and 12 accents.
constexpr int kCrescendoSign = 1, kDecrescendoSign = 2;
constexpr int kFirstLevelMark = 3, kLastLevelMark = 15, kSforzato = 11, kSforzando = 12;
constexpr int kOttavaAltaWord = 0x1000;
constexpr int kAllVoices = 4;
// A playback byte at or past this holds no value of its own.
constexpr std::uint8_t kNoValue = 0x80;
constexpr int kKeyFlats = 1;
using tempo_mark_field::kMetronomeCode, tempo_mark_field::kMetronomeCount;
constexpr std::size_t kTempoWordBpm = tempo_mark_field::kWordBpm;
constexpr int kMaxTempo = 999;
// Derived tempo items carry the part of their staff modulo this.
constexpr int kPartKinds = 16;
constexpr int kArpeggioDescending = 1;
// A stem's direction pairing, only for a stem flipped on purpose: the voice
// above (a down stem flipped) or the one below (an up stem flipped); a rest
// takes the opposite of its neighbours.
constexpr int kPairUpper = 1, kPairLower = 2;
// The stem's voice byte: bit 6 set, the low bits are the lane the user gave.
constexpr std::uint8_t kExplicitLane = stem_field::kUserVoice, kExplicitLaneMask = 0x07;
constexpr int kDefaultLaneLimit = 4;
// A repeat with no endings is played twice.
constexpr int kDefaultPasses = 2;
// Jumps and repeats never play more than this many measures per written one.
constexpr int kMaxPlaysPerMeasure = 16;
// Note byte 11 bit 3: a tie from the note before ends on the note.
constexpr std::uint8_t kTieEndsHere = 0x08;

// The dynamics table's sforzando level: the document's through the program,
// else (a tool without one) the factory table's.
inline int SforzandoLevel() { return StoDynamicVelocity(kSforzando); }

struct NoteRec {
  int step = 0, accidental = 0, velocity = 0;
  bool tie = false, tiedBack = false;
  bool audition = false;
  bool fixedKey = false;  // plays its part's key, not its staff position's
  int offset = 0;
  int otherStaff = 0;  // -1 drawn on the staff above, 1 below
};

// The clef and key in force from a column's start on.
struct ClefAt {
  std::int64_t start;
  int clef, key;
};

struct StemRec {
  StemValue value;
  std::vector<TupletRatio> tuplets;
  std::vector<NoteRec> notes;
  int lane = 0;
  int staccato = 0;  // duration percentage, 0 none
  int raise = 0;     // velocity raise in percent
  int tenuto = -1;   // legato percentage of a tenuto, -1 none
  int hold = -1;     // tempo percentage of a fermata, -1 none
  int offset = 0;
  std::int64_t duration = 0;
  bool fullMeasure = false;
  bool accent = false;
  int ornament = 0;            // kOrn* of the stem itself
  int ornamentAccidental = 0;  // 2 sharp, 4 flat, 6 natural
  int tremoloSpeed = 0;
  int glissando = 0;      // stem_field::kGlissandoStart or kGlissandoEnd
  int beam = 0;           // the beam group id, 0 none
  bool arpeggio = false;  // under the column's arpeggio
  // What places it in a lane: the lane the user gave it (-1 none), its
  // direction pairing, its rectangle's top and bottom, its beam and tuplet
  // joints with the stems before and after it.
  int explicitLane = -1;
  int writtenLane = 0;  // the lane its voice byte holds
  // Its voice, direction, beam and joint bytes as read.
  std::uint8_t voiceByte = 0, directionByte = 0, beamsByte = 0, jointsByte = 0;
  int pairing = 0;  // kPairUpper, kPairLower, both or none
  bool upStem = false, downStem = false;
  bool upperVoice = false;  // stem up, or a down stem flipped
  int top = 0, bottom = 0;
  bool beamFromPrevious = false, beamToNext = false;
  struct TupletJoint {
    int id;
    bool opens, closes;
  };
  std::vector<TupletJoint> tupletJoints;
};

// A voice's running trill: its state bits and division byte.
struct TrillState {
  bool on = false, ending = false;
  int accidental = 0, division = 0;
};

struct Column {
  bool grace = false;
  int clef = kClefTreble, key = 0, numerator = 4, denominatorExponent = 2;
  std::array<int, kVoices> ottava{};
  std::array<TrillState, kVoices> trills{};
  std::array<int, kVoices> legato{};  // percent, from the open slurs
  int arpeggioSpread = 0;
  bool arpeggioDown = false;
  int arpeggioOther = -1;  // the second staff its arpeggio joins
  // The list the store gives for an arpeggio inside the column: its steps,
  // and a mark for each note of a partner in the other staff.
  std::vector<int> arpeggioSteps;
  std::vector<StemRec> stems;
  std::int64_t start = 0;
  std::vector<int> volumes;  // levels of dynamic marks just before it
  std::vector<int> changes;  // crescendo and decrescendo signs before it
  int offset = 0;            // of its record
  std::string lyric;
  std::vector<PedalAction> pedals;
  std::vector<int> tempos;  // beats per minute of tempo marks before it
  // A hairpin's or crescendo line's end. A line over several systems has
  // its parts (the start counts as one) numbered from the start.
  struct Span {
    bool start;
    int voice, level, id;
    int parts = 0, sequence = 0;
  };
  std::vector<Span> spans;
  // Set by the layout: the earliest lane end after its start, and how many
  // lanes end then and had already ended.
  std::int64_t nextChange = 0;
  int endingAtNext = 0, endedBefore = 0;
};

// An open glissando of a voice: its first key, start, velocity and record.
struct Glide {
  bool on = false;
  int key = 0, velocity = 0, offset = 0;
  std::int64_t start = 0;  // fine units into its measure
  int measure = 0;         // written index of that measure
  ScorePlace place;
};

// A staff's measure as written, before it is placed in time.
struct StaffMeasure {
  std::vector<PerformedNote> notes;  // start relative to the measure, in ticks
  struct Volume {
    std::int64_t time;
    int level;
  };
  std::vector<Volume> volumes;
  std::vector<Volume> tempos;  // beats per minute
  std::vector<Volume> pedals;  // sustain pedal values
  // A fermata's tempo percentage over its chord, and a crescendo sign's
  // levels over its column (ticks into the measure).
  struct Hold {
    std::int64_t start, end;
    int percent;
  };
  std::vector<Hold> holds;
  struct Change {
    std::int64_t start, end;
    int from, to;
  };
  std::vector<Change> changes;
  struct Lyric {
    std::int64_t time;
    ScorePlace place;
    std::string text;
  };
  std::vector<Lyric> lyrics;
  struct Span {
    std::int64_t time;
    Column::Span mark;
  };
  std::vector<Span> spans;
  // Glissandos that start here and whose end lies in a later measure (or
  // nowhere), and those that end here after starting in an earlier one;
  // times in ticks into their measure.
  struct GlideStart {
    int voice, key, velocity;
    std::int64_t start;
    ScorePlace place;
  };
  struct GlideEnd {
    int voice, fromMeasure;
    GlideStart from;
    int key, velocity;
    std::int64_t start, end;  // the end stem's
    ScorePlace place;
  };
  std::vector<GlideStart> glideStarts;
  std::vector<GlideEnd> glideEnds;
  std::int64_t lengthFine = 0;
  bool failed = false;
  // What the measure keeps in its staff's records; the barline that opens
  // it (offset -1: a staff begin) with the time signature in force there.
  std::vector<RecordWrite> writes;
  // Groups numbered from 0 within the measure.
  std::vector<BeamRecordWrite> beamRecords;
  int beamGroups = 0;
  ScorePlace opening;
  int openingNumerator = 4, openingExponent = 2;
};

// The measure structure read from each system's first staff.
struct Frame {
  bool opens = false, closes = false;
  int endingFirst = 0, endingCount = 0;  // an ending that starts with it
  bool endingEnds = false;               // an ending that ends after it
  int startJumps = 0, endJumps = 0;
  int numerator = 4, denominatorExponent = 2, key = 0;
  ScorePlace place;
  int part = 0;    // the part index of the first staff
  int number = 0;  // of the barline that opens it; 0 unnumbered
  bool opensSystem = false;
};

// Open slurs of a voice: how many, and the legato values of the last four.
struct SlurState {
  int count = 0;
  std::array<int, 4> values{};
  int Value() const { return count > 0 ? values[static_cast<std::size_t>(count % 4)] : 0; }
};

struct StaffState {
  int clef = kClefTreble, key = 0, numerator = 4, denominatorExponent = 2;
  std::array<int, kVoices> ottava{};
  std::array<SlurState, kVoices> slurs{};
  std::array<TrillState, kVoices> trills{};
};

struct PartTrack {
  std::map<int, StaffMeasure> measures;  // by written measure index
  StaffState state;
  std::array<Glide, kVoices> glides{};  // open across barlines and systems
  int part = 0;
};

inline bool Has(const std::uint8_t*, int length, std::size_t byte) { return static_cast<int>(byte) < length; }

// Walks a staff's records: each call gives the next record and its length,
// stopping at a length that does not fit.
class RecordWalk {
 public:
  RecordWalk(const std::uint8_t* records, int bytes) : m_records(records), m_bytes(bytes) {}
  const std::uint8_t* Next(int& offset, int& length) {
    if (!m_records || m_at + 8 > m_bytes) return nullptr;
    const std::uint8_t* r = m_records + m_at;
    length = r[record_field::kLength];
    if (length < 8 || m_at + length > m_bytes) return nullptr;
    offset = m_at;
    m_at += length;
    return r;
  }

 private:
  const std::uint8_t* m_records;
  int m_bytes;
  int m_at = 0;
};

// A hairpin's or crescendo line's level: its own, else one by its
// direction (a start of a crescendo 50, of a decrescendo 105, an end the
// other way round), else none.
inline int SpanLevel(int level, int direction, bool start) {
  if (level > 0 && level < kNoValue) return level;
  if (direction & kHairpinCrescendo) return start ? kSpanLowLevel : kSpanHighLevel;
  if (direction & kHairpinDecrescendo) return start ? kSpanHighLevel : kSpanLowLevel;
  return 0;
}

inline void ReadTimeSignature(const std::uint8_t* r, int length, int& numerator, int& exponent) {
  if (!Has(r, length, tmsg_field::kDenominator)) return;
  const int denominator = r[tmsg_field::kDenominator];
  const int e = PlayDenominatorExponent(denominator);
  if (e < 0) return;
  // Numerator 0: common time (4/4) or alla breve (2/2), by the denominator.
  numerator = r[tmsg_field::kNumerator] ? r[tmsg_field::kNumerator] : denominator;
  exponent = e;
}

inline int ReadKey(const std::uint8_t* r, int length) {
  if (!Has(r, length, kysg_field::kCount)) return 0;
  const int count = std::min<int>(r[kysg_field::kCount], 7);
  return r[kysg_field::kKind] == kKeyFlats ? -count : count;
}

// Places the columns of a measure in time and turns its stems into notes.
class MeasureLayout {
 public:
  // mayBorrow: grace notes before the beat may take their time from the
  // measure before (there is one).
  // laneLimit: the section's voice limit, the lanes a stem may be given.
  MeasureLayout(std::vector<Column>& columns, const PerformanceOptions& options, bool mayBorrow, int laneLimit)
      : m_columns(columns), m_options(options), m_mayBorrow(mayBorrow), m_limit(laneLimit) {}

  // Set when a column's stems did not fit under the lane limit.
  bool Overflowed() const { return m_overflow; }

  std::int64_t Place();

 private:
  void PlaceGraceGroups();

  void Swing();

  static std::int64_t ColumnDuration(const Column& c);
  static std::int64_t ShortestStem(const Column& c);

  static std::size_t Lane(const StemRec& s) { return static_cast<std::size_t>(s.lane); }
  static bool Holds(const Column& c, int lane);

  void PlaceFirst(Column& c);

  const StemRec* LastIn(int lane, bool withNotes) const;

  static bool HasTuplet(const StemRec& s, int id);

  bool Fits(const StemRec& s, int lane, bool ending = false) const;

  enum class Order { kNone, kBefore, kAfter };
  Order OrderOf(const StemRec& s, int lane) const;

  bool MakeRoom(Column& c, std::array<bool, kLanes>& taken, int from);

  void PlaceLater(std::size_t ci, const Column& previous);

  void PlaceGraceLanes();

  std::vector<Column>& m_columns;
  const PerformanceOptions& m_options;
  bool m_mayBorrow;
  int m_limit;
  bool m_overflow = false;
  std::array<std::int64_t, kLanes> m_ends{};
  std::array<bool, kLanes> m_used{};
  // Each lane's stems so far: column and stem index.
  std::array<std::vector<std::pair<std::size_t, std::size_t>>, kLanes> m_history{};
};

// A velocity ramp of a part: a hairpin of one voice, or a crescendo sign's
// change over every voice.
struct Ramp {
  int part, voice;
  std::int64_t from, to;
  int fromLevel, toLevel;
  bool change;
};

class Converter {
 public:
  Converter(ScoreStore* store, const PerformanceOptions& options, IConversionProgress* progress)
      : m_store(store), m_options(options), m_progress(progress) {}

  ScorePerformance Run();

 private:
  int CountStaves();

  void Walk();

  void NoteGrandStaffPedals(int sec, int staves);

  void ReadVoiceParts(PerformancePart& part) const;

  int FixedKey(int scorePart) const;

  PartTrack& TrackOf(int section, int position);

  int ConvertStaff(int sec, int pg, int sy, int st, int firstMeasure);

  std::string LyricAt(const std::uint8_t* r, int length, int offset);

  std::vector<int> CollectedArpeggio(int offset, int column);

  static void AddPedals(StaffMeasure& out, std::int64_t at, const std::vector<PedalAction>& pedals);

  static void SetVoices(std::array<int, kVoices>& a, int voice, int value);

  Frame& FrameAt(int global);

  void OtherStaffClef(int part, int direction, int global, std::int64_t at, int& clef, int& key) const;

  static StaffMeasure::GlideStart GlideStartOf(const Glide& g, int voice);

  static std::vector<int> ArpeggioList(const Column& c, bool down, int others, int otherStep);

  static void JoinStems(std::vector<Column>& columns);

  static int ArpeggiatedNotes(const Column& c);

  // An arpeggio joining two staves, told by the staff that holds it to the
  // other one, and the other's note count told back.
  struct SharedArpeggio {
    int spread;
    bool down;
    int notes;
  };
  using ColumnKey = std::tuple<int, int, int, std::int64_t>;  // section, measure, staff, start
  std::map<ColumnKey, SharedArpeggio> m_arpeggios;
  std::map<ColumnKey, int> m_arpeggioNotes;

  std::optional<std::pair<SharedArpeggio, std::vector<int>>> ArpeggioOf(const Column& c, int section, int global,
                                                                        int staffIndex);

  static int FlagCount(const StemRec& s);

  static void ChordWrites(const std::vector<Column>& columns, StaffMeasure& out, const ScorePlace& staff);

  StaffMeasure Layout(std::vector<Column>& columns, PartTrack& track, int global, ScorePlace staff);

  std::vector<bool> WrittenShortMeasures(const std::vector<int>& order, const std::vector<std::int64_t>& contents,
                                         const std::vector<std::int64_t>& nominals,
                                         const std::set<int>& failedWritten) const;

  std::vector<int> PlayOrder() const;

  std::vector<int> PageNumbers(const std::vector<std::int64_t>& lengths);

  void Assemble();

  void PlaceHolds(std::vector<StaffMeasure::Hold> holds);

  void ApplyRamps(const std::vector<Ramp>& ramps);

  void Transpose();

  void PlaceTempoRamps(int tempo);

  void PlaceGlides(int part, int written, const StaffMeasure& m, std::int64_t at, std::int64_t length, int index,
                   const std::map<int, std::int64_t>& playedAt);

  void EndRepeatedKeys();

  void JoinTies();

  ScoreStore* m_store;
  const PerformanceOptions& m_options;
  IConversionProgress* m_progress;
  std::unique_ptr<CScoreAccess> m_access;
  ScorePerformance m_out;
  std::vector<Frame> m_frames;
  std::vector<PartTrack> m_tracks;
  std::map<int, int> m_partIndex;
  std::map<int, std::set<int>> m_pedalPartners;  // by track: the tracks of its grand staff
  std::set<std::pair<int, int>> m_failed;
  // Clefs and keys of each staff measure (section, part position, measure).
  std::map<std::tuple<int, int, int>, std::vector<ClefAt>> m_clefTimes;
  // Staves converted again once their system is read.
  struct Redo {
    int staff, position;
    StaffState state;
    std::array<Glide, kVoices> glides;
  };
  std::vector<Redo> m_redo;
  bool m_redoing = false;
  int m_laneLimit = kDefaultLaneLimit;
  // Glissando starts (part, measure, voice, tick) whose end was found.
  std::set<std::tuple<int, int, int, std::int64_t>> m_endedGlides;
};

}  // namespace qv::playback::conversion
