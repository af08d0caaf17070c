/*
 * These tests build small songs in memory, walk them with CMidEventMerger and compare the order of
 * the events it gives with a written list. A document context is made current, journaling is
 * switched off, events go into the tracks, and MoveNext is then called until it returns false.
 * Where repeats, endings or jumps matter, the marks are set on the measures after UpdateSongExtent
 * has built them and before the walk begins. The last test swaps the written list for random songs
 * and checks only that each stored event comes once and in time order.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "midi/model/event_merger.h"
#include "midi/model/mid_doc_context.h"

namespace qv::midi {
namespace {

// A 4/4 song whose track 1 holds one controller per measure, valued by the
// measure index, so the performance order reads as a list of measures.
struct BarSong {
  CMidDocContext ctx;
  // The scope holds on to ctx, so it must be declared after it: members are built in this order
  // and destroyed in the reverse one.
  MidScopedDocument scope{ctx};
  explicit BarSong(int bars) {
    ctx.journaling = false;
    ctx.song.InitNewSong();
    ctx.songLength = bars * 384;
    for (int m = 0; m < bars; ++m) {
      CMidControlEvent e(0, 7, m);
      // Ten ticks past the barline keeps each controller clear of the measure boundary; the one in
      // measure 2 is at 2 * 384 + 10 = 778.
      e.SetTime(static_cast<std::uint32_t>(m * 384 + 10));
      e.InsertIntoTrack(*ctx.song.GetTrack(1), true, false, 0, false, false, false);
    }
    // Set again after the inserts, so that the measures are built from whole bars whatever the
    // inserts did to the length.
    ctx.songLength = bars * 384;
    ctx.UpdateSongExtent();
  }
  CMidMeasure& M(int i) { return *ctx.measureMap.GetAt(i); }
  std::vector<int> Play(std::int32_t* jumpOffset = nullptr) {
    std::vector<int> bars;
    CMidEventMerger merger(&ctx.song, 1, 1, kAllEvents, 0, 0, 0x7FFFFFFE, 0, 0, true);
    // The guard bounds a walk that would repeat for ever, so that a failure shows as a wrong list
    // and not as a hang.
    for (int guard = 0; guard < 1000 && merger.MoveNext(); ++guard) {
      if (auto* cc = MidCastToControlEvent(merger.GetCurrentEvent())) bars.push_back(cc->Value());
      // A jumpTime of 0x7FFFFFFF stands for no jump. It is put back after each step, so a value
      // found here belongs to this step; after several jumps the caller keeps the last offset.
      if (merger.jumpTime != 0x7FFFFFFF && jumpOffset) *jumpOffset = merger.jumpOffset;
      merger.jumpTime = 0x7FFFFFFF;
    }
    return bars;
  }
};

TEST(EventMerger, PlainMergeOrdersByTimeThenTrack) {
  CMidDocContext ctx;
  MidScopedDocument scope(ctx);
  ctx.journaling = false;
  ctx.song.InitNewSong();
  // Both events share tick 50, and the one for the higher track is inserted first, so neither the
  // time nor the order of insertion can give the expected result.
  CMidControlEvent a(0, 1, 1), b(1, 2, 2);
  a.SetTime(50);
  b.SetTime(50);
  b.InsertIntoTrack(*ctx.song.GetTrack(1), true, false, 0, false, false, false);
  a.InsertIntoTrack(*ctx.song.GetTrack(0), true, false, 0, false, false, false);
  CMidEventMerger m(&ctx.song, 0, 1, kAllEvents, 0, 0, 100, 0, 0, false);
  std::vector<int> controllers;
  while (m.MoveNext())
    if (auto* cc = MidCastToControlEvent(m.GetCurrentEvent())) controllers.push_back(cc->Controller());
  EXPECT_EQ(controllers, (std::vector<int>{1, 2}));
}

TEST(EventMerger, TwoPassRepeat) {
  BarSong s(5);
  s.M(1).flags |= CMidMeasure::kRepeatFirst;
  s.M(1).passes = 2;
  s.M(2).flags |= CMidMeasure::kRepeatLast;
  std::int32_t offset = 0;
  EXPECT_EQ(s.Play(&offset), (std::vector<int>{0, 1, 2, 1, 2, 3, 4}));
  // The jump leads from the end of measure 2, tick 1152, back to the start of measure 1, tick 384:
  // an offset of -768.
  EXPECT_EQ(offset, 384 - 1152);
}

TEST(EventMerger, FirstAndSecondEndings) {
  BarSong s(5);
  s.M(0).flags |= CMidMeasure::kRepeatFirst;
  s.M(0).passes = 2;
  s.M(1).flags |= CMidMeasure::kEndingFirst | CMidMeasure::kRepeatLast;
  s.M(1).endingPasses = 1;
  s.M(2).flags |= CMidMeasure::kEndingFirst | CMidMeasure::kEndingLast;
  s.M(2).endingPasses = 2;
  // Measure 1 is played on pass one and sends the walk back; pass two steps over it to measure 2
  // and goes on from there.
  EXPECT_EQ(s.Play(), (std::vector<int>{0, 1, 0, 2, 3, 4}));
}

TEST(EventMerger, DaCapoAlFineStopsAtFine) {
  BarSong s(4);
  s.M(2).flags |= CMidMeasure::kFine;
  // Index 4 is the measure after the last bar, so the jump is met once bars 0 to 3 have been
  // played. The mark on measure 2 is passed the first time; after the jump it ends the walk at
  // that measure's start, so the second round gives only 0 and 1.
  s.M(4).jumpTarget = CMidMeasure::kDaCapo;
  s.M(4).jumpThen = CMidMeasure::kFine;
  EXPECT_EQ(s.Play(), (std::vector<int>{0, 1, 2, 3, 0, 1}));
  EXPECT_TRUE(s.M(4).jumpTarget & CMidMeasure::kTaken);
}

TEST(EventMerger, AMeasureBegunBeforeThePreviousEventIsNotEnteredAgain) {
  // Scrubbing (no repeats followed) crosses the barline into measure 3; when
  // following resumes inside it, the walk has not entered measure 3.
  BarSong s(5);
  CMidControlEvent late(0, 7, 33);
  late.SetTime(3 * 384 + 200);
  late.InsertIntoTrack(*s.ctx.song.GetTrack(1), true, false, 0, false, false, false);
  CMidEventMerger merger(&s.ctx.song, 1, 1, kAllEvents, 0, 0, 0x7FFFFFFE, 0, 0, false);
  std::vector<std::int32_t> times;
  while (merger.MoveNext()) {
    times.push_back(merger.GetCurrentTime());
    if (merger.GetCurrentTime() == 3 * 384 + 10) merger.followRepeats = true;  // the barline lies behind
  }
  EXPECT_EQ(times,
            (std::vector<std::int32_t>{0, 10, 394, 778, 1162, 1352, 1546, 1546}));  // the last is the end of track
  // The step from 1162 to 1352 stays inside measure 3 and counts no visit. The step to 1546
  // crosses the barline at 1536 and counts one for measure 4.
  EXPECT_EQ(s.M(3).visits, 0);
  EXPECT_EQ(s.M(4).visits, 1);
}

// What a merger gives: the event it holds once built, "|", then each event
// that MoveNext brings. Controllers read as their value, other events as a
// kind letter (n note-on, f note-off, m meta) and their time.
std::string Walk(CMidEventMerger& merger) {
  auto label = [&merger] {
    CMidEvent* e = merger.GetCurrentEvent();
    if (!e) return std::string("-");
    if (auto* cc = MidCastToControlEvent(e)) return std::to_string(cc->Value());
    return (e->IsNoteOn() ? "n" : e->IsNoteOff() ? "f" : "m") + std::to_string(merger.GetCurrentTime());
  };
  // A current time of 0x7FFFFFFF means that the merger holds no event yet, so nothing is written
  // before the bar.
  std::string out = merger.GetCurrentTime() == 0x7FFFFFFF ? "|" : label() + " |";
  for (int guard = 0; guard < 100 && merger.MoveNext(); ++guard) out += " " + label();
  return out;
}

TEST(EventMerger, HeldEventAfterAStartTime) {
  BarSong s(2);
  CMidNoteEvent n(true, 0, 60, 100);
  n.SetTime(96);
  // The last argument is the note's length, so its note-off lands at 96 + 96 = 192.
  n.InsertIntoTrack(*s.ctx.song.GetTrack(1), true, false, 0, false, false, false, 96);
  // The held event is the first one at or after the start, even a note-off whose note-on was left
  // behind (start 150). A start of 0 holds nothing, so the event at tick 0 is still to come.
  struct Case {
    const char* what;
    std::int32_t start;
    std::string events;
  } const cases[] = {
      {"zero: nothing held before the first step", 0, "| m0 0 n96 f192 1 m394"},
      {"before the note", 50, "n96 | f192 1 m394"},
      {"exactly at the note-on", 96, "n96 | f192 1 m394"},
      {"inside the note", 150, "f192 | 1 m394"},
      {"exactly at the last events", 394, "1 | m394"},
      {"after the last event", 395, "|"},
  };
  for (const Case& c : cases) {
    CMidEventMerger merger(&s.ctx.song, 1, 1, kAllEvents, c.start, c.start, 0x7FFFFFFE, 0, 0, false);
    EXPECT_EQ(Walk(merger), c.events) << c.what;
  }
}

TEST(EventMerger, StartTimeInsideARepeat) {
  struct Case {
    const char* what;
    // The walk begins at start, but a repeat whose beginning it has not passed goes back to from.
    // With 768 and 0 it returns to tick 0 and then plays the repeat in full.
    std::int32_t start, from;
    std::string bars;
  } const cases[] = {
      {"first measure of the repeat: its two passes", 384, 0, "1 | 2 1 2 3 4 m1546"},
      {"inside its first measure: the rest, then pass two", 384 + 100, 0, "2 | 1 2 3 4 m1546"},
      {"last measure, repeat start not seen: back to the range start", 768, 0, "2 | m0 0 1 2 1 2 3 4 m1546"},
      {"last measure, range starting there", 768, 768, "2 | 2 3 4 m1546"},
  };
  for (const Case& c : cases) {
    // Each case gets a new song, so that nothing one walk leaves in the measures can reach the
    // next.
    BarSong s(5);
    s.M(1).flags |= CMidMeasure::kRepeatFirst;
    s.M(1).passes = 2;
    s.M(2).flags |= CMidMeasure::kRepeatLast;
    CMidEventMerger merger(&s.ctx.song, 1, 1, kAllEvents, c.start, c.from, 0x7FFFFFFE, 0, 0, true);
    EXPECT_EQ(Walk(merger), c.bars) << c.what;
  }
}

TEST(EventMerger, RandomSongsGiveEveryEventOnceInTimeOrder) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    CMidDocContext ctx;
    MidScopedDocument scope(ctx);
    ctx.journaling = false;
    ctx.song.InitNewSong();
    const int tracks = 1 + static_cast<int>(rng() % 6);
    for (int t = 2; t <= tracks; ++t) ctx.song.AddTrack(true, kNoTrack, false, false);
    std::map<const CMidEvent*, int> seen;
    for (int t = 0; t < ctx.song.TrackSlots(); ++t) {
      CMidTrack& track = *ctx.song.GetTrack(t);
      for (int i = 0; i < 60; ++i) {
        std::uint32_t time = rng() % 5000;
        switch (rng() % 3) {
          case 0: {
            CMidNoteEvent n(true, static_cast<int>(rng() % 16), static_cast<int>(rng() % 128), 100);
            n.SetTime(time);
            n.InsertIntoTrack(track, true, false, 0, false, false, false, 1 + rng() % 400);
            break;
          }
          case 1: {
            CMidControlEvent c(static_cast<int>(rng() % 16), static_cast<int>(rng() % 128), 1);
            c.SetTime(time);
            c.InsertIntoTrack(track, rng() % 2, false, 0, false, false, false);
            break;
          }
          default: {
            CMidMetaEvent m(1, {'x'});
            m.SetTime(time);
            m.InsertIntoTrack(track, true, false, 0, false, false, false);
          }
        }
      }
      // Filled from the track and not from the loop above, because a note's insertion also adds
      // its note-off and the track has events of its own, such as its end.
      for (EventPos p = track.Events().Head(); p; p = track.Events().NextOf(p)) seen[track.Events().At(p)] = 0;
    }
    ctx.UpdateSongExtent();
    // Repeats are followed, but no measure carries a mark, so time must not go back.
    CMidEventMerger merger(&ctx.song, 0, 126, kAllEvents, 0, 0, 0x7FFFFFFE, 0, 0, true);
    std::int64_t last = -1;
    while (merger.MoveNext()) {
      const CMidEvent* e = merger.GetCurrentEvent();
      ASSERT_NE(e, nullptr);
      ASSERT_TRUE(seen.count(e));
      ++seen[e];
      std::int64_t t = merger.GetCurrentTime();
      ASSERT_GE(t, last);
      last = t;
    }
    // A count of 0 is an event the merger left out, 2 or more one it gave again.
    for (auto& [e, n] : seen) ASSERT_EQ(n, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace qv::midi
