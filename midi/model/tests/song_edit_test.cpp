/*
 * Drives the song's editing commands on small tracks and checks the resulting notes, undo and
 * redo. The tests build a Doc, which makes its context the current document, fill track 1 through
 * AddNote or raw events, call a command, and compare Notes(track), a list of (start, end, key).
 * Commands on the selection need notes added with select set, while those taking a track range do
 * not. Free functions such as MidSnapTo get no document argument, so they depend on which Doc is
 * current.
 */
#include <gtest/gtest.h>

#include "midi/model/smf_file.h"
#include "midi/model/tests/test_doc.h"

namespace qv::midi {
namespace {

using namespace testing;

TEST(SongEdit, QuantizeSnapsStartAndEndToTheGrid) {
  Doc d;
  d.ctx.snap = 96;
  AddNote(d.Track(1), 100, 100, 60, 100, 0, true);
  AddNote(d.Track(1), 1000, 10, 62, 100, 0, true);  // would shrink to nothing: keeps one step
  ASSERT_EQ(d.Song().MoveSelectedNotes(false, nullptr, 0, 0, true), 1);
  // With a grid of 96, 100 and 200 go to 96 and 192, which are steps 1 and 2; 1000 and 1010 go to
  // 960 and 1056, which are steps 10 and 11.
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{96, 192, 60}, {960, 1056, 62}}));
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{100, 200, 60}, {1000, 1010, 62}}));

  d.Song().ClearSelection(nullptr);
  EXPECT_EQ(d.Song().MoveSelectedNotes(false, nullptr, 10, 0, false), 0);  // nothing selected
}

TEST(SongEdit, SnapCommandSetsTheStepAndQuantizes) {
  Doc d;
  AddNote(d.Track(1), 50, 40, 60, 100, 0, true);
  MidSnapTo(8);  // eighths of 384 ticks
  EXPECT_EQ(d.ctx.snap, 48u);
  EXPECT_TRUE(d.ctx.snapOn);
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{48, 96, 60}}));
  // A step of 0 only switches snapping off; the last grid of 48 stays stored.
  MidSnapTo(0);
  EXPECT_FALSE(d.ctx.snapOn);
  EXPECT_EQ(d.ctx.snap, 48u);
}

TEST(SongEdit, MoveKeepsKeysInsideTheMidiRange) {
  Doc d;
  AddNote(d.Track(1), 0, 96, 120, 100, 0, true);
  AddNote(d.Track(1), 200, 96, 5, 100, 0, true);
  d.Song().MoveSelectedNotes(false, nullptr, 96, 20, false);
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{96, 192, 127}, {296, 392, 25}}));
  // Each key is limited on its own and the excess is lost: 120 + 20 stopped at 127, so going down
  // 100 gives 27 and not 40, while 25 - 100 stops at 0.
  d.Song().MoveSelectedNotes(false, nullptr, -50, -100, false);
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{46, 142, 27}, {246, 342, 0}}));
}

