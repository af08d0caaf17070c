#include <gtest/gtest.h>

#include "timerlib/tests/engine_fixture.h"

namespace qv::timer::test {
namespace {

using midi::PlayRecord;

constexpr std::uint32_t NoteOn(int key, int vel = 100, int ch = 0, int port = 0) {
  return static_cast<std::uint32_t>(0x90 | ch | key << 8 | vel << 16 | port << 24);
}
constexpr std::uint32_t NoteOff(int key, int ch = 0, int port = 0) {
  return static_cast<std::uint32_t>(0x80 | ch | key << 8 | port << 24);
}

TEST_F(EngineTest, BufferFullEmptyAndLastPut) {
  const std::uint32_t b = engine.AllocBuffer(3);
  ASSERT_NE(b, 0u);
  EXPECT_TRUE(engine.IsEmpty(b));
  EXPECT_FALSE(engine.LastPut(b));
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(engine.Put(b, {i, NoteOn(60 + i), 0, 1, 2}));
  EXPECT_TRUE(engine.IsFull(b));
  EXPECT_FALSE(engine.Put(b, {4, NoteOn(70), 0, 1, 2}));
  EXPECT_EQ(engine.LastPut(b)->time, 3);
  EXPECT_EQ(engine.Get(b)->time, 1);
  EXPECT_FALSE(engine.IsFull(b));
  ASSERT_TRUE(engine.Put(b, {5, NoteOn(70), 0, 1, 2}));  // wraps around
  for (int expected : {2, 3, 5}) EXPECT_EQ(engine.Get(b)->time, expected);
  EXPECT_TRUE(engine.IsEmpty(b));
  EXPECT_FALSE(engine.Get(b));
  EXPECT_EQ(engine.LastPut(b)->time, 5);  // kept after the buffer empties

  // Handles are checked: unknown or freed ones do nothing.
  engine.FreeBuffer(b);
  EXPECT_FALSE(engine.Put(b, {1, NoteOn(60), 0, 1, 2}));
  EXPECT_TRUE(engine.IsEmpty(b));
  EXPECT_FALSE(engine.IsFull(12345));
  EXPECT_EQ(engine.AllocBuffer(0), 0u);
  EXPECT_EQ(engine.AllocBuffer(0xFFFFFFFF), 0u);
}

TEST_F(EngineTest, PlaysEachRecordAtItsTime) {
  Put(0, 0x80000000);  // start marker: not sent, not reported
  Put(0, NoteOn(60), 0x01000001);
  Put(250, NoteOff(60), 0x01000002);
  Put(250, NoteOn(62), 0x01000003);
  Start();
  At(0);
  At(249.9);
  At(250);
  EXPECT_EQ(Sent(),
            (std::vector<std::pair<double, std::uint32_t>>{{0, NoteOn(60)}, {250, NoteOff(60)}, {250, NoteOn(62)}}));
}

TEST_F(EngineTest, StartsAtTheGivenTime) {
  Put(1000, NoteOn(60));
  Start(900);
  At(99);
  EXPECT_TRUE(Sent().empty());
  At(100);
  EXPECT_EQ(SentMessages(), std::vector<std::uint32_t>{NoteOn(60)});
}

TEST_F(EngineTest, TickPeriodZeroStandsStillOnlyWhenRecording) {
  for (const std::uint32_t flags : {0u, 0x20u}) {
    Put(static_cast<std::int32_t>(now / 1'000'000) + 10, NoteOn(60));
    TimerParams p;
    p.tickPeriodMs = 0;
    p.start = static_cast<std::int32_t>(now / 1'000'000);
    p.window = kWindow;
    p.buffer = buffer;
    p.flags = flags;
    engine.EnableSound(1);
    engine.StartTimer(p);
    At(static_cast<double>(now) / 1e6 + 10);
    EXPECT_EQ(Sent().size(), 1u) << flags;  // playback plays; step time waits
  }
}

TEST_F(EngineTest, TempoChangeInTheMiddleOfTheBuffer) {
  engine.MidiMessage(0x88000000 | 384 << 8, 0);  // 384 ticks a whole note
  engine.MidiMessage(0x87000000 | 192 << 8, 0);  // 192 ticks a second: 500000 us a quarter
  Put(192, NoteOn(60));
  Put(192, 0x89000000 | 250000);  // twice as fast from here
  Put(384, NoteOff(60));
  Start();
  At(0);
  At(1000);
  At(1499);
  EXPECT_EQ(Sent().size(), 1u);
  At(1500);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1].first, 1500);
  EXPECT_EQ(PostedOf(midi::WM_TIMINGREPORT), (std::vector<Posted>{{midi::WM_TIMINGREPORT, 0x100, 250000}}));
}

