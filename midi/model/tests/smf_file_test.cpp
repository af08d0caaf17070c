#include "midi/model/smf_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "platform/core/file.h"
#include "tests/support/test_env.h"

namespace qv::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every event of the song as one line: track, tick, status and data.
std::vector<std::string> Listing(const CMidSong& song, bool byTrack = true) {
  std::vector<std::string> out;
  for (int i = song.GetFirstTrackIndex(); i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    const CMidTrack& t = *song.GetTrack(i);
    for (std::uint16_t p = t.Events().Head(); p; p = t.Events().NextOf(p)) {
      const CMidEvent& e = *t.Events().At(p);
      if (e.IsEndOfTrack()) continue;  // a written file always ends its tracks
      std::string line = (byTrack ? std::to_string(i) + " " : "") + std::to_string(e.GetAbsoluteTime()) + " " +
                         std::to_string(e.Kind()) + " " + std::to_string(e.GetChannel()) + " " +
                         std::to_string(e.GetKey());
      if (const auto* m = MidCastToMetaEvent(&e)) line += " m" + std::to_string(m->Type()) + ":" + m->Text();
      if (const auto* c = dynamic_cast<const CMidChannelEvent*>(&e)) line += " d" + std::to_string(c->Data2());
      out.push_back(line);
    }
  }
  return out;
}

