#include <gtest/gtest.h>

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/model/smf_file.h"
#include "midi/playback/output_device.h"
#include "midi/playback/play_error.h"
#include "midi/playback/tests/engine_timer.h"
#include "midi/playback/tests/smf_bytes.h"
#include "platform/core/profile.h"

namespace qv::playback::test {
namespace {

using midi::CMidDocContext;
using midi::MidScopedDocument;

constexpr std::uint32_t kNoteOnC = 0x00643C90, kNoteOnE = 0x00644090, kNoteOnG = 0x00644390;

class Host : public IPlayHost {
 public:
  std::uintptr_t PlayWindow() override { return kWindow; }
  void OnTransportUpdate(int kind) override { updates.push_back(kind); }
  void SendChannelStates(std::int32_t time) override { channelStates.push_back(time); }
  void OnPlayEnded() override { ++ended; }
  int LeadInMeasures() override { return leadIn; }
  std::vector<int> updates;
  std::vector<std::int32_t> channelStates;
  int ended = 0;
  int leadIn = 0;
};

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() {
    // Played to the built-in synthesizer, whatever an earlier test chose.
    AppProfile().DeleteKey("Midi Devs", "OutDevs");
    previous = PlaySetTimer(&timer);
  }
  ~PlayerTest() override { PlaySetTimer(previous); }

  void Load(const Bytes& smf) {
    midi::MidReadMidiBytes(smf, "song");
    doc.UpdateSongExtent();
  }
  // Answers what the library posted since the last call, as the main frame does.
  void Pump() {
    while (handled < timer.posts.size()) {
      const Posted p = timer.posts[handled++];
      if (p.message == 0x507 || p.message == 0x508) player.RefillPlayBuffer(p.message == 0x508);
    }
  }
  void RunTo(double ms) {
    for (double t = now; t <= ms; t += 5) {
      timer.At(t);
      Pump();
    }
    now = ms;
  }
  std::vector<PlayEventRecord> EventRecords() const {
    std::vector<PlayEventRecord> out;
    for (const auto& r : timer.puts)
      if ((r.forwardMessage & 0x80000000) == 0) out.push_back(r);
    return out;
  }

  EngineTimer timer;
  IPlayTimer* previous = nullptr;
  CMidDocContext doc;
  MidScopedDocument scope{doc};
  Host host;
  CPlayOutputDevice player{host};
  std::size_t handled = 0;
  double now = 0;
};

TEST_F(PlayerTest, RecordsOfASongComeInOrderWithTimesAndReferences) {
  Load(ThreeNoteSong());
  timer.capacity = 4096;
  ASSERT_TRUE(player.Start(false));
  ASSERT_FALSE(timer.puts.empty());
  EXPECT_EQ(timer.puts.front(), (PlayEventRecord{0, kCmdStartMarker, kCmdStartMarker, kNoRef, kNoRef}));

  const auto records = EventRecords();
  ASSERT_EQ(records.size(), 6u);
  const std::vector<std::pair<std::int32_t, std::uint32_t>> expected = {
      {0, kNoteOnC}, {96, 0x00003C80}, {96, kNoteOnE}, {192, 0x00004080}, {192, kNoteOnG}, {384, 0x00004380}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].time, expected[i].first) << i;
    EXPECT_EQ(records[i].forwardMessage & 0xFFFF, expected[i].second & 0xFFFF) << i;
    EXPECT_EQ(records[i].forwardReference >> 24, 0u) << "track 0";
  }
  // Played backward a note-on is its note-off, with the partner's reference.
  EXPECT_EQ(records[0].backwardMessage & 0xFFFF, 0x3C80u);
  EXPECT_EQ(records[0].backwardReference, records[1].forwardReference);
  EXPECT_EQ(records[1].backwardReference, records[0].forwardReference);
  // The tempo goes to the library as a command before the first note.
  EXPECT_NE(std::find(timer.messages.begin(), timer.messages.end(), kCmdTicksPerSecond | 192 << 8),
            timer.messages.end());
  EXPECT_EQ(host.channelStates, std::vector<std::int32_t>{0});
  EXPECT_EQ(host.updates.back(), kUpdateTransport);
  EXPECT_FALSE(player.IsPaused());
}

