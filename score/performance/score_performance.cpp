#include "score/performance/score_performance.h"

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

namespace qv::playback {

namespace {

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
constexpr std::uint8_t kExplicitLane = 0x40, kExplicitLaneMask = 0x07;
constexpr int kDefaultLaneLimit = 4;
// A repeat with no endings is played twice.
constexpr int kDefaultPasses = 2;
// Jumps and repeats never play more than this many measures per written one.
constexpr int kMaxPlaysPerMeasure = 16;
// Note byte 11 bit 3: a tie from the note before ends on the note.
constexpr std::uint8_t kTieEndsHere = 0x08;

// The dynamics table's sforzando level: the document's through the program,
// else (a tool without one) the factory table's.
int SforzandoLevel() { return StoDynamicVelocity(kSforzando); }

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
  int stored = 0;  // that number as stored: negative where the page does not show it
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

bool Has(const std::uint8_t*, int length, std::size_t byte) { return static_cast<int>(byte) < length; }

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
int SpanLevel(int level, int direction, bool start) {
  if (level > 0 && level < kNoValue) return level;
  if (direction & kHairpinCrescendo) return start ? kSpanLowLevel : kSpanHighLevel;
  if (direction & kHairpinDecrescendo) return start ? kSpanHighLevel : kSpanLowLevel;
  return 0;
}

void ReadTimeSignature(const std::uint8_t* r, int length, int& numerator, int& exponent) {
  if (!Has(r, length, tmsg_field::kDenominator)) return;
  const int denominator = r[tmsg_field::kDenominator];
  const int e = PlayDenominatorExponent(denominator);
  if (e < 0) return;
  // Numerator 0: common time (4/4) or alla breve (2/2), by the denominator.
  numerator = r[tmsg_field::kNumerator] ? r[tmsg_field::kNumerator] : denominator;
  exponent = e;
}

int ReadKey(const std::uint8_t* r, int length) {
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

  std::int64_t Place() {
    std::int64_t prevStart = 0, latest = 0;
    const Column* previous = nullptr;
    for (std::size_t ci = 0; ci < m_columns.size(); ++ci) {
      Column& c = m_columns[ci];
      if (c.grace) continue;
      if (!previous) PlaceFirst(c);
      else PlaceLater(ci, *previous);
      std::int64_t start = 0;
      if (previous) {
        std::int64_t latestUsed = -1;
        for (const StemRec& s : c.stems)
          if (m_used[Lane(s)]) latestUsed = std::max(latestUsed, m_ends[Lane(s)]);
        if (latestUsed > prevStart) {
          start = latestUsed;
        } else {
          std::int64_t earliest = -1;
          for (int l = 0; l < kLanes; ++l) {
            const std::int64_t e = m_ends[static_cast<std::size_t>(l)];
            if (!Holds(c, l) && m_used[static_cast<std::size_t>(l)] && e > prevStart && (earliest < 0 || e < earliest))
              earliest = e;
          }
          start = earliest >= 0 ? earliest : prevStart;
        }
      }
      c.start = start;
      for (std::size_t k = 0; k < c.stems.size(); ++k) {
        const StemRec& s = c.stems[k];
        // A full-measure rest after the measure's start takes no time.
        m_ends[Lane(s)] = start + (s.fullMeasure && start > 0 ? 0 : s.duration);
        m_used[Lane(s)] = true;
        m_history[Lane(s)].push_back({ci, k});
        latest = std::max(latest, m_ends[Lane(s)]);
      }
      c.nextChange = 0;
      c.endingAtNext = c.endedBefore = 0;
      for (int l = 0; l < kLanes; ++l) {
        const std::size_t u = static_cast<std::size_t>(l);
        if (!m_used[u]) continue;
        if (m_ends[u] <= start) ++c.endedBefore;
        else if (!c.nextChange || m_ends[u] < c.nextChange) c.nextChange = m_ends[u];
      }
      for (int l = 0; l < kLanes; ++l)
        if (m_used[static_cast<std::size_t>(l)] && c.nextChange && m_ends[static_cast<std::size_t>(l)] == c.nextChange)
          ++c.endingAtNext;
      prevStart = start;
      previous = &c;
    }
    PlaceGraceLanes();
    if (m_options.swing) Swing();
    PlaceGraceGroups();
    return latest;
  }

 private:
  // Each run of grace columns takes its time from the column after it: that
  // column starts later by as much and its stems get shorter.
  void PlaceGraceGroups() {
    const int n = static_cast<int>(m_columns.size());
    for (int i = 0; i < n;) {
      if (!m_columns[static_cast<std::size_t>(i)].grace) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && m_columns[static_cast<std::size_t>(j)].grace) ++j;
      std::int64_t total = 0;
      for (int k = i; k < j; ++k) total += ColumnDuration(m_columns[static_cast<std::size_t>(k)]);
      Column* principal = j < n ? &m_columns[static_cast<std::size_t>(j)] : nullptr;
      std::int64_t start = principal ? principal->start : 0;
      if (!principal)
        for (int k = i - 1; k >= 0; --k)
          if (!m_columns[static_cast<std::size_t>(k)].grace) {
            start = m_columns[static_cast<std::size_t>(k)].start;
            break;
          }
      // Before the beat the group must fit between the measure's start and
      // its principal; one that opens the measure borrows from the one
      // before and is held to the principal's shortest stem.
      const bool before = !m_options.graceOnBeat && principal && principal->start > 0;
      const std::int64_t room = !principal ? total : before ? principal->start : ShortestStem(*principal);
      std::int64_t x = 2 * total;
      int halvings = 0;
      while (x > room && x > 1) x /= 2, ++halvings;
      x /= 2;
      // Before the beat the grace notes end where the principal starts,
      // reaching back into the previous measure when they open this one;
      // the piece's first measure has none, so they go on the beat there.
      const bool onBeat = m_options.graceOnBeat || (start - x < 0 && !m_mayBorrow);
      if (principal && onBeat) {
        principal->start += x;
        for (StemRec& s : principal->stems) s.duration = std::max<std::int64_t>(s.duration - x, 1);
      }
      std::int64_t at = onBeat ? start : start - x;
      for (int k = i; k < j; ++k) {
        Column& g = m_columns[static_cast<std::size_t>(k)];
        g.start = at;
        for (StemRec& s : g.stems) s.duration = std::max<std::int64_t>(s.duration >> halvings, 1);
        at += ColumnDuration(g);
      }
      i = j;
    }
  }