Bytes Smf(std::uint16_t format, std::vector<Bytes> tracks, std::uint16_t division = 96) {
  Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<std::uint8_t>(format), 0,
             static_cast<std::uint8_t>(tracks.size()), static_cast<std::uint8_t>(division >> 8),
             static_cast<std::uint8_t>(division)};
  for (auto& t : tracks) {
    Bytes h = {'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(t.size() >> 8), static_cast<std::uint8_t>(t.size())};
    h[5] = static_cast<std::uint8_t>(t.size() >> 16);
    b.insert(b.end(), h.begin(), h.end());
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

struct Doc {
  CMidDocContext ctx;
  MidScopedDocument scope{ctx};
};

TEST(MidiFile, ReadsLilyPondOutput) {
  Doc d;
  MidReadMidiFile(std::string(QV_TEST_DATA_DIR) + "/lilypond_two_staves.mid");
  EXPECT_EQ(d.ctx.song.format, 1);
  EXPECT_EQ(d.ctx.song.CountTracks(), 3);
  EXPECT_EQ(d.ctx.wholeNoteTicks, 1536u);
  std::uint32_t tempo = 0;
  d.ctx.song.GetTempoAt(tempo, 0);
  EXPECT_EQ(tempo, 625000u);  // 96 quarters a minute
  // 3/4 bars of 1152 ticks, then 4/4 from tick 3456
  EXPECT_EQ(d.ctx.measureMap.GetMeasure(0).length, 1152u);
  EXPECT_EQ(d.ctx.measureMap.GetMeasure(3).length, 1536u);
  EXPECT_EQ(d.ctx.measureMap.GetMeasureStart(3), 3456);
  // the tied d (bars 2 and 3) reads as one note of a dotted half and a quarter
  const CMidTrack& violin = *d.ctx.song.GetTrack(1);
  int notes = 0;
  for (std::uint16_t p = violin.Events().Head(); p; p = violin.Events().NextOf(p)) {
    const CMidEvent* e = violin.Events().At(p);
    if (!e->IsNoteOn()) continue;
    ++notes;
    if (e->GetKey() == 74) {
      EXPECT_EQ(e->GetDuration(), 1536u);
    }
  }
  EXPECT_EQ(notes, 8);
}

TEST(MidiFile, ReadWriteReadKeepsTheEvents) {
  for (const char* name : {"lilypond_two_staves.mid", "lilypond_lyrics.mid"}) {
    Doc a;
    MidReadMidiFile(std::string(QV_TEST_DATA_DIR) + "/" + name);
    auto before = Listing(a.ctx.song);
    Bytes written = MidWriteMidiBytes(MidSaveType::Format1);
    Doc b;
    MidReadMidiBytes(written, "written");
    EXPECT_EQ(Listing(b.ctx.song), before) << name;
    EXPECT_EQ(MidWriteMidiBytes(MidSaveType::Format1), written) << name;
  }
}

TEST(MidiFile, RunningStatusAndRiffRoundTrip) {
  // note on 60 at 0, running status note on 62 at 0, both off at 96 (velocity 0), no end of track
  Bytes track = {0, 0x90, 60, 100, 0, 62, 100, 0x60, 0x80, 60, 0, 0, 62, 0};
  Doc d;
  MidReadMidiBytes(Smf(0, {track}), "plain");
  auto listing = Listing(d.ctx.song);
  ASSERT_EQ(listing.size(), 4u);
  Bytes riff = MidWriteMidiBytes(MidSaveType::RiffFormat0);
  ASSERT_GE(riff.size(), 20u);
  EXPECT_EQ(std::string(riff.begin(), riff.begin() + 4), "RIFF");
  EXPECT_EQ(riff.size() % 2, 0u);
  const std::uint32_t riffSize = riff[4] | riff[5] << 8 | riff[6] << 16 | static_cast<std::uint32_t>(riff[7]) << 24;
  const std::uint32_t dataSize = riff[16] | riff[17] << 8 | riff[18] << 16 | static_cast<std::uint32_t>(riff[19]) << 24;
  EXPECT_EQ(riffSize, riff.size() - 8);
  EXPECT_EQ(dataSize + 20 + (dataSize & 1), riff.size());
  Doc e;
  MidReadMidiBytes(riff, "riff");
  EXPECT_TRUE(e.ctx.song.riff);
  EXPECT_EQ(MidMatchingSaveType(), MidSaveType::RiffFormat0);
  EXPECT_EQ(Listing(e.ctx.song), listing);
}

TEST(MidiFile, FormatZeroSplitsByChannel) {
  Bytes track = {0, 0xFF, 0x03, 1, 'x', 0, 0x91, 60, 90, 0, 0x93, 64, 90, 0x60, 0x81, 60, 0, 0, 0x83, 64, 0,
                 0, 0xFF, 0x2F, 0};
  Doc d;
  MidReadMidiBytes(Smf(0, {track}), "zero");
  Bytes one = MidWriteMidiBytes(MidSaveType::Format1);
  Doc e;
  MidReadMidiBytes(one, "split");
  EXPECT_EQ(e.ctx.song.format, 1);
  ASSERT_EQ(e.ctx.song.CountTracks(), 3);  // events without a channel first, then channels 1 and 3
  EXPECT_EQ(e.ctx.song.GetTrack(0)->GetTrackName(), "x");
  EXPECT_EQ(e.ctx.song.GetTrack(1)->ChannelUseMask(), 1u << 1);
  EXPECT_EQ(e.ctx.song.GetTrack(2)->ChannelUseMask(), 1u << 3);
}

TEST(MidiFile, HangingNotesCloseAndLyricsWriteThePass) {
  Doc d;
  d.ctx.journaling = false;
  d.ctx.song.InitNewSong();
  d.ctx.rawEventMode = true;
  CMidTrack& t = *d.ctx.song.GetTrack(1);
  CMidNoteEvent on(true, 2, 70, 80);
  on.SetTime(10);
  on.AttachToTrack(t, false, 0);  // never released
  CMidMetaEvent lyric(CMidMetaEvent::kLyric, {'a', 'b', 0x19, 'c', 'd'});
  lyric.SetTime(20);
  lyric.InsertIntoTrack(t, true, false, 0, false, false, false);
  d.ctx.UpdateSongExtent();
  Bytes written = MidWriteMidiBytes(MidSaveType::Format1);
  Doc e;
  MidReadMidiBytes(written, "closed");
  ASSERT_NE(e.ctx.song.GetTrack(1), nullptr);
  const CMidTrack& back = *e.ctx.song.GetTrack(1);
  bool sawOff = false, sawLyric = false;
  for (std::uint16_t p = back.Events().Head(); p; p = back.Events().NextOf(p)) {
    const CMidEvent* ev = back.Events().At(p);
    if (ev->IsNoteOff() && ev->GetKey() == 70) sawOff = true;
    if (const auto* m = MidCastToMetaEvent(ev); m && m->Type() == CMidMetaEvent::kLyric) {
      EXPECT_EQ(m->Text(), "ab");  // first pass, first syllable
      sawLyric = true;
    }
  }
  EXPECT_TRUE(sawOff);
  EXPECT_TRUE(sawLyric);
}

TEST(MidiFile, DamagedFilesGiveClearErrorsOrReadWhatIsThere) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool throws;
    std::size_t events;
  };
  const Bytes eot = {0, 0xFF, 0x2F, 0};
  Bytes mthd8 = Smf(1, {eot});
  mthd8[7] = 8;  // a longer header: its extra bytes are skipped
  mthd8.insert(mthd8.begin() + 14, {0, 0});
  Bytes foreign = Smf(1, {eot});
  Bytes junk = {'J', 'U', 'N', 'K', 0, 0, 0, 3, 1, 2, 3};
  foreign.insert(foreign.begin() + 14, junk.begin(), junk.end());
  Bytes cut = Smf(1, {{0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0}});
  cut.resize(cut.size() - 5);
  Bytes crowded;
  for (int i = 0; i < 65534; ++i) crowded.insert(crowded.end(), {0, 0xC0, 1});
  Case cases[] = {
      {"more events than a track can hold", Smf(1, {crowded}), true, 0},
      {"empty", {}, true, 0},
      {"not MIDI", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, true, 0},
      {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 1}, true, 0},
      {"header size beyond the file", {'M', 'T', 'h', 'd', 0x7F, 0, 0, 0, 0, 1, 0, 1, 0, 96}, true, 0},
      {"header size 8", mthd8, false, 0},
      {"unknown chunk skipped", foreign, false, 0},
      {"truncated number", Smf(1, {{0x81, 0x80}}), false, 0},
      {"five-byte number", Smf(1, {{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}}), false, 0},
      {"huge sysex length", Smf(1, {{0, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 1, 2}}), false, 0},
      {"meta longer than its chunk", Smf(1, {{0, 0xFF, 0x01, 0x7F, 'a'}}), false, 0},
      {"lone data byte", Smf(1, {{0, 0x40, 0, 0xC0, 7}}), false, 1},
      {"missing end of track then a track", Smf(1, {{0, 0xC0, 5}, {0, 0xC1, 6}}), false, 2},
      {"file cut inside a track", cut, false, 1},
  };
  for (const Case& c : cases) {
    Doc d;
    if (c.throws) {
      try {
        MidReadMidiBytes(c.bytes, "broken.mid");
        ADD_FAILURE() << c.name;
      } catch (const MidFileError& e) {
        EXPECT_NE(std::string(e.what()).find("broken.mid"), std::string::npos) << c.name << ": " << e.what();
      }
      EXPECT_EQ(d.ctx.song.CountTracks(), 0) << c.name;
      continue;
    }
    ASSERT_NO_THROW(MidReadMidiBytes(c.bytes, "broken.mid")) << c.name;
    EXPECT_EQ(Listing(d.ctx.song).size(), c.events) << c.name;
    EXPECT_NO_THROW(MidWriteMidiBytes(MidSaveType::Format1)) << c.name;
  }
}