TEST_F(PlayerTest, SmallBufferIsRefilledAheadOfTheClockAndTheEndStops) {
  Load(ThreeNoteSong());
  timer.capacity = 3;  // refills are needed to get through the song
  ASSERT_TRUE(player.Start(false));
  RunTo(2100);  // 384 ticks at 192 a second: the song ends at 2 s
  const auto sent = timer.SentMessages();
  std::vector<std::pair<double, std::uint32_t>> ons;
  for (const Sent& s : sent)
    if ((s.msg & 0xF0) == 0x90 && (s.msg >> 16 & 0x7F) != 0) ons.emplace_back(s.ms, s.msg & 0xFFFF);
  ASSERT_EQ(ons.size(), 3u);
  EXPECT_NEAR(ons[0].first, 0, 6);
  EXPECT_NEAR(ons[1].first, 500, 6);
  EXPECT_NEAR(ons[2].first, 1000, 6);
  EXPECT_EQ(ons[2].second, 0x4390u);
  EXPECT_FALSE(player.IsRunning()) << "the end of data stops the player";
  EXPECT_EQ(host.ended, 1);
  EXPECT_EQ(player.position, kUnset);
}

TEST_F(PlayerTest, LoopPlaysAgainFromTheRangeStart) {
  Load(ThreeNoteSong());
  player.loop = true;
  ASSERT_TRUE(player.Start(false));
  RunTo(2100);
  EXPECT_TRUE(player.IsRunning());
  EXPECT_EQ(host.ended, 1);
  RunTo(2700);
  int onsOfC = 0;
  for (const Sent& s : timer.SentMessages())
    if ((s.msg & 0xFFFFFF) == kNoteOnC) ++onsOfC;
  EXPECT_EQ(onsOfC, 2);
}

TEST_F(PlayerTest, ReversalResumesRightAfterTheLastRecordPlayed) {
  Load(ThreeNoteSong());
  timer.capacity = 3;
  ASSERT_TRUE(player.Start(false));
  RunTo(700);  // C and E have started, E still sounds
  const std::size_t before = timer.puts.size();
  timer.SetDirection(player.Buffer(), -1);
  player.FillBuffer();
  ASSERT_GT(timer.puts.size(), before);
  std::vector<PlayEventRecord> after(timer.puts.begin() + static_cast<std::ptrdiff_t>(before), timer.puts.end());
  // The last record played forward was E's note-on at 96; backward the walk
  // goes on with what came before it: C's note-off, then C's note-on.
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0].time, 96);
  EXPECT_EQ(after[0].forwardMessage & 0xFFFF, 0x3C80u);
  EXPECT_EQ(after[1].time, 0);
  EXPECT_EQ(after[1].forwardMessage & 0xFFFFFF, kNoteOnC);

  // Forward again before the clock moved: on from the last record played,
  // E's note-on, so E's note-off comes next.
  timer.SetDirection(player.Buffer(), 1);
  const std::size_t mark = timer.puts.size();
  player.FillBuffer();
  ASSERT_GT(timer.puts.size(), mark);
  EXPECT_EQ(timer.puts[mark].time, 192);
  EXPECT_EQ(timer.puts[mark].forwardMessage & 0xFFFF, 0x4080u);
}

TEST_F(PlayerTest, JumpRestartsAtTheTimeAndKeepsThePausedState) {
  Load(ThreeNoteSong());
  timer.capacity = 4096;
  ASSERT_TRUE(player.Start(true));
  EXPECT_TRUE(player.IsPaused());
  player.JumpTo(192);
  EXPECT_TRUE(player.IsPaused());
  EXPECT_EQ(player.position, 192);
  const auto records = EventRecords();
  ASSERT_FALSE(records.empty());
  // The second start walks from the jump: the last records are G's.
  EXPECT_EQ(records.back().time, 384);
  std::size_t fromJump = 0;
  for (const auto& r : records)
    if (r.time >= 192) ++fromJump;
  EXPECT_GE(fromJump, 2u);

  // Outside the play range nothing happens.
  doc.playRangeEnd = 200;
  player.JumpTo(300);
  EXPECT_EQ(player.position, 192);
}

// Two measures of 4/4 at 120 beats a minute (a whole note lasts 2 s): C,
// then D.
Bytes TwoWholeNotes() {
  return SmfFile(0, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}},
                      {0, {0x90, 60, 100}},
                      {384, {0x80, 60, 0}},
                      {0, {0x90, 62, 100}},
                      {384, {0x80, 62, 0}}}});
}