  // Pairs of beamed eighths (or a dotted eighth and a sixteenth) in a lane
  // sound long-short; a column whose lanes disagree is left as written.
  void Swing() {
    struct Pair {
      std::size_t first, second;
      int lane;
      std::int64_t shift;
    };
    std::vector<Pair> pairs;
    std::map<std::size_t, std::int64_t> shiftAt;
    std::set<std::size_t> disagree;
    auto stemIn = [&](std::size_t c, int lane) -> StemRec* {
      for (StemRec& s : m_columns[c].stems)
        if (s.lane == lane) return &s;
      return nullptr;
    };
    auto pairable = [](const StemRec& a, const StemRec& b) {
      if (a.value.rest || b.value.rest || !a.tuplets.empty() || !b.tuplets.empty() || !a.beam || a.beam != b.beam)
        return false;
      constexpr int kEighthCode = 5, kSixteenthCode = 6;
      const bool eighths = a.value.code == kEighthCode && !a.value.dots && b.value.code == kEighthCode && !b.value.dots;
      const bool dotted =
          a.value.code == kEighthCode && a.value.dots == 1 && b.value.code == kSixteenthCode && !b.value.dots;
      return eighths || dotted;
    };
    for (int lane = 0; lane < kLanes; ++lane) {
      std::optional<std::size_t> previous;
      for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].grace) continue;
        StemRec* s = stemIn(c, lane);
        if (!s) continue;
        if (previous && pairable(*stemIn(*previous, lane), *s)) {
          const std::int64_t shift = PlaySwingShift(stemIn(*previous, lane)->duration, s->duration);
          auto [it, fresh] = shiftAt.emplace(*previous, shift);
          if (!fresh && it->second != shift) disagree.insert(*previous);
          pairs.push_back({*previous, c, lane, shift});
          previous.reset();
          continue;
        }
        previous = c;
      }
    }
    std::set<std::size_t> moved;
    for (const Pair& p : pairs) {
      if (disagree.count(p.first) || !p.shift) continue;
      stemIn(p.first, p.lane)->duration += p.shift;
      stemIn(p.second, p.lane)->duration -= p.shift;
      if (moved.insert(p.second).second) m_columns[p.second].start += p.shift;
    }
  }

  static std::int64_t ColumnDuration(const Column& c) {
    std::int64_t d = 0;
    for (const StemRec& s : c.stems) d = std::max(d, s.duration);
    return d;
  }
  static std::int64_t ShortestStem(const Column& c) {
    std::int64_t d = 0;
    for (const StemRec& s : c.stems)
      if (!d || s.duration < d) d = s.duration;
    return d;
  }

  static std::size_t Lane(const StemRec& s) { return static_cast<std::size_t>(s.lane); }
  static bool Holds(const Column& c, int lane) {
    return std::any_of(c.stems.begin(), c.stems.end(), [&](const StemRec& s) { return s.lane == lane; });
  }

  // The first column: its stems take the lanes of their order, around
  // those the user fixed.
  void PlaceFirst(Column& c) {
    std::array<bool, kLanes> taken{};
    for (StemRec& s : c.stems)
      if (s.explicitLane >= 0 && !taken[static_cast<std::size_t>(s.explicitLane)]) {
        s.lane = s.explicitLane;
        taken[Lane(s)] = true;
      } else {
        s.lane = -1;
      }
    int next = 0;
    for (StemRec& s : c.stems) {
      if (s.lane >= 0) continue;
      while (next < kLanes - 1 && taken[static_cast<std::size_t>(next)]) ++next;
      s.lane = next;
      taken[static_cast<std::size_t>(next)] = true;
    }
  }

  // The nearest earlier stem of a lane, and the nearest one with notes.
  const StemRec* LastIn(int lane, bool withNotes) const {
    const auto& h = m_history[static_cast<std::size_t>(lane)];
    for (auto it = h.rbegin(); it != h.rend(); ++it) {
      const StemRec& s = m_columns[it->first].stems[it->second];
      if (!withNotes || !s.notes.empty()) return &s;
    }
    return nullptr;
  }

  static bool HasTuplet(const StemRec& s, int id) {
    return std::any_of(s.tupletJoints.begin(), s.tupletJoints.end(),
                       [&](const StemRec::TupletJoint& t) { return t.id == id; });
  }

  // Whether a stem may go on in a lane: the lane's last stem shares its
  // open tuplets, pairing, beam and (unless beamed on) its height.
  bool Fits(const StemRec& s, int lane) const {
    const StemRec* f = LastIn(lane, false);
    if (!f || s.explicitLane == lane) return true;
    for (const StemRec::TupletJoint& t : s.tupletJoints)
      if (!t.opens && !HasTuplet(*f, t.id)) return false;
    for (const StemRec::TupletJoint& t : f->tupletJoints)
      if (!t.closes && !HasTuplet(s, t.id)) return false;
    if (const StemRec* p = LastIn(lane, true)) {
      if (!s.notes.empty() && p->pairing && s.pairing && p->pairing != s.pairing) return false;
      if (p->beamToNext != s.beamFromPrevious || (s.beamFromPrevious && p->beam != s.beam)) return false;
    } else if (s.beamFromPrevious) {
      return false;
    }
    if (!s.beamFromPrevious) {
      const int overlap = std::min(f->bottom, s.bottom) - std::max(f->top, s.top);
      const int smaller = std::min(f->bottom - f->top, s.bottom - s.top);
      if (4 * overlap < smaller) return false;
    }
    return true;
  }

  enum class Order { kNone, kBefore, kAfter };
  // Where a stem belongs against a lane: above it (before) or below it.
  // A stem as high as the lane's last one has no order against it.
  Order OrderOf(const StemRec& s, int lane) const {
    if (s.explicitLane >= 0) return s.explicitLane < lane ? Order::kBefore : Order::kAfter;
    const StemRec* f = LastIn(lane, false);
    if (!f) return Order::kNone;
    if (f->explicitLane >= 0) return s.writtenLane < lane ? Order::kBefore : Order::kAfter;
    // Page y grows downwards.
    if (s.bottom <= f->top && s.bottom != s.top) return Order::kBefore;
    if (s.top >= f->bottom && f->bottom != f->top) return Order::kAfter;
    if (const StemRec* p = LastIn(lane, true); p && p->beamToNext && (p->upStem || p->downStem))
      return p->upperVoice ? Order::kAfter : Order::kBefore;
    if ((s.upStem || s.downStem) && (f->upStem || f->downStem)) {
      const int mine = s.upStem ? s.bottom : s.top, theirs = f->upStem ? f->bottom : f->top;
      if (mine != theirs) return mine < theirs ? Order::kBefore : Order::kAfter;
    }
    const int mine = s.top + s.bottom, theirs = f->top + f->bottom;
    return mine == theirs ? Order::kNone : mine > theirs ? Order::kAfter : Order::kBefore;
  }

  // Moves the lanes from `from` on one lane up, in this measure's columns
  // so far, so that a stem can take `from`; not past the lane limit nor
  // over a lane the user fixed.
  bool MakeRoom(Column& c, std::array<bool, kLanes>& taken, int from) {
    int top = -1;
    for (int l = from; l < kLanes; ++l) {
      const std::size_t u = static_cast<std::size_t>(l);
      if (!m_used[u] && !taken[u]) continue;
      top = l;
      for (const auto& [ci, k] : m_history[u])
        if (m_columns[ci].stems[k].explicitLane >= 0) return false;
      for (const StemRec& s : c.stems)
        if (s.lane == l && s.explicitLane >= 0) return false;
    }
    if (top < 0) return !taken[static_cast<std::size_t>(from)];
    if (top + 1 >= std::min(m_limit, kLanes)) return false;
    for (int l = top; l >= from; --l) {
      const std::size_t u = static_cast<std::size_t>(l);
      for (const auto& [ci, k] : m_history[u]) m_columns[ci].stems[k].lane = l + 1;
      m_history[u + 1] = std::move(m_history[u]);
      m_history[u].clear();
      m_ends[u + 1] = m_ends[u];
      m_used[u + 1] = m_used[u];
      m_ends[u] = 0;
      m_used[u] = false;
      taken[u + 1] = taken[u];
      taken[u] = false;
    }
    for (StemRec& s : c.stems)
      if (s.lane >= from) ++s.lane;
    return true;
  }

  // A later column: stems first take the lanes that end where it starts,
  // then two sweeps place the rest between their placed neighbours.
  void PlaceLater(std::size_t ci, const Column& previous) {
    Column& c = m_columns[ci];
    const int n = static_cast<int>(c.stems.size());
    std::array<bool, kLanes> taken{};
    auto take = [&](StemRec& s, int lane) {
      s.lane = lane;
      taken[static_cast<std::size_t>(lane)] = true;
    };
    for (StemRec& s : c.stems) {
      s.lane = -1;
      if (s.explicitLane >= 0 && !taken[static_cast<std::size_t>(s.explicitLane)]) take(s, s.explicitLane);
    }
    if (previous.endingAtNext == n && previous.endedBefore == 0) {
      std::vector<int> ending;
      for (int l = 0; l < kLanes; ++l)
        if (m_used[static_cast<std::size_t>(l)] && m_ends[static_cast<std::size_t>(l)] == previous.nextChange)
          ending.push_back(l);
      for (int i = 0; i < n && i < static_cast<int>(ending.size()); ++i) {
        StemRec& s = c.stems[static_cast<std::size_t>(i)];
        const int lane = ending[static_cast<std::size_t>(i)];
        if (s.lane < 0 && !taken[static_cast<std::size_t>(lane)] && Fits(s, lane)) take(s, lane);
      }
    }
    auto place = [&](int i, bool last) {
      StemRec& s = c.stems[static_cast<std::size_t>(i)];
      if (s.lane >= 0) return;
      int lo = 0, hi = kLanes - 1, below = 0;
      for (int j = i - 1; j >= 0; --j)
        if (c.stems[static_cast<std::size_t>(j)].lane >= 0) {
          lo = c.stems[static_cast<std::size_t>(j)].lane + 1;
          break;
        }
      int neighbourBelow = -1;
      for (int j = i + 1; j < n; ++j) {
        const int l = c.stems[static_cast<std::size_t>(j)].lane;
        if (l >= 0) {
          hi = l - 1;
          neighbourBelow = l;
          break;
        }
        ++below;
      }
      // The stems still to come below it must fit under the limit.
      const bool reachesLimit = hi >= m_limit - 1 - below;
      hi = std::min(hi, m_limit - 1 - below);
      // It goes on in the first lane it is not below that fits; above a
      // lane that does not fit, room is made for it.
      for (int l = std::max(lo, 0); l <= hi; ++l) {
        if (taken[static_cast<std::size_t>(l)]) continue;
        const Order order = OrderOf(s, l);
        if (order == Order::kAfter) continue;
        if (Fits(s, l)) return take(s, l);
        if (order == Order::kBefore && last && MakeRoom(c, taken, l)) return take(s, l);
      }
      if (!last) return;
      // Below every lane of its range, above its placed neighbour below.
      if (neighbourBelow >= 0 && neighbourBelow <= hi + 1 && MakeRoom(c, taken, neighbourBelow))
        return take(s, neighbourBelow);
      // A lane no stem of the measure has used yet.
      for (int l = std::max(lo, 0); l < m_limit && l <= hi; ++l)
        if (!taken[static_cast<std::size_t>(l)] && !m_used[static_cast<std::size_t>(l)]) return take(s, l);
      if (reachesLimit) m_overflow = true;
      const bool pairsBelow = i + 1 < n && s.pairing && c.stems[static_cast<std::size_t>(i) + 1].pairing &&
                              s.pairing != c.stems[static_cast<std::size_t>(i) + 1].pairing;
      int lane = pairsBelow && lo <= hi ? lo : std::max(std::min(hi, m_limit - 1), 0);
      while (lane < kLanes - 1 && taken[static_cast<std::size_t>(lane)]) ++lane;
      take(s, lane);
    };
    for (int i = n - 1; i >= 0; --i) place(i, false);
    for (int i = 0; i < n; ++i) place(i, true);
  }

  // A grace stem goes to the lane of its principal's stem whose outer note
  // is nearest to its own; without a principal, to the first lane.
  void PlaceGraceLanes() {
    auto outer = [](const StemRec& s) {
      int low = 255, high = -1;
      for (const NoteRec& n : s.notes) low = std::min(low, n.step), high = std::max(high, n.step);
      return s.notes.empty() ? -1 : s.upStem ? low : high;
    };
    const Column* principal = nullptr;
    for (std::size_t ci = m_columns.size(); ci-- > 0;) {
      Column& c = m_columns[ci];
      if (!c.grace) {
        principal = &c;
        continue;
      }
      std::array<bool, kLanes> taken{};
      for (StemRec& s : c.stems) {
        int lane = 0;
        if (s.explicitLane >= 0) {
          lane = s.explicitLane;
        } else if (principal) {
          int best = -1;
          for (const StemRec& p : principal->stems) {
            const int d = std::abs(outer(p) - outer(s));
            if (best < 0 || d < best) best = d, lane = p.lane;
          }
        }
        while (lane < kLanes - 1 && taken[static_cast<std::size_t>(lane)]) ++lane;
        s.lane = lane;
        taken[Lane(s)] = true;
      }
    }
  }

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

  ScorePerformance Run() {
    CursorPosition saved;
    const bool restore = StoSaveCursorPosition(m_store, kWalkCursor, saved) != 0;
    // A large score shows its progress, a staff a step.
    if (m_progress && CountStaves() < kProgressStaves) m_progress = nullptr;
    if (m_progress) m_progress->Begin(kMsgMidiCreation, CountStaves());
    Walk();
    if (m_progress) m_progress->End();
    if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
    else StoResetCursor(m_store, kWalkCursor);
    Assemble();
    return std::move(m_out);
  }

 private:
  // The staves of every system of the score.
  int CountStaves() {
    int count = 0;
    StoResetCursor(m_store, kWalkCursor);
    for (int sec = 0; sec < StoGetSectionCount(m_store) && StoSeekSection(m_store, kWalkCursor, sec); ++sec) {
      for (int pg = 0; pg < StoGetPageCount(m_store, kWalkCursor) && StoSeekPage(m_store, kWalkCursor, pg); ++pg) {
        for (int sy = 0; sy < StoGetSystemCount(m_store, kWalkCursor) && StoSeekSystem(m_store, kWalkCursor, sy);
             ++sy) {
          count += StoGetStaffCount(m_store, kWalkCursor);
          StoCloseSystem(m_store, kWalkCursor);
        }
        StoClosePage(m_store, kWalkCursor);
      }
      StoCloseSection(m_store, kWalkCursor);
    }
    return count;
  }

  void Walk() {
    StoResetCursor(m_store, kWalkCursor);
    const int sections = StoGetSectionCount(m_store);
    for (int sec = 0; sec < sections; ++sec) {
      if (!StoSeekSection(m_store, kWalkCursor, sec)) break;
      // The voices a staff of the section may take: 1 to 4, else 4.
      const std::uint8_t* section = m_store->cursors[kWalkCursor].pSection;
      const int limit = section ? section[layout::kSectionVoiceLimit] & 0x7f : 0;
      m_laneLimit = limit >= 1 && limit <= kVoices ? limit : kDefaultLaneLimit;
      const int pages = StoGetPageCount(m_store, kWalkCursor);
      for (int pg = 0; pg < pages; ++pg) {
        if (!StoSeekPage(m_store, kWalkCursor, pg)) break;
        const int systems = StoGetSystemCount(m_store, kWalkCursor);
        for (int sy = 0; sy < systems; ++sy) {
          if (!StoSeekSystem(m_store, kWalkCursor, sy)) break;
          const int firstMeasure = static_cast<int>(m_frames.size());
          int systemMeasures = 0;
          const int staves = StoGetStaffCount(m_store, kWalkCursor);
          for (int st = 0; st < staves; ++st) {
            if (!StoSeekStaff(m_store, kWalkCursor, st)) break;
            const int count = ConvertStaff(sec, pg, sy, st, firstMeasure);
            if (st == 0) systemMeasures = count;
            if (m_progress) m_progress->Step();
          }
          NoteGrandStaffPedals(sec, staves);
          // Staves with notes on a neighbouring staff again, now that every
          // staff of the system has told its clefs.
          std::vector<Redo> redo = std::move(m_redo);
          m_redo.clear();
          for (const Redo& r : redo) {
            if (!StoSeekStaff(m_store, kWalkCursor, r.staff)) continue;
            PartTrack& track = TrackOf(sec, r.position);
            track.state = r.state;
            track.glides = r.glides;
            m_redoing = true;
            ConvertStaff(sec, pg, sy, r.staff, firstMeasure);
            m_redoing = false;
          }
          // Staves below the first that hold more measures than it do not
          // add measures of their own.
          m_frames.resize(static_cast<std::size_t>(firstMeasure + systemMeasures));
          StoCloseSystem(m_store, kWalkCursor);
        }
        StoClosePage(m_store, kWalkCursor);
      }
      StoCloseSection(m_store, kWalkCursor);
    }
  }

  // The staves of a grand-staff group are one instrument: the pedal marked
  // under any of them sustains the parts of all of them.
  void NoteGrandStaffPedals(int sec, int staves) {
    const std::uint8_t* l = StoFindStaffLayout(m_store, kWalkCursor);
    if (!l) return;
    const int count = std::min({static_cast<int>(Get16(l, layout::kLayoutCount)), staves, kMaxStaves});
    std::vector<int> group;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t* e = l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
      const int word = Get16(e, layout::kEntryWord);
      if (!(word & kGrandStaff) || (word & kGrandStaffTop)) group.clear();
      if (!(word & kGrandStaff) || !StoSeekStaff(m_store, kWalkCursor, i)) continue;
      group.push_back(TrackOf(sec, std::max(StoStaffPartIndex(m_store, kWalkCursor), 0)).part);
      if (!(word & kGrandStaffBottom)) continue;
      for (int a : group)
        for (int b : group)
          if (a != b) m_pedalPartners[a].insert(b);
      group.clear();
    }
  }

  // The staff layout entry of the part's position names each voice's score
  // part, modulo the number of parts; a score without parts has none.
  void ReadVoiceParts(PerformancePart& part) const {
    const std::uint8_t* sec = m_store->cursors[kWalkCursor].pSection;
    if (!sec) return;
    const std::uint8_t* l = sec + layout::kSectionLayout;
    const int parts =
        std::min<int>(static_cast<std::int16_t>(Get16(m_store->partTable.data(), layout::kPartCount)), kMaxParts);
    const int n = std::clamp<int>(static_cast<std::int16_t>(Get16(l, layout::kLayoutCount)), 0, kMaxStaves);
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* e = l + layout::kLayoutEntries + static_cast<std::size_t>(i) * kStaffLayoutEntrySize;
      if (e[layout::kEntryPosition] != part.position) continue;
      for (std::size_t v = 0; v < part.scoreParts.size() && parts > 0; ++v)
        part.scoreParts[v] = e[layout::kEntryParts + v] % parts;
      return;
    }
  }

  // The key a part's notes of fixed pitch play.
  int FixedKey(int scorePart) const {
    return m_store->partTable[layout::kPartEntries + static_cast<std::size_t>(scorePart) * kPartEntrySize +
                              layout::kPartFixedKey] &
           0x7f;
  }

  PartTrack& TrackOf(int section, int position) {
    const int key = section * 256 + position;
    auto it = m_partIndex.find(key);
    if (it != m_partIndex.end()) return m_tracks[static_cast<std::size_t>(it->second)];
    const int index = static_cast<int>(m_tracks.size());
    m_partIndex[key] = index;
    m_tracks.emplace_back();
    m_tracks.back().part = index;
    PerformancePart part;
    part.section = section;
    part.position = position;
    PlayReadVoiceOutputs(m_store, kWalkCursor, part);
    ReadVoiceParts(part);
    char name[128] = {}, label[16] = {};
    if (StoGetStaffPartTexts(m_store, kWalkCursor, position, name, label)) part.name.assign(name, strnlen(name, 127));
    m_out.parts.push_back(part);
    return m_tracks.back();
  }

  // Cuts one staff into measures; answers how many it opened.
  int ConvertStaff(int sec, int pg, int sy, int st, int firstMeasure) {
    const std::uint8_t* block = m_store->cursors[kWalkCursor].pStaff;
    const std::uint8_t* records = StoGetStaffRecords(m_store, kWalkCursor);
    if (!block || !records) return 0;
    const int bytes = Get16(block, layout::kStaffRecordBytes);
    const int position = std::max(StoStaffPartIndex(m_store, kWalkCursor), 0);
    PartTrack& track = TrackOf(sec, position);
    StaffState& state = track.state;
    const StaffState stateBefore = state;
    const std::array<Glide, kVoices> glidesBefore = track.glides;
    bool otherStaff = false;

    RecordWalk walk(records, bytes);
    int offset = 0, length = 0;
    int measure = -1;  // local index of the open measure
    bool closed = false;
    bool firstAfterOpen = false;
    std::vector<Column> columns;
    StemRec* stem = nullptr;
    int endJumps = 0, startJumps = 0;
    // A sforzato or sforzando accents the notes after it up to the end of
    // the first column that has notes.
    bool accent = false, accentTaken = false;
    std::vector<int> pendingVolumes;
    std::vector<int> pendingChanges;
    std::vector<int> pendingTempos;
    std::vector<PedalAction> pendingPedals;
    std::map<int, int> pedalLineParts;  // link id -> part count of the staff's first line
    std::vector<Column::Span> pendingSpans;
    int pendingSpread = -1;  // an arpeggio waiting for its column
    bool pendingDown = false;
    int pendingOther = -1;
    auto place = [&](int off) { return ScorePlace{sec, pg, sy, st, off}; };
    ScorePlace opening = place(-1);
    int openingNumerator = state.numerator, openingExponent = state.denominatorExponent;

    auto closeMeasure = [&](const std::uint8_t* closing, int closingLength) {
      if (measure < 0) return;
      const int global = firstMeasure + measure;
      StaffMeasure& out = track.measures[global];
      out = Layout(columns, track, global, place(0));
      if (m_failed.count({track.part, global})) {
        out = StaffMeasure{};
      } else {
        out.opening = opening;
        out.openingNumerator = openingNumerator;
        out.openingExponent = openingExponent;
      }
      // Marks after the last column sound at the measure's end.
      for (int level : pendingVolumes) out.volumes.push_back({PlayFineToTicks(out.lengthFine), level});
      for (int bpm : pendingTempos) out.tempos.push_back({PlayFineToTicks(out.lengthFine), bpm});
      pendingTempos.clear();
      AddPedals(out, PlayFineToTicks(out.lengthFine), pendingPedals);
      pendingPedals.clear();
      for (const Column::Span& s : pendingSpans) out.spans.push_back({PlayFineToTicks(out.lengthFine), s});
      pendingVolumes.clear();
      pendingChanges.clear();
      pendingSpans.clear();
      if (st == 0) {
        Frame& f = FrameAt(global);
        f.startJumps |= startJumps;
        f.endJumps |= endJumps;
        if (closing && StoTagIs(closing, kTagBarl) && Has(closing, closingLength, barl_field::kPlayKind)) {
          const int kind = closing[barl_field::kKind];
          f.closes = PlayBarlineClosesRepeat(kind);
          f.endingEnds = (closing[barl_field::kPlayNibbles] & 0xf0) != 0;
        }
      }
      columns.clear();
      stem = nullptr;
      startJumps = endJumps = 0;
    };

    while (const std::uint8_t* r = walk.Next(offset, length)) {
      if (PlayIsMeasureEdge(r)) {
        closeMeasure(r, length);
        // The edge keeps the id of the measure it opens.
        m_out.writes.push_back(
            {place(offset), RecordWrite::kEdge, record_field::kLinkId, 2, PlayMeasureId(firstMeasure + measure + 1)});
        if (StoTagIs(r, kTagSend)) {
          closed = true;
          break;
        }
        ++measure;
        firstAfterOpen = true;
        const bool barline = StoTagIs(r, kTagBarl) && Has(r, length, barl_field::kTimeNumerator);
        opening = place(barline ? offset : -1);
        openingNumerator = state.numerator;
        openingExponent = state.denominatorExponent;
        if (st == 0) {
          Frame& f = FrameAt(firstMeasure + measure);
          f.place = place(offset);
          f.part = position;
          f.numerator = state.numerator;
          f.denominatorExponent = state.denominatorExponent;
          f.key = state.key;
          if (StoTagIs(r, kTagBarl) && Has(r, length, barl_field::kMeasureNumber + 1)) {
            f.stored = GetS16(r, barl_field::kMeasureNumber);
            f.number = std::abs(f.stored);
          }
          f.opensSystem = StoTagIs(r, kTagSbeg);
          if (StoTagIs(r, kTagBarl) && Has(r, length, barl_field::kPlayKind)) {
            f.opens = PlayBarlineOpensRepeat(r[barl_field::kKind]);
            f.endingFirst = r[barl_field::kPlayNibbles] & 0x0f;
            f.endingCount = std::max<int>(r[barl_field::kPlayKind], 1);
          }
        }
        continue;
      }
      if (measure < 0) continue;
      const bool first = firstAfterOpen;
      firstAfterOpen = false;
      if (StoTagIs(r, kTagClef) && Has(r, length, clef_field::kCode)) {
        state.clef = r[clef_field::kCode] & clef_field::kCodeMask;
      } else if (StoTagIs(r, kTagKysg)) {
        state.key = ReadKey(r, length);
        // Before the measure's first chord it is the measure's own key.
        if (st == 0 && columns.empty()) FrameAt(firstMeasure + measure).key = state.key;
      } else if (StoTagIs(r, kTagTmsg)) {
        ReadTimeSignature(r, length, state.numerator, state.denominatorExponent);
        if (st == 0) {
          Frame& f = FrameAt(firstMeasure + measure);
          f.numerator = state.numerator;
          f.denominatorExponent = state.denominatorExponent;
        }
      } else if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
        if (columns.empty() || !columns.back().stems.empty()) {
          if (static_cast<int>(columns.size()) >= kMaxColumns) {
            m_failed.insert({track.part, firstMeasure + measure});
            continue;
          }
          columns.emplace_back();
        }
        Column& c = columns.back();
        c.grace = StoTagIs(r, kTagGrcn);
        c.offset = offset;
        if (!c.grace) c.lyric = LyricAt(r, length, offset);
        c.clef = state.clef, c.key = state.key;
        c.numerator = state.numerator, c.denominatorExponent = state.denominatorExponent;
        c.ottava = state.ottava;
        c.trills = state.trills;
        for (int v = 0; v < kVoices; ++v)
          c.legato[static_cast<std::size_t>(v)] = state.slurs[static_cast<std::size_t>(v)].Value();
        if (pendingSpread >= 0) {
          c.arpeggioSpread = pendingSpread;
          c.arpeggioDown = pendingDown;
          c.arpeggioOther = pendingOther;
          pendingSpread = -1;
        }
        // A trill sounds up to the column after its end.
        for (TrillState& t : state.trills)
          if (t.ending) t = {};
        c.volumes = std::move(pendingVolumes);
        c.changes = std::move(pendingChanges);
        pendingChanges.clear();
        c.tempos = std::move(pendingTempos);
        pendingTempos.clear();
        c.pedals = std::move(pendingPedals);
        pendingPedals.clear();
        c.spans = std::move(pendingSpans);
        pendingVolumes.clear();
        pendingSpans.clear();
        if (accentTaken) accent = accentTaken = false;
        stem = nullptr;
      } else if (StoTagIs(r, kTagStem) && !columns.empty() && Has(r, length, stem_field::kPlayAccent)) {
        Column& c = columns.back();
        if (static_cast<int>(c.stems.size()) >= kLanes) {
          m_failed.insert({track.part, firstMeasure + measure});
          stem = nullptr;
          continue;
        }
        StemRec s;
        s.offset = offset;
        s.value.code = r[stem_field::kValue] & stem_field::kValueMask;
        s.value.multiRest = (r[stem_field::kValue] & stem_field::kMultiRest) != 0;
        s.value.multiRestCount = r[stem_field::kValue] & 0x7f;
        s.value.dots = r[stem_field::kDots] & 0x0f;
        s.value.rest = (r[stem_field::kDirection] >> stem_field::kNoteCountShift) == 0;
        s.writtenLane = r[stem_field::kVoice] & kExplicitLaneMask;
        s.voiceByte = r[stem_field::kVoice];
        s.directionByte = r[stem_field::kDirection];
        s.beamsByte = r[stem_field::kBeams];
        s.jointsByte = r[stem_field::kJoints];
        if (r[stem_field::kVoice] & kExplicitLane) s.explicitLane = s.writtenLane;
        const int direction = r[stem_field::kDirection];
        s.upStem = (direction & stem_field::kUp) != 0;
        s.downStem = !s.upStem && (direction & stem_field::kDown) != 0;
        const bool flipped = (r[stem_field::kFlipped] & stem_field::kFlippedBit) != 0;
        s.upperVoice = s.upStem || (s.downStem && flipped);
        // A melody's stems turn with its notes and it stays one voice.
        if (!s.value.rest && flipped && (s.upStem || s.downStem)) s.pairing = s.upStem ? kPairLower : kPairUpper;
        s.top = GetS16(r, record_field::kBoxTop);
        s.bottom = GetS16(r, record_field::kBoxBottom);
        const int art = r[stem_field::kArticulations];
        const std::uint8_t staccato = r[stem_field::kPlayStaccato], tenuto = r[stem_field::kPlayTenuto];
        // The accent's playback byte raises the velocity.
        const std::uint8_t raise = r[stem_field::kPlayAccent];
        if ((art & stem_field::kStaccatoBits) && staccato < kNoValue) s.staccato = staccato;
        if ((art & stem_field::kAccentBits) && raise < kNoValue) s.raise = raise;
        if ((art & stem_field::kTenutoBits) && tenuto < kNoValue) s.tenuto = tenuto;
        auto pick = [&](std::size_t slot, int code) {
          if (s.ornament || !(r[slot] & stem_field::kOrnamentSlotBits)) return;
          s.ornament = code;
          s.ornamentAccidental = (r[slot] & 2) ? 2 : (r[slot] & 4) ? 4 : (r[slot] & 8) ? 6 : 0;
        };
        pick(stem_field::kMordent, kOrnMordent);
        pick(stem_field::kInvertedMordent, kOrnInvertedMordent);
        pick(stem_field::kTurn, kOrnTurn);
        if (const int t = r[stem_field::kTremolo] & stem_field::kTremoloMask; !s.ornament && t) {
          s.ornament = kOrnTremolo;
          s.tremoloSpeed = (t - 1) & 3;
        }
        const std::uint8_t glissando = r[stem_field::kGlissando];
        if (glissando == stem_field::kGlissandoStart || glissando == stem_field::kGlissandoEnd) s.glissando = glissando;
        // A fermata slows the music while its chord sounds unless its
        // playback byte's top bit says it holds nothing; a glissando's
        // stems hold only when that bit is set.
        const std::uint8_t hold = r[stem_field::kPlayFermata];
        if ((r[stem_field::kFermata] & stem_field::kFermataBits) &&
            ((hold & stem_field::kPlayDontUse) != 0) == (s.glissando != 0))
          s.hold = hold & stem_field::kPlayValueMask;
        s.arpeggio = (r[stem_field::kArpeggioFlags] & stem_field::kInArpeggio) != 0;
        c.stems.push_back(std::move(s));
        stem = &c.stems.back();
      } else if (StoTagIs(r, kTagNote) && stem && Has(r, length, note_field::kVelocity)) {
        NoteRec n;
        n.step = r[note_field::kStep];
        n.accidental = r[note_field::kAccidental];
        n.velocity = r[note_field::kVelocity];
        n.tie = (r[note_field::kTies] & note_field::kTieForward) != 0;
        n.tiedBack = (r[note_field::kTies] & kTieEndsHere) != 0;
        n.audition = Has(r, length, note_field::kByte15) && (r[note_field::kByte15] & note_field::kInsertedMark) != 0;
        n.fixedKey = r[note_field::kByte8] != 0;
        n.offset = offset;
        const int placement = r[note_field::kPlacement];
        n.otherStaff = (placement & note_field::kOnStaffAbove) ? -1 : (placement & note_field::kOnStaffBelow) ? 1 : 0;
        otherStaff = otherStaff || n.otherStaff;
        stem->notes.push_back(n);
        if (accent) stem->accent = accentTaken = true;
      } else if ((StoTagIs(r, kTagTupl) && Has(r, length, tupl_field::kBase)) ||
                 (StoTagIs(r, kTagTuplCont) && Has(r, length, tupl_field::kContBase))) {
        if (stem) {
          const bool start = StoTagIs(r, kTagTupl);
          stem->tuplets.push_back({r[start ? tupl_field::kNumber : tupl_field::kContNumber],
                                   r[start ? tupl_field::kBase : tupl_field::kContBase]});
          stem->tupletJoints.push_back({Get16(r, start ? tupl_field::kId : tupl_field::kContId), start, false});
        }
      } else if (StoTagIs(r, kTagBeam) && Has(r, length, beam_field::kId + 1)) {
        if (stem) stem->beam = Get16(r, beam_field::kId);
      } else if (StoTagIs(r, kTagBeamCont) && Has(r, length, beam_field::kContId + 1)) {
        if (stem) {
          stem->beam = Get16(r, beam_field::kContId);
          stem->beamFromPrevious = true;
        }
      } else if (StoTagIs(r, kTagArpg) && Has(r, length, arpg_field::kPlayback)) {
        // It stands in front of its chord, inside the column or before it.
        pendingSpread = r[arpg_field::kPlayback];
        pendingDown = r[arpg_field::kStyle] == kArpeggioDescending;
        // Over two staves it spreads the notes of both: this staff is read
        // again once the other has told its notes.
        const int firstStaff = r[arpg_field::kFirstStaff], secondStaff = r[arpg_field::kSecondStaff];
        pendingOther = firstStaff == secondStaff ? -1 : firstStaff == st ? secondStaff : firstStaff;
        if (pendingOther >= 0) otherStaff = true;
        if (!columns.empty() && columns.back().stems.empty()) {
          columns.back().arpeggioSpread = pendingSpread;
          columns.back().arpeggioDown = pendingDown;
          columns.back().arpeggioOther = pendingOther;
          columns.back().arpeggioSteps = CollectedArpeggio(offset, columns.back().offset);
          pendingSpread = -1;
        }
      } else if (StoTagIs(r, kTagDyns) && Has(r, length, mark_field::kVelocity)) {
        const MarkView mark(r);
        const int kind = mark.Code();
        if (kind == kSforzato || kind == kSforzando) accent = true;
        else if (kind == kCrescendoSign || kind == kDecrescendoSign) pendingChanges.push_back(kind);
        else if (kind >= kFirstLevelMark && kind <= kLastLevelMark)
          pendingVolumes.push_back(std::min(mark.Velocity(), 127));
      } else if (st == 0 && m_options.tempoMarks && StoTagIs(r, kTagTemp) && Has(r, length, kTempoWordBpm + 3)) {
        const std::uint32_t bpm = Get32(r, kTempoWordBpm);
        if (bpm > 0 && bpm <= kMaxTempo) pendingTempos.push_back(static_cast<int>(bpm));
      } else if (st == 0 && m_options.tempoMarks && StoTagIs(r, kTagTemk) && Has(r, length, kMetronomeCount + 1)) {
        const int bpm = ObjTempoFromBeats(GetS16(r, kMetronomeCount), Get16(r, kMetronomeCode));
        if (bpm > 0 && bpm <= kMaxTempo) pendingTempos.push_back(bpm);
      } else if (StoTagIs(r, kTagRepe) && Has(r, length, mark_field::kCode)) {
        (first ? startJumps : endJumps) |= PlayJumpBitsOfMark(r[mark_field::kCode]);
      } else if ((StoTagIs(r, kTagDyna) || StoTagIs(r, kTagDynaEnd)) && Has(r, length, pair_field::kVoice + 1)) {
        const bool start = StoTagIs(r, kTagDyna);
        const PairView hairpin(r);
        pendingSpans.push_back({start, hairpin.Voice(),
                                SpanLevel(r[pair_field::kHairpinLevel], r[pair_field::kHairpinKind], start),
                                hairpin.Id()});
      } else if (StoTagIs(r, kTagCres) && Has(r, length, span_field::kLineVoice + 1)) {
        const LineStartView line(r);
        pendingSpans.push_back(
            {true, line.Voice(), SpanLevel(line.Value(), line.Style(), true), line.LinkId(), line.PartCount(), 0});
      } else if (StoTagIs(r, kTagCresEnd) && Has(r, length, span_field::kPartVoice + 1)) {
        const LinePartView part(r);
        pendingSpans.push_back(
            {false, part.Voice(), SpanLevel(part.Value(), part.Style(), false), part.LinkId(), 0, part.Sequence()});
      } else if ((StoTagIs(r, kTagTril) || StoTagIs(r, kTagTrilEnd)) && Has(r, length, pair_field::kVoice)) {
        // The low byte of the voice word.
        const int voice = r[pair_field::kVoice];
        for (int v = 0; v < kVoices; ++v) {
          if (voice < kAllVoices && voice != v) continue;
          TrillState& t = state.trills[static_cast<std::size_t>(v)];
          if (StoTagIs(r, kTagTril))
            t = {true, false, r[pair_field::kSubtype] & pair_field::kTrillAccidentalBits, r[pair_field::kPlayback]};
          else if (t.on) t.ending = true;
        }
      } else if ((StoTagIs(r, kTagSlur) || StoTagIs(r, kTagSlurEnd)) && Has(r, length, curve_field::kVoice)) {
        const bool open = StoTagIs(r, kTagSlur);
        const int legato = r[curve_field::kLegato];
        const int value = legato < kNoValue ? legato : 0;
        // The low byte of the voice word.
        const int voice = r[curve_field::kVoice];
        for (int v = 0; v < kVoices; ++v) {
          if (voice < kAllVoices && voice != v) continue;
          SlurState& slur = state.slurs[static_cast<std::size_t>(v)];
          if (open) slur.values[static_cast<std::size_t>(++slur.count % 4)] = value;
          else slur.count = std::max(slur.count - 1, 0);
        }
      } else if (StoTagIs(r, kTagAll8) && Has(r, length, span_field::kLineVoice)) {
        const int value = Get16(r, span_field::kLineStyle) == kOttavaAltaWord ? 3 : 1;
        SetVoices(state.ottava, r[span_field::kLineVoice], value);
      } else if (StoTagIs(r, kTagAll8End) && Has(r, length, 16)) {
        state.ottava.fill(0);
      } else if (StoTagIs(r, kTagPedl) && Has(r, length, mark_field::kCode)) {
        pendingPedals.push_back(r[mark_field::kCode] == kPedalMarkPress ? kPedalPress : kPedalRelease);
      } else if (StoTagIs(r, kTagPedd) && Has(r, length, span_field::kPartCount + 1)) {
        pedalLineParts.emplace(Get16(r, span_field::kLinkId), Get16(r, span_field::kPartCount));
        pendingPedals.push_back(kPedalPress);
      } else if ((StoTagIs(r, kTagPeddEnd) || StoTagIs(r, kTagPeddEndOld)) &&
                 Has(r, length, span_field::kPartSequence + 1)) {
        // The line's last part ends it; the parts before are change points.
        // A part without its line only lifts the pedal.
        const auto line = pedalLineParts.find(Get16(r, span_field::kPartLink));
        const bool ends = line == pedalLineParts.end() || line->second - 1 <= Get16(r, span_field::kPartSequence);
        pendingPedals.push_back(ends ? kPedalRelease : kPedalChange);
      }
    }
    // The staff-end record lies past the counted record bytes.
    if (!closed) closeMeasure(nullptr, 0);
    if (otherStaff && !m_redoing) m_redo.push_back({st, position, stateBefore, glidesBefore});
    return measure + 1;
  }

  // The syllables of a chord column; an access to the score is made for
  // the first column that has any.
  std::string LyricAt(const std::uint8_t* r, int length, int offset) {
    if (!Has(r, length, vrte_field::kTextNumber + 1) || GetS16(r, vrte_field::kTextNumber) <= 0) return {};
    if (!m_access) m_access = std::make_unique<CScoreAccess>(m_store->header, m_store);
    return ObjDupVoiceGroupText(m_access.get(), kWalkCursor, offset).value_or(std::string{});
  }

  // The arpeggio list of the record at the offset, as the store collects
  // it; empty unless it is that of the column's vertical.
  std::vector<int> CollectedArpeggio(int offset, int column) {
    if (!m_access) m_access = std::make_unique<CScoreAccess>(m_store->header, m_store);
    CursorPosition saved;
    const bool restore = StoSaveCursorPosition(m_store, kWalkCursor, saved) != 0;
    ArpeggioSteps list;
    std::vector<int> steps;
    if (StoSetCurrentRecord(m_store, kWalkCursor, offset) >= 0 &&
        StoCollectArpeggioSteps(list, m_access.get(), kWalkCursor) && list.vertical == column)
      steps.assign(list.steps.begin(), list.steps.begin() + list.count);
    if (restore) StoRestoreCursorPosition(m_store, kWalkCursor, saved);
    return steps;
  }

  // A change lifts the pedal a tick before the time and presses it at the
  // time (at a measure's start: lifts at it and presses a tick later).
  static void AddPedals(StaffMeasure& out, std::int64_t at, const std::vector<PedalAction>& pedals) {
    for (PedalAction p : pedals) {
      if (p == kPedalChange) {
        const std::int64_t lift = std::max<std::int64_t>(at - 1, 0);
        out.pedals.push_back({lift, kPedalUp});
        out.pedals.push_back({std::max(at, lift + 1), kPedalDown});
      } else {
        out.pedals.push_back({at, p == kPedalPress ? kPedalDown : kPedalUp});
      }
    }
  }

  static void SetVoices(std::array<int, kVoices>& a, int voice, int value) {
    if (voice >= kAllVoices) a.fill(value);
    else a[static_cast<std::size_t>(voice)] = value;
  }

  Frame& FrameAt(int global) {
    if (static_cast<int>(m_frames.size()) <= global) m_frames.resize(static_cast<std::size_t>(global + 1));
    return m_frames[static_cast<std::size_t>(global)];
  }

  // The clef and key in force at a time of the measure in the part above
  // (-1) or below (1); unchanged when that part has no such measure.
  void OtherStaffClef(int part, int direction, int global, std::int64_t at, int& clef, int& key) const {
    const PerformancePart& info = m_out.parts[static_cast<std::size_t>(part)];
    const auto it = m_clefTimes.find({info.section, info.position + direction, global});
    if (it == m_clefTimes.end() || it->second.empty()) return;
    const ClefAt* in = &it->second.front();
    for (const ClefAt& c : it->second)
      if (c.start <= at) in = &c;
    clef = in->clef;
    key = in->key;
  }

  static StaffMeasure::GlideStart GlideStartOf(const Glide& g, int voice) {
    return {voice, g.key, std::clamp(g.velocity, 1, 127), PlayFineToTicks(g.start), g.place};
  }

  // The staff positions of the arpeggiated notes of a column, in playing
  // order; `others` notes of the arpeggio's other staff stand in as
  // `otherStep` (below all of this staff's when it holds the arpeggio,
  // above them when the other does).
  static std::vector<int> ArpeggioList(const Column& c, bool down, int others, int otherStep) {
    constexpr std::size_t kMaxArpeggioNotes = 30;
    std::vector<int> list;
    for (const StemRec& s : c.stems)
      if (s.arpeggio)
        for (const NoteRec& n : s.notes)
          if (list.size() < kMaxArpeggioNotes) list.push_back(n.step);
    for (int i = 0; i < others && list.size() < kMaxArpeggioNotes; ++i) list.push_back(otherStep);
    std::sort(list.begin(), list.end());
    if (down) std::reverse(list.begin(), list.end());
    return list;
  }

  // What the lanes need of the stems around each one: which beam on to the
  // next stem, which close their tuplets, and the pairing a rest or a
  // stemless whole note takes from the stemmed stems of its column.
  static void JoinStems(std::vector<Column>& columns) {
    std::map<int, StemRec*> lastOfBeam, lastOfTuplet;
    for (Column& c : columns)
      for (StemRec& s : c.stems) {
        if (s.beam) {
          if (s.beamFromPrevious)
            if (auto it = lastOfBeam.find(s.beam); it != lastOfBeam.end()) it->second->beamToNext = true;
          lastOfBeam[s.beam] = &s;
        }
        for (const StemRec::TupletJoint& t : s.tupletJoints) lastOfTuplet[t.id] = &s;
      }
    for (auto& [id, stem] : lastOfTuplet)
      for (StemRec::TupletJoint& t : stem->tupletJoints)
        if (t.id == id) t.closes = true;
    constexpr int kWholeCode = 2, kBreveCode = 1;
    for (Column& c : columns) {
      const int n = static_cast<int>(c.stems.size());
      std::vector<int> settled(static_cast<std::size_t>(n), 0);
      for (int i = 0; i < n; ++i) {
        const StemRec& s = c.stems[static_cast<std::size_t>(i)];
        const bool stemless =
            s.value.rest || (!s.pairing && (s.value.code == kWholeCode || s.value.code == kBreveCode));
        if (!stemless || s.pairing) continue;
        auto opposite = [](int pairing) { return pairing == kPairUpper ? kPairLower : kPairUpper; };
        for (int j = i - 1; j >= 0; --j)
          if (const int p = c.stems[static_cast<std::size_t>(j)].pairing) {
            settled[static_cast<std::size_t>(i)] |= opposite(p);
            break;
          }
        for (int j = i + 1; j < n; ++j)
          if (const int p = c.stems[static_cast<std::size_t>(j)].pairing) {
            settled[static_cast<std::size_t>(i)] |= opposite(p);
            break;
          }
      }
      for (int i = 0; i < n; ++i) {
        const int p = settled[static_cast<std::size_t>(i)];
        if (p) c.stems[static_cast<std::size_t>(i)].pairing = p == (kPairUpper | kPairLower) ? 0 : p;
      }
    }
  }

  static int ArpeggiatedNotes(const Column& c) {
    int count = 0;
    for (const StemRec& s : c.stems)
      if (s.arpeggio) count += static_cast<int>(s.notes.size());
    return count;
  }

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

  // The spread, direction and played list of a column's arpeggio.
  std::optional<std::pair<SharedArpeggio, std::vector<int>>> ArpeggioOf(const Column& c, int section, int global,
                                                                        int staffIndex) {
    constexpr int kOwnStaffOther = 0, kOtherStaffOwn = 255;
    const int mine = ArpeggiatedNotes(c);
    if (!mine) return std::nullopt;
    // Over one staff, or with a partner record in the other staff (its
    // notes are marked in the list), the store's list is the whole one.
    const bool partnered = static_cast<int>(c.arpeggioSteps.size()) > mine;
    if (c.arpeggioSpread && !c.arpeggioSteps.empty() && (c.arpeggioOther < 0 || partnered))
      return std::pair{SharedArpeggio{c.arpeggioSpread, c.arpeggioDown, mine}, c.arpeggioSteps};
    if (c.arpeggioSpread && c.arpeggioOther >= 0) {
      m_arpeggios[{section, global, c.arpeggioOther, c.start}] = {c.arpeggioSpread, c.arpeggioDown, mine};
      const auto it = m_arpeggioNotes.find({section, global, c.arpeggioOther, c.start});
      const int others = it == m_arpeggioNotes.end() ? 0 : it->second;
      return std::pair{SharedArpeggio{c.arpeggioSpread, c.arpeggioDown, mine},
                       ArpeggioList(c, c.arpeggioDown, others, kOwnStaffOther)};
    }
    if (c.arpeggioSpread)
      return std::pair{SharedArpeggio{c.arpeggioSpread, c.arpeggioDown, mine}, ArpeggioList(c, c.arpeggioDown, 0, 0)};
    m_arpeggioNotes[{section, global, staffIndex, c.start}] = mine;
    const auto it = m_arpeggios.find({section, global, staffIndex, c.start});
    if (it == m_arpeggios.end()) return std::nullopt;
    return std::pair{it->second, ArpeggioList(c, it->second.down, it->second.notes, kOtherStaffOwn)};
  }

  // A stem's flag count: 1 an eighth, 2 a sixteenth ...
  static int FlagCount(const StemRec& s) {
    constexpr int kQuarterCode = 4;
    return s.value.code > kQuarterCode ? s.value.code - kQuarterCode : 0;
  }

  // What the laid-out measure keeps in its records: each column's start
  // (ticks into the measure), each stem's lane as its voice and the beams
  // of its group towards its neighbours in its lane; a short note left
  // without beams is drawn with a flag. Grace columns form their groups
  // among themselves.
  static void ChordWrites(const std::vector<Column>& columns, StaffMeasure& out, const ScorePlace& staff) {
    auto at = [&](int offset) {
      ScorePlace p = staff;
      p.offset = offset;
      return p;
    };
    for (const Column& c : columns)
      if (c.start >= 0)  // grace notes borrowed from the measure before are its own
        out.writes.push_back({at(c.offset), RecordWrite::kColumn, vrte_field::kWord18, 4,
                              static_cast<std::uint32_t>(PlayFineToTicks(std::min(c.start, out.lengthFine)))});
    struct Member {
      std::size_t column, stem;
    };
    std::vector<std::vector<Member>> groups;
    for (const bool grace : {false, true})
      for (int lane = 0; lane < kLanes; ++lane) {
        int open = -1;  // the group being formed
        for (std::size_t ci = 0; ci < columns.size(); ++ci) {
          if (columns[ci].grace != grace) continue;
          const std::vector<StemRec>& stems = columns[ci].stems;
          const auto it = std::find_if(stems.begin(), stems.end(), [&](const StemRec& s) { return s.lane == lane; });
          if (it == stems.end()) continue;
          const bool beamed = (it->directionByte & stem_field::kBeamed) != 0;
          const bool toNext = beamed && (it->beamsByte & stem_field::kBeamsRight);
          const bool fromPrevious = beamed && (it->beamsByte & stem_field::kBeamsLeft);
          const bool notes = !it->notes.empty();
          if (notes && !fromPrevious) open = -1;
          if (toNext || fromPrevious) {
            if (open < 0) {
              open = static_cast<int>(groups.size());
              groups.emplace_back();
            }
            groups[static_cast<std::size_t>(open)].push_back({ci, static_cast<std::size_t>(it - stems.begin())});
          }
          if (notes && !toNext) open = -1;
        }
      }
    std::map<std::pair<std::size_t, std::size_t>, std::uint8_t> beams;
    for (const std::vector<Member>& g : groups)
      for (std::size_t i = 0; i < g.size(); ++i) {
        const StemRec& s = columns[g[i].column].stems[g[i].stem];
        const int own = FlagCount(s);
        const int previous = i > 0 ? FlagCount(columns[g[i - 1].column].stems[g[i - 1].stem]) : 0;
        const int next = i + 1 < g.size() ? FlagCount(columns[g[i + 1].column].stems[g[i + 1].stem]) : 0;
        const int hadLeft = s.beamsByte >> 4, hadRight = s.beamsByte & stem_field::kBeamsRight;
        int left = 0, right = 0;
        if (previous > next || (previous == next && hadLeft > hadRight)) {
          left = own;
          right = std::min(own, next);
        } else {
          right = own;
          left = std::min(own, previous);
        }
        // Beams that go on past the barline take the left count on.
        if (s.jointsByte & stem_field::kJoinsRight) right = std::min(right + left, 15);
        beams[{g[i].column, g[i].stem}] = static_cast<std::uint8_t>(left << 4 | right);
      }
    // Each stem's beam record: its group's start, a later member or none.
    std::map<std::pair<std::size_t, std::size_t>, BeamRecordWrite> records;
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const std::vector<Member>& g = groups[gi];
      int lines = 0;
      for (const Member& m : g) lines = std::max(lines, FlagCount(columns[m.column].stems[m.stem]));
      for (std::size_t i = 0; i < g.size(); ++i)
        records[{g[i].column, g[i].stem}] = {at(columns[g[i].column].stems[g[i].stem].offset), static_cast<int>(gi),
                                             static_cast<int>(i), static_cast<int>(g.size()), lines};
    }
    out.beamGroups = static_cast<int>(groups.size());
    constexpr int kFlaggedFrom = 5;  // eighths and shorter
    for (std::size_t ci = 0; ci < columns.size(); ++ci)
      for (std::size_t k = 0; k < columns[ci].stems.size(); ++k) {
        const StemRec& s = columns[ci].stems[k];
        const auto r = records.find({ci, k});
        out.beamRecords.push_back(r == records.end() ? BeamRecordWrite{at(s.offset)} : r->second);
        if (s.glissando) continue;
        const auto b = beams.find({ci, k});
        const std::uint8_t count = b == beams.end() ? 0 : b->second;
        std::uint8_t direction = s.directionByte;
        if (!count && !s.notes.empty() && s.value.code >= kFlaggedFrom)
          direction = static_cast<std::uint8_t>((direction & ~stem_field::kBeamed) | stem_field::kFlagged);
        const std::uint8_t voice = static_cast<std::uint8_t>((s.voiceByte & ~stem_field::kVoiceMask) |
                                                             (s.explicitLane >= 0 ? kExplicitLane : 0) | s.lane);
        out.writes.push_back({at(s.offset), RecordWrite::kStem, stem_field::kBeams, 1, count});
        out.writes.push_back({at(s.offset), RecordWrite::kStem, stem_field::kDirection, 1, direction});
        out.writes.push_back({at(s.offset), RecordWrite::kStem, stem_field::kVoice, 1, voice});
      }
  }

  StaffMeasure Layout(std::vector<Column>& columns, PartTrack& track, int global, ScorePlace staff) {
    const int part = track.part;
    StaffMeasure out;
    for (Column& c : columns)
      for (StemRec& s : c.stems) {
        s.duration = PlayStemDurationFine(s.value, c.numerator, c.denominatorExponent, s.tuplets, &s.fullMeasure);
        if (c.grace) s.duration = std::max<std::int64_t>(s.duration / 4, 1);
      }
    // Grace notes after the measure's last chord have no chord to lean on.
    while (!columns.empty() && columns.back().grace) columns.pop_back();
    JoinStems(columns);
    MeasureLayout layout(columns, m_options, global > 0, m_laneLimit);
    out.lengthFine = layout.Place();
    if (layout.Overflowed()) m_out.laneOverflow = true;
    ChordWrites(columns, out, staff);
    const PerformancePart& info = m_out.parts[static_cast<std::size_t>(part)];
    const std::array<int, kVoices> scoreParts = info.scoreParts;
    std::vector<ClefAt>& clefs = m_clefTimes[{info.section, info.position, global}];
    clefs.clear();
    for (const Column& c : columns)
      if (!c.grace) clefs.push_back({c.start, c.clef, c.key});
    // A measure without chords still has a clef: the notes the neighbouring
    // staves draw in it are read with it, not with their own staff's.
    if (clefs.empty()) clefs.push_back({0, track.state.clef, track.state.key});
    AccidentalMemory memory{};
    std::array<Glide, kVoices>& glides = track.glides;
    auto shift = [](int key, int ottava) { return ottava == 3 ? key + 12 : ottava == 1 ? key - 12 : key; };
    auto emit = [&](PerformedNote note, int velocity, const NoteRec& n) {
      note.part = part;
      note.velocity = std::clamp(velocity, 1, 127);
      note.place = staff;
      note.place.offset = n.offset;
      note.audition = n.audition;
      if (note.key < 0 || note.key > 127) return;
      out.notes.push_back(note);
    };
    for (std::size_t ci = 0; ci < columns.size(); ++ci) {
      const Column& c = columns[ci];
      const std::int64_t at = PlayFineToTicks(c.start);
      const auto arpeggio = ArpeggioOf(c, staff.section, global, staff.staff);
      for (int level : c.volumes) out.volumes.push_back({at, level});
      if (!c.grace && !c.lyric.empty() && c.start < out.lengthFine) {
        ScorePlace place = staff;
        place.offset = c.offset;
        out.lyrics.push_back({at, place, c.lyric});
      }
      // A crescendo sign runs to the next column (the measure's end after
      // the last).
      if (!c.changes.empty()) {
        std::int64_t to = out.lengthFine;
        for (std::size_t k = ci + 1; k < columns.size(); ++k)
          if (!columns[k].grace && columns[k].start > c.start) {
            to = columns[k].start;
            break;
          }
        for (int kind : c.changes)
          out.changes.push_back({at, PlayFineToTicks(to), kind == kCrescendoSign ? kSpanLowLevel : kSpanHighLevel,
                                 kind == kCrescendoSign ? kSpanHighLevel : kSpanLowLevel});
      }
      for (int bpm : c.tempos) out.tempos.push_back({at, bpm});
      AddPedals(out, at, c.pedals);
      for (const Column::Span& s : c.spans) out.spans.push_back({at, s});
      for (const StemRec& s : c.stems) {
        std::int64_t duration = s.duration;
        if (!c.grace) duration = std::min(duration, std::max<std::int64_t>(out.lengthFine - c.start, 0));
        if (s.hold >= 0) out.holds.push_back({PlayFineToTicks(c.start), PlayFineToTicks(c.start + duration), s.hold});
        // Staccato and tenuto leave a chord tied on alone.
        const bool tiedOn = !s.notes.empty() && s.notes.front().tie;
        if (s.staccato && !m_options.plain && !tiedOn) duration = duration * s.staccato / 100;
        const std::int64_t start = PlayFineToTicks(c.start);
        const std::int64_t end = PlayFineToTicks(c.start + duration);
        const int voice = s.lane % kVoices;
        const int ottava = c.ottava[static_cast<std::size_t>(voice)];
        const TrillState& trill = c.trills[static_cast<std::size_t>(voice)];
        Glide& glide = glides[static_cast<std::size_t>(voice)];
        bool first = true;
        for (const NoteRec& n : s.notes) {
          int clef = c.clef, keySignature = c.key;
          if (n.otherStaff) OtherStaffClef(part, n.otherStaff, global, c.start, clef, keySignature);
          const int key = n.fixedKey && scoreParts[static_cast<std::size_t>(voice)] >= 0
                              ? FixedKey(scoreParts[static_cast<std::size_t>(voice)])
                              : PlayGetNoteKey(n.step, clef, keySignature, n.accidental, memory, m_options.percussion);
          if (key < 0) continue;
          int velocity = n.velocity ? n.velocity : kDefaultVelocity;
          if (s.accent) velocity = SforzandoLevel();
          if (s.raise) velocity += velocity * s.raise / 100;
          if (!s.glissando) {
            ScorePlace record = staff;
            record.offset = n.offset;
            out.writes.push_back({record, RecordWrite::kNote, note_field::kPlayedVelocity, 1,
                                  static_cast<std::uint32_t>(std::clamp(velocity, 1, 127))});
            // A note of fixed pitch keeps the key it plays (never 0, which
            // would free it).
            if (n.fixedKey && key > 0 && scoreParts[static_cast<std::size_t>(voice)] >= 0)
              out.writes.push_back(
                  {record, RecordWrite::kNote, note_field::kByte8, 1, static_cast<std::uint32_t>(key)});
          }
          PerformedNote note;
          note.voice = voice;
          note.grace = c.grace;
          // A glissando starts silent and sounds every semitone up to the
          // first note of the stem that ends it.
          if (first && s.glissando == stem_field::kGlissandoStart) {
            glide = {true, shift(key, ottava), velocity, n.offset, c.start, global, staff};
            glide.place.offset = n.offset;
            first = false;
            break;
          }
          if (first && s.glissando == stem_field::kGlissandoEnd && glide.on && glide.measure != global) {
            // Started in an earlier measure: placed once the measures are.
            ScorePlace to = staff;
            to.offset = n.offset;
            out.glideEnds.push_back({voice, glide.measure, GlideStartOf(glide, voice), shift(key, ottava),
                                     std::clamp(velocity, 1, 127), start, end, to});
            m_endedGlides.insert({part, glide.measure, voice, PlayFineToTicks(glide.start)});
            glide.on = false;
            break;
          }
          if (first && s.glissando == stem_field::kGlissandoEnd && glide.on) {
            const std::int64_t from = PlayFineToTicks(glide.start);
            for (const GlissandoNote& g :
                 PlayGlissandoNotes(glide.key, shift(key, ottava), from, end - from, glide.velocity, velocity)) {
              note.key = g.key;
              note.start = g.start;
              note.length = g.length;
              emit(note, g.velocity, n);
            }
            glide.on = false;
            break;
          }
          first = false;
          const int code = m_options.plain ? 0 : ((trill.on ? kOrnTrill : 0) | s.ornament) & kOrnMask;
          if (code) {
            const int accidental = (trill.on ? trill.accidental : s.ornamentAccidental);
            const int accCode = accidental == 2   ? kAccSharp
                                : accidental == 4 ? kAccFlat
                                : accidental == 6 ? kAccNatural
                                                  : 0;
            OrnamentNote o;
            o.code = code;
            o.key = key;
            o.trillsUp = m_options.trillsUp;
            const bool trilled = (code & kOrnTrill) != 0;
            o.lower = code == kOrnTremolo || code == kOrnInvertedMordent
                          ? key
                          : PlayGetNoteKey(n.step - 1, clef, keySignature, accCode, memory, m_options.percussion);
            o.upper = code == kOrnTurn || code == kOrnInvertedMordent || (m_options.trillsUp && trilled)
                          ? PlayGetNoteKey(n.step + 1, clef, keySignature, accCode, memory, m_options.percussion)
                          : o.lower;
            if (o.lower < 0) o.lower = key;
            if (o.upper < 0) o.upper = key;
            o.start = c.start;
            o.duration = duration;
            o.written = s.duration;
            o.trillDivision = trill.division;
            o.tremoloSpeed = s.tremoloSpeed;
            const std::vector<TimedKey> keys = PlayExpandOrnament(o);
            for (std::size_t i = 0; i < keys.size(); ++i) {
              note.key = shift(keys[i].key, ottava);
              note.start = keys[i].start;
              note.length = keys[i].length;
              // A tie carries on from the ornament's last note.
              if (n.tie && i + 1 == keys.size()) note.length = -note.length;
              emit(note, velocity, n);
            }
            continue;
          }
          note.key = shift(key, ottava);
          note.start = start;
          note.length = std::max<std::int64_t>(end - start, 1);
          note.tiedBack = n.tiedBack;
          // Under a slur (or a tenuto) an untied note sounds longer by its
          // legato percentage; a grace note keeps its short time.
          const int legato = s.tenuto >= 0 && !s.staccato && !m_options.plain && !tiedOn
                                 ? s.tenuto
                                 : c.legato[static_cast<std::size_t>(voice)];
          if (legato > 0 && !n.tie && !c.grace) {
            note.length += note.length * legato / 100;
            note.legato = true;
          }
          if (s.arpeggio && arpeggio) {
            const std::vector<int>& list = arpeggio->second;
            const auto found = std::find(list.begin(), list.end(), n.step);
            const int index = found == list.end() ? -1 : static_cast<int>(found - list.begin());
            const std::int64_t delay =
                PlayArpeggioDelay(arpeggio->first.spread, note.length, static_cast<int>(list.size()), index);
            note.start = std::max<std::int64_t>(note.start + delay, 0);
            note.length = std::max<std::int64_t>(note.length - delay, 1);
          }
          // The tie bit rides on the length's sign until ties are joined.
          if (n.tie) note.length = -note.length;
          emit(note, velocity, n);
        }
      }
    }
    // A glissando still open goes on into the next measures; if its end
    // never comes it sounds its first note to the end of this one.
    for (int v = 0; v < kVoices; ++v)
      if (const Glide& g = glides[static_cast<std::size_t>(v)]; g.on && g.measure == global)
        out.glideStarts.push_back(GlideStartOf(g, v));
    return out;
  }

  // Measures whose shortness is written, not lost notes, and so are not
  // padded to their time signature: an opening upbeat, and the two parts
  // of a measure a repeat sign, an ending or a jump splits, which played in
  // turn fill the signature. Contents are ticks, -1 for a measure without
  // chords or rests; such a measure still takes time when it could not be
  // laid out or repeats the last one, and then parts the measures around it.
  std::vector<bool> WrittenShortMeasures(const std::vector<int>& order, const std::vector<std::int64_t>& contents,
                                         const std::vector<std::int64_t>& nominals,
                                         const std::set<int>& failedWritten) const {
    const std::size_t n = contents.size();
    std::vector<bool> written(n, false);
    auto shortAt = [&](int w) {
      const auto i = static_cast<std::size_t>(w);
      return contents[i] > 0 && contents[i] < nominals[i];
    };
    auto takesTime = [&](int w) {
      const Frame& f = m_frames[static_cast<std::size_t>(w)];
      return contents[static_cast<std::size_t>(w)] >= 0 || failedWritten.count(w) ||
             ((f.startJumps | f.endJumps) & kJumpRepeatLast);
    };
    // Positions in the order of the measures that take time.
    std::vector<std::size_t> timed;
    for (std::size_t k = 0; k < order.size(); ++k)
      if (order[k] >= 0 && static_cast<std::size_t>(order[k]) < n && takesTime(order[k])) timed.push_back(k);
    if (timed.size() < 2) return written;
    if (shortAt(order[timed[0]])) written[static_cast<std::size_t>(order[timed[0]])] = true;
    // A sign or a jump between two measures played in turn; the stretches
    // between them (a system's edges) take no time and part nothing.
    auto signBetween = [&](std::size_t from, std::size_t to) {
      for (std::size_t k = from; k < to; ++k) {
        const int a = order[k], b = order[k + 1];
        const Frame& fa = m_frames[static_cast<std::size_t>(a)];
        const Frame& fb = m_frames[static_cast<std::size_t>(b)];
        if (b != a + 1 || fa.closes || fb.opens || fa.endingEnds || fb.endingFirst || fa.endJumps || fb.startJumps)
          return true;
      }
      return false;
    };
    auto fill = [&](int a, int b) {
      const auto i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
      return shortAt(a) && shortAt(b) && nominals[i] == nominals[j] && contents[i] + contents[j] == nominals[i];
    };
    for (std::size_t k = 1; k < timed.size(); ++k) {
      const int a = order[timed[k - 1]], b = order[timed[k]];
      if (fill(a, b) && signBetween(timed[k - 1], timed[k]))
        written[static_cast<std::size_t>(a)] = written[static_cast<std::size_t>(b)] = true;
    }
    return written;
  }

  // The order measures are played in: repeats taken once more for each
  // ending (twice without endings), endings chosen by pass, then D.C. and
  // D.S. jumps, after which repeats are not taken again and the last ending
  // is played.
  std::vector<int> PlayOrder() const {
    const int n = static_cast<int>(m_frames.size());
    std::vector<int> order;
    if (!m_options.unrollRepeats) {
      for (int i = 0; i < n; ++i) order.push_back(i);
      return order;
    }
    auto find = [&](int bit) {
      for (int i = 0; i < n; ++i) {
        const Frame& f = m_frames[static_cast<std::size_t>(i)];
        if (f.startJumps & bit) return i;
        if (f.endJumps & bit) return std::min(i + 1, n - 1);
      }
      return -1;
    };
    // Passes of the repeat that closes at `close` and opens at `open`.
    auto passes = [&](int open, int close) {
      int most = 0;
      for (int i = open; i < n && i <= close + 1; ++i) {
        const Frame& f = m_frames[static_cast<std::size_t>(i)];
        if (f.endingFirst) most = std::max(most, f.endingFirst + f.endingCount - 1);
        if (i > close && !f.endingFirst) break;
      }
      return std::max(most, kDefaultPasses);
    };
    int i = 0, repeatStart = 0, pass = 1;
    bool jumped = false, toFine = false, toCoda = false;
    int endingFirst = 0, endingLast = 0;  // the ending being walked
    const std::size_t limit = static_cast<std::size_t>(n) * kMaxPlaysPerMeasure + 1;
    std::vector<int> closeCount(static_cast<std::size_t>(n), 0);
    while (i >= 0 && i < n && order.size() < limit) {
      const Frame& f = m_frames[static_cast<std::size_t>(i)];
      if (f.endingFirst) endingFirst = f.endingFirst, endingLast = f.endingFirst + f.endingCount - 1;
      if (jumped && toFine && (f.startJumps & kJumpFine)) break;
      const int playingPass = jumped ? passes(repeatStart, i) : pass;
      const bool skip = endingFirst && (playingPass < endingFirst || playingPass > endingLast);
      if (f.endingEnds) {
        // The ending closes after this measure.
      }
      if (!skip) order.push_back(i);
      if (f.endingEnds || (skip && f.closes)) endingFirst = endingLast = 0;
      if (!skip && jumped && toFine && (f.endJumps & kJumpFine)) break;
      if (!skip && jumped && toCoda && (f.endJumps & kJumpToCoda || f.startJumps & kJumpToCoda)) {
        const int coda = find(kJumpCoda);
        toCoda = false;
        if (coda > i) {
          i = coda;
          endingFirst = endingLast = 0;
          continue;
        }
      }
      if (!skip && f.closes && !jumped) {
        int& taken = closeCount[static_cast<std::size_t>(i)];
        if (pass < passes(repeatStart, i) && taken < kMaxPlaysPerMeasure) {
          ++taken;
          ++pass;
          endingFirst = endingLast = 0;
          i = repeatStart;
          continue;
        }
      }
      if (!skip && !jumped && (f.endJumps & (kJumpDaCapo | kJumpDalSegno))) {
        jumped = true;
        toFine = (f.endJumps & kJumpAlFine) != 0;
        toCoda = (f.endJumps & kJumpAlCoda) != 0;
        const int target = (f.endJumps & kJumpDaCapo) ? 0 : find(kJumpSegno);
        if (target >= 0) {
          i = target;
          repeatStart = target;
          endingFirst = endingLast = 0;
          continue;
        }
      }
      ++i;
      if (i < n && m_frames[static_cast<std::size_t>(i)].opens && !jumped) {
        repeatStart = i;
        pass = 1;
      } else if (i < n && m_frames[static_cast<std::size_t>(i)].opens) {
        repeatStart = i;
      } else if (i < n && f.closes && !skip) {
        // Past a repeat: a later close without an open repeats from here.
        repeatStart = i;
        pass = 1;
      }
    }
    return order;
  }

  // The measure number the page gives each written frame. A barline opens
  // the measure it is numbered for; a system's first stretch goes on with
  // the measure the last barline of the system before opened (its empty
  // stretch after that barline takes no time). Sets the page's last measure.
  std::vector<int> PageNumbers(const std::vector<std::int64_t>& lengths) {
    std::vector<int> numbers(m_frames.size());
    int last = 0;
    for (std::size_t w = 0; w < m_frames.size(); ++w) {
      const Frame& f = m_frames[w];
      const bool afterSystemEnd = w > 0 && f.opensSystem && !m_frames[w - 1].opensSystem && lengths[w - 1] == 0;
      if (f.number) numbers[w] = f.number;
      else if (w == 0) numbers[w] = 1;
      else numbers[w] = afterSystemEnd ? numbers[w - 1] : numbers[w - 1] + 1;
      // The stretch after a system's last barline is no measure of its own
      // unless notes stand there.
      const bool systemEnd = w + 1 == m_frames.size() || m_frames[w + 1].opensSystem;
      if (lengths[w] > 0 || !systemEnd || f.opensSystem) last = std::max(last, numbers[w]);
    }
    m_out.pageMeasures = std::max(last, 1);
    return numbers;
  }

  void Assemble() {
    const std::vector<int> order = PlayOrder();
    m_out.writtenMeasures = static_cast<int>(m_frames.size());
    m_out.failedMeasures = static_cast<int>(m_failed.size());
    std::set<int> failedWritten;
    for (const auto& f : m_failed) failedWritten.insert(f.second);
    m_out.failedWritten.assign(failedWritten.begin(), failedWritten.end());
    // Length of each written measure: the longest staff. A stretch without
    // chords or rests in any staff (before a system's opening barline, after
    // its last one) takes no time; a measure that could not be laid out is
    // a silent measure of its time signature.
    const std::size_t count = m_frames.size();
    std::vector<std::int64_t> lengths(count, 0), contents(count, -1), nominals(count, 0);
    for (std::size_t w = 0; w < count; ++w) {
      std::int64_t fine = 0;
      for (const PartTrack& t : m_tracks) {
        auto it = t.measures.find(static_cast<int>(w));
        if (it != t.measures.end()) fine = std::max(fine, it->second.lengthFine);
      }
      const Frame& f = m_frames[w];
      nominals[w] = PlayNominalMeasureTicks(f.numerator, f.denominatorExponent);
      if (fine) contents[w] = PlayFineToTicks(fine);
    }
    const std::vector<bool> written = WrittenShortMeasures(order, contents, nominals, failedWritten);
    for (std::size_t w = 0; w < count; ++w) {
      if (contents[w] < 0) lengths[w] = failedWritten.count(static_cast<int>(w)) ? nominals[w] : 0;
      else if (m_options.lockToTimeSignature && !written[w]) lengths[w] = std::max(contents[w], nominals[w]);
      else lengths[w] = contents[w];
    }
    // Each staff's barline keeps the length its measure plays and the time
    // signature in force where it stands.
    int groups = 0;
    for (const PartTrack& t : m_tracks)
      for (const auto& [w, m] : t.measures) {
        m_out.writes.insert(m_out.writes.end(), m.writes.begin(), m.writes.end());
        for (BeamRecordWrite b : m.beamRecords) {
          if (b.group >= 0) b.group += groups;
          m_out.beamRecords.push_back(b);
        }
        groups += m.beamGroups;
        // A measure of a damaged score may lie past the written frames.
        if (m.opening.offset < 0 || w < 0 || static_cast<std::size_t>(w) >= lengths.size()) continue;
        const auto ticks = static_cast<std::uint32_t>(lengths[static_cast<std::size_t>(w)]);
        const auto denominator =
            static_cast<std::uint32_t>(m.openingExponent > 0 && m.openingExponent < 31 ? 1u << m.openingExponent : 0u);
        m_out.writes.push_back({m.opening, RecordWrite::kBarline, barl_field::kMeasureTicks, 4, ticks});
        m_out.writes.push_back({m.opening, RecordWrite::kBarline, barl_field::kTimeDenominator, 1, denominator});
        m_out.writes.push_back({m.opening, RecordWrite::kBarline, barl_field::kTimeNumerator, 1,
                                static_cast<std::uint32_t>(m.openingNumerator)});
      }

    // Channels: a part's own when it has one, else the next free one that
    // is not the drum channel; a voice without its own plays on the part's.
    std::array<bool, kChannels> taken{};
    // Parts without a channel play on the first port.
    for (const PerformancePart& p : m_out.parts)
      for (const VoiceOutput& v : p.voices)
        if (v.channel >= 0 && v.port == 0) taken[static_cast<std::size_t>(v.channel)] = true;
    int next = 0;
    for (PerformancePart& p : m_out.parts) {
      if (p.channel < 0) {
        while (next < kChannels && (taken[static_cast<std::size_t>(next)] || next == kDrumChannel)) ++next;
        p.channel = next < kChannels ? next : (static_cast<int>(&p - m_out.parts.data()) % kChannels);
        if (next < kChannels) taken[static_cast<std::size_t>(next++)] = true;
        p.voices[0].port = 0;
      }
      p.voices[0].channel = p.channel;
    }
    // A voice that has no channel, or no notes, sounds on its part's.
    for (const PartTrack& t : m_tracks) {
      std::array<bool, kVoices> used{};
      for (const auto& [w, m] : t.measures)
        for (const PerformedNote& n : m.notes) used[static_cast<std::size_t>(n.voice % kVoices)] = true;
      PerformancePart& p = m_out.parts[static_cast<std::size_t>(t.part)];
      for (std::size_t v = 1; v < p.voices.size(); ++v)
        if (p.voices[v].channel < 0 || !used[v]) {
          p.voices[v].channel = p.channel;
          p.voices[v].port = p.voices[0].port;
        }
    }
    Transpose();

    const int tempo = std::abs(m_store->tempo) ? std::abs(m_store->tempo) : m_options.defaultTempo;
    m_out.tempos.push_back({0, tempo});
    // Unnumbered measures follow the one before; the tempo curve finds its
    // items by these numbers.
    std::vector<int> numbers(m_frames.size());
    for (std::size_t w = 0; w < m_frames.size(); ++w)
      numbers[w] = m_frames[w].number ? m_frames[w].number : (w ? numbers[w - 1] + 1 : 1);
    const std::vector<int> pageNumbers = PageNumbers(lengths);
    std::multimap<int, midi::GrCtTempoItem> curve;
    if (const ScoreTempoCurve read = PlayReadTempoCurve(m_store); read.state == TempoCurveState::kGood)
      for (const midi::GrCtTempoItem& item : read.items.Items()) curve.emplace(item.measure, item);
    for (const PerformancePart& p : m_out.parts)
      for (int v = 0; v < kVoices; ++v)
        m_out.controls.push_back({0, static_cast<int>(&p - m_out.parts.data()), kVolumeController,
                                  p.voices[static_cast<std::size_t>(v)].volume, v});

    struct OpenSpan {
      std::int64_t time;
      int level, id, parts;
    };
    std::map<std::pair<int, int>, OpenSpan> open;  // (part, voice)
    std::vector<Ramp> ramps;
    std::vector<StaffMeasure::Hold> holds;

    std::size_t total = 0;
    for (int w : order)
      for (const PartTrack& t : m_tracks)
        if (auto it = t.measures.find(w); it != t.measures.end()) total += it->second.notes.size();
    m_out.notes.reserve(total);
    m_out.measures.reserve(order.size());
    std::int64_t at = 0;
    std::map<int, std::int64_t> playedAt;  // written measure -> its latest start
    std::map<int, int> passes;             // written measure -> times played so far
    // A repeat-last-measure sign plays the measure played before it again,
    // with its length (and that measure's own source when it is one too).
    int previousSource = -1;
    std::int64_t previousLength = 0;
    for (int w : order) {
      playedAt[w] = at;
      const Frame& f = m_frames[static_cast<std::size_t>(w)];
      const bool repeatsLast = ((f.startJumps | f.endJumps) & kJumpRepeatLast) && previousSource >= 0;
      const int source = repeatsLast ? previousSource : w;
      PerformedMeasure pm;
      pm.written = w;
      pm.number = numbers[static_cast<std::size_t>(w)];
      pm.pageNumber = pageNumbers[static_cast<std::size_t>(w)];
      pm.start = at;
      pm.length = repeatsLast ? previousLength : lengths[static_cast<std::size_t>(w)];
      previousSource = source;
      previousLength = pm.length;
      pm.numerator = f.numerator;
      pm.denominatorExponent = f.denominatorExponent;
      pm.key = f.key;
      pm.place = f.place;
      pm.part = f.part;
      pm.repeatFlags = (f.opens ? kRepeatOpensBit : 0) | (f.closes ? kRepeatClosesBit : 0) |
                       (f.endingFirst ? kEndingOpensBit : 0) | (f.endingEnds ? kEndingClosesBit : 0);
      pm.pass = passes[w]++;
      pm.repeatsLast = repeatsLast;
      const int index = static_cast<int>(m_out.measures.size());
      m_out.measures.push_back(pm);
      for (const PartTrack& t : m_tracks) {
        auto it = t.measures.find(source);
        if (it == t.measures.end()) continue;
        const StaffMeasure& m = it->second;
        for (PerformedNote n : m.notes) {
          n.start += at;
          n.measure = index;
          m_out.notes.push_back(n);
        }
        if (!repeatsLast) PlaceGlides(t.part, w, m, at, pm.length, index, playedAt);
        // Holds change the tempo, which only the first section has.
        if (m_out.parts[static_cast<std::size_t>(t.part)].section == 0)
          for (const StaffMeasure::Hold& h : m.holds) holds.push_back({at + h.start, at + h.end, h.percent});
        for (const StaffMeasure::Lyric& l : m.lyrics) m_out.lyrics.push_back({at + l.time, t.part, l.text, l.place});
        for (const StaffMeasure::Change& c : m.changes)
          ramps.push_back({t.part, -1, at + c.start, at + c.end, c.from, c.to, true});
        for (const StaffMeasure::Volume& v : m.volumes)
          m_out.controls.push_back({at + v.time, t.part, kVolumeController, v.level});
        for (const StaffMeasure::Volume& v : m.tempos) m_out.tempos.push_back({at + v.time, v.level});
        const auto partners = m_pedalPartners.find(t.part);
        for (const StaffMeasure::Volume& v : m.pedals) {
          m_out.controls.push_back({at + v.time, t.part, kSustainController, v.level});
          if (partners != m_pedalPartners.end())
            for (int other : partners->second)
              m_out.controls.push_back({at + v.time, other, kSustainController, v.level});
        }
        for (const StaffMeasure::Span& span : m.spans) {
          const Column::Span& s = span.mark;
          for (int v = 0; v < kVoices; ++v) {
            if (s.voice < kAllVoices && s.voice != v) continue;
            const auto key = std::make_pair(t.part, v);
            if (s.start) {
              open[key] = {at + span.time, s.level, s.id, s.parts};
            } else if (auto o = open.find(key); o != open.end()) {
              // A line goes on over the systems to its last part.
              if (s.sequence > 0 && s.sequence + 1 < o->second.parts) continue;
              // An end without a level of its own turns the start's around.
              const int level = s.level ? s.level : o->second.level == kSpanLowLevel ? kSpanHighLevel : kSpanLowLevel;
              ramps.push_back({t.part, v, o->second.time, at + span.time, o->second.level, level, false});
              open.erase(o);
            }
          }
        }
      }
      for (auto [it, end] = curve.equal_range(pm.number); it != end; ++it) {
        const std::int64_t offset = std::min<std::int64_t>(PlayFineToTicks(it->second.offset), pm.length);
        m_out.tempos.push_back({at + offset, it->second.value, true});
      }
      at += pm.length;
    }
    m_out.end = at;
    // A legato note sounds on at most to the end of the measure after its own.
    for (PerformedNote& n : m_out.notes) {
      const auto after = static_cast<std::size_t>(n.measure) + 2;
      if (n.legato && after < m_out.measures.size())
        n.length = std::max<std::int64_t>(std::min(n.start + n.length, m_out.measures[after].start) - n.start, 1);
    }
    if (m_options.tempoMarks && PlayScoreHoldsRamps(m_store)) PlaceTempoRamps(tempo);
    // A curve item after a mark at the same time wins.
    std::stable_sort(m_out.tempos.begin(), m_out.tempos.end(),
                     [](const PerformedTempo& a, const PerformedTempo& b) { return a.time < b.time; });
    std::stable_sort(m_out.notes.begin(), m_out.notes.end(), [](const PerformedNote& a, const PerformedNote& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.part != b.part) return a.part < b.part;
      return a.key < b.key;
    });
    PlaceHolds(holds);
    JoinTies();
    EndRepeatedKeys();
    ApplyRamps(ramps);
    std::stable_sort(m_out.controls.begin(), m_out.controls.end(),
                     [](const PerformedControl& a, const PerformedControl& b) { return a.time < b.time; });
    std::stable_sort(m_out.lyrics.begin(), m_out.lyrics.end(),
                     [](const PerformedLyric& a, const PerformedLyric& b) { return a.time < b.time; });
  }

  // A fermata plays its chord at its percentage of the tempo in force and
  // gives that tempo back at the chord's end.
  void PlaceHolds(std::vector<StaffMeasure::Hold> holds) {
    if (holds.empty()) return;
    const std::vector<PerformedTempo> marks = m_out.tempos;
    auto inForce = [&](std::int64_t t) {
      int bpm = marks.empty() ? m_options.defaultTempo : marks.front().beatsPerMinute;
      for (const PerformedTempo& m : marks) {
        if (m.time > t) break;
        bpm = m.beatsPerMinute;
      }
      return bpm;
    };
    std::stable_sort(holds.begin(), holds.end(),
                     [](const StaffMeasure::Hold& a, const StaffMeasure::Hold& b) { return a.start < b.start; });
    // The ends go first, so a hold that starts where another ends wins.
    for (const StaffMeasure::Hold& h : holds)
      if (h.percent > 0 && h.end > h.start) m_out.tempos.push_back({h.end, inForce(h.end)});
    for (const StaffMeasure::Hold& h : holds)
      if (h.percent > 0 && h.end > h.start)
        m_out.tempos.push_back({h.start, std::max(inForce(h.start) * h.percent / 100, 1)});
    std::stable_sort(m_out.tempos.begin(), m_out.tempos.end(),
                     [](const PerformedTempo& a, const PerformedTempo& b) { return a.time < b.time; });
  }

  // Hairpins move the velocity of their voice's notes from the start's level
  // to the end's, reaching it at the last note that starts under the hairpin;
  // crescendo signs move every voice's notes up to the next column's. A level
  // moves a note's velocity by level - 85.
  void ApplyRamps(const std::vector<Ramp>& ramps) {
    std::vector<int> written(m_out.notes.size());
    for (std::size_t i = 0; i < m_out.notes.size(); ++i) written[i] = m_out.notes[i].velocity;
    for (const Ramp& r : ramps) {
      if (r.to <= r.from || !r.fromLevel || !r.toLevel) continue;
      std::int64_t end = -1, start = -1;
      for (const PerformedNote& n : m_out.notes) {
        if (n.part != r.part || n.start < r.from) continue;
        if (r.change ? n.start > r.to || n.start == r.from : n.start >= r.to) continue;
        end = std::max(end, n.start);
      }
      if (r.change && end < 0) end = r.to;
      if (end < 0) continue;
      for (const PerformedNote& n : m_out.notes)
        if (n.part == r.part && (r.change || n.voice == r.voice) && n.start >= r.from && n.start <= end &&
            (start < 0 || n.start < start))
          start = n.start;
      if (r.change) start = r.from;
      // A hairpin whose voice has no note under it changes nothing.
      if (start < 0) continue;
      for (std::size_t i = 0; i < m_out.notes.size(); ++i) {
        PerformedNote& n = m_out.notes[i];
        if (n.part != r.part || (!r.change && n.voice != r.voice) || n.start < start || n.start > end) continue;
        const std::int64_t level =
            end > start ? r.fromLevel + (r.toLevel - r.fromLevel) * (n.start - start) / (end - start) : r.fromLevel;
        n.velocity = std::clamp(static_cast<int>(written[i] + level - kNeutralLevel), 1, 127);
      }
    }
  }

  // Every note moves by its voice's transposition (its own or its part's)
  // and the score's general one; the drum channel keeps its keys. The staff
  // measures are moved before they are placed, so ties still meet.
  void Transpose() {
    m_out.transposition = static_cast<std::int8_t>(StoGetScorePlaybackByte(m_store) & 0xff);
    auto moved = [&](int part, int voice, int key) {
      const VoiceOutput& v =
          m_out.parts[static_cast<std::size_t>(part)].voices[static_cast<std::size_t>(voice % kVoices)];
      return v.channel == kDrumChannel ? key : key + v.transposition + m_out.transposition;
    };
    auto inRange = [](int key) { return key >= 0 && key <= 127; };
    for (PartTrack& t : m_tracks)
      for (auto& [w, m] : t.measures) {
        std::vector<PerformedNote> kept;
        kept.reserve(m.notes.size());
        for (PerformedNote n : m.notes) {
          n.key = moved(t.part, n.voice, n.key);
          if (inRange(n.key)) kept.push_back(n);
        }
        m.notes = std::move(kept);
        for (StaffMeasure::GlideStart& g : m.glideStarts) g.key = moved(t.part, g.voice, g.key);
        for (StaffMeasure::GlideEnd& g : m.glideEnds) {
          g.key = moved(t.part, g.voice, g.key);
          g.from.key = moved(t.part, g.voice, g.from.key);
        }
      }
  }

  // The rit. and accel. spans of the first staff step the tempo from the
  // tempo in force at their start in ten steps to their end level, and go
  // back to it at their end mark; each time their measures are played.
  void PlaceTempoRamps(int tempo) {
    CGrCtTempoBuffer buffer;
    buffer.Attach(m_store, true, &m_out, tempo);
    if (buffer.Ramps().empty()) return;
    std::set<std::tuple<int, int, std::uint32_t>> ends;
    for (const TempoRamp& r : buffer.Ramps()) ends.insert({r.kind, r.end.measure, r.end.offset});
    const midi::CGrCtTempoItems& items = buffer.Items();
    for (const PerformedMeasure& pm : m_out.measures) {
      const int kind = pm.part % kPartKinds;
      int index = -1, value = 0;
      std::uint32_t offset = 0;
      while (items.GetNextItem(kind, pm.number, pm.number + 1, index, offset, value, false)) {
        const midi::GrCtTempoItem& it = items.Items()[static_cast<std::size_t>(index)];
        const bool ramp = (it.flags & midi::kGrCtRampStep) || ends.count({it.Kind(), it.measure, it.offset});
        if (!it.IsDerived() || !ramp) continue;
        m_out.tempos.push_back({pm.start + std::min<std::int64_t>(PlayFineToTicks(offset), pm.length), value});
      }
    }
  }

  // Glissandos across barlines: from the start's latest play to the end
  // stem's end; a start whose end never comes sounds its first note to the
  // end of its measure, an end met before its start plays as written.
  void PlaceGlides(int part, int written, const StaffMeasure& m, std::int64_t at, std::int64_t length, int index,
                   const std::map<int, std::int64_t>& playedAt) {
    auto add = [&](int voice, int key, int velocity, std::int64_t start, std::int64_t ticks, const ScorePlace& place) {
      PerformedNote n;
      n.part = part;
      n.voice = voice;
      n.key = key;
      n.velocity = std::clamp(velocity, 1, 127);
      n.start = start;
      n.length = std::max<std::int64_t>(ticks, 1);
      n.measure = index;
      n.place = place;
      if (key >= 0 && key <= 127) m_out.notes.push_back(n);
    };
    for (const StaffMeasure::GlideStart& g : m.glideStarts)
      if (!m_endedGlides.count({part, written, g.voice, g.start}))
        add(g.voice, g.key, g.velocity, at + g.start, length - g.start, g.place);
    for (const StaffMeasure::GlideEnd& g : m.glideEnds) {
      const auto from = playedAt.find(g.fromMeasure);
      if (from == playedAt.end() || g.fromMeasure == written) {
        add(g.voice, g.key, g.velocity, at + g.start, g.end - g.start, g.place);
        continue;
      }
      const std::int64_t start = from->second + g.from.start;
      const std::vector<GlissandoNote> notes =
          PlayGlissandoNotes(g.from.key, g.key, start, at + g.end - start, g.from.velocity, g.velocity);
      // The first half belongs to the starting note, the rest to the last.
      for (std::size_t i = 0; i < notes.size(); ++i)
        add(g.voice, notes[i].key, notes[i].velocity, notes[i].start, notes[i].length,
            i < notes.size() / 2 ? g.from.place : g.place);
    }
  }

  // A note tied forward takes in the note of the same part and key that
  // starts where it ends; a tie that meets nothing just sounds as written.
  // A note whose end falls inside a later note of the same key on the same
  // port and channel ends where that note starts: the player would end the
  // later note with it.
  void EndRepeatedKeys() {
    std::map<std::tuple<int, int, int>, std::vector<std::size_t>> sounding;  // port, channel, key
    for (std::size_t i = 0; i < m_out.notes.size(); ++i) {
      const PerformedNote& n = m_out.notes[i];
      const VoiceOutput& v =
          m_out.parts[static_cast<std::size_t>(n.part)].voices[static_cast<std::size_t>(n.voice % kVoices)];
      std::vector<std::size_t>& earlier = sounding[{v.port, v.channel, n.key}];
      std::erase_if(earlier, [&](std::size_t e) {
        PerformedNote& before = m_out.notes[e];
        const std::int64_t end = before.start + before.length;
        if (end <= n.start) return true;
        if (before.start < n.start && end < n.start + n.length) before.length = n.start - before.start;
        return false;
      });
      earlier.push_back(i);
    }
  }

  void JoinTies() {
    auto& notes = m_out.notes;
    if (std::none_of(notes.begin(), notes.end(), [](const PerformedNote& n) { return n.length < 0; })) return;
    std::vector<bool> gone(notes.size(), false);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (gone[i]) continue;
      PerformedNote& n = notes[i];
      while (n.length < 0) {
        const std::int64_t end = n.start - n.length;
        n.length = -n.length;
        // The note the tie ends on: of the same key, else (written after a
        // barline without its accidental) one a semitone below, then above.
        auto continues = [&](std::size_t j, int key, bool tiedBackOnly) {
          const PerformedNote& m = notes[j];
          return !gone[j] && m.part == n.part && m.key == key && std::llabs(m.start - end) <= 1 &&
                 (!tiedBackOnly || m.tiedBack);
        };
        std::size_t found = notes.size();
        for (const auto& [key, tiedBackOnly] : {std::pair{n.key, false}, {n.key - 1, true}, {n.key + 1, true}}) {
          for (std::size_t j = i + 1; j < notes.size() && notes[j].start <= end + 1 && found == notes.size(); ++j)
            if (continues(j, key, tiedBackOnly)) found = j;
          if (found != notes.size()) break;
        }
        if (found != notes.size()) {
          const PerformedNote& m = notes[found];
          gone[found] = true;
          const bool more = m.length < 0;
          n.length = (m.start - n.start) + std::llabs(m.length);
          if (more) n.length = -n.length;
        }
      }
    }
    std::vector<PerformedNote> kept;
    kept.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
      if (!gone[i]) kept.push_back(notes[i]);
    notes = std::move(kept);
  }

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

}  // namespace

