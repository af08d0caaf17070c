#include "score/performance/score_performance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_song.h"
#include "midi/model/mid_track.h"
#include "midi/model/smf_file.h"
#include "platform/core/byte_order.h"
#include "score/objects/score_access.h"
#include "score/objects/voice_handles.h"
#include "score/performance/beam_regroup.h"
#include "score/performance/performance_song.h"
#include "score/performance/performance_tables.h"
#include "score/performance/score_follow.h"
#include "score/performance/score_tempo.h"
#include "score/performance/score_write_back.h"
#include "score/performance/tempo_buffer.h"
#include "score/performance/voice_settings.h"
#include "score/store/copies.h"
#include "score/store/geometry.h"
#include "score/store/measures.h"
#include "score/store/records/all.h"
#include "score/store/tests/score_check.h"
#include "score/store/tests/store_fixture.h"
#include "score/store/voices.h"

namespace qv::playback {
namespace {

// Steps of the treble staff: 128 its bottom line (E4).
constexpr int C4 = 126, D4 = 127, E4 = 128, F4 = 129, G4 = 130, A4 = 131, B4 = 132, C5 = 133, D5 = 134;
constexpr int kWhole = 2, kHalf = 3, kQuarter = 4, kEighth = 5, kSixteenth = 6;
constexpr int kBarSingle = 0x81, kBarLeftRepeat = 0x88, kBarRightRepeat = 0x89;

struct Chord {
  int code = kQuarter;
  std::vector<int> steps;  // empty: a rest
  std::vector<int> accidentals = {};
  int dots = 0;
  int voice = 0;
  bool tie = false;
  bool tiedBack = false;  // a tie ends on its notes
  bool grace = false;
  bool sameColumn = false;  // another voice of the column before
  TupletRatio tuplet = {};
  int velocity = 0;
  std::vector<std::pair<int, int>> stemBytes = {};  // byte, value
  int beam = 0;                                     // beam group id
  int placement = 0;                                // note byte 10: drawn on the staff above or below
  bool fixedKey = false;                            // note byte 8: plays its part's key
  bool beamGoesOn = false;                          // a continuation of beam, not its start
};

// A score of one system built record by record, one staff at a time.
class Score : public test::StoreFixture {
 public:
  explicit Score(int staves = 1) {
    if (staves == 1) BuildSystem({0});
    else BuildSystem({0, 1});
    Open(0, 0, 0, 0);
  }
  void OnStaff(int staff) { Open(0, 0, 0, staff); }
  void Clef(int code) { Append(kTagClef)[clef_field::kCode] = static_cast<std::uint8_t>(code); }
  void Key(int count, bool flats) {
    std::uint8_t* r = Append(kTagKysg);
    r[kysg_field::kKind] = flats ? 1 : 16;
    r[kysg_field::kCount] = static_cast<std::uint8_t>(count);
  }
  void Time(int numerator, int denominator) {
    std::uint8_t* r = Append(kTagTmsg);
    r[tmsg_field::kNumerator] = static_cast<std::uint8_t>(numerator);
    r[tmsg_field::kDenominator] = static_cast<std::uint8_t>(denominator);
  }
  void Bar(int kind = kBarSingle, int ending = 0, int passes = 0) {
    std::uint8_t* r = Append(kTagBarl);
    r[barl_field::kKind] = static_cast<std::uint8_t>(kind);
    r[barl_field::kPlayNibbles] = static_cast<std::uint8_t>(ending);
    r[barl_field::kPlayKind] = static_cast<std::uint8_t>(passes);
  }
  // A slur's start with its legato value, or its end.
  void Slur(bool open, int legato = 0, int voice = 0) {
    std::uint8_t* r = Append(open ? kTagSlur : kTagSlurEnd);
    r[curve_field::kLegato] = static_cast<std::uint8_t>(legato);
    r[curve_field::kVoice] = static_cast<std::uint8_t>(voice);
  }
  void Mark(RecordTag tag, int kind, int level = 0) {
    std::uint8_t* r = Append(tag);
    r[mark_field::kCode] = static_cast<std::uint8_t>(kind);
    r[mark_field::kVelocity] = static_cast<std::uint8_t>(level);
  }
  void Hairpin(bool start, int direction, int voice = 0, int level = 0) {
    std::uint8_t* r = Append(start ? kTagDyna : kTagDynaEnd);
    Set16(r, pair_field::kId, 77);
    r[pair_field::kHairpinKind] = static_cast<std::uint8_t>(direction);
    r[pair_field::kHairpinLevel] = static_cast<std::uint8_t>(level);
    Set16(r, pair_field::kVoice, voice);
  }
  // A crescendo line's start (of `parts` parts, itself included) or one of
  // its later parts.
  void Line(bool start, int style, int level, int parts = 2, int sequence = 1) {
    if (start) {
      const MutLineStartView line(Append(kTagCres));
      line.SetLinkId(78);
      line.SetPartCount(parts);
      line.SetStyle(style);
      line.SetValue(level);
      return;
    }
    std::uint8_t* r = Append(kTagCresEnd);
    const MutLinePartView part(r);
    part.SetLinkId(78);
    part.SetSequence(sequence);
    Set16(r, span_field::kPartStyle, style);
    Set16(r, span_field::kPartValue, level);
  }
  void Put(const Chord& c) {
    if (!c.sameColumn) Append(c.grace ? kTagGrcn : kTagVrte)[vrte_field::kStems] = 1;
    std::uint8_t* s = Append(kTagStem);
    s[stem_field::kValue] = static_cast<std::uint8_t>(c.code);
    s[stem_field::kDots] = static_cast<std::uint8_t>(c.dots);
    s[stem_field::kDirection] =
        static_cast<std::uint8_t>(c.steps.size() << stem_field::kNoteCountShift | stem_field::kUp);
    s[stem_field::kVoice] = static_cast<std::uint8_t>(c.voice);
    for (auto [byte, value] : c.stemBytes) s[byte] = static_cast<std::uint8_t>(value);
    if (c.beam && c.beamGoesOn) Set16(Append(kTagBeamCont), beam_field::kContId, c.beam);
    else if (c.beam) Set16(Append(kTagBeam), beam_field::kId, c.beam);
    if (c.tuplet.number) {
      std::uint8_t* t = Append(kTagTupl);
      t[tupl_field::kNumber] = static_cast<std::uint8_t>(c.tuplet.number);
      t[tupl_field::kBase] = static_cast<std::uint8_t>(c.tuplet.base);
    }
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::uint8_t* n = Append(kTagNote);
      n[note_field::kStep] = static_cast<std::uint8_t>(c.steps[i]);
      n[note_field::kAccidental] = static_cast<std::uint8_t>(i < c.accidentals.size() ? c.accidentals[i] : 0);
      n[note_field::kTies] = static_cast<std::uint8_t>((c.tie ? note_field::kTieForward : 0) |
                                                       (c.tiedBack ? note_field::kTieEndAbove : 0));
      n[note_field::kPlacement] = static_cast<std::uint8_t>(c.placement);
      n[note_field::kByte8] = c.fixedKey ? 1 : 0;
      n[note_field::kVelocity] = static_cast<std::uint8_t>(c.velocity ? c.velocity : 85);
    }
  }
  void Trill(bool start, int voice = 0, int division = 0) {
    std::uint8_t* r = Append(start ? kTagTril : kTagTrilEnd);
    r[pair_field::kPlayback] = static_cast<std::uint8_t>(division);
    r[pair_field::kVoice] = static_cast<std::uint8_t>(voice);
  }
  void Notes(int code, std::initializer_list<int> steps) {
    for (int step : steps) Put({.code = code, .steps = {step}});
  }
  // A system under the last one, its first staff open.
  void NextSystem() {
    const int systems = StoGetSystemCount(store, 0);
    Open(0, 0, systems - 1, -1);
    StoInsertSystem(header.get(), store, 1, Rect16{0, static_cast<std::int16_t>(500 * systems), 2000, 400});
    StoBuildStavesFromLayout(store);
    Open(0, 0, systems, 0);
  }
  ScorePerformance Perform(PerformanceOptions options = {}) { return PlayConvertScore(store, options); }
};

// part, key, start, length
using Heard = std::tuple<int, int, std::int64_t, std::int64_t>;
std::vector<Heard> Heard4(const ScorePerformance& p) {
  std::vector<Heard> out;
  for (const PerformedNote& n : p.notes) out.emplace_back(n.part, n.key, n.start, n.length);
  return out;
}
std::vector<int> Played(const ScorePerformance& p) {
  std::vector<int> out;
  for (const PerformedMeasure& m : p.measures) out.push_back(m.written);
  return out;
}

TEST(ScorePerformance, ScalesInEachClefAndKeyWithAccidentalsUntilTheBarline) {
  Score s(2);
  s.Clef(kClefTreble);
  s.Key(2, true);  // B flat major
  s.Time(4, 4);
  s.Notes(kQuarter, {C4, D4, E4, F4});
  s.Bar();
  s.Put({.code = kQuarter, .steps = {B4}, .accidentals = {kAccNatural}});
  s.Notes(kQuarter, {B4});  // still natural
  s.Put({.code = kQuarter, .steps = {A4}, .accidentals = {kAccFlat}});
  s.Notes(kQuarter, {A4});
  s.Bar();
  s.Notes(kHalf, {B4, A4});  // the signature again: B flat, A natural
  s.OnStaff(1);
  s.Clef(kClefBass);
  s.Key(2, true);
  s.Time(4, 4);
  s.Notes(kQuarter, {128, 129, 130, 131});  // G2 A2 B flat 2 C3
  s.Bar();
  s.Put({.code = kWhole, .steps = {}});
  s.Bar();
  s.Put({.code = kHalf, .steps = {129}, .accidentals = {kAccSharp}});
  s.Put({.code = kHalf, .steps = {129}});

  const ScorePerformance p = s.Perform();
  ASSERT_EQ(p.parts.size(), 2u);
  EXPECT_EQ(p.parts[0].channel, 0);
  EXPECT_EQ(p.parts[1].channel, 1);
  const std::vector<Heard> expected = {
      {0, 60, 0, 96},    {1, 43, 0, 96},    {0, 62, 96, 96},   {1, 45, 96, 96},   {0, 63, 192, 96}, {1, 46, 192, 96},
      {0, 65, 288, 96},  {1, 48, 288, 96},  {0, 71, 384, 96},  {0, 71, 480, 96},  {0, 68, 576, 96}, {0, 68, 672, 96},
      {0, 70, 768, 192}, {1, 46, 768, 192}, {0, 69, 960, 192}, {1, 46, 960, 192},
  };
  EXPECT_EQ(Heard4(p), expected);
  EXPECT_EQ(p.measures.size(), 3u);
  EXPECT_EQ(p.end, 3 * 384);
}

TEST(ScorePerformance, NotesOnTheNeighbouringStaffReadItsClefAtTheirTime) {
  Score s(2);
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Put({.code = kHalf, .steps = {128}, .placement = note_field::kOnStaffBelow});  // G2 on the bass staff
  s.Clef(kClefBass);
  s.Key(1, false);
  s.Put({.code = kHalf, .steps = {C4}});
  s.OnStaff(1);
  s.Clef(kClefBass);
  s.Time(4, 4);
  s.Put({.code = kQuarter, .steps = {128}, .placement = note_field::kOnStaffAbove});  // E4 in treble
  s.Put({.code = kQuarter, .steps = {128}});                                          // G2
  s.Put({.code = kHalf, .steps = {134}, .placement = note_field::kOnStaffAbove});     // F sharp 3: bass, G major
  const ScorePerformance p = s.Perform();
  const std::vector<Heard> expected = {
      {0, 43, 0, 192}, {1, 64, 0, 96}, {1, 43, 96, 96}, {0, 40, 192, 192}, {1, 54, 192, 192},
  };
  EXPECT_EQ(Heard4(p), expected);
}

TEST(ScorePerformance, NotesOnTheNeighbouringStaffReadItsClefWhereItHoldsNothing) {
  // The second measure of the bass staff is empty: the note the treble draws
  // there still reads the bass clef, in the first measure and after a bar.
  Score s(2);
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Put({.code = kHalf, .steps = {131}, .placement = note_field::kOnStaffBelow});  // C3 on the bass staff
  s.Bar();
  s.Put({.code = kHalf, .steps = {133}, .placement = note_field::kOnStaffBelow});  // E3
  s.OnStaff(1);
  s.Clef(kClefBass);
  s.Time(2, 4);
  s.Bar();
  s.Put({.code = kHalf, .steps = {128}});  // G2
  const ScorePerformance p = s.Perform();
  const std::vector<Heard> expected = {{0, 48, 0, 192}, {0, 52, 192, 192}, {1, 43, 192, 192}};
  EXPECT_EQ(Heard4(p), expected);
}

TEST(ScorePerformance, DottedTupletAndWholeMeasureRestDurations) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(3, 4);
  s.Put({.code = kQuarter, .steps = {C5}, .dots = 1});
  s.Put({.code = kEighth, .steps = {B4}});
  for (int step : {A4, G4, F4}) s.Put({.code = kEighth, .steps = {step}, .tuplet = {3, 2}});
  s.Bar();
  s.Put({.code = kWhole, .steps = {}});  // fills the 3/4 measure
  s.Bar();
  s.Put({.code = kHalf, .steps = {E4}, .dots = 1});

  const ScorePerformance p = s.Perform();
  const std::vector<Heard> expected = {
      {0, 72, 0, 144}, {0, 71, 144, 48}, {0, 69, 192, 32}, {0, 67, 224, 32}, {0, 65, 256, 32}, {0, 64, 576, 288},
  };
  EXPECT_EQ(Heard4(p), expected);
  ASSERT_EQ(p.measures.size(), 3u);
  EXPECT_EQ(p.measures[1].start, 288);
  EXPECT_EQ(p.measures[1].length, 288);
}

TEST(ScorePerformance, TiesJoinNotesAcrossTheBarlineAndVoicesRunSideBySide) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Put({.code = kHalf, .steps = {G4}, .voice = 1});
  s.Put({.code = kQuarter, .steps = {C5}, .sameColumn = true});
  s.Put({.code = kQuarter, .steps = {D4}, .tie = true});  // voice 0, tied over the barline
  s.Bar();
  s.Put({.code = kQuarter, .steps = {D4}, .tie = true});
  s.Put({.code = kQuarter, .steps = {D4}});
  s.Bar();
  s.Put({.code = kHalf, .steps = {E4, G4}});  // a chord

  const ScorePerformance p = s.Perform();
  const std::vector<Heard> expected = {
      {0, 67, 0, 192}, {0, 72, 0, 96}, {0, 62, 96, 288}, {0, 64, 384, 192}, {0, 67, 384, 192},
  };
  EXPECT_EQ(Heard4(p), expected);
}

// A stem's direction and its box on the page (staff-relative, y down).
std::vector<std::pair<int, int>> Shaped(int direction, int top, int bottom,
                                        std::vector<std::pair<int, int>> more = {}) {
  more.insert(more.begin(), {{stem_field::kDirection, 1 << stem_field::kNoteCountShift | direction},
                             {record_field::kBoxTop, top},
                             {record_field::kBoxBottom, bottom}});
  return more;
}