TEST_F(PlayerTest, RepeatSendsAJumpMarkerAndTheTempoBeforeTheReplayedNotes) {
  // Two measures of 4/4, the second ending a repeat back to the first.
  Load(TwoWholeNotes());
  ASSERT_GE(doc.measureMap.Count(), 2);
  doc.measureMap.GetAt(0)->flags |= midi::CMidMeasure::kRepeatFirst;
  doc.measureMap.GetAt(0)->passes = 2;
  doc.measureMap.GetAt(1)->flags |= midi::CMidMeasure::kRepeatLast;
  timer.capacity = 4096;
  ASSERT_TRUE(player.Start(false));
  const auto& puts = timer.puts;
  auto marker = std::find_if(puts.begin(), puts.end(), [](const PlayEventRecord& r) {
    return (r.forwardMessage & 0xFF000000) == kCmdJumpMarker;
  });
  ASSERT_NE(marker, puts.end()) << "the repeat is marked";
  EXPECT_EQ(marker->forwardMessage, kCmdJumpMarker | 0u) << "it lands at the song's start";
  ASSERT_LE(marker + 3, puts.end());
  EXPECT_EQ(marker[1].forwardMessage, kCmdAfterJump);
  EXPECT_EQ(marker[2].forwardMessage, kCmdTempo | 500000u);
  EXPECT_EQ(marker[1].forwardReference, kNoRef);
  // Then the first measure again at its own times: at the marker the
  // library's clock goes back to the landing time.
  const auto next = std::find_if(marker + 3, puts.end(),
                                 [](const PlayEventRecord& r) { return (r.forwardMessage & 0x80000000) == 0; });
  ASSERT_NE(next, puts.end());
  EXPECT_EQ(next->forwardMessage & 0xFFFFFF, kNoteOnC);
  EXPECT_EQ(next->time, 0);
  EXPECT_EQ(marker->time, 768) << "the marker plays when the repeat is taken";
}

// The range's end is the end of its last measure: that measure plays whole.
TEST_F(PlayerTest, PlayRangePlaysItsLastMeasureWhole) {
  struct Case {
    std::int32_t from, to;
    std::vector<int> keys;  // heard, in order
  };
  const Case cases[] = {
      {0, 768, {60, 61}},                           // measures 1 to 2
      {384, 1152, {61, 62}},                        // 2 to 3
      {768, 1152, {62}},                            // 3 alone
      {0, 3072, {60, 61, 62, 63, 64, 65, 66, 67}},  // 1 to 8
      {1152, 3072, {63, 64, 65, 66, 67}},           // 4 to 8
  };
  // Ten 4/4 measures of whole notes from C up by semitones, 192 ticks a second.
  TrackEvents events = {{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}};
  for (std::uint8_t key = 60; key < 70; ++key) {
    events.push_back({0, {0x90, key, 100}});
    events.push_back({384, {0x80, key, 0}});
  }
  timer.capacity = 3;  // refills on the way
  for (const Case& c : cases) {
    Load(SmfFile(0, {events}));
    doc.playRangeStart = c.from;
    doc.playRangeEnd = c.to;
    const std::size_t mark = timer.SentMessages().size();
    ASSERT_TRUE(player.Start(false));
    RunTo(now + 25000);
    std::vector<int> keys;
    const auto sent = timer.SentMessages();
    for (std::size_t i = mark; i < sent.size(); ++i)
      if ((sent[i].msg & 0xF0) == 0x90 && (sent[i].msg >> 16 & 0x7F) != 0)
        keys.push_back(static_cast<int>(sent[i].msg >> 8 & 0x7F));
    EXPECT_EQ(keys, c.keys) << c.from << ".." << c.to;
    EXPECT_FALSE(player.IsRunning()) << c.from << ".." << c.to;
    player.Stop(false);
  }
}