std::uint32_t PlayMeasureId(int written) {
  constexpr int kLastId = 0xFFFE;  // 0xFFFF, like 0, names no measure
  return written >= 0 && written < kLastId ? static_cast<std::uint32_t>(written + 1) : 0;
}

bool PlayIsMeasureEdge(const std::uint8_t* record) {
  return StoTagIs(record, kTagBarl) || StoTagIs(record, kTagSbeg) || StoTagIs(record, kTagSend);
}

int ScorePerformance::MeasureAt(std::int64_t tick) const {
  auto it = std::upper_bound(measures.begin(), measures.end(), tick,
                             [](std::int64_t t, const PerformedMeasure& m) { return t < m.start; });
  if (it == measures.begin()) return -1;
  --it;
  return tick < it->start + it->length ? static_cast<int>(it - measures.begin()) : -1;
}

std::vector<const PerformedNote*> ScorePerformance::NotesAt(std::int64_t tick) const {
  std::vector<const PerformedNote*> out;
  for (const PerformedNote& n : notes) {
    if (n.start > tick) break;
    if (tick < n.start + n.length) out.push_back(&n);
  }
  return out;
}

VoiceOutput PlayReadVoiceOutput(ScoreStore* store, int cursor, int position, int voice) {
  VoiceOutput out;
  VoicePlayback playback;
  if (!StoGetVoicePlayback(store, cursor, position, voice, playback)) {
    out.channel = -1;
    return out;
  }
  out.program = std::clamp(playback.program, 0, 127);
  out.volume = playback.volume > 0 && playback.volume < 128 ? playback.volume : kDefaultVolume;
  out.pan = std::clamp(playback.pan + kCentrePan, 0, 127);
  out.muted = playback.silent != 0;
  out.channel = playback.channel < kChannels ? playback.channel : -1;
  if (out.channel >= 0 && playback.row < kOutputRows)
    out.port = std::clamp(StoGetVoicePort(store, cursor, position, voice), 0, kOutputRows - 1);
  // A signed byte: the part's or the voice's own.
  out.transposition = static_cast<std::int8_t>(playback.second & 0xff);
  return out;
}