TEST_F(EngineTest, FixedRateTimeBaseIgnoresTempo) {
  engine.MidiMessage(0x87000001 | 1000 << 8, 0);
  Put(0, 0x89000000 | 250000);
  Put(100, NoteOn(60));
  Start();
  At(0);
  At(100);
  EXPECT_EQ(Sent().size(), 1u);
}

// A jump marker due at 500 ms lands at the tick its word names: what
// follows is counted from there, back (a repeat) or ahead (a coda).
struct JumpTest : EngineTest {
  void TestBody() override {}
  void Run(std::int32_t landing) {
    Put(0, NoteOn(60));
    Put(500, 0x96000000 | static_cast<std::uint32_t>(landing));
    Put(landing, 0x89000001);
    Put(landing + 250, NoteOn(62));
    Start();
    At(0);
    At(500);
    At(749);
    EXPECT_EQ(Sent().size(), 1u) << "nothing before its time";
    At(750);
    EXPECT_EQ(Sent(), (std::vector<std::pair<double, std::uint32_t>>{{0, NoteOn(60)}, {750, NoteOn(62)}}));
    EXPECT_EQ(engine.Position(), landing + 250);
  }
};

TEST(EngineJump, WhatFollowsAJumpIsTimedFromItsLanding) {
  for (const std::int32_t landing : {100, 2000}) {
    SCOPED_TRACE(landing);
    JumpTest().Run(landing);
  }
}

TEST_F(EngineTest, PlayedRecordsAreReportedOneAtATimeInOrder) {
  for (std::uint32_t i = 0; i < 4; ++i) Put(0, NoteOn(60 + static_cast<int>(i)), 0x02000000 + i);
  Put(10, NoteOff(60), 0x02000009);
  Start();
  At(20);
  // Every record played at once, but one report waits for the re-arm.
  EXPECT_EQ(Sent().size(), 5u);
  ASSERT_EQ(PostedOf(midi::WM_TAKENEVENT).size(), 1u);
  EXPECT_TRUE(engine.IsPending(Gate::Taken));
  for (int i = 0; i < 8; ++i) engine.Rearm(Gate::Taken);
  std::vector<std::uint32_t> refs;
  for (const auto& p : PostedOf(midi::WM_TAKENEVENT)) refs.push_back(p.lparam);
  EXPECT_EQ(refs, (std::vector<std::uint32_t>{0x02000000, 0x02000001, 0x02000002, 0x02000003, 0x02000009}));
  EXPECT_EQ(PostedOf(midi::WM_TAKENEVENT)[4].wparam, NoteOff(60));
  // The end of data comes after the last played record, once.
  ASSERT_EQ(PostedOf(midi::WM_ENDOFDATA).size(), 1u);
  EXPECT_EQ(posts.back().message, midi::WM_ENDOFDATA);
  At(30);
  engine.Rearm(Gate::Taken);
  EXPECT_EQ(PostedOf(midi::WM_ENDOFDATA).size(), 1u);
  // Refilled and run out again: reported again.
  Put(40, NoteOff(61));
  At(40);
  engine.Rearm(Gate::Taken);
  engine.Rearm(Gate::Taken);
  EXPECT_EQ(PostedOf(midi::WM_ENDOFDATA).size(), 2u);
}

TEST_F(EngineTest, PeriodIsReportedOnceUntilRearmed) {
  Put(100000, NoteOn(60));
  Start();
  At(0);
  At(50);
  At(100);
  EXPECT_EQ(PostedOf(midi::WM_PERIOD), (std::vector<Posted>{{midi::WM_PERIOD, 0, 0}}));
  engine.Rearm(Gate::Period);
  At(120);
  At(200);
  EXPECT_EQ(PostedOf(midi::WM_PERIOD), (std::vector<Posted>{{midi::WM_PERIOD, 0, 0}, {midi::WM_PERIOD, 0, 120}}));
  // A new start opens the gate even when the program never re-armed.
  engine.StopTimer();
  Start(500);
  At(200);
  ASSERT_EQ(PostedOf(midi::WM_PERIOD).size(), 3u);
  EXPECT_EQ(PostedOf(midi::WM_PERIOD).back(), (Posted{midi::WM_PERIOD, 0, 500}));
}

TEST_F(EngineTest, RefusedMessageReopensItsGate) {
  Put(0, NoteOn(60), 1);
  Put(5, NoteOn(61), 2);
  refuse = true;
  Start();
  At(0);
  refuse = false;
  At(5);
  EXPECT_EQ(PostedOf(midi::WM_TAKENEVENT), (std::vector<Posted>{{midi::WM_TAKENEVENT, NoteOn(61), 2}}));
}