TEST_F(PlayerTest, RecordingLeadInShiftsTheTimesTheLibraryReceives) {
  Load(ThreeNoteSong());
  doc.measureMap.ExtendToCount(3);
  timer.capacity = 4096;
  host.leadIn = 2;
  player.position = 384;  // measure 1
  ASSERT_TRUE(player.Start(false, true));
  EXPECT_EQ(player.LeadInOffset(), 384) << "one measure before the song";
  EXPECT_EQ(timer.puts.front().time, 0) << "the start marker at the lead-in's start";
  EXPECT_NE(std::find(timer.messages.begin(), timer.messages.end(), kCmdLeadIn | 2 << 8), timer.messages.end());
  EXPECT_EQ(player.Flags() & 0x20, 0x20u);
}

TEST_F(PlayerTest, SongWithoutEventsStopsAtOnceAndTellsTheTransport) {
  midi::MidReadMidiBytes(SmfFile(0, {{}}), "empty");
  doc.UpdateSongExtent();
  EXPECT_FALSE(player.Start(false));
  EXPECT_FALSE(player.IsRunning());
  ASSERT_FALSE(host.updates.empty());
  EXPECT_EQ(host.updates.back(), kUpdateTransport);
}

TEST_F(PlayerTest, StopLeavesTheLibraryIdleAndTheBufferFreed) {
  Load(ThreeNoteSong());
  ASSERT_TRUE(player.Start(false));
  const std::uint32_t buffer = player.Buffer();
  player.Stop(true);
  EXPECT_FALSE(player.IsRunning());
  EXPECT_FALSE(timer.PutEvent(buffer, {})) << "the buffer is gone";
  EXPECT_EQ(timer.messages.back(), kCmdTicksPerSecond | kIdleTicksPerSecond << 8);
  EXPECT_EQ(std::vector<int>(host.updates.end() - 2, host.updates.end()), (std::vector<int>{12, 17}));
}

// The MIDI document's timer port: what its model tells the library (a
// file's time base when it is read) reaches the same engine.
class ForwardingPort : public midi::MidTimerPort {
 public:
  explicit ForwardingPort(IPlayTimer& timer) : m_timer(timer) {}
  void MidiMessage(std::uint32_t message, std::uint32_t argument) override { m_timer.MidiMessage(message, argument); }

 private:
  IPlayTimer& m_timer;
};

// The three-note song at 120 beats a minute in a time base of `division`
// ticks a quarter: note-ons half a second apart however it is counted.
Bytes ThreeNoteSongAt(std::uint16_t division) {
  const auto q = static_cast<std::uint32_t>(division);
  return SmfFile(0,
                 {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}},
                   {0, {0x90, 60, 100}},
                   {q, {0x80, 60, 0}},
                   {0, {0x90, 64, 100}},
                   {q, {0x80, 64, 0}},
                   {0, {0x90, 67, 100}},
                   {2 * q, {0x80, 67, 0}}}},
                 division);
}

// Songs of different time bases open together and played one after the
// other in one run: each keeps its own time, whichever was read last.
TEST_F(PlayerTest, SongsOfDifferentTimeBasesEachKeepTimeInOneRun) {
  ForwardingPort port(timer);
  timer.capacity = 4096;
  CMidDocContext fine, coarse;
  for (auto [ctx, division] : {std::pair{&fine, std::uint16_t{384}}, std::pair{&coarse, std::uint16_t{96}}}) {
    MidScopedDocument in(*ctx);
    ctx->timer = &port;
    midi::MidReadMidiBytes(ThreeNoteSongAt(division), "song");
    ctx->UpdateSongExtent();
  }
  for (CMidDocContext* ctx : {&fine, &coarse, &fine}) {
    MidScopedDocument in(*ctx);
    const double start = now + 5;
    const std::size_t mark = timer.SentMessages().size();
    RunTo(start);
    ASSERT_TRUE(player.Start(false));
    RunTo(start + 1200);
    std::vector<double> ons;
    const auto sent = timer.SentMessages();
    for (std::size_t i = mark; i < sent.size(); ++i)
      if ((sent[i].msg & 0xF0) == 0x90 && (sent[i].msg >> 16 & 0x7F) != 0) ons.push_back(sent[i].ms - start);
    ASSERT_EQ(ons.size(), 3u) << ctx->wholeNoteTicksStart;
    EXPECT_NEAR(ons[1], 500, 6) << ctx->wholeNoteTicksStart;
    EXPECT_NEAR(ons[2], 1000, 6) << ctx->wholeNoteTicksStart;
    player.Stop(true);
  }
}

