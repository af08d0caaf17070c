/*
 * Copies selected events from one song and pastes them into another, checking times, tracks, data
 * and undo. The source Doc usually lives in an inner scope or a helper and is gone before the
 * paste, so what arrives can come from the clipboard alone. The clipboard outlives a Doc and is
 * shared by the tests, so a test fills it before pasting from it. Damaged blocks go straight to
 * MidPasteBlock, which must refuse them and leave the song as it was.
 */
#include <gtest/gtest.h>

#include "midi/model/mid_clipboard.h"
#include "midi/model/tests/test_doc.h"
#include "platform/core/byte_order.h"
#include "platform/core/clipboard.h"

namespace qv::midi {
namespace {

using namespace testing;

// A song whose tracks 1..n each hold one selected note of key 60 + track at
// tick 96 * track, copied to the clipboard.
void CopyNotesOfTracks(std::initializer_list<int> tracks) {
  Doc d;
  for (int t : tracks) d.Song().AddTrack(true, t, false, false);  // adding a track clears the selection
  for (int t : tracks) {
    AddNote(d.Track(t), 96u * static_cast<std::uint32_t>(t), 48, 60 + t, 100, 0, true);
  }
  ASSERT_EQ(MidCopyToClipboard(d.Song(), kNoTime), 1);
}

std::vector<int> TracksWithNotes(Doc& d) {
  std::vector<int> out;
  // A slot can be empty, so GetTrack is tested for null before the notes are read. Slots are
  // walked upwards, which keeps the result in ascending order for comparison with an expected
  // list.
  for (int i = 0; i < d.Song().TrackSlots(); ++i)
    if (d.Song().GetTrack(i) && !Notes(d.Track(i)).empty()) out.push_back(i);
  return out;
}

TEST(MidClipboard, EventsSurviveTheRoundTrip) {
  {
    Doc d;
    CMidTrack& t = d.Track(1);
    AddNote(t, 96, 48, 64, 90, 3, true);
    CMidSysExEvent sx;
    sx.SetData({0x41, 0x10, 0x42, 0x12, 0x40, 0xF7});
    sx.SetTime(120);
    sx.InsertIntoTrack(t, true, false, 0, false, false, false);
    t.Events().At(t.Events().Head())->SetSelected(true, false, nullptr);  // the key signature
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p))
      if (t.Events().At(p)->Kind() == 0xF0) t.Events().At(p)->SetSelected(true, false, nullptr);
    ASSERT_EQ(MidCopyToClipboard(d.Song(), kNoTime), 1);
    auto header = MidReadClipboardHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->count, 4u);  // key signature, note-on, note-off, sysex
    // The key signature at tick 0 sets the first time and the note-off at 96 + 48 = 144 the last;
    // the sysex at 120 lies between them.
    EXPECT_EQ(header->firstTime, 0);
    EXPECT_EQ(header->lastTime, 144);
    EXPECT_EQ(header->lowestTrack, 1);
    EXPECT_EQ(header->highestTrack, 1);
  }
  Doc d;
  d.Song().RemoveTrack(1, false, false);
  // Times shift by the paste position less the block's first time, here 480 - 0, so the note at
  // 96..144 lands at 576..624 and the sysex at 600.
  ASSERT_EQ(MidPasteFromClipboard(d.Song(), kNoTrack, 480, 0), 1);
  ASSERT_NE(d.Song().GetTrack(1), nullptr);  // created again
  CMidTrack& t = d.Track(1);
  EXPECT_EQ(Notes(t), (Spans{{576, 624, 64}}));
  // The flag is needed because the loop would also pass if no sysex had arrived at all.
  bool sysex = false;
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
    CMidEvent* e = t.Events().At(p);
    if (e->IsNoteOn()) {
      EXPECT_EQ(e->GetChannel(), 3);
      EXPECT_EQ(e->GetVelocity(), 90);
      EXPECT_TRUE(e->IsSelected());
    }
    if (e->Kind() == 0xF0) {
      sysex = true;
      EXPECT_EQ(e->GetAbsoluteTime(), 600u);
      EXPECT_EQ(static_cast<CMidSysExEvent*>(e)->Data(),
                (std::vector<std::uint8_t>{0x41, 0x10, 0x42, 0x12, 0x40, 0xF7}));
    }
  }
  EXPECT_TRUE(sysex);
  EXPECT_TRUE(t.Events().TailObject()->IsEndOfTrack());
  ASSERT_TRUE(d.Undo());
  EXPECT_EQ(d.Song().GetTrack(1), nullptr);  // the track made for the paste goes too
}