TEST_F(EngineTest, InputIsQueuedNotDroppedAndGated) {
  const std::uint32_t in = engine.AllocBuffer(2);
  engine.StartRecord(1, kWindow, in, 0, 0x7FFFFFFF, false, 0);
  for (int i = 0; i < 5; ++i) {
    At(i * 10);
    engine.MidiMessage(0x9E000000 | NoteOn(60 + i), 0);
  }
  engine.Input(0xFE);  // active sensing never reaches the buffer
  EXPECT_EQ(PostedOf(midi::WM_INPUTEVENT).size(), 1u);
  std::vector<std::pair<std::int32_t, std::uint32_t>> got;
  while (auto r = engine.Get(in)) got.emplace_back(r->time, r->forwardMessage);
  EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::uint32_t>>{
                     {0, NoteOn(60)}, {10, NoteOn(61)}, {20, NoteOn(62)}, {30, NoteOn(63)}, {40, NoteOn(64)}}));
  engine.Rearm(Gate::Input);
  EXPECT_EQ(PostedOf(midi::WM_INPUTEVENT).size(), 1u);  // nothing waits
  engine.Input(NoteOff(60));
  EXPECT_EQ(PostedOf(midi::WM_INPUTEVENT).size(), 2u);
}

TEST_F(EngineTest, SynchronisedRecordingStartsWithTheFirstMessage) {
  const std::uint32_t in = engine.AllocBuffer(8);
  At(100);
  engine.StartRecord(1, kWindow, in, 500, 0x7FFFFFFF, true, 0);
  At(300);
  engine.Input(NoteOn(60));
  At(350);
  engine.Input(NoteOff(60));
  EXPECT_EQ(engine.Get(in)->time, 500);
  EXPECT_EQ(engine.Get(in)->time, 550);
}

TEST_F(EngineTest, RecordingReportsTheEndOfItsRange) {
  const std::uint32_t in = engine.AllocBuffer(8);
  Start();
  At(0);
  engine.Rearm(Gate::Taken);  // the empty play buffer was reported
  engine.StartRecord(1, kWindow, in, 0, 200, false, 0);
  At(199);
  EXPECT_EQ(PostedOf(midi::WM_ENDOFDATA).size(), 1u);
  At(200);
  EXPECT_EQ(PostedOf(midi::WM_ENDOFDATA).size(), 2u);
}

TEST_F(EngineTest, MuteSilencesAndKeepsNoteOffsConsistent) {
  const std::uint32_t muteCh0 = 0x81000000 | 0x000 << 12 | 0x80;
  const std::uint32_t unmuteCh0 = 0x81000000 | 0x000 << 12;
  Put(0, NoteOn(60));
  Put(10, NoteOn(64, 100, 1));
  Put(20, NoteOn(62));  // muted: not sent
  Put(30, NoteOff(62));
  Put(40, NoteOn(65));
  Start();
  At(0);
  engine.MidiMessage(muteCh0, 0);  // the sounding note ends at once
  At(30);
  engine.MidiMessage(unmuteCh0, 0);
  At(40);
  EXPECT_EQ(SentMessages(),
            (std::vector<std::uint32_t>{NoteOn(60), 0x3C80, NoteOn(64, 100, 1), NoteOff(62), NoteOn(65)}));
}

TEST_F(EngineTest, TransposedNoteOffMatchesItsNoteOn) {
  engine.MidiMessage(0x82000000 | 0xFFF << 12 | 2, 0);     // general +2
  engine.MidiMessage(0x82000000 | 0x001 << 12 | 0xFF, 0);  // channel 1: -1
  Put(0, NoteOn(60));
  Put(0, NoteOn(60, 90, 1));
  Put(0, NoteOn(126));  // 128 is out of range: not sent
  Put(20, NoteOff(60));
  Put(20, NoteOff(60, 1));
  Put(20, 0x90 | 60 << 8 | 0x00000000u);  // a note-on of velocity 0 ends a note too
  Start();
  At(0);
  engine.MidiMessage(0x82000000 | 0xFFF << 12 | 5, 0);  // changed while the notes sound
  Put(30, NoteOn(60));
  Put(40, 0x90 | 60 << 8);
  At(40);
  EXPECT_EQ(SentMessages(), (std::vector<std::uint32_t>{NoteOn(62), NoteOn(61, 90, 1), NoteOff(62), NoteOff(61, 1),
                                                        0x3C90u, NoteOn(65), 0x4190u}));
}