TEST(MidiFile, SavingKeepsTheOldFileWhenWritingFails) {
  Doc d;
  MidReadMidiFile(std::string(QV_TEST_DATA_DIR) + "/lilypond_lyrics.mid");
  EXPECT_THROW(MidWriteMidiFile("/nonexistent-folder/x.mid", MidSaveType::Format1), MidFileError);
  EXPECT_THROW(MidReadMidiFile("/nonexistent-folder/x.mid"), MidFileError);

  // Every failure says what failed and why.
  const auto dir = test::MakeTempDir("why");
  const auto plain = dir / "plain.mid", readOnly = dir / "kept.mid";
  MidWriteMidiFile(plain, MidSaveType::Format1);
  MidWriteMidiFile(readOnly, MidSaveType::Format1);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  struct Case {
    std::filesystem::path path;
    std::string says;
  } saves[] = {
      {plain / "x.mid", std::strerror(ENOTDIR)},
      {readOnly, "The file \"" + readOnly.string() + "\" is read-only."},
  };
  for (const Case& c : saves) {
    try {
      MidWriteMidiFile(c.path, MidSaveType::Format1);
      ADD_FAILURE() << c.path;
    } catch (const MidFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  try {
    MidReadMidiFile(dir / "missing.mid");
    ADD_FAILURE() << "missing file read";
  } catch (const MidFileError& e) {
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qv::midi

namespace qv::midi {
namespace {

// Reads a written file into a fresh document and lists it.
std::vector<std::string> ReadBack(const Bytes& file) {
  Doc d;
  MidReadMidiBytes(file, "written");
  return Listing(d.ctx.song);
}

TEST(MidiFile, ConsoleSettingsAreWrittenWithoutStayingInTheSong) {
  Doc d;
  MidReadMidiBytes(Smf(1, {{0x00, 0xC0, 5, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}}), "in");
  auto& cs = d.ctx.channelSettings[0];
  cs.program = 40;
  cs.volume = 90;
  cs.pan = 20;
  cs.transposition = 2;
  cs.flags = MidChannelSettings::kProgramKept | MidChannelSettings::kVolumeKept;  // pan not kept
  d.ctx.channelSettings[1].flags = MidChannelSettings::kProgramKept;  // a channel without notes
  d.ctx.channelSettings[1].program = 7;
  const std::vector<std::string> before = Listing(d.ctx.song);
  const Bytes file = MidWriteMidiBytes(MidSaveType::Format1);
  EXPECT_EQ(ReadBack(file), (std::vector<std::string>{"0 0 176 0 0 d90", "0 0 192 0 0 d0", "0 0 144 0 62 d100",
                                                      "0 96 128 0 62 d0"}));
  {
    Doc r;
    MidReadMidiBytes(file, "written");
    EXPECT_EQ(r.ctx.song.GetTrack(0)->GetProgramAt(0, 0), 40);
  }
  EXPECT_EQ(Listing(d.ctx.song), before);
  EXPECT_FALSE(d.ctx.modified);
  EXPECT_TRUE(d.ctx.song.Undo().IsEmpty());
}

TEST(MidiFile, PerformanceWritesHeaderMetasOnceAtTheStart) {
  auto name = [](const char* text) {
    Bytes b{0x00, 0xFF, 0x03, static_cast<std::uint8_t>(std::strlen(text))};
    b.insert(b.end(), text, text + std::strlen(text));
    return b;
  };
  Bytes track = name("Piano");
  for (auto& part : {name("Again"), Bytes{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, Bytes{0x00, 0xFF, 0x02, 1, 'c'},
                     Bytes{0x00, 0xFF, 0x01, 1, 't', 0x00, 0xFF, 0x2F, 0x00}})
    track.insert(track.end(), part.begin(), part.end());
  Doc d;
  MidReadMidiBytes(Smf(1, {track}), "in");
  const Bytes plain = MidWriteMidiBytes(MidSaveType::Format1);
  d.ctx.scoreLinked = true;
  const Bytes performance = MidWriteMidiBytes(MidSaveType::Format1);
  EXPECT_EQ(ReadBack(plain).size(), 6u);
  EXPECT_EQ(ReadBack(performance), (std::vector<std::string>{"0 0 255 16 0 m3:Piano", "0 0 144 0 60 d100",
                                                             "0 96 128 0 60 d0", "0 96 255 16 0 m1:t"}));
}

}  // namespace
}  // namespace qv::midi

namespace qv::midi {
namespace {

// A note at tick, reached through deltas of at most 0x0FFFFFFF.
Bytes NoteAt(std::int64_t tick) {
  Bytes t;
  for (; tick > 0x0FFFFFFF; tick -= 0x0FFFFFFF) t.insert(t.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  for (int shift = 21; shift > 0; shift -= 7) t.push_back(static_cast<std::uint8_t>(0x80 | (tick >> shift & 0x7F)));
  t.insert(t.end(), {static_cast<std::uint8_t>(tick & 0x7F), 0x90, 60, 100, 0x10, 0x80, 60, 0, 0, 0xFF, 0x2F, 0});
  return t;
}

TEST(MidiFile, ASongBeyondTheMeasureLimitIsRefusedWhileLongRealSongsLoad) {
  struct Case {
    const char* name;
    std::uint16_t division;
    std::int64_t tick;
    bool loads;
  };
  const Case cases[] = {
      {"two hours at 120 a minute, 30000 a quarter", 30000, 2LL * 3600 * 2 * 30000, true},
      {"17,895 measures, 30000 a quarter", 30000, 0x7FFFFFF0 - 2 * 120000, true},
      {"near the end of the tick range, 96 a quarter", 96, 0x7FFFFFF0, false},
      {"near the end of the tick range, 1 a quarter", 1, 0x7FFFFFF0, false},
  };
  for (const Case& c : cases) {
    Doc d;
    const Bytes file = Smf(1, {{0, 0xFF, 0x2F, 0}, NoteAt(c.tick)}, c.division);
    if (c.loads) {
      ASSERT_NO_THROW(MidReadMidiBytes(file, "long.mid")) << c.name;
      // The map ends one or two measures beyond the last event.
      EXPECT_GT(d.ctx.measureMap.EndTick(), c.tick) << c.name;
      EXPECT_LE(d.ctx.measureMap.EndTick() - c.tick, 8 * c.division + 0x10) << c.name;
      continue;
    }
    try {
      MidReadMidiBytes(file, "long.mid");
      ADD_FAILURE() << c.name;
    } catch (const MidFileError& e) {
      EXPECT_NE(std::string(e.what()).find("long.mid"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("measures"), std::string::npos) << e.what();
    }
    EXPECT_EQ(d.ctx.song.CountTracks(), 0) << c.name;
    EXPECT_LE(d.ctx.measureMap.Count(), CMeasureMap::kMaxCount) << c.name;
  }
}

}  // namespace
}  // namespace qv::midi
