/*
 * Checks how edits to a song reach the outside: through hints to the views, messages to the timer,
 * the text and value of event fields, and undo. Each test builds its own Doc, puts events into its
 * tracks and compares what the model then answers. Where the notifications matter, a recorder on
 * the stack is hooked into the document's context, often cleared just before the step of interest,
 * and unhooked at the end. Events inserted with InsertIntoTrack are reached again by handing the
 * position it returns to GetEventById.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_time.h"
#include "midi/model/tests/test_doc.h"

namespace qv::midi {
namespace {

using testing::AddNote;
using testing::Doc;

// One UpdateViews call, kept for later comparison. The event pointers are not owned, so they serve
// for counting and for comparing identity.
struct Sent {
  int hint;
  int track;
  std::vector<const CMidEvent*> events;
  std::vector<MidRect> rects;
};

struct HintLog : MidHintSink {
  std::vector<Sent> sent;
  void UpdateViews(const void*, int hint, const CMidUpdateHint* r) override {
    // A hint may come without details (null r); it is then recorded with kNoTrack and empty lists,
    // so that the tests can read every entry the same way.
    sent.push_back(r ? Sent{hint, r->track, r->events, r->rects} : Sent{hint, kNoTrack, {}, {}});
  }
  // The codes sent, without the channel-use hints 15 and 16.
  std::vector<int> Codes() const {
    // Codes 15 and 16 come along as side effects of inserting and removing notes, so they are left
    // out to let the tests compare the sequence of the main hints exactly.
    std::vector<int> out;
    for (auto& s : sent)
      if (s.hint != 15 && s.hint != 16) out.push_back(s.hint);
    return out;
  }
};

// Records what the model would send to the MIDI output. Messages are packed with the status byte
// lowest, then the first and second data byte; the second argument of MidiMessage is dropped.
struct TimerLog : MidTimerPort {
  std::vector<std::uint32_t> messages;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> setUps;
  void MidiMessage(std::uint32_t m, std::uint32_t) override { messages.push_back(m); }
  void ChannelSetUp(std::uint16_t key, std::uint8_t flags) override { setUps.emplace_back(key, flags); }
};

// One undo step that reverses an insertion, a removal and a change must send one hint for each
// kind: 23 for events that came back, 22 for those that went, 20 for those that changed.
TEST(MidJournal, UndoTellsTheViewsWhatCameBackWentAndChanged) {
  Doc d;
  CMidTrack& t = d.Track(1);
  CMidNoteEvent* kept = AddNote(t, 0, 96, 60, 100);
  CMidNoteEvent* gone = AddNote(t, 96, 96, 62, 100);
  CMidControlEvent cc(0, 7, 90);
  cc.SetTime(200);
  // Drops the undo steps left by setting up the notes, so that the single Undo below can only
  // reach the group that follows.
  d.Song().Undo().Clear();
  EventPos ccId = 0;
  {
    // The group joins the three edits into one undo step, and the block ends it before Undo is
    // called.
    MidJournalGroup group;
    ccId = cc.InsertIntoTrack(t, true, false, 0, false, false, false);
    gone->RemoveFromTrack(&t, false, nullptr);
    // The state must be journaled before it is changed: this saves velocity 100, which the undo
    // brings back. The new velocity 40 is what the expected rectangle shows, 20 to either side of
    // 60 * 128 + 64 = 7744, so 7764 and 7724.
    kept->JournalChange(nullptr);
    kept->SetVelocity(40);
  }
  HintLog all;
  d.ctx.hints = &all;
  ASSERT_TRUE(d.Undo());
  // A second log without hints 15 and 16, so that indexes 0 to 2 below match the three codes.
  HintLog log;
  for (auto& s : all.sent)
    if (s.hint != 15 && s.hint != 16) log.sent.push_back(s);
  ASSERT_EQ(log.Codes(), (std::vector<int>{23, 22, 20}));
  EXPECT_EQ(log.sent[0].events.size(), 2u);  // the removed note-on and note-off
  EXPECT_EQ(log.sent[1].events.size(), 1u);  // the control change, now kept for redo
  EXPECT_EQ(t.GetEventById(ccId), nullptr);
  EXPECT_EQ(log.sent[2].events, (std::vector<const CMidEvent*>{kept}));
  // The note bar as it was before the undo: 0-96 around key 60, half its velocity high.
  EXPECT_EQ(log.sent[2].rects, (std::vector<MidRect>{{0, 60 * 128 + 64 + 20, 96, 60 * 128 + 64 - 20}}));
  EXPECT_EQ(log.sent[2].track, 1);
  EXPECT_EQ(kept->GetVelocity(), 100);
  // The log is declared after the Doc and therefore dies first; without this the context would
  // hold a dangling pointer while the document is torn down.
  d.ctx.hints = nullptr;
}

// The first argument is a set of bits: 1 adds the word "Track", 2 the number, 4 the name and 8 the
// instrument. So 6 gives " 1 : Flute" and 15 gives all four parts. The second argument limits the
// length: with 9, only the 8 characters "Track  1" are left.
TEST(MidTrack, DisplayNameFromTheStringTable) {
  Doc d;
  CMidTrack& t = d.Track(1);
  EXPECT_EQ(t.GetDisplayName(4), "");
  t.SetTrackName("Flute", false);
  EXPECT_EQ(t.GetDisplayName(7), "Track  1 : Flute");
  EXPECT_EQ(t.GetDisplayName(6), " 1 : Flute");
  EXPECT_EQ(t.GetDisplayName(7, 9), "Track  1");
  CMidMetaEvent instrument(CMidMetaEvent::kInstrument, {'P', 'a', 'n'});
  instrument.InsertIntoTrack(t, true, false, 0, false, false, false);
  EXPECT_EQ(t.GetDisplayName(15), "Track  1 : Flute / Pan");
}

// The first note on an unused channel takes program, volume and pan from the next lower channel
// and sends them to the timer.
TEST(MidTrack, FirstNoteInheritsFromTheChannelBelow) {
  Doc d;
  TimerLog timer;
  HintLog log;
  d.ctx.timer = &timer;
  d.ctx.hints = &log;
  CMidTrack& t = d.Track(1);
  AddNote(t, 0, 96, 60, 100, 4);
  // Filled in after the note on channel 4 is added, because adding a first note can itself write
  // channel settings. The logs are then cleared so that they hold only what channel 5 causes.
  d.ctx.channelSettings[4] = {0, 33, 90, 20, 0, 0, 0};
  timer.messages.clear();
  log.sent.clear();
  CMidNoteEvent* n = AddNote(t, 0, 96, 60, 100, 5);
  EXPECT_EQ(d.ctx.channelSettings[5].program, 33);
  EXPECT_EQ(d.ctx.channelSettings[5].volume, 90);
  EXPECT_EQ(d.ctx.channelSettings[5].pan, 20);
  // Read from the low byte up: C5 21 is program 33 on channel 5, B5 07 5A is controller 7 (volume)
  // at 90, and B5 0A 14 is controller 10 (pan) at 20.
  EXPECT_EQ(timer.messages, (std::vector<std::uint32_t>{0x21C5u, 0x5A07B5u, 0x140AB5u}));
  EXPECT_EQ(timer.setUps.back(), (std::pair<std::uint16_t, std::uint8_t>{5, 7}));
  EXPECT_NE(t.ChannelUseMask() & (1u << 5), 0u);
  EXPECT_EQ(log.sent.front().hint, 15);
  // This was the only note on channel 5 in the track, so removing it clears the channel's bit in
  // the mask and sends hint 16, the counterpart of 15.
  n->RemoveFromTrack(&t, false, nullptr);
  EXPECT_EQ(t.ChannelUseMask() & (1u << 5), 0u);
  EXPECT_EQ(log.sent.back().hint, 16);
  d.ctx.timer = nullptr;
  d.ctx.hints = nullptr;
}

// Both notes ask for channel 0. The first track gets it, and the second track's channel 0 is
// mapped to 1 instead.
TEST(MidTrack, SecondTrackOnATakenChannelMovesToTheNextOne) {
  Doc d;
  int i = d.Song().AddTrack(true, kNoTrack, false, false);
  AddNote(d.Track(1), 0, 96, 60, 100, 0);
  AddNote(d.Track(i), 0, 96, 60, 100, 0);
  EXPECT_EQ(d.Track(1).ChannelMap(0), 0);
  EXPECT_EQ(d.Track(i).ChannelMap(0), 1);
}

TEST(MidSong, SelectionRangeTracksAndHints) {
  Doc d;
  int second = d.Song().AddTrack(true, kNoTrack, false, false);
  CMidNoteEvent* inside = AddNote(d.Track(1), 96, 96, 60);
  // Runs from 150 to 350, past the range end of 300.
  CMidNoteEvent* across = AddNote(d.Track(1), 150, 200, 62);
  AddNote(d.Track(second), 96, 48, 64);
  HintLog log;
  d.ctx.hints = &log;
  // A view that shows one track selects only that track.
  d.Song().SelectRange(0, 300, kAllEvents, second);
  int lo = 0, hi = 0;
  EXPECT_EQ(d.Song().GetSelectedTrackRange(lo, hi), 1);
  EXPECT_EQ(lo, second);
  EXPECT_FALSE(inside->IsSelected());
  // Drops the selection made above, so the next range starts from an empty one; that is the 0-0
  // rectangle expected below.
  d.Song().SelectAtCursor(nullptr);
  log.sent.clear();
  d.Song().SelectRange(50, 300, kAllEvents, 1);
  EXPECT_EQ(d.Song().GetSelectedTrackRange(lo, hi), 1);
  EXPECT_EQ(lo, 1);
  EXPECT_FALSE(across->IsSelected());  // its note-off lies beyond the range
  const Sent& last = log.sent.back();
  EXPECT_EQ(last.hint, 28);
  EXPECT_EQ(last.rects, (std::vector<MidRect>{{0, 0, 0, 0}, {50, 0, 300, 0}}));  // apart: both ranges
  // An empty range deselects every track.
  d.Song().SelectRange(20, 20, kAllEvents);
  EXPECT_EQ(d.Song().GetSelectedTrackRange(lo, hi), 0);
  d.ctx.hints = nullptr;
}

// The start of the range belongs to it: the control change at exactly 50 is selected. A note needs
// both ends inside, so 96-192 is selected and 150-350 is not.
TEST(MidSong, RangeAfterZeroSelectsTheEventsInside) {
  Doc d;
  int other = d.Song().AddTrack(true, kNoTrack, false, false);
  CMidNoteEvent* before = AddNote(d.Track(1), 0, 40, 60);
  CMidControlEvent cc(0, 7, 90);
  cc.SetTime(50);
  CMidEvent* atStart = d.Track(1).GetEventById(cc.InsertIntoTrack(d.Track(1), true, false, 0, false, false, false));
  CMidNoteEvent* inside = AddNote(d.Track(1), 96, 96, 62);
  CMidNoteEvent* across = AddNote(d.Track(1), 150, 200, 64);
  CMidNoteEvent* otherTrack = AddNote(d.Track(other), 96, 48, 65);
  d.Song().SelectRange(50, 300, kAllEvents, 1);
  EXPECT_TRUE(atStart->IsSelected());
  EXPECT_TRUE(inside->IsSelected());
  EXPECT_FALSE(before->IsSelected());
  EXPECT_FALSE(across->IsSelected());
  EXPECT_FALSE(otherTrack->IsSelected());
}

// The value, text and name of a field of a fresh event of each class.
struct FieldCase {
  const char* what;
  // Returns a new event that the caller owns; the loop below puts it into a unique_ptr.
  CMidEvent* (*make)();
  int field;
  std::string name;
  std::string text;
  // kNoTime is expected where a field has no value, kTextField where it has only text.
  std::int64_t value;
};

CMidEvent* KeyPressure() {
  auto* e = new CMidKeyPressureEvent();
  e->SetChannel(2);
  e->SetData2(9);
  return e;
}
// The wheel value has 14 bits, low 7 in the first data byte and high 7 in the second: 2 * 128 + 1
// = 257.
CMidEvent* Pitch() {
  auto* e = new CMidPitchWheelEvent();
  e->SetData1(1);
  e->SetData2(2);
  return e;
}
// The first byte is signed: 0xFD is -3, shown as three flats. The second, 0, is major.
CMidEvent* KeySig() { return new CMidMetaEvent(CMidMetaEvent::kKeySignature, {0xFD, 0}); }
// The second byte is a power of two, so 3 stands for 2^3 = 8 and the signature is 6/8.
CMidEvent* TimeSig() { return new CMidMetaEvent(CMidMetaEvent::kTimeSignature, {6, 3, 24, 8}); }
// The bytes form 0x07A120 = 500000 microseconds per quarter note: 60000000 / 500000 = 120 bpm.
CMidEvent* Tempo() { return new CMidMetaEvent(CMidMetaEvent::kTempo, {0x07, 0xA1, 0x20}); }
// The byte 0x19 separates syllables, and fields from 5 on show one each: "ab" in 5, "c" in 6.
CMidEvent* Lyric() { return new CMidMetaEvent(CMidMetaEvent::kLyric, {'a', 'b', 0x19, 'c'}); }
CMidEvent* Control() { return new CMidControlEvent(0, 7, 90); }

// Channels show the two scales in use: values count from 0, texts from 1, so value 2 reads " 3".
TEST(MidEventFields, NamesValuesAndTexts) {
  Doc d;
  const FieldCase cases[] = {
      {"key pressure channel", KeyPressure, 1, "Channel", " 3", 2},
      {"key pressure key", KeyPressure, 4, "Pitch", "60", 60},
      {"key pressure value", KeyPressure, 5, "Pressure", "   9", 9},
      {"control has no P1", Control, 4, "P1", "", kNoTime},
      {"control value", Control, 5, "P2", "  90", 90},
      {"pitch wheel 14 bits", Pitch, 5, "P2", " 257", 257},
      {"no field 10", Control, 10, "", "", kNoTime},
      {"key signature", KeySig, 5, "P2", "3 b", -3},
      {"key mode", KeySig, 6, "P3", "major", 0},
      {"time signature power", TimeSig, 6, "P3", "8", 3},
      {"time signature byte", TimeSig, 8, "P5", "8", 8},
      {"beyond the data", TimeSig, 9, "P6", "", kNoTime},
      {"tempo in bpm", Tempo, 5, "P2", "120", 120},
      {"lyric syllable", Lyric, 6, "P3", "c", kTextField},
      {"lyric missing syllable", Lyric, 8, "P5", "", kTextField},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CMidEvent> e(c.make());
    EXPECT_EQ(e->GetFieldName(c.field), c.name) << c.what;
    EXPECT_EQ(e->GetFieldText(c.field), c.text) << c.what;
    EXPECT_EQ(e->GetFieldValue(c.field), c.value) << c.what;
  }
  std::unique_ptr<CMidEvent> key(KeySig()), time(TimeSig());
  EXPECT_EQ(key->GetP2Text(), "3 b  Major");
  EXPECT_EQ(time->GetP2Text(), "6/8   24   8");
  EXPECT_EQ(std::unique_ptr<CMidEvent>(Lyric())->GetFieldCount(), 8);
  EXPECT_EQ(time->GetFieldCount(), 8);
}

// A refused text makes SetFieldFromText answer 0. The limits sit right at the edge: 16383 is the
// largest 14-bit value, and 16 the last channel as typed.
TEST(MidEventFields, ValidationRefusesAndChangesNothing) {
  Doc d;
  std::unique_ptr<CMidEvent> tempo(Tempo()), pitch(Pitch()), key(KeySig()), cc(Control());
  EXPECT_FALSE(tempo->IsValidFieldText(5, "601"));
  EXPECT_EQ(tempo->SetFieldFromText(5, "601"), 0);
  EXPECT_TRUE(pitch->IsValidFieldValue(5, 16383));
  EXPECT_FALSE(pitch->IsValidFieldValue(5, 16384));
  EXPECT_FALSE(key->IsValidFieldValue(5, 8));
  EXPECT_FALSE(cc->IsValidFieldText(5, "12x"));
  EXPECT_FALSE(cc->IsValidFieldText(1, "17"));  // channels are typed 1-16
  EXPECT_TRUE(cc->IsValidFieldText(1, "16"));
  EXPECT_FALSE(cc->IsValidFieldValue(0, 0x7F));
}

TEST(MidEventFields, EditsJournalAndAnswerTheirHint) {
  Doc d;
  CMidTrack& t0 = d.Track(0);
  CMidTrack& t = d.Track(1);
  // Tempo 120 stores 500000 microseconds and rebuilds the timing.
  CMidMetaEvent tempo(CMidMetaEvent::kTempo, {0x0F, 0x42, 0x40});
  tempo.SetTime(384);
  auto* te = t0.GetEventById(tempo.InsertIntoTrack(t0, true, false, 0, false, false, false));
  HintLog log;
  d.ctx.hints = &log;
  EXPECT_EQ(te->SetFieldFromText(5, "120"), 19);
  EXPECT_EQ(te->GetDataLength(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(te->GetData(), te->GetData() + 3), (std::vector<std::uint8_t>{0x07, 0xA1, 0x20}));
  EXPECT_EQ(log.Codes().back(), 17);
  // Setting the value already there answers 0 and must add no undo step, or the Undo below would
  // not bring back 60 bpm (1000000 microseconds).
  EXPECT_EQ(te->SetFieldValue(5, 120), 0);  // unchanged
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(te->GetFieldValue(5), 60);

  // A note's channel moves both events and their channel use.
  CMidNoteEvent* n = AddNote(t, 96, 96, 60, 100, 0);
  EXPECT_EQ(n->SetFieldFromText(1, "4"), 19);
  EXPECT_EQ(n->GetPartner()->GetChannel(), 3);
  EXPECT_EQ(t.ChannelUseMask(), 1u << 3);
  // Key through the key list: index 107 - key.
  EXPECT_EQ(n->GetFieldSelection(4), 47);
  // The list runs from high to low keys: entry 107 - 60 = 47 is the present key, and entry 45 is
  // key 107 - 45 = 62.
  EXPECT_EQ(n->ApplyFieldSelection(4, 45, nullptr), 19);
  EXPECT_EQ(n->GetKey(), 62);
  EXPECT_EQ(n->GetPartner()->GetKey(), 62);
  // Time moves the note and keeps its length; the list re-sorts it.
  log.sent.clear();
  // Positions count measures and beats from 1, so 1:1:000 is time 0. The note-off moves along to
  // 96.
  EXPECT_EQ(n->ApplyFieldText(2, "1:1:000", nullptr), 20);
  EXPECT_EQ(n->GetAbsoluteTime(), 0u);
  EXPECT_EQ(n->GetPartner()->GetAbsoluteTime(), 96u);
  EXPECT_EQ(log.Codes().back(), 20);
  EXPECT_EQ(n->ApplyFieldText(3, "0:2:000", nullptr), 20);  // duration: two beats, counted from 0
  EXPECT_EQ(n->GetDuration(), 192u);
  EXPECT_EQ(n->GetDurationText(), "0:2:000");
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(n->GetDuration(), 96u);
  d.ctx.hints = nullptr;
}

TEST(MidEventFields, LyricSyllablesAndUntie) {
  Doc d;
  CMidTrack& t = d.Track(1);
  CMidMetaEvent lyric(CMidMetaEvent::kLyric, {'a', 'b'});
  auto* l = MidCastToMetaEvent(t.GetEventById(lyric.InsertIntoTrack(t, true, false, 0, false, false, false)));
  EXPECT_EQ(l->SetFieldFromText(7, "x"), 19);
  // Field 7 is the third syllable, so the missing second one is filled in as empty, which puts two
  // separators in a row.
  EXPECT_EQ(l->Text(), std::string("ab\x19\x19x"));
  EXPECT_EQ(l->SetFieldFromText(7, ""), 19);  // an emptied last syllable loses its separators
  EXPECT_EQ(l->Text(), "ab");
  EXPECT_EQ(l->SetFieldFromText(5, "ab"), 0);

  // Two tied notes 0-96 and 96-192 become one note 0-192.
  CMidNoteEvent* first = AddNote(t, 0, 96, 64);
  CMidNoteEvent* second = AddNote(t, 96, 96, 64);
  // A tie is marked on both sides of the join: on the note-off of the first note and on the
  // note-on of the second.
  MidCastToNoteEvent(first->GetPartner())->SetTied(true);
  second->SetTied(true);
  EXPECT_EQ(first->GetTiedDuration(), 192u);
  // Returns the note-off that now ends the joined note, at 192.
  CMidNoteEvent* end = first->Untie();
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->GetAbsoluteTime(), 192u);
  EXPECT_EQ(testing::Notes(t), (testing::Spans{{0, 192, 64}}));
}

}  // namespace
}  // namespace qv::midi