TEST_F(EngineTest, StopEndsSoundingNotes) {
  Put(0, NoteOn(60, 100, 3, 1));
  engine.EnableSound(3);
  TimerParams p;
  p.window = kWindow;
  p.buffer = buffer;
  p.outputMask = 3;
  engine.StartTimer(p);
  At(0);
  engine.StopTimer();
  const auto events = sink->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].port, 1);
  EXPECT_EQ(events[1].msg, 0x3C83u);
}

TEST_F(EngineTest, PortVolumesReachTheDevice) {
  engine.MidiMessage(0x85000000 | 0 << 12 | 90, 0);   // before the port opens: kept
  engine.MidiMessage(0x83000000 | 40 << 12 | 90, 0);  // no such port: ignored
  engine.MidiMessage(0x90, 0);                        // opens port 0
  engine.MidiMessage(0x83000000 | 0 << 12 | 70, 0);
  engine.MidiMessage(0x84000000 | 0 << 12 | 200, 0);  // 200 %: as loud as it goes
  std::vector<std::pair<midi::PortVolume, std::uint32_t>> volumes;
  for (const auto& e : sink->Events())
    if (e.isVolume) volumes.emplace_back(e.volume, e.msg);
  EXPECT_EQ(volumes,
            (std::vector<std::pair<midi::PortVolume, std::uint32_t>>{
                {midi::PortVolume::General, 90}, {midi::PortVolume::Left, 70}, {midi::PortVolume::Right, 127}}));
}

// An output that is not heard is told to the window when it is first used,
// and again only when what is wrong changes or comes back.
TEST_F(EngineTest, AnOutputThatIsNotHeardIsToldOnce) {
  const auto told = [this] { return PostedOf(midi::WM_OUTPUTPROBLEM).size(); };
  host.problems[1] = "no audio device";
  engine.StartNote(0, 60, 100, 0b10);  // no window yet: told when one is given
  EXPECT_EQ(told(), 0u);
  Put(0, NoteOn(62, 100, 0, 1));
  Start();
  EXPECT_EQ(PostedOf(midi::WM_OUTPUTPROBLEM), (std::vector<Posted>{{midi::WM_OUTPUTPROBLEM, 1, 0}}));
  EXPECT_EQ(engine.OutputProblem(1), "no audio device");
  engine.MidiMessage(NoteOn(60), 0);  // port 0 plays
  EXPECT_EQ(told(), 1u);
  EXPECT_EQ(engine.OutputProblem(0), "");

  const struct {
    const char* problem;
    std::size_t told;
  } turns[] = {{"no audio device", 1}, {"the device went away", 2}, {"", 2}, {"the device went away", 3}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.problem);
    engine.DisableSound();  // the next playing opens the devices again
    host.problems[1] = t.problem;
    engine.EnableSound(0b10);
    engine.MidiMessage(NoteOn(64, 100, 0, 1), 0);
    engine.MidiMessage(NoteOn(65, 100, 0, 1), 0);
    EXPECT_EQ(told(), t.told);
    EXPECT_EQ(engine.OutputProblem(1), t.problem);
  }
}

TEST_F(EngineTest, MessagesGoToTheirPortsAndTheMaskPort) {
  engine.MidiMessage(NoteOn(60, 100, 0, 2), 0);
  engine.MidiMessage(NoteOn(61, 100, 0, 127), 0b1010);  // port 127: the devices of the mask
  engine.MidiMessage(NoteOn(62, 100, 0, 40), 0);        // no such device
  std::vector<std::pair<int, std::uint32_t>> got;
  for (const auto& e : sink->Events()) got.emplace_back(e.port, e.msg);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::uint32_t>>{{2, NoteOn(60)}, {1, NoteOn(61)}, {3, NoteOn(61)}}));
}

TEST_F(EngineTest, LyricPassNumberIsReportedNeverSent) {
  Put(0, 3, 0x05000004);  // a lyric's pass number as its message
  Put(0, 0x93000000 | 3 << 16 | 2 << 8 | 24);
  Start();
  At(0);
  EXPECT_TRUE(Sent().empty());
  ASSERT_FALSE(PostedOf(midi::WM_TAKENEVENT).empty());
  EXPECT_EQ(PostedOf(midi::WM_TAKENEVENT).front(), (Posted{midi::WM_TAKENEVENT, 3, 0x05000004}));
  EXPECT_EQ(PostedOf(midi::WM_TIMINGREPORT), (std::vector<Posted>{{midi::WM_TIMINGREPORT, 0x200, 0x030200}}));
}