TEST(MidClipboard, WhereThePastedTracksLand) {
  struct Case {
    const char* name;
    std::vector<int> copied;
    std::vector<int> selected;
    int target;
    int offset;
    std::vector<int> expected;
  };
  // A selection re-bases by the distance from the first copied track: 0 and 1 become 3 and 4. An
  // offset is added to the track number: 1 and 2 plus 3 give 4 and 5. With 125 they give 126 and
  // 127, and only 126 is made, yet the paste still returns 1.
  const Case cases[] = {
      {"own tracks, nothing selected", {0, 1}, {}, kNoTrack, 0, {0, 1}},
      {"re-based on the selected tracks", {0, 1}, {3, 4}, kNoTrack, 0, {3, 4}},
      {"selection ignored when the copy starts at track 1 or later", {2, 3}, {5}, kNoTrack, 0, {2, 3}},
      {"the current track takes everything", {1, 2}, {}, 1, 0, {1}},
      {"offset moves them, creating tracks", {1, 2}, {}, kNoTrack, 3, {4, 5}},
      {"destinations past the last track are skipped", {1, 2}, {}, kNoTrack, 125, {126}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Doc src;
      for (int t : c.copied) src.Song().AddTrack(true, t, false, false);
      for (int t : c.copied) AddNote(src.Track(t), 96, 48, 60 + t, 100, 0, true);
      ASSERT_EQ(MidCopyToClipboard(src.Song(), kNoTime), 1);
    }
    Doc d;
    for (int t : c.selected) {
      d.Song().AddTrack(true, t, false, false);
      d.Track(t).SetFlags(d.Track(t).Flags() | CMidTrack::kSelected);
    }
    ASSERT_EQ(MidPasteFromClipboard(d.Song(), c.target, 0, c.offset), 1);
    EXPECT_EQ(TracksWithNotes(d), c.expected);
  }
}

TEST(MidClipboard, TimingMetasOnlyGoToTrackZero) {
  {
    Doc d;
    d.Song().InsertTempo(400000, 0);
    for (EventPos p = d.Track(0).Events().Head(); p; p = d.Track(0).Events().NextOf(p))
      if (d.Track(0).Events().At(p)->IsTimingMeta()) d.Track(0).Events().At(p)->SetSelected(true, false, nullptr);
    AddNote(d.Track(1), 0, 48, 60, 100, 0, true);
    ASSERT_EQ(MidCopyToClipboard(d.Song(), kNoTime), 1);
  }
  auto timingMetas = [](CMidTrack& t) {
    int n = 0;
    for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) n += t.Events().At(p)->IsTimingMeta();
    return n;
  };
  Doc d;
  const int before0 = timingMetas(d.Track(0));
  // The tempo and the note were both copied from tick 0. Pasted onto track 1, the note arrives at
  // 384 and the tempo is dropped, not sent to track 0 instead, which is why both tracks are
  // counted.
  ASSERT_EQ(MidPasteFromClipboard(d.Song(), 1, 384, 0), 1);
  EXPECT_EQ(timingMetas(d.Track(1)), 0);
  EXPECT_EQ(timingMetas(d.Track(0)), before0);
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{384, 432, 60}}));
  ASSERT_EQ(MidPasteFromClipboard(d.Song(), 0, 768, 0), 1);
  EXPECT_GT(timingMetas(d.Track(0)), before0);
}

