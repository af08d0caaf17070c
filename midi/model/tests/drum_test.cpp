/*
 * Tests drum styles, which are short patterns of hits kept in .kvd files, and the requests that
 * lay them out over a song. Styles are written, read back and listed through the drum style folder
 * on disk, which the tests share, so they remove the files they leave there. Later tests arrange
 * styles into sections, render them to a track through the song context, and go the other way by
 * collecting a pattern from existing notes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "midi/model/drum_track.h"
#include "midi/model/tests/test_doc.h"
#include "platform/core/file.h"

namespace qv::midi {
namespace {

using namespace testing;

// Position and length count thousandths of a beat, so the default length of 500 is half a beat, or
// 48 ticks where a beat has 96.
DrumStyleNote Hit(std::uint16_t measure, std::uint8_t beat, std::uint16_t position = 0, std::uint8_t key = 36,
                  std::uint16_t length = 500) {
  DrumStyleNote n;
  n.measure = measure;
  n.beat = beat;
  n.position = position;
  n.key = key;
  n.length = length;
  n.velocity = 100;
  return n;
}

// Returns void because ASSERT_TRUE can only be used in a function that does.
void WriteStyle(const std::string& name, std::initializer_list<DrumStyleNote> notes, std::uint8_t category = 0) {
  DrumStyle s;
  s.SetName(name);
  s.category = category;
  for (const auto& n : notes) s.AddNote(n);
  ASSERT_TRUE(s.Write());
}

void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  // Writes the file without going through DrumStyle, so that damaged contents can reach the disk.
  // The folder is created first, as no style may have been saved yet.
  std::filesystem::create_directories(MidGetDrumStyleFolder());
  WriteWholeFileAtomic(MidGetDrumStyleFolder() / (name + ".kvd"), bytes.data(), bytes.size());
}

DrumStyleListEntry Listing(const std::string& name) {
  for (const DrumStyleListEntry& e : MidListDrumStyles())
    if (e.name == name) return e;
  // ADD_FAILURE records the failure and carries on, which a function with a return value needs;
  // the caller then gets a default entry.
  ADD_FAILURE() << name << " is not listed";
  return {};
}

TEST(DrumStyle, BeatRelativePositions) {
  DrumStyleNote n;
  // A beat is 384 / 4 = 96 ticks. Offset 150 is beat 1 plus 54 ticks, and 54 * 1000 / 96 rounds
  // down to 562; the length is 50 * 1000 / 96 = 520.
  n.Encode(150, 50, 384, 4);
  EXPECT_EQ(n.beat, 1);
  EXPECT_EQ(n.position, 562);
  EXPECT_EQ(n.length, 520);
  // Rounding down in both directions can lose a tick: 562 * 96 / 1000 gives 53, so 150 comes back
  // as 149, and the length of 50 as 49.
  EXPECT_EQ(n.GetOffset(384, 4), 149);
  EXPECT_EQ(n.GetLength(384, 4), 49);
  n.length = 1;
  EXPECT_EQ(n.GetLength(384, 4), 1);  // never shorter than a tick
  EXPECT_EQ(n.GetOffset(288, 3), 96 + 53);
  n.Encode(10, 10, 0, 0);  // a measure without length must not divide by zero
  EXPECT_EQ(n.beat, 10);
}

TEST(DrumStyle, FileRoundTripAndLayout) {
  WriteStyle("My.Style", {Hit(0, 0, 0, 36), Hit(1, 3, 250, 38, 125)}, 23);
  DrumStyle s;
  s.SetName("My.Style");
  ASSERT_TRUE(s.FileExists());
  const std::vector<std::uint8_t> bytes = ReadWholeFile(s.GetFilePath(false));
  // After the four-letter tag come the version in two bytes, the category in one, beats per
  // measure and pattern length in two each, and the hit count in four, all little-endian.
  const std::vector<std::uint8_t> header{'K', 'V', 'D', 'P', 1, 0, 23, 4, 0, 2, 0, 2, 0, 0, 0};
  ASSERT_EQ(bytes.size(), 15u + 2 * 9);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 15), header);
  // The second hit starts at 15 + 9 = 24. Its nine bytes are measure (2), beat (1), position (2),
  // key (1), length (2) and velocity (1).
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 24, bytes.end()),
            (std::vector<std::uint8_t>{1, 0, 3, 250, 0, 38, 125, 0, 100}));
  ASSERT_TRUE(s.Read(true));
  EXPECT_EQ(s.Notes(), (std::vector<DrumStyleNote>{Hit(0, 0, 0, 36), Hit(1, 3, 250, 38, 125)}));
  EXPECT_EQ(s.category, 23);

  const DrumStyleListEntry entry = Listing("My.Style");  // only the extension goes
  EXPECT_EQ(entry.category, "Waltz");
  EXPECT_EQ(entry.beats, 4);
  EXPECT_EQ(entry.measures, 2);
  std::filesystem::remove(s.GetFilePath(false));
}

TEST(DrumStyle, HitsGrowTheHeaderSizes) {
  DrumStyle w;
  w.SetName("grow");
  w.beatsPerMeasure = 4;
  ASSERT_TRUE(w.Write());
  std::vector<std::uint8_t> bytes = w.ToBytes();
  bytes[11] = 2;  // two hits follow
  // The first hit is in measure 3 on beat 5, both counted from zero, while the header promises
  // fewer beats. Reading must raise the sizes to 4 measures and 6 beats so that the hit fits.
  for (std::uint8_t b : {3, 0, 5, 0, 0, 36, 0, 1, 90, 0, 0, 0, 0, 0, 36, 0, 1, 90}) bytes.push_back(b);
  WriteBytes("grow", bytes);
  DrumStyle s;
  s.SetName("grow");
  ASSERT_TRUE(s.Read(true));
  EXPECT_EQ(s.beatsPerMeasure, 6);
  EXPECT_EQ(s.patternLength, 4);
  std::filesystem::remove(s.GetFilePath(false));
}

TEST(DrumStyle, DamagedFilesAreRefused) {
  const std::vector<std::uint8_t> good = [] {
    DrumStyle s;
    s.AddNote(Hit(0, 0));
    s.category = 5;
    return s.ToBytes();
  }();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> badTag = good, newer = good, countTooHigh = good;
  badTag[0] = 'X';
  newer[4] = 2;
  // Makes the count 255 in a file that holds a single hit.
  countTooHigh[11] = 0xFF;
  const Case cases[] = {
      {"wrong tag", badTag},
      {"later version", newer},
      {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 9)},
      {"count beyond the file", countTooHigh},
      {"last hit cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"empty file", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("bad", c.bytes);
    DrumStyle s;
    s.SetName("bad");
    // The style is filled before reading, so that a value taken from the damaged file before the
    // refusal would show.
    s.category = 7;
    s.AddNote(Hit(0, 1));
    std::string error;
    EXPECT_FALSE(s.Read(true, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(s.IsLoaded());
    EXPECT_EQ(s.category, 7);  // nothing of a damaged file is taken
  }
  // The file left by the loop is the empty one. It stays in the list, marked as not readable and
  // without a category.
  const DrumStyleListEntry entry = Listing("bad");
  EXPECT_FALSE(entry.readable);
  EXPECT_EQ(entry.category, "");
  // A huge file is judged by its header and the count against its size, not read whole.
  constexpr std::uint64_t kGigabyte = 1u << 30;
  // The first 11 bytes are a valid header up to the count. The count added is 0x7FFFFFFF, which at
  // 9 bytes a hit needs about 19 GB and cannot fit in the 1 GB file.
  std::vector<std::uint8_t> hugeCount(good.begin(), good.begin() + 11);
  hugeCount.insert(hugeCount.end(), {0xFF, 0xFF, 0xFF, 0x7F});
  for (const auto& [name, head] : {std::pair{"not a style", std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}},
                                   std::pair{"count beyond a sparse file", hugeCount}}) {
    SCOPED_TRACE(name);
    MakeSparseFile(MidGetDrumStyleFolder() / "bad.kvd", head, kGigabyte);
    DrumStyle s;
    s.SetName("bad");
    // The counter keeps running, so the difference is what counts: reading and listing together
    // must stay below 1 MiB.
    const std::uint64_t before = BytesReadSoFar();
    EXPECT_FALSE(s.Read(true));
    EXPECT_EQ(Listing("bad").readable, head == hugeCount);  // the list reads headers only
    EXPECT_LT(BytesReadSoFar() - before, 1u << 20);
  }
  std::filesystem::remove(MidGetDrumStyleFolder() / "bad.kvd");

  DrumStyle missing;
  missing.SetName("nowhere");
  EXPECT_FALSE(missing.Read(true));
  // A style that was never given a name reads successfully without a file; it stands for silence
  // in a section list.
  DrumStyle silent;
  EXPECT_TRUE(silent.Read(true));
}

TEST(DrumStyle, NamesThatCannotBeFiles) {
  for (const char* name : {"", ".", "..", "../escape", "a/b", "a\\b", "tab\there"}) {
    SCOPED_TRACE(name);
    DrumStyle s;
    s.SetName(name);
    s.AddNote(Hit(0, 0));
    std::string error;
    EXPECT_FALSE(s.Write(&error));
    EXPECT_FALSE(s.FileExists());
  }
  EXPECT_TRUE(MidIsValidDrumStyleName("My.Style"));
  // Had "../escape" been joined to the folder as it is, the file would have ended up one level
  // above it.
  EXPECT_FALSE(std::filesystem::exists(MidGetDrumStyleFolder().parent_path() / "escape.kvd"));
}

TEST(DrumStyle, TextsAndPatternWalk) {
  EXPECT_EQ(MidGetDrumStyleCategoryName(0), "Rock");
  EXPECT_EQ(MidGetDrumStyleCategoryName(23), "Waltz");
  EXPECT_EQ(MidGetDrumStyleCategoryName(30), "Unknown");
  DrumStyle s;
  s.SetName("Rock");
  s.firstMeasure = 4;
  s.lastMeasure = 7;
  // Measures are stored from zero and shown from one, so 4 to 7 reads as 5 - 8. An open end is
  // shown as dots.
  EXPECT_EQ(s.GetListText(), "  5 - 8  \tRock");
  s.lastMeasure = kOpenEnd;
  EXPECT_EQ(s.GetListText(), "  5 - ...\tRock");
  s.SetNameFromFile("a.b.kvd");
  EXPECT_EQ(s.Name(), "a.b");

  s.AddNote(Hit(0, 0, 0, 36));
  s.AddNote(Hit(1, 0, 0, 38));
  s.AddNote(Hit(0, 2, 0, 42));
  // The pattern repeats every two measures from the section's first, 4: measures 4, 6 and 8 play
  // pattern measure 0, and 5, 7 and 9 play measure 1. The order jumps back from 8 to 5 to show
  // that StartMeasure does not depend on the measure played before.
  for (int m : {4, 6, 8, 5, 7, 9}) {
    s.StartMeasure(m);
    std::vector<int> keys;
    while (const DrumStyleNote* n = s.NextNote()) keys.push_back(n->key);
    EXPECT_EQ(keys, m % 2 == 0 ? (std::vector<int>{36, 42}) : (std::vector<int>{38})) << "measure " << m;
  }
}

std::vector<std::string> Listed(const DrumTrackRequest& r) {
  std::vector<std::string> out;
  for (const DrumStyle& s : r.Sections()) out.push_back(s.GetListText());
  return out;
}

TEST(DrumTrack, SectionListStaysNormalised) {
  DrumTrackRequest r;
  // A request starts as one silent section with an open end. Appending at 4 closes it after four
  // measures and opens the new style from there, so the sections cover the song without gaps.
  r.AppendSection("A", 4);
  EXPECT_EQ(Listed(r), (std::vector<std::string>{"  1 - 4  \t", "  5 - ...\tA"}));
  r.AppendSection("B", 8);
  EXPECT_EQ(Listed(r), (std::vector<std::string>{"  1 - 4  \t", "  5 - 8  \tA", "  9 - ...\tB"}));
  r.SelectIndex(1);
  // The silence before A may give way completely, hence 0. A itself begins at 4 and must keep a
  // measure, so B can begin at 5 at the earliest.
  EXPECT_EQ(r.GetBeginLowerLimit(), 0);
  EXPECT_EQ(r.GetEndUpperLimit(), 998);
  r.SelectIndex(2);
  EXPECT_EQ(r.GetBeginLowerLimit(), 5);
  // The styles change places while the measure ranges stay put, and the selection follows B to
  // index 1. Deleting B then turns its range silent, and the two silent neighbours join into 1 -
  // 8.
  ASSERT_TRUE(r.SwapWithPrevious());
  EXPECT_EQ(Listed(r), (std::vector<std::string>{"  1 - 4  \t", "  5 - 8  \tB", "  9 - ...\tA"}));
  EXPECT_EQ(r.SelectedIndex(), 1);
  r.DeleteSelected();
  EXPECT_EQ(Listed(r), (std::vector<std::string>{"  1 - 8  \t", "  9 - ...\tA"}));

  DrumTrackRequest merged;
  merged.AppendSection("A", 4);
  // Two neighbours with the same style become one section, so the second append leaves the list as
  // it was.
  merged.AppendSection("A", 6);
  EXPECT_EQ(Listed(merged), (std::vector<std::string>{"  1 - 4  \t", "  5 - ...\tA"}));
  merged.SelectIndex(1);
  merged.DeleteSelected();
  EXPECT_EQ(Listed(merged), (std::vector<std::string>{"  1 - ...\t"}));

  DrumTrackRequest inserted;
  // Both measures are counted from zero and the last is included: 2 to 5 shows as 3 - 6. Silence
  // fills the gaps before, between and after the styles.
  inserted.InsertSection("A", 2, 5);
  inserted.InsertSection("B", 10, 12);
  EXPECT_EQ(Listed(inserted),
            (std::vector<std::string>{"  1 - 2  \t", "  3 - 6  \tA", "  7 - 10 \t", " 11 - 13 \tB", " 14 - ...\t"}));
  inserted.DeleteAll();
  EXPECT_EQ(Listed(inserted), (std::vector<std::string>{"  1 - ...\t"}));
}

TEST(DrumTrack, RenderLoopsThePatternUpToTheLastMeasure) {
  // Pattern of two measures: a kick on beat 0 of the first, a snare on
  // beat 3 of the second that lasts a whole beat (cut before the barline).
  WriteStyle("two", {Hit(0, 0, 0, 36, 250), Hit(1, 3, 0, 38, 1000)});
  Doc d;
  d.Song().InsertTimeSignature(3, 2, 0, 8, 384 * 4);  // 3/4 from measure 4: no fourth beat there
  d.ctx.UpdateSongExtent();
  // Measure 7 starts at 1536 + 3 * 288 = 2400. It holds the last event and gets no kick itself, so
  // the expected hits stop with measure 6.
  AddNote(d.Track(1), 384 * 4 + 288 * 3 + 10, 10, 60);  // last event inside measure 7
  DrumTrackRequest r;
  r.AppendSection("two", 1);
  const int index = MidRenderDrumPattern(r, d.ctx);
  ASSERT_NE(index, kNoTrack);
  CMidTrack& t = d.Track(index);
  EXPECT_EQ(t.GetTrackName(), "Drums");
  // The kick lasts 250 thousandths of a 96-tick beat, 24 ticks. The snare starts at 1056 and would
  // end at 1152, right on the barline, so it is cut to 1151.
  Spans expected{
      {384, 408, 36},         // measure 1: pattern measure 0
      {768 + 288, 1151, 38},  // measure 2: beat 3, cut one tick before measure 3
      {1152, 1176, 36},       // measure 3
      {1824, 1848, 36},       // measure 5; measures 4 and 6 (3/4) lose the snare of beat 3
  };
  std::vector<NoteSpan> got = Notes(t);
  EXPECT_EQ(got, expected);
  for (EventPos p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
    const CMidEvent* e = t.Events().At(p);
    // Channels count from zero, so 9 is the percussion channel 10 of General MIDI.
    EXPECT_TRUE(!e->IsNote() || e->GetChannel() == 9);
  }
  std::filesystem::remove(MidGetDrumStyleFolder() / "two.kvd");

  DrumTrackRequest silentOnly;
  silentOnly.AppendSection("", 0);
  EXPECT_EQ(MidRenderDrumPattern(silentOnly, d.ctx), kNoTrack);
}

TEST(DrumTrack, StyleFromTheDrumNotesOfATrack) {
  Doc d;
  CMidTrack& t = d.Track(1);
  AddNote(t, 384 * 2 + 150, 50, 36, 100, 9);  // measure 2
  AddNote(t, 384 * 3 + 96, 48, 38, 80, 9);    // measure 3
  AddNote(t, 384 * 3 + 96, 48, 60, 80, 0);    // not a drum channel
  AddNote(t, 384 * 5, 48, 42, 80, 9);         // past the range
  DrumStyle s;
  EXPECT_EQ(MidCollectDrumPattern(d.ctx, kNoTrack, 2, 3, s), 2);  // measures 2..4, the last without hits
  // The silent measure at the end of the range is dropped from the pattern, and measures count
  // from the start of the range, so song measure 2 becomes 0.
  EXPECT_EQ(s.patternLength, 2);
  EXPECT_EQ(s.beatsPerMeasure, 4);
  EXPECT_EQ(s.Notes()[0].measure, 0);
  EXPECT_EQ(s.Notes()[0].beat, 1);
  EXPECT_EQ(s.Notes()[0].position, 562);
  EXPECT_EQ(s.Notes()[0].length, 520);
  EXPECT_EQ(s.Notes()[1].measure, 1);
  EXPECT_EQ(s.Notes()[1].velocity, 80);
  DrumStyle none;
  // Measures 0 and 1 of the track hold no drum notes, which gives 0.
  EXPECT_EQ(MidCollectDrumPattern(d.ctx, 1, 0, 2, none), 0);
}

}  // namespace
}  // namespace qv::midi

namespace qv::midi {
namespace {

TEST(DrumStyle, ShippedStylesAndTheUsersOwn) {
  DrumStyleListEntry shipped = Listing("Basic Rock");
  EXPECT_TRUE(shipped.readable);
  EXPECT_EQ(shipped.category, "Rock");
  EXPECT_EQ(shipped.measures, 2);
  DrumStyle rock;
  rock.SetName("Basic Rock");
  ASSERT_TRUE(rock.Read(true));
  EXPECT_TRUE(rock.IsLoaded());

  // A user's style hides the shipped one of the same name in the list without touching its file,
  // so removing it brings the shipped one back.
  WriteStyle("Basic Rock", {Hit(0, 0)}, 5);  // the user's own version is written beside the user's data
  EXPECT_EQ(Listing("Basic Rock").category, "Dance");
  EXPECT_TRUE(std::filesystem::exists(MidGetShippedDrumStyleFolder() / "Basic Rock.kvd"));
  std::filesystem::remove(MidGetDrumStyleFolder() / "Basic Rock.kvd");
  EXPECT_EQ(Listing("Basic Rock").category, "Rock");
}

}  // namespace
}  // namespace qv::midi