TEST(ScorePerformance, LanesFollowTheChordsBeforeNotTheWrittenVoice) {
  // key, start, length, voice
  using Lane = std::tuple<int, std::int64_t, std::int64_t, int>;
  const std::vector<std::pair<int, int>> down = {{stem_field::kDirection, 1 << 4 | stem_field::kDown}};
  const std::vector<std::pair<int, int>> up = {{stem_field::kDirection, 1 << 4 | stem_field::kUp}};
  struct Case {
    const char* name;
    std::vector<Chord> chords;
    std::vector<Lane> expected;
  };
  const std::vector<Case> cases = {
      // Both voices left at 0: the lower voice goes on in the lane that
      // ends where the next column starts.
      {"unset voices",
       {{.code = kHalf, .steps = {C5}, .stemBytes = up},
        {.code = kQuarter, .steps = {G4}, .sameColumn = true, .stemBytes = down},
        {.code = kQuarter, .steps = {A4}, .stemBytes = down}},
       {{67, 0, 96, 1}, {72, 0, 192, 0}, {69, 96, 96, 1}}},
      // A lane the user fixed keeps its stem; the others fill around it.
      {"explicit lane",
       {{.code = kHalf, .steps = {G4}, .voice = 0x41, .stemBytes = down},
        {.code = kQuarter, .steps = {C5}, .sameColumn = true, .stemBytes = up},
        {.code = kQuarter, .steps = {D5}, .stemBytes = up}},
       {{67, 0, 192, 1}, {72, 0, 96, 0}, {74, 96, 96, 0}}},
      // A grace stem joins the principal's stem with the nearest outer note
      // (its lowest when the stem is up, else its highest).
      {"grace lane",
       {{.code = kEighth, .steps = {F4}, .grace = true, .stemBytes = up},
        {.code = kQuarter, .steps = {C5}, .stemBytes = up},
        {.code = kQuarter, .steps = {G4}, .sameColumn = true, .stemBytes = down}},
       {{65, 0, 12, 1}, {67, 12, 84, 1}, {72, 12, 84, 0}}},
      // A voice entering between two others: the lower one moves down a
      // lane from the measure's start and keeps its voice.
      {"entering between",
       {{.code = kQuarter, .steps = {C5}, .stemBytes = Shaped(stem_field::kUp, 10, 40)},
        {.code = kQuarter, .steps = {F4}, .sameColumn = true, .stemBytes = Shaped(stem_field::kDown, 50, 80)},
        {.code = kQuarter, .steps = {C5}, .stemBytes = Shaped(stem_field::kUp, 10, 40)},
        {.code = kQuarter, .steps = {A4}, .sameColumn = true, .stemBytes = Shaped(stem_field::kUp, 30, 60)},
        {.code = kQuarter, .steps = {F4}, .sameColumn = true, .stemBytes = Shaped(stem_field::kDown, 50, 80)}},
       {{65, 0, 96, 2}, {72, 0, 96, 0}, {65, 96, 96, 2}, {69, 96, 96, 1}, {72, 96, 96, 0}}},
      // An upper voice entering after a rest of its own lane (the rest
      // too low to go on with it): its beam goes on in its new lane, not
      // in one more (where, with every lane in use, a sixteenth after a
      // dotted eighth was timed after the other voice's quarter).
      {"beam after a rest",
       {{.code = kQuarter, .stemBytes = {{record_field::kBoxTop, 40}, {record_field::kBoxBottom, 60}}},
        {.code = kQuarter, .steps = {F4}, .sameColumn = true, .stemBytes = Shaped(stem_field::kDown, 50, 80)},
        {.code = kEighth,
         .steps = {C5},
         .stemBytes = Shaped(stem_field::kUp | stem_field::kBeamed, 0, 30, {{stem_field::kBeams, 0x01}}),
         .beam = 9},
        {.code = kQuarter, .steps = {A4}, .sameColumn = true, .stemBytes = Shaped(stem_field::kDown, 50, 80)},
        {.code = kEighth,
         .steps = {D5},
         .stemBytes = Shaped(stem_field::kUp | stem_field::kBeamed, 0, 30, {{stem_field::kBeams, 0x10}}),
         .beam = 9,
         .beamGoesOn = true}},
       {{65, 0, 96, 2}, {69, 96, 96, 2}, {72, 96, 48, 0}, {74, 144, 48, 0}}},
      // A lower voice's rest stands over its low note: the note goes on in
      // the rest's lane, which alone ends where it starts, not in one more.
      {"low note under its rest",
       {{.code = kHalf, .steps = {C5}, .stemBytes = Shaped(stem_field::kUp, 0, 30)},
        {.code = kQuarter,
         .sameColumn = true,
         .stemBytes = {{record_field::kBoxTop, 40}, {record_field::kBoxBottom, 60}}},
        {.code = kQuarter, .steps = {C4}, .stemBytes = Shaped(stem_field::kDown, 62, 90)}},
       {{72, 0, 192, 0}, {60, 96, 96, 1}}},
      // One voice whose stems turn with its notes stays one voice: the
      // glissando from an up stem to a down stem sounds every semitone.
      {"stems turning",
       {{.code = kQuarter,
         .steps = {E4},
         .stemBytes = Shaped(stem_field::kUp, 10, 60, {{stem_field::kGlissando, stem_field::kGlissandoStart}})},
        {.code = kQuarter,
         .steps = {G4},
         .stemBytes = Shaped(stem_field::kDown, 20, 70, {{stem_field::kGlissando, stem_field::kGlissandoEnd}})}},
       {{64, 0, 48, 0}, {65, 48, 48, 0}, {66, 96, 48, 0}, {67, 144, 48, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Score s;
    s.Clef(kClefTreble);
    s.Time(2, 4);
    for (const Chord& chord : c.chords) s.Put(chord);
    const ScorePerformance p = s.Perform();
    std::vector<Lane> heard;
    for (const PerformedNote& n : p.notes) heard.emplace_back(n.key, n.start, n.length, n.voice);
    EXPECT_EQ(heard, c.expected);
    EXPECT_FALSE(p.laneOverflow);
  }
}

TEST(ScorePerformance, GraceNoteOnTheBeatTakesItsTimeFromTheNoteAfterIt) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Put({.code = kEighth, .steps = {D4}, .grace = true});
  s.Put({.code = kQuarter, .steps = {C4}});
  s.Put({.code = kQuarter, .steps = {E4}});
  s.Put({.code = kEighth, .steps = {F4}, .grace = true});  // after the last chord: dropped
  s.Bar();
  s.Put({.code = kHalf, .steps = {G4}});
  const ScorePerformance p = s.Perform();
  const std::vector<Heard> expected = {{0, 62, 0, 12}, {0, 60, 12, 84}, {0, 64, 96, 96}, {0, 67, 192, 192}};
  EXPECT_EQ(Heard4(p), expected);
  EXPECT_TRUE(p.notes[0].grace);
}

TEST(ScorePerformance, GraceNotesBeforeTheBeatBorrowFromTheMeasureBefore) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Put({.code = kEighth, .steps = {D4}, .grace = true});  // the first measure has nothing before it
  s.Notes(kQuarter, {C4, E4});
  s.Bar();
  s.Put({.code = kEighth, .steps = {D4}, .grace = true});  // ends where C4 starts
  s.Notes(kQuarter, {C4});
  s.Put({.code = kSixteenth, .steps = {F4}, .grace = true});
  s.Put({.code = kSixteenth, .steps = {G4}, .grace = true});
  s.Notes(kQuarter, {E4});
  const ScorePerformance p = s.Perform({.graceOnBeat = false});
  const std::vector<Heard> expected = {
      {0, 62, 0, 12},   {0, 60, 12, 84}, {0, 64, 96, 96}, {0, 62, 180, 12},
      {0, 60, 192, 96}, {0, 65, 276, 6}, {0, 67, 282, 6}, {0, 64, 288, 96},
  };
  EXPECT_EQ(Heard4(p), expected);
  EXPECT_EQ(p.measures[1].start, 192);
  EXPECT_EQ(p.notes[3].measure, 1);  // heard in the measure before, belongs to its own

  // Two grace quarters (24 ticks each) before a chord 24 ticks into the
  // measure: halved twice to fit before it, 6 ticks each.
  Score t;
  t.Clef(kClefTreble);
  t.Time(2, 4);
  t.Notes(kSixteenth, {E4});
  t.Put({.code = kQuarter, .steps = {D4}, .grace = true});
  t.Put({.code = kQuarter, .steps = {F4}, .grace = true});
  t.Notes(kQuarter, {C4});
  const std::vector<Heard> fitted = {{0, 64, 0, 24}, {0, 62, 12, 6}, {0, 65, 18, 6}, {0, 60, 24, 96}};
  EXPECT_EQ(Heard4(t.Perform({.graceOnBeat = false})), fitted);
}

TEST(ScorePerformance, RepeatsEndingsAndJumpsUnrollInPlayingOrder) {
  struct Case {
    const char* name;
    void (*build)(Score&);
    std::vector<int> order;
  };
  const Case cases[] = {
      {"plain repeat",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar(kBarLeftRepeat);
         s.Notes(kWhole, {D4});
         s.Bar(kBarRightRepeat);
         s.Notes(kWhole, {E4});
       },
       {0, 1, 1, 2}},
      {"first and second endings",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar(kBarSingle, 0x01, 1);  // 1. starts
         s.Notes(kWhole, {D4});
         s.Bar(kBarRightRepeat, 0x12, 1);  // 1. ends, 2. starts
         s.Notes(kWhole, {E4});
         s.Bar(kBarSingle, 0x20);  // 2. ends
         s.Notes(kWhole, {F4});
       },
       {0, 1, 0, 2, 3}},
      {"D.C. al Fine",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar();
         s.Notes(kWhole, {D4});
         s.Mark(kTagRepe, 5);  // Fine at its end
         s.Bar();
         s.Notes(kWhole, {E4});
         s.Mark(kTagRepe, 3);  // D.C. al Fine
       },
       {0, 1, 2, 0, 1}},
      {"D.S. al Coda",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar();
         s.Mark(kTagRepe, 6);  // Segno at the start
         s.Notes(kWhole, {D4});
         s.Mark(kTagRepe, 9);  // To Coda
         s.Bar();
         s.Notes(kWhole, {E4});
         s.Mark(kTagRepe, 2);  // D.S. al Coda
         s.Bar();
         s.Mark(kTagRepe, 8);  // Coda
         s.Notes(kWhole, {F4});
       },
       {0, 1, 2, 1, 3}},
      {"a repeat with no opening barline repeats from the start",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar(kBarRightRepeat);
         s.Notes(kWhole, {D4});
       },
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    Score s;
    s.Clef(kClefTreble);
    s.Time(4, 4);
    c.build(s);
    const ScorePerformance p = s.Perform();
    EXPECT_EQ(Played(p), c.order) << c.name;
    ASSERT_EQ(p.notes.size(), c.order.size()) << c.name;
    for (std::size_t i = 0; i < p.notes.size(); ++i)
      EXPECT_EQ(p.notes[i].start, static_cast<std::int64_t>(i) * 384) << c.name;
    EXPECT_EQ(Played(s.Perform({.unrollRepeats = false})).size(), static_cast<std::size_t>(p.writtenMeasures))
        << c.name;
  }
}

TEST(ScorePerformance, DynamicsSetTheVolumeAndHairpinsRampTheVelocity) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Mark(kTagDyns, 5, 64);  // a level mark before the first chord
  s.Hairpin(true, 1);       // crescendo over the measure
  s.Notes(kQuarter, {C4, D4, E4, F4});
  s.Bar();
  s.Hairpin(false, 1);
  s.Mark(kTagDyns, 8, 112);
  s.Notes(kWhole, {G4});
  const ScorePerformance p = s.Perform();
  ASSERT_EQ(p.notes.size(), 5u);
  // 50 at the start, 105 at the last note that starts under the hairpin
  // (288 ticks on): linear between.
  std::vector<int> velocities;
  for (const PerformedNote& n : p.notes) velocities.push_back(n.velocity);
  EXPECT_EQ(velocities, (std::vector<int>{50, 68, 86, 105, 85}));
  // Each voice's own volume first, then the marks' for every voice.
  std::vector<std::tuple<std::int64_t, int, int, int>> volumes;
  for (const PerformedControl& c : p.controls) volumes.emplace_back(c.time, c.controller, c.value, c.voice);
  EXPECT_EQ(volumes,
            (std::vector<std::tuple<std::int64_t, int, int, int>>{
                {0, 7, 100, 0}, {0, 7, 100, 1}, {0, 7, 100, 2}, {0, 7, 100, 3}, {0, 7, 64, -1}, {384, 7, 112, -1}}));
}

TEST(ScorePerformance, HairpinLevelsComeFromTheRecordElseFromItsDirection) {
  enum Kind { kHairpin, kLine, kLineOverThreeSystems };
  struct Case {
    int direction, startLevel, endLevel;
    std::vector<int> velocities;  // C4 D4 E4 F4, written at 100
    Kind kind = kHairpin;
    int endDirection = -1;  // the start's when negative
  };
  // Velocity = written + level - 85; the level reaches the end's at F4.
  const Case cases[] = {
      {1, 0, 0, {65, 83, 101, 120}},                         // crescendo: 50 to 105
      {2, 0, 0, {120, 102, 84, 65}},                         // decrescendo: 105 to 50
      {2, 20, 120, {35, 68, 101, 127}},                      // the written levels win over the direction
      {4, 0, 0, {100, 100, 100, 100}},                       // neither bit: no levels, no ramp
      {1, 0, 0, {65, 83, 101, 120}, kHairpin, 4},            // an end without a level: 105 after a start of 50
      {1, 0, 0, {65, 83, 101, 120}, kLine},                  // a crescendo line ramps like a hairpin
      {2, 30, 110, {45, 71, 98, 125}, kLine},                // with its written levels
      {1, 0, 0, {65, 83, 101, 120}, kLineOverThreeSystems},  // to its last part, not its first
  };
  for (const Case& c : cases) {
    Score s;
    s.Clef(kClefTreble);
    s.Time(4, 4);
    const int endDirection = c.endDirection < 0 ? c.direction : c.endDirection;
    if (c.kind == kHairpin) s.Hairpin(true, c.direction, 0, c.startLevel);
    else s.Line(true, c.direction, c.startLevel, c.kind == kLine ? 2 : 3);
    for (int step : {C4, D4, E4, F4}) {
      s.Put({.code = kQuarter, .steps = {step}, .velocity = 100});
      if (step == D4 && c.kind == kLineOverThreeSystems) s.Line(false, endDirection, 0, 3, 1);
    }
    if (c.kind == kHairpin) s.Hairpin(false, endDirection, 0, c.endLevel);
    else s.Line(false, endDirection, c.endLevel, 0, c.kind == kLine ? 1 : 2);
    std::vector<int> velocities;
    for (const PerformedNote& n : s.Perform().notes) velocities.push_back(n.velocity);
    EXPECT_EQ(velocities, c.velocities) << c.direction << " " << c.startLevel << " " << c.endLevel << " " << c.kind;
  }
}

// A hairpin's end is the last note under it in any voice, but it moves only
// its own voice's notes: a voice with no note under it keeps every velocity.
TEST(ScorePerformance, HairpinOverAnotherVoicesNotesLeavesItsOwnVoiceAlone) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  for (int step : {C4, D4}) {
    s.Put({.code = kQuarter, .steps = {step}, .velocity = 100});
    s.Put({.code = kQuarter, .steps = {C5}, .voice = 1, .sameColumn = true, .velocity = 100});
  }
  s.Bar();
  s.Hairpin(true, 1, 1);  // voice 1's crescendo over voice 0's notes only
  s.Put({.code = kQuarter, .steps = {E4}, .velocity = 100});
  s.Put({.code = kQuarter, .steps = {F4}, .velocity = 100});
  s.Hairpin(false, 1, 1);
  std::vector<std::pair<int, int>> heard;  // voice, velocity
  for (const PerformedNote& n : s.Perform().notes) heard.emplace_back(n.voice, n.velocity);
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, 100}, {1, 100}, {0, 100}, {1, 100}, {0, 100}, {0, 100}}));
}

TEST(ScorePerformance, PedalLinesPressLiftAtTheirEndAndPressAgainAtChangePoints) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  // A line of four parts (its start, two change points, its end) over two
  // measures, numbered as the editor keeps them.
  const auto part = [&](int sequence) {
    std::uint8_t* r = s.Append(kTagPeddEnd);
    Set16(r, span_field::kPartLink, 9);
    Set16(r, span_field::kPartSequence, sequence);
  };
  std::uint8_t* line = s.Append(kTagPedd);
  Set16(line, span_field::kLinkId, 9);
  Set16(line, span_field::kPartCount, 4);
  s.Notes(kQuarter, {C4});
  part(1);  // a change at the second chord
  s.Notes(kQuarter, {D4, E4, F4});
  s.Bar();
  part(2);  // a change at the measure's first chord
  s.Notes(kHalf, {G4});
  part(3);  // the end, lifted at the next chord
  s.Notes(kHalf, {A4});
  // A pedal mark pressed and released, and a part whose line is missing.
  s.Bar();
  s.Mark(kTagPedl, 1);
  s.Notes(kHalf, {B4});
  s.Mark(kTagPedl, 0);
  std::uint8_t* stray = s.Append(kTagPeddEnd);
  Set16(stray, span_field::kPartLink, 44);
  Set16(stray, span_field::kPartSequence, 1);
  s.Notes(kHalf, {C5});
  const ScorePerformance p = s.Perform();
  std::vector<std::pair<std::int64_t, int>> pedal;
  for (const PerformedControl& c : p.controls)
    if (c.controller == 64) pedal.emplace_back(c.time, c.value);
  EXPECT_EQ(pedal, (std::vector<std::pair<std::int64_t, int>>{
                       {0, 127}, {95, 0}, {96, 127}, {384, 0}, {385, 127}, {576, 0}, {768, 127}, {960, 0}, {960, 0}}));
}