void PlayReadVoiceOutputs(ScoreStore* store, int cursor, PerformancePart& part) {
  for (int v = 0; v < kVoices; ++v)
    part.voices[static_cast<std::size_t>(v)] = PlayReadVoiceOutput(store, cursor, part.position, v);
  part.channel = part.voices[0].channel;
}

ScorePerformance PlayConvertScore(ScoreStore* store, const PerformanceOptions& options, IConversionProgress* progress) {
  store = StoResolveStore(store);
  if (!store) return {};
  return Converter(store, options, progress).Run();
}

int PlayWriteConversionToScore(ScoreStore* store, const ScorePerformance& performance,
                               std::vector<ScorePlace>* relayout) {
  store = StoResolveStore(store);
  if (!store || (performance.writes.empty() && performance.beamRecords.empty())) return 0;
  struct StaffWrites {
    std::map<int, std::vector<const RecordWrite*>> fields;  // by record offset
    std::vector<const BeamRecordWrite*> beams;
  };
  using StaffKey = std::tuple<int, int, int, int>;
  auto keyOf = [](const ScorePlace& p) { return StaffKey{p.section, p.page, p.system, p.staff}; };
  std::map<StaffKey, StaffWrites> byStaff;
  for (const RecordWrite& w : performance.writes) byStaff[keyOf(w.place)].fields[w.place.offset].push_back(&w);
  for (const BeamRecordWrite& b : performance.beamRecords) byStaff[keyOf(b.stem)].beams.push_back(&b);
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kWalkCursor, saved) != 0;
  int changed = 0;
  for (const auto& [key, staff] : byStaff) {
    const auto [sec, pg, sy, st] = key;
    StoResetCursor(store, kWalkCursor);
    if (!StoSeekSection(store, kWalkCursor, sec) || !StoSeekPage(store, kWalkCursor, pg) ||
        !StoSeekSystem(store, kWalkCursor, sy) || !StoSeekStaff(store, kWalkCursor, st))
      continue;
    std::uint8_t* block = store->cursors[kWalkCursor].pStaff;
    std::uint8_t* area = StoGetStaffRecords(store, kWalkCursor);
    if (!block || !area) continue;
    RecordWalk walk(area, Get16(block, layout::kStaffRecordBytes));
    int offset = 0, length = 0;
    // Chords whose stems change their beam counts are laid out again.
    std::vector<int> chords;
    int chord = -1;
    while (const std::uint8_t* found = walk.Next(offset, length)) {
      if (StoTagIsAnyOf(found, {kTagVrte, kTagGrcn})) chord = offset;
      else if (PlayIsMeasureEdge(found)) chord = -1;
      const auto it = staff.fields.find(offset);
      if (it == staff.fields.end()) continue;
      std::uint8_t* r = area + offset;
      bool any = false;
      for (const RecordWrite* w : it->second) {
        const bool kind = w->kind == RecordWrite::kColumn    ? StoTagIsAnyOf(found, {kTagVrte, kTagGrcn})
                          : w->kind == RecordWrite::kBarline ? StoTagIs(found, kTagBarl)
                          : w->kind == RecordWrite::kEdge    ? PlayIsMeasureEdge(found)
                          : w->kind == RecordWrite::kStem    ? StoTagIs(found, kTagStem)
                                                             : StoTagIs(found, kTagNote);
        if (!kind || w->field + w->width > length) continue;
        if (w->width == 4) {
          if (Get32(r, w->field) == w->value) continue;
          Set32(r, w->field, w->value);
        } else if (w->width == 2) {
          if (Get16(r, w->field) == w->value) continue;
          Set16(r, w->field, static_cast<std::uint16_t>(w->value));
        } else if (r[w->field] == w->value) {
          continue;
        } else if (w->kind == RecordWrite::kStem && w->field == stem_field::kVoice) {
          // The staff counts its stems by voice.
          StoSetStemVoice(block, r, static_cast<int>(w->value));
        } else {
          r[w->field] = static_cast<std::uint8_t>(w->value);
          if (w->kind == RecordWrite::kStem && w->field == stem_field::kBeams && chord >= 0) chords.push_back(chord);
        }
        any = true;
      }
      changed += any;
    }
    // The beam records last: they move the records after them.
    changed += PlayMatchBeamRecords(store, kWalkCursor, staff.beams, relayout ? &chords : nullptr);
    if (!relayout) continue;
    // Last first: laying a chord out moves the records after it.
    std::sort(chords.rbegin(), chords.rend());
    chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
    for (int at : chords) relayout->push_back({sec, pg, sy, st, at});
  }
  if (restore) StoRestoreCursorPosition(store, kWalkCursor, saved);
  else StoResetCursor(store, kWalkCursor);
  return changed;
}

}  // namespace qv::playback