TEST(MidClipboard, DamagedBlocksChangeNothing) {
  CopyNotesOfTracks({1});
  const std::vector<std::uint8_t> good = *AppClipboard().GetData(kMidiEditFormat);
  // An 18-byte header, then a record for the note-on and one for the note-off, each a 4-byte size
  // followed by a 38-byte image: 102 bytes.
  ASSERT_EQ(good.size(), 18u + 2 * (4 + 38));
  EXPECT_EQ(GetU32LE(good.data()), 2u);        // count
  EXPECT_EQ(GetU32LE(good.data() + 4), 96u);   // anchor
  EXPECT_EQ(GetU32LE(good.data() + 18), 38u);  // note image size
  struct Case {
    const char* name;
    std::size_t at;
    std::vector<std::uint8_t> bytes;  // written over the good block at `at`
    std::size_t cut;                  // 0: keep the length
  };
  // Numbers are little-endian. Offset 18 is the first record's size and 22 the class at the start
  // of its image. A size of 30 fits a controller but not a note, and {0, 0, 1, 0} is 65536, far
  // past the end. The last case keeps 97 of 102 bytes, so the first record is whole and must still
  // not be pasted.
  const Case cases[] = {
      {"header cut short", 0, {}, 10},
      {"count beyond the block", 0, {0xFF, 0xFF, 0, 0}, 0},
      {"image size not the class's", 18, {30, 0, 0, 0}, 0},
      {"image size beyond the block", 18, {0, 0, 1, 0}, 0},
      {"unknown class", 22, {99, 0, 0, 0}, 0},
      {"last record cut", 0, {}, good.size() - 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
    if (c.cut) bad.resize(c.cut);
    Doc d;
    // The event count shows that no record was inserted before the damage was found, and the slot
    // count that no track was created.
    const std::size_t events = d.Track(1).EventCount();
    EXPECT_EQ(MidPasteBlock(d.Song(), bad, kNoTrack, 0, 0), 0);
    EXPECT_EQ(d.Track(1).EventCount(), events);
    EXPECT_EQ(d.Song().TrackSlots(), 2);
  }
  {
    Doc d;
    CMidControlEvent cc(0, 7, 90);
    cc.InsertIntoTrack(d.Track(1), true, false, 0, false, true, false);
    std::vector<std::uint8_t> block = MidBuildClipboardBlock(d.Song(), kNoTime);
    ASSERT_EQ(block.size(), 18u + 4 + 30);
    // Byte 30 is 18 + 4 + 8, the status byte inside the first image. Class and size stay valid
    // after the change, so the refusal must come from comparing the status with the class.
    EXPECT_EQ(block[30], 0xB0);
    block[30] = 0x90;  // a controller claiming to be a note
    EXPECT_EQ(MidPasteBlock(d.Song(), block, kNoTrack, 0, 0), 0);
  }
  Doc d;
  AppClipboard().Clear();
  EXPECT_EQ(MidPasteFromClipboard(d.Song(), kNoTrack, 0, 0), 0);
  EXPECT_FALSE(MidReadClipboardHeader());
}

TEST(MidClipboard, PastedNoteReplacesOrSplitsExistingOnes) {
  CopyNotesOfTracks({1});  // key 61 at 96..144
  Doc d;
  AddNote(d.Track(1), 0, 384, 61);
  // The block's anchor is 96, so pasting at 96 moves nothing. The long note of the same key is cut
  // around the pasted one, leaving 0..96 before it and 144..384 after it.
  ASSERT_EQ(MidPasteFromClipboard(d.Song(), kNoTrack, 96, 0), 1);
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{0, 96, 61}, {96, 144, 61}, {144, 384, 61}}));
  ASSERT_EQ(MidPasteFromClipboard(d.Song(), kNoTrack, 96, 0), 1);  // exactly on top
  EXPECT_EQ(Notes(d.Track(1)), (Spans{{0, 96, 61}, {96, 144, 61}, {144, 384, 61}}));
}

}  // namespace
}  // namespace qv::midi