// A pedal marked under the lower staff of a grand staff sustains both
// hands; two staves that are no grand staff keep their pedals apart.
TEST(ScorePerformance, APedalUnderAGrandStaffSustainsEveryPartOfIt) {
  for (bool grand : {false, true}) {
    SCOPED_TRACE(grand);
    Score s(2);
    s.OnStaff(0);
    s.Clef(kClefTreble);
    s.Notes(kHalf, {C5, B4});
    s.OnStaff(1);
    s.Clef(kClefBass);
    s.Mark(kTagPedl, 1);
    s.Notes(kHalf, {C4});
    s.Mark(kTagPedl, 0);
    s.Notes(kHalf, {D4});
    if (grand) {
      s.Open(0, 0, 0, -1);
      std::uint8_t* l = StoFindStaffLayout(s.store, 0);
      ASSERT_NE(l, nullptr);
      std::uint8_t* entries = l + layout::kLayoutEntries;
      Set16(entries, layout::kEntryWord, Get16(entries, layout::kEntryWord) | 0x300);
      std::uint8_t* lower = entries + kStaffLayoutEntrySize;
      Set16(lower, layout::kEntryWord, Get16(lower, layout::kEntryWord) | 0x500);
    }
    const ScorePerformance p = s.Perform();
    std::set<int> parts;
    for (const PerformedControl& c : p.controls)
      if (c.controller == 64) parts.insert(c.part);
    EXPECT_EQ(parts, grand ? (std::set<int>{0, 1}) : (std::set<int>{1}));
  }
}

TEST(ScorePerformance, OrnamentsTrillsTremolosAndGlissandosSoundTheirNotes) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Trill(true);
  s.Trill(false);           // its end lies before the last trilled chord
  s.Notes(kQuarter, {E4});  // trill: E F E F
  s.Put({.code = kQuarter, .steps = {C4}, .stemBytes = {{stem_field::kTurn, 0xC0}}});      // turn: C B C D C
  s.Put({.code = kQuarter, .steps = {C4}, .stemBytes = {{stem_field::kTremolo, 1}}});      // tremolo
  s.Put({.code = kEighth, .steps = {C4}, .stemBytes = {{stem_field::kGlissando, 0x80}}});  // glissando C4 up to
  s.Put({.code = kEighth, .steps = {E4}, .stemBytes = {{stem_field::kGlissando, 0xC0}}});  // E4
  s.Bar();
  s.Put({.code = kHalf, .steps = {F4}, .stemBytes = {{stem_field::kMordent, 0xC0}}});  // mordent: F E F
  s.Notes(kHalf, {G4});                                                                // the trill is over
  const ScorePerformance p = s.Perform();
  const std::vector<Heard> expected = {
      {0, 64, 0, 24},   {0, 65, 24, 24},  {0, 64, 48, 24},   {0, 65, 72, 24},   {0, 60, 96, 19},  {0, 59, 115, 19},
      {0, 60, 134, 19}, {0, 62, 154, 19}, {0, 60, 173, 19},  {0, 60, 192, 18},  {0, 60, 216, 18}, {0, 60, 240, 18},
      {0, 60, 264, 18}, {0, 60, 288, 19}, {0, 61, 307, 19},  {0, 62, 326, 19},  {0, 63, 345, 19}, {0, 64, 364, 20},
      {0, 65, 384, 24}, {0, 64, 408, 24}, {0, 65, 432, 144}, {0, 67, 576, 192},
  };
  EXPECT_EQ(Heard4(p), expected);
  // Played as written, but for the glissando.
  EXPECT_EQ(s.Perform({.plain = true}).notes.size(), 10u);
}

TEST(ScorePerformance, SwingPlaysBeamedEighthsLongShort) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Put({.code = kEighth, .steps = {C4}, .beam = 5});
  s.Put({.code = kEighth, .steps = {D4}, .beam = 5});
  s.Put({.code = kEighth, .steps = {E4}, .dots = 1, .beam = 6});  // dotted eighth and sixteenth
  s.Put({.code = kSixteenth, .steps = {F4}, .beam = 6});
  s.Bar();
  for (int step : {C4, D4, E4}) s.Put({.code = kEighth, .steps = {step}, .tuplet = {3, 2}, .beam = 7});
  s.Put({.code = kEighth, .steps = {F4}});  // unbeamed
  s.Put({.code = kEighth, .steps = {G4}});
  const std::vector<Heard> swung = {
      {0, 60, 0, 72},   {0, 62, 72, 24},  {0, 64, 96, 72},  {0, 65, 168, 24}, {0, 60, 192, 32},
      {0, 62, 224, 32}, {0, 64, 256, 32}, {0, 65, 288, 48}, {0, 67, 336, 48},
  };
  EXPECT_EQ(Heard4(s.Perform({.swing = true})), swung);
  EXPECT_EQ(s.Perform().notes[1].start, 48);
}

TEST(ScorePerformance, ArpeggiosSpreadTheirChordFromTheBottomOrTheTop) {
  for (bool down : {false, true}) {
    Score s;
    s.Clef(kClefTreble);
    s.Time(4, 4);
    std::uint8_t* a = s.Append(kTagArpg);
    a[arpg_field::kStyle] = down ? 1 : 0;
    a[arpg_field::kPlayback] = 64;  // half the note's length over the list
    s.Put({.code = kWhole, .steps = {C4, E4, G4}, .stemBytes = {{stem_field::kArpeggioFlags, 0x80}}});
    const ScorePerformance p = s.Perform();
    // (64 x 384 / 128) / 4 = 48 ticks a step.
    const std::vector<Heard> up = {{0, 60, 0, 384}, {0, 64, 48, 336}, {0, 67, 96, 288}};
    const std::vector<Heard> fromTop = {{0, 67, 0, 384}, {0, 64, 48, 336}, {0, 60, 96, 288}};
    EXPECT_EQ(Heard4(p), down ? fromTop : up) << (down ? "down" : "up");
  }
  struct Case {
    int spread, ticks, count, index;
    std::int64_t delay;
  };
  const Case cases[] = {
      {64, 384, 3, 2, 96}, {64, 384, 4, 3, 144},  {64, 384, 5, 1, 24},
      {128, 96, 1, 0, 0},  {64, 384, 3, -1, -48}, {0, 384, 3, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayArpeggioDelay(c.spread, c.ticks, c.count, c.index), c.delay)
        << c.spread << " " << c.ticks << " " << c.count << " " << c.index;
}

TEST(ScorePerformance, AnArpeggioOverTwoStavesSpreadsTheNotesOfBoth) {
  for (bool down : {false, true}) {
    Score s(2);
    s.Clef(kClefTreble);
    s.Time(4, 4);
    std::uint8_t* a = s.Append(kTagArpg);
    a[arpg_field::kFirstStaff] = 0;
    a[arpg_field::kSecondStaff] = 1;
    a[arpg_field::kStyle] = down ? 1 : 0;
    a[arpg_field::kPlayback] = 64;
    const std::vector<std::pair<int, int>> under = {{stem_field::kArpeggioFlags, 0x80}};
    s.Put({.code = kQuarter, .steps = {E4, G4}, .stemBytes = under});
    s.OnStaff(1);
    s.Clef(kClefTreble);
    s.Time(4, 4);
    s.Put({.code = kQuarter, .steps = {C4}, .stemBytes = under});
    const ScorePerformance p = s.Perform();
    // Three notes in all (P = 4): (64 x 96 / 128) / 4 = 12 ticks a step,
    // the lower staff's C4 first going up, last going down.
    const std::vector<Heard> up = {{1, 60, 0, 96}, {0, 64, 12, 84}, {0, 67, 24, 72}};
    const std::vector<Heard> fromTop = {{0, 67, 0, 96}, {0, 64, 12, 84}, {1, 60, 24, 72}};
    EXPECT_EQ(Heard4(p), down ? fromTop : up) << (down ? "down" : "up");
  }
}

// The editor puts an arpeggio over two staves as a pair of records, one in
// each staff's chord, with one link id: the pair spreads the notes of both
// chords as one arpeggio, not each staff's on its own.
TEST(ScorePerformance, AnArpeggioPairOverTwoStavesSpreadsBothChordsAsOne) {
  for (bool down : {false, true}) {
    Score s(2);
    const std::vector<std::pair<int, int>> under = {{stem_field::kArpeggioFlags, 0x80}};
    const auto chord = [&](std::initializer_list<int> steps) {
      s.Clef(kClefTreble);
      s.Time(4, 4);
      s.Append(kTagVrte)[vrte_field::kStems] = 1;
      std::uint8_t* a = s.Append(kTagArpg);
      Set16(a, arpg_field::kLinkId, 41);
      a[arpg_field::kFirstStaff] = 0;
      a[arpg_field::kSecondStaff] = 1;
      a[arpg_field::kStyle] = down ? 1 : 0;
      a[arpg_field::kPlayback] = 64;
      s.Put({.code = kQuarter, .steps = steps, .sameColumn = true, .stemBytes = under});
    };
    chord({E4, G4});
    s.OnStaff(1);
    chord({C4});
    // As with one record: three notes, 12 ticks a step.
    const std::vector<Heard> up = {{1, 60, 0, 96}, {0, 64, 12, 84}, {0, 67, 24, 72}};
    const std::vector<Heard> fromTop = {{0, 67, 0, 96}, {0, 64, 12, 84}, {1, 60, 24, 72}};
    EXPECT_EQ(Heard4(s.Perform()), down ? fromTop : up) << (down ? "down" : "up");
  }
}

TEST(ScorePerformance, MetronomeMarksAndTempoWordsOfTheFirstStaffChangeTheTempo) {
  Score s(2);
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Notes(kWhole, {C4});
  s.Bar();
  std::uint8_t* metronome = s.Append(kTagTemk);
  Set16(metronome, tempo_mark_field::kMetronomeCode, 3);    // a half note
  Set16(metronome, tempo_mark_field::kMetronomeCount, 40);  // = 40: 80 quarters a minute
  s.Notes(kWhole, {D4});
  s.Bar();
  s.Notes(kHalf, {E4});
  Set32(s.Append(kTagTemp), tempo_mark_field::kWordBpm, 150);  // a tempo word before the second half
  s.Notes(kHalf, {F4});
  s.OnStaff(1);
  s.Clef(kClefBass);
  Set32(s.Append(kTagTemp), tempo_mark_field::kWordBpm, 30);  // the second staff's marks are not the score's tempo
  s.Notes(kWhole, {128});

  const ScorePerformance p = s.Perform();
  std::vector<std::pair<std::int64_t, int>> tempos;
  for (const PerformedTempo& t : p.tempos) tempos.emplace_back(t.time, t.beatsPerMinute);
  EXPECT_EQ(tempos, (std::vector<std::pair<std::int64_t, int>>{{0, 120}, {384, 80}, {960, 150}}));
  EXPECT_EQ(s.Perform({.tempoMarks = false}).tempos.size(), 1u);

  midi::CMidDocContext doc;
  midi::MidScopedDocument scope(doc);
  midi::MidReadMidiBytes(PlayPerformanceMidiBytes(p), "tempo.mid");
  std::uint32_t tempo = 0;
  doc.song.GetTempoAt(tempo, 500);
  EXPECT_EQ(tempo, 750'000u);
  doc.song.GetTempoAt(tempo, 1000);
  EXPECT_EQ(tempo, 400'000u);
}

// A staff of two 4/4 measures whose records stand where a page shows them:
// chords of whole notes at x 200 and 1200, the barline at 1000, the staff
// 2300 wide.
struct PlacedScore : Score {
  PlacedScore() {
    SetStaffRects(0);
    Open(0, 0, 0, 0);
    Clef(kClefTreble);
    Time(4, 4);
    Put({.code = kWhole, .steps = {C4}});
    Place(kTagVrte, 200);
    Bar();
    Place(kTagBarl, 1000);
    Set32(Append(kTagTemp), tempo_mark_field::kWordBpm, 100);  // a tempo word where measure 2 starts
    Put({.code = kWhole, .steps = {D4}});
    Place(kTagVrte, 1200);
  }
  // Gives the last record of a kind a box centred at x.
  void Place(RecordTag tag, int x) {
    std::uint8_t* records = StoGetStaffRecords(store, 0);
    std::uint8_t* last = nullptr;
    for (int at = 0; at < RecordBytes();) {
      std::uint8_t* r = records + at;
      if (StoTagIs(r, tag)) last = r;
      at += r[record_field::kLength];
    }
    ASSERT_NE(last, nullptr);
    PutRect(last, record_field::kBox,
            Rect16{static_cast<std::int16_t>(x - 4), 0, static_cast<std::int16_t>(x + 4), 10});
  }
  std::vector<std::uint8_t> Curve() {
    const auto bytes = StoGetTempoCurve(store);
    return {bytes.begin(), bytes.end()};
  }
};

using Tempo = std::tuple<std::int64_t, int, bool>;
std::vector<Tempo> Tempos(const ScorePerformance& p) {
  std::vector<Tempo> out;
  for (const PerformedTempo& t : p.tempos) out.emplace_back(t.time, t.beatsPerMinute, t.fromCurve);
  return out;
}

// A curve drawn over a system becomes tempo items by measure and offset,
// the performance plays them after the marks of the same time, and the
// curve shown again gives back the very same bytes.
TEST(ScoreTempoCurve, DrawnPointsBecomeItemsThatThePerformancePlays) {
  PlacedScore s;
  midi::CGrCtTempoItems before;
  before.SetItem(1, 0, 100);  // in the system: replaced by the drawing
  before.SetItem(5, 0, 70);   // beyond it: kept, and silent, as no measure 5 exists
  const ScorePerformance first = s.Perform();
  const SystemTempoMap map = PlayMapSystemTempo(s.store, first, 0, 0, 0);
  ASSERT_FALSE(map.Empty());
  EXPECT_EQ(map.width, 2300);
  ASSERT_EQ(map.measures.size(), 2u);

  midi::CGrCtPointArray drawn;
  drawn.AddPoint(100, 60, midi::kGrCtMarkValue);  // a mark's point is not the user's
  drawn.AddPoint(600, 90, midi::kGrCtJustDrawn);
  drawn.AddPoint(1000, 150, midi::kGrCtJustDrawn);
  drawn.AddPoint(1750, 60, 0);
  const midi::CGrCtTempoItems after = PlayApplySystemTempoPoints(before, map, drawn);
  std::vector<std::tuple<int, std::uint32_t, int, int>> items;
  for (const midi::GrCtTempoItem& it : after.Items()) items.emplace_back(it.measure, it.offset, it.value, it.flags);
  constexpr std::uint32_t kHalfNote = 192 * kFinePerTick;
  EXPECT_EQ(items, (std::vector<std::tuple<int, std::uint32_t, int, int>>{
                       {1, kHalfNote, 90, 0}, {2, 0, 150, 0}, {2, kHalfNote, 60, 0}, {5, 0, 70, 0}}));

  const auto bytes = PlayTempoCurveBytes(after);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), 4 * midi::kGrCtTempoItemBytes);
  ASSERT_TRUE(StoSetTempoCurve(s.store, *bytes));
  const ScorePerformance p = s.Perform();
  EXPECT_EQ(Tempos(p), (std::vector<Tempo>{
                           {0, 120, false}, {192, 90, true}, {384, 100, false}, {384, 150, true}, {576, 60, true}}));
  {
    // The played file sounds the curve's tempo where a mark shares its time.
    midi::CMidDocContext doc;
    midi::MidScopedDocument scope(doc);
    midi::MidReadMidiBytes(PlayPerformanceMidiBytes(p), "curve.mid");
    std::uint32_t tempo = 0;
    doc.song.GetTempoAt(tempo, 400);
    EXPECT_EQ(tempo, 400'000u);
  }

  midi::CGrCtPointArray shown;
  PlaySystemTempoPoints(PlayMapSystemTempo(s.store, p, 0, 0, 0), p, shown);
  std::vector<std::tuple<double, int, int>> points;
  for (const midi::GrCtPoint& pt : shown.Points()) points.emplace_back(pt.x, pt.value, pt.flags);
  EXPECT_EQ(points, (std::vector<std::tuple<double, int, int>>{
                        {0, 120, midi::kGrCtMarkValue}, {600, 90, 0}, {1000, 150, 0}, {1750, 60, 0}}));
  const midi::CGrCtTempoItems again = PlayApplySystemTempoPoints(after, map, shown);
  EXPECT_EQ(PlayTempoCurveBytes(again), bytes);
}

// The tempo of the performance's first track, edited on the MIDI side,
// becomes the score's curve: the events the marks gave stay the marks', the
// others become items at their measure and offset in ticks (96 a quarter,
// so the offset is unchanged), and a song that sounds the curve as it is
// changes no byte.
TEST(ScoreTempoCurve, TheFirstTracksTempoEventsBecomeTheCurve) {
  PlacedScore s;
  midi::CGrCtTempoItems held;
  held.SetItem(1, 96 * kFinePerTick, 140);  // sounded at tick 96
  held.SetItem(5, 0, 70);                   // no measure 5 is played: kept
  ASSERT_TRUE(StoSetTempoCurve(s.store, *PlayTempoCurveBytes(held)));
  const std::vector<std::uint8_t> before = s.Curve();
  const ScorePerformance p = s.Perform();
  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  EXPECT_FALSE(PlayCopyTempoCurveToScore(s.store, p, doc.song));
  EXPECT_EQ(s.Curve(), before);

  constexpr std::uint32_t kMicrosecondsPerMinute = 60'000'000;
  doc.song.InsertTempo(kMicrosecondsPerMinute / 90, 384 + 192);  // the middle of measure 2
  doc.song.InsertTempo(kMicrosecondsPerMinute / 110, 384);       // the tempo word's 100, changed
  ASSERT_TRUE(PlayCopyTempoCurveToScore(s.store, p, doc.song));
  const ScoreTempoCurve read = PlayReadTempoCurve(s.store);
  ASSERT_EQ(read.state, TempoCurveState::kGood);
  std::vector<std::tuple<int, std::uint32_t, int>> items;
  for (const midi::GrCtTempoItem& it : read.items.Items()) items.emplace_back(it.measure, it.offset, it.value);
  EXPECT_EQ(items, (std::vector<std::tuple<int, std::uint32_t, int>>{
                       {1, 96 * kFinePerTick, 140}, {2, 0, 110}, {2, 192 * kFinePerTick, 90}, {5, 0, 70}}));
  EXPECT_FALSE(PlayCopyTempoCurveToScore(s.store, p, doc.song));
  EXPECT_EQ(
      Tempos(s.Perform()),
      (std::vector<Tempo>{{0, 120, false}, {96, 140, true}, {384, 100, false}, {384, 110, true}, {576, 90, true}}));

  // A damaged curve keeps its bytes whatever the song holds.
  const std::vector<std::uint8_t> damaged(7, 1);  // not whole items
  ASSERT_TRUE(StoSetTempoCurve(s.store, damaged));
  doc.song.InsertTempo(kMicrosecondsPerMinute / 80, 96);
  EXPECT_FALSE(PlayCopyTempoCurveToScore(s.store, p, doc.song));
  EXPECT_EQ(s.Curve(), damaged);
}

// A stored curve that is not sound is reported, played as if absent, and
// kept as it is; a curve too long for its 16-bit size is refused.
TEST(ScoreTempoCurve, ADamagedCurveIsReportedIgnoredAndKept) {
  PlacedScore s;
  const std::vector<Tempo> marksOnly = Tempos(s.Perform());
  auto item = [](int measure, int value) {
    std::vector<std::uint8_t> b(midi::kGrCtTempoItemBytes, 0);
    PutU16LE(b.data(), static_cast<std::uint16_t>(measure));
    PutU16LE(b.data() + 6, static_cast<std::uint16_t>(value));
    return b;
  };
  auto join = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::uint8_t> good = item(2, 90);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"not whole items", join(good, {1, 2, 3, 4, 5})},  {"a tempo of 0", item(1, 0)},
      {"a tempo above the curve's range", item(1, 999)}, {"a negative measure", item(-3, 90)},
      {"items out of order", join(good, item(1, 90))},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StoSetTempoCurve(s.store, c.bytes)) << c.what;
    const ScoreTempoCurve read = PlayReadTempoCurve(s.store);
    EXPECT_EQ(read.state, TempoCurveState::kDamaged) << c.what;
    EXPECT_FALSE(read.problem.empty()) << c.what;
    // Said in the user's terms: points, measures and tempos, not bytes.
    EXPECT_EQ(read.problem.find("byte"), std::string::npos) << read.problem;
    EXPECT_EQ(Tempos(s.Perform()), marksOnly) << c.what;
    EXPECT_EQ(s.Curve(), c.bytes) << c.what;
  }
  ASSERT_TRUE(StoSetTempoCurve(s.store, good));
  EXPECT_EQ(PlayReadTempoCurve(s.store).state, TempoCurveState::kGood);

  midi::CGrCtTempoItems many;
  for (int m = 1; m <= 6554; ++m) many.SetItem(m, 0, 100);
  EXPECT_FALSE(PlayTempoCurveBytes(many).has_value());
}

