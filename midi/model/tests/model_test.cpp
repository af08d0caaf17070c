/*
 * These tests check the model's events, tracks, journal, time formats and measure map by making
 * small edits and reading the result back. Doc makes its context the current document of the
 * thread, and free functions such as MidGetSongLength and MidJournalBeginGroup work on that
 * document without being handed it. An insert returns a position id, and the tests look up the
 * stored event through it, since the local event only supplies the values. Undo tests close a
 * group before they replay it, and measure tests call UpdateSongExtent after an edit, before they
 * read the map.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/model/tests/test_doc.h"

namespace qv::midi {
namespace {

using testing::Doc;

TEST(MidEvent, ParentChainTimesAndOffsets) {
  Doc d;
  CMidControlEvent parent(0, 7, 100), child(0, 7, 90);
  parent.SetTime(100);
  child.SetTime(20);
  // With true as its last argument SetParent keeps the child's absolute time, so the stored time
  // becomes 20 - 100, wrapped as an unsigned number. With false, as below, the stored 20 is kept
  // and counts from the parent: 100 + 20 = 120.
  child.SetParent(&parent, false, true);
  EXPECT_EQ(child.GetAbsoluteTime(), 20u);
  EXPECT_EQ(child.Time(), static_cast<std::uint32_t>(20 - 100));
  CMidControlEvent other(0, 7, 1);
  other.SetTime(20);
  other.SetParent(&parent, false, false);
  EXPECT_EQ(other.GetAbsoluteTime(), 120u);
  // A time before the song's start is held at 0.
  other.SetAbsoluteTime(-5);
  EXPECT_EQ(other.GetAbsoluteTime(), 0u);
  parent.SetAbsoluteOffset(65535);
  other.SetAbsoluteOffset(3);
  // The offset is kept relative to the parent: 3 - 65535 = -65532, which is 4 in 16 bits.
  EXPECT_EQ(other.ScoreOffset(), 4);  // 16-bit wrap
  CMidControlEvent lone;
  // An event with neither parent nor track still moves the end of the current document's song.
  lone.SetAbsoluteTime(20000);
  EXPECT_EQ(MidGetSongLength(), 20000);
}

TEST(MidEvent, EqualTimeInsertionOrder) {
  Doc d;
  CMidTrack& t = d.Track(1);
  CMidControlEvent a(0, 1, 1), b(0, 2, 2), c(0, 3, 3);
  for (auto* e : {&a, &b, &c}) e->SetTime(96);
  EventPos ia = a.InsertIntoTrack(t, true, false, 0, false, false, false);
  EventPos ib = b.InsertIntoTrack(t, true, false, 0, false, false, false);
  EventPos ic = c.InsertIntoTrack(t, false, false, 0, false, false, false);
  // forward lands before events of its time, backward after them
  std::vector<EventPos> order;
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) order.push_back(p);
  // Slot 0 is an event the track had before, so the three new ones are expected from slot 1 on.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[1], ib);
  EXPECT_EQ(order[2], ia);
  EXPECT_EQ(order[3], ic);
  EXPECT_TRUE(t.Events().TailObject()->IsEndOfTrack());
  EXPECT_EQ(t.Events().TailObject()->GetAbsoluteTime(), 96u);  // end of track moved to the new event
}

TEST(MidEvent, ReplaceKeepsTheLastMatch) {
  Doc d;
  d.ctx.journaling = false;
  CMidTrack& t = *d.ctx.song.GetTrack(d.ctx.song.AddTrack(false, kNoTrack, false, false));
  CMidControlEvent a(0, 7, 10), b(0, 7, 20);
  a.SetTime(50);
  b.SetTime(50);
  // AttachToTrack adds the event without replacing, which lets two equal controllers stand at tick
  // 50 for the test.
  a.AttachToTrack(t, false, 0);
  EventPos second = b.AttachToTrack(t, false, 0);
  CMidControlEvent n(0, 7, 99);
  n.SetTime(50);
  // With replace on, the new event takes over the id of the second match and the first is removed,
  // so an id held for the later event stays valid.
  EXPECT_EQ(n.InsertIntoTrack(t, true, true, 0, false, false, false), second);
  int count = 0;
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p))
    if (auto* cc = MidCastToControlEvent(t.Events().At(p))) {
      ++count;
      EXPECT_EQ(cc->Value(), 99);
    }
  EXPECT_EQ(count, 1);
}

TEST(MidJournal, UndoRedoRestoresSameIdAfterSameNeighbour) {
  Doc d;
  CMidTrack& t = d.Track(1);
  CMidControlEvent a(0, 1, 1), b(0, 2, 2);
  a.SetTime(10);
  b.SetTime(20);
  // Each insert gets its own group, which makes it an undo step of its own.
  MidJournalBeginGroup(nullptr, 0);
  EventPos ia = a.InsertIntoTrack(t, true, false, 0, false, false, false);
  MidJournalEndGroup(nullptr, 0);
  MidJournalBeginGroup(nullptr, 0);
  EventPos ib = b.InsertIntoTrack(t, true, false, 0, false, false, false);
  MidJournalEndGroup(nullptr, 0);
  // Kept to show that redo puts the same object back and not an equal copy, so pointers and ids
  // from before the undo hold again.
  CMidEvent* original = t.GetEventById(ib);
  // Replaying a group takes it from one journal and fills the other with the way back, which is
  // what lets the redo below work.
  ASSERT_EQ(d.ctx.song.Undo().ReplayLastGroup(&d.ctx.song.Redo()), 1);
  EXPECT_EQ(t.GetEventById(ib), nullptr);
  EXPECT_NE(t.GetEventById(ia), nullptr);  // only the newer group undone
  ASSERT_EQ(d.ctx.song.Redo().ReplayLastGroup(&d.ctx.song.Undo()), 1);
  EXPECT_EQ(t.GetEventById(ib), original);
  EXPECT_EQ(t.Events().PrevOf(ib), ia);
  // a new edit empties redo
  d.ctx.song.Undo().ReplayLastGroup(&d.ctx.song.Redo());
  EXPECT_FALSE(d.ctx.song.Redo().IsEmpty());
  CMidControlEvent c(0, 3, 3);
  // Inserted outside a group, yet still journaled: that is enough to drop what could be redone.
  c.InsertIntoTrack(t, true, false, 0, false, false, false);
  EXPECT_TRUE(d.ctx.song.Redo().IsEmpty());
}

TEST(MidJournal, EmptyGroupLeavesNoTrace) {
  Doc d;
  std::size_t before = d.ctx.song.Undo().Count();
  MidJournalBeginGroup(nullptr, 0);
  // Groups nest, and every begin needs its end. The outer end returns 0 and adds no entry because
  // nothing was edited in between.
  MidJournalBeginGroup(nullptr, 0);
  MidJournalEndGroup(nullptr, 0);
  EXPECT_EQ(MidJournalEndGroup(nullptr, 0), 0);
  EXPECT_EQ(d.ctx.song.Undo().Count(), before);
}

TEST(MidJournal, ChangeAndTrackAddUndo) {
  Doc d;
  CMidTrack& t = d.Track(1);
  // The note goes in unjournaled, so the only step to undo afterwards is the change of velocity.
  d.ctx.journaling = false;
  CMidNoteEvent on(true, 0, 64, 100);
  on.SetTime(0);
  EventPos id = on.InsertIntoTrack(t, true, false, 0, false, false, false, 96);
  d.ctx.journaling = true;
  CMidEvent* note = t.GetEventById(id);
  {
    MidJournalGroup group;
    // This must come before the change, because it records the event as it is now; called after
    // SetVelocity it would record 30, and the undo would bring back 30 instead of 100.
    note->JournalChange(nullptr);
    note->SetVelocity(30);
  }
  d.ctx.song.Undo().ReplayLastGroup(&d.ctx.song.Redo());
  EXPECT_EQ(t.GetEventById(id)->GetVelocity(), 100);

  int added = d.ctx.song.AddTrack(true, kNoTrack, true, true);
  // A new document already has tracks 0 and 1, so the next free index is 2.
  ASSERT_EQ(added, 2);
  d.ctx.song.Undo().ReplayLastGroup(&d.ctx.song.Redo());
  EXPECT_EQ(d.ctx.song.GetTrack(2), nullptr);
  d.ctx.song.Redo().ReplayLastGroup(&d.ctx.song.Undo());
  ASSERT_NE(d.ctx.song.GetTrack(2), nullptr);
  // Redo brings the track back with its contents, not as an empty slot.
  EXPECT_TRUE(d.ctx.song.GetTrack(2)->Events().TailObject()->IsEndOfTrack());
}

// The events at a track's start, as text: channel prefixes, instrument
// names and program changes.
std::vector<std::string> TrackStart(const CMidTrack& t) {
  std::vector<std::string> out;
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
    const CMidEvent* e = t.Events().At(p);
    // Events are in time order, so the first one after tick 0 ends the list. Other kinds of event
    // at tick 0 are passed over in silence.
    if (e->GetAbsoluteTime() > 0) break;
    if (const CMidMetaEvent* m = MidCastToMetaEvent(e); m && m->Type() == CMidMetaEvent::kChannelPrefix)
      out.push_back("prefix " + std::to_string(m->Data().at(0)));
    else if (m && m->Type() == CMidMetaEvent::kInstrument) out.push_back("name " + m->Text());
    else if (const CMidProgramEvent* pc = MidCastToProgramEvent(const_cast<CMidEvent*>(e)))
      out.push_back("program " + std::to_string(pc->GetChannel()) + " " + std::to_string(pc->Program()));
  }
  return out;
}

// A channel's instrument is its program change at the start with the name
// just before it, tied to the channel by a prefix; set again, it is renamed
// in place. One undo step takes it back.
TEST(MidTrack, AChannelsInstrumentIsItsProgramWithItsNameAndChannelBeforeIt) {
  struct Case {
    const char* what;
    // The calls of a case run in turn on one track. In the last case the program change is already
    // there, so the second call changes it from 5 to 46 and puts the prefix and the name before
    // it.
    std::vector<std::pair<std::string, int>> calls;  // name, program, on channel 2
    std::vector<std::string> start;
  };
  const Case cases[] = {
      {"an empty track", {{"oboe", 68}}, {"prefix 2", "name oboe", "program 2 68"}},
      {"set twice: renamed in place",
       {{"oboe", 68}, {"cor anglais", 69}},
       {"prefix 2", "name cor anglais", "program 2 69"}},
      {"without a name: the program only", {{"", 5}}, {"program 2 5"}},
      {"a name added later", {{"", 5}, {"harp", 46}}, {"prefix 2", "name harp", "program 2 46"}},
  };
  for (const Case& c : cases) {
    Doc d;
    CMidTrack& t = d.Track(1);
    for (const auto& [name, program] : c.calls) ASSERT_TRUE(t.SetChannelInstrument(2, name, program, true)) << c.what;
    EXPECT_EQ(TrackStart(t), c.start) << c.what;
  }
  // Another channel's prefix and name stay its own.
  Doc d;
  CMidTrack& t = d.Track(1);
  ASSERT_TRUE(t.SetChannelInstrument(1, "flute", 73, false));
  ASSERT_TRUE(t.SetChannelInstrument(2, "horn", 60, false));
  const auto joined = [&] {
    std::string all;
    for (const std::string& e : TrackStart(t)) all += e + "|";
    return all;
  };
  EXPECT_EQ(TrackStart(t).size(), 6u);
  // Only the three events of one channel must stand together in this order; which channel comes
  // first is left open, hence a search and not a full comparison.
  EXPECT_NE(joined().find("prefix 1|name flute|program 1 73|"), std::string::npos) << joined();
  EXPECT_NE(joined().find("prefix 2|name horn|program 2 60|"), std::string::npos) << joined();
  // The second call wrote three events without a group around it here, yet one undo removes them
  // all and leaves the flute as it was.
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(joined(), "prefix 1|name flute|program 1 73|");
}

TEST(MidSong, TrackAddressing) {
  CMidDocContext ctx;
  MidScopedDocument scope(ctx);
  // The indexes leave gaps on purpose. An ordinal counts only the tracks that exist, so track 5 is
  // number 2, after tracks 0 and 2.
  for (int i : {0, 2, 5}) ctx.song.AddTrack(false, i, false, false);
  EXPECT_EQ(ctx.song.CountTracks(), 3);
  EXPECT_EQ(ctx.song.GetNextTrackIndex(2), 5);
  EXPECT_EQ(ctx.song.GetTrackOrdinal(5), 2);
  EXPECT_EQ(ctx.song.GetLastTrackIndex(), 5);
  EXPECT_EQ(ctx.song.GetTrack(127), nullptr);
  ctx.song.RemoveTrack(5, false, false);
  // Removing the last track drops the empty slots behind track 2 as well, leaving slots 0 to 2.
  EXPECT_EQ(ctx.song.TrackSlots(), 3);
  ctx.song.CreateTrackAt(false, 1);
  // An index of -1 is accepted and gives a track that reports -1 as its own index, whereas 127
  // above gives null.
  EXPECT_EQ(ctx.song.GetTrack(-1)->Index(), -1);
}

TEST(MidTime, FormatsAndParses) {
  Doc d;
  // 500 is one measure of 384, one beat of 96 and 20 ticks. A position counts measures and beats
  // from 1, giving 2:2:020; with the last argument true they count from 0, giving 1:1:020.
  EXPECT_EQ(MidFormatTime(500), "2:2:020");
  EXPECT_EQ(MidFormatTime(500, MidTimeFormat::MeasureBeat), "2 : 2");
  EXPECT_EQ(MidFormatTime(500, MidTimeFormat::Document, true), "1:1:020");
  struct {
    const char* text;
    std::uint32_t ticks;
  } cases[] = {{"2:2:20", 500}, {"2 : 2", 480}, {"2", 384}, {"2 2", kNoTime}, {"2:2:20x", kNoTime}, {"2;2", kNoTime}};
  for (auto& c : cases) EXPECT_EQ(MidParseTime(c.text), c.ticks) << c.text;
  EXPECT_EQ(MidParseTime(MidFormatTime(500)), 500u);
  struct {
    std::int64_t t, grid, near, up;
  } grid[] = {{11, 24, 0, 24}, {12, 24, 24, 24}, {35, 24, 24, 48}, {36, 24, 48, 48}, {1, 24, 0, 24}, {24, 24, 24, 24}};
  for (auto& g : grid) {
    EXPECT_EQ(MidTicksToGrid(g.t, 0, g.grid), g.near);
    EXPECT_EQ(MidTicksToGridUp(g.t, 0, g.grid), g.up);
  }
  d.ctx.snapOn = false;
  // A grid of 0 with snapping off leaves the tick unchanged.
  EXPECT_EQ(MidTicksToGrid(13, 0, 0), 13);
}

TEST(MidTime, Velocities) {
  Doc d;
  // This is a display setting outside the document; it is switched back below, before plain
  // numbers are parsed.
  MidDisplay().velocityPercent = true;
  EXPECT_EQ(MidFormatVelocity(127), "100 %");
  struct {
    const char* text;
    int v;
  } pct[] = {{"50", 64}, {"50 %", 64}, {"0", -1}, {"50x", -1}, {"250", -1}};
  for (auto& c : pct) EXPECT_EQ(MidParseVelocity(c.text), c.v) << c.text;
  MidDisplay().velocityPercent = false;
  EXPECT_EQ(MidParseVelocity("300"), -1);
  EXPECT_EQ(MidParseVelocity("64 "), 64);
}

TEST(MidTiming, NewSongAndMeasureMap) {
  Doc d;
  std::uint32_t tempo = 0;
  d.ctx.song.GetTempoAt(tempo, 0);
  EXPECT_EQ(tempo, 500000u);
  const CMidMeasure& m0 = d.ctx.measureMap.GetMeasure(0);
  EXPECT_EQ(m0.length, 384u);
  // At 500000 us a quarter there are two quarters a second, each of 96 ticks: 192.
  EXPECT_EQ(m0.ticksPerSecond, 192u);
  // a mid-bar signature takes effect at the next barline
  d.ctx.song.InsertTimeSignature(3, 2, 0, 8, 200);
  d.ctx.UpdateSongExtent();
  EXPECT_EQ(d.ctx.measureMap.GetMeasure(0).length, 384u);
  EXPECT_EQ(d.ctx.measureMap.GetMeasureStart(1), 384);
  EXPECT_EQ(d.ctx.measureMap.GetMeasure(1).length, 288u);
  // so does a mid-bar tempo: a quarter of 250000 us is 384 ticks a second
  d.ctx.song.InsertTempo(250000, 200, true, false, 0, false, 0);
  d.ctx.UpdateSongExtent();
  EXPECT_EQ(d.ctx.measureMap.GetMeasure(0).ticksPerSecond, 192u);
  EXPECT_EQ(d.ctx.measureMap.GetMeasure(1).ticksPerSecond, 384u);
  // the map ends one measure past the song
  const CMeasureMap& map = d.ctx.measureMap;
  EXPECT_GT(map.GetMeasureEnd(map.Count() - 1), d.ctx.songLength);
  // The last measure may start no more than one 288-tick measure after the song's end, so the map
  // does not run on further than needed.
  EXPECT_LE(map.GetMeasureStart(map.Count() - 1), d.ctx.songLength + 288);
}

// The signature in force is read as stored, its clocks too; what a file
// leaves out (or stores as nonsense) reads as the defaults.
TEST(MidTiming, TheTimeSignatureInForceIsReadAsStored) {
  Doc d;
  struct Case {
    // The four bytes as they stand in the event: numerator, power of two of the denominator,
    // clocks per click and thirty-second notes per quarter.
    std::uint8_t stored[4];
    int numerator, power, clocks, thirtySeconds;
  } cases[] = {
      {{6, 3, 36, 8}, 6, 3, 36, 8},    // 6/8 with a dotted-quarter click
      {{3, 2, 24, 8}, 3, 2, 24, 8},    // 3/4
      {{0, 0, 0, 0}, 4, 2, 96, 8},     // all left out: 4/4, 384 / 4 clocks
      {{2, 0xFE, 0, 8}, 2, 2, 96, 8},  // a negative denominator reads as a quarter
  };
  for (const Case& c : cases) {
    CMidTrack& t0 = *d.ctx.song.GetTrack(0);
    // Replaces the signature at tick 0.
    CMidMetaEvent e(CMidMetaEvent::kTimeSignature, {c.stored[0], c.stored[1], c.stored[2], c.stored[3]});
    // Replacing matters here: each case must leave one signature at tick 0, or an earlier case
    // could answer for a later one.
    ASSERT_NE(e.InsertIntoTrack(t0, true, true, 0, false, false, false), 0);
    int numerator = 0, power = 0, clocks = 0, thirtySeconds = 0;
    d.ctx.song.GetTimeSignatureAt(numerator, power, clocks, thirtySeconds, 500);
    EXPECT_EQ(std::tuple(numerator, power, clocks, thirtySeconds),
              std::tuple(c.numerator, c.power, c.clocks, c.thirtySeconds))
        << int{c.stored[0]} << "/" << int{c.stored[1]};
  }
}

TEST(MeasureMap, LookupAndExtend) {
  CMeasureMap map;
  // An empty map finds no measure, but GetMeasure still answers with a default one of 96 ticks, so
  // callers need no check of their own.
  EXPECT_EQ(map.FindMeasure(0), -1);
  EXPECT_EQ(map.GetMeasure(0).length, 96u);
  CMidMeasure m;
  m.start = 0;
  m.length = 384;
  // An index of -1 appends.
  map.SetAt(m, -1);
  EXPECT_TRUE(map.ExtendToTime(1000));
  // New measures take the length of the last one. Tick 1000 lies in the third, from 768 to 1152,
  // and one more is added after it, so there are four and the map ends at 1536.
  EXPECT_EQ(map.Count(), 4);
  EXPECT_EQ(map.EndTick(), 1536);
  EXPECT_EQ(map.FindMeasure(383), 0);
  EXPECT_EQ(map.FindMeasure(384), 1);
  // The second argument is the measure where the search begins; tick 100 lies before measure 1 and
  // is not found.
  EXPECT_EQ(map.FindMeasure(100, 1), -1);
  // A measure's end is exclusive, so the tick where the map ends belongs to none.
  EXPECT_EQ(map.FindMeasure(1536), -1);
  CMidMeasure j;
  // Without a target there is no jump to apply, whatever the pass.
  EXPECT_FALSE(j.JumpAppliesOnPass(1));
  j.jumpTarget = CMidMeasure::kDaCapo;
  EXPECT_TRUE(j.JumpAppliesOnPass(3));
}

// An edit that moves the song's end near the end of the tick range (a pasted
// event) stops the map at its limit instead of growing it by millions.
TEST(MeasureMap, NeverGrowsBeyondItsLimit) {
  CMeasureMap map;
  CMidMeasure m;
  m.start = 0;
  m.length = 384;
  map.SetAt(m, -1);
  // Covering this tick would take over five million measures of 384. The result tells whether the
  // map grew, not whether it reached the tick: true here, and false below once the limit is met.
  EXPECT_TRUE(map.ExtendToTime(0x7FFFFFF0));
  EXPECT_EQ(map.Count(), CMeasureMap::kMaxCount);
  EXPECT_EQ(map.EndTick(), map.GetMeasureEnd(map.Count() - 1));
  EXPECT_FALSE(map.ExtendToTime(0x7FFFFFF0));
  // Both ways past the limit are refused outright, and the count stays as it was.
  EXPECT_FALSE(map.ExtendToCount(CMeasureMap::kMaxCount + 1));
  EXPECT_EQ(map.SetAt(m, CMeasureMap::kMaxCount), -1);
  EXPECT_EQ(map.Count(), CMeasureMap::kMaxCount);
}

TEST(MidNote, PairingInRawAndCleanMode) {
  for (bool raw : {false, true}) {
    Doc d;
    d.ctx.rawEventMode = raw;
    CMidTrack& t = d.Track(1);
    auto put = [&](bool on, std::uint32_t time) {
      CMidNoteEvent n(on, 0, 60, 100);
      n.SetTime(time);
      // The id is 0 when the track does not keep the event, which the stray note-off below relies
      // on.
      return n.AttachToTrack(t, false, 0);
    };
    // Overlapping notes of one key: each note-off ends the nearest open
    // note-on, and both notes stay.
    EventPos on0 = put(true, 0), on10 = put(true, 10);
    // The note-off at 20 ends the note begun at 10, the nearest open one, for a duration of 10;
    // the one at 30 is left for the note begun at 0, for a duration of 30.
    put(false, 20);
    EventPos off30 = put(false, 30);
    auto* first = static_cast<CMidNoteEvent*>(t.GetEventById(on0));
    ASSERT_NE(t.GetEventById(on10), nullptr);
    EXPECT_EQ(static_cast<CMidNoteEvent*>(t.GetEventById(on10))->GetDuration(), 10u);
    EXPECT_EQ(first->GetPartner(), t.GetEventById(off30));
    // A note-off that ends nothing stays alone only among raw events, and
    // takes no note with it.
    const EventPos stray = put(false, 40);
    EXPECT_EQ(stray != 0, raw);
    // The stray note-off at 40 must not stretch a note that has already ended, so the first one
    // still lasts 30.
    EXPECT_EQ(first->GetDuration(), 30u);
    EXPECT_EQ(t.CountChannelNotes(0, true), 2u);
  }
}

TEST(MidNote, TiesAndPartnerCreation) {
  Doc d;
  CMidTrack& t = d.Track(1);
  CMidNoteEvent a(true, 0, 64, 90), b(true, 0, 64, 90);
  b.SetTime(96);
  EventPos ia = a.InsertIntoTrack(t, true, false, 0, false, false, false, 96);
  EventPos ib = b.InsertIntoTrack(t, true, false, 0, false, false, false, 96);
  auto* na = static_cast<CMidNoteEvent*>(t.GetEventById(ia));
  auto* nb = static_cast<CMidNoteEvent*>(t.GetEventById(ib));
  // A tie is marked on both sides of the join: on the first note's note-off and on the second's
  // note-on. Either note then reports the length of the whole chain, 96 + 96.
  static_cast<CMidNoteEvent*>(na->GetPartner())->SetTied(true);
  nb->SetTied(true);
  EXPECT_EQ(na->GetTiedDuration(), 192u);
  EXPECT_EQ(nb->GetTiedDuration(), 192u);

  d.ctx.snap = 48;
  CMidNoteEvent lone(true);
  lone.SetTime(100);
  // No length is given, so the new note-off takes the snap of 48 and lands at 100 + 48 = 148.
  EventPos il = lone.InsertIntoTrack(t, true, false, 0, false, false, false);
  EXPECT_EQ(t.GetEventById(il)->GetPartner()->GetAbsoluteTime(), 148u);
  CMidNoteEvent off(false);
  off.SetTime(20);
  // Inserting a note-off creates the note-on before it. 20 - 48 would lie before the song, so it
  // is held at tick 0.
  EventPos io = off.InsertIntoTrack(t, true, false, 0, false, false, false, 48);
  EXPECT_EQ(t.GetEventById(io)->GetPartner()->GetAbsoluteTime(), 0u);
  // removing a note takes its partner along
  std::size_t before = t.EventCount();
  t.GetEventById(il)->RemoveFromTrack(&t, false, nullptr);
  EXPECT_EQ(t.EventCount(), before - 2);
}

// Untying a chain makes one note of it; an undo brings both notes back,
// each paired with its own note-off and tied as before.
TEST(MidNote, AnUndoOfAnUntieBringsTheChainBackPaired) {
  Doc d;
  CMidTrack& t = d.Track(1);
  // The notes and the tie are set up unjournaled, so that the single undo below reverses the untie
  // and nothing else.
  d.ctx.journaling = false;
  CMidNoteEvent* a = testing::AddNote(t, 0, 96, 64);
  CMidNoteEvent* b = testing::AddNote(t, 96, 96, 64);
  MidCastToNoteEvent(a->GetPartner())->SetTied(true);
  b->SetTied(true);
  d.ctx.journaling = true;
  {
    // The group must close at the end of this block, before the undo, so that all the changes of
    // the untie form one step.
    MidJournalGroup group;
    ASSERT_NE(a->Untie(), nullptr);
  }
  EXPECT_EQ(testing::Notes(t), (testing::Spans{{0, 192, 64}}));
  ASSERT_TRUE(d.Undo());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
    CMidEvent* e = t.Events().At(p);
    if (!MidCastToNoteEvent(e)) continue;
    ASSERT_NE(e->GetPartner(), nullptr) << "an unpaired note event at " << e->GetAbsoluteTime();
    // Partners must point at each other. Checking one direction alone would miss a note-off that
    // is still linked to another note.
    EXPECT_EQ(e->GetPartner()->GetPartner(), e);
    // Each pair is listed once, from its note-on, so the result reads as start and end.
    if (e->IsNoteOn())
      pairs.emplace_back(MidCastToNoteEvent(e)->OwnAbsoluteTime(),
                         MidCastToNoteEvent(e->GetPartner())->OwnAbsoluteTime());
  }
  EXPECT_EQ(pairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 96}, {96, 192}}));
  EXPECT_EQ(MidCastToNoteEvent(t.GetEventById(t.Events().Head()))->GetTiedDuration(), 192u);
}

TEST(MidNote, SetFromMessage) {
  CMidNoteEvent n(true);
  // The lowest byte is the status, 0x90 for a note-on on the first channel, then the key 0x3C = 60
  // and the velocity 0x40 = 64.
  EXPECT_TRUE(n.SetFromMessage(0x00403C90));
  EXPECT_EQ(n.GetKey(), 60);
  EXPECT_EQ(n.GetVelocity(), 64);
  EXPECT_TRUE(n.IsNoteOn());
  // A note-on with velocity 0 counts as a note-off, as MIDI has it.
  n.SetFromMessage(0x00003C90);
  EXPECT_TRUE(n.IsNoteOff());
}

TEST(MidEvent, NamesFromTheStringTable) {
  // Texts are compared with their mark: "@" leads a controller's name and "#" a meta event's,
  // while a note has none.
  EXPECT_EQ(CMidControlEvent(0, 101, 0).GetStatusText(), "@ Pegistered MSB");
  EXPECT_EQ(CMidControlEvent(0, 3, 0).GetStatusText(), "@ Undefined");
  EXPECT_EQ(CMidMetaEvent(0x51, {7, 0xA1, 0x20}).GetStatusText(), "# Tempo");
  EXPECT_EQ(CMidNoteEvent(false).GetStatusText(), "Note Off");
}

TEST(MidDocContext, CurrentOnlyOnTheThreadThatScopedIt) {
  Doc doc;
  ASSERT_EQ(MidCurrentDoc(), &doc.ctx);
  // Starts out non-null, so the null expected below can only have been written by the thread.
  CMidDocContext* seenElsewhere = &doc.ctx;
  CMidDocContext* scopedElsewhere = nullptr;
  std::thread other([&] {
    seenElsewhere = MidCurrentDoc();
    CMidDocContext own;
    MidScopedDocument scope(own);
    // The context dies with the thread, so the pointer serves only as a yes or no and must not be
    // followed afterwards.
    scopedElsewhere = MidCurrentDoc() == &own ? &own : nullptr;
  });
  // The join must come before the checks, since the thread writes both variables.
  other.join();
  EXPECT_EQ(seenElsewhere, nullptr);
  EXPECT_NE(scopedElsewhere, nullptr);
  EXPECT_EQ(MidCurrentDoc(), &doc.ctx);  // the other thread's scope left this one alone
}

// A performance's track keeps one row per (channel, part) pair; the rows give
// the colours of its display.
TEST(MidTrack, ChannelRowsPairChannelsWithParts) {
  CMidTrack t;
  EXPECT_EQ(t.SetChannelRow(3, 1, CMidTrack::kRowsByPart), 0);
  EXPECT_EQ(t.SetChannelRow(4, 2, CMidTrack::kRowsByPart), 1);
  EXPECT_EQ(t.SetChannelRow(3, 1, CMidTrack::kRowsByPart), 0) << "a pair already there keeps its row";
  EXPECT_EQ(t.UsedRows(), 2);
  // Fourteen new pairs, as (3, 9) and (4, 9) differ from (3, 1) and (4, 2) in their part: 2 + 14
  // fills all 16 rows.
  for (int c = 0; c < 14; ++c) t.SetChannelRow(c, 9, CMidTrack::kRowsByVoice);
  EXPECT_EQ(t.UsedRows(), 16);
  // The refusal is kMaxRows, one past the last row, so a caller must compare before using the
  // result as an index.
  EXPECT_EQ(t.SetChannelRow(15, 9, CMidTrack::kRowsByVoice), CMidTrack::kMaxRows) << "a 17th pair is refused";
  EXPECT_EQ(t.UsedRows(), 16);

  CMidTrack black;
  EXPECT_EQ(black.SetChannelRow(5, 7, CMidTrack::kRowsBlack), 0);
  // In this mode all pairs share one row without a channel, and the part that came first, 7, is
  // kept.
  black.SetChannelRow(6, 8, CMidTrack::kRowsBlack);
  EXPECT_EQ(black.UsedRows(), 1);
  EXPECT_EQ(black.Row(0).first, CMidTrack::kNoRow);
  EXPECT_EQ(black.Row(0).second, 7);

  CMidTrack mapped;
  mapped.SetChannelRow(2, 3, CMidTrack::kRowsDefault, 6);
  // Both calls name 6 as the row's channel and so share a row. Here the later part, 5, replaces
  // the earlier one.
  mapped.SetChannelRow(4, 5, CMidTrack::kRowsDefault, 6);
  EXPECT_EQ(mapped.UsedRows(), 1);
  EXPECT_EQ(mapped.Row(0).first, 6);
  EXPECT_EQ(mapped.Row(0).second, 5);
}

TEST(MidTrack, RowCountsAndColoursFollowTheColourMode) {
  CMidTrack t;
  t.SetChannelRow(3, 1, CMidTrack::kRowsByPart);
  t.SetChannelRow(4, CMidTrack::kNoRow, CMidTrack::kRowsByPart);
  CMidTrack empty;
  struct Case {
    const char* name;
    const CMidTrack* track;
    CMidTrack::RowDisplay display;
    // By part the count is the smaller of the rows used and the parts there are, so two used rows
    // with one part give 1. A track without rows falls back to 4, and the voice mode gives 4
    // whatever is used.
    int count;
  } counts[] = {
      {"standalone", &t, {false, CMidTrack::kRowsStandalone, 16}, 16},
      {"by part, capped at the parts", &t, {true, CMidTrack::kRowsByPart, 1}, 1},
      {"by part, rows used", &t, {true, CMidTrack::kRowsByPart, 8}, 2},
      {"by part, no rows", &empty, {true, CMidTrack::kRowsByPart, 8}, 4},
      {"by voice", &t, {true, CMidTrack::kRowsByVoice, 16}, 4},
      {"default, rows used", &t, {true, CMidTrack::kRowsDefault, 4}, 2},
      {"default, no rows", &empty, {true, CMidTrack::kRowsDefault, 4}, 4},
      {"four", &t, {true, CMidTrack::kRowsFour, 4}, 4},
      {"sixteen", &t, {true, CMidTrack::kRowsStandalone, 16}, 16},
  };
  for (const Case& c : counts) EXPECT_EQ(c.track->GetRowCount(c.display), c.count) << c.name;

  const CMidTrack::RowDisplay byPart{true, CMidTrack::kRowsByPart, 8}, byVoice{true, CMidTrack::kRowsByVoice, 16},
      black{true, CMidTrack::kRowsBlack, 16}, standalone{};
  struct Colour {
    const char* name;
    CMidTrack::RowDisplay display;
    int row;
    bool part;
    // The index is a score part when part is true and a display colour otherwise. Display colours
    // repeat after 16, so row 17 gives 1. A row that has no part takes part 0, while a row not in
    // use takes the colour of its own number.
    int index;
  } colours[] = {
      {"standalone: the row's display colour", standalone, 17, false, 1},
      {"by part: the row's score part", byPart, 0, true, 1},
      {"by part, no part: part 0", byPart, 1, true, 0},
      {"by part, a row not used: display colour", byPart, 5, false, 5},
      {"by channel: the row's channel", byVoice, 0, false, 3},
      {"black: colour 0", black, 0, false, 0},
  };
  for (const Colour& c : colours) {
    const CMidTrack::RowColour got = t.GetRowColor(c.row, c.display);
    EXPECT_EQ(got.part, c.part) << c.name;
    EXPECT_EQ(got.index, c.index) << c.name;
  }
}

// A note is drawn with its channel row's brush: a file's channel colour, a
// performance's by its score's colour mode.
TEST(MidTrack, RowBrushesFollowTheColourModeAndTheScorePartColours) {
  CMidTrack t;
  t.SetChannelRow(3, 1, CMidTrack::kRowsByPart);
  t.SetChannelRow(4, CMidTrack::kNoRow, CMidTrack::kRowsByPart);
  // The channel 3 row has part 1 and therefore takes the second of these colours; part 0 is the
  // first.
  const std::vector<std::uint32_t> parts = {0x123456, 0x654321};
  const CMidTrack::RowDisplay standalone{}, byPart{true, CMidTrack::kRowsByPart, 2},
      byVoice{true, CMidTrack::kRowsByVoice, 16}, defaultRows{true, CMidTrack::kRowsDefault, 4},
      noParts{true, CMidTrack::kRowsByPart, 0};
  struct Case {
    const char* name;
    CMidTrack::RowDisplay display;
    int channel;
    std::uint32_t colour;
  } cases[] = {
      {"a file: channel 4's display colour", standalone, 3, 0xFF0000},
      {"a file: channel 2", standalone, 1, 0x0000FF},
      {"by part: the row's part", byPart, 3, 0x654321},
      {"by part, the row has no part: part 0", byPart, 4, 0x123456},
      {"by part, a channel without a row: its display colour", byPart, 7, 0x0080FF},
      {"by voice: the row's channel", byVoice, 3, 0xFF0000},
      {"default rows: the first brush", defaultRows, 3, 0x000000},
      {"by part in a score without parts: display colours", noParts, 3, 0xFF0000},
  };
  for (const Case& c : cases) {
    const CMidTrack::RowBrushes brushes =
        CMidTrack::MakeRowBrushes(c.display, c.display.colours ? parts : std::vector<std::uint32_t>{});
    // A channel is first turned into a row and the row into a brush, both under the same display.
    // Channel 7 has no row, and its colour still comes from the channel.
    EXPECT_EQ(t.GetRowBrush(t.GetChannelRow(c.channel, c.display), brushes), c.colour) << c.name;
  }
  // The brush table: 16 for a file, a part each by part, the mode's count else.
  EXPECT_EQ(CMidTrack::MakeRowBrushes(standalone, parts).brushes.size(), 16u);
  EXPECT_EQ(CMidTrack::MakeRowBrushes(byPart, parts).brushes, parts);
  EXPECT_EQ(CMidTrack::MakeRowBrushes(defaultRows, parts).brushes.size(), 4u);
}

}  // namespace
}  // namespace qv::midi