TEST_F(EngineTest, ChannelValuesAreReported) {
  Put(5, 0x01001AC3u);  // program 0x1A on port 1, channel 3
  Put(5, 0x006407B2u);  // volume 100 on channel 2
  Put(5, 0x00200AB2u);  // pan 32
  Start();
  At(5);
  EXPECT_EQ(PostedOf(midi::WM_PROGRAMREPORT), (std::vector<Posted>{{midi::WM_PROGRAMREPORT, 0x0131A, 5}}));
  EXPECT_EQ(PostedOf(midi::WM_VOLUMEREPORT), (std::vector<Posted>{{midi::WM_VOLUMEREPORT, 0x00264, 5}}));
  EXPECT_EQ(PostedOf(midi::WM_PANREPORT), (std::vector<Posted>{{midi::WM_PANREPORT, 0x00220, 5}}));
}

TEST_F(EngineTest, ScrubbingBackwardResumesAfterTheLastPlayedRecord) {
  Put(0, NoteOn(60), 1);
  Put(100, NoteOff(60), 2);
  Put(200, NoteOn(62), 3);
  TimerParams p;
  p.window = kWindow;
  p.buffer = buffer;
  engine.SetTimerData(p);
  engine.EnableSound(1);
  engine.GoToTime(150, kWindow, buffer, false);  // forward: the passage sounds
  At(0);
  EXPECT_EQ(SentMessages(), (std::vector<std::uint32_t>{NoteOn(60), NoteOff(60)}));
  engine.GoToTime(50, kWindow, buffer, false);
  EXPECT_EQ(engine.Direction(buffer), -1);
  EXPECT_TRUE(engine.IsEmpty(buffer));           // records for the other way are gone
  EXPECT_EQ(engine.LastPut(buffer)->time, 100);  // the program resumes after this one
  ASSERT_TRUE(engine.Put(buffer, {100, NoteOff(60), NoteOn(60), 2, 1}));
  ASSERT_TRUE(engine.Put(buffer, {0, NoteOn(60), NoteOff(60), 1, 2}));
  At(1);
  ASSERT_EQ(SentMessages().size(), 3u);
  EXPECT_EQ(SentMessages().back(), NoteOn(60));  // the backward message of the record at 100
  ASSERT_FALSE(PostedOf(midi::WM_POSITION).empty());
  EXPECT_EQ(PostedOf(midi::WM_POSITION).back(), (Posted{midi::WM_POSITION, 0, 50}));
}

TEST_F(EngineTest, SpringTempoScalesTheRate) {
  Put(300, NoteOn(60));
  Start();
  At(0);
  engine.MidiMessage(0x9D000000 | 300 << 12 | 100, 0xFFFFFFFF);  // three times as fast
  At(99);
  EXPECT_TRUE(Sent().empty());
  At(100);
  EXPECT_EQ(Sent().size(), 1u);
}

}  // namespace
}  // namespace qv::timer::test

namespace qv::timer::test {
namespace {

TEST_F(EngineTest, MetronomeClicksTheBeatsWhileRecording) {
  engine.MidiMessage(0x8B000000 | 9 << 8, 0);    // channel 10
  engine.MidiMessage(0x8E000000 | 80 << 8, 0);   // primary key
  engine.MidiMessage(0x8F000000 | 81 << 8, 0);   // secondary key
  engine.MidiMessage(0x8C000000 | 120 << 8, 0);  // primary volume
  engine.MidiMessage(0x8D000000 | 60 << 8, 0);   // secondary volume
  TimerParams p;
  p.window = kWindow;
  p.buffer = buffer;
  p.beatPeriodMs = 500;
  p.measurePeriodMs = 1500;  // three beats a measure
  p.flags = midi::kTimerRecording | midi::kTimerPrimaryBeat | midi::kTimerSecondaryBeat;
  engine.SetTimerData(p);
  const std::uint32_t in = engine.AllocBuffer(8);
  engine.StartRecord(1, kWindow, in, 0, 0x7FFFFFFF, false, 0);
  for (int ms = 0; ms <= 1600; ms += 50) At(ms);
  const std::vector<std::pair<double, std::uint32_t>> clicks = {{0, 0x785099},   {500, 0x5089},    {500, 0x3C5199},
                                                                {1000, 0x5189},  {1000, 0x3C5199}, {1500, 0x5189},
                                                                {1500, 0x785099}};
  EXPECT_EQ(Sent(), clicks);
  engine.StopRecord();
  ASSERT_EQ(SentMessages().size(), clicks.size() + 1);
  EXPECT_EQ(SentMessages().back(), 0x5089u);  // the last click ends
}

}  // namespace
}  // namespace qv::timer::test