TEST(SongEdit, TransposeClampsAndShiftInsertsTime) {
  Doc d;
  CMidTrack& t = d.Track(1);
  AddNote(t, 0, 96, 105);
  // The limits here are narrower than for a move: 105 + 12 = 117 ends at 108, and below, 108 - 100
  // = 8 ends at 12.
  d.Song().TransposeAndShift(12, 0, 1, 1, kAllEvents, 0, kNoTime, false);
  EXPECT_EQ(std::get<2>(Notes(t)[0]), 108);
  d.Song().TransposeAndShift(-100, 0, 1, 1, kAllEvents, 0, kNoTime, false);
  EXPECT_EQ(std::get<2>(Notes(t)[0]), 12);
  ASSERT_TRUE(d.Undo());
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(std::get<2>(Notes(t)[0]), 105);  // not 93, as transposing back would give
  // Redo is Doc::Undo with the two journals swapped. Only the group undone last comes back, so the
  // key is 108 again and not 12.
  ASSERT_EQ(d.Song().Redo().ReplayLastGroup(&d.Song().Undo()), 1);
  EXPECT_EQ(std::get<2>(Notes(t)[0]), 108);

  Doc e;
  CMidTrack& u = e.Track(1);
  AddNote(u, 300, 200, 60);  // crosses the insertion point
  AddNote(u, 400, 50, 62);
  const std::int32_t length = e.ctx.songLength;
  // Inserts 96 ticks at 384. The note 300..500 is cut at that point instead of being stretched,
  // and 400..450 moves to 496..546. Undo must therefore bring back the lost end at 500 as well.
  e.Song().TransposeAndShift(0, 96, 1, 1, kAllEvents, 384, kNoTime, false);
  EXPECT_EQ(Notes(u), (Spans{{300, 384, 60}, {496, 546, 62}}));
  EXPECT_EQ(e.ctx.songLength, length + 96);
  ASSERT_TRUE(e.Undo());
  EXPECT_EQ(Notes(u), (Spans{{300, 500, 60}, {400, 450, 62}}));
  ASSERT_EQ(e.Song().Redo().ReplayLastGroup(&e.Song().Undo()), 1);
  EXPECT_EQ(Notes(u), (Spans{{300, 384, 60}, {496, 546, 62}}));
}

TEST(SongEdit, OverlapsOfOneKeyAndChannel) {
  struct Case {
    const char* name;
    std::uint32_t start, length;  // the existing note of key 60
    Spans expected;               // after a note 200..300 of key 60 arrives
  };
  const Case cases[] = {
      {"exactly on top: the old one goes", 200, 100, {{200, 300, 60}}},
      {"around: split in two", 100, 400, {{100, 200, 60}, {200, 300, 60}, {300, 500, 60}}},
      {"starts before, ends inside: cut", 100, 150, {{100, 200, 60}, {200, 300, 60}}},
      {"starts inside, ends after: moved", 250, 150, {{200, 300, 60}, {300, 400, 60}}},
      {"inside: removed", 220, 20, {{200, 300, 60}}},
      {"after: untouched", 300, 50, {{200, 300, 60}, {300, 350, 60}}},
      {"before: untouched", 150, 50, {{150, 200, 60}, {200, 300, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    CMidTrack& t = d.Track(1);
    AddNote(t, c.start, c.length, 60);
    AddNote(t, 200, 100, 61);  // another key is never touched
    CMidNoteEvent* b = AddNote(t, 200, 100, 60);
    // The note whose id is passed keeps its full span, and older notes of its key give way to it.
    t.ResolveNoteOverlaps(b->GetEventId(), nullptr);
    Spans got;
    for (auto& n : Notes(t))
      if (std::get<2>(n) == 60) got.push_back(n);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected);
    // The one extra note is key 61, which shares the same span and must survive.
    EXPECT_EQ(Notes(t).size(), got.size() + 1);
    // Where one note ends as the next starts, the end comes first, as in a
    // file: read back, every note is there.
    const std::vector<std::uint8_t> bytes = MidWriteMidiBytes(MidSaveType::Format1);
    // Writer and reader both work on the current document, so the bytes are taken while d is
    // current, before this Doc replaces it.
    Doc read;
    MidReadMidiBytes(bytes, "saved");
    EXPECT_EQ(Notes(read.Track(1)), Notes(t));
  }
  Doc d;
  CMidNoteEvent* zero = AddNote(d.Track(1), 500, 1, 64);
  zero->GetPartner()->SetAbsoluteTime(500);
  // A note of no length is itself removed, and the result 22 says so; CPlayInputDevice::Tidy
  // relies on that value to drop the note from its list.
  EXPECT_EQ(d.Track(1).ResolveNoteOverlaps(zero->GetEventId(), nullptr), 22);
  EXPECT_TRUE(Notes(d.Track(1)).empty());
}

// Pairing raw events (raw events switched off) keeps every note: a note-on
// without a note-off gets one a sixteenth later, or where its key is struck
// again; undo takes the note-offs out again.
TEST(SongEdit, PairingRawEventsKeepsNotesWithoutNoteOffs) {
  Doc d;
  d.ctx.rawEventMode = true;
  CMidTrack& t = d.Track(1);
  for (const auto& [time, key] : {std::pair{0, 36}, {12, 38}, {24, 36}, {30, 36}, {96, 36}}) {
    // Attached in raw mode, these note-ons have no partner, so Notes does not list them until they
    // are paired.
    CMidNoteEvent on(true, 9, key, 100);
    on.SetTime(static_cast<std::uint32_t>(time));
    ASSERT_NE(on.AttachToTrack(t, false, 0), 0);
  }
  const std::size_t events = t.EventCount();
  d.ctx.rawEventMode = false;
  // A sixteenth is 24 ticks here. Key 36 at 24 is struck again at 30 and ends there, but the one
  // at 30 runs its full 24 ticks to 54, as the next strike comes only at 96.
  d.Song().ResolveAllNoteOverlaps();
  EXPECT_EQ(Notes(t), (Spans{{0, 24, 36}, {12, 36, 38}, {24, 30, 36}, {30, 54, 36}, {96, 120, 36}}));
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(t.EventCount(), events);
  EXPECT_TRUE(Notes(t).empty());
  ASSERT_EQ(d.Song().Redo().ReplayLastGroup(&d.Song().Undo()), 1);
  EXPECT_EQ(Notes(t).size(), 5u);
}

TEST(SongEdit, ScaleVelocitiesAndDurations) {
  Doc d;
  CMidNoteEvent* a = AddNote(d.Track(1), 100, 100, 60, 80, 0, true);
  d.Song().ScaleSelectedNotes(false, nullptr, 0, 100, CMidSong::ScaleAnchor::Start, false);
  EXPECT_EQ(a->GetVelocity(), 1);  // never 0, which would end the note
  // Velocity 1 at 20000 percent is 200, limited to 127. Half the length with the end held turns
  // 100..200 into 150..200; doubling that around its centre, 175, gives 125..225.
  d.Song().ScaleSelectedNotes(false, nullptr, 20000, 50, CMidSong::ScaleAnchor::End, false);
  EXPECT_EQ(a->GetVelocity(), 127);
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{150, 200, 60}}));
  d.Song().ScaleSelectedNotes(false, nullptr, 100, 200, CMidSong::ScaleAnchor::Centre, false);
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{125, 225, 60}}));
}