// Renumbered measures take their items along: each item moves once, by the
// number it had, and the items of a measure that is gone go with it.
TEST(ScoreTempoCurve, ItemsFollowTheirRenumberedMeasures) {
  PlacedScore s;
  using Items = std::vector<std::pair<int, int>>;  // (measure, value)
  auto put = [&](const Items& items) {
    midi::CGrCtTempoItems curve;
    for (const auto& [measure, value] : items) curve.SetItem(measure, 0, value);
    const auto bytes = PlayTempoCurveBytes(curve);
    ASSERT_TRUE(bytes && StoSetTempoCurve(s.store, *bytes));
  };
  auto held = [&] {
    Items out;
    const ScoreTempoCurve read = PlayReadTempoCurve(s.store);
    for (const midi::GrCtTempoItem& it : read.items.Items()) out.emplace_back(it.measure, it.value);
    return out;
  };
  struct Case {
    const char* what;
    Items before;
    std::vector<MeasureRenumber> moves;
    Items after;
  };
  const Case cases[] = {
      {"a measure inserted before 3", {{1, 60}, {3, 90}, {4, 100}}, {{3, 4}, {4, 5}}, {{1, 60}, {4, 90}, {5, 100}}},
      {"a barline gone in measure 2", {{2, 70}, {3, 90}, {4, 100}}, {{2, 0}, {3, 2}, {4, 3}}, {{2, 90}, {3, 100}}},
      {"nothing of the curve moves", {{1, 60}}, {{5, 6}}, {{1, 60}}},
      {"two measures joined: the first item of a place stays",
       {{1, 60}, {2, 90}, {3, 100}},
       {{2, 1}, {3, 2}},
       {{1, 60}, {2, 100}}},
  };
  for (const Case& c : cases) {
    put(c.before);
    EXPECT_TRUE(PlayRenumberTempoCurve(s.store, c.moves)) << c.what;
    EXPECT_EQ(held(), c.after) << c.what;
  }

  // A damaged curve is kept byte for byte.
  const std::vector<std::uint8_t> damaged(midi::kGrCtTempoItemBytes + 3, 1);
  ASSERT_TRUE(StoSetTempoCurve(s.store, damaged));
  EXPECT_TRUE(PlayRenumberTempoCurve(s.store, std::vector<MeasureRenumber>{{1, 2}}));
  EXPECT_EQ(s.Curve(), damaged);

  // Installed, the curve follows a barline put into the first measure and
  // taken out again.
  constexpr int kPlainBarline = 129;
  ASSERT_EQ(StoRenumberMeasures(s.store, 0), 1);
  PlayFollowMeasuresWithTempoCurve();
  put({{1, 60}, {2, 90}});
  s.Open(0, 0, 0, 0);
  const int left = GetRect(s.store->cursors[0].pStaff, layout::kStaffRect).left;
  const Point16 at{static_cast<std::int16_t>(left + 600), 5};
  ASSERT_GE(StoInsertSystemBarline(s.store, at, kPlainBarline), 0);
  EXPECT_EQ(held(), (Items{{1, 60}, {3, 90}}));
  s.Open(0, 0, 0, 0);
  ASSERT_GE(StoDeleteSystemBarline(s.store, at), 0);
  EXPECT_EQ(held(), (Items{{1, 60}, {2, 90}}));
  StoSetMeasureFollower(nullptr);
}

// Staves of two 4/4 measures placed on a page: whole notes at x 200 and
// 1200, the barline (numbered 2, as the score numbers it) at 1000, the
// staff end at 2300; tempo marks go in by x where the builders put them.
struct TempoScore : Score {
  using Marks = std::function<void(TempoScore&)>;
  struct StaffMarks {
    Marks first = [](TempoScore&) {}, second = [](TempoScore&) {};
  };
  explicit TempoScore(std::vector<StaffMarks> staves) : Score(static_cast<int>(staves.size())) {
    SetStaffRects(0);
    for (std::size_t st = 0; st < staves.size(); ++st) {
      Open(0, 0, 0, static_cast<int>(st));
      Clef(kClefTreble);
      Time(4, 4);
      Put({.code = kWhole, .steps = {C4}});
      Box(Last(kTagVrte), 196, 204);
      staves[st].first(*this);
      Bar();
      Box(Last(kTagBarl), 996, 1004);
      Set16(Last(kTagBarl), barl_field::kMeasureNumber, 2);
      Put({.code = kWhole, .steps = {D4}});
      Box(Last(kTagVrte), 1196, 1204);
      staves[st].second(*this);
      Box(Last(kTagSend), 2296, 2304);
    }
  }
  std::uint8_t* Last(RecordTag tag) {
    std::uint8_t* records = StoGetStaffRecords(store, 0);
    std::uint8_t* last = nullptr;
    // The staff end follows the counted record bytes.
    const int used = Get16(store->cursors[0].pStaff, layout::kStaffUsed);
    for (int at = 0; at < used; at += records[at + record_field::kLength])
      if (StoTagIs(records + at, tag)) last = records + at;
    return last;
  }
  static void Box(std::uint8_t* r, int left, int right) {
    PutRect(r, record_field::kBox, Rect16{static_cast<std::int16_t>(left), 0, static_cast<std::int16_t>(right), 10});
  }
  void Word(int bpm, int left) {
    std::uint8_t* r = Append(kTagTemp);
    Set32(r, tempo_mark_field::kWordBpm, static_cast<std::uint32_t>(bpm));
    Box(r, left, left + 100);
  }
  void RampStart(RecordTag tag, int link, int percent, int left, int right) {
    std::uint8_t* r = Append(tag);
    Set16(r, span_field::kLinkId, link);
    Set16(r, tempo_mark_field::kRampStartPercent, percent);
    Box(r, left, right);
  }
  void RampEnd(RecordTag tag, int link, int percent) {
    std::uint8_t* r = Append(tag);
    Set16(r, span_field::kPartLink, link);
    Set16(r, tempo_mark_field::kRampEndPercent, percent);
  }
  midi::CGrCtTempoItems Derived() {
    CGrCtTempoBuffer buffer;
    buffer.Attach(store, true);
    return buffer.Items();
  }
};

using Item = std::tuple<int, std::uint32_t, int, int>;  // measure, offset, value, flags
std::vector<Item> ItemsOf(const midi::CGrCtTempoItems& items) {
  std::vector<Item> out;
  for (const midi::GrCtTempoItem& it : items.Items()) out.emplace_back(it.measure, it.offset, it.value, it.flags);
  return out;
}
constexpr std::uint32_t kFineMeasure = 384 * kFinePerTick;

// A rit. from 100 % to 50 % under 120 beats a minute steps down in ten and
// goes back to 120 at its end mark; the performance plays the steps.
TEST(ScoreTempoItems, ARitardandoSpanStepsTheTempoDownAndBack) {
  TempoScore s({{.first = [](TempoScore& t) { t.RampStart(kTagRitt, 5, 100, 200, 1600); },
                 .second = [](TempoScore& t) { t.RampEnd(kTagRittEnd, 5, 50); }}});
  // The end mark stands at x 1600, between the chord at 1200 (measure 2,
  // offset 0) and the staff end at 2300 (measure 3): 400/1100 of a measure.
  const std::uint32_t end = (kFineMeasure * 400 + 550) / 1100;
  const std::uint32_t step = (kFineMeasure + end) / 10;
  const int values[] = {120, 114, 108, 101, 94, 88, 81, 74, 68, 61};
  std::vector<Item> expected;
  for (std::uint32_t i = 0; i < 10; ++i) {
    const std::uint32_t at = i * step;
    expected.emplace_back(at < kFineMeasure ? 1 : 2, at < kFineMeasure ? at : at - kFineMeasure, values[i],
                          midi::kGrCtRampStep);
  }
  expected.emplace_back(2, end, 120, midi::kGrCtMarkValue);
  EXPECT_EQ(ItemsOf(s.Derived()), expected);

  const ScorePerformance p = s.Perform();
  std::vector<std::pair<std::int64_t, int>> tempos;
  for (const PerformedTempo& t : p.tempos) tempos.emplace_back(t.time, t.beatsPerMinute);
  std::vector<std::pair<std::int64_t, int>> played{{0, 120}};
  for (const auto& [measure, offset, value, flags] : expected)
    played.emplace_back((measure - 1) * 384 + PlayFineToTicks(offset), value);
  EXPECT_EQ(tempos, played);

  // As a file: slower in the span, back to 120 after it.
  midi::CMidDocContext doc;
  midi::MidScopedDocument scope(doc);
  midi::MidReadMidiBytes(PlayPerformanceMidiBytes(p), "rit.mid");
  std::uint32_t tempo = 0;
  doc.song.GetTempoAt(tempo, 500);
  EXPECT_EQ(tempo, 60'000'000u / 61);
  doc.song.GetTempoAt(tempo, 600);
  EXPECT_EQ(tempo, 500'000u);
}

// Spans that give no ramp: an end in another staff than its start, an end
// whose link id no start of its staff carries, an end of the other kind, an
// end before its start.
TEST(ScoreTempoItems, UnmatchedSpanEndsGiveNoRamp) {
  auto start = [](TempoScore& t) { t.RampStart(kTagRitt, 5, 100, 200, 1600); };
  auto end = [](RecordTag tag, int link) { return [=](TempoScore& t) { t.RampEnd(tag, link, 50); }; };
  struct Case {
    const char* what;
    std::vector<TempoScore::StaffMarks> staves;
  };
  const Case cases[] = {
      {"end in the staff below", {{.first = start}, {.second = end(kTagRittEnd, 5)}}},
      {"unmatched link id", {{.first = start, .second = end(kTagRittEnd, 6)}}},
      {"an accel. end", {{.first = start, .second = end(kTagAcctEnd, 5)}}},
      {"end before its start", {{.first = end(kTagRittEnd, 5), .second = start}}},
  };
  for (const Case& c : cases) {
    TempoScore s(c.staves);
    EXPECT_TRUE(s.Derived().Items().empty()) << c.what;
    EXPECT_EQ(s.Perform().tempos.size(), 1u) << c.what;
  }
}

// Tempo words become items where their left edge falls between the chords
// and barlines around them; an accel. ramps up from the tempo in force.
TEST(ScoreTempoItems, MarksTakeTheTimeOfTheirPlace) {
  struct Case {
    int left;
    int measure;
    std::uint32_t offset;
  };
  const Case cases[] = {
      {200, 1, 0},                 // on the first chord
      {600, 1, kFineMeasure / 2},  // halfway to the barline
      {100, 1, 0},                 // left of the chord: its time
      {1000, 2, 0},                // on the barline
  };
  for (const Case& c : cases) {
    TempoScore s({{.first = [&](TempoScore& t) { t.Word(90, c.left); }}});
    EXPECT_EQ(ItemsOf(s.Derived()), (std::vector<Item>{{c.measure, c.offset, 90, midi::kGrCtMarkValue}}))
        << "left " << c.left;
  }

  TempoScore accel({{.first =
                         [](TempoScore& t) {
                           t.Word(80, 200);
                           t.RampStart(kTagAcct, 9, 100, 600, 1000);
                         },
                     .second = [](TempoScore& t) { t.RampEnd(kTagAcctEnd, 9, 150); }}});
  const auto items = ItemsOf(accel.Derived());
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(std::get<2>(items[1]), 80);  // the first step: 100 % of 80
  EXPECT_EQ(std::get<2>(items[10]), 80 + static_cast<int>(9 * 40 * 0.1111111111111111 + 0.5));
  EXPECT_EQ(items.back(), (Item{2, 0, 80, midi::kGrCtMarkValue}));  // its end: the barline
}

TEST(ScoreTempoItems, StaffMeasureRanges) {
  struct Case {
    const char* what;
    std::vector<std::pair<RecordTag, int>> records;  // tag, barline number
    StaffMeasureRange expected;
  };
  const Case cases[] = {
      {"barlines only", {{kTagBarl, 3}, {kTagBarl, 4}}, {3, 4, false}},
      {"chords around", {{kTagVrte, 0}, {kTagBarl, 3}, {kTagVrte, 0}, {kTagBarl, -4}, {kTagVrte, 0}}, {2, 5, false}},
      {"a barline after the last chord", {{kTagBarl, 3}, {kTagVrte, 0}, {kTagBarl, 4}}, {3, 4, false}},
      {"no barline", {{kTagVrte, 0}, {kTagRitt, 0}}, {-1, -1, true}},
      {"unnumbered barlines", {{kTagBarl, 0}}, {-1, -1, false}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    for (const auto& [tag, number] : c.records) {
      std::vector<std::uint8_t> r(32, 0);
      tag.WriteTo(r.data());
      r[record_field::kLength] = 32;
      Set16(r.data(), barl_field::kMeasureNumber, static_cast<std::uint16_t>(number));
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    const StaffMeasureRange got = PlayStaffMeasureRange(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(std::tie(got.first, got.last, got.holdsRamp),
              std::tie(c.expected.first, c.expected.last, c.expected.holdsRamp))
        << c.what;
  }
}

// The dump lists every item: the ten steps of a ramp, its closing item and
// a user item; no staff is attached.
TEST(ScoreTempoItems, TheDumpListsEveryItem) {
  TempoScore s({{.first = [](TempoScore& t) { t.RampStart(kTagRitt, 5, 100, 200, 1600); },
                 .second = [](TempoScore& t) { t.RampEnd(kTagRittEnd, 5, 50); }}});
  midi::CGrCtTempoItems user;
  user.SetItem(2, kFineMeasure / 2, 70);
  const auto bytes = PlayTempoCurveBytes(user);
  ASSERT_TRUE(bytes && StoSetTempoCurve(s.store, *bytes));
  CGrCtTempoBuffer buffer;
  buffer.Attach(s.store, true);
  const std::string dump = buffer.Dump();
  EXPECT_EQ(dump.rfind("CGrCtTempoBuffer:\n  m_hBuffer = ", 0), 0u) << dump;
  EXPECT_NE(dump.find("m_dwScorePos = FFFFFFFF\n  m_nFirstBarLn = -1    m_nLastBarLn = -1\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("[0] nMeasure=1  dX=0  nValue=120  bFlags=1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[11] nMeasure=2  dX=" + std::to_string(kFineMeasure / 2) + "  nValue=70  bFlags=0\n"),
            std::string::npos)
      << dump;
}

TEST(ScorePerformance, SlursAndTenutosLengthenTheirNotesByTheirLegatoPercentage) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  auto slur = [&](bool open, int value) {
    std::uint8_t* r = s.Append(open ? kTagSlur : kTagSlurEnd);
    r[curve_field::kLegato] = static_cast<std::uint8_t>(value);
    r[curve_field::kVoice] = 0;
  };
  slur(true, 25);
  s.Notes(kQuarter, {C4});
  slur(true, 50);  // a slur inside it
  s.Notes(kQuarter, {D4});
  slur(false, 0);
  s.Notes(kEighth, {E4});  // the outer slur again
  slur(false, 0);
  s.Notes(kEighth, {F4});  // no slur
  s.Put({.code = kQuarter,
         .steps = {G4},
         .stemBytes = {{stem_field::kArticulations, 0x10}, {stem_field::kPlayTenuto, 10}}});  // a tenuto
  // Staccato with tenuto: the duration percentage alone.
  s.Put({.code = kQuarter,
         .steps = {A4},
         .stemBytes = {
             {stem_field::kArticulations, 0x50}, {stem_field::kPlayStaccato, 50}, {stem_field::kPlayTenuto, 10}}});
  const std::vector<Heard> expected = {{0, 60, 0, 120},  {0, 62, 96, 144},  {0, 64, 192, 60},
                                       {0, 65, 240, 48}, {0, 67, 288, 105}, {0, 69, 384, 48}};
  EXPECT_EQ(Heard4(s.Perform()), expected);
}

// A grace note under a slur keeps its own length; the note after it grows.
TEST(ScorePerformance, AGraceNoteUnderASlurIsNotLengthened) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Slur(true, 50);
  s.Put({.code = kEighth, .steps = {D4}, .grace = true});
  s.Put({.code = kQuarter, .steps = {C4}});
  s.Slur(false);
  s.Put({.code = kQuarter, .steps = {E4}});
  const std::vector<Heard> expected = {{0, 62, 0, 12}, {0, 60, 12, 84 + 42}, {0, 64, 96, 96}};
  EXPECT_EQ(Heard4(s.Perform()), expected);
}

// A note lengthened by its slur's legato sounds at most to the end of the
// measure after its own.
TEST(ScorePerformance, ALegatoNoteEndsAtTheLatestWithTheNextMeasure) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Slur(true, 60);
  s.Notes(kWhole, {C4});  // 384 + 230 would end at 614
  s.Slur(false);
  s.Bar();
  s.Time(2, 4);
  s.Notes(kHalf, {D4});
  s.Bar();
  s.Notes(kHalf, {E4});
  const std::vector<Heard> expected = {{0, 60, 0, 384 + 192}, {0, 62, 384, 192}, {0, 64, 576, 192}};
  EXPECT_EQ(Heard4(s.Perform()), expected);
}

// A note still sounding when the same key starts again on its channel ends
// there, so the new note is not silenced by the old one's end.
TEST(ScorePerformance, ARepeatedKeyEndsTheNoteStillSoundingOnItsChannel) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Slur(true, 50);
  s.Notes(kQuarter, {C4, C4});  // each 96 + 48
  s.Slur(false);
  s.Notes(kQuarter, {D4});
  s.Put({.code = kQuarter, .steps = {D4}, .voice = 1 | 0x40, .sameColumn = true});  // unison: both kept
  const std::vector<Heard> expected = {{0, 60, 0, 96}, {0, 60, 96, 144}, {0, 62, 192, 96}, {0, 62, 192, 96}};
  EXPECT_EQ(Heard4(s.Perform()), expected);
}

// A note tied over the barline is written after it without its accidental:
// it goes on at the key it is tied from, a semitone up or down.
TEST(ScorePerformance, ATieOverTheBarlineKeepsTheKeyItComesFrom) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Put({.code = kWhole, .steps = {F4}, .accidentals = {kAccSharp}, .tie = true});
  s.Bar();
  s.Put({.code = kWhole, .steps = {F4}, .tiedBack = true});
  s.Bar();
  s.Put({.code = kWhole, .steps = {B4}, .accidentals = {kAccFlat}, .tie = true});
  s.Bar();
  s.Put({.code = kWhole, .steps = {B4}, .tiedBack = true});
  s.Bar();
  s.Put({.code = kWhole, .steps = {F4}});                    // not tied: as written
  s.Put({.code = kWhole, .steps = {G4}, .tiedBack = true});  // no tie ends at its key or beside it
  const std::vector<Heard> expected = {{0, 66, 0, 768}, {0, 70, 768, 768}, {0, 65, 1536, 384}, {0, 67, 1920, 384}};
  EXPECT_EQ(Heard4(s.Perform()), expected);
}

