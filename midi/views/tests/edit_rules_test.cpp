#include <gtest/gtest.h>

#include <algorithm>

#include "midi/views/midi_edit_rules.h"

namespace qv::midviews {
namespace {

// ---- rules ----

TEST(EditDialogRules, TrackPropertiesButtons) {
  struct Case {
    const char* what;
    TrackPropertiesState state;
    TrackPropertiesEnabled expected;
  };
  const Case cases[] = {
      {"an ordinary track", {false, false, false, false, 3}, {true, true, true, true, true}},
      {"track 0", {false, false, false, false, 0}, {true, true, true, false, false}},
      {"while playing", {false, false, false, true, 3}, {true, true, true, false, true}},
      {"one-track song", {false, false, true, false, 3}, {true, true, false, false, false}},
      {"tempo track", {true, true, false, false, 3}, {false, false, true, false, false}},
      // Unchecking Tempo frees the transposition and Delete; Duplicate
      // follows the flag the track had when the dialog opened.
      {"tempo unchecked", {false, true, false, false, 3}, {true, true, true, true, false}},
      {"tempo checked", {true, false, false, false, 3}, {false, false, true, false, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackPropertiesControls(c.state), c.expected) << c.what;
}

TEST(EditDialogRules, TranspositionTypingAndSteps) {
  const std::pair<const char*, bool> typed[] = {{"-64", true}, {"64", true},          {"0", true},    {"", true},
                                                {"-", true},   {"65", false},         {"-65", false}, {"1a", false},
                                                {"+3", false}, {"99999999999", false}};
  for (const auto& [text, ok] : typed) EXPECT_EQ(AcceptTypedTransposition(text), ok) << text;
  EXPECT_EQ(StepTransposition("64", 1), 64);
  EXPECT_EQ(StepTransposition("-64", -1), -64);
  EXPECT_EQ(StepTransposition("", 1), 1);
  EXPECT_EQ(StepTransposition("12", -1), 11);
}

TEST(EditDialogRules, ProgramChoiceRemembersEachVoicesProgram) {
  ProgramChoice c;
  c.programTable[2] = 40;
  c.ChooseProgram(12);
  EXPECT_EQ(c.programTable[0], 12);
  c.ChooseChannel(2);
  EXPECT_EQ(c.program, 40);
  c.ChooseChannel(0);
  EXPECT_EQ(c.program, 12);

  ProgramChoice fixed;
  fixed.fixedProgram = true;
  fixed.programTable[2] = 40;
  fixed.ChooseProgram(12);
  fixed.ChooseChannel(2);
  EXPECT_EQ(fixed.program, 12);
  EXPECT_EQ(fixed.programTable[0], 0);

  // The time bar stops at the song's end and at 0.
  auto same = [](std::int64_t t) { return t; };
  EXPECT_EQ(StepTime(900, 1, 384, 0, 1000, same), 1000);
  EXPECT_EQ(StepTime(100, -1, 384, 0, 1000, same), 0);
  EXPECT_EQ(StepTime(100, 1, 384, 0, 1000, same), 484) << "moved by whole steps without rounding";
}

TEST(EditDialogRules, SelectRangeAndTracksFollowEachOther) {
  SelectChoice s;
  s.minTime = 0;
  s.maxTime = 5000;
  s.trackNumbers = {0, 1, 2};
  s.tracks = {false, true, false};
  s.fromTime = 100;
  s.toTime = 900;
  // Every track deselected: the range collapses to its start.
  s.tracks = {false, false, false};
  s.TracksChanged();
  EXPECT_EQ(s.toTime, 100);
  // A track selected again with an empty range: the whole song.
  s.tracks[2] = true;
  s.TracksChanged();
  EXPECT_EQ(s.fromTime, 0);
  EXPECT_EQ(s.toTime, 5000);
  EXPECT_TRUE(s.Full());

  // From pushes To forward and To pulls From back; both stay in the song.
  s.SetFrom(6000);
  EXPECT_EQ(s.fromTime, 5000);
  EXPECT_EQ(s.toTime, 5000);
  EXPECT_FALSE(s.AnyTrack()) << "an empty range leaves no track selected";
  s.SetTo(-5);
  EXPECT_EQ(s.fromTime, 0);
  EXPECT_EQ(s.toTime, 0);
  // A range without tracks selects the current track, or all for 127.
  s.track = 1;
  s.SetTo(400);
  EXPECT_EQ(s.tracks, (std::vector<bool>{false, true, false}));
  s.SetFull(false);
  s.track = kEveryTrack;
  s.SetFull(true);
  EXPECT_TRUE(s.AllTracks());

  EXPECT_EQ(SelectVoiceMask({true, false, true, false, false, false, false, false, false, false, false, false}, false),
            5u);
  EXPECT_EQ(SelectVoiceMask(std::vector<bool>(12, false), false), kAllVoices);
  EXPECT_EQ(SelectVoiceMask({true, true}, true), kAllVoices);
}

TEST(EditDialogRules, NewViewTrackList) {
  int index = 3;
  NewViewList k = FillNewViewList(kViewKaraoke, 4, true, false, index);
  EXPECT_FALSE(k.trackListEnabled);
  EXPECT_EQ(k.selected, -1);
  EXPECT_EQ(index, -1);

  // A multi-track song hides its tempo track except in the event list.
  index = 2;
  NewViewList roll = FillNewViewList(kViewPianoRoll, 4, true, true, index);
  EXPECT_TRUE(roll.hiddenFirst);
  EXPECT_EQ(roll.tracks, (std::vector<int>{1, 2, 3, -1}));
  EXPECT_EQ(roll.selected, 1);
  index = 9;
  NewViewList list = FillNewViewList(kViewEventList, 4, true, false, index);
  EXPECT_FALSE(list.hiddenFirst);
  EXPECT_EQ(index, 1) << "a position not listed becomes the first track after the tempo track";
  EXPECT_EQ(list.selected, 1);
  index = 5;
  NewViewList empty = FillNewViewList(kViewPianoRoll, 1, true, false, index);
  EXPECT_TRUE(empty.tracks.empty());
  EXPECT_EQ(empty.selected, -1);
}

}  // namespace
}  // namespace qv::midviews