TEST(SongEdit, DeleteChannelAndClearRange) {
  Doc d;
  CMidTrack& t = d.Track(1);
  AddNote(t, 0, 96, 60, 100, 5, true);
  AddNote(t, 96, 96, 62, 100, 0, false);
  EXPECT_EQ(t.ChannelUseMask(), (1u << 0) | (1u << 5));
  ASSERT_EQ(d.Song().DeleteSelectedEvents(false), 1);
  EXPECT_EQ(Notes(t), (Spans{{96, 192, 62}}));
  EXPECT_EQ(t.ChannelUseMask(), 1u << 0);
  // With nothing selected no undo step is added, so the single Undo below reaches the real
  // deletion.
  EXPECT_EQ(d.Song().DeleteSelectedEvents(false), 0);
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(Notes(t).size(), 2u);

  Doc e;
  CMidTrack& u = e.Track(1);
  AddNote(u, 0, 200, 60);    // ends inside: cut at the range start
  AddNote(u, 120, 20, 62);   // inside: removed
  AddNote(u, 150, 200, 64);  // starts inside, ends after: starts at the range end
  CMidControlEvent cc(0, 7, 90);
  cc.SetTime(130);
  cc.InsertIntoTrack(u, true, false, 0, false, false, false);
  e.Song().ClearTimeRange(1, 1, kAllEvents, 100, 300, false);
  EXPECT_EQ(Notes(u), (Spans{{0, 100, 60}, {300, 350, 64}}));
  for (EventPos p = u.Events().Head(); p; p = u.Events().NextOf(p))
    EXPECT_EQ(MidCastToControlEvent(u.Events().At(p)), nullptr);
}

}  // namespace
}  // namespace qv::midi