// A sforzando or sforzato sign plays the next chord at the dynamics
// table's sforzando level, 110 unless the document's settings say otherwise.
TEST(ScorePerformance, ASforzandoPlaysTheNextChordAtTheTablesLevel) {
  // The mark stands before the chord it accents, anywhere in the measure.
  struct Case {
    int markBefore;  // index of the chord the mark is written before
    std::vector<int> velocities;
  };
  for (int kind : {11, 12})
    for (const Case& c : std::vector<Case>{{0, {110, 110, 60, 60}}, {1, {60, 60, 110, 60}}, {2, {60, 60, 60, 110}}}) {
      Score s;
      s.Clef(kClefTreble);
      s.Time(4, 4);
      const std::vector<Chord> chords = {{.code = kQuarter, .steps = {C4, E4}, .velocity = 60},
                                         {.code = kQuarter, .steps = {D4}, .velocity = 60},
                                         {.code = kQuarter, .steps = {F4}, .velocity = 60}};
      for (int i = 0; i < 3; ++i) {
        if (i == c.markBefore) s.Mark(kTagDyns, kind);
        s.Put(chords[static_cast<std::size_t>(i)]);
      }
      std::vector<int> velocities;
      for (const PerformedNote& n : s.Perform().notes) velocities.push_back(n.velocity);
      EXPECT_EQ(velocities, c.velocities) << kind << " before chord " << c.markBefore;
    }
}

// A note of fixed pitch plays the key its voice's part gives, whatever its
// staff position.
TEST(ScorePerformance, ANoteOfFixedPitchPlaysItsPartsKey) {
  Score s;
  std::uint8_t* parts = s.store->partTable.data();
  Set16(parts, layout::kPartCount, 2);
  parts[layout::kPartEntries + kPartEntrySize + layout::kPartFixedKey] = 38;  // part 1: acoustic snare
  std::uint8_t* entry = s.store->cursors[0].pSection + layout::kSectionLayout + layout::kLayoutEntries;
  entry[layout::kEntryParts] = 1;  // voice 0 of the staff plays part 1
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Put({.code = kQuarter, .steps = {C5}, .fixedKey = true});
  s.Put({.code = kQuarter, .steps = {E4}});
  const std::vector<Heard> expected = {{0, 38, 0, 96}, {0, 64, 96, 96}};
  EXPECT_EQ(Heard4(s.Perform()), expected);
}

// The records of the staff open on cursor 0 that carry a tag, in order.
std::vector<const std::uint8_t*> Tagged(Score& s, RecordTag tag) {
  std::vector<const std::uint8_t*> out;
  const std::uint8_t* area = StoGetStaffRecords(s.store, 0);
  for (int at = 0; area && at + 8 <= s.RecordBytes();) {
    const std::uint8_t* r = area + at;
    if (r[record_field::kLength] < 8) break;
    if (StoTagIs(r, tag)) out.push_back(r);
    at += r[record_field::kLength];
  }
  return out;
}

// What the conversion works out goes back into the records it read: the
// columns' starts, the barline's measure, the stems' lanes, beams and flags,
// the notes' played velocities and fixed keys; the music stays the same.
TEST(ScorePerformance, TheConversionKeepsWhatItWorkedOutInTheRecords) {
  Score s;
  std::uint8_t* parts = s.store->partTable.data();
  Set16(parts, layout::kPartCount, 2);
  parts[layout::kPartEntries + kPartEntrySize + layout::kPartFixedKey] = 38;
  std::uint8_t* entry = s.store->cursors[0].pSection + layout::kSectionLayout + layout::kLayoutEntries;
  entry[layout::kEntryParts] = 1;  // voice 0 plays part 1
  constexpr int kBeamedUp = 1 << stem_field::kNoteCountShift | stem_field::kUp | stem_field::kBeamed;
  s.Clef(kClefTreble);
  s.Time(3, 4);
  s.Put({.code = kQuarter, .steps = {E4}, .voice = 2, .velocity = 90});
  s.Put({.code = kHalf, .steps = {C5}, .sameColumn = true});
  // Beamed eighth, sixteenth, sixteenth with stale beam counts; then an
  // eighth marked beamed that nothing beams to.
  s.Put({.code = kEighth,
         .steps = {F4},
         .stemBytes = {{stem_field::kDirection, kBeamedUp},
                       {stem_field::kBeams, 0x03},
                       {stem_field::kArticulations, 1},
                       {stem_field::kPlayAccent, 10}}});
  s.Put({.code = kSixteenth,
         .steps = {G4},
         .stemBytes = {{stem_field::kDirection, kBeamedUp}, {stem_field::kBeams, 0x11}}});
  s.Put({.code = kSixteenth,
         .steps = {A4},
         .stemBytes = {{stem_field::kDirection, kBeamedUp}, {stem_field::kBeams, 0x10}}});
  s.Put({.code = kEighth, .steps = {G4}, .stemBytes = {{stem_field::kDirection, kBeamedUp}}});
  s.Bar();
  s.Put({.code = kHalf, .steps = {G4}, .fixedKey = true});
  s.Put({.code = kQuarter, .steps = {}});

  const ScorePerformance before = s.Perform();
  EXPECT_GT(PlayWriteConversionToScore(s.store, before), 0);
  struct Case {
    const char* what;
    RecordTag tag;
    std::size_t index, field;
    int width;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"second column's start", kTagVrte, 1, vrte_field::kWord18, 4, 96},
      {"fourth column's start", kTagVrte, 3, vrte_field::kWord18, 4, 168},
      {"fifth column's start", kTagVrte, 4, vrte_field::kWord18, 4, 192},
      {"second measure's second column", kTagVrte, 6, vrte_field::kWord18, 4, 192},
      {"barline's measure length", kTagBarl, 0, barl_field::kMeasureTicks, 4, 288},
      {"barline's denominator", kTagBarl, 0, barl_field::kTimeDenominator, 1, 4},
      {"barline's numerator", kTagBarl, 0, barl_field::kTimeNumerator, 1, 3},
      {"first stem's lane", kTagStem, 0, stem_field::kVoice, 1, 0},
      {"second voice's lane", kTagStem, 1, stem_field::kVoice, 1, 1},
      {"group's first beams", kTagStem, 2, stem_field::kBeams, 1, 0x01},
      {"group's middle beams", kTagStem, 3, stem_field::kBeams, 1, 0x12},
      {"group's last beams", kTagStem, 4, stem_field::kBeams, 1, 0x20},
      {"group member stays beamed", kTagStem, 3, stem_field::kDirection, 1, kBeamedUp},
      {"lone eighth's beams", kTagStem, 5, stem_field::kBeams, 1, 0},
      {"lone eighth is flagged", kTagStem, 5, stem_field::kDirection, 1,
       1 << stem_field::kNoteCountShift | stem_field::kUp | stem_field::kFlagged},
      {"written velocity played", kTagNote, 0, note_field::kPlayedVelocity, 1, 90},
      {"accented velocity played", kTagNote, 2, note_field::kPlayedVelocity, 1, 93},
      {"fixed key", kTagNote, 6, note_field::kByte8, 1, 38},
  };
  for (const Case& c : cases) {
    const std::vector<const std::uint8_t*> records = Tagged(s, c.tag);
    ASSERT_LT(c.index, records.size()) << c.what;
    const std::uint8_t* r = records[c.index];
    EXPECT_EQ(c.width == 4 ? Get32(r, c.field) : r[c.field], c.value) << c.what;
  }
  // The staff still counts its stems by voice: three in voice 0, one in 1.
  const std::uint8_t* block = s.store->cursors[0].pStaff;
  EXPECT_EQ(Get16(block, layout::kStaffVoiceCounts + 2), 1);
  const ScorePerformance after = s.Perform();
  EXPECT_EQ(Heard4(after), Heard4(before));
  EXPECT_EQ(PlayWriteConversionToScore(s.store, after), 0);
}

// Each barline and staff begin keeps the id of the measure it opens, the
// same in every staff.
TEST(ScorePerformance, MeasureEdgesKeepTheIdsOfTheirMeasures) {
  Score s(2);
  for (int staff : {0, 1}) {
    s.OnStaff(staff);
    s.Clef(kClefTreble);
    s.Time(2, 4);
    s.Notes(kHalf, {E4});
    s.Bar();
    s.Notes(kHalf, {F4});
    s.Bar();
    s.Notes(kHalf, {G4});
  }
  const ScorePerformance p = s.Perform();
  EXPECT_GT(PlayWriteConversionToScore(s.store, p), 0);
  for (int staff : {0, 1}) {
    s.OnStaff(staff);
    std::vector<int> ids;
    const std::uint8_t* area = StoGetStaffRecords(s.store, 0);
    for (int at = 0; at + 8 <= s.RecordBytes() && area[at + record_field::kLength] >= 8;
         at += area[at + record_field::kLength])
      if (PlayIsMeasureEdge(area + at)) ids.push_back(Get16(area + at, record_field::kLinkId));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3})) << staff;
  }
  EXPECT_EQ(PlayWriteConversionToScore(s.store, s.Perform()), 0);
}

// Beamed eighths whose beam counts form the groups {1 2} {3 4} {5 6} of one
// measure: one stale record group 50 over the first four, none on the next
// two; a quarter that still carries a continuation; in the next measure a
// stem whose beams come over the barline, with a record of its own.
struct RegroupedBeams : Score {
  RegroupedBeams() {
    Clef(kClefTreble);
    Time(4, 4);
    const int beams[] = {0x01, 0x10, 0x01, 0x10, 0x01, 0x10};
    for (int i = 0; i < 6; ++i) {
      Eighth(beams[i]);
      if (i == 0) Set16(Append(kTagBeam), beam_field::kId, 50);
      else if (i < 4) Set16(Append(kTagBeamCont), beam_field::kContId, 50);
    }
    Put({.code = kQuarter, .steps = {A4}});
    Set16(Append(kTagBeamCont), beam_field::kContId, 50);
    Bar();
    Eighth(0x10, 0xF0);
    std::uint8_t* lone = Append(kTagBeam);
    Set16(lone, beam_field::kId, 60);
    lone[beam_field::kCount] = 1;
    Put({.code = kHalf, .steps = {G4}});
  }
  void Eighth(int beams, int joints = 0) {
    constexpr int kBeamedUp = 1 << stem_field::kNoteCountShift | stem_field::kUp | stem_field::kBeamed;
    Put({.code = kEighth,
         .steps = {G4},
         .stemBytes = {
             {stem_field::kDirection, kBeamedUp}, {stem_field::kBeams, beams}, {stem_field::kJoints, joints}}});
  }
  // Per stem its beam record: tag, id (50 and 60 as they are, others by
  // first appearance), stems in the group and, for a continuation, its place.
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    std::map<int, std::string> names{{50, "50"}, {60, "60"}};
    const std::uint8_t* area = StoGetStaffRecords(store, 0);
    for (int at = 0; at + 8 <= RecordBytes() && area[at + record_field::kLength] >= 8;
         at += area[at + record_field::kLength]) {
      const std::uint8_t* r = area + at;
      if (StoTagIs(r, kTagStem)) out.push_back("-");
      const bool start = StoTagIs(r, kTagBeam);
      if (!start && !StoTagIs(r, kTagBeamCont)) continue;
      const int id = Get16(r, start ? beam_field::kId : beam_field::kContId);
      if (!names.count(id)) names[id] = "#" + std::to_string(names.size() - 1);
      out.back() = std::string(start ? "beam " : "bea~ ") + names[id] + "/" +
                   std::to_string(r[start ? beam_field::kCount : beam_field::kContStems]) +
                   (start ? "" : "/" + std::to_string(r[beam_field::kContSequence]));
    }
    return out;
  }
};