// A repeat taken while playing: the clock goes back to where it lands and
// the passage is heard again at its own pace, then the song goes on.
TEST_F(PlayerTest, ARepeatedPassageIsHeardAgainInTime) {
  // Measure 1 (C) repeated, then measure 2 (D).
  Load(TwoWholeNotes());
  ASSERT_GE(doc.measureMap.Count(), 2);
  doc.measureMap.GetAt(0)->flags |= midi::CMidMeasure::kRepeatFirst | midi::CMidMeasure::kRepeatLast;
  doc.measureMap.GetAt(0)->passes = 2;
  timer.capacity = 3;  // the jump's records arrive over refills
  ASSERT_TRUE(player.Start(false));
  RunTo(7000);
  std::vector<std::pair<double, int>> ons;
  for (const Sent& s : timer.SentMessages())
    if ((s.msg & 0xF0) == 0x90 && (s.msg >> 16 & 0x7F) != 0)
      ons.emplace_back(s.ms, static_cast<int>(s.msg >> 8 & 0x7F));
  ASSERT_EQ(ons.size(), 3u);
  const std::pair<double, int> want[] = {{0, 60}, {2000, 60}, {4000, 62}};
  for (std::size_t i = 0; i < ons.size(); ++i) {
    EXPECT_NEAR(ons[i].first, want[i].first, 6) << i;
    EXPECT_EQ(ons[i].second, want[i].second) << i;
  }
  EXPECT_FALSE(player.IsRunning()) << "the song ends after its last measure";
}

TEST(OutputMask, BuiltInSynthesizerUnlessOtherDevicesAreChosen) {
  const struct {
    int stored;
    std::uint32_t mask;
  } cases[] = {{0, 1}, {1, 1}, {3, 1}, {6, 6}, {4, 4}};
  for (const auto& c : cases) {
    AppProfile().WriteInt("Midi Devs", "OutDevs", c.stored);
    EXPECT_EQ(PlayReadOutputMask(), c.mask) << c.stored;
  }
  AppProfile().DeleteKey("Midi Devs", "OutDevs");
}

// An auditioned key sounds at once on every output device in use, and stops.
TEST(OutputMask, AnAuditionedNoteSoundsOnTheDevicesInUse) {
  EngineTimer timer;
  IPlayTimer* previous = PlaySetTimer(&timer);
  AppProfile().WriteInt("Midi Devs", "OutDevs", 6);
  PlaySoundNoteNow(9, 38, 85);
  timer.At(5);
  PlaySilenceNoteNow(9, 38);
  timer.At(10);
  AppProfile().DeleteKey("Midi Devs", "OutDevs");
  PlaySetTimer(previous);
  std::vector<std::pair<int, std::uint32_t>> sent;  // port, status and key
  for (const Sent& s : timer.SentMessages())
    if ((s.msg & 0xE0) == 0x80) sent.emplace_back(s.port, s.msg & 0xFFFF);
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::pair<int, std::uint32_t>>{{1, 0x2689}, {1, 0x2699}, {2, 0x2689}, {2, 0x2699}}));
}

TEST(ErrorBox, TextIsBoundedAndKeepsUtf8) {
  EXPECT_EQ(PlayFormatErrorText("Unable to open file \xC3\xA9t\xC3\xA9.mid\n"),
            "Unable to open file \xC3\xA9t\xC3\xA9.mid");
  EXPECT_EQ(PlayFormatErrorText("a\tb\x01"
                                "c\xFF"),
            "abc");
  const std::string longName = "x" + std::string(200, '\xE2');
  EXPECT_EQ(PlayFormatErrorText(longName), "x") << "broken sequences are dropped";
  std::string euros;
  for (int i = 0; i < 60; ++i) euros += "\xE2\x82\xAC";
  const std::string cut = PlayFormatErrorText(euros);
  EXPECT_LE(cut.size(), kErrorTextLimit);
  EXPECT_EQ(cut.size() % 3, 0u) << "never half a character";
  std::string shown;
  PlaySetErrorSink([&](const std::string& t) { shown = t; });
  EXPECT_EQ(PlayShowErrorBox("bad\rfile"), 0);
  PlaySetErrorSink(nullptr);
  EXPECT_EQ(shown, "badfile");
}

}  // namespace
}  // namespace qv::playback::test