// The records of a group made whole again can change the lanes the next
// conversion finds; written back until nothing changes, the records settle.
TEST(ScorePerformance, BeamRecordsFollowTheGroupsOfEachLane) {
  RegroupedBeams s;
  const ScorePerformance before = s.Perform();
  std::vector<ScorePlace> relayout;
  EXPECT_GT(PlayWriteConversionToScore(s.store, before, &relayout), 0);
  EXPECT_EQ(s.Records(), (std::vector<std::string>{"beam 50/2", "bea~ 50/2/1", "beam #1/2", "bea~ #1/2/1", "beam #2/2",
                                                   "bea~ #2/2/1", "-", "beam 60/1", "-"}));
  EXPECT_EQ(test::StaffProblem(s.store->cursors[0].pStaff), "");
  // The chords of the seven stems whose records changed, the last first.
  std::vector<int> chords;
  const std::uint8_t* area = StoGetStaffRecords(s.store, 0);
  for (const ScorePlace& p : relayout) {
    EXPECT_TRUE(StoTagIs(area + p.offset, kTagVrte));
    chords.push_back(p.offset);
  }
  EXPECT_EQ(chords.size(), 7u);
  EXPECT_TRUE(std::is_sorted(chords.rbegin(), chords.rend()));
  // Removing a record leaves the stem's beamed bit as the conversion wrote it.
  EXPECT_EQ(Tagged(s, kTagStem)[2][stem_field::kDirection] & stem_field::kBeamed, stem_field::kBeamed);
  // The groups now go on in one lane.
  ScorePerformance after = s.Perform();
  PlayWriteConversionToScore(s.store, after);
  for (const std::uint8_t* stem : Tagged(s, kTagStem)) EXPECT_EQ(stem[stem_field::kVoice], 0);
  after = s.Perform();
  EXPECT_EQ(Heard4(after), Heard4(before));
  relayout.clear();
  EXPECT_EQ(PlayWriteConversionToScore(s.store, after, &relayout), 0);
  EXPECT_TRUE(relayout.empty());
}

// A staff that cannot take the new records (its offsets would pass what a
// record cursor holds) keeps the ones it has, whole.
TEST(ScorePerformance, AFullStaffKeepsItsBeamRecords) {
  RegroupedBeams s;
  while (s.Append(kTagText)) {
  }
  ASSERT_EQ(test::StaffProblem(s.store->cursors[0].pStaff), "");
  const std::vector<std::string> records = s.Records();
  const int bytes = s.RecordBytes();
  PlayWriteConversionToScore(s.store, s.Perform());
  EXPECT_EQ(s.Records(), records);
  EXPECT_EQ(s.RecordBytes(), bytes);
  EXPECT_EQ(test::StaffProblem(s.store->cursors[0].pStaff), "");
}

TEST(ScorePerformance, AMeasureThatCannotBeLaidOutIsSilentAndReported) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Notes(kWhole, {C4});
  s.Bar();
  for (int i = 0; i < 65; ++i) s.Put({.code = 9, .steps = {D4}});  // 65 columns
  s.Bar();
  s.Notes(kWhole, {E4});
  const ScorePerformance p = s.Perform();
  EXPECT_EQ(p.failedMeasures, 1);
  EXPECT_EQ(p.failedWritten, std::vector<int>{1});
  const std::vector<Heard> expected = {{0, 60, 0, 384}, {0, 64, 768, 384}};
  EXPECT_EQ(Heard4(p), expected);
}

// A system opened by a barline, and closed by one with a warning time
// signature after it: the stretches outside the barlines hold no chords and
// take no time, so the music neither starts late nor stops between systems.
TEST(ScorePerformance, StretchesOutsideTheSystemsBarlinesTakeNoTime) {
  Score s;
  s.Bar();
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Notes(kWhole, {C4});
  s.Bar();
  s.Notes(kWhole, {D4});
  s.Bar();
  s.Time(3, 4);
  const std::vector<Heard> expected = {{0, 60, 0, 384}, {0, 62, 384, 384}};
  EXPECT_EQ(Heard4(s.Perform()), expected);
}

// More columns than a measure can lay out: it plays as a silent measure.
void PutTooManyColumns(Score& s) {
  for (int i = 0; i < 65; ++i) s.Put({.code = 9, .steps = {D4}});
}

// Locked to the time signature, a measure shorter than it waits for the
// rest of its beats, but for an opening upbeat and the two parts of a
// measure a repeat sign or a jump splits, which played in turn fill it. A
// measure that takes time without chords (one that cannot be laid out, a
// repeat-last-measure sign) stands between the measures around it, and a
// system break splits nothing.
TEST(ScorePerformance, OnlyWrittenShortMeasuresPlayShortWhenLocked) {
  struct Case {
    const char* name;
    void (*build)(Score&);
    std::vector<std::int64_t> starts;  // of the notes, in ticks
  };
  const Case cases[] = {
      {"an opening upbeat",
       [](Score& s) {
         s.Notes(kQuarter, {C4});
         s.Bar();
         s.Notes(kWhole, {D4});
         s.Bar();
         s.Notes(kWhole, {E4});
       },
       {0, 96, 480}},
      {"a measure read short after the first",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar();
         s.Notes(kQuarter, {D4, E4, F4});
         s.Bar();
         s.Notes(kWhole, {G4});
       },
       {0, 384, 480, 576, 768}},
      {"a measure an opening repeat sign splits",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar();
         s.Notes(kHalf, {D4});
         s.Bar(kBarLeftRepeat);
         s.Notes(kHalf, {E4});
         s.Bar(kBarRightRepeat);
         s.Notes(kWhole, {F4});
       },
       {0, 384, 576, 768, 960}},
      {"D.C. al Fine from a short last measure to the upbeat",
       [](Score& s) {
         s.Notes(kQuarter, {C4});
         s.Bar();
         s.Notes(kWhole, {D4});
         s.Mark(kTagRepe, 5);  // Fine
         s.Bar();
         s.Notes(kQuarter, {E4, F4, G4});
         s.Mark(kTagRepe, 3);  // D.C. al Fine
       },
       {0, 96, 480, 576, 672, 768, 864}},
      {"a measure that cannot be laid out before a short one",
       [](Score& s) {
         PutTooManyColumns(s);
         s.Bar();
         s.Notes(kQuarter, {C4, D4, E4});
         s.Bar();
         s.Notes(kWhole, {F4});
       },
       {384, 480, 576, 768}},
      {"a measure that cannot be laid out between two short ones",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar();
         s.Notes(kQuarter, {C4, D4, E4});
         s.Bar();
         PutTooManyColumns(s);
         s.Bar();
         s.Notes(kQuarter, {F4});
         s.Bar();
         s.Notes(kWhole, {G4});
       },
       {0, 384, 480, 576, 1152, 1536}},
      {"a repeat-last-measure sign between two short measures",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar();
         s.Notes(kQuarter, {C4, D4, E4});
         s.Bar();
         s.Mark(kTagRepe, 10);
         s.Bar();
         s.Notes(kQuarter, {F4});
         s.Bar();
         s.Notes(kWhole, {G4});
       },
       {0, 384, 480, 576, 768, 864, 960, 1152, 1536}},
      {"two short measures either side of a system break",
       [](Score& s) {
         s.Notes(kWhole, {C4});
         s.Bar();
         s.Notes(kQuarter, {D4, E4, F4});
         s.Bar();
         s.NextSystem();
         s.Bar();
         s.Clef(kClefTreble);
         s.Time(4, 4);
         s.Notes(kQuarter, {G4});
         s.Bar();
         s.Notes(kWhole, {A4});
       },
       {0, 384, 480, 576, 768, 1152}},
  };
  for (const Case& c : cases) {
    Score s;
    s.Clef(kClefTreble);
    s.Time(4, 4);
    c.build(s);
    std::vector<std::int64_t> starts;
    for (const PerformedNote& n : s.Perform().notes) starts.push_back(n.start);
    EXPECT_EQ(starts, c.starts) << c.name;
  }
}

TEST(ScorePerformance, DamagedRecordLengthsEndTheStaffWithoutReadingBeyondIt) {
  Score s;
  s.Clef(kClefTreble);
  s.Notes(kQuarter, {C4, D4});
  // A note record that claims more bytes than the staff holds.
  std::uint8_t* r = s.Append(kTagNote);
  r[record_field::kLength] = 250;
  const ScorePerformance p = s.Perform();
  EXPECT_EQ(p.notes.size(), 2u);
}

TEST(ScorePerformance, SongAndFileCarryTempoProgramsVolumesAndNotes) {
  Score s;
  s.store->tempo = -90;
  s.Clef(kClefTreble);
  s.Time(3, 4);
  s.Notes(kQuarter, {C4, E4, G4});
  const ScorePerformance p = s.Perform();
  ASSERT_EQ(p.tempos.size(), 1u);
  EXPECT_EQ(p.tempos[0].beatsPerMinute, 90);

  const std::vector<std::uint8_t> bytes = PlayPerformanceMidiBytes(p);
  midi::CMidDocContext doc;
  midi::MidScopedDocument scope(doc);
  midi::MidReadMidiBytes(bytes, "score.mid");
  std::uint32_t tempo = 0;
  doc.song.GetTempoAt(tempo, 0);
  EXPECT_EQ(tempo, 60'000'000u / 90);
  int numerator = 0, power = 0, clocks = 0, thirtySeconds = 0;
  doc.song.GetTimeSignatureAt(numerator, power, clocks, thirtySeconds, 0);
  EXPECT_EQ(numerator, 3);
  EXPECT_EQ(power, 2);
  ASSERT_EQ(doc.song.CountTracks(), 2);
  std::vector<std::string> events;
  const midi::CMidTrack& t = *doc.song.GetTrack(1);
  for (midi::EventPos at = t.Events().Head(); at; at = t.Events().NextOf(at)) {
    const midi::CMidEvent& e = *t.Events().At(at);
    if (e.IsEndOfTrack() || midi::MidCastToMetaEvent(&e) || (e.IsNote() && e.IsNoteOff())) continue;
    std::string line = std::to_string(e.GetAbsoluteTime()) + " " + std::to_string(e.Kind());
    if (e.IsNote()) line += " " + std::to_string(e.GetKey()) + " " + std::to_string(e.GetDuration());
    events.push_back(line);
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{"0 192", "0 176", "0 176", "0 144 60 96", "96 144 64 96", "192 144 67 96"}));
}

// A key signature at a measure's start is that measure's key, as a time
// signature there is its time: the exported key event is not a measure late.
TEST(ScorePerformance, AKeySignatureAtAMeasuresStartIsThatMeasuresKey) {
  Score s;
  s.Clef(kClefTreble);
  s.Key(2, false);
  s.Time(2, 4);
  s.Notes(kQuarter, {D4, F4});
  s.Bar();
  s.Key(1, true);
  s.Notes(kQuarter, {F4, B4});
  s.Bar();
  s.Notes(kQuarter, {C5, A4});
  const ScorePerformance p = s.Perform();
  std::vector<int> keys;
  for (const PerformedMeasure& m : p.measures) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<int>{2, -1, -1}));
}

// A named part names its instrument on each of its channels, the name led
// by the channel it belongs to and followed by that channel's program.
TEST(ScorePerformance, ANamedPartNamesTheInstrumentOfEachChannelItPlaysOn) {
  for (const std::string& name : {std::string("Clarinet"), std::string()}) {
    ScorePerformance p;
    PerformancePart part;
    part.name = name;
    part.voices[0] = {.channel = 3, .program = 71};
    part.voices[1] = part.voices[0];
    part.voices[2] = {.channel = 5, .program = 68};
    part.voices[3] = part.voices[2];
    part.channel = 3;
    p.parts.push_back(part);

    midi::CMidDocContext doc;
    midi::MidScopedDocument scope(doc);
    midi::MidReadMidiBytes(PlayPerformanceMidiBytes(p), "named.mid");
    ASSERT_EQ(doc.song.CountTracks(), 2);
    std::vector<std::string> start;
    const midi::CMidTrack& t = *doc.song.GetTrack(1);
    for (midi::EventPos at = t.Events().Head(); at; at = t.Events().NextOf(at)) {
      const midi::CMidEvent& e = *t.Events().At(at);
      if (e.IsEndOfTrack() || e.GetAbsoluteTime() > 0) break;
      if (const midi::CMidMetaEvent* m = midi::MidCastToMetaEvent(&e)) {
        if (m->Type() == midi::CMidMetaEvent::kChannelPrefix && m->Data().size() == 1)
          start.push_back("channel " + std::to_string(m->Data()[0]));
        else if (m->Type() == midi::CMidMetaEvent::kInstrument) start.push_back("instrument " + m->Text());
      } else if (const auto* program = dynamic_cast<const midi::CMidProgramEvent*>(&e)) {
        start.push_back("program " + std::to_string(e.GetChannel()) + " " + std::to_string(program->Program()));
      }
    }
    const std::vector<std::string> named = {"channel 3", "instrument Clarinet", "program 3 71",
                                            "channel 5", "instrument Clarinet", "program 5 68"};
    const std::vector<std::string> unnamed = {"program 3 71", "program 5 68"};
    EXPECT_EQ(start, name.empty() ? unnamed : named) << name;
  }
}

TEST(ScorePerformance, AGlissandoCarriesOnAcrossTheBarline) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Notes(kQuarter, {C5});
  s.Put({.code = kQuarter, .steps = {C4}, .stemBytes = {{stem_field::kGlissando, 0x80}}});  // from C4 ...
  s.Bar();
  s.Put({.code = kQuarter, .steps = {G4}, .stemBytes = {{stem_field::kGlissando, 0xC0}}});  // ... up to G4
  s.Put({.code = kQuarter,
         .steps = {A4},
         .stemBytes = {{stem_field::kGlissando, 0x80}}});  // a start whose end never comes
  const ScorePerformance p = s.Perform();
  // Eight semitones share the two quarters, 24 ticks each.
  const std::vector<Heard> expected = {
      {0, 72, 0, 96},   {0, 60, 96, 24},  {0, 61, 120, 24}, {0, 62, 144, 24}, {0, 63, 168, 24},
      {0, 64, 192, 24}, {0, 65, 216, 24}, {0, 66, 240, 24}, {0, 67, 264, 24}, {0, 69, 288, 96},
  };
  EXPECT_EQ(Heard4(p), expected);
  // The first half of the run is heard as the written C4, the rest as the G4.
  EXPECT_EQ(p.notes[1].place.offset, p.notes[4].place.offset);
  EXPECT_NE(p.notes[4].place.offset, p.notes[5].place.offset);
}

TEST(ScorePerformance, LyricsAreSungFromTheirColumnsAndFollowedBackToThem) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  CScoreAccess access(s.header.get(), s.store);
  std::vector<int> columns;
  for (const char* syllable : {"Hel", "lo"}) {
    columns.push_back(s.RecordBytes());
    s.Notes(kQuarter, {C4});
    ASSERT_GT(CVrteHandle(&access, 0, columns.back()).SetText(syllable), 0);
  }
  s.Put({.code = kQuarter, .steps = {D4}, .grace = true});  // a grace column sings nothing
  s.Notes(kQuarter, {E4});
  const ScorePerformance p = s.Perform();
  ASSERT_EQ(p.lyrics.size(), 2u);
  EXPECT_EQ(std::make_tuple(p.lyrics[0].time, p.lyrics[0].text, p.lyrics[0].place.offset),
            std::make_tuple(std::int64_t{0}, std::string("Hel"), columns[0]));
  EXPECT_EQ(std::make_tuple(p.lyrics[1].time, p.lyrics[1].text, p.lyrics[1].place.offset),
            std::make_tuple(std::int64_t{96}, std::string("lo"), columns[1]));

  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  const midi::CMidTrack& t = *doc.song.GetTrack(1);
  EXPECT_TRUE(t.HasLyrics());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> follow;  // message, offset
  for (midi::EventPos at = t.Events().Head(); at; at = t.Events().NextOf(at))
    if (const midi::CMidEvent& e = *t.Events().At(at); e.IsMetaType(midi::CMidMetaEvent::kLyric))
      if (const auto m = PlayFollowMessageOf(e, 1)) follow.emplace_back(m->message, m->wParam);
  EXPECT_EQ(follow, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                        {kFollowLyric, static_cast<std::uint32_t>(columns[0])},
                        {kFollowLyric, static_cast<std::uint32_t>(columns[1])}}));
  doc.BuildLyricLines(false);
  ASSERT_EQ(doc.lyricLines.size(), 1u);
}

// The note-ons of a part's track in the filled song.
std::vector<const midi::CMidNoteEvent*> NoteOns(const midi::CMidTrack& t) {
  std::vector<const midi::CMidNoteEvent*> out;
  for (midi::EventPos at = t.Events().Head(); at; at = t.Events().NextOf(at))
    if (const auto* n = midi::MidCastToNoteEvent(t.Events().At(at)); n && n->IsNoteOn()) out.push_back(n);
  return out;
}

// A grace note before the beat on the key of the note before it: that note
// ends where the grace note starts, so the written file keeps both (the
// writer drops a note-on of a key still sounding).
TEST(ScorePerformance, AGraceNoteBeforeTheBeatEndsTheNoteOfItsKeyBeforeIt) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Notes(kQuarter, {D4});
  s.Put({.code = kEighth, .steps = {D4}, .grace = true});
  s.Notes(kQuarter, {C4});
  const ScorePerformance p = s.Perform({.graceOnBeat = false});
  ASSERT_EQ(Heard4(p), (std::vector<Heard>{{0, 62, 0, 96}, {0, 62, 84, 12}, {0, 60, 96, 96}}));

  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  std::vector<std::uint8_t> bytes;
  {
    midi::MidScopedDocument scope(doc);
    const std::vector<const midi::CMidNoteEvent*> ons = NoteOns(*doc.song.GetTrack(1));
    ASSERT_EQ(ons.size(), 3u);
    ASSERT_NE(ons[0]->GetPartner(), nullptr);
    EXPECT_EQ(ons[0]->GetPartner()->GetAbsoluteTime(), 84u);
    bytes = midi::MidWriteMidiBytes(midi::MidSaveType::Format1);
  }
  midi::CMidDocContext read;
  read.rawEventMode = true;
  midi::MidScopedDocument scope(read);
  ASSERT_EQ(midi::MidReadMidiBytes(bytes, "grace.mid"), "");
  std::vector<std::pair<std::uint32_t, int>> heard;
  for (const midi::CMidNoteEvent* on : NoteOns(*read.song.GetTrack(1)))
    heard.emplace_back(on->GetAbsoluteTime(), on->GetKey());
  EXPECT_EQ(heard, (std::vector<std::pair<std::uint32_t, int>>{{0, 62}, {84, 62}, {96, 60}}));
}

TEST(ScorePerformance, EveryPlayedNoteLeadsBackToItsScoreRecord) {
  Score s(2);
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Trill(true);
  s.Notes(kQuarter, {E4});  // four trill notes of one score note
  s.Trill(false);
  s.Notes(kQuarter, {G4});  // trilled too: the trill sounds up to the column after its end
  s.OnStaff(1);
  s.Clef(kClefBass);
  s.Time(2, 4);
  s.Put({.code = kHalf, .steps = {128, 130}});  // a chord: two notes, two records
  const ScorePerformance p = s.Perform();

  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  for (int part = 0; part < 2; ++part) {
    const midi::CMidTrack& t = *doc.song.GetTrack(part + 1);
    std::vector<ScorePlace> places;
    for (const midi::CMidNoteEvent* on : NoteOns(t)) {
      const auto place = PlayScorePlaceOfEvent(*on);
      ASSERT_TRUE(place);
      const auto same = std::find_if(p.notes.begin(), p.notes.end(), [&](const PerformedNote& n) {
        return n.part == part && n.key == on->GetKey() && n.start == on->GetAbsoluteTime();
      });
      ASSERT_NE(same, p.notes.end());
      EXPECT_EQ(*place, same->place);
      EXPECT_EQ(PlayScorePlaceOfEvent(*on->GetPartner()), place);  // the end too
      if (places.empty() || !(places.back() == *place)) places.push_back(*place);
    }
    // One link a score note: the trill's four notes share theirs.
    EXPECT_EQ(t.ScoreLinks().count, places.size()) << part;
    EXPECT_EQ(midi::MidCountScoreLinksOfSystem(t, midi::MidPackScorePosition(0, 0, 0, 1)), 2);
  }
  // The links stay out of the file: every note reads back, nothing else.
  midi::CMidDocContext back;
  midi::MidScopedDocument backScope(back);
  midi::MidReadMidiBytes(PlayPerformanceMidiBytes(p), "linked.mid");
  EXPECT_EQ(NoteOns(*back.song.GetTrack(1)).size(), 8u);
  EXPECT_EQ(NoteOns(*back.song.GetTrack(2)).size(), 2u);
}

// A measure with the repeat-last-measure sign plays the one before it again
// and carries the sign's mark on its structure link, where the MIDI views
// draw it; the player does not replay the first track's links.
TEST(ScorePerformance, ARepeatedMeasureIsMarkedOnItsStructureLink) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(2, 4);
  s.Notes(kQuarter, {C4, D4});
  s.Bar();
  s.Mark(kTagRepe, 10);  // repeat the last measure
  s.Bar();
  s.Notes(kHalf, {E4});
  const ScorePerformance p = s.Perform();
  const std::vector<Heard> heard = {
      {0, 60, 0, 96}, {0, 62, 96, 96}, {0, 60, 192, 96}, {0, 62, 288, 96}, {0, 64, 384, 192}};
  EXPECT_EQ(Heard4(p), heard);
  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  std::vector<std::pair<std::uint32_t, int>> marks;  // time, repeat-last mark
  for (const midi::CMidScoreNoteLink* l = doc.song.GetTrack(0)->ScoreLinks().first; l; l = l->NextLink())
    marks.emplace_back(l->GetAbsoluteTime(), l->GetLinkFlags() & midi::kLinkRepeatLastMeasure);
  const std::vector<std::pair<std::uint32_t, int>> expected = {{0, 0}, {192, midi::kLinkRepeatLastMeasure}, {384, 0}};
  EXPECT_EQ(marks, expected);
  // The part's track holds no mark: its notes are played as they stand.
  for (const midi::CMidScoreNoteLink* l = doc.song.GetTrack(1)->ScoreLinks().first; l; l = l->NextLink())
    EXPECT_EQ(l->GetLinkFlags() & midi::kLinkRepeatLastMeasure, 0) << l->GetAbsoluteTime();
}

TEST(ScorePerformance, EachPlayedMeasureHasAStructureLinkWithItsPassAndRepeatMarks) {
  Score s;
  s.Notes(kWhole, {C4});
  s.Bar(kBarLeftRepeat);
  s.Notes(kWhole, {D4});
  s.Bar(kBarRightRepeat);
  s.Notes(kWhole, {E4});
  const ScorePerformance p = s.Perform();
  ASSERT_EQ(Played(p), (std::vector<int>{0, 1, 1, 2}));
  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  midi::CMidTrack& structure = *doc.song.GetTrack(0);
  const std::vector<std::uint8_t> file = midi::MidWriteMidiBytes(midi::MidSaveType::Format1);

  // The image fields of a structure link, written out by hand: the context
  // byte 1, the signature 4/4, the extent, the key (section, page, system,
  // part), measure count 1, then the pass mask and the repeat bits.
  constexpr std::size_t kFields = 90;
  auto image = [](std::uint32_t extent, std::uint32_t passMask, std::uint8_t repeat) {
    std::vector<std::uint8_t> b(kFields, 0);
    b[16] = 1;
    b[19] = 4;
    b[20] = 2;
    for (int i = 0; i < 4; ++i) {
      b[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(extent >> (8 * i));
      b[84 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(passMask >> (8 * i));
    }
    b[80] = 1;
    b[88] = repeat;
    return b;
  };
  struct Expected {
    std::uint32_t time;
    std::vector<std::uint8_t> fields;
  };
  // The repeated measure opens and closes the repeat; its second playing is
  // pass 2.
  const Expected expected[] = {{0, image(384, 1, 0)},
                               {384, image(384, 1, kRepeatOpensBit | kRepeatClosesBit)},
                               {768, image(384, 2, kRepeatOpensBit | kRepeatClosesBit)},
                               {1152, image(384, 1, 0)}};
  std::size_t i = 0;
  for (const midi::CMidScoreNoteLink* l = structure.ScoreLinks().first; l; l = l->NextLink(), ++i) {
    ASSERT_LT(i, std::size(expected));
    ASSERT_TRUE(l->IsExtendedLink());
    EXPECT_EQ(l->GetAbsoluteTime(), expected[i].time) << i;
    EXPECT_EQ(l->GetAbsoluteOffset(), p.measures[i].place.offset) << i;
    ByteWriter w(ByteOrder::Little);
    l->WriteImageFields(w);
    EXPECT_EQ(w.data(), expected[i].fields) << i;
  }
  EXPECT_EQ(i, std::size(expected));
  // The links stay out of the file: without them it is the same.
  doc.journaling = false;
  while (structure.ScoreLinks().first) structure.ScoreLinks().first->RemoveFromTrack(&structure, false, nullptr);
  EXPECT_EQ(midi::MidWriteMidiBytes(midi::MidSaveType::Format1), file);
}

TEST(ScorePerformance, FollowMessagesNameTheNoteAndHoldBackForASlowView) {
  Score s(2);
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Notes(kQuarter, {C4, D4, E4, F4});
  s.OnStaff(1);
  s.Clef(kClefBass);
  s.Time(4, 4);
  s.Put({.code = kWhole, .steps = {128}});
  const ScorePerformance p = s.Perform();
  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  const std::vector<const midi::CMidNoteEvent*> ons = NoteOns(*doc.song.GetTrack(2));
  ASSERT_EQ(ons.size(), 1u);
  const midi::CMidNoteEvent& bass = *ons[0];
  const std::uint32_t offset = static_cast<std::uint32_t>(p.notes[1].place.offset);
  ASSERT_EQ(p.notes[1].part, 1);

  EXPECT_EQ(PlayFollowMessageOf(bass), (FollowMessage{kFollowNoteOn, offset, 0x00000001u}));
  EXPECT_EQ(PlayFollowMessageOf(*bass.GetPartner()), (FollowMessage{kFollowNoteOff, offset, 0x00000001u}));
  EXPECT_EQ(PlayPlaceOfPositionWord(0x00000001u, offset), p.notes[1].place);

  // Unacknowledged, the 40th message closes the flow; it opens again once
  // the view is 20 behind.
  midi::ScoreFollowFlow flow;
  for (int i = 1; i < kFollowBacklogLimit; ++i) ASSERT_FALSE(flow.Count()) << i;
  EXPECT_TRUE(flow.Count());
  EXPECT_FALSE(flow.Open());
  for (int i = kFollowBacklogLimit; i > kFollowBacklogResume + 1; --i) EXPECT_FALSE(flow.Acknowledge()) << i;
  EXPECT_TRUE(flow.Acknowledge());
}

// (tag, id, count, place) of the beam records of cursor 0's staff, in order.
std::vector<std::tuple<char, int, int, int>> BeamRows(ScoreStore* store) {
  std::vector<std::tuple<char, int, int, int>> beams;
  const std::uint8_t* records = StoGetStaffRecords(store, 0);
  const int bytes = Get16(store->cursors[0].pStaff, layout::kStaffRecordBytes);
  for (int at = 0; at + 8 <= bytes; at += records[at + record_field::kLength]) {
    const std::uint8_t* r = records + at;
    if (StoTagIs(r, kTagBeam)) beams.emplace_back('b', Get16(r, beam_field::kId), r[beam_field::kCount], 0);
    if (StoTagIs(r, kTagBeamCont))
      beams.emplace_back('c', Get16(r, beam_field::kContId), r[beam_field::kContIndex], r[beam_field::kContLast]);
  }
  return beams;
}

// A quarter, four eighths beamed as one group of id 50 over the barline of
// a 2/4 staff, a quarter.
void FourEighthsOverABarline(Score& s) {
  s.Clef(kClefTreble);
  s.Time(2, 4);
  auto eighth = [&](int step, bool first, int place) {
    s.Put({.code = kEighth, .steps = {step}});
    if (first) {
      std::uint8_t* b = s.Append(kTagBeam);
      Set16(b, beam_field::kId, 50);
      b[beam_field::kCount] = 4;
      b[beam_field::kLevels] = 1;
    } else {
      std::uint8_t* c = s.Append(kTagBeamCont);
      Set16(c, beam_field::kContId, 50);
      c[beam_field::kContIndex] = 4;
      c[beam_field::kContLast] = static_cast<std::uint8_t>(place);
    }
  };
  s.Notes(kQuarter, {C5});
  eighth(C4, true, 0);
  eighth(D4, false, 1);
  s.Bar();
  eighth(E4, false, 2);
  eighth(F4, false, 3);
  s.Notes(kQuarter, {C5});
}

TEST(ScorePerformance, BeamGroupsAreCutAtTheBarlinesTheyCross) {
  Score s;
  FourEighthsOverABarline(s);
  const ScorePerformance before = s.Perform();

  EXPECT_EQ(PlaySplitBeamsAtBarlines(s.store, 0), 1);
  const std::vector<std::tuple<char, int, int, int>> beams = BeamRows(s.store);
  ASSERT_EQ(beams.size(), 4u);
  const int fresh = std::get<1>(beams[2]);
  EXPECT_NE(fresh, 50);
  const std::vector<std::tuple<char, int, int, int>> expected = {
      {'b', 50, 2, 0}, {'c', 50, 2, 1}, {'b', fresh, 2, 0}, {'c', fresh, 2, 1}};
  EXPECT_EQ(beams, expected);
  // Nothing else crosses a barline now; the music is the same.
  EXPECT_EQ(PlaySplitBeamsAtBarlines(s.store, 0), 0);
  EXPECT_EQ(Heard4(s.Perform()), Heard4(before));
}

TEST(ScorePerformance, GroupsCutAtABarlineAreJoinedAgainWhereTheirStemsSaySo) {
  Score s;
  FourEighthsOverABarline(s);
  // Unmarked stems: the cut groups stay apart.
  ASSERT_EQ(PlaySplitBeamsAtBarlines(s.store, 0), 1);
  EXPECT_EQ(PlayJoinBeamsAcrossBarlines(s.store, 0), 0);

  Score marked;
  FourEighthsOverABarline(marked);
  const std::vector<std::tuple<char, int, int, int>> whole = BeamRows(marked.store);
  // The stems either side of the barline carry the joints beaming over
  // it leaves: D runs on to the next member, E comes from the previous.
  std::vector<std::uint8_t*> stems;
  std::uint8_t* records = StoGetStaffRecords(marked.store, 0);
  const int bytes = Get16(marked.store->cursors[0].pStaff, layout::kStaffRecordBytes);
  for (int at = 0; at + 8 <= bytes; at += records[at + record_field::kLength])
    if (StoTagIs(records + at, kTagStem)) stems.push_back(records + at);
  ASSERT_EQ(stems.size(), 6u);
  stems[2][stem_field::kJoints] = stem_field::kJoinsRight;
  stems[3][stem_field::kJoints] = stem_field::kJoinsLeft;
  const ScorePerformance before = marked.Perform();

  ASSERT_EQ(PlaySplitBeamsAtBarlines(marked.store, 0), 1);
  EXPECT_EQ(PlayJoinBeamsAcrossBarlines(marked.store, 0), 1);
  EXPECT_EQ(BeamRows(marked.store), whole);
  EXPECT_EQ(PlayJoinBeamsAcrossBarlines(marked.store, 0), 0);
  EXPECT_EQ(Heard4(marked.Perform()), Heard4(before));
}

TEST(ScorePerformance, UnisonNotesOfTwoVoicesOverlapWithoutLosingEitherNote) {
  // Voice 1 holds C from 0 while voice 2 strikes it again at 240: a hold
  // that ends inside the second note keeps its own end; one that outlasts it
  // ends where it starts (else a file pairs one end with the later start
  // and the first strike is lost).
  struct Case {
    std::int64_t firstLength;
    std::vector<std::string> song;
  };
  for (const Case& c : {Case{480, {"0+480", "240+480"}}, Case{960, {"0+240", "240+480"}}}) {
    SCOPED_TRACE(c.firstLength);
    ScorePerformance p;
    p.parts.push_back({});
    PerformedNote a, b;
    a.key = b.key = 60;
    a.start = 0, a.length = c.firstLength;
    b.voice = 1, b.start = 240, b.length = 480;
    p.notes = {a, b};
    midi::CMidDocContext doc;
    PlayFillSong(p, doc);
    ASSERT_EQ(doc.song.CountTracks(), 2);
    const midi::CMidTrack& t = *doc.song.GetTrack(1);
    std::vector<std::string> notes;
    for (midi::EventPos at = t.Events().Head(); at; at = t.Events().NextOf(at)) {
      const midi::CMidEvent& e = *t.Events().At(at);
      if (e.IsNote() && e.IsNoteOn())
        notes.push_back(std::to_string(e.GetAbsoluteTime()) + "+" + std::to_string(e.GetDuration()));
    }
    EXPECT_EQ(notes, c.song);
  }
}

// Two one-staff parts, each playing two quarters on its own channel.
struct TwoParts {
  Score s{2};
  ScorePerformance p;
  TwoParts() {
    s.Clef(kClefTreble);
    s.Time(4, 4);
    s.Notes(kQuarter, {C4, D4});
    s.OnStaff(1);
    s.Clef(kClefTreble);
    s.Time(4, 4);
    s.Notes(kQuarter, {E4, F4});
    // Each staff's first voice in use on a channel of its own.
    for (int position : {0, 1}) {
      StoSetVoicesInUse(s.store, 0, position, 0, 1);
      StoSetVoiceCell(s.store, 0, position, 0, 0, position, 1);
    }
    p = s.Perform();
  }
};

TEST(ScoreVoiceSettings, AChannelsValueGoesIntoItsVoicesAndTheNextConversion) {
  struct Case {
    VoiceSetting setting;
    int value;
    VoiceOutput expected;  // the second part's voice 0 afterwards
  };
  const Case cases[] = {
      {VoiceSetting::Volume, 70, {.channel = 1, .volume = 70}},
      {VoiceSetting::Program, 40, {.channel = 1, .program = 40}},
      {VoiceSetting::Pan, 34, {.channel = 1, .pan = 34}},
      {VoiceSetting::Mute, 1, {.channel = 1, .muted = true}},
      {VoiceSetting::Transposition, -2, {.channel = 1, .transposition = -2}},
  };
  for (const Case& c : cases) {
    TwoParts t;
    ASSERT_EQ(t.p.parts.size(), 2u);
    ASSERT_EQ(t.p.parts[1].voices[0], (VoiceOutput{.channel = 1}));
    const VoiceOutput first = t.p.parts[0].voices[0];
    EXPECT_GT(PlayStoreVoiceSetting(t.s.store, t.p, -1, 1, c.setting, c.value), 0);
    EXPECT_EQ(t.p.parts[1].voices[0], c.expected) << static_cast<int>(c.setting);
    EXPECT_EQ(t.p.parts[0].voices[0], first);
    const ScorePerformance again = t.s.Perform();
    EXPECT_EQ(again.parts[1].voices, t.p.parts[1].voices);
    if (c.setting == VoiceSetting::Transposition) {
      const std::vector<Heard> expected = {{0, 60, 0, 96}, {1, 62, 0, 96}, {0, 62, 96, 96}, {1, 63, 96, 96}};
      EXPECT_EQ(Heard4(again), expected);
    }
  }
}

// A voice given its first chords takes the score's next free port and
// channel into its entry: never the drum channel, never a pair another voice
// entry holds (in use or not), and a voice without chords takes none. The
// next conversion plays it there.
TEST(ScoreVoiceSettings, VoicesWithChordsAndNoChannelTakeTheNextFreeOne) {
  struct Case {
    const char* what;
    std::vector<int> held;  // channels of row 0 held by entries not in use
  };
  for (const Case& c : {Case{"a few held", {1}}, Case{"all below the drums held", {1, 2, 3, 4, 5, 6, 7, 8}}}) {
    TwoParts t;
    ScoreStore* store = t.s.store;
    // Staff 0's chords go to voice 1; staff 1's voice 0 loses its channel.
    t.s.OnStaff(0);
    t.s.Put({.code = kHalf, .steps = {G4}, .voice = 0x41});  // the user's voice 2
    Set16(store->cursors[0].pStaff, layout::kStaffVoiceCounts + 2, 1);
    t.s.OnStaff(1);
    Set16(store->cursors[0].pStaff, layout::kStaffVoiceCounts, 2);
    StoResetCursor(store, 0);
    ASSERT_TRUE(StoSeekSection(store, 0, 0));
    std::uint8_t* lost = StoGetVoiceEntry(store, 0, 1, 0);
    lost[voice::kRow] = lost[voice::kChannel] = 255;
    lost[voice::kInUse] = 0;
    StoResetChannelState(store);
    ASSERT_TRUE(StoSetVoiceCell(store, 0, 0, 0, 0, 0, 1));
    ASSERT_TRUE(StoSetVoicesInUse(store, 0, 0, 0, 1));
    // Entries of staff positions the system does not show hold them.
    std::set<int> taken{0};
    for (std::size_t i = 0; i < c.held.size(); ++i) {
      std::uint8_t* e = StoGetVoiceEntry(store, 0, 2 + static_cast<int>(i / 4), static_cast<int>(i % 4));
      e[voice::kRow] = 0;
      e[voice::kChannel] = static_cast<std::uint8_t>(c.held[i]);
      taken.insert(c.held[i]);
    }

    EXPECT_EQ(PlayGiveNewVoicesChannels(store), 2) << c.what;
    StoResetCursor(store, 0);
    ASSERT_TRUE(StoSeekSection(store, 0, 0));
    std::set<int> given;
    for (auto [position, v] : {std::pair{0, 1}, std::pair{1, 0}}) {
      const std::uint8_t* e = StoGetVoiceEntry(store, 0, position, v);
      EXPECT_EQ(e[voice::kRow], 0) << c.what;
      EXPECT_NE(e[voice::kChannel], 9) << c.what;
      EXPECT_LT(e[voice::kChannel], 16) << c.what;
      EXPECT_EQ(taken.count(e[voice::kChannel]), 0u) << c.what << " " << int{e[voice::kChannel]};
      given.insert(e[voice::kChannel]);
    }
    EXPECT_EQ(given.size(), 2u) << c.what;
    EXPECT_EQ(StoGetVoiceEntry(store, 0, 1, 1)[voice::kChannel], 255) << c.what;  // no chords
    const ScorePerformance p = t.s.Perform();
    ASSERT_EQ(p.parts.size(), 2u);
    EXPECT_EQ(p.parts[0].voices[1].channel, StoGetVoiceEntry(store, 0, 0, 1)[voice::kChannel]) << c.what;
    EXPECT_EQ(p.parts[1].voices[0].channel, StoGetVoiceEntry(store, 0, 1, 0)[voice::kChannel]) << c.what;
    // Nothing left to give.
    EXPECT_EQ(PlayGiveNewVoicesChannels(store), 0) << c.what;
  }
}

// A note typed into a staff asks only for that staff's voices: another
// staff's voice without a channel waits for its own edit.
TEST(ScoreVoiceSettings, AStaffsNewVoicesTakeChannelsAndNoOtherStaffs) {
  TwoParts t;
  ScoreStore* store = t.s.store;
  t.s.OnStaff(0);
  t.s.Put({.code = kHalf, .steps = {G4}, .voice = 0x41});
  Set16(store->cursors[0].pStaff, layout::kStaffVoiceCounts + 2, 1);
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0));
  std::uint8_t* other = StoGetVoiceEntry(store, 0, 1, 0);
  other[voice::kRow] = other[voice::kChannel] = 255;
  t.s.OnStaff(1);
  Set16(store->cursors[0].pStaff, layout::kStaffVoiceCounts, 2);
  t.s.OnStaff(0);
  EXPECT_EQ(PlayGiveStaffVoicesChannels(store, 0), 1);
  StoResetCursor(store, 3);
  ASSERT_TRUE(StoSeekSection(store, 3, 0));
  const std::uint8_t* given = StoGetVoiceEntry(store, 3, 0, 1);
  EXPECT_LT(given[voice::kChannel], 16);
  EXPECT_NE(given[voice::kChannel], 9);
  EXPECT_NE(given[voice::kChannel], StoGetVoiceEntry(store, 3, 0, 0)[voice::kChannel]);
  EXPECT_EQ(StoGetVoiceEntry(store, 3, 1, 0)[voice::kChannel], 255);
  // The walking cursor is not the caller's.
  EXPECT_EQ(PlayGiveStaffVoicesChannels(store, 3), 0);
  t.s.OnStaff(1);
  EXPECT_EQ(PlayGiveStaffVoicesChannels(store, 0), 1);
}

// A voice on the second row plays on the second output port: its note-ons
// carry port 1 in their play messages; the other part stays on port 0.
TEST(ScoreVoiceSettings, AVoicesRowChoosesItsOutputPort) {
  TwoParts t;
  StoResetCursor(t.s.store, 0);
  ASSERT_TRUE(StoSeekSection(t.s.store, 0, 0));
  ASSERT_TRUE(StoSetVoiceCell(t.s.store, 0, 1, 0, 1, 4, 1));  // row 1, channel 4
  ScorePerformance p = t.s.Perform();
  ASSERT_EQ(p.parts.size(), 2u);
  EXPECT_EQ(std::make_pair(p.parts[0].voices[0].port, p.parts[0].voices[0].channel), std::make_pair(0, 0));
  EXPECT_EQ(std::make_pair(p.parts[1].voices[0].port, p.parts[1].voices[0].channel), std::make_pair(1, 4));
  // A voice without notes sounds where its part does, also after a setting
  // of that channel went into the score.
  EXPECT_EQ(std::make_pair(p.parts[1].voices[3].port, p.parts[1].voices[3].channel), std::make_pair(1, 4));
  EXPECT_GT(PlayStoreVoiceSetting(t.s.store, p, 1, 4, VoiceSetting::Volume, 90), 0);
  EXPECT_EQ(p.parts[1].voices[0].volume, 90);
  EXPECT_EQ(std::make_pair(p.parts[1].voices[3].port, p.parts[1].voices[3].channel), std::make_pair(1, 4));
  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  ASSERT_EQ(doc.song.CountTracks(), 3);
  const std::pair<int, int> expected[] = {{0, 0}, {1, 4}};  // port, channel
  for (int part = 0; part < 2; ++part) {
    const auto notes = NoteOns(*doc.song.GetTrack(part + 1));
    ASSERT_EQ(notes.size(), 2u) << part;
    for (const midi::CMidNoteEvent* n : notes) {
      const std::uint32_t message = n->GetPlayMessage();
      EXPECT_EQ(std::make_pair(static_cast<int>(message >> 24), static_cast<int>(message & 15)), expected[part])
          << part;
    }
  }
}

// The console names a channel by its port too: a change to channel 1 of
// port 1 leaves channel 1 of port 0 alone, and a port chosen for a channel
// moves its voices to that port's row.
TEST(ScoreVoiceSettings, AChannelIsNamedWithItsPort) {
  TwoParts t;
  StoResetCursor(t.s.store, 0);
  ASSERT_TRUE(StoSeekSection(t.s.store, 0, 0));
  ASSERT_TRUE(StoSetVoiceCell(t.s.store, 0, 0, 0, 0, 1, 1));  // row 0, channel 1
  ASSERT_TRUE(StoSetVoiceCell(t.s.store, 0, 1, 0, 1, 1, 1));  // row 1, channel 1
  ScorePerformance p = t.s.Perform();
  ASSERT_EQ(p.parts.size(), 2u);
  constexpr std::uint16_t kPort1Channel1 = 1 * 16 + 1;
  EXPECT_GT(PlayStoreVoiceSetting(t.s.store, p, -1, kPort1Channel1, VoiceSetting::Program, 40), 0);
  EXPECT_EQ(p.parts[0].voices[0].program, 0);
  EXPECT_EQ(p.parts[1].voices[0].program, 40);
  // Voices whose port is not enabled play on another one: a key whose port
  // no voice names reaches the voices of its channel.
  EXPECT_GT(PlayStoreVoiceSetting(t.s.store, p, -1, 2 * 16 + 1, VoiceSetting::Volume, 70), 0);
  EXPECT_EQ(p.parts[0].voices[0].volume, 70);
  EXPECT_EQ(p.parts[1].voices[0].volume, 70);

  EXPECT_GT(PlayStoreVoiceSetting(t.s.store, p, 1, kPort1Channel1, VoiceSetting::Port, 3), 0);
  EXPECT_EQ(p.parts[1].voices[0], (VoiceOutput{.port = 3, .channel = 1, .program = 40, .volume = 70}));
  EXPECT_EQ(p.parts[0].voices[0].port, 0);
  const ScorePerformance again = t.s.Perform();
  EXPECT_EQ(again.parts[1].voices[0], p.parts[1].voices[0]);
  EXPECT_EQ(again.parts[0].voices[0], p.parts[0].voices[0]);
  // A port past the output rows is refused.
  EXPECT_EQ(PlayStoreVoiceSetting(t.s.store, p, 1, 3 * 16 + 1, VoiceSetting::Port, 32), 0);
}

TEST(ScoreVoiceSettings, SoloChannelsAndTheNamedPart) {
  {
    TwoParts t;
    // Only part 0's voices are looked at: none plays on channel 1.
    EXPECT_EQ(PlayStoreVoiceSetting(t.s.store, t.p, 0, 1, VoiceSetting::Volume, 70), 0);
    EXPECT_EQ(t.p.parts[1].voices[0].volume, 100);
    // Solo on channel 1 silences the other part.
    EXPECT_GT(PlayStoreVoiceSetting(t.s.store, t.p, -1, 1, VoiceSetting::Solo, 1), 0);
    EXPECT_TRUE(t.p.parts[0].voices[0].muted);
    EXPECT_FALSE(t.p.parts[1].voices[0].muted);
    EXPECT_GT(PlayStoreVoiceSetting(t.s.store, t.p, -1, 1, VoiceSetting::Solo, 0), 0);
    EXPECT_FALSE(t.p.parts[0].voices[0].muted);
  }
  {
    TwoParts t;
    // A voice moved onto a channel in use takes that channel's settings.
    ASSERT_GT(PlayStoreVoiceSetting(t.s.store, t.p, -1, 0, VoiceSetting::Program, 40), 0);
    EXPECT_GT(PlayStoreVoiceSetting(t.s.store, t.p, 1, 1, VoiceSetting::Channel, 0), 0);
    EXPECT_EQ(t.p.parts[1].voices[0], (VoiceOutput{.channel = 0, .program = 40}));
    EXPECT_EQ(t.p.parts[1].channel, 0);
    const ScorePerformance again = t.s.Perform();
    EXPECT_EQ(again.parts[1].voices[0], t.p.parts[1].voices[0]);
    EXPECT_EQ(PlayStoreVoiceSetting(t.s.store, t.p, 1, 0, VoiceSetting::Channel, 16), 0);
  }
}

// A velocity edited on the MIDI side moves the note's written velocity by the
// change, so the marks over the note still act on it once.
TEST(ScoreWriteBack, AnEditedVelocityMovesTheWrittenOneByTheChange) {
  Score s;
  s.Clef(kClefTreble);
  s.Time(4, 4);
  s.Hairpin(true, 1);
  s.Notes(kQuarter, {C4, D4, E4, F4});
  s.Bar();
  s.Hairpin(false, 1);
  s.Notes(kWhole, {G4});
  ScorePerformance p = s.Perform();
  auto velocities = [](const ScorePerformance& q) {
    std::vector<int> out;
    for (const PerformedNote& n : q.notes) out.push_back(n.velocity);
    return out;
  };
  ASSERT_EQ(velocities(p), (std::vector<int>{50, 68, 86, 105, 85}));

  midi::CMidDocContext doc;
  PlayFillSong(p, doc);
  midi::MidScopedDocument scope(doc);
  midi::CMidTrack& t = *doc.song.GetTrack(1);
  const std::vector<const midi::CMidNoteEvent*> ons = NoteOns(t);
  ASSERT_EQ(ons.size(), 5u);
  const_cast<midi::CMidNoteEvent*>(ons[1])->SetVelocity(78);
  const_cast<midi::CMidNoteEvent*>(ons[4])->SetVelocity(60);
  EXPECT_EQ(PlayWriteTrackVelocitiesToScore(s.store, p, t), 2);
  EXPECT_EQ(PlayWriteTrackVelocitiesToScore(s.store, p, t), 0) << "an edit is written once";
  EXPECT_EQ(velocities(s.Perform()), (std::vector<int>{50, 78, 86, 105, 60}));
}

// A score of 20 staves or more is converted under the progress dialog, a
// step a staff; a smaller one without it.
TEST(ScorePerformance, ALargeScoreShowsItsProgressAStaffAStep) {
  struct Recorder : IConversionProgress {
    std::vector<std::string> calls;
    int steps = 0;
    void Begin(int id, int staves) override { calls.push_back(std::to_string(id) + " " + std::to_string(staves)); }
    void Step() override { ++steps; }
    void End() override { calls.push_back("end"); }
  };
  for (int staves : {19, 20}) {
    test::StoreFixture f;
    if (staves == 19) f.BuildSystem({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    else f.BuildSystem({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    Recorder progress;
    PlayConvertScore(f.store, {}, &progress);
    if (staves < 20) {
      EXPECT_TRUE(progress.calls.empty());
      EXPECT_EQ(progress.steps, 0);
    } else {
      EXPECT_EQ(progress.calls, (std::vector<std::string>{"256 20", "end"}));
      EXPECT_EQ(progress.steps, 20);
    }
  }
}

}  // namespace
}  // namespace qv::playback
